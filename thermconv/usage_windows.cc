/*
 * Gives the help's printer lines for hosts with the Windows spooler.
 */
#include "usage.h"

namespace thermconv {

const char* const help_host_lines =
    "The listing goes to the Windows print spooler, to the printer that\n"
    "PRINTER names, or else to the default printer.\n";

}  // namespace thermconv
