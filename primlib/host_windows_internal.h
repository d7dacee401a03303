// What the Windows host's files share: wide paths, handles, the one writing
// loop, identities of files, the directories a replacement holds, and the
// operations that make up the Host table.
#pragma once

#include "host.h"
#include "name_pattern.h"

#include <windows.h>

namespace primlib::windows {

// Long enough for any path the manager builds, in UTF-16.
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
const char* last_component(const char* path);
std::size_t directory_length(const wchar_t* path);
// The length of a device name's stem (CON, COM1, ...) at the start of `name`.
std::size_t device_stem_length(const char* name);
bool is_device_stem(const char* name, std::size_t length, const char* device);
bool is_device_name(const char* path);
bool is_device_path(const char* path);
bool wide_path(const char* path, WidePath& wide);
// A path that names a file: no device.
bool file_path(const char* path, WidePath& wide);
// "No such file" and "no such directory" are absence, and so is a name
// that no file can have; every other error is a failure.
bool is_absence(DWORD error);
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info, bool& found);
bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// host_windows_attributes.cc: the new file `handle` takes the access rules
// of the file at `like` and, where the user may give them, its owner and
// group.
bool take_security(HANDLE handle, const wchar_t* like);

// host_windows_files.cc
HANDLE handle_of(FileHandle file);
FileHandle file_handle(HANDLE handle);
bool write_all(HANDLE handle, const void* bytes, std::size_t count);

// host_windows_lock.cc: the directory of a replacement, opened once and
// held until the process ends. Held without sharing its deletion, it
// cannot be renamed or replaced meanwhile; `handle` is missing where the
// directory is.
struct HeldDirectory {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE lock = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION identity;
};
// The target's directory, and that of the file also held.
extern HeldDirectory held_directories[2];
bool lock_directories_of(const char* target, const char* also_held, void (*waiting)(const char* path));
// The path of `name` in a held directory, where the directory is now.
bool path_in(const HeldDirectory& directory, const wchar_t* name, LongPath& path);

// host_windows_replace.cc: what the backup of the old file needs of the
// replacement.
enum class Slot { temporary, backup_temporary, fresh };
// A file of the run, with the access to rename and remove it whatever
// becomes of its name; the interrupt removes it while it is `removable`.
struct Temporary {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool removable = false;
};
struct Replacement {
    bool begun = false;
    bool keeps_backup = false;
    bool device_named = false;  // the target or temporary is a device, never created
    WidePath target;
    WidePath temporary;
    WidePath backup;
    WidePath backup_temporary;
    Temporary made[3];  // by Slot
};
extern Replacement replacement;
inline Temporary& made(Slot slot) { return replacement.made[static_cast<int>(slot)]; }
// Changes to `replacement.made` hold the guard, which the console handler
// takes and never gives back.
class TemporariesHeld {
public:
    TemporariesHeld();
    ~TemporariesHeld();
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};
constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD never_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
bool target_path(const wchar_t* name, LongPath& path);
// The file of the handle goes once its last handle is closed, whatever
// stands at its name by then; the handle is closed.
bool dispose(HANDLE handle);
// A file made anew at `name`, noted in `slot`: whatever stood there is
// replaced, never opened or deleted through.
bool create_fresh(const wchar_t* name, Slot slot);
bool rename_to(HANDLE handle, const wchar_t* name);
// The file in `slot` is removed, and the slot emptied.
bool remove_made(Slot slot);
// The slot is emptied, its file left where it is.
void let_go(Slot slot);
// The file stays the run's to rename, no longer to remove.
void keep(Slot slot);
// The file in `slot` takes the name, and is the run's no more.
bool rename_made(Slot slot, const wchar_t* name);
// Removes the run's temporaries, for Ctrl-C and its kin.
BOOL WINAPI remove_temporaries(DWORD);

// host_windows_backup.cc: the old file becomes the backup; `moved` where
// it was renamed to it, its handle then in `old_file`. False with `step`
// naming the step that failed.
bool make_backup(ReplacementStep& step, bool& moved, HANDLE& old_file);

Opened windows_open_read(const char* path, FileHandle& file);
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
bool windows_resolve_link(const char* path, char* resolved, std::size_t capacity);
Presence windows_find_first(const char* pattern, SearchHandle& search);
Presence windows_find_next(SearchHandle search, char (&file_name)[found_name_size]);
bool windows_find_close(SearchHandle search);
ConsoleLine windows_read_line(char* line, std::size_t capacity);
bool windows_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* path));
bool windows_create_replacement(FileHandle& file, ReplacementStep& failed);
bool windows_commit_replacement(ReplacementFailure& failure);
void windows_abandon_replacement();
Access windows_may_write(const char* path);
// printer_windows.cc
bool windows_open_printer(const PrintJob& job, PrinterHandle& printer);
bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool windows_close_printer(PrinterHandle printer);

}  // namespace primlib::windows
