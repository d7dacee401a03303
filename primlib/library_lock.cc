#include "library_lock.h"

#include <cstdio>
#include <cstring>

#include "checked_io.h"

namespace primlib {
namespace {

// The paths locked and the names a wait notice gives for them.
const char* locked_paths[2];
const char* locked_names[2];

void say_waiting(const char* path) {
    const char* name = path == locked_paths[1] ? locked_names[1] : locked_names[0];
    char line[field_size + 32];
    int length = std::snprintf(line, sizeof line, "Waiting for another run on %s\n", name);
    // A notice that cannot be shown changes nothing of the run.
    if (length > 0) {
        static_cast<void>(host.write_text(standard_error, line, std::strlen(line)));
    }
}

}  // namespace

// A lock that the host could take but did not is no reason to go on
// unguarded: the new library cannot be made safely.
void lock_libraries(const char* library_path, const char* library_name, const char* output_path,
                    const char* output_name) {
    locked_paths[0] = library_path;
    locked_paths[1] = output_path;
    locked_names[0] = library_name;
    locked_names[1] = output_name;
    flush_text();
    if (host.lock_directories_of(library_path, output_path, say_waiting) == LockResult::failed) {
        unable_to_create(output_name);
    }
}

}  // namespace primlib
