// POSIX host: reading directories: the search for libraries, and the
// look-up of one name ignoring case.
#include "host_posix_internal.h"
#include "name_pattern.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace primlib::posix {
namespace {

// The one directory search of a run; its handle is the descriptor of the
// directory it reads.
struct SearchState {
    DIR* dir = nullptr;
    char name_pattern[NAME_MAX + 1];
};
SearchState search_state;

bool is_open_search(SearchHandle search) { return search_state.dir && search == SearchHandle{dirfd(search_state.dir)}; }

// The next entry of `d`, or nullptr at its end or, with `failed` set, when
// it cannot be read.
const dirent* next_entry(DIR* d, bool& failed) {
    errno = 0;
    const dirent* entry = readdir(d);
    failed = !entry && errno != 0;
    return entry;
}

}  // namespace

// Reads the whole directory when the name is not found: a look-up is as
// slow as the directory is long, and as fresh as the file system.
bool scan_directory(int at, const char* dir, const char* name, std::size_t length, char* match) {
    int fd = openat(at, dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return is_absence(errno) || errno == EACCES;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool failed = false;
    while (const dirent* entry = next_entry(d, failed)) {
        if (std::strlen(entry->d_name) == length && same_ignoring_case(entry->d_name, name, length)) {
            std::strcpy(match, entry->d_name);
            break;
        }
    }
    closedir(d);
    return !failed;
}

Presence posix_find_first(const char* pattern, SearchHandle& search) {
    SearchState& state = search_state;
    const char* name = pattern + directory_length(pattern);
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (name_length > NAME_MAX) {
        return Presence::failed;
    }
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';
    HostPath directory;
    if (state.dir || !host_directory_of(pattern, directory)) {
        return Presence::failed;
    }
    state.dir = opendir(directory);
    if (!state.dir) {
        return is_absence(errno) ? Presence::absent : Presence::failed;
    }
    search = SearchHandle{dirfd(state.dir)};
    return Presence::present;
}

// An entry that vanished or is a dangling link is no file; one that cannot
// be looked at is a failure of the search.
Presence posix_find_next(SearchHandle search, char (&file_name)[found_name_size]) {
    SearchState& state = search_state;
    if (!is_open_search(search)) {
        return Presence::failed;
    }
    for (;;) {
        bool failed = false;
        const dirent* entry = next_entry(state.dir, failed);
        if (!entry) {
            return failed ? Presence::failed : Presence::absent;
        }
        std::size_t name_length = 0;
        if (!is_library_name(entry->d_name, name_length)) {
            continue;
        }
        if (!pattern_matches(state.name_pattern, entry->d_name, name_length)) {
            continue;
        }
        // Where the directory tells an entry's type, a file needs no look-up,
        // and only a link one; the open checks again what it opens.
        if (entry->d_type == DT_REG) {
            std::strcpy(file_name, entry->d_name);
            return Presence::present;
        }
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        struct stat info;
        if (fstatat(dirfd(state.dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (is_absence(errno)) {
                continue;
            }
            return Presence::failed;
        }
        // A link that may not be followed is no file of the search.
        if (S_ISLNK(info.st_mode) && !may_follow_at(dirfd(state.dir), info)) {
            continue;
        }
        if (fstatat(dirfd(state.dir), entry->d_name, &info, 0) != 0) {
            if (is_absence(errno) || errno == ELOOP) {
                continue;
            }
            return Presence::failed;
        }
        if (!S_ISREG(info.st_mode)) {
            continue;
        }
        std::strcpy(file_name, entry->d_name);
        return Presence::present;
    }
}

bool posix_find_close(SearchHandle search) {
    SearchState& state = search_state;
    if (!is_open_search(search)) {
        return false;
    }
    bool closed = closedir(state.dir) == 0;
    state.dir = nullptr;
    return closed;
}

}  // namespace primlib::posix
