// Windows host: the directory search for libraries.
#include "host_windows_internal.h"
#include "name_pattern.h"

#include <cstring>
#include <cwchar>

namespace primlib::windows {

// The one directory search of a run; its handle counts the searches.
// FindFirstFileW reports its first entry at once; it waits in `entry` for
// find_next. A directory without a single entry has no `find`.
struct SearchState {
    bool open = false;
    SearchHandle handle = no_search;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry;
    bool entry_waiting = false;
    char name_pattern[found_name_size];
};
SearchState search_state;

bool is_open_search(SearchHandle search) { return search_state.open && search == search_state.handle; }

Presence opened(SearchHandle& search, bool entry_waiting) {
    SearchState& state = search_state;
    state.open = true;
    state.entry_waiting = entry_waiting;
    state.handle = SearchHandle{static_cast<std::intptr_t>(state.handle) + 1};
    search = state.handle;
    return Presence::present;
}

// Every entry of the directory is listed and matched here: Windows' own
// matching also takes the short 8.3 names, so *.PRI would find X.PRIX.
Presence windows_find_first(const char* pattern, SearchHandle& search) {
    SearchState& state = search_state;
    const char* name = last_component(pattern);
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (state.open || name_length >= sizeof state.name_pattern) {
        return Presence::failed;
    }
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';

    char all[MAX_PATH];
    std::size_t dir_length = static_cast<std::size_t>(name - pattern);
    if (dir_length + 2 > sizeof all) {
        return Presence::failed;
    }
    std::memcpy(all, pattern, dir_length);
    std::memcpy(all + dir_length, "*", 2);
    WidePath wide;
    if (!wide_path(all, wide)) {
        return Presence::failed;
    }
    state.find = FindFirstFileW(wide, &state.entry);
    if (state.find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return opened(search, false);
        }
        return is_absence(error) ? Presence::absent : Presence::failed;
    }
    return opened(search, true);
}

// Ordinary files only: no directory, hidden or system file, no device.
bool is_found_library(const WIN32_FIND_DATAW& entry, char (&name)[MAX_PATH], std::size_t& name_length) {
    DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if (entry.dwFileAttributes & skipped) {
        return false;
    }
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, name, sizeof name, nullptr, &lossy) <= 0 || lossy) {
        return false;
    }
    return is_library_name(name, name_length) && !is_device_name(name);
}

Presence windows_find_next(SearchHandle search, char (&file_name)[found_name_size]) {
    SearchState& state = search_state;
    if (!is_open_search(search)) {
        return Presence::failed;
    }
    if (state.find == INVALID_HANDLE_VALUE) {
        return Presence::absent;
    }
    for (;;) {
        if (!state.entry_waiting && !FindNextFileW(state.find, &state.entry)) {
            return GetLastError() == ERROR_NO_MORE_FILES ? Presence::absent : Presence::failed;
        }
        state.entry_waiting = false;
        char name[MAX_PATH];
        std::size_t name_length = 0;
        if (!is_found_library(state.entry, name, name_length)) {
            continue;
        }
        if (!pattern_matches(state.name_pattern, name, name_length)) {
            continue;
        }
        std::strcpy(file_name, name);
        return Presence::present;
    }
}

bool windows_find_close(SearchHandle search) {
    SearchState& state = search_state;
    if (!is_open_search(search)) {
        return false;
    }
    bool closed = state.find == INVALID_HANDLE_VALUE || FindClose(state.find);
    state.find = INVALID_HANDLE_VALUE;
    state.open = false;
    return closed;
}

}  // namespace primlib::windows
