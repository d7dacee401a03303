// thermconv --text [FILE]: a component library written out as THERMLIB.DAT
// text, one entry a line in the library's order, that converts back to the
// same bytes. It reads only.
//
// A library that the conversion could not have written (see
// component_library.h) is refused whole: its first fault is named on
// standard error, nothing goes to standard output, and the status is 1.
#pragma once

#include <cstddef>

namespace thermconv {

// Room for the text of the largest library.
constexpr int library_text_limit = 2000 * 96;

// The arguments begin with --text.
bool text_requested(int argument_count, char** arguments);

// The text of the library `name`, found as the conversion finds its files,
// into `text`; returns its length. ErrorExit, saying what is wrong without
// the name, when the library cannot be read or is refused.
std::size_t library_text(const char* name, char* text);

// The whole run of --text [FILE] (THERMLIB.LIB when no FILE is given).
// Returns the exit status: 0, or 1 after a message on standard error.
int print_library_text(int argument_count, char** arguments);

}  // namespace thermconv
