// Runs that change one library take their turns.
#pragma once

namespace primlib {

// Waits until no other run changes the library at `library_path`, or the
// separate output library at `output_path` (nullptr in in-place mode), and
// holds both until the run ends; a failure names `shown`. Called when the last question is answered, so that a run that
// waits for its user holds nothing, and before anything is read or created,
// so that the run reads the library as the run before it left it. Where the
// host cannot lock, the run goes on without.
void lock_libraries(const char* library_path, const char* output_path, const char* shown);

}  // namespace primlib
