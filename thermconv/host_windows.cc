// Windows host: the DOS names are the host's own, and the file system
// ignores case by itself. Files are binary; the console is text with CR LF
// line ends, read in binary with the CR of a CR LF removed.
#include "host.h"

#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <cwchar>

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
    return windows_write_all(handle_of(file), bytes, size);
}

bool windows_sync(FileHandle file) {
    return FlushFileBuffers(handle_of(file));
}

bool windows_close(FileHandle file) {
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

// The replacement under way. Its temporary, and the fresh file on its way
// to the temporary's name, are changed only inside the guard, which the
// console handler takes and never gives back.
struct Replacement {
    WideName target;
    WideName temporary;
    WideName fresh;
    bool temporary_made = false;
    bool fresh_made = false;
    HANDLE lock = INVALID_HANDLE_VALUE;  // the target directory's
};
Replacement replacement;
SRWLOCK replacement_guard = SRWLOCK_INIT;

class ReplacementHeld {
public:
    ReplacementHeld() {
        AcquireSRWLockExclusive(&replacement_guard);
    }
    ~ReplacementHeld() {
        ReleaseSRWLockExclusive(&replacement_guard);
    }
    ReplacementHeld(const ReplacementHeld&) = delete;
    ReplacementHeld& operator=(const ReplacementHeld&) = delete;
};

// Ctrl-C, Ctrl-Break or a closed console window: the temporary goes, then
// the next handler, the system's, ends the process.
BOOL WINAPI remove_temporary_and_end(DWORD) {
    AcquireSRWLockExclusive(&replacement_guard);
    if (replacement.temporary_made) {
        DeleteFileW(replacement.temporary);
    }
    if (replacement.fresh_made) {
        DeleteFileW(replacement.fresh);
    }
    replacement.temporary_made = replacement.fresh_made = false;
    return FALSE;
}

// The path without the \\?\ that the final path of a handle begins with;
// \\?\UNC\server\share is \\server\share.
const wchar_t* without_long_prefix(wchar_t* path) {
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        path[6] = L'\\';
        return path + 6;
    }
    return wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path;
}

