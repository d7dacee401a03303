// Windows host: the replacement of a file by a new one, its temporaries and
// the Ctrl-C that removes them. Every step works in the target's directory
// as the run first held it.
#include "host_windows_internal.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace primlib::windows {

Replacement replacement;

namespace {

SRWLOCK temporaries_guard = SRWLOCK_INIT;

void empty(Temporary& made) { made = Temporary{}; }

}  // namespace

TemporariesHeld::TemporariesHeld() { AcquireSRWLockExclusive(&temporaries_guard); }
TemporariesHeld::~TemporariesHeld() { ReleaseSRWLockExclusive(&temporaries_guard); }

// The file of the handle goes once the last handle on it is closed: the
// file opened, whatever stands at its name by then.
bool dispose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool disposed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    return CloseHandle(handle) && disposed;
}

bool target_path(const wchar_t* name, LongPath& path) { return path_in(held_directories[0], name, path); }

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

namespace {

// A new file of a name no other run uses, for taking the place of
// whatever stands at another name.
bool create_beside() {
    static unsigned counter = 0;
    for (int tries = 0; tries < creation_tries; ++tries) {
        wchar_t name[40];
        LongPath path;
        swprintf(name, sizeof name / sizeof *name, L"~PR%lX-%X.TMP", GetCurrentProcessId(), counter++);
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

}  // namespace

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

void keep(Slot slot) {
    TemporariesHeld held;
    made(slot).removable = false;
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

namespace {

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

bool own_name(const char* path, WidePath& name) { return !path || wide_path(last_component(path), name); }

// Whether the file in `slot` still stands at `name`: another program may
// have renamed or removed it meanwhile.
bool still_at(Slot slot, const wchar_t* name) {
    BY_HANDLE_FILE_INFORMATION own, there;
    LongPath path;
    if (is_missing(made(slot).handle) || !GetFileInformationByHandle(made(slot).handle, &own) ||
        !target_path(name, path)) {
        return false;
    }
    HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, never_follow, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool same = GetFileInformationByHandle(handle, &there) && same_identity(own, there);
    return CloseHandle(handle) && same;
}

// What a commit that failed leaves: the new file, the run's no more, in
// the temporary where it still stands there; no backup's temporary.
bool left_behind(ReplacementFailure& failure, ReplacementStep step) {
    failure.step = step;
    failure.new_file_left = still_at(Slot::temporary, replacement.temporary);
    let_go(Slot::temporary);
    static_cast<void>(remove_made(Slot::backup_temporary));
    return false;
}

}  // namespace

// Ctrl-C, Ctrl-Break or a closed console window: the temporaries go, then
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
    if (r.begun || !own_name(plan.target, r.target) || !own_name(plan.temporary, r.temporary) ||
        !own_name(plan.backup, r.backup) || !own_name(plan.backup_temporary, r.backup_temporary)) {
        return false;
    }
    r.keeps_backup = plan.backup && plan.backup_temporary;
    r.device_named = is_device_path(plan.target) || is_device_path(plan.temporary);
    r.begun = lock_directories_of(plan.target, plan.also_held, waiting);
    return r.begun;
}

// The caller's handle is a second one on the temporary: the host keeps its
// own until the replacement ends.
bool windows_create_replacement(FileHandle& file, ReplacementStep& failed) {
    Replacement& r = replacement;
    failed = ReplacementStep::temporary;
    LongPath model;
    bool modelled = false;
    if (!r.begun || r.device_named || is_missing(held_directories[0].handle)) {
        return false;
    }
    // A target that cannot be looked up is named as such; one that is a
    // directory is no file the temporary could replace.
    if (!model_of_target(model, modelled)) {
        failed = modelled ? ReplacementStep::temporary : ReplacementStep::target;
        return false;
    }
    if (!create_fresh(r.temporary, Slot::temporary)) {
        return false;
    }
    HANDLE own = made(Slot::temporary).handle;
    HANDLE given = INVALID_HANDLE_VALUE;
    if (GetFileType(own) != FILE_TYPE_DISK || (modelled && !take_security(own, model)) ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &given, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        remove_made(Slot::temporary);
        return false;
    }
    // A name for the backup that the run may not take ends it now.
    if (r.keeps_backup && modelled && !create_fresh(r.backup_temporary, Slot::backup_temporary)) {
        failed = ReplacementStep::backup_temporary;
        CloseHandle(given);
        remove_made(Slot::temporary);
        return false;
    }
    file = file_handle(given);
    return true;
}

// The renames are written through; a directory has nothing left to flush.
bool windows_commit_replacement(ReplacementFailure& failure) {
    Replacement& r = replacement;
    failure = ReplacementFailure{};
    if (!r.begun || is_missing(made(Slot::temporary).handle)) {
        return false;
    }
    bool moved = false;
    HANDLE old_file = INVALID_HANDLE_VALUE;
    if (r.keeps_backup) {
        LongPath path;
        bool there = false;
        if (!model_of_target(path, there)) {
            return left_behind(failure, ReplacementStep::target);
        }
        ReplacementStep step = ReplacementStep::backup;
        if (!there) {
            static_cast<void>(remove_made(Slot::backup_temporary));
        } else if (!make_backup(step, moved, old_file)) {
            return left_behind(failure, step);
        }
    }
    bool renamed = rename_made(Slot::temporary, r.target);
    if (!renamed) {
        failure.old_file_in_backup = moved && !rename_to(old_file, r.target);
    }
    if (!is_missing(old_file)) {
        CloseHandle(old_file);
    }
    if (!renamed) {
        return left_behind(failure, ReplacementStep::target);
    }
    return true;
}

void windows_abandon_replacement() {
    for (Slot slot : {Slot::temporary, Slot::backup_temporary, Slot::fresh}) {
        if (made(slot).removable) {
            static_cast<void>(remove_made(slot));
        } else {
            let_go(slot);
        }
    }
}

}  // namespace primlib::windows
