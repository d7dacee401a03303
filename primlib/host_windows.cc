// Windows host: DOS paths are the host's own. The drive is a real drive,
// '\' and '/' both separate, and the file system ignores case by itself.
// Device names are never opened as files; the console and list files are
// text with CR LF line ends, libraries binary.
#include "host.h"

#include "found_names.h"

#include <windows.h>

#include <cstring>

// The command-line words reach main as typed: '*' and '?' are the manager's
// own patterns, not the runtime's to expand.
extern "C" {
int _dowildcard = 0;
}

namespace primlib {
namespace {

// Long enough for any path the manager builds, in UTF-16.
using WidePath = wchar_t[MAX_PATH];

const char* last_component(const char* path) {
    const char* name = path[0] && path[1] == ':' ? path + 2 : path;
    for (const char* p = name; *p; ++p) {
        if (is_separator(*p)) name = p + 1;
    }
    return name;
}

// The part of a file name that Windows takes for a device: up to the first
// dot, without trailing spaces or a colon.
std::size_t device_stem_length(const char* name) {
    std::size_t length = 0;
    while (name[length] && name[length] != '.' && name[length] != ':') ++length;
    while (length > 0 && name[length - 1] == ' ') --length;
    return length;
}

bool is_device_stem(const char* name, std::size_t length, const char* device) {
    return length == std::strlen(device) && same_ignoring_case(name, device, length);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension.
bool is_device_name(const char* path) {
    const char* name = last_component(path);
    std::size_t length = device_stem_length(name);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : devices) {
        if (is_device_stem(name, length, device)) return true;
    }
    if (length == 4 && name[3] >= '1' && name[3] <= '9') {
        return same_ignoring_case(name, "COM", 3) || same_ignoring_case(name, "LPT", 3);
    }
    return false;
}

// The device namespaces \\.\ and \\?\ reach devices by any name.
bool is_device_path(const char* path) {
    bool device_namespace = is_separator(path[0]) && is_separator(path[1]) &&
                            (path[2] == '.' || path[2] == '?') && is_separator(path[3]);
    return device_namespace || is_device_name(path);
}

bool wide_path(const char* path, WidePath& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) > 0;
}

// A path that could name a file; devices are refused before any open.
bool file_path(const char* path, WidePath& wide) {
    return !is_device_path(path) && wide_path(path, wide);
}

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

HANDLE handle_of(TextStream stream) {
    if (stream == standard_output) return GetStdHandle(STD_OUTPUT_HANDLE);
    if (stream == standard_error) return GetStdHandle(STD_ERROR_HANDLE);
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(stream));
}

bool is_absence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE;
}

// The one writing loop: a partial write goes on, a full disk or a failure
// stops it.
bool write_all(HANDLE handle, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!WriteFile(handle, next, chunk, &put, nullptr) || put == 0) return false;
        next += put;
        count -= put;
    }
    return true;
}

// Writes text with every LF as CR LF.
bool write_text_lines(HANDLE handle, const char* text, std::size_t length) {
    char buffer[1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof buffer) {
            if (!write_all(handle, buffer, used)) return false;
            used = 0;
        }
        if (text[i] == '\n') buffer[used++] = '\r';
        buffer[used++] = text[i];
    }
    return write_all(handle, buffer, used);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only a file on a disk is read or written as a library.
bool open_disk_file(const char* path, DWORD access, DWORD disposition, FileHandle& file) {
    WidePath wide;
    if (!file_path(path, wide)) return false;
    HANDLE handle = CreateFileW(wide, access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

bool windows_open_read(const char* path, FileHandle& file) {
    return open_disk_file(path, GENERIC_READ, OPEN_EXISTING, file);
}

bool windows_create_file(const char* path, FileHandle& file) {
    return open_disk_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, file);
}

bool windows_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        std::size_t left = count - got;
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + got, chunk, &n, nullptr)) return false;
        if (n == 0) break;
        got += n;
    }
    return true;
}

bool windows_write(FileHandle file, const void* bytes, std::size_t count) {
    return write_all(handle_of(file), bytes, count);
}

bool windows_seek(FileHandle file, std::int32_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return position >= 0 && SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN);
}

bool windows_position(FileHandle file, std::int32_t& position) {
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle_of(file), zero, &at, FILE_CURRENT) || at.QuadPart > INT32_MAX) return false;
    position = static_cast<std::int32_t>(at.QuadPart);
    return true;
}

