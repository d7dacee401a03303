// The host services thermconv needs, and nothing else: files by handle, the
// console, the printer and the process policy.
//
// File names are the DOS names the program uses (THERMLIB.DAT, THERMLIB.LIB),
// in the current directory. Only the implementation knows how a name reaches
// a file on the host: an existing file is found ignoring ASCII case, an exact
// match first; a name that matches nothing is created as given.
//
// The services are one table of function pointers, so that a test can
// replace any entry. Every entry returns its status; values come back through
// the out-parameters. No entry builds a message for the user: the program
// decides what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>

namespace thermconv {

enum class FileHandle : std::intptr_t {};
constexpr FileHandle no_file{-1};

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

// The file the run replaces, by its DOS name.
struct ReplacementPlan {
    const char* target;
};

struct Host {
    // Files by handle; bytes pass through untranslated.
    // False when the file is missing, unreadable or not a regular file; a
    // FIFO or a device is never opened so that the open could wait.
    bool (*open_read)(const char* name, FileHandle& file);
    // got is 0 at the end of the file.
    bool (*read)(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
    // True when every byte was stored; a full disk or the file-size limit
    // gives false.
    bool (*write)(FileHandle file, const void* bytes, std::size_t size);
    // True when the bytes written are on the disk.
    bool (*sync)(FileHandle file);
    bool (*close)(FileHandle file);
    // same: both names lead to one existing file. False when that cannot be
    // told; a missing file is no failure.
    bool (*same_file)(const char* name_a, const char* name_b, bool& same);

    // The replacement of one file by a new one, the run's only one. The
    // new file is written to a temporary beside the file that the plan's
    // `target` leads to (the target of a link), named after it with its
    // last character replaced by '$', and takes that file's place in one
    // rename once it is complete and on the disk, so that the name always
    // holds the old file or the new one. The host alone knows whether the
    // run has made the temporary: an interrupt of the run, or
    // abandon_replacement, removes exactly that.
    //
    // Opens the target's directory once; every later step of the
    // replacement works relative to it, whatever becomes of its path
    // meanwhile. Then waits until no other run replaces a file there and
    // holds the directory until the replacement is committed or abandoned,
    // or the process ends, however it ends; one that the user may not read
    // is locked through a lock file in it; on a file system without locks
    // the run goes on without. Before it waits for another run, `waiting`
    // is called with `target`. False when the host fails, or `target` leads
    // to something that is no regular file the run may write or create;
    // nothing of the replacement is made then.
    bool (*begin_replacement)(const ReplacementPlan& plan, void (*waiting)(const char* name));
    // Creates the temporary fresh, for writing: whatever stood at its name
    // is removed first and never followed. It takes the permissions, and
    // where permitted the owner, group and extended attributes, of the file
    // it replaces (the default ones when none is there) and stays
    // unreadable to others until then.
    bool (*create_replacement)(FileHandle& file);
    // The temporary, written, synced and closed by the caller, takes the
    // file's place; then the directory is synced. False when a step fails:
    // a temporary still the run's is then abandon_replacement's to remove;
    // one at its name that is no longer the run's (another run's, where
    // runs cannot be serialized) is neither renamed into place nor removed.
    bool (*commit_replacement)();
    // Ends a replacement that will not be committed: the temporary, where
    // the run made it and still holds it, is removed, and the file stays as
    // it was. A file still open is the caller's to close first. Without a
    // replacement begun it does nothing.
    void (*abandon_replacement)();

    // The console: standard output, and standard input as it comes (got is
    // 0 at its end); standard error for the notices that are no part of the
    // dialogue.
    bool (*write_console)(const char* text, std::size_t length);
    bool (*write_standard_error)(const char* text, std::size_t length);
    bool (*read_console)(void* buffer, std::size_t capacity, std::size_t& got);

    // The printer, a text stream: every LF goes out as CR LF, a form feed
    // starts the next sheet. One at a time.
    bool (*open_printer)(const PrintJob& job, PrinterHandle& printer);
    bool (*write_printer)(PrinterHandle printer, const char* text, std::size_t length);
    // False when the printer did not take everything that was written.
    bool (*close_printer)(PrinterHandle printer);
};

extern Host host;

// Called by main first of all. A standard stream that the program was
// started without is opened on the null device, so that no file the run
// opens can take its place and receive console text; a write past the
// file-size limit or to a reader that has gone comes back as a failed write
// instead of ending the run; child exits are not ignored, so the printer's
// status can be waited for; every signal that ends the run by default and
// that another process, the terminal or a limit sends, unless the run was
// started with it ignored, removes a temporary before it ends the run.
void set_process_policy();

}  // namespace thermconv
