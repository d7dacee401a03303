/*
 * Defines the shared run state; start_run rebuilds only its table, in place.
 */
#include "run_context.h"

#include <memory>

namespace thermconv {

RunContext run_context;

ComponentTable& component_table = run_context.component_table;

void start_run() { std::construct_at(&run_context.component_table); }

}  // namespace thermconv
