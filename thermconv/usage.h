// --help and --version: given as the only argument, one of these words shows
// its text on standard output instead of a run, before the banner and
// without touching any file. Arguments that begin with --text ask for the
// library as text (library_text.h); any others are ignored, as always.
#pragma once

namespace thermconv {

enum class UsageRequest { none, help, version };

UsageRequest usage_request(int argument_count, char** arguments);

// The lines of the help that hold on this host only.
extern const char* const help_host_lines;

// Writes the text and returns the exit status: 0, or 1 when standard output
// cannot take it.
int show_usage(UsageRequest request);

}  // namespace thermconv
