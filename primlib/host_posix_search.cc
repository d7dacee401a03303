// POSIX host: the directory search for libraries.
#include "host_posix_internal.h"
#include "name_pattern.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>

namespace primlib::posix {
namespace {

// The one directory search of a run; its handle is the descriptor of the
// directory it reads.
struct SearchState {
    DIR* dir = nullptr;
    char name_pattern[NAME_MAX + 1];
};
SearchState search_state;

bool is_open_search(SearchHandle search) {
    return search_state.dir && search == SearchHandle{dirfd(search_state.dir)};
}

}  // namespace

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
        errno = 0;
        const dirent* entry = readdir(state.dir);
        if (!entry) {
            return errno == 0 ? Presence::absent : Presence::failed;
        }
        std::size_t name_length = 0;
        if (!is_library_name(entry->d_name, name_length)) {
            continue;
        }
        if (!pattern_matches(state.name_pattern, entry->d_name, name_length)) {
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
