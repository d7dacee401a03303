// What the POSIX host's files share: host paths and the names they reach,
// the one writing loop, the directories the run holds locked, the run's
// temporaries, and the operations that make up the Host table.
#pragma once

#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <csignal>

namespace primlib::posix {

using HostPath = char[PATH_MAX];

// Another name can be planted at a temporary's name between the removal and
// the creation; a few tries outlast a race, not a loop that plants for ever.
constexpr int creation_tries = 8;

// Appends `length` bytes of `text`, NUL-ended; false when they do not fit.
bool append(HostPath& out, std::size_t& used, const char* text, std::size_t length);

// "No such file" and "not a directory" are absence; every other error is a
// failure.
bool is_absence(int error);

// host_posix_names.cc: the host path of a DOS path, each component spelt as
// the entry it names, ignoring case; false when it does not fit or a
// directory on it cannot be read.
bool host_path(const char* dos, HostPath& out);
// The host path of a DOS path as written, no name looked up: where that
// file exists, it is the one host_path reaches.
bool path_as_written(const char* dos, HostPath& out);
// The directory part of a DOS path: up to its last separator, or its drive.
std::size_t directory_length(const char* path);
bool is_last_component(const char* rest);
// The host path of the directory that holds `path`, from its directory part.
bool host_directory_of(const char* path, HostPath& directory);
// stat of the host path of `path`: false when the host cannot tell,
// `found` false when nothing is there.
bool stat_if_there(const char* path, struct stat& info, bool& found);
// Where a step finds the file that a DOS path names: relative to the handle
// of a directory the run holds, or to the current directory (AT_FDCWD) by
// its host path.
struct Place {
    int directory = AT_FDCWD;
    HostPath name;
};
// False when the name cannot be looked up.
bool place_of(const char* path, Place& place);

// host_posix_search.cc: looks in the directory `dir` (relative to `at`;
// empty: `at` itself) for an entry named `name` ignoring case, and copies
// its own name into `match` when there is one. A directory that is missing,
// or that the user may not read, holds no names; false when it cannot be
// read.
bool scan_directory(int at, const char* dir, const char* name, std::size_t length, char* match);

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

// host_posix_attributes.cc: the new file `fd` takes the owner and group,
// where the user may give them, and the permissions of `model`; then the
// extended attributes the user may set of the file `model_name` in the
// directory `model_directory` (AT_FDCWD: a path).
bool take_attributes(int fd, const struct stat& model);
bool take_extended_attributes(int fd, int model_directory, const char* model_name);

// host_posix_files.cc
int fd_of(FileHandle file);
// The one writing loop: short writes and interrupted calls go on, a full
// disk or a failure stops it.
bool write_all(int fd, const void* bytes, std::size_t count);

// A directory that the run's replacement changes: opened once, and every
// later step in it relative to `handle`, whatever happens to its path
// meanwhile; held locked until the run ends.
struct LockedDirectory {
    int handle = -1;     // O_PATH; -1 for a missing directory
    int fd = -1;         // the directory open for reading, which takes the lock; -1 where it cannot be read
    int lock_file = -1;  // the lock file in it, where there is one
    HostPath dos;        // the directory part of the DOS path, as the run writes it
    struct stat info;
};

// host_posix_lock.cc: opens the directories of `path_a` and `path_b`
// (nullptr: none) as the replacement's and locks them, as begin_replacement
// tells.
bool open_and_lock(const char* path_a, const char* path_b, void (*waiting)(const char* path));
// The handle of the directory that holds `path` when the run opened it for
// its lock, with `name` set to the name in it; else -1.
int held_directory_of(const char* path, const char*& name);
// The descriptor that holds the lock of the directory `handle`, or -1.
int held_directory_descriptor(int handle);

// A temporary of the run, which an interrupt removes while it is `used`.
// The name is entered before its file is made and dropped once the name is
// gone, so the handler, which may run between any two steps, never misses a
// temporary of the run. At worst it removes a name that is gone already, or
// whatever stands at a temporary's name just before the run would have
// removed it: no step needs the interrupts held.
struct Temporary {
    int directory;  // as in Place
    HostPath path;
    volatile sig_atomic_t used;
    // The file made at the name, where it is known: a run that works
    // unlocked must not rename another run's temporary at the same name.
    bool identified;
    dev_t device;
    ino_t inode;
};

// host_posix_replace.cc: the run's one replacement. Its names are DOS
// paths, each looked up relative to the directory the run holds when a
// step needs it.
struct Replacement {
    LockedDirectory directories[2];  // the target's and the one also held, in locking order
    HostPath target;
    HostPath temporary;
    bool keeps_backup;
    HostPath backup;
    HostPath backup_temporary;
    Temporary new_file;
    Temporary backup_file;
};
extern Replacement replacement;

// Enters `place` for the interrupt, the file not yet known.
void note(Temporary& temporary, const Place& place);
void identify(Temporary& temporary, const struct stat& made);
// No longer the interrupt's to remove.
void forget(Temporary& temporary);
// Whether its name still holds the file the run made there.
bool still_made_by_run(const Temporary& temporary);
// No longer the interrupt's to remove; false when its name no longer held
// the file the run made there (another run's, where runs cannot be
// serialized).
bool let_go(Temporary& temporary);
// Creates `temporary` fresh at `place`, private until it has the
// attributes of the file `model` at `model_place` (nullptr: none, the
// default ones). False when it cannot be: nothing is made, and a name the
// run held there before stays the run's to remove.
bool make_temporary(Temporary& temporary, const Place& place, const struct stat* model, const Place& model_place,
                    int& fd);
// Removes the temporary's file where its name still holds it, and forgets
// it.
void remove_temporary(Temporary& temporary);
// Removes the run's temporaries; safe in a signal handler.
void remove_temporaries();
// A failed step of the commit: the new file is left where it still is the
// run's. Returns false.
bool fail_replacement(ReplacementFailure& failure, ReplacementStep step);

// host_posix_backup.cc: the old file becomes the backup, as
// commit_replacement tells; `moved` when the target itself was renamed to
// the backup. False with `failure` set.
bool make_backup(const Place& target, const Place& backup, bool& moved, ReplacementFailure& failure);

Opened posix_open_read(const char* path, FileHandle& file);
bool posix_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got);
bool posix_write(FileHandle file, const void* bytes, std::size_t count);
bool posix_seek(FileHandle file, std::int32_t position);
bool posix_position(FileHandle file, std::int32_t& position);
bool posix_length(FileHandle file, std::int64_t& length);
bool posix_sync(FileHandle file);
bool posix_close(FileHandle file);
bool posix_open_text(const char* path, TextStream& stream);
bool posix_write_text(TextStream stream, const char* text, std::size_t length);
bool posix_close_text(TextStream stream);
Presence posix_exists(const char* path);
bool posix_same_file(const char* path_a, const char* path_b, bool& same);
bool posix_remove(const char* path);
bool posix_resolve_link(const char* path, char* resolved, std::size_t capacity);
Presence posix_find_first(const char* pattern, SearchHandle& search);
Presence posix_find_next(SearchHandle search, char (&file_name)[found_name_size]);
bool posix_find_close(SearchHandle search);
ConsoleLine posix_read_line(char* line, std::size_t capacity);
bool posix_begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* path));
bool posix_create_replacement(FileHandle& file, ReplacementStep& failed);
bool posix_commit_replacement(ReplacementFailure& failure);
void posix_abandon_replacement();
Access posix_may_write(const char* path);
// printer_posix.cc
bool posix_open_printer(const PrintJob& job, PrinterHandle& printer);
bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool posix_close_printer(PrinterHandle printer);

}  // namespace primlib::posix
