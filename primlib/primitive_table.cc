#include "primitive_table.h"

#include <cstring>

#include "manager_state.h"

namespace primlib {
namespace {

// The row "% -8d %s\n": the ID with a blank or a minus sign in front,
// left-aligned in 8 columns, a blank, the name.
void format_row(char* row, std::int16_t id, const char* name) {
    char digits[8];
    int count = 0;
    int value = id < 0 ? -id : id;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    char* at = row;
    *at++ = id < 0 ? '-' : ' ';
    while (count > 0) {
        *at++ = digits[--count];
    }
    while (at < row + 8) {
        *at++ = ' ';
    }
    *at++ = ' ';
    std::size_t length = std::strlen(name);
    std::memcpy(at, name, length);
    at[length] = '\n';
    at[length + 1] = '\0';
}

}  // namespace

void print_primitive_table(const OpenFile& file, std::int16_t first, std::int16_t end, const PrimitiveId* ids,
                           const std::int16_t* offsets) {
    // A row holds the longest name a record can carry.
    static char row[record_buffer_size + 16];
    write_text(manager.list_stream, "\n ID:     PRIMITIVE NAME:");
    write_text(manager.list_stream, "\n----------------------------------------------------------------\n");
    for (std::int16_t i = first; i < end; ++i) {
        read_record(file, record_position(offsets[i]));
        format_row(row, ids[i], record_name());
        write_text(manager.list_stream, row);
    }
}

}  // namespace primlib
