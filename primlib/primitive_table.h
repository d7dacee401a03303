// The table of primitives that the catalogue lists and that the delete and
// add commands show before they change a library, on the list stream:
// "\n ID:     PRIMITIVE NAME:", a line of 64 hyphens, a row "% -8d %s\n" per
// primitive.
#pragma once

#include <cstdint>

#include "checked_io.h"
#include "library_format.h"

namespace primlib {

// Rows for entries first to end - 1 of the library open as `file`.
void print_primitive_table(const OpenFile& file, std::int16_t first, std::int16_t end, const PrimitiveId* ids,
                           const std::int16_t* offsets);

}  // namespace primlib
