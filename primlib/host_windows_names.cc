// Windows host: DOS paths are the host's own. The drive is a real drive,
// '\' and '/' both separate, and the file system ignores case by itself.
// Device names are never opened as files.
#include "host_windows_internal.h"

#include <cstring>
#include <cwchar>

namespace primlib::windows {

const char* last_component(const char* path) {
    const char* name = path[0] && path[1] == ':' ? path + 2 : path;
    for (const char* p = name; *p; ++p) {
        if (is_separator(*p)) {
            name = p + 1;
        }
    }
    return name;
}

// The length of the directory part of a wide path, separator included.
std::size_t directory_length(const wchar_t* path) {
    std::size_t length = path[0] != L'\0' && path[1] == L':' ? 2 : 0;
    for (std::size_t i = 0; path[i] != L'\0'; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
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
    bool device_namespace =
        is_separator(path[0]) && is_separator(path[1]) && (path[2] == '.' || path[2] == '?') && is_separator(path[3]);
    return device_namespace || is_device_name(path);
}

bool wide_path(const char* path, WidePath& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) > 0;
}

// A path that could name a file; devices are refused before any open.
bool file_path(const char* path, WidePath& wide) { return !is_device_path(path) && wide_path(path, wide); }

// A name that no file can have (one holding '"', '<', '>' or '|') names
// none, as on a host where the name could be a file's.
bool is_absence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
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
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found) {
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

bool windows_remove(const char* path) {
    WidePath wide;
    return file_path(path, wide) && DeleteFileW(wide);
}

bool windows_same_file(const char* path_a, const char* path_b, bool& same) {
    BY_HANDLE_FILE_INFORMATION a, b;
    bool found_a = false, found_b = false;
    if (!identity_of(path_a, a, found_a) || !identity_of(path_b, b, found_b)) {
        return false;
    }
    same = found_a && found_b && same_identity(a, b);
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

}  // namespace primlib::windows
