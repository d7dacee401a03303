// The command driver: the banner, the library name, the command question
// and the dispatch to the list, delete and add commands.
#pragma once

namespace primlib {

// Starts the run afresh (start_run) and returns the exit status of a run
// that did not end in a fatal error.
int run_manager(int argument_count, char** arguments);

// The whole run as main performs it once the process policy is set: a fatal
// error's message goes to standard error and the status is 1.
int run(int argument_count, char** arguments);

}  // namespace primlib
