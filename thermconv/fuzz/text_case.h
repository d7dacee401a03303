// The input of the text fuzz target, decoded, and its encoding for the seed
// corpus:
//   byte 0     the form of the rest (a TextForm, modulo 3)
//   byte 1     the host operation made to fail while the library is read:
//              0 open_read, 1 read, 2 close, other values none
//   bytes 2-3  which call of it fails: 1 + this % its calls in an
//              undisturbed run
//   then       THERMLIB.LIB as it stands; or entries, each encoded as: name
//              length, name bytes, C number (word), the bit patterns of four
//              singles (double words), of which a library is made that the
//              conversion writes; or THERMLIB.DAT, converted first.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/library_model.h"
#include "test_support/fuzz_reader.h"
#include "testing/library_builder.h"

namespace thermconv::fuzzing {

enum class TextForm : std::uint8_t { library, entries, dat };

struct TextCase {
    TextForm form = TextForm::library;
    std::uint8_t failing_operation = 0xFF;
    std::uint16_t failing_call = 0;
    std::string body;
};

inline TextCase decode_text_case(const std::uint8_t* data, std::size_t size) {
    test_support::FuzzReader reader(data, size);
    TextCase c;
    c.form = static_cast<TextForm>(reader.byte() % 3);
    c.failing_operation = reader.byte();
    c.failing_call = reader.word();
    c.body = reader.rest();
    return c;
}

inline std::string encode_text_case(const TextCase& c) {
    std::string out;
    out += static_cast<char>(c.form);
    out += static_cast<char>(c.failing_operation);
    test_support::put_word(out, c.failing_call);
    return out + c.body;
}

inline std::string encode_library_entries(const std::vector<testing::Component>& components) {
    std::string out;
    for (const testing::Component& component : components) {
        out += static_cast<char>(component.name.size() - 1);
        out += component.name;
        test_support::put_word(out, static_cast<std::uint16_t>(component.c_number));
        for (float value : {component.value_1, component.value_2, component.value_3, component.value_4}) {
            test_support::put_double_word(out, std::bit_cast<std::uint32_t>(value));
        }
    }
    return out;
}

// The library of the encoded entries, sorted by name as the conversion
// sorts, equal names in the order given. A name byte that no text holds
// becomes a zero byte, a NaN the infinity of its sign; entries past 2000
// are dropped.
inline std::string library_of_entries(const std::string& encoded) {
    test_support::FuzzReader reader(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    std::vector<testing::Component> components;
    while (!reader.empty() && components.size() < 2000) {
        testing::Component component;
        int length = 1 + reader.byte() % 9;
        for (int i = 0; i < length; ++i) {
            auto byte = reader.byte();
            component.name += is_blank_or_end(byte) ? '\0' : static_cast<char>(byte);
        }
        component.c_number = static_cast<std::int16_t>(reader.word());
        for (float* value : {&component.value_1, &component.value_2, &component.value_3, &component.value_4}) {
            std::uint32_t bits = reader.double_word();
            *value = std::bit_cast<float>(std::isnan(std::bit_cast<float>(bits)) ? bits & 0xFF800000u : bits);
        }
        components.push_back(component);
    }
    std::stable_sort(components.begin(), components.end(), component_below);
    return testing::library_bytes(components);
}

}  // namespace thermconv::fuzzing
