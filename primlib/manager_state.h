// The run state the commands share, and how each of them gets a name: from
// the command line or, when it is missing there, from a console question.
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

#include <cstddef>

#include "checked_io.h"
#include "dos_name.h"

namespace primlib {

constexpr std::size_t max_argument_length = 77;
constexpr std::size_t max_answer_length = 76;

struct ManagerState {
    int argument_count = 1;
    char** arguments = nullptr;
    Field library_path = {};
    NameParts library;  // drive, directory and name part of the library path
    Field command_text = {};
    TextOutput list_stream;
};

// The run's, held by the run context.
extern ManagerState& manager;

void read_console_line(const char* prompt, Field& answer);

enum class NameSource { argument, nothing, answer };
// What a missing argument means when the command line ends right in front
// of it: a question, or nothing (an empty name, with no question).
enum class LineEnd { ask, nothing };

// Argument `number` (1 for the first word after the program name) when the
// command line holds it; when the line ends right in front of it, as
// `line_end` says; when it ends earlier, the answer to `prompt`. Uppercased.
NameSource obtain_name(int number, const char* prompt, LineEnd line_end, Field& name);

}  // namespace primlib
