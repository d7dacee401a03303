// What one run of the manager holds from step to step: its arguments and
// names, the output library, the tables and the record a command works on,
// and the buffers of the checked transfers; so that a run, a test or a fuzz
// input starts from the same state with one call. Scratch that one step fills
// before it reads it stays with its code, and what the host knows of the run
// stays in the host.
#pragma once

#include "checked_io.h"
#include "library_format.h"
#include "manager_state.h"
#include "output_library.h"

namespace primlib {

struct RunContext {
    ManagerState manager;
    OutputLibrary output_library;
    // The library a command reads (list, delete); the add command's source.
    PackedLibraryIndex packed_index;
    // The add command's library, and the index it merges the source into.
    OpenFile merged_library;
    LibraryIndex merged_index;
    unsigned char record_buffer[record_buffer_size];
    TransferBuffers io;
};

extern RunContext run_context;

// Starts a run with nothing named, opened or buffered. Only what the fields
// start with is set: the tables, the record and the buffers are written
// before they are read, and their pages stay untouched until a run needs
// them.
void start_run();

}  // namespace primlib
