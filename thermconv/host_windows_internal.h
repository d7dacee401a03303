// What the Windows host's files share: wide paths, handles, the one writing
// loop, identities of files, the directory a replacement holds, and the
// operations that make up the Host table.
#pragma once

#include "host.h"

#include <windows.h>

namespace thermconv::windows {

// Long enough for any name the program uses, in UTF-16.
using WidePath = wchar_t[MAX_PATH];
// A path in a held directory, built from where the directory really is:
// that path carries the \\?\ prefix and may be longer than MAX_PATH.
constexpr std::size_t long_path_size = 1024;
using LongPath = wchar_t[long_path_size];

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Names made fresh by the run are tried this often before it gives up.
constexpr int creation_tries = 8;

inline bool is_missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }
inline bool is_exists_error(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// host_windows_names.cc
std::size_t directory_length(const wchar_t* path);
bool wide_path(const char* path, WidePath& wide);
// "No such file" and "no such directory" are absence, and so is a name
// that no file can have; every other error is a failure.
bool is_absence(DWORD error);
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found);
bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
// The file a name leads to: where the file really is, when its full name
// can be had, else the name itself.
bool find_target(const wchar_t* path, WidePath& target);

// host_windows_attributes.cc: the new file `handle` takes the access rules
// of the file at `like` and, where the user may give them, its owner and
// group.
bool take_security(HANDLE handle, const wchar_t* like);

// host_windows_files.cc
HANDLE handle_of(FileHandle file);
FileHandle file_handle(HANDLE handle);
bool write_all(HANDLE handle, const void* bytes, std::size_t count);

// host_windows_lock.cc: the directory of a replacement, opened once and
// held until the replacement ends. Held without sharing its deletion, it
// cannot be renamed or replaced meanwhile; `handle` is missing where the
// directory is.
struct HeldDirectory {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE lock = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION identity;
};
// The target's directory.
extern HeldDirectory held_directory;
bool lock_directory_of(const wchar_t* target, const char* name, void (*waiting)(const char* name));
// Closes the directory and its lock: other runs may go on.
void release_directory(HeldDirectory& directory);
// The path of `name` in a held directory, where the directory is now.
bool path_in(const HeldDirectory& directory, const wchar_t* name, LongPath& path);

// host_windows_replace.cc
enum class Slot { temporary, fresh };
// A file of the run, with the access to rename and remove it whatever
// becomes of its name; the interrupt removes it while it is `removable`.
struct Temporary {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool removable = false;
};
struct Replacement {
    bool begun = false;
    WidePath target;
    WidePath temporary;
    Temporary made[2];  // by Slot
};
extern Replacement replacement;
inline Temporary& made(Slot slot) { return replacement.made[static_cast<int>(slot)]; }
// Removes the run's temporaries, for Ctrl-C and its kin.
BOOL WINAPI remove_temporaries(DWORD);

bool windows_open_read(const char* name, FileHandle& file);
bool windows_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
bool windows_write(FileHandle file, const void* bytes, std::size_t size);
bool windows_sync(FileHandle file);
bool windows_close(FileHandle file);
bool windows_same_file(const char* name_a, const char* name_b, bool& same);
bool windows_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* name));
bool windows_create_replacement(FileHandle& file);
bool windows_commit_replacement();
void windows_abandon_replacement();
bool windows_write_console(const char* text, std::size_t length);
bool windows_write_standard_error(const char* text, std::size_t length);
bool windows_read_console(void* buffer, std::size_t capacity, std::size_t& got);
// printer_windows.cc
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

}  // namespace thermconv::windows
