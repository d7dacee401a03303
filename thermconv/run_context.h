// What one run of the converter holds: the components it reads and the text
// they are read from. Everything a run changes lives here, so that a run,
// a test or a fuzz input starts from the same state with one call.
#pragma once

#include "component_table.h"
#include "text_input.h"

namespace thermconv {

struct RunContext {
    ComponentTable component_table;
    TextInput component_text;
};

extern RunContext run_context;

// Empties the table, every slot zero. The text is started when its file is
// opened.
void start_run();

}  // namespace thermconv
