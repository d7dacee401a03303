/*
 * Decides whether the command line asks for help or the version, and prints that text.
 * usage_request turns the arguments into a request, and show_usage writes the matching text to
 * standard output and returns the exit status. The help is joined from three pieces, the middle
 * one supplied by the host's own source file, so each piece has to end with its own newline.
 */
#include "usage.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace thermconv {

namespace {

// The help is this head, the host's lines (usage_posix.cc,
// usage_windows.cc) and this tail.
const char* const help_head =
    "Usage: thermconv\n"
    "  or:  thermconv --text [FILE]\n"
    "  or:  thermconv --help | -h | --version    (each only as the one argument)\n"
    "Convert the text component library THERMLIB.DAT of the current directory\n"
    "to the binary THERMLIB.LIB, sorted by name, then offer a paged listing of\n"
    "the names on the printer. Other arguments are ignored.\n"
    "\n"
    "  --text [FILE]  write the library FILE (THERMLIB.LIB) to standard output as\n"
    "                 text that converts back to it, or say why it cannot\n"
    "  -h, --help     display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "Questions, answered on standard input:\n"
    "  Output component listing to printer ?   yes when it starts with y or Y\n"
    "  Number of columns (4-8) -                columns of names on a page\n"
    "  Number of page lines (50-80) -           rows of names on a page\n"
    "The answer and both numbers may stand on one line: y 4 50\n"
    "\n"
    "Files: THERMLIB.DAT is read (entries of a name, C and an integer, and four\n"
    "reals); THERMLIB.LIB is written (the count, the sorted names, the records).\n";

// The head has 20 lines, and the host's lines and this tail 2 each: 24 together, the most that the
// usage test allows.
const char* const help_tail =
    "Exit status: 0 on success, the listing printed or not; 1 after an error,\n"
    "with its message on standard output (on standard error for --text).\n";

const char* const version_text = "thermconv " LIBRARY_TOOLS_VERSION "\n" LIBRARY_TOOLS_COPYRIGHT
                                 "\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

UsageRequest usage_request(int argument_count, char** arguments) {
    // The count includes the program's name, so 2 means one argument; arguments[1] is read only
    // after this check.
    if (argument_count != 2) {
        return UsageRequest::none;
    }
    const char* word = arguments[1];
    // Whole words are compared with case kept, so -H and --HELP fall through to none.
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        return UsageRequest::help;
    }
    if (std::strcmp(word, "--version") == 0) {
        return UsageRequest::version;
    }
    return UsageRequest::none;
}

// Any request but version prints the help, none included, so the caller must sort out none first.
int show_usage(UsageRequest request) {
    bool written = true;
    if (request == UsageRequest::version) {
        written = std::fputs(version_text, stdout) >= 0;
    } else {
        for (const char* piece : {help_head, help_host_lines, help_tail}) {
            // Once a piece fails, the && skips the remaining ones, and the failure is kept for the
            // check below.
            written = written && std::fputs(piece, stdout) >= 0;
        }
    }
    // Standard output may be buffered, so a full device can show up only at the flush, after each
    // fputs has succeeded.
    if (!written || std::fflush(stdout) != 0) {
        std::fputs("thermconv: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace thermconv
