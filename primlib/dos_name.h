// The DOS name rules: upper case (a to z only), a name split into drive,
// directory, name part and extension, and a path built from the pieces.
//
// Drive: the first two characters when the second is a colon. Directory: up
// to and including the last '\' or '/'. Extension: from the last dot of the
// file name (a dot in the directory starts none). Name part: the file name
// in front of the extension, cut to 8 characters.
#pragma once

#include <cstddef>

#include "checked_io.h"

namespace primlib {

constexpr std::size_t max_name_part_length = 8;

struct NameParts {
    Field drive = {};
    Field directory = {};
    Field name_part = {};
    Field extension = {};
};

void uppercase(char* text);

void split_name(const char* text, NameParts& parts);
// drive + directory (with a '\' behind it unless it ends in one) + name part
// + extension; refused with "Bad parameter " + text when it does not fit.
void make_path(const NameParts& parts, const char* name_part, const char* extension, const char* text, Field& path);
// The same path; false, with `path` unusable, when it does not fit.
bool fit_path(const NameParts& parts, const char* name_part, const char* extension, Field& path);
// Uppercases `text` in place and builds its .PRI path; a given extension is
// replaced.
void normalize_library_name(char* text, NameParts& parts, Field& path);

// The devices a name may stand for, in any directory and with any
// extension: CON, NUL, PRN and LPT1 to LPT3, AUX and COM1 to COM4.
enum class DosDevice { none, console, null, printer, serial };
DosDevice device_named(const char* name);

// A path holding '*' or '?' is a pattern: no file of that name can exist.
bool holds_wildcard(const char* path);

}  // namespace primlib
