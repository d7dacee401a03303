// POSIX host: DOS paths on a case-sensitive file system.
//
// A DOS path reaches the host like this: a drive prefix such as "C:" is
// dropped, '\' becomes '/', and each component that names an existing entry
// is matched ignoring ASCII case, an exact match first. A component that
// matches nothing keeps the name as built, so created files get the upper
// case name in the resolved directory. Each directory is read when a
// look-up needs it, so that the answer is what stands there now.
#include "host_posix_internal.h"
#include "name_pattern.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace primlib::posix {

bool append(HostPath& out, std::size_t& used, const char* text, std::size_t length) {
    if (used + length + 1 > sizeof out) {
        return false;
    }
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

namespace {

// The next component of a DOS path, `dos` moved behind it; false at the end.
bool next_component(const char*& dos, const char*& component, std::size_t& length) {
    while (is_separator(*dos)) {
        ++dos;
    }
    component = dos;
    length = 0;
    while (dos[length] && !is_separator(dos[length])) {
        ++length;
    }
    dos += length;
    return length > 0;
}

// Where both mappings of a DOS path start: the drive dropped, a leading
// separator made '/'. `dos` is moved behind the drive.
bool start_host_path(const char*& dos, HostPath& out, std::size_t& used) {
    if (dos[0] && dos[1] == ':') {
        dos += 2;
    }
    used = 0;
    out[0] = '\0';
    return !is_separator(*dos) || append(out, used, "/", 1);
}

// The rest of a DOS path behind `out` as written: '\' made '/', empty
// components skipped. False when it does not fit.
bool append_as_written(HostPath& out, std::size_t& used, const char* rest) {
    const char* component;
    std::size_t length;
    bool first = true;
    while (next_component(rest, component, length)) {
        if (length > NAME_MAX || (!first && !append(out, used, "/", 1)) || !append(out, used, component, length)) {
            return false;
        }
        first = false;
    }
    return true;
}

}  // namespace

// The host path of a DOS path as written. False when it does not fit.
bool path_as_written(const char* dos, HostPath& out) {
    std::size_t used = 0;
    return start_host_path(dos, out, used) && append_as_written(out, used, dos) && used > 0;
}

namespace {

// Whether `dir` followed by the rest of a DOS path as written exists; if so
// `dir` becomes that path.
bool exists_as_written(HostPath& dir, std::size_t used, const char* rest) {
    HostPath path;
    std::memcpy(path, dir, used + 1);
    if (!append_as_written(path, used, rest)) {
        return false;
    }
    struct stat info;
    if (lstat(path, &info) != 0) {
        return false;
    }
    std::memcpy(dir, path, used + 1);
    return true;
}

// The spelling of `component` in the directory `dir` (relative to `at`;
// empty: `at` itself): the entry of that name, an exact match first; the
// name as written when there is none. `known_missing`: there is no entry of
// the name as written. False when the directory cannot be read.
bool spelling_in(int at, const char* dir, std::size_t used, const char* component, std::size_t length,
                 bool known_missing, char (&name)[NAME_MAX + 1]) {
    std::memcpy(name, component, length);
    name[length] = '\0';
    if (!known_missing) {
        HostPath path;
        std::memcpy(path, dir, used + 1);
        struct stat info;
        if (append(path, used, name, length) && fstatat(at, path, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return true;
        }
        // In a directory the run holds, the name's own error is the answer;
        // along a path, the reading of the directory tells.
        if (at != AT_FDCWD && !is_absence(errno)) {
            return false;
        }
    }
    return scan_directory(at, dir, component, length, name);
}

}  // namespace

bool is_last_component(const char* rest) {
    for (; *rest; ++rest) {
        if (!is_separator(*rest)) {
            return false;
        }
    }
    return true;
}

// A drive dropped, '\' made '/', empty components skipped, and each
// component spelt as the entry it names, ignoring case, an exact match
// first; a component that names nothing keeps its spelling. A path that
// exists as written costs one lstat, and only a directory holding a missing
// component is read.
bool host_path(const char* dos, HostPath& out) {
    std::size_t used = 0;
    if (!start_host_path(dos, out, used)) {
        return false;
    }
    bool tried_as_written = false;
    bool rest_missing = false;  // the rest as written is missing behind `out`
    const char* component;
    std::size_t length;
    while (next_component(dos, component, length)) {
        if (length > NAME_MAX) {
            return false;
        }
        if (!tried_as_written) {
            tried_as_written = true;
            if (exists_as_written(out, used, component)) {
                return true;
            }
            rest_missing = true;
        }
        bool last = is_last_component(dos);
        char name[NAME_MAX + 1];
        if (!spelling_in(AT_FDCWD, out, used, component, length, last && rest_missing, name)) {
            return false;
        }
        if (std::memcmp(name, component, length) != 0) {
            rest_missing = false;
        }
        if (!append(out, used, name, length) || (!last && !append(out, used, "/", 1))) {
            return false;
        }
    }
    return used > 0;
}

std::size_t directory_length(const char* path) {
    std::size_t length = path[0] && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; path[i]; ++i) {
        if (is_separator(path[i])) {
            length = i + 1;
        }
    }
    return length;
}

// The name in the directory need not be looked at.
bool host_directory_of(const char* path, HostPath& directory) {
    char dos_dir[PATH_MAX];
    std::size_t length = directory_length(path);
    if (length >= sizeof dos_dir) {
        return false;
    }
    std::memcpy(dos_dir, path, length);
    dos_dir[length] = '\0';
    const char* rest = dos_dir[0] && dos_dir[1] == ':' ? dos_dir + 2 : dos_dir;
    if (rest[0] == '\0') {
        std::strcpy(directory, ".");
        return true;
    }
    if (is_last_component(rest)) {
        std::strcpy(directory, "/");
        return true;
    }
    return host_path(dos_dir, directory);
}

bool place_of(const char* path, Place& place) {
    const char* name = nullptr;
    place.directory = held_directory_of(path, name);
    if (place.directory < 0) {
        place.directory = AT_FDCWD;
        return host_path(path, place.name);
    }
    std::size_t length = std::strlen(name);
    char spelt[NAME_MAX + 1];
    if (length == 0 || length > NAME_MAX || !spelling_in(place.directory, "", 0, name, length, false, spelt)) {
        return false;
    }
    std::memcpy(place.name, spelt, std::strlen(spelt) + 1);
    return true;
}

// A name that exists as written needs no look-up of its spelling.
bool stat_if_there(const char* path, struct stat& info, bool& found) {
    HostPath host_name;
    if (path_as_written(path, host_name) && stat(host_name, &info) == 0) {
        found = true;
        return true;
    }
    if (!host_path(path, host_name)) {
        return false;
    }
    found = stat(host_name, &info) == 0;
    return found || is_absence(errno);
}

namespace {

// The status of the file at `path`, links followed, and where it is: false
// when the host cannot tell, `found` false when nothing is there.
bool status_at(const char* path, Place& place, struct stat& info, bool& found) {
    if (!place_of(path, place)) {
        return false;
    }
    found = fstatat(place.directory, place.name, &info, 0) == 0;
    return found || is_absence(errno);
}

}  // namespace

Presence posix_exists(const char* path) {
    Place place;
    struct stat info;
    bool found = false;
    if (!status_at(path, place, info, found)) {
        return Presence::failed;
    }
    return found && !S_ISDIR(info.st_mode) ? Presence::present : Presence::absent;
}

bool posix_same_file(const char* path_a, const char* path_b, bool& same) {
    struct stat info_a, info_b;
    bool found_a = false, found_b = false;
    if (!stat_if_there(path_a, info_a, found_a) || !stat_if_there(path_b, info_b, found_b)) {
        return false;
    }
    same = found_a && found_b && info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
    return true;
}

// As the kernel tells it for the run's effective user: a read-only file
// system refuses as a missing permission does.
Access posix_may_write(const char* path) {
    Place place;
    struct stat info;
    bool found = false;
    if (!status_at(path, place, info, found)) {
        return Access::failed;
    }
    if (!found || S_ISDIR(info.st_mode)) {
        return Access::absent;
    }
    // A FIFO or a device is no file a library may replace.
    if (!S_ISREG(info.st_mode)) {
        return Access::refused;
    }
    if (faccessat(place.directory, place.name, W_OK, AT_EACCESS) == 0) {
        return Access::writable;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
        return Access::refused;
    }
    return is_absence(errno) ? Access::absent : Access::failed;
}

}  // namespace primlib::posix
