/*
 * Gives the help's printer lines for hosts that print through lp.
 */
#include "usage.h"

namespace thermconv {

const char* const help_host_lines =
    "The listing goes to the print spooler through lp, to the printer that\n"
    "LPDEST or PRINTER name, or else to the spooler's default.\n";

}  // namespace thermconv
