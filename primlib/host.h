// The host services the manager needs, and nothing else.
//
// Every path handed to these operations is a DOS path as the manager builds
// and shows it (upper case, optional drive, '\' or '/' separators). Only the
// implementation knows how such a path reaches a file on the host.
//
// The services are one table of operations, so that a test can replace any
// entry. Every operation reports whether it worked; values come back through
// out-parameters, and a failure never looks like an answer. No operation
// builds a message for the user: the caller decides what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>

namespace primlib {

// Opaque to everything but the host implementation.
enum class FileHandle : std::intptr_t {};
constexpr FileHandle no_file{-1};

// A text output: standard output, standard error or a list file.
enum class TextStream : std::intptr_t {};
constexpr TextStream standard_output{-2};
constexpr TextStream standard_error{-3};

enum class PrinterHandle : std::intptr_t {};
constexpr PrinterHandle no_printer{-1};

// How the text is to be set on the sheet: the job's title, the pitch of the
// characters and lines, and the blank margin on every side of the sheet, in
// points (1/72 inch).
struct PrintJob {
    const char* title;
    int characters_per_inch;
    int lines_per_inch;
    int margin_points;
};

// One directory search.
enum class SearchHandle : std::intptr_t {};
constexpr SearchHandle no_search{-1};

// Whether something is there; `failed` when the host could not tell.
enum class Presence { present, absent, failed };

// `refused`: the file is there but the user may not open it.
enum class Opened { opened, absent, refused, failed };

// `refused`: the file is there but the user may not write it.
enum class Access { writable, absent, refused, failed };

enum class ConsoleLine { answer, end_of_input, failed };

// Longest file name the directory search hands back, NUL included.
constexpr std::size_t found_name_size = 16;

// Room for any path a host hands back, NUL included.
constexpr std::size_t host_path_size = 4096;

// The names of the run's replacement: DOS paths in one directory, built and
// shown by the caller.
struct ReplacementPlan {
    const char* target;            // the file replaced (links followed); it need not exist
    const char* temporary;         // NAME.PR$: the new file until it takes the target's name
    const char* backup;            // NAME.BAK: where the old file is kept; nullptr: not kept
    const char* backup_temporary;  // NAME.BA$: the backup until it replaces an earlier one
    // A file elsewhere that no other run may change meanwhile (the library
    // that a separate output is made from); nullptr: none.
    const char* also_held;
};

// The name at which a step of the replacement failed.
enum class ReplacementStep { temporary, backup_temporary, backup, target, directory };

struct ReplacementFailure {
    ReplacementStep step = ReplacementStep::target;
    bool new_file_left = false;       // the temporary holds the new file, and stays
    bool old_file_in_backup = false;  // the old file is only at the backup's name
};

struct Host {
    // Files by handle. Only ordinary files are opened; anything else is
    // `refused`.
    Opened (*open_read)(const char* path, FileHandle& file);
    // `got` < `count` only at the end of the file.
    bool (*read)(FileHandle file, void* buffer, std::size_t count, std::size_t& got);
    // True only when every byte was stored (a full disk is a failure).
    bool (*write)(FileHandle file, const void* bytes, std::size_t count);
    bool (*seek)(FileHandle file, std::int32_t position);
    bool (*position)(FileHandle file, std::int32_t& position);
    bool (*length)(FileHandle file, std::int64_t& length);
    bool (*sync)(FileHandle file);
    bool (*close)(FileHandle file);

    // Text output. The list file, an ordinary file, is created or emptied;
    // the name CON gives standard output.
    bool (*open_text)(const char* path, TextStream& stream);
    bool (*write_text)(TextStream stream, const char* text, std::size_t length);
    bool (*close_text)(TextStream stream);  // standard streams stay open

    // Names. `exists` tells of files only: a directory is absent.
    Presence (*exists)(const char* path);
    // Whether both paths reach one existing file; false when either is missing.
    bool (*same_file)(const char* path_a, const char* path_b, bool& same);
    bool (*remove)(const char* path);
    // The path of the file that `path` names when symbolic links are
    // followed, which is itself no link; `path` itself when it is no link.
    // The file need not exist. False when the result would not fit
    // `capacity` bytes.
    bool (*resolve_link)(const char* path, char* resolved, std::size_t capacity);

