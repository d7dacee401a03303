/*
 * Keeps a run's state in one object, whose references stay usable after start_run rebuilds it in
 * place.
 */
#include "run_context.h"

#include <new>

namespace primlib {

RunContext run_context;

ManagerState& manager = run_context.manager;
OutputLibrary& output_library = run_context.output_library;
unsigned char (&record_buffer)[record_buffer_size] = run_context.record_buffer;

void start_run() { ::new (&run_context) RunContext; }

}  // namespace primlib
