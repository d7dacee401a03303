// DOS names as every host compares them: ASCII case ignored, both
// separators, and the names the directory search hands back (a library
// file's name and the wildcard pattern it must match).
#pragma once

#include <cstddef>

namespace primlib {

char ascii_upper(char c);
bool same_ignoring_case(const char* a, const char* b, std::size_t length);
bool is_separator(char c);

// A DOS library name: 1 to 8 characters, none a drive's colon, a separator
// or a wildcard, one dot, PRI in any case, not hidden by a leading dot.
// `name_length` is the length of the name part.
bool is_library_name(const char* name, std::size_t& name_length);

// '?' is one character, '*' any run; compared ignoring ASCII case.
bool pattern_matches(const char* pattern, const char* name, std::size_t name_length);

}  // namespace primlib