    // Directory search: the ordinary files that match `pattern` (a DOS path
    // whose name part may hold '*' and '?', extension .PRI). A directory that
    // does not exist is absent. Each find_next that is `present` stores the
    // file name of one found file as the host spells it (a name that would
    // reopen that very file, where names differing in case are other files);
    // `absent` when no more are found.
    Presence (*find_first)(const char* pattern, SearchHandle& search);
    Presence (*find_next)(SearchHandle search, char (&file_name)[found_name_size]);
    bool (*find_close)(SearchHandle search);

    // One line of console input, at most `capacity - 1` characters kept, the
    // rest of the line discarded; the line end is not stored.
    ConsoleLine (*read_line)(char* line, std::size_t capacity);

    // The replacement of one file by a new one, the run's only one. The
    // new file is written to a temporary beside the file it replaces and
    // takes that file's place in one rename once it is complete and on the
    // disk, so that the name always holds the old file or the new one. The
    // host alone knows which temporaries the run has made: an interrupt of
    // the run, or abandon_replacement, removes exactly those.
    //
    // Opens the directory of `plan.target` once, and that of
    // `plan.also_held` where given; every later step of the replacement
    // works relative to that directory, whatever becomes of its path
    // meanwhile. Then serializes the runs that change files there: waits
    // until no other run holds either directory, then holds them until the
    // process ends, however it ends. Two directories are always taken in
    // one order, so that two runs never wait for each other; one that the
    // user may not read is locked through a lock file in it; one that is
    // missing (its steps then go by its path), or on a file system without
    // locks, is passed over. Before it waits for another run, `waiting` is
    // called with the path (`plan.target` or `plan.also_held`) whose
    // directory is held. False when the host fails; nothing of the
    // replacement is made then.
    bool (*begin_replacement)(const ReplacementPlan& plan, void (*waiting)(const char* path));
    // Creates the temporary fresh, for reading and writing: whatever stood
    // at its name is removed first and never followed. It takes the
    // permissions, and where permitted the owner, group and extended
    // attributes, of the target (the default ones when none is there) and
    // stays unreadable to others until then. Where a backup is kept and the
    // target exists, the backup's temporary name is taken as well, by an
    // empty file, so that a file there that the run may not remove ends the
    // run now. False with `failed` naming the step that failed (`temporary`,
    // `backup_temporary`, or `target` when the host cannot tell whether the
    // target exists); nothing is left made then.
    bool (*create_replacement)(FileHandle& file, ReplacementStep& failed);
    // The temporary, written, synced and closed by the caller, takes the
    // target's place. Where a backup is kept and the target exists, the old
    // file becomes the backup first, under the backup's temporary name, by
    // a second name of the file, else by a copy, and then replaces an
    // earlier backup in one rename; where it can have neither (no second
    // names and the user may not read it, or no room for a second name),
    // the target itself is renamed to the backup, and from then on the
    // temporary is the run's to keep. Then the directory is synced. False
    // with `failure` telling which step failed and what is left where.
    bool (*commit_replacement)(ReplacementFailure& failure);
    // Ends a replacement that will not be committed: the temporaries that
    // the run made and still holds are removed, the target stays as it
    // was. A file still open is the caller's to close first. Without a
    // replacement begun it does nothing.
    void (*abandon_replacement)();

    // Whether the user may write the file at `path` in place, as opening it
    // for writing would tell. A directory is absent; anything else that is
    // no ordinary file (a FIFO, a device) is refused.
    Access (*may_write)(const char* path);

    // The printer, a text stream: every LF goes out as CR LF. One at a time.
    bool (*open_printer)(const PrintJob& job, PrinterHandle& printer);
    bool (*write_printer)(PrinterHandle printer, const char* text, std::size_t length);
    // False when the printer did not take everything that was written.
    bool (*close_printer)(PrinterHandle printer);
};

extern Host host;

// Called by main first of all. A standard stream that the program was
// started without is opened on the null device, so that no file the run
// opens can take its place and receive console text; the file-size and
// broken-pipe signals are ignored, so that such a write fails and is
// reported; child exits are not ignored. Every signal that ends the run by
// default and that another process, the terminal or a limit sends (an
// interrupt, a quit, a hang-up, a termination, a CPU limit, the user and
// real-time signals), unless the run was started ignoring it, removes the
// run's temporaries, then ends the run by that signal.
void set_process_policy();

}  // namespace primlib
