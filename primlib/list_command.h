// The list command (T, or an empty command).
//
// Catalogue, on the list stream:
//   "\nList content of the Morvel Primitive Librairies:\n"
//   per library: "\nLibrary %s with modules:\n", the table (primitive_table.h),
//   "\nTotal %d primitives\n"
#pragma once

namespace primlib {

// Lists one library, or every library that the name part matches; returns
// the exit status 0.
int list_command();

}  // namespace primlib
