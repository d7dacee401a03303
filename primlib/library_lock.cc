#include "library_lock.h"

#include "checked_io.h"
#include "manager_state.h"

namespace primlib {

// A lock that the host could take but did not is no reason to go on
// unguarded: the new library cannot be made safely.
void lock_libraries(const char* output_path) {
    if (host.lock_directories_of(manager.library_path, output_path) == LockResult::failed) {
        unable_to_create(output_path ? output_path : manager.library_path);
    }
}

}  // namespace primlib
