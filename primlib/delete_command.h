// The delete command: Dp1[,p2] removes the run of primitives from the entry
// of ID p1 to the entry of ID p2.
//
// The kept records are not parsed: the new header is followed by the two
// byte spans of the library in front of and behind the deleted run, and the
// offsets are corrected by arithmetic. That rests on the layout a valid
// library has (records in ID order from header_paragraphs(N) on, each on a
// paragraph boundary and ending where the next may begin); a library without
// it is refused before anything is written to the output.
#pragma once

namespace primlib {

void delete_command();

}  // namespace primlib
