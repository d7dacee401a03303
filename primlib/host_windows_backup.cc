// Windows host: the old file becomes the backup of a replacement, by a
// second name, else by a copy, else by its move.
#include "host_windows_internal.h"

namespace primlib::windows {
namespace {

enum class Link { linked, unsupported, no_room, failed };

// The copy moves through this buffer, a file of any length.
unsigned char copy_buffer[1 << 16];

bool links_refused(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_NOT_SAME_DEVICE || error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_TOO_MANY_LINKS;
}

// Whatever stands at the name gives way to a fresh file of the run's own,
// which then goes: nothing there is ever reached through.
bool clear_name(const wchar_t* name) {
    return create_fresh(name, Slot::backup_temporary) && remove_made(Slot::backup_temporary);
}

// The backup's temporary as a second name of the old file, in the place of
// the empty file that held the name.
Link link_backup_temporary() {
    Replacement& r = replacement;
    LongPath from, to;
    if (!remove_made(Slot::backup_temporary) || !target_path(r.target, from) || !target_path(r.backup_temporary, to)) {
        return Link::failed;
    }
    for (int tries = 0; tries < creation_tries; ++tries) {
        DWORD error = ERROR_SUCCESS;
        {
            TemporariesHeld held;
            if (CreateHardLinkW(to, from, nullptr)) {
                HANDLE handle = CreateFileW(to, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                            never_follow, nullptr);
                if (handle == INVALID_HANDLE_VALUE) {
                    DeleteFileW(to);
                    return Link::failed;
                }
                made(Slot::backup_temporary) = {handle, true};
                return Link::linked;
            }
            error = GetLastError();
        }
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            return Link::no_room;
        }
        if (links_refused(error)) {
            return Link::unsupported;
        }
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || !clear_name(r.backup_temporary)) {
            return Link::failed;
        }
    }
    return Link::failed;
}

// The backup's temporary as a copy of the old file, with its security.
// `readable` false when the user may not read the old file.
bool copy_to_backup_temporary(bool& readable) {
    Replacement& r = replacement;
    LongPath from;
    readable = true;
    if (!target_path(r.target, from)) {
        return false;
    }
    HANDLE old_file =
        CreateFileW(from, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old_file == INVALID_HANDLE_VALUE) {
        readable = GetLastError() != ERROR_ACCESS_DENIED;
        return false;
    }
    bool copied = create_fresh(r.backup_temporary, Slot::backup_temporary) &&
                  take_security(made(Slot::backup_temporary).handle, from);
    HANDLE copy = made(Slot::backup_temporary).handle;
    for (DWORD got = sizeof copy_buffer; copied && got == sizeof copy_buffer;) {
        copied =
            ReadFile(old_file, copy_buffer, sizeof copy_buffer, &got, nullptr) && write_all(copy, copy_buffer, got);
    }
    copied = copied && FlushFileBuffers(copy);
    return CloseHandle(old_file) && copied;
}

// The old file itself becomes the backup, its name empty until the new
// file takes it; from then on the new file is the run's to keep.
bool move_to_backup(ReplacementStep& step, HANDLE& old_file) {
    Replacement& r = replacement;
    LongPath from;
    if (!remove_made(Slot::backup_temporary)) {
        step = ReplacementStep::backup_temporary;
        return false;
    }
    keep(Slot::temporary);
    if (!target_path(r.target, from)) {
        return false;
    }
    old_file = CreateFileW(from, DELETE, share_all, nullptr, OPEN_EXISTING, never_follow, nullptr);
    if (old_file != INVALID_HANDLE_VALUE && !rename_to(old_file, r.backup)) {
        CloseHandle(old_file);
        old_file = INVALID_HANDLE_VALUE;
    }
    return old_file != INVALID_HANDLE_VALUE;
}

// A rename between two names of one file may keep both, where the backup
// already was a name of the old file (a run killed right after making its
// backup leaves it so): the temporary name goes.
void remove_second_name(const BY_HANDLE_FILE_INFORMATION& backup) {
    LongPath path;
    if (!target_path(replacement.backup_temporary, path)) {
        return;
    }
    HANDLE handle =
        CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, never_follow, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (GetFileInformationByHandle(handle, &info) && same_identity(info, backup)) {
        static_cast<void>(dispose(handle));
    } else {
        CloseHandle(handle);
    }
}

}  // namespace

// The old file becomes the backup under the temporary name, and then
// replaces an earlier backup in one rename: the target's name never stands
// empty, and an earlier backup gives way only to the old file. Where the
// old file can have neither a second name nor a copy, it is moved.
bool make_backup(ReplacementStep& step, bool& moved, HANDLE& old_file) {
    step = ReplacementStep::backup;
    bool readable = true;
    switch (link_backup_temporary()) {
        case Link::linked: break;
        case Link::unsupported:
            if (copy_to_backup_temporary(readable)) {
                break;
            }
            if (readable) {
                return false;
            }
            return moved = move_to_backup(step, old_file);
        case Link::no_room: return moved = move_to_backup(step, old_file);
        case Link::failed: step = ReplacementStep::backup_temporary; return false;
    }
    BY_HANDLE_FILE_INFORMATION identity;
    bool identified = GetFileInformationByHandle(made(Slot::backup_temporary).handle, &identity);
    if (!rename_made(Slot::backup_temporary, replacement.backup)) {
        return false;
    }
    if (identified) {
        remove_second_name(identity);
    }
    return true;
}

}  // namespace primlib::windows
