// What the Windows host's files share: wide paths, handles, the one writing
// loop, identities of files, and the operations that make up the Host table.
#pragma once

#include "host.h"
#include "name_pattern.h"

#include <windows.h>

namespace primlib::windows {

// Long enough for any path the manager builds, in UTF-16.
using WidePath = wchar_t[MAX_PATH];

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline bool is_missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

// host_windows_names.cc
const char* last_component(const char* path);
// The length of a device name's stem (CON, COM1, ...) at the start of `name`.
std::size_t device_stem_length(const char* name);
bool is_device_stem(const char* name, std::size_t length, const char* device);
bool is_device_name(const char* path);
bool is_device_path(const char* path);
bool wide_path(const char* path, WidePath& wide);
// A path that names a file: no device.
bool file_path(const char* path, WidePath& wide);
// "No such file" and its kin (no such directory, drive or share) are
// absence; every other error is a failure.
bool is_absence(DWORD error);
bool identity_if_there(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found);
bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// host_windows_attributes.cc: the new file `handle` takes the access rules
// of the file at `like` and, where the user may give them, its owner and
// group.
bool take_security(HANDLE handle, const wchar_t* like);

// host_windows_files.cc
HANDLE handle_of(FileHandle file);
FileHandle file_handle(HANDLE handle);
bool write_all(HANDLE handle, const void* bytes, std::size_t count);

// host_windows_replace.cc: the directory part of a wide path.
std::size_t wide_directory_length(const wchar_t* path);
// Removes the run's temporaries, for Ctrl-C and
// its kin.
BOOL WINAPI remove_temporaries(DWORD);

Opened windows_open_read(const char* path, FileHandle& file);
bool windows_create_temporary(const char* path, const char* like, FileHandle& file);
bool windows_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got);
bool windows_write(FileHandle file, const void* bytes, std::size_t count);
bool windows_seek(FileHandle file, std::int32_t position);
bool windows_position(FileHandle file, std::int32_t& position);
bool windows_length(FileHandle file, std::int64_t& length);
bool windows_sync(FileHandle file);
bool windows_close(FileHandle file);
bool windows_open_text(const char* path, TextStream& stream);
bool windows_write_text(TextStream stream, const char* text, std::size_t length);
bool windows_close_text(TextStream stream);
Presence windows_exists(const char* path);
bool windows_same_file(const char* path_a, const char* path_b, bool& same);
bool windows_remove(const char* path);
bool windows_rename(const char* from, const char* to);
LinkResult windows_link(const char* from, const char* to);
bool windows_keep_temporary(const char* path);
bool windows_resolve_link(const char* path, char* resolved, std::size_t capacity);
bool windows_sync_directory_of(const char* path);
Presence windows_find_first(const char* pattern, SearchHandle& search);
Presence windows_find_next(SearchHandle search, char (&file_name)[found_name_size]);
bool windows_find_close(SearchHandle search);
ConsoleLine windows_read_line(char* line, std::size_t capacity);
LockResult windows_lock_directories_of(const char* path_a, const char* path_b, void (*waiting)(const char* path));
Access windows_may_write(const char* path);
// printer_windows.cc
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

}  // namespace primlib::windows