bool windows_length(FileHandle file, std::int32_t& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(file), &size) || size.QuadPart > INT32_MAX) return false;
    length = static_cast<std::int32_t>(size.QuadPart);
    return true;
}

bool windows_sync(FileHandle file) { return FlushFileBuffers(handle_of(file)); }

bool windows_close(FileHandle file) { return CloseHandle(handle_of(file)); }

// A list file named CON is the console; another device is no list file.
bool windows_open_text(const char* path, TextStream& stream) {
    const char* name = last_component(path);
    if (name == path && is_device_stem(name, device_stem_length(name), "CON")) {
        stream = standard_output;
        return true;
    }
    WidePath wide;
    if (!file_path(path, wide)) return false;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    stream = TextStream{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

bool windows_write_text(TextStream stream, const char* text, std::size_t length) {
    return write_text_lines(handle_of(stream), text, length);
}

bool windows_close_text(TextStream stream) {
    if (stream == standard_output || stream == standard_error) return true;
    return CloseHandle(handle_of(stream));
}

Presence windows_exists(const char* path) {
    if (is_device_path(path)) return Presence::absent;
    WidePath wide;
    if (!wide_path(path, wide)) return Presence::failed;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return is_absence(GetLastError()) ? Presence::absent : Presence::failed;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? Presence::absent : Presence::present;
}

// The volume and file index of a file; `found` false when it is missing.
bool identity_if_there(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found) {
    found = false;
    if (is_device_path(path)) return true;
    WidePath wide;
    if (!wide_path(path, wide)) return false;
    HANDLE handle = CreateFileW(wide, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return is_absence(GetLastError());
    found = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return found;
}

bool windows_same_file(const char* path_a, const char* path_b, bool& same) {
    BY_HANDLE_FILE_INFORMATION a, b;
    bool found_a = false, found_b = false;
    if (!identity_if_there(path_a, a, found_a) || !identity_if_there(path_b, b, found_b)) return false;
    same = found_a && found_b && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    return true;
}

bool windows_remove(const char* path) {
    WidePath wide;
    return file_path(path, wide) && DeleteFileW(wide);
}

// Replaces `to` as the POSIX rename does, written through before it returns.
bool windows_rename(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    return file_path(from, wide_from) && file_path(to, wide_to) &&
           MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool links_refused(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_NOT_SAME_DEVICE || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// A copy stands for the second name where the file system refuses links;
// it is flushed, so that it outlasts a crash as the link would.
bool copy_to_disk(const wchar_t* from, const wchar_t* to) {
    if (!CopyFileW(from, to, TRUE)) return false;
    HANDLE handle = CreateFileW(to, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool flushed = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) flushed = false;
    if (!flushed) DeleteFileW(to);
    return flushed;
}

LinkResult windows_link(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    if (!file_path(from, wide_from) || !file_path(to, wide_to)) return LinkResult::failed;
    if (CreateHardLinkW(wide_to, wide_from, nullptr)) return LinkResult::linked;
    if (!links_refused(GetLastError())) return LinkResult::failed;
    return copy_to_disk(wide_from, wide_to) ? LinkResult::linked : LinkResult::failed;
}

// The renames are written through; a directory has nothing left to flush.
bool windows_sync_directory_of(const char*) { return true; }

// The one directory search of a run. FindFirstFileW reports its first
// entry at once; it waits in `entry` for find_next.
struct SearchState {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry;
    bool entry_waiting = false;
    char name_pattern[found_name_size];
};
SearchState search_state;

// Every entry of the directory is listed and matched here: Windows' own
// matching also takes the short 8.3 names, so *.PRI would find X.PRIX.
Presence windows_find_first(const char* pattern, SearchHandle& search) {
    SearchState& state = search_state;
    const char* name = last_component(pattern);
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (name_length >= sizeof state.name_pattern) return Presence::failed;
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';

    char all[MAX_PATH];
    std::size_t dir_length = static_cast<std::size_t>(name - pattern);
    if (dir_length + 2 > sizeof all) return Presence::failed;
    std::memcpy(all, pattern, dir_length);
    std::memcpy(all + dir_length, "*", 2);
    WidePath wide;
    if (!wide_path(all, wide)) return Presence::failed;
    state.find = FindFirstFileW(wide, &state.entry);
    if (state.find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            state.entry_waiting = false;
            search = SearchHandle{0};
            return Presence::present;
        }
        return is_absence(error) ? Presence::absent : Presence::failed;
    }
    state.entry_waiting = true;
    search = SearchHandle{0};
    return Presence::present;
}

// Ordinary files only: no directory, hidden or system file, no device.
bool is_found_library(const WIN32_FIND_DATAW& entry, char (&name)[MAX_PATH], std::size_t& name_length) {
    DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if (entry.dwFileAttributes & skipped) return false;
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, name, sizeof name, nullptr, &lossy) <= 0 || lossy) {
        return false;
    }
    return is_library_name(name, name_length) && !is_device_name(name);
}

Presence windows_find_next(SearchHandle, char (&name_part)[found_name_size]) {
    SearchState& state = search_state;
    if (state.find == INVALID_HANDLE_VALUE) return Presence::absent;
    for (;;) {
        if (!state.entry_waiting && !FindNextFileW(state.find, &state.entry)) {
            return GetLastError() == ERROR_NO_MORE_FILES ? Presence::absent : Presence::failed;
        }
        state.entry_waiting = false;
        char name[MAX_PATH];
        std::size_t name_length = 0;
        if (!is_found_library(state.entry, name, name_length)) continue;
        if (!pattern_matches(state.name_pattern, name, name_length)) continue;
        for (std::size_t i = 0; i < name_length; ++i) name_part[i] = ascii_upper(name[i]);
        name_part[name_length] = '\0';
        return Presence::present;
    }
}

bool windows_find_close(SearchHandle) {
    SearchState& state = search_state;
    if (state.find == INVALID_HANDLE_VALUE) return true;
    bool closed = FindClose(state.find);
    state.find = INVALID_HANDLE_VALUE;
    return closed;
}

// Standard input, read in binary and buffered for the run.
struct ConsoleInput {
    char buffer[512];
    DWORD used = 0;
    DWORD next = 0;
    bool ended = false;
};
ConsoleInput console_input;

enum class InputByte { byte, end, failed };

// The end of a pipe is the end of input, not a failure.
InputByte next_input_byte(char& c) {
    ConsoleInput& in = console_input;
    if (in.next == in.used) {
        if (in.ended) return InputByte::end;
        in.next = in.used = 0;
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), in.buffer, sizeof in.buffer, &in.used, nullptr)) {
            in.used = 0;
            if (GetLastError() != ERROR_BROKEN_PIPE) return InputByte::failed;
        }
        if (in.used == 0) {
            in.ended = true;
            return InputByte::end;
        }
    }
    c = in.buffer[in.next++];
    return InputByte::byte;
}

