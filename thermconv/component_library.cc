/*
 * Turns component_table into the bytes of the library and back. Writing fills library_image front
 * to back, each put function returning the place for the next value, and hands it to the host in
 * one piece. Loading checks count and size first, then fills the table, and only then checks names
 * and numbers, because those checks read the table and not the bytes.
 */
#include "component_library.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "component_scanner.h"
#include "component_table.h"
#include "error_exit.h"

namespace thermconv {

namespace {

// Shifts put the low byte first whatever the byte order of the machine: 2000, which is 0x07D0,
// becomes D0 07.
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

std::uint16_t get_16(const unsigned char* in) { return static_cast<std::uint16_t>(in[0] | in[1] << 8); }

float get_single(const unsigned char* in) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(get_16(in) | get_16(in + 2) << 16));
}

ComponentRecord get_record(const unsigned char* in) {
    return {static_cast<std::int16_t>(get_16(in)), get_single(in + 2), get_single(in + 6), get_single(in + 10),
            get_single(in + 14)};
}

// The field holds the name as the text gave it, then zeros; its last byte
// is always a zero.
LibraryFault name_fault(const unsigned char* field, int& at) {
    // On a fault, at is left on the offending byte within the field, and the caller adds the
    // field's offset.
    at = name_field_size - 1;
    if (field[at] != 0) {
        return LibraryFault::name_too_long;
    }
    // Searching from the back finds the last byte that is not zero, so a zero inside the name
    // still counts as part of it and goes through is_name_byte.
    int length = name_length_limit;
    while (length > 0 && field[length - 1] == 0) {
        --length;
    }
    for (at = 0; at < length; ++at) {
        if (!is_name_byte(field[at])) {
            return LibraryFault::byte_not_in_text;
        }
    }
    return LibraryFault::none;
}

LibraryCheck check_names(int count) {
    for (int i = 0; i < count; ++i) {
        long offset = 2 + name_field_size * i;
        int at = 0;
        LibraryFault fault = name_fault(component_table.names[i].bytes, at);
        if (fault != LibraryFault::none) {
            return {fault, offset + at};
        }
        // Only a greater predecessor is a fault, so equal names pass. The offset is that of the
        // later field: for i = 3 it is 2 + 10 x 3 = 32.
        if (i > 0 && compare_component_names(static_cast<std::int16_t>(i - 1), static_cast<std::int16_t>(i)) > 0) {
            return {LibraryFault::names_out_of_order, offset};
        }
    }
    return {LibraryFault::none, 0};
}

LibraryCheck check_records(int count) {
    long start = 2 + name_field_size * count;
    for (int i = 0; i < count; ++i) {
        const ComponentRecord& record = component_table.records[i];
        const float values[] = {record.value_1, record.value_2, record.value_3, record.value_4};
        for (int v = 0; v < 4; ++v) {
            if (std::isnan(values[v])) {
                // For value_3 of the second of two records this gives 22 + 18 + 2 + 8 = 50.
                return {LibraryFault::not_a_number, start + record_size * i + 2 + 4 * v};
            }
        }
    }
    return {LibraryFault::none, 0};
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

LibraryCheck load_component_library(const unsigned char* bytes, long long size) {
    if (size < 2) {
        return {LibraryFault::too_short, 0};
    }
    // Read as signed, so the bytes FF FF give -1 and are refused.
    int count = static_cast<std::int16_t>(get_16(bytes));
    if (count < 0 || count > component_capacity) {
        return {LibraryFault::count_out_of_range, 0};
    }
    // The copying below has no bounds checks of its own and relies on this equality: 3 components
    // need exactly 86 bytes. Up to here the table is untouched; a fault found later leaves it
    // filled.
    if (size != 2 + (name_field_size + record_size) * count) {
        return {LibraryFault::wrong_length, 0};
    }
    ComponentTable& table = component_table;
    table.count = static_cast<std::int16_t>(count);
    const unsigned char* records = bytes + 2 + name_field_size * count;
    for (int i = 0; i < count; ++i) {
        std::memcpy(table.names[i].bytes, bytes + 2 + name_field_size * i, name_field_size);
        table.records[i] = get_record(records + record_size * i);
        table.sort_order[i] = static_cast<std::int16_t>(i);
    }
    LibraryCheck names = check_names(count);
    return names.fault != LibraryFault::none ? names : check_records(count);
}

}  // namespace thermconv
