// The list command (T, or an empty command) and the primitive table printer
// that the delete and add commands share.
//
// Catalogue, on the list stream:
//   "\nList content of the Morvel Primitive Librairies:\n"
//   per library: "\nLibrary %s with modules:\n", the table, "\nTotal %d primitives\n"
// Table: "\n ID:     PRIMITIVE NAME:", a line of 64 hyphens, a row "% -8d %s\n"
// per primitive.
#pragma once

#include <cstdint>

#include "checked_io.h"
#include "library_format.h"

namespace primlib {

// Lists one library, or every library that the name part matches; returns
// the exit status 0.
int list_command();

// Rows for entries first to end - 1 of the library open as `file`.
void print_primitive_table(const OpenFile& file, std::int16_t first, std::int16_t end,
                           const PrimitiveId* ids, const std::int16_t* offsets);

}  // namespace primlib
