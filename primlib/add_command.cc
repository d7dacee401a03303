#include "add_command.h"

#include "checked_io.h"

namespace primlib {

void add_command() { fatal_error(1, "Add is not built yet"); }

}  // namespace primlib
