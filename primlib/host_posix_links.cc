// POSIX host: symbolic links, followed only where the kernel's protection
// of links in shared directories would follow them, and the directories a
// run works in, opened once without following any other link.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace primlib::posix {
namespace {

// A symbolic link in a sticky directory that every user may write is
// followed only when it is the user's own or the directory owner's, as the
// kernel's protection of such links has it (fs.protected_symlinks), whether
// or not that protection is on: another user's link there must not lead a
// run to create or replace a file elsewhere.
bool may_follow_in(const struct stat& directory, const struct stat& link_status) {
    bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return !shared || link_status.st_uid == geteuid() || link_status.st_uid == directory.st_uid;
}

// The next step of open_directory_handle: the directory `name` in `at`.
int open_step(int at, const char* name) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int next = openat(at, name, flags | O_NOFOLLOW);
    if (next >= 0 || (errno != ENOTDIR && errno != ELOOP)) {
        return next;
    }
    struct stat link_status;
    if (fstatat(at, name, &link_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    // A directory here now, which was not one a moment ago, is no absence:
    // the entry is being swapped.
    if (!S_ISLNK(link_status.st_mode)) {
        errno = S_ISDIR(link_status.st_mode) ? EAGAIN : ENOTDIR;
        return -1;
    }
    if (!may_follow_at(at, link_status)) {
        errno = EACCES;
        return -1;
    }
    return openat(at, name, flags);
}

}  // namespace

bool may_follow_at(int at, const struct stat& link_status) {
    struct stat directory;
    return fstat(at, &directory) == 0 && may_follow_in(directory, link_status);
}

int open_followed(int at, const char* name, int flags, mode_t mode) {
    int fd = openat(at, name, flags | O_NOFOLLOW, mode);
    struct stat link_status;
    if (fd >= 0 || errno != ELOOP || fstatat(at, name, &link_status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link_status.st_mode)) {
        return fd;
    }
    if (!may_follow_at(at, link_status)) {
        errno = EACCES;
        return -1;
    }
    return openat(at, name, flags, mode);
}

int open_by_path(const char* path, int flags, mode_t mode) {
    HostPath directory;
    const char* slash = std::strrchr(path, '/');
    std::size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<std::size_t>(slash - path);
    const char* name = slash == nullptr ? path : slash + 1;
    if (length >= sizeof directory || name[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    std::memcpy(directory, length == 0 ? "." : path, length == 0 ? 1 : length);
    directory[length == 0 ? 1 : length] = '\0';
    int at = open_directory_handle(directory);
    if (at < 0) {
        return -1;
    }
    int fd = open_followed(at, name, flags, mode);
    int error = errno;
    ::close(at);
    errno = error;
    return fd;
}

bool may_follow(const char* link, const struct stat& link_status) {
    HostPath directory;
    const char* slash = std::strrchr(link, '/');
    std::size_t length = slash == nullptr ? 0 : slash == link ? 1 : static_cast<std::size_t>(slash - link);
    std::memcpy(directory, length == 0 ? "." : link, length == 0 ? 1 : length);
    directory[length == 0 ? 1 : length] = '\0';
    struct stat info;
    return stat(directory, &info) == 0 && may_follow_in(info, link_status);
}

int open_directory_handle(const char* directory) {
    HostPath rest;
    if (std::strlen(directory) >= sizeof rest) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(rest, directory);
    int at = open(rest[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (char* name = std::strtok(rest, "/"); at >= 0 && name; name = std::strtok(nullptr, "/")) {
        int next = open_step(at, name);
        int error = errno;
        ::close(at);
        errno = error;
        at = next;
    }
    return at;
}

// A link's text is a host path; one that a DOS path cannot carry as it is
// (a '\', which reads as a separator), or another user's that the kernel
// would not follow, is not followed.
bool posix_resolve_link(const char* path, char* resolved, std::size_t capacity) {
    char current[PATH_MAX];
    if (std::strlen(path) >= sizeof current) {
        return false;
    }
    std::strcpy(current, path);
    for (int hops = 0;; ++hops) {
        HostPath host_name;
        struct stat info;
        if (!host_path(current, host_name)) {
            return false;
        }
        if (lstat(host_name, &info) != 0) {
            if (!is_absence(errno)) {
                return false;
            }
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            break;
        }
        if (!may_follow(host_name, info)) {
            return false;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(host_name, target, sizeof target);
        if (length < 0) {
            if (errno == EINVAL || is_absence(errno)) {
                break;
            }
            return false;
        }
        if (hops == 40 || static_cast<std::size_t>(length) == sizeof target) {
            return false;
        }
        target[length] = '\0';
        if (std::strchr(target, '\\')) {
            return false;
        }
        char next[PATH_MAX];
        std::size_t used = 0;
        next[0] = '\0';
        if (target[0] != '/') {
            std::size_t kept = directory_length(current);
            // "./" keeps a target such as "a:b" from reading as a drive.
            const char* lead = kept == 0 && target[0] && target[1] == ':' ? "./" : "";
            if (!append(next, used, lead, std::strlen(lead)) || !append(next, used, current, kept)) {
                return false;
            }
        }
        if (!append(next, used, target, static_cast<std::size_t>(length))) {
            return false;
        }
        std::strcpy(current, next);
    }
    if (std::strlen(current) >= capacity) {
        return false;
    }
    std::strcpy(resolved, current);
    return true;
}

}  // namespace primlib::posix
