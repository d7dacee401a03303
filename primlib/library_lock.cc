#include "library_lock.h"

#include "checked_io.h"

namespace primlib {

// A lock that the host could take but did not is no reason to go on
// unguarded: the new library cannot be made safely.
void lock_libraries(const char* library_path, const char* output_path, const char* shown) {
    if (host.lock_directories_of(library_path, output_path) == LockResult::failed) {
        unable_to_create(shown);
    }
}

}  // namespace primlib
