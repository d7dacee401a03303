// Builds the bytes of THERMLIB.LIB from the file layout alone, independent
// of the program's writer.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace thermconv::testing {

struct Component {
    std::string name;  // at most 9 bytes, may hold a zero byte
    std::int16_t c_number = 0;
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
};

inline void put_16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

inline void put_single(std::string& bytes, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    put_16(bytes, static_cast<std::uint16_t>(bits & 0xFFFF));
    put_16(bytes, static_cast<std::uint16_t>(bits >> 16));
}

// THERMLIB.LIB for these components, in this order: the count, the names in
// fields of 10 bytes, then each record's C number and four singles.
inline std::string library_bytes(const std::vector<Component>& components) {
    std::string bytes;
    put_16(bytes, static_cast<std::uint16_t>(components.size()));
    for (const Component& component : components) {
        std::string field = component.name;
        field.resize(10, '\0');
        bytes += field;
    }
    for (const Component& component : components) {
        put_16(bytes, static_cast<std::uint16_t>(component.c_number));
        put_single(bytes, component.value_1);
        put_single(bytes, component.value_2);
        put_single(bytes, component.value_3);
        put_single(bytes, component.value_4);
    }
    return bytes;
}

}  // namespace thermconv::testing
