// POSIX host: the replacement of a file, its temporaries and the interrupts
// that remove them.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <initializer_list>

namespace thermconv::posix {
namespace {

// The replacement under way. Every step after the lock is relative to
// `directory.handle`, the target's directory opened once, so that none can
// land in another directory whatever happens to the path meanwhile.
struct Replacement {
    HostPath target;
    HostPath temporary;
    const char* target_name = nullptr;     // in `target`, behind its directory
    const char* temporary_name = nullptr;  // in `temporary`
    bool begun = false;
    bool target_exists = false;
    struct stat existing;       // the target's, where it exists
    LockedDirectory directory;  // the target's
    Temporary new_file;
};
Replacement replacement;

}  // namespace

void note(Temporary& temporary, int directory, const char* name) {
    temporary.identified = false;
    temporary.directory = directory;
    std::strcpy(temporary.path, name);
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

// Whatever stands at the temporary's name is removed, never followed, and
// the temporary is made anew, so that nothing planted there can take the
// bytes. One that is to take another file's attributes is private until
// then.
int create_fresh(int directory, const char* name, bool modelled) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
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

bool make_temporary(Temporary& temporary, int directory, const char* name, const struct stat* model,
                    const char* model_name, int& fd) {
    note(temporary, directory, name);
    fd = create_fresh(directory, name, model != nullptr);
    struct stat made;
    if (fd >= 0 && ((model && (!take_attributes(fd, *model) || !take_extended_attributes(fd, directory, model_name))) ||
                    fstat(fd, &made) != 0)) {
        ::close(fd);
        unlinkat(directory, name, 0);
        fd = -1;
    }
    if (fd < 0) {
        forget(temporary);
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
    for (Temporary* t : {&replacement.new_file}) {
        if (t->used) {
            unlinkat(t->directory, t->path, 0);
        }
    }
}

namespace {

// The target is what the name leads to: the file itself, or the end of a
// link. The temporary lies beside it, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, HostPath& directory) {
    HostName resolved;
    struct stat status;
    bool exists = false;
    if (!resolve_name(name, resolved, status, exists) ||
        !copy_name(resolved, replacement.target, sizeof replacement.target) ||
        !follow_links(replacement.target, status, exists)) {
        return false;
    }
    const char* slash = std::strrchr(replacement.target, '/');
    const char* base = slash == nullptr ? replacement.target : slash + 1;
    std::size_t length = std::strlen(replacement.target);
    if (*base == '\0' || replacement.target[length - 1] == '$') {
        return false;
    }
    std::memcpy(replacement.temporary, replacement.target, length + 1);
    replacement.temporary[length - 1] = '$';
    replacement.target_name = base;
    replacement.temporary_name = replacement.temporary + (base - replacement.target);
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        std::size_t directory_length =
            slash == replacement.target ? 1 : static_cast<std::size_t>(slash - replacement.target);
        std::memcpy(directory, replacement.target, directory_length);
        directory[directory_length] = '\0';
    }
    return true;
}

// What stands at the target's name now, in the directory held: nothing, or
// a regular file that the run may write.
bool may_replace_target() {
    Replacement& r = replacement;
    r.target_exists = fstatat(r.directory.handle, r.target_name, &r.existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!r.target_exists) {
        return is_absence(errno);
    }
    return S_ISREG(r.existing.st_mode) && faccessat(r.directory.handle, r.target_name, W_OK, AT_EACCESS) == 0;
}

// A file system that cannot sync a directory (EINVAL) has nothing to sync,
// and a directory the user may write but not read cannot be synced by them.
bool sync_directory() {
    const LockedDirectory& directory = replacement.directory;
    return directory.fd < 0 || fsync(directory.fd) == 0 || errno == EINVAL;
}

void close_if_open(int& fd) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

// The directory's lock ends with its descriptors: other runs may go on.
void end_replacement() {
    forget(replacement.new_file);
    replacement.begun = false;
    for (int* fd : {&replacement.directory.handle, &replacement.directory.fd, &replacement.directory.lock_file}) {
        close_if_open(*fd);
    }
}

}  // namespace

bool posix_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* name)) {
    if (replacement.begun) {
        return false;
    }
    Replacement& r = replacement;
    HostPath directory;
    r.begun = true;
    if (!plan_replacement(plan.target, directory) || !open_and_lock(directory, plan.target, waiting, r.directory) ||
        !may_replace_target()) {
        end_replacement();
        return false;
    }
    return true;
}

// The new file takes the target's attributes, from the file that stands
// there now.
bool posix_create_replacement(FileHandle& file) {
    Replacement& r = replacement;
    int fd = -1;
    if (!r.begun || r.new_file.used ||
        !make_temporary(r.new_file, r.directory.handle, r.temporary_name, r.target_exists ? &r.existing : nullptr,
                        r.target_name, fd)) {
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// The directory is synced last, so that the new name outlasts a crash.
// Where runs cannot be serialized, another run may have put its own
// temporary at the name: that one is never renamed into place, nor removed.
bool posix_commit_replacement() {
    Replacement& r = replacement;
    struct stat status;
    if (!r.begun || !r.new_file.used ||
        fstatat(r.directory.handle, r.temporary_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!is_run_temporary(r.new_file, status)) {
        forget(r.new_file);
        return false;
    }
    if (renameat(r.directory.handle, r.temporary_name, r.directory.handle, r.target_name) != 0) {
        return false;
    }
    forget(r.new_file);
    bool synced = sync_directory();
    end_replacement();
    return synced;
}

void posix_abandon_replacement() {
    remove_temporary(replacement.new_file);
    end_replacement();
}

}  // namespace thermconv::posix
