// What one run of the converter holds from step to step: the components it
// reads and the text they are read from; so that a run, a test or a fuzz
// input starts from the same state with one call. The images a library is
// written from or read into are filled by one step before it reads them, and
// stay with their code.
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