ConsoleLine windows_read_line(char* line, std::size_t capacity) {
    std::size_t kept = 0;
    bool any = false;
    bool cut = false;
    char c = 0;
    InputByte got;
    while ((got = next_input_byte(c)) == InputByte::byte && c != '\n') {
        any = true;
        if (kept + 1 < capacity) {
            line[kept++] = c;
        } else {
            cut = true;
        }
    }
    if (got == InputByte::failed) return ConsoleLine::failed;
    if (!any && got == InputByte::end) return ConsoleLine::end_of_input;
    if (!cut && kept > 0 && line[kept - 1] == '\r') --kept;
    line[kept] = '\0';
    return ConsoleLine::answer;
}

bool is_missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

}  // namespace

// Windows has no signals to set; a failing write is reported as it is.
// Error dialogs (no disk in a drive, a crash) would wait for a person.
void set_process_policy() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        if (!is_missing(GetStdHandle(stream))) continue;
        DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device = CreateFileW(L"NUL", access, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) break;
        SetStdHandle(stream, null_device);
    }
}

Host host = {
    windows_open_read,  windows_create_file, windows_read,       windows_write,
    windows_seek,       windows_position,    windows_length,     windows_sync,
    windows_close,      windows_open_text,   windows_write_text, windows_close_text,
    windows_exists,     windows_same_file,   windows_remove,     windows_rename,
    windows_link,       windows_sync_directory_of,
    windows_find_first, windows_find_next,   windows_find_close,
    windows_read_line,
};

}  // namespace primlib
