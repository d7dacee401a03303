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

struct Host {
    // Files by handle; bytes pass through untranslated.
    // False when the file is missing, unreadable or a directory.
    bool (*open_read)(const char* name, FileHandle& file);
    // Created, or cut to zero length, for reading and writing, with ordinary
    // write permission.
    bool (*create_file)(const char* name, FileHandle& file);
    // got is 0 at the end of the file.
    bool (*read_file)(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
    // True when every byte was stored; a full disk or the file-size limit
    // gives false.
    bool (*write_file)(FileHandle file, const void* bytes, std::size_t size);
    bool (*close_file)(FileHandle file);
    // same: both names lead to one existing file. False when that cannot be
    // told; a missing file is no failure.
    bool (*same_file)(const char* name_a, const char* name_b, bool& same);

    // The console: standard output, and standard input as it comes (got is
    // 0 at its end).
    bool (*write_console)(const char* text, std::size_t length);
    bool (*read_console)(void* buffer, std::size_t capacity, std::size_t& got);

    // The printer, a text stream: every LF goes out as CR LF. One at a time.
    bool (*open_printer)(PrinterHandle& printer);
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
// status can be waited for.
void set_process_policy();

}  // namespace thermconv
