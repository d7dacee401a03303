// THERMLIB.LIB, the binary components library.
//
// Little-endian, no header word, padding or trailer:
//   offset 0           2 bytes   N, the number of components, signed, 0 to 2000
//   offset 2           10 x N    N ComponentName fields, in ascending name order
//   offset 2 + 10 x N  18 x N    N ComponentRecord entries, in the same order
// The file is 2 + 28 x N bytes, at most 56002. The k-th name and the k-th
// record belong to one component. One record:
//   offset 0   2 bytes  c_number, signed
//   offset 2   4 bytes  value_1, IEEE 754 single
//   offset 6   4 bytes  value_2
//   offset 10  4 bytes  value_3
//   offset 14  4 bytes  value_4
#pragma once

#include "host.h"

namespace thermconv {

constexpr int record_size = 18;

// Writes count, then every name, then every record of component_table in
// sort_order, one write each. A write that stores less ends the run with
// library_write_error.
void write_component_library(FileHandle output);

constexpr const char* library_write_error = "\nError writing file THERMLIB.LIB.\n";

}  // namespace thermconv
