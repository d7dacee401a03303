// The entries of THERMLIB.DAT.
//
// Line structure has no meaning: an entry may span lines and several may
// share one. Blanks are space, tab, LF, VT, FF and CR. Each entry is read by
// one scan:
//   1. blanks, then the name: up to 9 bytes that are not blanks;
//   2. blanks, then the capital letter C;
//   3. blanks, then c_number: an optional sign and decimal digits, kept in
//      16 bits (a value outside the signed range keeps its low 16 bits);
//   4. four times, blanks and a real: an optional sign, digits with an
//      optional point (at least one digit before or after it), an optional
//      exponent (e or E, optional sign, digits). It is converted to double,
//      then rounded to the nearest single; out of the single range, the IEEE
//      rounding gives infinity with its sign or zero or a subnormal.
// A scan stops at the first part that does not match: the fields not filled
// stay zero, nothing of the failed part but its blanks is taken, and the next
// scan starts at the first character not taken. So a name token of more than
// 9 bytes begins the next entry with its tenth byte unless that byte is C.
#pragma once

#include "component_table.h"
#include "text_input.h"

namespace thermconv {

enum class ScanResult { entry, end_of_input };

// Whether the scan takes the byte into a name: it is no blank, nor the
// Ctrl-Z that ends the text.
bool is_name_byte(unsigned char c);

// A real as the scan stores it: the double read from the text, rounded to
// the nearest single.
float round_to_single(double value);

// end_of_input when only blanks are left; then nothing is written.
ScanResult scan_component_entry(TextInput& input, ComponentName& name, ComponentRecord& record);

// Fills component_table from the text, up to its capacity; the rest of the
// text is not read. Leaves count set and sort_order in reading order; a
// field that an entry does not give is zero, whatever the slot held before.
void read_components(TextInput& input);

}  // namespace thermconv
