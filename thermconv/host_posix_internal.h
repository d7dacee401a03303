// What the POSIX host's files share: the names they reach, the one writing
// loop, the lock of a directory, the run's temporary, and the operations
// that make up the Host table.
#pragma once

#include "host.h"

#include <sys/stat.h>
#include <climits>
#include <csignal>

namespace thermconv::posix {

using HostName = char[NAME_MAX + 1];
using HostPath = char[PATH_MAX];

// Another name can be planted at a temporary's name between the removal and
// the creation; a few tries outlast a race, not a loop that plants for ever.
constexpr int creation_tries = 8;

// "No such file" and "not a directory" are absence; every other error is a
// failure.
bool is_absence(int error);

// host_posix_names.cc
bool copy_name(const char* name, char* to, std::size_t capacity);
// The entry of the current directory that a DOS name means: the name itself
// when it exists, else the first entry equal to it ignoring ASCII case, else
// the name itself, for a file to be created. `status` is the entry's own
// (a link not followed) when `exists`. False when that cannot be told.
bool resolve_name(const char* name, HostName& resolved, struct stat& status, bool& exists);

// host_posix_links.cc: whether the symbolic link `link` may be followed, as
// the kernel's protection of links in sticky shared directories has it.
bool may_follow(const char* link, const struct stat& link_status);
// The same for a link in the directory `at`.
bool may_follow_at(int at, const struct stat& link_status);
// Opens the directory at the host path `directory` as a handle for the
// *at calls (O_PATH), one component at a time, so that a link on the way is
// followed only where may_follow lets it. -1 with errno set on failure.
int open_directory_handle(const char* directory);
// Opens `name` in the directory `at`, following a link there only where
// may_follow lets it; -1 with errno set on failure, EACCES for such a link.
int open_followed(int at, const char* name, int flags, mode_t mode = 0);
// Opens the host path `path` so: its directories as open_directory_handle
// opens them, its name as open_followed does.
int open_by_path(const char* path, int flags, mode_t mode = 0);
// Follows `target`, whose own status is `status`, through its links to the
// file they end at, which need not exist yet.
bool follow_links(HostPath& target, struct stat& status, bool& exists);

// host_posix_attributes.cc: the new file `fd` takes the owner and group,
// where the user may give them, and the permissions of `model`; then the
// extended attributes the user may set of the file `model_name` in the
// directory `model_directory` (AT_FDCWD: a path).
bool take_attributes(int fd, const struct stat& model);
bool take_extended_attributes(int fd, int model_directory, const char* model_name);

// host_posix_files.cc: the one writing loop, for files, the console and the
// printer's pipe: short writes and interrupted calls go on, a full disk or a
// failure stops it.
bool write_all(int fd, const void* bytes, std::size_t count);

// A directory in which the run replaces a file: opened once, and every
// later step in it relative to `handle`, whatever happens to its path
// meanwhile; held locked until the replacement ends.
struct LockedDirectory {
    int handle = -1;     // O_PATH
    int fd = -1;         // the directory open for reading, which takes the lock; -1 where it cannot be read
    int lock_file = -1;  // the lock file in it, where there is one
};

// host_posix_lock.cc: opens the directory at `path` and waits for its lock,
// telling `waiting` with `name` first where another run holds it; the lock
// ends with the descriptors or the process. On failure the descriptors
// opened are the caller's to close.
bool open_and_lock(const char* path, const char* name, void (*waiting)(const char* name), LockedDirectory& directory);

// A temporary of the run, which an interrupt removes while it is `used`.
// The name is entered before its file is made and dropped once the name is
// gone, so the handler, which may run between any two steps, never misses a
// temporary of the run. At worst it removes a name that is gone already, or
// whatever stands at a temporary's name just before the run would have
// removed it: no step needs the interrupts held.
struct Temporary {
    int directory;  // the handle of the directory held
    HostPath path;
    volatile sig_atomic_t used;
    // The file made at the name, where it is known: a run that works
    // unlocked must not rename another run's temporary at the same name.
    bool identified;
    dev_t device;
    ino_t inode;
};

// host_posix_replace.cc: the run's one replacement, which it alone knows,
// and the temporary it makes.

// Enters `name` in `directory` for the interrupt, the file not yet known.
void note(Temporary& temporary, int directory, const char* name);
void identify(Temporary& temporary, const struct stat& made);
// No longer the interrupt's to remove.
void forget(Temporary& temporary);
// Creates `temporary` fresh at `name` in `directory`, private until it has
// the attributes of the file `model` at `model_name` there (nullptr: none,
// the default ones). False when it cannot be: nothing is made.
bool make_temporary(Temporary& temporary, int directory, const char* name, const struct stat* model,
                    const char* model_name, int& fd);
// Removes the temporary's file where its name still holds it, and forgets
// it.
void remove_temporary(Temporary& temporary);
// Removes the run's temporaries; safe in a signal handler.
void remove_temporaries();

bool posix_open_read(const char* name, FileHandle& file);
bool posix_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
bool posix_write(FileHandle file, const void* bytes, std::size_t count);
bool posix_sync(FileHandle file);
bool posix_close(FileHandle file);
bool posix_same_file(const char* name_a, const char* name_b, bool& same);
bool posix_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* name));
bool posix_create_replacement(FileHandle& file);
bool posix_commit_replacement();
void posix_abandon_replacement();
bool posix_write_console(const char* text, std::size_t length);
bool posix_write_standard_error(const char* text, std::size_t length);
bool posix_read_console(void* buffer, std::size_t capacity, std::size_t& got);
// printer_posix.cc
bool posix_open_printer(const PrintJob& job, PrinterHandle& printer);
bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool posix_close_printer(PrinterHandle printer);

}  // namespace thermconv::posix
