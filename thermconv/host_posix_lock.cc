// POSIX host: the lock of the directory in which a run replaces a file.
//
// The lock is flock on the directory: the replacement of a file swaps its
// file, never its directory, and the lock dies with the process, so no run
// killed while it holds one leaves it held.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include <initializer_list>

namespace thermconv::posix {
namespace {

// A directory that the user may write but not read cannot be opened to lock
// it; the lock file in it serves instead, opened by its name alone, never
// followed, and made by the first run that needs it. A run that may open
// the directory locks it and the lock file both, and makes the lock file
// where the directory's mode lets some user write it without reading it, so
// that the users of one directory all meet, whichever they may do in it.
constexpr char lock_file_name[] = ".thermconv.lock";

bool has_writers_that_cannot_read(mode_t mode) {
    for (int shift : {6, 3, 0}) {
        mode_t bits = (mode >> shift) & 07;
        if (bits == 03) {
            return true;
        }
    }
    return false;
}

// False when the lock file cannot be opened, or is no regular file; with
// `create` false a missing one is passed over. A run that may open the
// directory locks that in any case, and passes over a lock file it may not
// use: another user's, unreadable, must not stop it. One made here is
// readable by all, whatever the umask, so that every user may lock it.
bool open_lock_file(LockedDirectory& directory, bool create) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < creation_tries; ++tries) {
        fd = openat(directory.handle, lock_file_name, flags);
        if (fd < 0 && errno == ENOENT) {
            if (!create) {
                return true;
            }
            fd = openat(directory.handle, lock_file_name, flags | O_CREAT | O_EXCL, 0644);
            if (fd >= 0 && fchmod(fd, 0644) != 0) {
                ::close(fd);
                return false;
            }
        }
        if (fd < 0 && errno != ENOENT && errno != EEXIST) {
            return directory.fd >= 0 && (errno == EACCES || errno == EPERM || errno == ELOOP);
        }
    }
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    directory.lock_file = fd;
    return fd >= 0 || directory.fd >= 0;
}

// False when the host fails.
bool open_directory(const char* path, LockedDirectory& directory) {
    directory.handle = open_directory_handle(path);
    if (directory.handle < 0) {
        return false;
    }
    directory.fd = openat(directory.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) {
        return errno == EACCES && open_lock_file(directory, true);
    }
    struct stat info;
    if (fstat(directory.fd, &info) != 0) {
        return false;
    }
    return open_lock_file(directory, has_writers_that_cannot_read(info.st_mode));
}

// A file system without locks refuses them (EBADF where they are emulated
// by byte-range locks, which want a file open for writing), and is used as
// it is. A lock held by another run is told to `waiting` before it is
// waited for, once for the directory (`told`).
bool lock_descriptor(int fd, const char* name, void (*waiting)(const char*), bool& told) {
    int operation = LOCK_EX | LOCK_NB;
    while (fd >= 0 && flock(fd, operation) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK && operation != LOCK_EX) {
            if (!told) {
                waiting(name);
                told = true;
            }
            operation = LOCK_EX;
            continue;
        }
        return errno == EOPNOTSUPP || errno == ENOLCK || errno == EINVAL || errno == EBADF;
    }
    return true;
}

bool lock_directory(const LockedDirectory& directory, const char* name, void (*waiting)(const char*)) {
    bool told = false;
    return lock_descriptor(directory.fd, name, waiting, told) &&
           lock_descriptor(directory.lock_file, name, waiting, told);
}

}  // namespace

// A lock that the host could take but did not is no reason to go on
// unguarded; one it cannot take at all is passed over.
bool open_and_lock(const char* path, const char* name, void (*waiting)(const char* name), LockedDirectory& directory) {
    return open_directory(path, directory) && lock_directory(directory, name, waiting);
}

}  // namespace thermconv::posix
