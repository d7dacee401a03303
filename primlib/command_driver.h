// The command driver: banner, library name, command text, dispatch; the
// console question and the library name rules that the commands share.
//
// Every name is taken from the command line or asked for on the console:
//   argument 1  library name         "\nLibrary name [.PRI]: "
//   argument 2  command text         "\nCommand: "
//   argument 3  list file (T), output library (D), source library (A)
//   argument 4  output library (A)
// A command-line argument holds at most 77 characters, a console answer 76,
// and every path built from a name must fit a field of 80 bytes; a longer
// one is refused with "Bad parameter " before any file is created.
#pragma once

#include <cstdio>

#include "checked_io.h"

namespace primlib {

constexpr std::size_t max_argument_length = 77;
constexpr std::size_t max_answer_length = 76;
constexpr std::size_t max_name_part_length = 8;

// A name split the DOS way. Extension is from the last dot of the file name.
struct NameParts {
    Field drive = {};
    Field directory = {};
    Field name_part = {};
    Field extension = {};
};

struct ManagerState {
    int argument_count = 1;
    char** arguments = nullptr;
    Field library_path = {};
    NameParts library;  // drive, directory and name part of the library path
    Field command_text = {};
    std::FILE* list_stream = stdout;
};

extern ManagerState manager;

// Returns the exit status of a run that did not end in a fatal error.
int run_manager(int argument_count, char** arguments);

void read_console_line(const char* prompt, Field& answer);
// Argument `number` (1 for the first word after the program name), uppercased.
void take_argument(int number, Field& text);
void uppercase(char* text);

void split_name(const char* text, NameParts& parts);
// drive + directory (with a '\' behind it unless it ends in one) + name part
// + extension; refused with "Bad parameter " + text when it does not fit.
void make_path(const NameParts& parts, const char* name_part, const char* extension,
               const char* text, Field& path);
// Uppercases `text` in place and builds its .PRI path.
void normalize_library_name(char* text, NameParts& parts, Field& path);

}  // namespace primlib
