/*
 * Supplies the help line on quoting wildcards against shell expansion.
 */
#include "usage.h"

namespace primlib {

const char* const help_host_lines = "Quote wildcards so that the shell leaves them to primlib: primlib '*' T\n";

}  // namespace primlib
