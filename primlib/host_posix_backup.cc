// POSIX host: the old file becomes the backup, by a second name, by a copy,
// or by moving it.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace primlib::posix {
namespace {

// `unsupported`: the file system has no second names, or refuses one here.
// `no_room`: it has no room left for one (no inode, no directory space).
enum class LinkResult { linked, unsupported, no_room, failed };

// No second names on this file system, or none allowed here (the kernel
// refuses links to another user's files where links are protected).
bool is_link_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV || error == EMLINK;
}

// Whatever stood at the backup's temporary name is removed first, as for a
// temporary made fresh, and the second name is known as the run's own.
// A name the run held before stays the run's to remove when the link fails.
LinkResult link_to_backup(const Place& from, const Place& to) {
    bool held_before = replacement.backup_file.used;
    note(replacement.backup_file, to);
    LinkResult result = LinkResult::failed;
    for (int tries = 0; tries < creation_tries; ++tries) {
        if (linkat(from.directory, from.name, to.directory, to.name, 0) == 0) {
            struct stat made;
            if (fstatat(to.directory, to.name, &made, AT_SYMLINK_NOFOLLOW) != 0) {
                unlinkat(to.directory, to.name, 0);
                break;
            }
            identify(replacement.backup_file, made);
            return LinkResult::linked;
        }
        if (errno != EEXIST) {
            if (is_link_unsupported(errno)) {
                result = LinkResult::unsupported;
            } else if (errno == ENOSPC || errno == EDQUOT) {
                result = LinkResult::no_room;
            }
            break;
        }
        if (unlinkat(to.directory, to.name, 0) != 0 && !is_absence(errno)) {
            break;
        }
    }
    if (!held_before) {
        forget(replacement.backup_file);
    }
    return result;
}

// The copy moves through this buffer, a file of any length.
unsigned char copy_buffer[1 << 16];

enum class Copied { copied, refused, failed };

bool copy_all(int from, int to) {
    std::size_t got = sizeof copy_buffer;
    while (got == sizeof copy_buffer) {
        if (!posix_read(FileHandle{from}, copy_buffer, sizeof copy_buffer, got) ||
            (got > 0 && !write_all(to, copy_buffer, got))) {
            return false;
        }
    }
    return fsync(to) == 0;
}

// `refused` when the user may not read the target.
Copied copy_to_backup(const char* target, const Place& target_place, const Place& to) {
    FileHandle library = no_file;
    switch (posix_open_read(target, library)) {
        case Opened::opened: break;
        case Opened::refused: return Copied::refused;
        case Opened::absent:
        case Opened::failed: return Copied::failed;
    }
    int from = fd_of(library);
    struct stat model;
    int copy = -1;
    bool copied = fstat(from, &model) == 0 && make_temporary(replacement.backup_file, to, &model, target_place, copy) &&
                  copy_all(from, copy);
    bool closed = copy < 0 || posix_close(FileHandle{copy});
    closed = posix_close(library) && closed;
    return copied && closed ? Copied::copied : Copied::failed;
}

// The target itself becomes the backup, its name empty until the new file
// takes it; from then on only the temporary holds the new file, and an
// interrupt must leave it.
bool move_to_backup(const Place& target, const Place& backup_temporary, const Place& backup, bool& moved,
                    ReplacementFailure& failure) {
    // The name held for the backup's temporary is not needed, and must not
    // be left behind.
    if (replacement.backup_file.used) {
        if (unlinkat(backup_temporary.directory, backup_temporary.name, 0) != 0 && !is_absence(errno)) {
            return fail_replacement(failure, ReplacementStep::backup_temporary);
        }
        forget(replacement.backup_file);
    }
    if (!let_go(replacement.new_file)) {
        failure.step = ReplacementStep::backup;
        return false;
    }
    if (renameat(target.directory, target.name, backup.directory, backup.name) != 0) {
        return fail_replacement(failure, ReplacementStep::backup);
    }
    moved = true;
    return true;
}

}  // namespace

// The old file becomes the backup under a temporary name, by a second name
// or else by a copy, and then replaces an earlier backup in one rename: the
// target's own name never stands empty, and an earlier backup gives way
// only to the old file. The target itself is moved to the backup instead
// where the user may neither give it a second name nor read it, and where
// the file system has no room for a second name (nor then for a copy).
bool make_backup(const Place& target_place, const Place& backup_place, bool& moved, ReplacementFailure& failure) {
    const Replacement& r = replacement;
    Place temporary_place;
    if (!place_of(r.backup_temporary, temporary_place)) {
        return fail_replacement(failure, ReplacementStep::backup_temporary);
    }
    switch (link_to_backup(target_place, temporary_place)) {
        case LinkResult::linked: break;
        case LinkResult::unsupported:
            switch (copy_to_backup(r.target, target_place, temporary_place)) {
                case Copied::copied: break;
                case Copied::refused:
                    return move_to_backup(target_place, temporary_place, backup_place, moved, failure);
                case Copied::failed: return fail_replacement(failure, ReplacementStep::backup);
            }
            break;
        case LinkResult::no_room: return move_to_backup(target_place, temporary_place, backup_place, moved, failure);
        case LinkResult::failed: return fail_replacement(failure, ReplacementStep::backup_temporary);
    }
    if (!still_made_by_run(replacement.backup_file) ||
        renameat(temporary_place.directory, temporary_place.name, backup_place.directory, backup_place.name) != 0) {
        return fail_replacement(failure, ReplacementStep::backup);
    }
    // A rename between two names of one file keeps both: so it is where the
    // backup already was a name of the target (a run killed right after
    // making its backup leaves it so).
    remove_temporary(replacement.backup_file);
    return true;
}

}  // namespace primlib::posix
