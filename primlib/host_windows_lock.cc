// Windows host: locks of the directories whose libraries a run changes.
#include "host_windows_internal.h"

#include <cstring>
#include <cwchar>
#include <utility>

namespace primlib::windows {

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

}  // namespace primlib::windows
