// POSIX host: the replacement of a file, its temporaries and the interrupts
// that remove them.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <initializer_list>

namespace primlib::posix {

Replacement replacement;

namespace {

bool copy_name(const char* name, HostPath& into) {
    std::size_t used = 0;
    return append(into, used, name, std::strlen(name));
}

bool same_place(const Temporary& temporary, const Place& place) {
    return temporary.directory == place.directory && std::strcmp(temporary.path, place.name) == 0;
}

}  // namespace

// A name the run holds already (a placeholder it made first) stays entered
// while its file is made again.
void note(Temporary& temporary, const Place& place) {
    temporary.identified = false;
    if (temporary.used && same_place(temporary, place)) {
        return;
    }
    forget(temporary);
    temporary.directory = place.directory;
    std::strcpy(temporary.path, place.name);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporary.used = 1;
}

void identify(Temporary& temporary, const struct stat& made) {
    temporary.identified = true;
    temporary.device = made.st_dev;
    temporary.inode = made.st_ino;
}

void forget(Temporary& temporary) {
    temporary.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

namespace {

bool is_run_temporary(const Temporary& temporary, const struct stat& status) {
    return status.st_dev == temporary.device && status.st_ino == temporary.inode;
}

}  // namespace

bool still_made_by_run(const Temporary& temporary) {
    struct stat status;
    return !temporary.identified || (fstatat(temporary.directory, temporary.path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     is_run_temporary(temporary, status));
}

// One let go before (the new file, once the target is moved to the backup)
// is still told by its file.
bool let_go(Temporary& temporary) {
    bool still_ours = still_made_by_run(temporary);
    forget(temporary);
    return still_ours;
}

namespace {

// Whatever stands at the temporary's name is removed, never followed, and
// the temporary is made anew, so that nothing planted there can take the
// bytes. One that is to take another file's attributes is private until
// then.
int create_fresh(int directory, const char* name, bool modelled) {
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < creation_tries; ++tries) {
        fd = openat(directory, name, flags, modelled ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || (unlinkat(directory, name, 0) != 0 && !is_absence(errno)))) {
            break;
        }
    }
    return fd;
}

}  // namespace

// A name the run held before stays the run's to remove when the file
// cannot be made there.
bool make_temporary(Temporary& temporary, const Place& place, const struct stat* model, const Place& model_place,
                    int& fd) {
    bool held_before = temporary.used && same_place(temporary, place);
    note(temporary, place);
    fd = create_fresh(place.directory, place.name, model != nullptr);
    struct stat made;
    if (fd >= 0 && ((model && (!take_attributes(fd, *model) ||
                               !take_extended_attributes(fd, model_place.directory, model_place.name))) ||
                    fstat(fd, &made) != 0)) {
        ::close(fd);
        unlinkat(place.directory, place.name, 0);
        fd = -1;
    }
    if (fd < 0) {
        if (!held_before) {
            forget(temporary);
        }
        return false;
    }
    identify(temporary, made);
    return true;
}

// Another run's file that took the name stays, as for a rename.
void remove_temporary(Temporary& temporary) {
    struct stat status;
    bool taken = temporary.identified &&
                 fstatat(temporary.directory, temporary.path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 !is_run_temporary(temporary, status);
    if (temporary.used && !taken) {
        unlinkat(temporary.directory, temporary.path, 0);
    }
    forget(temporary);
}

void remove_temporaries() {
    for (Temporary* t : {&replacement.backup_file, &replacement.new_file}) {
        if (t->used) {
            unlinkat(t->directory, t->path, 0);
        }
    }
}

namespace {

// The backup's temporary name is taken before the new file is written, by
// an empty file that the backup replaces: a file there that the run may not
// remove (another user's, in a sticky directory) ends the run at once,
// instead of after the whole new file is written.
bool hold_backup_name() {
    Temporary& backup = replacement.backup_file;
    Place place, none;
    int fd = -1;
    if (!place_of(replacement.backup_temporary, place) || !make_temporary(backup, place, nullptr, none, fd)) {
        return false;
    }
    if (::close(fd) != 0) {
        remove_temporary(backup);
        return false;
    }
    return true;
}

// A file system that cannot sync a directory (EINVAL) has nothing to sync,
// and a directory the user may write but not read cannot be synced by them.
// A directory that the run holds is synced through its lock's descriptor,
// or else opened again through its handle.
bool sync_directory_of(const char* path) {
    const char* name = nullptr;
    int fd = -1;
    if (int handle = held_directory_of(path, name); handle >= 0) {
        if (int held = held_directory_descriptor(handle); held >= 0) {
            return fsync(held) == 0 || errno == EINVAL;
        }
        fd = openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        HostPath host_name;
        if (!host_directory_of(path, host_name)) {
            return false;
        }
        fd = open(host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return errno == EACCES;
    }
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

bool rename_at(const Place& from, const Place& to) {
    return renameat(from.directory, from.name, to.directory, to.name) == 0;
}

}  // namespace

bool fail_replacement(ReplacementFailure& failure, ReplacementStep step) {
    failure.step = step;
    failure.new_file_left = let_go(replacement.new_file);
    return false;
}

// The directory of a separate output is taken after that of the file it is
// made from, as a run that waits names the file first.
bool posix_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char*)) {
    Replacement& r = replacement;
    r.keeps_backup = plan.backup != nullptr;
    if (!copy_name(plan.target, r.target) || !copy_name(plan.temporary, r.temporary)) {
        return false;
    }
    if (r.keeps_backup &&
        (!copy_name(plan.backup, r.backup) || !copy_name(plan.backup_temporary, r.backup_temporary))) {
        return false;
    }
    return plan.also_held ? open_and_lock(plan.also_held, plan.target, waiting)
                          : open_and_lock(plan.target, nullptr, waiting);
}

// The new file takes the target's attributes, from the file that stands
// there now; a directory is no file that it could ever replace.
bool posix_create_replacement(FileHandle& file, ReplacementStep& failed) {
    Replacement& r = replacement;
    Place target, place;
    struct stat model;
    failed = ReplacementStep::target;
    if (!place_of(r.target, target)) {
        return false;
    }
    bool found = fstatat(target.directory, target.name, &model, 0) == 0;
    if (!found && !is_absence(errno)) {
        return false;
    }
    failed = ReplacementStep::temporary;
    int fd = -1;
    const struct stat* modelled = found && S_ISREG(model.st_mode) ? &model : nullptr;
    if ((found && S_ISDIR(model.st_mode)) || !place_of(r.temporary, place) ||
        !make_temporary(r.new_file, place, modelled, target, fd)) {
        return false;
    }
    if (r.keeps_backup && found && !hold_backup_name()) {
        ::close(fd);
        remove_temporary(r.new_file);
        failed = ReplacementStep::backup_temporary;
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// The directory is synced last, so that the new names outlast a crash.
// Where the target was moved to the backup and the new file cannot take
// its name, the old file goes back. The names are looked up once, before
// anything moves: a look-up of the target's name while it stands empty
// could find another file whose name differs only in case.
bool posix_commit_replacement(ReplacementFailure& failure) {
    Replacement& r = replacement;
    failure = {};
    Place target, temporary, backup;
    struct stat info;
    if (!place_of(r.target, target) || !place_of(r.temporary, temporary)) {
        return fail_replacement(failure, ReplacementStep::target);
    }
    if (r.keeps_backup && !place_of(r.backup, backup)) {
        return fail_replacement(failure, ReplacementStep::backup_temporary);
    }
    bool moved = false;
    if (r.keeps_backup) {
        bool found = fstatat(target.directory, target.name, &info, 0) == 0;
        if (!found && !is_absence(errno)) {
            return fail_replacement(failure, ReplacementStep::target);
        }
        if (found && !S_ISDIR(info.st_mode)) {
            if (!make_backup(target, backup, moved, failure)) {
                return false;
            }
        } else {
            // No backup to make: the name held for it goes (a run without
            // the lock may find the target gone).
            remove_temporary(r.backup_file);
        }
    }
    if (!still_made_by_run(r.new_file) || !rename_at(temporary, target)) {
        failure.old_file_in_backup = moved && !rename_at(backup, target);
        return fail_replacement(failure, ReplacementStep::target);
    }
    forget(r.new_file);
    if (!sync_directory_of(r.target)) {
        failure.step = ReplacementStep::directory;
        return false;
    }
    return true;
}

void posix_abandon_replacement() {
    remove_temporary(replacement.backup_file);
    remove_temporary(replacement.new_file);
}

}  // namespace primlib::posix
