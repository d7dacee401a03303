// The delete command: Dp1[,p2] removes the run of primitives from the entry
// of ID p1 to the entry of ID p2.
#pragma once

namespace primlib {

void delete_command();

}  // namespace primlib
