// Runs that change one library take their turns.
#pragma once

namespace primlib {

// Waits until no other run changes the library at `library_path`, or the
// separate output library at `output_path` (nullptr in in-place mode), and
// holds both until the run ends. Called when the last question is answered,
// so that a run that waits for its user holds nothing, and before anything
// is read or created, so that the run reads the library as the run before
// it left it. Where the host cannot lock, the run goes on without.
//
// What the run has written is on the console before it waits, and a run
// that has to wait says so on standard error, naming the library or output
// as the user named it (`library_name`, `output_name`). A failure names
// `output_name`, the output path of the run's messages: in in-place mode
// (`output_path` nullptr) the temporary.
void lock_libraries(const char* library_path, const char* library_name, const char* output_path,
                    const char* output_name);

}  // namespace primlib
