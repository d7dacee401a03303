// Windows host: DOS paths are the host's own. The drive is a real drive,
// '\' and '/' both separate, and the file system ignores case by itself.
// Device names are never opened as files; the console and list files are
// text with CR LF line ends, libraries binary.
#include "host.h"

#include "name_pattern.h"

#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <cwchar>
#include <utility>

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
        if (is_separator(*p)) {
            name = p + 1;
        }
    }
    return name;
}

// The part of a file name that Windows takes for a device: up to the first
// dot, without trailing spaces or a colon.
std::size_t device_stem_length(const char* name) {
    std::size_t length = 0;
    while (name[length] && name[length] != '.' && name[length] != ':') {
        ++length;
    }
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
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
        if (is_device_stem(name, length, device)) {
            return true;
        }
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
    if (stream == standard_output) {
        return GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (stream == standard_error) {
        return GetStdHandle(STD_ERROR_HANDLE);
    }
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

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle file_handle(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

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

// The temporaries that an interrupt removes: the new library's, the
// backup's, and the fresh file on its way to one of their names. Changed
// only inside the guard, which the console handler takes and never gives
// back, so that no temporary is made or renamed behind its back.
struct Temporary {
    WidePath path;
    bool used;
};
Temporary temporaries[3];
SRWLOCK temporaries_guard = SRWLOCK_INIT;

class TemporariesHeld {
public:
    TemporariesHeld() { AcquireSRWLockExclusive(&temporaries_guard); }
    ~TemporariesHeld() { ReleaseSRWLockExclusive(&temporaries_guard); }
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};

// A name noted already (a placeholder the run made first, then made again)
// keeps its one entry.
bool note_temporary(const wchar_t* path) {
    for (const Temporary& t : temporaries) {
        if (t.used && wcscmp(t.path, path) == 0) {
            return true;
        }
    }
    for (Temporary& t : temporaries) {
        if (t.used) {
            continue;
        }
        if (wcslen(path) >= MAX_PATH) {
            return false;
        }
        wcscpy(t.path, path);
        t.used = true;
        return true;
    }
    return false;
}

void forget_temporary(const wchar_t* path) {
    for (Temporary& t : temporaries) {
        if (t.used && wcscmp(t.path, path) == 0) {
            t.used = false;
        }
    }
}

// Ctrl-C, Ctrl-Break or a closed console window: the temporaries go, then
// the next handler, the system's, ends the process.
BOOL WINAPI remove_temporaries(DWORD) {
    AcquireSRWLockExclusive(&temporaries_guard);
    for (Temporary& t : temporaries) {
        if (t.used) {
            DeleteFileW(t.path);
        }
        t.used = false;
    }
    return FALSE;
}

// The length of the directory part of a wide path, separator included.
std::size_t wide_directory_length(const wchar_t* path) {
    std::size_t length = path[0] && path[1] == L':' ? 2 : 0;
    for (std::size_t i = 0; path[i]; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
}

constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// A new file of a name no other run uses, beside `path`, for taking the
// place of whatever stands at `path`.
HANDLE create_fresh_beside(const wchar_t* path, WidePath& fresh) {
    static unsigned counter = 0;
    std::size_t kept = wide_directory_length(path);
    for (int tries = 0; tries < 16; ++tries) {
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof *name, L"~PR%lX-%X.TMP", GetCurrentProcessId(), counter++);
        if (kept + wcslen(name) >= MAX_PATH) {
            return INVALID_HANDLE_VALUE;
        }
        wmemcpy(fresh, path, kept);
        wcscpy(fresh + kept, name);
        HANDLE handle = CreateFileW(fresh, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (note_temporary(fresh)) {
                return handle;
            }
            CloseHandle(handle);
            DeleteFileW(fresh);
            return INVALID_HANDLE_VALUE;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A file made anew at `path`. Whatever stood there (a file, a link) is
// replaced by a fresh file renamed over it, never opened or deleted: a
// delete, under some hosts, reaches through a link to its target.
HANDLE create_fresh(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, temporary_access, share_all, nullptr, CREATE_NEW, never_follow, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        return handle;
    }
    WidePath fresh;
    handle = create_fresh_beside(path, fresh);
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    if (!MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(handle);
        DeleteFileW(fresh);
        forget_temporary(fresh);
        return INVALID_HANDLE_VALUE;
    }
    forget_temporary(fresh);
    return handle;
}

// Errors of a file system that keeps no security on its files.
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
    bool same = error == ERROR_SUCCESS && own && dacl && own->AclSize == dacl->AclSize &&
                std::memcmp(own, dacl, dacl->AclSize) == 0;
    if (descriptor) {
        LocalFree(descriptor);
    }
    return same;
}

// The access rules of the file at `like` and, where the user may give
// them, its owner and group.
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

// The file a temporary takes its security from, when there is one. A
// directory is no file that a temporary could ever replace.
bool model_of(const char* like, WidePath& model, bool& found) {
    found = false;
    if (!like || is_device_path(like)) {
        return true;
    }
    if (!wide_path(like, model)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(model);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError());
    }
    found = true;
    return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool windows_create_temporary(const char* path, const char* like, FileHandle& file) {
    WidePath wide, model;
    bool modelled = false;
    if (!file_path(path, wide) || !model_of(like, model, modelled)) {
        return false;
    }
    TemporariesHeld held;
    HANDLE handle = create_fresh(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || (modelled && !take_security(handle, model)) ||
        !note_temporary(wide)) {
        CloseHandle(handle);
        DeleteFileW(wide);
        return false;
    }
    file = file_handle(handle);
    return true;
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

Presence windows_exists(const char* path) {
    if (is_device_path(path)) {
        return Presence::absent;
    }
    WidePath wide;
    if (!wide_path(path, wide)) {
        return Presence::failed;
    }
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError()) ? Presence::absent : Presence::failed;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? Presence::absent : Presence::present;
}

// The read-only attribute is what refuses a write there.
Access windows_may_write(const char* path) {
    if (is_device_path(path)) {
        return Access::absent;
    }
    WidePath wide;
    if (!wide_path(path, wide)) {
        return Access::failed;
    }
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError()) ? Access::absent : Access::failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Access::absent;
    }
    return attributes & FILE_ATTRIBUTE_READONLY ? Access::refused : Access::writable;
}

// The volume and file index of a file; `found` false when it is missing.
bool identity_if_there(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found) {
    found = false;
    if (is_device_path(path)) {
        return true;
    }
    WidePath wide;
    if (!wide_path(path, wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
    found = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return found;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool windows_same_file(const char* path_a, const char* path_b, bool& same) {
    BY_HANDLE_FILE_INFORMATION a, b;
    bool found_a = false, found_b = false;
    if (!identity_if_there(path_a, a, found_a) || !identity_if_there(path_b, b, found_b)) {
        return false;
    }
    same = found_a && found_b && same_identity(a, b);
    return true;
}

bool windows_remove(const char* path) {
    WidePath wide;
    if (!file_path(path, wide)) {
        return false;
    }
    TemporariesHeld held;
    if (!DeleteFileW(wide)) {
        return false;
    }
    forget_temporary(wide);
    return true;
}

// Replaces `to` as the POSIX rename does, written through before it returns.
bool windows_rename(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    if (!file_path(from, wide_from) || !file_path(to, wide_to)) {
        return false;
    }
    TemporariesHeld held;
    if (!MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    forget_temporary(wide_from);
    return true;
}

bool links_refused(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_NOT_SAME_DEVICE || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_TOO_MANY_LINKS;
}

// Whatever stands at `path` gives way to a fresh file of the run's own,
// which is then deleted: nothing there is ever reached through.
bool clear_name(const wchar_t* path) {
    HANDLE handle = create_fresh(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return DeleteFileW(path);
}

LinkResult windows_link(const char* from, const char* to) {
    WidePath wide_from, wide_to;
    if (!file_path(from, wide_from) || !file_path(to, wide_to)) {
        return LinkResult::failed;
    }
    TemporariesHeld held;
    if (!clear_name(wide_to)) {
        return LinkResult::failed;
    }
    if (!CreateHardLinkW(wide_to, wide_from, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            return LinkResult::no_room;
        }
        return links_refused(error) ? LinkResult::unsupported : LinkResult::failed;
    }
    if (note_temporary(wide_to)) {
        return LinkResult::linked;
    }
    DeleteFileW(wide_to);
    return LinkResult::failed;
}

bool windows_keep_temporary(const char* path) {
    WidePath wide;
    if (!wide_path(path, wide)) {
        return false;
    }
    TemporariesHeld held;
    forget_temporary(wide);
    return true;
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

// A link is told by where the file really is: a path whose file lies
// elsewhere than its full name says reaches it through a link (of the
// file, or of a folder on the way). Some hosts show a link as an ordinary
// file, so its attributes cannot tell.
bool unresolved(const char* path, char* resolved, std::size_t capacity) {
    if (std::strlen(path) >= capacity) {
        return false;
    }
    std::strcpy(resolved, path);
    return true;
}

bool windows_resolve_link(const char* path, char* resolved, std::size_t capacity) {
    WidePath wide;
    if (!file_path(path, wide)) {
        return unresolved(path, resolved, capacity);
    }
    wchar_t full[MAX_PATH];
    wchar_t final_path[MAX_PATH + 8];
    DWORD full_length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    if (full_length == 0 || full_length >= MAX_PATH) {
        return false;
    }
    HANDLE handle = CreateFileW(wide, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (!is_absence(GetLastError())) {
            return false;
        }
        return unresolved(path, resolved, capacity);
    }
    DWORD length = GetFinalPathNameByHandleW(handle, final_path, MAX_PATH + 8, VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= MAX_PATH + 8) {
        return false;
    }
    const wchar_t* target = without_long_prefix(final_path);
    if (CompareStringOrdinal(target, -1, full, -1, TRUE) == CSTR_EQUAL) {
        return unresolved(path, resolved, capacity);
    }
    BOOL lossy = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, 0, target, -1, resolved, static_cast<int>(capacity), nullptr, &lossy);
    return bytes > 0 && !lossy;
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
    if (name_length >= sizeof state.name_pattern) {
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
    if (entry.dwFileAttributes & skipped) {
        return false;
    }
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, name, sizeof name, nullptr, &lossy) <= 0 || lossy) {
        return false;
    }
    return is_library_name(name, name_length) && !is_device_name(name);
}

Presence windows_find_next(SearchHandle, char (&file_name)[found_name_size]) {
    SearchState& state = search_state;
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

bool windows_find_close(SearchHandle) {
    SearchState& state = search_state;
    if (state.find == INVALID_HANDLE_VALUE) {
        return true;
    }
    bool closed = FindClose(state.find);
    state.find = INVALID_HANDLE_VALUE;
    return closed;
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

bool is_missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

// Locks of the directories whose libraries a run changes.
//
// The lock is a hidden file of a fixed name in the directory, held open
// with no sharing: another run cannot open it until the holder's handle is
// closed, which the system does when the process ends, however it ends.
// It is deleted on that close, so the directory is left as it was.
constexpr wchar_t lock_name[] = L"~LIBRARY.LCK";
constexpr DWORD lock_poll_milliseconds = 20;

struct LockedDirectory {
    WidePath lock_path;
    BY_HANDLE_FILE_INFORMATION identity;
    bool there = false;
    HANDLE lock = INVALID_HANDLE_VALUE;
};

// The directories a run holds, until its end.
LockedDirectory held_directories[2];

// False when the host fails; a directory that is missing is left out, to
// be passed over.
bool find_directory_of(const char* path, LockedDirectory& directory) {
    directory.there = false;
    WidePath wide;
    if (!wide_path(path, wide)) {
        return false;
    }
    std::size_t kept = wide_directory_length(wide);
    wchar_t folder[MAX_PATH];
    wmemcpy(folder, wide, kept);
    folder[kept] = L'\0';
    if (kept == 0 || folder[kept - 1] == L':') {
        wcscpy(folder + kept, L".");
    }
    if (wcslen(folder) + wcslen(lock_name) + 2 > MAX_PATH) {
        return false;
    }
    HANDLE handle = CreateFileW(folder, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
    directory.there = GetFileInformationByHandle(handle, &directory.identity);
    CloseHandle(handle);
    if (!directory.there) {
        return false;
    }
    wmemcpy(directory.lock_path, wide, kept);
    wcscpy(directory.lock_path + kept, lock_name);
    return true;
}

bool before(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    if (a.dwVolumeSerialNumber != b.dwVolumeSerialNumber) {
        return a.dwVolumeSerialNumber < b.dwVolumeSerialNumber;
    }
    if (a.nFileIndexHigh != b.nFileIndexHigh) {
        return a.nFileIndexHigh < b.nFileIndexHigh;
    }
    return a.nFileIndexLow < b.nFileIndexLow;
}

// While another run holds the lock, its file cannot be shared, or is on
// its way out; a directory where the user may create no file cannot be
// locked by them.
LockResult lock_directory(LockedDirectory& directory, const char* path, void (*waiting)(const char*)) {
    if (!directory.there) {
        return LockResult::unsupported;
    }
    for (bool told = false;; told = true) {
        directory.lock = CreateFileW(directory.lock_path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (directory.lock != INVALID_HANDLE_VALUE) {
            return LockResult::locked;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(directory.lock_path) == INVALID_FILE_ATTRIBUTES &&
            is_absence(GetLastError())) {
            return LockResult::unsupported;
        }
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return LockResult::failed;
        }
        if (!told) {
            waiting(path);
        }
        Sleep(lock_poll_milliseconds);
    }
}

void release_directories() {
    for (LockedDirectory& directory : held_directories) {
        if (directory.lock != INVALID_HANDLE_VALUE) {
            CloseHandle(directory.lock);
        }
        directory.lock = INVALID_HANDLE_VALUE;
    }
}

LockResult windows_lock_directories_of(const char* path_a, const char* path_b, void (*waiting)(const char*)) {
    LockedDirectory (&d)[2] = held_directories;
    const char* paths[2] = {path_a, path_b};
    d[1].there = false;
    if (!find_directory_of(path_a, d[0]) || (path_b && !find_directory_of(path_b, d[1]))) {
        return LockResult::failed;
    }
    if (d[0].there && d[1].there) {
        if (same_identity(d[0].identity, d[1].identity)) {
            d[1].there = false;
        } else if (before(d[1].identity, d[0].identity)) {
            std::swap(d[0], d[1]);
            std::swap(paths[0], paths[1]);
        }
    }
    LockResult first = lock_directory(d[0], paths[0], waiting);
    LockResult second = first == LockResult::failed ? first : lock_directory(d[1], paths[1], waiting);
    if (first == LockResult::failed || second == LockResult::failed) {
        release_directories();
        return LockResult::failed;
    }
    return first == LockResult::locked || second == LockResult::locked ? LockResult::locked
                                                                         : LockResult::unsupported;
}

}  // namespace

// Windows has no signals to set; a failing write is reported as it is.
// Error dialogs (no disk in a drive, a crash) would wait for a person.
// Ctrl-C and its kin remove the run's temporaries before they end it; a
// run started with Ctrl-C ignored keeps ignoring it.
void set_process_policy() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        if (!is_missing(GetStdHandle(stream))) {
            continue;
        }
        DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device = CreateFileW(L"NUL", access, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) {
            break;
        }
        SetStdHandle(stream, null_device);
    }
    SetConsoleCtrlHandler(remove_temporaries, TRUE);
}

// Defined in printer_windows.cc.
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

Host host = {
    windows_open_read,  windows_create_temporary, windows_read,       windows_write,
    windows_seek,       windows_position,         windows_length,     windows_sync,
    windows_close,      windows_open_text,        windows_write_text, windows_close_text,
    windows_exists,     windows_same_file,        windows_remove,     windows_rename,
    windows_link,       windows_keep_temporary,   windows_resolve_link, windows_sync_directory_of,
    windows_find_first, windows_find_next,        windows_find_close,
    windows_read_line,
    windows_lock_directories_of,
    windows_may_write,
    windows_open_printer,     windows_write_printer,    windows_close_printer,
};

}  // namespace primlib
