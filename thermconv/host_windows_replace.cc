// Windows host: the replacement of a file through a temporary beside it,
// and the Ctrl-C that removes it.
#include "host_windows_internal.h"

#include <cstring>
#include <cwchar>

namespace thermconv::windows {

// The replacement under way. Its temporary, and the fresh file on its way
// to the temporary's name, are changed only inside the guard, which the
// console handler takes and never gives back.
struct Replacement {
    WideName target;
    WideName temporary;
    WideName fresh;
    bool temporary_made = false;
    bool fresh_made = false;
    HANDLE lock = INVALID_HANDLE_VALUE;  // the target directory's
};
Replacement replacement;
SRWLOCK replacement_guard = SRWLOCK_INIT;

class ReplacementHeld {
public:
    ReplacementHeld() {
        AcquireSRWLockExclusive(&replacement_guard);
    }
    ~ReplacementHeld() {
        ReleaseSRWLockExclusive(&replacement_guard);
    }
    ReplacementHeld(const ReplacementHeld&) = delete;
    ReplacementHeld& operator=(const ReplacementHeld&) = delete;
};

// Ctrl-C, Ctrl-Break or a closed console window: the temporary goes, then
// the next handler, the system's, ends the process.
BOOL WINAPI remove_temporaries(DWORD) {
    AcquireSRWLockExclusive(&replacement_guard);
    if (replacement.temporary_made) {
        DeleteFileW(replacement.temporary);
    }
    if (replacement.fresh_made) {
        DeleteFileW(replacement.fresh);
    }
    replacement.temporary_made = replacement.fresh_made = false;
    return FALSE;
}

// The length of the directory part of a path, separator included.
std::size_t directory_length(const wchar_t* path) {
    std::size_t length = path[0] != L'\0' && path[1] == L':' ? 2 : 0;
    for (std::size_t i = 0; path[i] != L'\0'; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
}

constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

bool is_exists_error(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A new file of a name no other run uses, beside the temporary.
HANDLE create_fresh_beside_temporary() {
    static unsigned counter = 0;
    std::size_t kept = directory_length(replacement.temporary);
    for (int tries = 0; tries < 16; ++tries) {
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof *name, L"~LI%lX-%X.TMP", GetCurrentProcessId(), counter++);
        if (kept + wcslen(name) >= MAX_PATH) {
            return INVALID_HANDLE_VALUE;
        }
        wmemcpy(replacement.fresh, replacement.temporary, kept);
        wcscpy(replacement.fresh + kept, name);
        HANDLE handle =
            CreateFileW(replacement.fresh, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            replacement.fresh_made = true;
            return handle;
        }
        if (!is_exists_error(GetLastError())) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// The temporary made anew. Whatever stood at its name (a file, a link) is
// replaced by a fresh file renamed over it, never opened or deleted: a
// delete, under some hosts, reaches through a link to its target.
HANDLE create_fresh_temporary() {
    HANDLE handle =
        CreateFileW(replacement.temporary, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
    if (handle != INVALID_HANDLE_VALUE || !is_exists_error(GetLastError())) {
        return handle;
    }
    handle = create_fresh_beside_temporary();
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (!MoveFileExW(replacement.fresh, replacement.temporary, MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(handle);
        DeleteFileW(replacement.fresh);
        handle = INVALID_HANDLE_VALUE;
    }
    replacement.fresh_made = false;
    return handle;
}

// The file replaced must be a file on a disk that the run may write.
bool may_replace(const wchar_t* target) {
    HANDLE handle = CreateFileW(target, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
    return CloseHandle(handle) && on_disk;
}

void end_replacement() {
    replacement.temporary_made = false;
    if (replacement.lock != INVALID_HANDLE_VALUE) {
        CloseHandle(replacement.lock);
    }
    replacement.lock = INVALID_HANDLE_VALUE;
}

// The temporary lies beside the target, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, bool& exists) {
    WideName wide;
    if (!wide_name(name, wide) || !find_target(wide, replacement.target, exists)) {
        return false;
    }
    std::size_t length = wcslen(replacement.target);
    if (length == directory_length(replacement.target) || replacement.target[length - 1] == L'$') {
        return false;
    }
    wcscpy(replacement.temporary, replacement.target);
    replacement.temporary[length - 1] = L'$';
    return true;
}

bool windows_create_temporary(const char* name, FileHandle& file) {
    if (replacement.lock != INVALID_HANDLE_VALUE) {
        return false;
    }
    bool exists = false;
    if (!plan_replacement(name, exists) || !lock_directory_of(replacement.target, replacement.lock)) {
        return false;
    }
    if (exists && !may_replace(replacement.target)) {
        end_replacement();
        return false;
    }
    ReplacementHeld held;
    HANDLE handle = create_fresh_temporary();
    if (handle == INVALID_HANDLE_VALUE) {
        end_replacement();
        return false;
    }
    replacement.temporary_made = true;
    if (exists && !take_security(handle, replacement.target)) {
        CloseHandle(handle);
        DeleteFileW(replacement.temporary);
        end_replacement();
        return false;
    }
    file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

// Written through before it returns, so the directory has nothing left to
// flush.
bool windows_rename_temporary() {
    ReplacementHeld held;
    if (!replacement.temporary_made ||
        !MoveFileExW(replacement.temporary, replacement.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    replacement.temporary_made = false;
    return true;
}

bool windows_sync_directory() {
    if (replacement.lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    end_replacement();
    return true;
}

bool windows_remove_temporary() {
    ReplacementHeld held;
    if (replacement.lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool removed = !replacement.temporary_made || DeleteFileW(replacement.temporary) ||
                   is_absence(GetLastError());
    end_replacement();
    return removed;
}

}  // namespace thermconv::windows
