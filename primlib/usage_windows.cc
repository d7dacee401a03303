/*
 * Supplies the help line on wildcards that need no quotes.
 */
#include "usage.h"

namespace primlib {

const char* const help_host_lines = "Wildcards reach primlib as typed, with no quotes: primlib * T\n";

}  // namespace primlib
