/*
 * Recognises a request for help or version text and prints it. usage_request turns the command
 * line into a request, and show_usage writes the matching text and gives the exit status. The help
 * is put together from three pieces, the middle one defined per host, while the version text is a
 * single string fixed at compile time.
 */
#include "usage.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace primlib {

namespace {

// The help is this head, the host's lines (usage_posix.cc,
// usage_windows.cc) and this tail.
const char* const help_head =
    "Usage: primlib [LIBRARY [COMMAND [NAME [NAME]]]]\n"
    "  or:  primlib --check LIBRARY...  (a line each: its count, or its first fault)\n"
    "  or:  primlib --help | -h | --version      (each only as the one argument)\n"
    "List, delete or add primitives in binary .PRI primitive libraries.\n"
    "\n"
    "  T           list LIBRARY (also for an empty command) to the console, or to\n"
    "              the list file NAME; a name with * or ? lists every match\n"
    "  Dp1[,p2]    delete the primitives from ID p1 to ID p2, writing the new\n"
    "              library NAME, or in place when NAME is empty\n"
    "  A[p1[,p2]]  add the run p1 to p2 (all by default) of the library NAME,\n"
    "              replacing equal IDs, writing the second NAME or in place\n"
    "  -h, --help  display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "What the command line leaves out is asked for on the console, except that\n"
    "LIBRARY with T or D alone (or with A and its source) asks nothing: the\n"
    "list goes to the console, the library is changed in place.\n"
    "Names are upper-cased, cut to 8 characters and get the extension .PRI.\n";

const char* const help_tail =
    "\n"
    "Files: NAME.PR$ holds the new library while it is written in place, then\n"
    "replaces NAME.PRI, whose old content becomes NAME.BAK.\n"
    "Exit status: 0 if the command succeeded, 1 after an error (the message is\n"
    "on standard error; EXIT STATUS in the manual page tells what each leaves).\n";

// The two macros must expand to string literals, because the compiler joins them with their
// neighbours into one string.
const char* const version_text = "primlib " LIBRARY_TOOLS_VERSION "\n" LIBRARY_TOOLS_COPYRIGHT
                                 "\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

// The count includes the program name, so 2 means exactly one word. `primlib --help T` counts 3
// and gives none, as does `primlib --HELP`, since the comparison is case-sensitive.
UsageRequest usage_request(int argument_count, char** arguments) {
    if (argument_count != 2) {
        return UsageRequest::none;
    }
    const char* word = arguments[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        return UsageRequest::help;
    }
    if (std::strcmp(word, "--version") == 0) {
        return UsageRequest::version;
    }
    return UsageRequest::none;
}

// Any request other than version prints the help, none included, so a caller has to sort out none
// beforehand.
int show_usage(UsageRequest request) {
    bool written = true;
    if (request == UsageRequest::version) {
        written = std::fputs(version_text, stdout) >= 0;
    } else {
        for (const char* piece : {help_head, help_host_lines, help_tail}) {
            // After one piece fails the && skips the remaining ones, so no later piece follows a
            // gap.
            written = written && std::fputs(piece, stdout) >= 0;
        }
    }
    // fputs may only fill the buffer and report success; a full disk or closed output can first
    // show at the flush. Without this check the status would be 0 for text that never arrived.
    if (!written || std::fflush(stdout) != 0) {
        std::fputs("primlib: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace primlib
