// The input of the conversion fuzz target, decoded, and its encoding for the
// seed corpus:
//   byte 0     the host operation made to fail (an Operation); other values: none
//   bytes 1-2  which call of it fails: 1 + this % its calls in an undisturbed run
//   byte 3     flags
//   then       the console input, up to a NUL byte
//   then       THERMLIB.DAT as it stands, or, with the entries flag, entries
//              each encoded as: name length, name bytes, C number (word), the
//              bit patterns of four singles (double words), a layout byte.
// Entries give text whose library is known exactly; raw text reaches every
// corner of the scan.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support/fuzz_reader.h"
#include "testing/library_builder.h"

namespace thermconv::fuzzing {

enum CaseFlag : std::uint8_t {
    no_text = 1,          // THERMLIB.DAT is missing
    lower_case_name = 2,  // it is stored as thermlib.dat
    old_library = 4,      // a THERMLIB.LIB is there before the run
    entries = 8,          // the text is encoded entries
    lock_held = 16,       // another run holds the directory when the run comes to it
};

constexpr std::uint8_t no_failure = 0xFF;

struct ConversionCase {
    std::uint8_t failing_operation = no_failure;
    std::uint16_t failing_call = 0;
    std::uint8_t flags = 0;
    std::string console;
    std::string text;  // raw, or the entry encoding
};

inline ConversionCase decode_case(const std::uint8_t* data, std::size_t size) {
    test_support::FuzzReader reader(data, size);
    ConversionCase c;
    c.failing_operation = reader.byte();
    c.failing_call = reader.word();
    c.flags = reader.byte();
    c.console = reader.until('\0');
    c.text = reader.rest();
    return c;
}

inline std::string encode_case(const ConversionCase& c) {
    std::string out;
    out += static_cast<char>(c.failing_operation);
    test_support::put_word(out, c.failing_call);
    out += static_cast<char>(c.flags);
    return out + c.console + '\0' + c.text;
}

// Name bytes are printable and not blank: 0x21 + byte % 94.
constexpr int name_first = 0x21;
constexpr int name_choices = 94;

struct EncodedEntry {
    std::string name;  // 1 to 9 bytes from 0x21 to 0x7E
    std::int16_t c_number = 0;
    float values[4] = {};
    std::uint8_t layout = 0;
};

inline std::string encode_entries(const std::vector<EncodedEntry>& entries) {
    std::string out;
    for (const EncodedEntry& entry : entries) {
        out += static_cast<char>(entry.name.size() - 1);
        for (char c : entry.name) {
            out += static_cast<char>(c - name_first);
        }
        test_support::put_word(out, static_cast<std::uint16_t>(entry.c_number));
        for (float value : entry.values) {
            test_support::put_double_word(out, std::bit_cast<std::uint32_t>(value));
        }
        out += static_cast<char>(entry.layout);
    }
    return out;
}

// A real as text that reads back as exactly `value`; NaN, which no text
// gives, is written as 0. Nine significant digits bring every single back.
inline std::string real_text(float& value) {
    if (std::isnan(value)) {
        value = 0;
        return "0";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-1e999" : "1e999";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The text the encoded entries stand for, and the components it holds in
// reading order.
inline void decode_entries(const std::string& encoded, std::string& text, std::vector<testing::Component>& components) {
    static const char* const blanks[] = {" ", "\t", "\n", "\r\n", " \v ", "\f\t"};
    test_support::FuzzReader reader(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    while (!reader.empty()) {
        testing::Component component;
        int length = 1 + reader.byte() % 9;
        for (int i = 0; i < length; ++i) {
            component.name += static_cast<char>(name_first + reader.byte() % name_choices);
        }
        component.c_number = static_cast<std::int16_t>(reader.word());
        float* values[] = {&component.value_1, &component.value_2, &component.value_3, &component.value_4};
        std::string reals[4];
        for (int i = 0; i < 4; ++i) {
            *values[i] = std::bit_cast<float>(reader.double_word());
            reals[i] = real_text(*values[i]);
        }
        std::uint8_t layout = reader.byte();
        const std::string blank = blanks[layout % 6];
        text += component.name + blank + "C" + ((layout & 8) ? " " : "") + std::to_string(component.c_number);
        for (const std::string& real : reals) {
            text += blank + real;
        }
        text += blank;
        components.push_back(component);
    }
}

}  // namespace thermconv::fuzzing
