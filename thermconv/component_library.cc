#include "component_library.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "component_table.h"
#include "error_exit.h"

namespace thermconv {

namespace {

unsigned char* put_16(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    return out + 2;
}

unsigned char* put_single(unsigned char* out, float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    out = put_16(out, static_cast<std::uint16_t>(bits));
    return put_16(out, static_cast<std::uint16_t>(bits >> 16));
}

unsigned char* put_record(unsigned char* out, const ComponentRecord& record) {
    out = put_16(out, static_cast<std::uint16_t>(record.c_number));
    out = put_single(out, record.value_1);
    out = put_single(out, record.value_2);
    out = put_single(out, record.value_3);
    return put_single(out, record.value_4);
}

// The whole library, built before it is written.
unsigned char library_image[2 + (name_field_size + record_size) * component_capacity];

}  // namespace

void write_component_library(FileHandle output) {
    const ComponentTable& table = component_table;
    unsigned char* next = put_16(library_image, static_cast<std::uint16_t>(table.count));
    for (int i = 0; i < table.count; ++i) {
        std::memcpy(next, table.names[table.sort_order[i]].bytes, name_field_size);
        next += name_field_size;
    }
    for (int i = 0; i < table.count; ++i) {
        next = put_record(next, table.records[table.sort_order[i]]);
    }
    if (!host.write(output, library_image, static_cast<std::size_t>(next - library_image))) {
        error_exit(library_write_error);
    }
}

}  // namespace thermconv
