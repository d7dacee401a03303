// The run of thermconv: THERMLIB.DAT in the current directory is converted
// to THERMLIB.LIB, then the printed listing is offered.
#pragma once

namespace thermconv {

// Ends by returning after the listing, or with ErrorExit on an error.
void convert_component_library();

}  // namespace thermconv
