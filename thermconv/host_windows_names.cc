// Windows host: the DOS names are the host's own, and the file system
// ignores case by itself.
#include "host_windows_internal.h"

#include <cwchar>

namespace thermconv::windows {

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

bool wide_path(const char* path, WidePath& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) > 0;
}

// A name that no file can have (one holding '"', '<', '>' or '|') names
// none, as on a host where the name could be a file's.
bool is_absence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

// The volume and file index of a file; `found` false when it is missing.
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found) {
    found = false;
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
bool find_target(const wchar_t* path, WidePath& target) {
    wchar_t full[MAX_PATH];
    wchar_t final_path[MAX_PATH + 8];
    DWORD full_length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (full_length == 0 || full_length >= MAX_PATH) {
        return false;
    }
    wcscpy(target, path);
    HANDLE handle = CreateFileW(path, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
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

}  // namespace thermconv::windows
