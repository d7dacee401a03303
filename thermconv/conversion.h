// The run of thermconv: THERMLIB.DAT in the current directory is converted
// to THERMLIB.LIB, then the printed listing is offered.
#pragma once

namespace thermconv {

// Ends by returning after the listing, or with ErrorExit on an error.
void convert_component_library();

// The whole run with its error exit: an error's message goes to the console.
// Returns the exit status, 0 or 1.
int run_program();

}  // namespace thermconv
