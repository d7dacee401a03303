// Windows host: the directories whose files a run replaces, held open from
// the beginning of the replacement, and their locks.
#include "host_windows_internal.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace primlib::windows {

HeldDirectory held_directories[2];

namespace {

// The lock is a hidden file of a fixed name in the directory, held open
// with no sharing: another run cannot open it until the holder's handle is
// closed, which the system does when the process ends, however it ends.
// The run's own is deleted on that close, so the directory is left as it
// was.
constexpr wchar_t lock_name[] = L"~LIBRARY.LCK";
constexpr DWORD lock_poll_milliseconds = 20;

// Traversing counts as reading, so the sharing that leaves out deletion
// holds: no one may rename or delete the directory meanwhile. A user who
// may not traverse it holds it with no access, which guards nothing.
HANDLE open_directory(const wchar_t* path) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE handle = CreateFileW(path, FILE_TRAVERSE, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = CreateFileW(path, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    return handle;
}

// False when the host fails; a directory that is missing stays missing, to
// be passed over.
bool hold_directory_of(const wchar_t* path, HeldDirectory& directory) {
    WidePath folder;
    std::size_t kept = directory_length(path);
    if (kept + 2 > MAX_PATH) {
        return false;
    }
    wmemcpy(folder, path, kept);
    wcscpy(folder + kept, kept == 0 || folder[kept - 1] == L':' ? L"." : L"");
    directory.handle = open_directory(folder);
    if (directory.handle == INVALID_HANDLE_VALUE) {
        return is_absence(GetLastError());
    }
    return GetFileInformationByHandle(directory.handle, &directory.identity);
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

// Where the file of `handle` really is, with the \\?\ prefix; 0 when that
// cannot be had.
DWORD final_path_of(HANDLE handle, LongPath& path) {
    DWORD length = GetFinalPathNameByHandleW(handle, path, long_path_size, VOLUME_NAME_DOS);
    if (length == 0) {
        // A volume without a drive letter.
        length = GetFinalPathNameByHandleW(handle, path, long_path_size, VOLUME_NAME_GUID);
    }
    return length < long_path_size ? length : 0;
}

// The lock's file, made (`made`) or opened, never made through a link. A
// name that another run's lock leaves between the two tries is tried
// again; one that neither takes a new file nor opens one (a link that
// leads nowhere) gives no lock, and true with `lock` missing. False with
// the error otherwise.
bool open_lock(const wchar_t* path, HANDLE& lock, bool& made) {
    constexpr DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    constexpr DWORD flags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    for (int tries = 0; tries < creation_tries; ++tries) {
        lock = CreateFileW(path, access, 0, nullptr, CREATE_NEW, flags, nullptr);
        made = lock != INVALID_HANDLE_VALUE;
        if (made || !is_exists_error(GetLastError())) {
            return lock != INVALID_HANDLE_VALUE;
        }
        lock = CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        if (lock != INVALID_HANDLE_VALUE || !is_absence(GetLastError())) {
            return lock != INVALID_HANDLE_VALUE;
        }
    }
    return true;
}

// The lock is a file of the run's directory at the lock's name; one the
// run made goes when its handle is closed, one that stood there stays.
// Anything else there (a link, or a name that leads to another file) is no
// lock: it is left as it is, and the directory is passed over.
bool take_lock(HeldDirectory& directory, HANDLE lock, const wchar_t* lock_path, bool made) {
    BY_HANDLE_FILE_INFORMATION info;
    LongPath real_path;
    DWORD length = final_path_of(lock, real_path);
    if (!GetFileInformationByHandle(lock, &info)) {
        CloseHandle(lock);
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || length == 0 ||
        CompareStringOrdinal(real_path, -1, lock_path, -1, TRUE) != CSTR_EQUAL) {
        return CloseHandle(lock);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (made && !SetFileInformationByHandle(lock, FileDispositionInfo, &disposition, sizeof disposition)) {
        CloseHandle(lock);
        return false;
    }
    directory.lock = lock;
    return true;
}

// A directory where the user may create no file, or whose lock's name a
// directory holds, cannot be locked by them.
bool gives_no_lock(DWORD error, const wchar_t* lock_path) {
    if (error != ERROR_ACCESS_DENIED) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(lock_path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_absence(GetLastError());
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

// While another run holds the lock, its file cannot be shared, or is on
// its way out; a directory that cannot be locked is passed over.
bool lock_directory(HeldDirectory& directory, const char* path, void (*waiting)(const char*)) {
    LongPath lock_path;
    if (is_missing(directory.handle)) {
        return true;
    }
    if (!path_in(directory, lock_name, lock_path)) {
        return false;
    }
    for (bool told = false;; told = true) {
        HANDLE lock = INVALID_HANDLE_VALUE;
        bool made = false;
        if (open_lock(lock_path, lock, made)) {
            return is_missing(lock) || take_lock(directory, lock, lock_path, made);
        }
        DWORD error = GetLastError();
        if (gives_no_lock(error, lock_path)) {
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return false;
        }
        if (!told) {
            waiting(path);
        }
        Sleep(lock_poll_milliseconds);
    }
}

void release_directory(HeldDirectory& directory) {
    for (HANDLE* handle : {&directory.lock, &directory.handle}) {
        if (!is_missing(*handle)) {
            CloseHandle(*handle);
        }
        *handle = INVALID_HANDLE_VALUE;
    }
}

void release_directories() {
    for (HeldDirectory& directory : held_directories) {
        release_directory(directory);
    }
}

}  // namespace

bool path_in(const HeldDirectory& directory, const wchar_t* name, LongPath& path) {
    DWORD length = final_path_of(directory.handle, path);
    if (length == 0) {
        return false;
    }
    if (path[length - 1] != L'\\') {
        path[length++] = L'\\';
    }
    if (length + wcslen(name) >= long_path_size) {
        return false;
    }
    wcscpy(path + length, name);
    return true;
}

// Two directories are taken in the order of their identities, which every
// run sees alike, and one directory once.
bool lock_directories_of(const char* target, const char* also_held, void (*waiting)(const char*)) {
    HeldDirectory(&d)[2] = held_directories;
    WidePath wide[2];
    if (!wide_path(target, wide[0]) || (also_held && !wide_path(also_held, wide[1])) ||
        !hold_directory_of(wide[0], d[0]) || (also_held && !hold_directory_of(wide[1], d[1]))) {
        release_directories();
        return false;
    }
    bool both = !is_missing(d[0].handle) && !is_missing(d[1].handle);
    if (both && same_identity(d[0].identity, d[1].identity)) {
        CloseHandle(d[1].handle);
        d[1].handle = INVALID_HANDLE_VALUE;
        both = false;
    }
    int first = both && before(d[1].identity, d[0].identity) ? 1 : 0;
    const char* paths[2] = {target, also_held};
    if (!lock_directory(d[first], paths[first], waiting) || !lock_directory(d[1 - first], paths[1 - first], waiting)) {
        release_directories();
        return false;
    }
    return true;
}

}  // namespace primlib::windows
