// Windows host: the DOS names are the host's own, and the file system
// ignores case by itself.
#include "host_windows_internal.h"

#include <cwchar>

namespace thermconv::windows {

bool wide_name(const char* name, WideName& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) > 0;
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

}  // namespace thermconv::windows
