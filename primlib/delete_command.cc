#include "delete_command.h"

#include "checked_io.h"

namespace primlib {

void delete_command() { fatal_error(1, "Delete is not built yet"); }

}  // namespace primlib
