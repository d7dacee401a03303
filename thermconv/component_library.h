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
//
// A library read back is held to what the conversion writes: a count of 0 to
// 2000, exactly 2 + 28 x N bytes, names in ascending order (equal ones in any
// order), each of 1 to 9 bytes that the text can hold (no blank, no Ctrl-Z;
// a zero byte may stand inside, the field is zero behind the last byte that
// is not), and no NaN, which no text gives.
#pragma once

#include "component_table.h"
#include "host.h"

namespace thermconv {

constexpr int record_size = 18;
constexpr int library_size_limit = 2 + (name_field_size + record_size) * component_capacity;

// Writes count, then every name, then every record of component_table in
// sort_order, all in one write. A write that stores less ends the run with
// library_write_error.
void write_component_library(FileHandle output);

constexpr const char* library_write_error = "\nError writing file THERMLIB.LIB.\n";

// The first thing that keeps a library from being one the conversion
// writes, in the order the library is read: count, length, then each name
// and each record. `offset` is the byte where it stands: the count, the name
// field, the byte in a name, the single.
enum class LibraryFault {
    none,
    too_short,
    count_out_of_range,
    wrong_length,
    name_too_long,
    byte_not_in_text,
    names_out_of_order,
    not_a_number
};
struct LibraryCheck {
    LibraryFault fault;
    long offset;
};

// Puts the library `bytes` (`size` of them, all there when size is at most
// library_size_limit) into component_table in the library's order, sort_order
// the identity, and checks it.
LibraryCheck load_component_library(const unsigned char* bytes, long long size);

}  // namespace thermconv
