// POSIX host: DOS names on a case-sensitive file system. Each name is in the
// current directory; one that exists as given is used as it is, else the
// directory is read for it when it is needed.
#include "host_posix_internal.h"

#include <dirent.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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

}  // namespace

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
