// The add command: A[p1[,p2]] merges the run of primitives from the entry of
// ID p1 to the entry of ID p2 (all by default) of a source library into the
// library, replacing equal IDs and inserting new ones in order.
//
// Every record of the result is read whole and written in ID order, each on
// the next paragraph boundary, so the output is always a valid library: the
// header is written with provisional offsets, the records follow, and the
// final offset table is written over the provisional one.
#pragma once

namespace primlib {

void add_command();

}  // namespace primlib
