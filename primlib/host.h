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

// `unsupported`: the file system has no second names, or refuses one here.
// `no_room`: it has no room left for one (no inode, no directory space).
enum class LinkResult { linked, unsupported, no_room, failed };

// `refused`: the file is there but the user may not write it.
enum class Access { writable, absent, refused, failed };

// `unsupported`: the host cannot lock there, and nothing is held.
enum class LockResult { locked, unsupported, failed };

enum class ConsoleLine { answer, end_of_input, failed };

// Longest file name the directory search hands back, NUL included.
constexpr std::size_t found_name_size = 16;

// Room for any path a host hands back, NUL included.
constexpr std::size_t host_path_size = 4096;

struct Host {
    // Files by handle. Only ordinary files are opened; anything else is
    // `refused`.
    Opened (*open_read)(const char* path, FileHandle& file);
    // A temporary, for reading and writing, created fresh: whatever stood at
    // `path` is removed first and never followed. It takes the permissions,
    // and where permitted the owner and group, of the file at `like` (the
    // file it is to replace or copy; the default ones when none is there).
    // Fails when `like` is a directory.
    // Until it is renamed, removed or kept, an interrupt of the run removes it.
    bool (*create_temporary)(const char* path, const char* like, FileHandle& file);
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
    bool (*rename)(const char* from, const char* to);
    // Makes the temporary `to` a second name of the file `from`; whatever
    // stood at `to` is removed first, as for create_temporary.
    LinkResult (*link)(const char* from, const char* to);
    // A temporary that the run leaves on purpose: an interrupt keeps it.
    // False when the name no longer holds the file the run made there
    // (another run's, where runs cannot be serialized).
    bool (*keep_temporary)(const char* path);
    // The path of the file that `path` names when symbolic links are
    // followed, which is itself no link; `path` itself when it is no link.
    // The file need not exist. False when the result would not fit
    // `capacity` bytes.
    bool (*resolve_link)(const char* path, char* resolved, std::size_t capacity);
    bool (*sync_directory_of)(const char* path);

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

    // Serializes the runs that change the libraries in the directories of
    // `path_a` and `path_b` (nullptr: no second one): waits until no other
    // run holds either directory, then holds them until the process ends,
    // however it ends. A directory is taken once, two always in one order,
    // so that two runs never wait for each other. A directory that cannot
    // be opened is locked through a lock file in it. A directory that is
    // missing, or on a file system without locks, is passed over. Before it
    // waits for another run, `waiting` is called with the path (`path_a` or
    // `path_b`) whose directory is held.
    LockResult (*lock_directories_of)(const char* path_a, const char* path_b, void (*waiting)(const char* path));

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
