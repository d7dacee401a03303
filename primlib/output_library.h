// Where a changed library is written, and how it takes its place.
//
// The output is always written to a temporary NAME.PR$ beside the file it
// is to replace, created fresh, and renamed over that file only when it is
// complete and on the disk. Separate-output mode: the named output library
// is replaced, the library left as it was. In-place mode (no output name, or
// one that reaches the library's own file): the library is replaced, and
// the old library becomes NAME.BAK. A name that is a symbolic link stands
// for the link's target: the target is replaced, and the temporary and the
// backup lie beside it and bear its name. A fatal error before the
// replacement removes the temporaries of the run.
#pragma once

#include "checked_io.h"

namespace primlib {

enum class OutputMode { in_place, separate };

struct OutputLibrary {
    OutputMode mode = OutputMode::in_place;
    // The path the messages name: the temporary in in-place mode, else the
    // output library as named.
    OutputFile file;
    Field target_path = {};     // the file the output replaces, links followed
    Field temporary_path = {};  // NAME.PR$ beside the target
    Field backup_path = {};     // in-place mode: NAME.BAK beside the target
    // The backup until it replaces an earlier one: NAME.BA$.
    Field backup_temporary_path = {};
};

// The run's, held by the run context.
extern OutputLibrary& output_library;

// Takes the output name from argument `argument_number`: none, in-place
// mode, when the command line ends right in front of it; asked for when it
// ends earlier. Then creates the temporary. `source_path` is the add
// command's source library, which the output must never be named over;
// nullptr for the delete command. `before_creation`, when given, runs once
// the run holds its lock and before anything is created.
void select_output_library(int argument_number, const char* source_path, void (*before_creation)() = nullptr);

// Makes the finished output durable and closes it.
void close_output_library();

// The output takes the target's name; in in-place mode an existing library
// becomes the backup first.
void replace_library();

// After a fatal error: closes the output, and the host removes the
// temporaries that the run made, unless a message names one as holding the
// new library.
void discard_output();

}  // namespace primlib
