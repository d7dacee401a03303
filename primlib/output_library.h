// Where a changed library is written, and how it takes the library's place.
//
// Separate-output mode: the named output library is written; the library is
// left as it was. In-place mode (no output name, or one that reaches the
// library's own file): NAME.PR$ is written beside the library; at the end the
// old library becomes NAME.BAK and NAME.PR$ takes the library's name.
#pragma once

#include "checked_io.h"

namespace primlib {

enum class OutputMode { in_place, separate };

struct OutputLibrary {
    OutputMode mode = OutputMode::in_place;
    OutputFile file;
    Field temporary_path = {};
    Field backup_path = {};
};

extern OutputLibrary output_library;

// Takes the output name from argument `argument_number`: none, in-place
// mode, when the command line ends right in front of it; asked for when it
// ends earlier. Then creates the output file. `source_path` is the add
// command's source library, which the output must never be created over;
// nullptr for the delete command.
void select_output_library(int argument_number, const char* source_path);

// Whether `path` reaches the output file. An output that names the library
// by another spelling while no library exists is created where the library
// would be; the library then counts as missing, not as that empty file.
// False when the host cannot tell.
bool is_output_file(const char* path, bool& same);

// Makes the finished output durable and closes it.
void close_output_library();

// In-place mode: the old library becomes the backup, the output the library.
void replace_library();

}  // namespace primlib
