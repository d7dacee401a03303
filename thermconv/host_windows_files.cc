// Windows host: files by handle and the console. Files are binary; the
// console is text with CR LF line ends, read in binary with the CR of a CR
// LF removed.
#include "host_windows_internal.h"

#include <cstring>

namespace thermconv::windows {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

FileHandle file_handle(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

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
// device is no file: a name that reaches one is no library.
bool windows_open_read(const char* name, FileHandle& file) {
    WidePath wide;
    if (!wide_path(name, wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    file = file_handle(handle);
    return true;
}

// Whatever one read gives, 0 bytes at the end; the end of a pipe is the end.
bool read_some(HANDLE handle, void* buffer, std::size_t capacity, std::size_t& got) {
    DWORD chunk = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD read_count = 0;
    if (!ReadFile(handle, buffer, chunk, &read_count, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE) {
            return false;
        }
        read_count = 0;
    }
    got = read_count;
    return true;
}

bool windows_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(handle_of(file), buffer, capacity, got);
}

bool windows_write(FileHandle file, const void* bytes, std::size_t size) {
    return write_all(handle_of(file), bytes, size);
}

bool windows_sync(FileHandle file) { return FlushFileBuffers(handle_of(file)); }

bool windows_close(FileHandle file) { return CloseHandle(handle_of(file)); }

bool windows_write_console(const char* text, std::size_t length) {
    return write_text_lines(GetStdHandle(STD_OUTPUT_HANDLE), text, length);
}

bool windows_write_standard_error(const char* text, std::size_t length) {
    return write_text_lines(GetStdHandle(STD_ERROR_HANDLE), text, length);
}

// A CR held back until the next byte shows whether it ends a line.
bool held_cr = false;

bool windows_read_console(void* buffer, std::size_t capacity, std::size_t& got) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char* bytes = static_cast<char*>(buffer);
    got = 0;
    if (capacity == 0) {
        return true;
    }
    std::size_t read_count = 0;
    do {
        if (!read_some(input, bytes, capacity, read_count)) {
            return false;
        }
        if (read_count == 0) {
            // A CR at the very end is kept.
            if (held_cr) {
                bytes[0] = '\r';
                got = 1;
                held_cr = false;
            }
            return true;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < read_count; ++i) {
            char c = bytes[i];
            if (held_cr && c != '\n') {
                bytes[kept++] = '\r';
            }
            held_cr = c == '\r';
            if (!held_cr) {
                bytes[kept++] = c;
            }
        }
        got = kept;
    } while (got == 0);
    return true;
}

}  // namespace thermconv::windows
