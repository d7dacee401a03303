// POSIX host: the replacement of a file, its temporary and the interrupts
// that remove it.
#include "host_posix_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

namespace thermconv::posix {
namespace {

// The replacement under way. The signal handler reads the temporary's name
// only while temporary_held is set, and it is set only after the name is
// complete and just before the file is made; it is cleared once the name
// no longer holds the run's file.
// Every step after the lock is relative to `directory.handle`, the target's
// directory opened once, so that none can land in another directory whatever happens
// to the path meanwhile.
struct Replacement {
    HostPath target;
    HostPath temporary;
    const char* target_name = nullptr;     // in `target`, behind its directory
    const char* temporary_name = nullptr;  // in `temporary`
    bool begun = false;
    bool target_exists = false;
    struct stat existing;       // the target's, where it exists
    LockedDirectory directory;  // the target's
    dev_t device = 0;           // the temporary the run made
    ino_t inode = 0;
};
Replacement replacement;
volatile sig_atomic_t temporary_held = 0;

void set_temporary_held(bool held) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporary_held = held ? 1 : 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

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
        std::size_t directory_length = slash == replacement.target ? 1 : static_cast<std::size_t>(slash - replacement.target);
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

// The temporary made and its descriptor; the attributes are the caller's.
int make_temporary() {
    Replacement& r = replacement;
    set_temporary_held(true);
    int fd = create_fresh(r.directory.handle, r.temporary_name, r.target_exists);
    struct stat made;
    if (fd >= 0 && fstat(fd, &made) == 0) {
        r.device = made.st_dev;
        r.inode = made.st_ino;
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
        unlinkat(r.directory.handle, r.temporary_name, 0);
    }
    set_temporary_held(false);
    return -1;
}

bool is_run_temporary(const struct stat& status) {
    return status.st_dev == replacement.device && status.st_ino == replacement.inode;
}

void close_if_open(int& fd) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

// The directory's lock ends with its descriptors: other runs may go on.
void end_replacement() {
    set_temporary_held(false);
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
    if (!plan_replacement(plan.target, directory) ||
        !open_and_lock(directory, plan.target, waiting, r.directory) || !may_replace_target()) {
        end_replacement();
        return false;
    }
    return true;
}

bool posix_create_replacement(FileHandle& file) {
    Replacement& r = replacement;
    if (!r.begun || temporary_held) {
        return false;
    }
    int fd = make_temporary();
    if (fd < 0) {
        return false;
    }
    if (r.target_exists &&
        (!take_attributes(fd, r.existing) || !take_extended_attributes(fd, r.directory.handle, r.target_name))) {
        ::close(fd);
        unlinkat(r.directory.handle, r.temporary_name, 0);
        set_temporary_held(false);
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// Where runs cannot be serialized, another run may have put its own
// temporary at the name: that one is never renamed into place, nor removed.
// A file system that cannot sync a directory says EINVAL; a directory the
// user cannot read, they cannot sync.
bool posix_commit_replacement() {
    Replacement& r = replacement;
    struct stat status;
    if (!r.begun || !temporary_held) {
        return false;
    }
    if (fstatat(r.directory.handle, r.temporary_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!is_run_temporary(status)) {
        set_temporary_held(false);
        return false;
    }
    if (renameat(r.directory.handle, r.temporary_name, r.directory.handle, r.target_name) != 0) {
        return false;
    }
    set_temporary_held(false);
    bool synced = r.directory.fd < 0 || fsync(r.directory.fd) == 0 || errno == EINVAL;
    end_replacement();
    return synced;
}

// Another run's file that took the temporary's name stays, as for a commit.
void posix_abandon_replacement() {
    Replacement& r = replacement;
    struct stat status;
    if (temporary_held &&
        (fstatat(r.directory.handle, r.temporary_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || is_run_temporary(status))) {
        unlinkat(r.directory.handle, r.temporary_name, 0);
    }
    end_replacement();
}

void remove_temporaries() {
    if (temporary_held) {
        unlinkat(replacement.directory.handle, replacement.temporary_name, 0);
    }
}

}  // namespace thermconv::posix
