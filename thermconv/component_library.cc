#include "component_library.h"

#include <bit>
#include <cstdint>

#include "component_table.h"
#include "error_exit.h"

namespace thermconv {

namespace {

void write_or_fail(FileHandle output, const void* bytes, std::size_t size) {
    if (!host.write_file(output, bytes, size)) {
        error_exit(library_write_error);
    }
}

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

void encode_record(const ComponentRecord& record, unsigned char (&out)[record_size]) {
    unsigned char* next = put_16(out, static_cast<std::uint16_t>(record.c_number));
    next = put_single(next, record.value_1);
    next = put_single(next, record.value_2);
    next = put_single(next, record.value_3);
    put_single(next, record.value_4);
}

}  // namespace

void write_component_library(FileHandle output) {
    const ComponentTable& table = component_table;
    unsigned char count[2];
    put_16(count, static_cast<std::uint16_t>(table.count));
    write_or_fail(output, count, sizeof count);
    for (int i = 0; i < table.count; ++i) {
        write_or_fail(output, table.names[table.sort_order[i]].bytes, name_field_size);
    }
    for (int i = 0; i < table.count; ++i) {
        unsigned char record[record_size];
        encode_record(table.records[table.sort_order[i]], record);
        write_or_fail(output, record, sizeof record);
    }
}

}  // namespace thermconv
