// POSIX host: locks of the directories whose libraries a run changes.
//
// The lock is flock on the directory: the replacement of a library swaps
// its file, never its directory, and the lock dies with the process, so no
// run killed while it holds one leaves it held.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <utility>

namespace primlib::posix {
namespace {

// A directory that the user may write but not read cannot be opened to lock
// it; the lock file in it serves instead, opened by its name alone, never
// followed, and made by the first run that needs it. A run that may open
// the directory locks it and the lock file both, and makes the lock file
// where the directory's mode lets some user write it without reading it, so
// that the users of one directory all meet, whichever they may do in it.
constexpr char lock_file_name[] = ".primlib.lock";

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

// False when the host fails; a missing directory is passed over.
bool open_directory_of(const char* path, LockedDirectory& directory) {
    HostPath host_directory;
    std::size_t length = directory_length(path);
    if (length >= sizeof directory.dos || !host_directory_of(path, host_directory)) {
        return false;
    }
    std::memcpy(directory.dos, path, length);
    directory.dos[length] = '\0';
    directory.handle = open_directory_handle(host_directory);
    if (directory.handle < 0) {
        return is_absence(errno);
    }
    directory.fd = openat(directory.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) {
        return is_absence(errno) || (errno == EACCES && open_lock_file(directory, true));
    }
    struct stat info;
    if (fstat(directory.fd, &info) != 0) {
        return false;
    }
    return open_lock_file(directory, has_writers_that_cannot_read(info.st_mode));
}

bool before(const struct stat& a, const struct stat& b) {
    return a.st_dev != b.st_dev ? a.st_dev < b.st_dev : a.st_ino < b.st_ino;
}

// A file system without locks refuses them (EBADF where they are emulated
// by byte-range locks, which want a file open for writing), and is used as
// it is. A lock held by another run is told to `waiting` before it is
// waited for, once for the directory (`told`).
bool lock_descriptor(int fd, const char* path, void (*waiting)(const char*), bool& told) {
    int operation = LOCK_EX | LOCK_NB;
    while (fd >= 0 && flock(fd, operation) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK && operation != LOCK_EX) {
            if (!told) {
                waiting(path);
                told = true;
            }
            operation = LOCK_EX;
            continue;
        }
        return errno == EOPNOTSUPP || errno == ENOLCK || errno == EINVAL || errno == EBADF;
    }
    return true;
}

bool lock_directory(const LockedDirectory& directory, const char* path, void (*waiting)(const char*)) {
    bool told = false;
    return lock_descriptor(directory.fd, path, waiting, told) &&
           lock_descriptor(directory.lock_file, path, waiting, told);
}

bool is_held(const LockedDirectory& directory) { return directory.fd >= 0 || directory.lock_file >= 0; }

void release_directory(LockedDirectory& directory) {
    for (int* fd : {&directory.fd, &directory.lock_file}) {
        if (*fd >= 0) {
            ::close(*fd);
        }
        *fd = -1;
    }
}

void release_directories() {
    for (LockedDirectory& directory : replacement.directories) {
        release_directory(directory);
        if (directory.handle >= 0) {
            ::close(directory.handle);
        }
        directory.handle = -1;
    }
}

}  // namespace

int held_directory_of(const char* path, const char*& name) {
    std::size_t length = directory_length(path);
    for (const LockedDirectory& held : replacement.directories) {
        if (held.handle >= 0 && std::strlen(held.dos) == length && std::memcmp(held.dos, path, length) == 0) {
            name = path + length;
            return held.handle;
        }
    }
    return -1;
}

int held_directory_descriptor(int handle) {
    for (const LockedDirectory& held : replacement.directories) {
        if (held.handle == handle) {
            return held.fd;
        }
    }
    return -1;
}

// A lock that the host could take but did not is no reason to go on
// unguarded; one it cannot take at all is passed over.
bool open_and_lock(const char* path_a, const char* path_b, void (*waiting)(const char*)) {
    LockedDirectory(&d)[2] = replacement.directories;
    const char* paths[2] = {path_a, path_b};
    if (!open_directory_of(path_a, d[0]) || (path_b && !open_directory_of(path_b, d[1]))) {
        release_directories();
        return false;
    }
    // Only two directories need telling apart, and putting in order: by
    // the directories themselves, which every user of them sees alike.
    if (is_held(d[0]) && is_held(d[1])) {
        if (fstat(d[0].handle, &d[0].info) != 0 || fstat(d[1].handle, &d[1].info) != 0) {
            release_directories();
            return false;
        }
        if (d[0].info.st_dev == d[1].info.st_dev && d[0].info.st_ino == d[1].info.st_ino) {
            release_directory(d[1]);
        } else if (before(d[1].info, d[0].info)) {
            std::swap(d[0], d[1]);
            std::swap(paths[0], paths[1]);
        }
    }
    if (!lock_directory(d[0], paths[0], waiting) || !lock_directory(d[1], paths[1], waiting)) {
        release_directories();
        return false;
    }
    return true;
}

}  // namespace primlib::posix
