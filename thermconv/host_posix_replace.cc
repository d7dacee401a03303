// POSIX host: the replacement of a file through a temporary beside it.
#include "host_posix_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace thermconv::posix {
namespace {

// The replacement under way. The signal handler reads the temporary's path
// only while temporary_may_exist is set, and it is set only after the path
// is complete.
// Every step after the lock is relative to `handle`, the target's directory
// opened once, so that none can land in another directory whatever happens
// to the path meanwhile.
struct Replacement {
    HostPath target;
    HostPath temporary;
    const char* target_name = nullptr;     // in `target`, behind its directory
    const char* temporary_name = nullptr;  // in `temporary`
    bool under_way = false;
    int handle = -1;     // the target's directory (O_PATH)
    int directory = -1;  // the same, open for reading and locked; -1 where it cannot be read
    int lock_file = -1;  // the lock file in it, where there is one
    dev_t device = 0;    // the temporary the run made
    ino_t inode = 0;
};
Replacement replacement;
volatile sig_atomic_t temporary_may_exist = 0;

void set_temporary_may_exist(bool may_exist) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporary_may_exist = may_exist ? 1 : 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The target is what the name leads to: the file itself, or the end of a
// link. The temporary lies beside it, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, struct stat& status, bool& exists, HostPath& directory) {
    HostName resolved;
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

// The file replaced must be a regular file that the run may write; the new
// one keeps its mode and, where permitted, its owner and group.
bool may_replace(const struct stat& existing) {
    return S_ISREG(existing.st_mode) &&
           faccessat(replacement.handle, replacement.target_name, W_OK, AT_EACCESS) == 0;
}

void end_replacement() {
    set_temporary_may_exist(false);
    replacement.under_way = false;
    if (replacement.handle >= 0) {
        close(replacement.handle);
        replacement.handle = -1;
    }
    if (replacement.directory >= 0) {
        close(replacement.directory);
        replacement.directory = -1;
    }
    if (replacement.lock_file >= 0) {
        close(replacement.lock_file);
        replacement.lock_file = -1;
    }
}

}  // namespace

bool posix_create_temporary(const char* name, FileHandle& file) {
    if (replacement.under_way) {
        return false;
    }
    struct stat existing;
    bool exists = false;
    HostPath directory;
    if (!plan_replacement(name, existing, exists, directory) ||
        !open_and_lock(directory, replacement.handle, replacement.directory, replacement.lock_file)) {
        end_replacement();
        return false;
    }
    replacement.under_way = true;
    // What stands at the name now, in the directory held.
    exists = fstatat(replacement.handle, replacement.target_name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && !is_absence(errno)) {
        end_replacement();
        return false;
    }
    if (exists && !may_replace(existing)) {
        end_replacement();
        return false;
    }
    set_temporary_may_exist(true);
    int fd = create_fresh(replacement.handle, replacement.temporary_name, exists);
    struct stat made;
    if (fd >= 0 && fstat(fd, &made) != 0) {
        close(fd);
        unlinkat(replacement.handle, replacement.temporary_name, 0);
        fd = -1;
    }
    if (fd < 0) {
        end_replacement();
        return false;
    }
    replacement.device = made.st_dev;
    replacement.inode = made.st_ino;
    if (exists && (!take_attributes(fd, existing) ||
                   !take_extended_attributes(fd, replacement.handle, replacement.target_name))) {
        close(fd);
        unlinkat(replacement.handle, replacement.temporary_name, 0);
        end_replacement();
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// Where runs cannot be serialized, another run may have put its own
// temporary at the name: that one is never renamed into place.
bool posix_rename_temporary() {
    struct stat status;
    if (!replacement.under_way ||
        fstatat(replacement.handle, replacement.temporary_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        status.st_dev != replacement.device || status.st_ino != replacement.inode ||
        renameat(replacement.handle, replacement.temporary_name, replacement.handle, replacement.target_name) != 0) {
        return false;
    }
    set_temporary_may_exist(false);
    return true;
}

// A file system that cannot sync a directory says EINVAL; a directory the
// user cannot read, they cannot sync.
bool posix_sync_directory() {
    if (!replacement.under_way) {
        return false;
    }
    bool synced = replacement.directory < 0 || fsync(replacement.directory) == 0 || errno == EINVAL;
    end_replacement();
    return synced;
}

bool posix_remove_temporary() {
    if (!replacement.under_way) {
        return false;
    }
    bool removed = unlinkat(replacement.handle, replacement.temporary_name, 0) == 0 || is_absence(errno);
    end_replacement();
    return removed;
}

void remove_temporaries() {
    if (temporary_may_exist) {
        unlinkat(replacement.handle, replacement.temporary_name, 0);
    }

}

}  // namespace thermconv::posix
