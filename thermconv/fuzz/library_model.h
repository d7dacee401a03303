// THERMLIB.LIB as the fuzz targets read it, from the file layout alone:
// the count, the name fields and their order, and whether the conversion
// could have written a library at all.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "testing/library_builder.h"

namespace thermconv::fuzzing {

constexpr std::size_t name_size = 10;
constexpr std::size_t record_bytes = 18;
constexpr std::size_t entry_size = name_size + record_bytes;

inline int count_of(const std::string& library) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(library[0]) | static_cast<unsigned char>(library[1])
                                                                                  << 8);
}

// Name fields compare as the text before their first zero byte, unsigned.
inline bool name_below(const char* a, const char* b) {
    std::size_t la = strnlen(a, name_size), lb = strnlen(b, name_size);
    int order = std::memcmp(a, b, std::min(la, lb));
    return order < 0 || (order == 0 && la < lb);
}

inline bool component_below(const testing::Component& a, const testing::Component& b) {
    std::string field_a = a.name, field_b = b.name;
    field_a.resize(name_size, '\0');
    field_b.resize(name_size, '\0');
    return name_below(field_a.data(), field_b.data());
}

inline bool is_blank_or_end(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

// A text name token gives the field: 1 to 9 bytes that are no blank and no
// Ctrl-Z (zero bytes among them), then zeros.
inline bool field_from_text(const char* field) {
    std::size_t length = name_size;
    while (length > 0 && field[length - 1] == '\0') {
        --length;
    }
    return length < name_size &&
           std::none_of(field, field + length, [](char c) { return is_blank_or_end(static_cast<unsigned char>(c)); });
}

inline bool writable_library(const std::string& library) {
    if (library.size() < 2) {
        return false;
    }
    int count = count_of(library);
    if (count < 0 || count > 2000 || library.size() != 2 + entry_size * static_cast<std::size_t>(count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const char* name = library.data() + 2 + name_size * i;
        if (!field_from_text(name) || (i > 0 && name_below(name, name - name_size))) {
            return false;
        }
    }
    const char* records = library.data() + 2 + name_size * count;
    for (int i = 0; i < count; ++i) {
        for (int v = 0; v < 4; ++v) {
            std::uint32_t bits;
            std::memcpy(&bits, records + record_bytes * i + 2 + 4 * v, 4);
            if (std::isnan(std::bit_cast<float>(bits))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace thermconv::fuzzing
