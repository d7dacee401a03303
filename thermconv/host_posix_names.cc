// POSIX host: DOS names on a case-sensitive file system. Each name is in the
// current directory; one that exists as given is used as it is, else the
// directory is read for it when it is needed.
#include "host_posix_internal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace thermconv::posix {

bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

bool copy_name(const char* name, char* to, std::size_t capacity) {
    std::size_t length = std::strlen(name);
    if (length >= capacity) {
        return false;
    }
    std::memcpy(to, name, length + 1);
    return true;
}

namespace {

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// The first entry of the current directory equal to `name` ignoring ASCII
// case, else the name itself. False when the directory could not be read.
bool search_directory(const char* name, HostName& found) {
    if (!copy_name(name, found, sizeof found)) {
        return false;
    }
    // A directory the user may not read holds no other spelling they
    // could use.
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return errno == EACCES;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                closedir(directory);
                return false;
            }
            break;
        }
        if (same_ignoring_case(entry->d_name, name)) {
            std::strcpy(found, entry->d_name);
            break;
        }
    }
    closedir(directory);
    return true;
}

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
    struct stat link_status, directory;
    if (fstatat(at, name, &link_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    // A directory here now, which was not one a moment ago, is no absence:
    // the entry is being swapped.
    if (!S_ISLNK(link_status.st_mode)) {
        errno = S_ISDIR(link_status.st_mode) ? EAGAIN : ENOTDIR;
        return -1;
    }
    if (fstat(at, &directory) != 0) {
        return -1;
    }
    if (!may_follow_in(directory, link_status)) {
        errno = EACCES;
        return -1;
    }
    return openat(at, name, flags);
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

}  // namespace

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

namespace {

// A missing file is an answer (exists false), any other error is not.
bool status_of(const char* name, struct stat& status, bool& exists) {
    HostName resolved;
    if (!resolve_name(name, resolved, status, exists)) {
        return false;
    }
    if (exists && S_ISLNK(status.st_mode)) {
        exists = stat(resolved, &status) == 0;
        return exists || is_absence(errno);
    }
    return true;
}

}  // namespace

bool resolve_name(const char* name, HostName& resolved, struct stat& status, bool& exists) {
    if (!copy_name(name, resolved, sizeof resolved)) {
        return false;
    }
    exists = lstat(name, &status) == 0;
    if (exists || !is_absence(errno)) {
        return exists;
    }
    if (!search_directory(name, resolved)) {
        return false;
    }
    exists = std::strcmp(resolved, name) != 0 && lstat(resolved, &status) == 0;
    return exists || is_absence(errno) || std::strcmp(resolved, name) == 0;
}

// A link whose target is missing is where the new file is made.
bool follow_links(HostPath& target, struct stat& status, bool& exists) {
    for (int hops = 0; exists && S_ISLNK(status.st_mode); ++hops) {
        if (!may_follow(target, status)) {
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(target, text, sizeof text);
        if (length < 0 || static_cast<std::size_t>(length) == sizeof text || hops == 40) {
            return false;
        }
        const char* slash = std::strrchr(target, '/');
        std::size_t kept = text[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
        if (kept + static_cast<std::size_t>(length) >= sizeof target) {
            return false;
        }
        std::memcpy(target + kept, text, static_cast<std::size_t>(length));
        target[kept + static_cast<std::size_t>(length)] = '\0';
        exists = lstat(target, &status) == 0;
        if (!exists && !is_absence(errno)) {
            return false;
        }
    }
    return true;
}


bool posix_same_file(const char* name_a, const char* name_b, bool& same) {
    struct stat a;
    struct stat b;
    bool a_exists = false;
    bool b_exists = false;
    if (!status_of(name_a, a, a_exists) || !status_of(name_b, b, b_exists)) {
        return false;
    }
    same = a_exists && b_exists && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return true;
}

}  // namespace thermconv::posix