// The file a name leads to: where the file really is, when its full name
// says otherwise (a link; some hosts show a link as an ordinary file, so
// its attributes cannot tell), else the name itself. `exists` false when
// nothing is there.
bool find_target(const wchar_t* name, WideName& target, bool& exists) {
    exists = false;
    wchar_t full[MAX_PATH];
    wchar_t final_path[MAX_PATH + 8];
    DWORD full_length = GetFullPathNameW(name, MAX_PATH, full, nullptr);
    if (full_length == 0 || full_length >= MAX_PATH) {
        return false;
    }
    wcscpy(target, name);
    HANDLE handle = CreateFileW(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
    exists = true;
    DWORD length = GetFinalPathNameByHandleW(handle, final_path, MAX_PATH + 8, VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= MAX_PATH + 8) {
        return false;
    }
    const wchar_t* found = without_long_prefix(final_path);
    if (CompareStringOrdinal(found, -1, full, -1, TRUE) != CSTR_EQUAL) {
        if (wcslen(found) >= MAX_PATH) {
            return false;
        }
        wcscpy(target, found);
    }
    return true;
}

// The length of the directory part of a path, separator included.
std::size_t directory_length(const wchar_t* path) {
    std::size_t length = path[0] != L'\0' && path[1] == L':' ? 2 : 0;
    for (std::size_t i = 0; path[i] != L'\0'; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
}

// The lock of a directory is a hidden file of a fixed name in it, held
// open with no sharing: another run cannot open it until the holder's
// handle is closed, which the system does when the process ends, however
// it ends. It is deleted on that close, so the directory is left as it
// was. A directory where the user may create no file is used unlocked.
constexpr wchar_t lock_name[] = L"~LIBRARY.LCK";

bool lock_directory_of(const wchar_t* path) {
    WideName lock_path;
    std::size_t kept = directory_length(path);
    if (kept + wcslen(lock_name) >= MAX_PATH) {
        return false;
    }
    wmemcpy(lock_path, path, kept);
    wcscpy(lock_path + kept, lock_name);
    for (;;) {
        replacement.lock = CreateFileW(lock_path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (replacement.lock != INVALID_HANDLE_VALUE) {
            return true;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lock_path) == INVALID_FILE_ATTRIBUTES &&
            is_absence(GetLastError())) {
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return false;
        }
        Sleep(20);
    }
}

constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

bool is_exists_error(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A new file of a name no other run uses, beside the temporary.
HANDLE create_fresh_beside_temporary() {
    static unsigned counter = 0;
    std::size_t kept = directory_length(replacement.temporary);
    for (int tries = 0; tries < 16; ++tries) {
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof *name, L"~LI%lX-%X.TMP", GetCurrentProcessId(), counter++);
        if (kept + wcslen(name) >= MAX_PATH) {
            return INVALID_HANDLE_VALUE;
        }
        wmemcpy(replacement.fresh, replacement.temporary, kept);
        wcscpy(replacement.fresh + kept, name);
        HANDLE handle =
            CreateFileW(replacement.fresh, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            replacement.fresh_made = true;
            return handle;
        }
        if (!is_exists_error(GetLastError())) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// The temporary made anew. Whatever stood at its name (a file, a link) is
// replaced by a fresh file renamed over it, never opened or deleted: a
// delete, under some hosts, reaches through a link to its target.
HANDLE create_fresh_temporary() {
    HANDLE handle =
        CreateFileW(replacement.temporary, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
    if (handle != INVALID_HANDLE_VALUE || !is_exists_error(GetLastError())) {
        return handle;
    }
    handle = create_fresh_beside_temporary();
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (!MoveFileExW(replacement.fresh, replacement.temporary, MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(handle);
        DeleteFileW(replacement.fresh);
        handle = INVALID_HANDLE_VALUE;
    }
    replacement.fresh_made = false;
    return handle;
}

bool no_security_here(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether the new file already has the access rules `dacl`, as it does
// when they all come from the folder. Setting them again would gain
// nothing, and a host that keeps other permissions than rules would only
// lose precision.
bool has_rules(HANDLE handle, const ACL* dacl, bool& told) {
    PACL own = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &own, nullptr,
                                  &descriptor);
    told = error == ERROR_SUCCESS || no_security_here(error);
    bool same = error == ERROR_SUCCESS && own != nullptr && dacl != nullptr && own->AclSize == dacl->AclSize &&
                std::memcmp(own, dacl, dacl->AclSize) == 0;
    if (descriptor != nullptr) {
        LocalFree(descriptor);
    }
    return same;
}

// The access rules of the file replaced and, where the user may give them,
// its owner and group.
bool take_security(HANDLE handle, const wchar_t* like) {
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_INFORMATION wanted = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    DWORD error = GetNamedSecurityInfoW(like, SE_FILE_OBJECT, wanted, &owner, &group, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return no_security_here(error);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool taken = GetSecurityDescriptorControl(descriptor, &control, &revision);
    bool told = true;
    bool same = taken && has_rules(handle, dacl, told);
    taken = taken && told;
    if (taken && !same) {
        SECURITY_INFORMATION rules = DACL_SECURITY_INFORMATION | (control & SE_DACL_PROTECTED
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetSecurityInfo(handle, SE_FILE_OBJECT, rules, nullptr, nullptr, dacl, nullptr);
        taken = error == ERROR_SUCCESS || no_security_here(error);
    }
    if (taken) {
        error = SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                                group, nullptr, nullptr);
        taken = error == ERROR_SUCCESS || error == ERROR_INVALID_OWNER || error == ERROR_ACCESS_DENIED ||
                error == ERROR_PRIVILEGE_NOT_HELD || no_security_here(error);
    }
    LocalFree(descriptor);
    return taken;
}

// The file replaced must be a file on a disk that the run may write.
bool may_replace(const wchar_t* target) {
    HANDLE handle = CreateFileW(target, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
    return CloseHandle(handle) && on_disk;
}

void end_replacement() {
    replacement.temporary_made = false;
    if (replacement.lock != INVALID_HANDLE_VALUE) {
        CloseHandle(replacement.lock);
    }
    replacement.lock = INVALID_HANDLE_VALUE;
}

// The temporary lies beside the target, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, bool& exists) {
    WideName wide;
    if (!wide_name(name, wide) || !find_target(wide, replacement.target, exists)) {
        return false;
    }
    std::size_t length = wcslen(replacement.target);
    if (length == directory_length(replacement.target) || replacement.target[length - 1] == L'$') {
        return false;
    }
    wcscpy(replacement.temporary, replacement.target);
    replacement.temporary[length - 1] = L'$';
    return true;
}

bool windows_create_temporary(const char* name, FileHandle& file) {
    if (replacement.lock != INVALID_HANDLE_VALUE) {
        return false;
    }
    bool exists = false;
    if (!plan_replacement(name, exists) || !lock_directory_of(replacement.target)) {
        return false;
    }
    if (exists && !may_replace(replacement.target)) {
        end_replacement();
        return false;
    }
    ReplacementHeld held;
    HANDLE handle = create_fresh_temporary();
    if (handle == INVALID_HANDLE_VALUE) {
        end_replacement();
        return false;
    }
    replacement.temporary_made = true;
    if (exists && !take_security(handle, replacement.target)) {
        CloseHandle(handle);
        DeleteFileW(replacement.temporary);
        end_replacement();
        return false;
    }
    file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
    return true;
}

// Written through before it returns, so the directory has nothing left to
// flush.
bool windows_rename_temporary() {
    ReplacementHeld held;
    if (!replacement.temporary_made ||
        !MoveFileExW(replacement.temporary, replacement.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    replacement.temporary_made = false;
    return true;
}

bool windows_sync_directory() {
    if (replacement.lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    end_replacement();
    return true;
}

bool windows_remove_temporary() {
    ReplacementHeld held;
    if (replacement.lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool removed = !replacement.temporary_made || DeleteFileW(replacement.temporary) ||
                   is_absence(GetLastError());
    end_replacement();
    return removed;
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
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

Host host = {
    windows_open_read,        windows_read,        windows_write,      windows_sync,
    windows_close,       windows_same_file,        windows_create_temporary, windows_rename_temporary,
    windows_sync_directory,   windows_remove_temporary, windows_write_console,   windows_read_console,
    windows_open_printer,     windows_write_printer,    windows_close_printer,
};

// Windows has no signals to set; a failing write is reported as it is.
// Error dialogs (no disk in a drive, a crash) would wait for a person.
// Ctrl-C and its kin remove a temporary before they end the run; a run
// started with Ctrl-C ignored keeps ignoring it.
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
    SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
}

}  // namespace thermconv
