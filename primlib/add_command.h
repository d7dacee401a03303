// The add command: A[p1[,p2]] merges the run of primitives from the entry of
// ID p1 to the entry of ID p2 (all by default) of a source library.
#pragma once

namespace primlib {

void add_command();

}  // namespace primlib
