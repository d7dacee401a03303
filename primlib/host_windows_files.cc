// Windows host: files by handle, text output and console input. The
// console and list files are text with CR LF line ends, libraries binary.
#include "host_windows_internal.h"

#include <cstring>

namespace primlib::windows {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

FileHandle file_handle(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

HANDLE handle_of(TextStream stream) {
    if (stream == standard_output) {
        return GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (stream == standard_error) {
        return GetStdHandle(STD_ERROR_HANDLE);
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(stream));
}

// The one writing loop: a partial write goes on, a full disk or a failure
// stops it.
bool write_all(HANDLE handle, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!WriteFile(handle, next, chunk, &put, nullptr) || put == 0) {
            return false;
        }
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
            if (!write_all(handle, buffer, used)) {
                return false;
            }
            used = 0;
        }
        if (text[i] == '\n') {
            buffer[used++] = '\r';
        }
        buffer[used++] = text[i];
    }
    return write_all(handle, buffer, used);
}

// A directory does not open here (no backup semantics asked for), and a
// device is no file: both are refused, as files the user may not read.
Opened windows_open_read(const char* path, FileHandle& file) {
    WidePath wide;
    if (is_device_path(path)) {
        return Opened::refused;
    }
    if (!wide_path(path, wide)) {
        return Opened::failed;
    }
    HANDLE handle = CreateFileW(wide, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (is_absence(error)) {
            return Opened::absent;
        }
        return error == ERROR_ACCESS_DENIED ? Opened::refused : Opened::failed;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return Opened::refused;
    }
    file = file_handle(handle);
    return Opened::opened;
}

bool windows_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        std::size_t left = count - got;
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + got, chunk, &n, nullptr)) {
            return false;
        }
        if (n == 0) {
            break;
        }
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
    if (!SetFilePointerEx(handle_of(file), zero, &at, FILE_CURRENT) || at.QuadPart > INT32_MAX) {
        return false;
    }
    position = static_cast<std::int32_t>(at.QuadPart);
    return true;
}

bool windows_length(FileHandle file, std::int64_t& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(file), &size)) {
        return false;
    }
    length = size.QuadPart;
    return true;
}

bool windows_sync(FileHandle file) { return FlushFileBuffers(handle_of(file)); }

bool windows_close(FileHandle file) { return CloseHandle(handle_of(file)); }

// A list file named CON is the console; another device is no list file.
// Anything but a file on a disk is closed again unchanged.
bool windows_open_text(const char* path, TextStream& stream) {
    const char* name = last_component(path);
    if (name == path && is_device_stem(name, device_stem_length(name), "CON")) {
        stream = standard_output;
        return true;
    }
    WidePath wide;
    if (!file_path(path, wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || !SetEndOfFile(handle)) {
        CloseHandle(handle);
        return false;
    }
    stream = TextStream{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

bool windows_write_text(TextStream stream, const char* text, std::size_t length) {
    return write_text_lines(handle_of(stream), text, length);
}

bool windows_close_text(TextStream stream) {
    if (stream == standard_output || stream == standard_error) {
        return true;
    }
    return CloseHandle(handle_of(stream));
}

// Standard input, read in binary. One answer takes its line and nothing
// behind it, so that a later reader of the same input (the next run fed
// from one pipe) finds the rest: a file on a disk is read ahead and sought
// back to the line's end, anything else read one byte at a time.
struct ConsoleInput {
    char buffer[512];
    DWORD used = 0;
    DWORD next = 0;
    bool ended = false;
};
ConsoleInput console_input;

bool input_is_disk_file() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_DISK; }

// Gives back to the file what was read ahead of the line's end.
bool unread_ahead() {
    ConsoleInput& in = console_input;
    LARGE_INTEGER back;
    back.QuadPart = -static_cast<LONGLONG>(in.used - in.next);
    in.next = in.used = 0;
    return back.QuadPart == 0 || SetFilePointerEx(GetStdHandle(STD_INPUT_HANDLE), back, nullptr, FILE_CURRENT);
}

enum class InputByte { byte, end, failed };

// The end of a pipe is the end of input, not a failure.
InputByte next_input_byte(char& c) {
    ConsoleInput& in = console_input;
    if (in.next == in.used) {
        if (in.ended) {
            return InputByte::end;
        }
        in.next = in.used = 0;
        DWORD wanted = input_is_disk_file() ? sizeof in.buffer : 1;
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), in.buffer, wanted, &in.used, nullptr)) {
            in.used = 0;
            if (GetLastError() != ERROR_BROKEN_PIPE) {
                return InputByte::failed;
            }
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
    if (got == InputByte::failed || (got == InputByte::byte && !unread_ahead())) {
        return ConsoleLine::failed;
    }
    if (!any && got == InputByte::end) {
        return ConsoleLine::end_of_input;
    }
    if (!cut && kept > 0 && line[kept - 1] == '\r') {
        --kept;
    }
    line[kept] = '\0';
    return ConsoleLine::answer;
}

}  // namespace primlib::windows
