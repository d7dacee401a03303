// Windows host: the replacement of a file, its temporaries and the Ctrl-C
// that removes them.
#include "host_windows_internal.h"

#include <cstring>
#include <cwchar>

namespace primlib::windows {

struct Temporary {
    WidePath path;
    bool used;
};
Temporary temporaries[3];
SRWLOCK temporaries_guard = SRWLOCK_INIT;

class TemporariesHeld {
public:
    TemporariesHeld() { AcquireSRWLockExclusive(&temporaries_guard); }
    ~TemporariesHeld() { ReleaseSRWLockExclusive(&temporaries_guard); }
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};

// A name noted already (a placeholder the run made first, then made again)
// keeps its one entry.
bool note_temporary(const wchar_t* path) {
    for (const Temporary& t : temporaries) {
        if (t.used && wcscmp(t.path, path) == 0) {
            return true;
        }
    }
    for (Temporary& t : temporaries) {
        if (t.used) {
            continue;
        }
        if (wcslen(path) >= MAX_PATH) {
            return false;
        }
        wcscpy(t.path, path);
        t.used = true;
        return true;
    }
    return false;
}

void forget_temporary(const wchar_t* path) {
    for (Temporary& t : temporaries) {
        if (t.used && wcscmp(t.path, path) == 0) {
            t.used = false;
        }
    }
}

// Ctrl-C, Ctrl-Break or a closed console window: the temporaries go, then
// the next handler, the system's, ends the process.
BOOL WINAPI remove_temporaries(DWORD) {
    AcquireSRWLockExclusive(&temporaries_guard);
    for (Temporary& t : temporaries) {
        if (t.used) {
            DeleteFileW(t.path);
        }
        t.used = false;
    }
    return FALSE;
}

// The length of the directory part of a wide path, separator included.
std::size_t wide_directory_length(const wchar_t* path) {
    std::size_t length = path[0] && path[1] == L':' ? 2 : 0;
    for (std::size_t i = 0; path[i]; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
}

constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// A new file of a name no other run uses, beside `path`, for taking the
// place of whatever stands at `path`.
HANDLE create_fresh_beside(const wchar_t* path, WidePath& fresh) {
    static unsigned counter = 0;
    std::size_t kept = wide_directory_length(path);
    for (int tries = 0; tries < 16; ++tries) {
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof *name, L"~PR%lX-%X.TMP", GetCurrentProcessId(), counter++);
        if (kept + wcslen(name) >= MAX_PATH) {
            return INVALID_HANDLE_VALUE;
        }
        wmemcpy(fresh, path, kept);
        wcscpy(fresh + kept, name);
        HANDLE handle = CreateFileW(fresh, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (note_temporary(fresh)) {
                return handle;
            }
            CloseHandle(handle);
            DeleteFileW(fresh);
            return INVALID_HANDLE_VALUE;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A file made anew at `path`. Whatever stood there (a file, a link) is
// replaced by a fresh file renamed over it, never opened or deleted: a
// delete, under some hosts, reaches through a link to its target.
HANDLE create_fresh(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        return handle;
    }
    WidePath fresh;
    handle = create_fresh_beside(path, fresh);
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (!MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(handle);
        DeleteFileW(fresh);
        forget_temporary(fresh);
        return INVALID_HANDLE_VALUE;
    }
    forget_temporary(fresh);
    return handle;
}

// The file a temporary takes its security from, when there is one. A
// directory is no file that a temporary could ever replace.
bool model_of(const char* like, WidePath& model, bool& found) {
    found = false;
    if (!like || is_device_path(like)) {
        return true;
    }
    if (!wide_path(like, model)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(model);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError());
    }
    found = true;
    return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool windows_create_temporary(const char* path, const char* like, FileHandle& file) {
    WidePath wide, model;
    bool modelled = false;
    if (!file_path(path, wide) || !model_of(like, model, modelled)) {
        return false;
    }
    TemporariesHeld held;
    HANDLE handle = create_fresh(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || (modelled && !take_security(handle, model)) ||
        !note_temporary(wide)) {
        CloseHandle(handle);
        DeleteFileW(wide);
        return false;
    }
    file = file_handle(handle);
    return true;
}

bool windows_remove(const char* path) {
    WidePath wide;
    if (!file_path(path, wide)) {
        return false;
    }
    TemporariesHeld held;
    if (!DeleteFileW(wide)) {
        return false;
    }
    forget_temporary(wide);
    return true;
}

// Replaces `to` as the POSIX rename does, written through before it returns.
bool windows_rename(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    if (!file_path(from, wide_from) || !file_path(to, wide_to)) {
        return false;
    }
    TemporariesHeld held;
    if (!MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    forget_temporary(wide_from);
    return true;
}

bool links_refused(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_NOT_SAME_DEVICE || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_TOO_MANY_LINKS;
}

// Whatever stands at `path` gives way to a fresh file of the run's own,
// which is then deleted: nothing there is ever reached through.
bool clear_name(const wchar_t* path) {
    HANDLE handle = create_fresh(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return DeleteFileW(path);
}

LinkResult windows_link(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    if (!file_path(from, wide_from) || !file_path(to, wide_to)) {
        return LinkResult::failed;
    }
    TemporariesHeld held;
    if (!clear_name(wide_to)) {
        return LinkResult::failed;
    }
    if (!CreateHardLinkW(wide_to, wide_from, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            return LinkResult::no_room;
        }
        return links_refused(error) ? LinkResult::unsupported : LinkResult::failed;
    }
    if (note_temporary(wide_to)) {
        return LinkResult::linked;
    }
    DeleteFileW(wide_to);
    return LinkResult::failed;
}

bool windows_keep_temporary(const char* path) {
    WidePath wide;
    if (!wide_path(path, wide)) {
        return false;
    }
    TemporariesHeld held;
    forget_temporary(wide);
    return true;
}
// The renames are written through; a directory has nothing left to flush.
bool windows_sync_directory_of(const char*) { return true; }

}  // namespace primlib::windows
