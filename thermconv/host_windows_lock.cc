// Windows host: the lock of the directory in which a run replaces a file.
#include "host_windows_internal.h"

#include <cwchar>

namespace thermconv::windows {

// The lock of a directory is a hidden file of a fixed name in it, held
// open with no sharing: another run cannot open it until the holder's
// handle is closed, which the system does when the process ends, however
// it ends. It is deleted on that close, so the directory is left as it
// was. A directory where the user may create no file is used unlocked.
constexpr wchar_t lock_name[] = L"~LIBRARY.LCK";

bool lock_directory_of(const wchar_t* path, HANDLE& lock) {
    WideName lock_path;
    std::size_t kept = directory_length(path);
    if (kept + wcslen(lock_name) >= MAX_PATH) {
        return false;
    }
    wmemcpy(lock_path, path, kept);
    wcscpy(lock_path + kept, lock_name);
    for (;;) {
        lock = CreateFileW(lock_path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE) {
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

}  // namespace thermconv::windows
