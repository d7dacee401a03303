// --help and --version: given as the only argument, one of these words shows
// its text on standard output instead of a run, before the banner and
// without touching any file. Any other argument keeps its meaning.
#pragma once

namespace primlib {

enum class UsageRequest { none, help, version };

UsageRequest usage_request(int argument_count, char** arguments);

// The lines of the help that hold on this host only.
extern const char* const help_host_lines;

// Writes the text and returns the exit status: 0, or 1 when standard output
// cannot take it.
int show_usage(UsageRequest request);

}  // namespace primlib
