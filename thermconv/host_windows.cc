// Windows host: the DOS names are the host's own, and the file system
// ignores case by itself. Files are binary; the console is text with CR LF
// line ends, read in binary with the CR of a CR LF removed.
#include "host.h"

#include <windows.h>


namespace thermconv {

namespace {

// The one writing loop of the program, for files and the console: a
// partial write goes on, a failure stops it.
bool windows_write_all(HANDLE handle, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(handle, next, chunk, &put, nullptr) || put == 0) {
            return false;
        }
        next += put;
        size -= put;
    }
    return true;
}

using WideName = wchar_t[MAX_PATH];

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool wide_name(const char* name, WideName& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) > 0;
}

HANDLE handle_of(FileHandle file) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

// Only a file on a disk: a name that reaches a device is no library.
bool open_disk_file(const char* name, DWORD access, DWORD disposition, FileHandle& file) {
    WideName wide;
    if (!wide_name(name, wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

// A directory does not open here (no backup semantics asked for).
bool windows_open_read(const char* name, FileHandle& file) {
    return open_disk_file(name, GENERIC_READ, OPEN_EXISTING, file);
}

bool windows_create_file(const char* name, FileHandle& file) {
    return open_disk_file(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, file);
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

bool windows_read_file(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(handle_of(file), buffer, capacity, got);
}

bool windows_write_file(FileHandle file, const void* bytes, std::size_t size) {
    return windows_write_all(handle_of(file), bytes, size);
}

bool windows_close_file(FileHandle file) {
    return CloseHandle(handle_of(file));
}

bool is_absence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The volume and file index; a missing file is an answer (exists false).
bool identity_of(const char* name, BY_HANDLE_FILE_INFORMATION& info, bool& exists) {
    exists = false;
    WideName wide;
    if (!wide_name(name, wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
    exists = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return exists;
}

bool windows_same_file(const char* name_a, const char* name_b, bool& same) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    bool a_exists = false;
    bool b_exists = false;
    if (!identity_of(name_a, a, a_exists) || !identity_of(name_b, b, b_exists)) {
        return false;
    }
    same = a_exists && b_exists && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    return true;
}

bool windows_write_console(const char* text, std::size_t length) {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof buffer) {
            if (!windows_write_all(console, buffer, used)) {
                return false;
            }
            used = 0;
        }
        if (text[i] == '\n') {
            buffer[used++] = '\r';
        }
        buffer[used++] = text[i];
    }
    return windows_write_all(console, buffer, used);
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

}  // namespace

// Defined in printer_windows.cc.
bool windows_open_printer(PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

Host host = {
    windows_open_read,    windows_create_file,   windows_read_file,     windows_write_file,
    windows_close_file,   windows_same_file,     windows_write_console, windows_read_console,
    windows_open_printer, windows_write_printer, windows_close_printer,
};

// Windows has no signals to set; a failing write is reported as it is.
// Error dialogs (no disk in a drive, a crash) would wait for a person.
void set_process_policy() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        HANDLE handle = GetStdHandle(stream);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            continue;
        }
        DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device = CreateFileW(L"NUL", access, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) {
            break;
        }
        SetStdHandle(stream, null_device);
    }
}

}  // namespace thermconv
