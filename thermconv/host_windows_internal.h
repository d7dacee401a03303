// What the Windows host's files share: wide names, handles, the one writing
// loop, the lock of a directory, and the operations that make up the Host
// table.
#pragma once

#include "host.h"

#include <windows.h>

namespace thermconv::windows {

using WideName = wchar_t[MAX_PATH];

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// host_windows_names.cc
bool wide_name(const char* name, WideName& wide);
// "No such file" and "no such directory" are absence; every other error is
// a failure.
bool is_absence(DWORD error);
// The file a name leads to: where the file really is, when its full name
// can be had, else the name itself; `exists` false when it is missing.
bool find_target(const wchar_t* name, WideName& target, bool& exists);

// host_windows_attributes.cc: the new file `handle` takes the access rules
// of the file at `like` and, where the user may give them, its owner and
// group.
bool take_security(HANDLE handle, const wchar_t* like);

// host_windows_files.cc: the one writing loop of the program, for files and
// the console.
bool write_all(HANDLE handle, const void* bytes, std::size_t size);

// host_windows_lock.cc: waits for the lock of the directory that holds
// `path`, held in `lock` until it is closed or the process ends.
bool lock_directory_of(const wchar_t* path, HANDLE& lock);

// host_windows_replace.cc: the length of the directory part of a path,
// separator included.
std::size_t directory_length(const wchar_t* path);
// Removes the temporary, for Ctrl-C and its kin.
BOOL WINAPI remove_temporaries(DWORD);

bool windows_open_read(const char* name, FileHandle& file);
bool windows_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
bool windows_write(FileHandle file, const void* bytes, std::size_t size);
bool windows_sync(FileHandle file);
bool windows_close(FileHandle file);
bool windows_same_file(const char* name_a, const char* name_b, bool& same);
bool windows_create_temporary(const char* name, FileHandle& file);
bool windows_rename_temporary();
bool windows_sync_directory();
bool windows_remove_temporary();
bool windows_write_console(const char* text, std::size_t length);
bool windows_read_console(void* buffer, std::size_t capacity, std::size_t& got);
// printer_windows.cc
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

}  // namespace thermconv::windows
