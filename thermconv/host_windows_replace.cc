// Windows host: the replacement of a file by a new one, its temporary and
// the Ctrl-C that removes it. Every step works in the target's directory
// as the run first held it.
#include "host_windows_internal.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace thermconv::windows {

Replacement replacement;

namespace {

SRWLOCK temporaries_guard = SRWLOCK_INIT;

constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// Changes to `replacement.made` hold the guard, which the console handler
// takes and never gives back.
class TemporariesHeld {
public:
    TemporariesHeld() { AcquireSRWLockExclusive(&temporaries_guard); }
    ~TemporariesHeld() { ReleaseSRWLockExclusive(&temporaries_guard); }
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};

void empty(Temporary& made) { made = Temporary{}; }

// The file of the handle goes once the last handle on it is closed: the
// file opened, whatever stands at its name by then.
bool dispose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool disposed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    return CloseHandle(handle) && disposed;
}

bool target_path(const wchar_t* name, LongPath& path) { return path_in(held_directory, name, path); }

bool rename_to(HANDLE handle, const wchar_t* name) {
    alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) + sizeof(LongPath)] = {};
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    LongPath path;
    if (!target_path(name, path)) {
        return false;
    }
    std::size_t length = wcslen(path);
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::memcpy(buffer + offsetof(FILE_RENAME_INFO, FileName), path, (length + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename, sizeof buffer);
}

// A new file of a name no other run uses, for taking the place of
// whatever stands at another name.
bool create_beside() {
    static unsigned counter = 0;
    for (int tries = 0; tries < creation_tries; ++tries) {
        wchar_t name[40];
        LongPath path;
        swprintf(name, sizeof name / sizeof *name, L"~LI%lX-%X.TMP", GetCurrentProcessId(), counter++);
        if (!target_path(name, path)) {
            return false;
        }
        HANDLE handle = CreateFileW(path, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            made(Slot::fresh) = {handle, true};
            return true;
        }
        if (!is_exists_error(GetLastError())) {
            return false;
        }
    }
    return false;
}

// Whatever stood at the name (a file, a link) is replaced by a fresh file
// renamed over it, never opened or deleted: a delete, under some hosts,
// reaches through a link to its target.
bool create_fresh(const wchar_t* name, Slot slot) {
    LongPath path;
    if (!target_path(name, path)) {
        return false;
    }
    TemporariesHeld held;
    HANDLE handle = CreateFileW(path, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        made(slot) = {handle, true};
        return true;
    }
    if (!is_exists_error(GetLastError()) || !create_beside()) {
        return false;
    }
    Temporary& fresh = made(Slot::fresh);
    if (!rename_to(fresh.handle, name)) {
        dispose(fresh.handle);
        empty(fresh);
        return false;
    }
    made(slot) = fresh;
    empty(fresh);
    return true;
}

bool remove_made(Slot slot) {
    TemporariesHeld held;
    Temporary& t = made(slot);
    bool removed = is_missing(t.handle) || dispose(t.handle);
    empty(t);
    return removed;
}

void let_go(Slot slot) {
    TemporariesHeld held;
    Temporary& t = made(slot);
    if (!is_missing(t.handle)) {
        CloseHandle(t.handle);
    }
    empty(t);
}

// Renamed under the guard: the handle, which follows the file, is never
// the interrupt's once the file has left the temporary's name.
bool rename_made(Slot slot, const wchar_t* name) {
    TemporariesHeld held;
    Temporary& t = made(slot);
    if (!rename_to(t.handle, name)) {
        return false;
    }
    CloseHandle(t.handle);
    empty(t);
    return true;
}

// The file that the temporary takes its security from, when there is one.
// A directory is no file that a temporary could ever replace.
bool model_of_target(LongPath& model, bool& found) {
    found = false;
    if (!target_path(replacement.target, model)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(model);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError());
    }
    found = true;
    return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file replaced must be a file on a disk that the run may write.
bool may_replace() {
    LongPath path;
    bool found = false;
    if (!model_of_target(path, found)) {
        return false;
    }
    if (!found) {
        return true;
    }
    HANDLE handle = CreateFileW(path, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
    return CloseHandle(handle) && on_disk;
}

// The temporary lies beside the target, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, WidePath& target) {
    Replacement& r = replacement;
    WidePath wide;
    if (!wide_path(name, wide) || !find_target(wide, target)) {
        return false;
    }
    std::size_t kept = directory_length(target);
    std::size_t length = wcslen(target + kept);
    if (length == 0 || target[kept + length - 1] == L'$') {
        return false;
    }
    wcscpy(r.target, target + kept);
    wcscpy(r.temporary, r.target);
    r.temporary[length - 1] = L'$';
    return true;
}

// The directory's lock ends with the replacement: other runs may go on.
void end_replacement() {
    replacement.begun = false;
    release_directory(held_directory);
}

}  // namespace

// Ctrl-C, Ctrl-Break or a closed console window: the temporary goes, then
// the next handler, the system's, ends the process.
BOOL WINAPI remove_temporaries(DWORD) {
    AcquireSRWLockExclusive(&temporaries_guard);
    for (Temporary& t : replacement.made) {
        if (t.removable) {
            dispose(t.handle);
        }
        empty(t);
    }
    return FALSE;
}

bool windows_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char*)) {
    Replacement& r = replacement;
    WidePath target;
    if (r.begun || !plan_replacement(plan.target, target)) {
        return false;
    }
    r.begun = lock_directory_of(target, plan.target, waiting);
    if (r.begun && !may_replace()) {
        end_replacement();
    }
    return r.begun;
}

// The caller's handle is a second one on the temporary: the host keeps its
// own until the replacement ends.
bool windows_create_replacement(FileHandle& file) {
    Replacement& r = replacement;
    LongPath model;
    bool modelled = false;
    if (!r.begun || is_missing(held_directory.handle) || !model_of_target(model, modelled) ||
        !create_fresh(r.temporary, Slot::temporary)) {
        return false;
    }
    HANDLE own = made(Slot::temporary).handle;
    HANDLE given = INVALID_HANDLE_VALUE;
    if (GetFileType(own) != FILE_TYPE_DISK || (modelled && !take_security(own, model)) ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &given, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        remove_made(Slot::temporary);
        return false;
    }
    file = file_handle(given);
    return true;
}

// The rename is written through; a directory has nothing left to flush.
// A temporary that cannot take the file's place goes.
bool windows_commit_replacement() {
    if (!replacement.begun || is_missing(made(Slot::temporary).handle)) {
        return false;
    }
    if (!rename_made(Slot::temporary, replacement.target)) {
        static_cast<void>(remove_made(Slot::temporary));
        return false;
    }
    end_replacement();
    return true;
}

void windows_abandon_replacement() {
    for (Slot slot : {Slot::temporary, Slot::fresh}) {
        if (made(slot).removable) {
            static_cast<void>(remove_made(slot));
        } else {
            let_go(slot);
        }
    }
    end_replacement();
}

}  // namespace thermconv::windows
