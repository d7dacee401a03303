/*
 * Feeds short texts to the entry scanner and checks both the fields it fills and the text it
 * leaves for the next scan. Most tests go through scan, which reads one entry into a zeroed record
 * and then drains the input. Reals are compared by bit pattern where rounding or the sign of zero
 * matters. The last test instead runs read_components twice over the shared component_table, so
 * that the second reading meets used slots.
 */
#include "component_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "component_table.h"
#include "testing/text_file.h"

namespace thermconv {
namespace {

// Comparing floats with == would take -0 for 0; the bits tell them apart.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

struct ScannedEntry {
    ScanResult result;
    ComponentName name;
    ComponentRecord record;
    std::string rest;  // the text the next scan starts with
};

ScannedEntry scan(const std::string& text) {
    testing::TextFile file(text);
    // Zeroed here because scan_component_entry does not clear the fields it fails to fill;
    // read_components does that for its own slots.
    ScannedEntry entry{};
    entry.result = scan_component_entry(file.input, entry.name, entry.record);
    // A character that the scan only peeked at is still in the input, so it shows up first in
    // rest.
    for (int c = take_char(file.input); c != end_of_text; c = take_char(file.input)) {
        entry.rest += static_cast<char>(c);
    }
    return entry;
}

TEST(ComponentScanner, RealsAreRoundedViaDoubleToSingle) {
    // This is 1 + 2^-24 + 2^-53, halfway between two doubles, with a final 1 past the 800 digits
    // kept. Without that digit the tie goes to the even double 1 + 2^-24, itself a tie between
    // singles, which ends at 1.0. With it the double goes up, and so does the single.
    const std::string tie_above_by_sticky_digit =
        "1.00000005960464488641292746251565404236316680908203125" + std::string(800, '0') + "1";
    struct Case {
        std::string text;
        std::uint32_t single;
    };
    // The largest single is 0x7F7FFFFF: 3.40282356e38 lies above it but below the halfway point to
    // 2^128, so it rounds down, while 3.4028235677973366e38 reaches infinity. In the text of 1 and
    // 1000 zeros, 800 digits are kept and the 201 dropped ones raise the scale, giving 201 - 1000
    // = -799 and the value 1.
    const Case cases[] = {
        {"1.5", 0x3FC00000},
        {"-.5e+1", 0xC0A00000},
        {"5.", 0x40A00000},
        {"+1E2", 0x42C80000},
        {"0.1", 0x3DCCCCCD},
        {"-0", 0x80000000},
        {"000.000", 0x00000000},
        // Nearest double is the halfway point of two singles; it rounds to even.
        {"1.0000000596046447755", 0x3F800000},
        {"3.40282356e38", 0x7F7FFFFF},
        {"3.4028235677973366e38", 0x7F800000},
        {"-1e39", 0xFF800000},
        {"1e400", 0x7F800000},
        {"1e99999999999999", 0x7F800000},
        {"1e-40", 0x000116C2},
        {"-1e-50", 0x80000000},
        {"0." + std::string(1000, '0') + "1e1001", 0x3F800000},
        {"1" + std::string(1000, '0') + "e-1000", 0x3F800000},
        // Digits past those kept still break the double tie upwards.
        {tie_above_by_sticky_digit, 0x3F800001},
    };
    for (const Case& c : cases) {
        // Three more reals complete the entry, so an empty rest shows that the text under test was
        // taken as one whole number.
        ScannedEntry entry = scan("N C0 " + c.text + " 0 0 0");
        EXPECT_EQ(bits(entry.record.value_1), c.single) << c.text.substr(0, 60);
        EXPECT_EQ(entry.rest, "") << c.text.substr(0, 60);
    }
}

TEST(ComponentScanner, CNumberKeepsItsLow16Bits) {
    struct Case {
        std::string text;
        std::int16_t c_number;
    };
    // 65537 is 65536 + 1 and keeps 1. For -32769 the low bits are 65536 - 32769 = 32767. The
    // numbers of 22 digits pass the 16 that the scan keeps: the last one keeps 65535, and its
    // negation in 16 bits is 1.
    const Case cases[] = {
        {"C7", 7},
        {"C +7", 7},
        {"C\n-1", -1},
        {"C32767", 32767},
        {"C32768", -32768},
        {"C65537", 1},
        {"C-32769", 32767},
        {"C-65536", 0},
        {"C0000000000000000000042", 42},
        {"C1000000000000000000001", 1},
        {"C-1000000000000000065535", 1},
    };
    for (const Case& c : cases) {
        ScannedEntry entry = scan("N " + c.text + " 1 2 3 4");
        EXPECT_EQ(entry.record.c_number, c.c_number) << c.text;
        // Digits left over from c_number would be read as the first real and move 4 out of
        // value_4.
        EXPECT_EQ(bits(entry.record.value_4), bits(4.0f)) << c.text;
    }
}

TEST(ComponentScanner, AFieldThatDoesNotMatchTakesOnlyItsBlanks) {
    struct Case {
        std::string text;
        std::int16_t c_number;
        float value_1;
        std::string rest;
    };
    // A sign, point or exponent letter is taken only after peeking has found the digit it needs,
    // so "-.x" and "e+x" are left whole. In "0x1p3" the 0 is a valid real by itself, and the next
    // real stops at x.
    const Case cases[] = {
        {"A\nB C1", 0, 0, "B C1"},
        {"A c1 2", 0, 0, "c1 2"},
        {"ABCDEFGHIJKL C1", 0, 0, "JKL C1"},
        {"ABCDEFGHIC1 2 3 4 5 N", 1, 2, " N"},
        {"A C- 5", 0, 0, "- 5"},
        {"A C+x", 0, 0, "+x"},
        {"A C1 x 3", 1, 0, "x 3"},
        {"A C1 -.x", 1, 0, "-.x"},
        {"A C1 . 5", 1, 0, ". 5"},
        {"A C1 1e+x", 1, 1, "e+x"},
        {"A C1 2E7x", 1, 2e7f, "x"},
        {"A C1 2.5.x", 1, 2.5f, ".x"},
        // No hexadecimal, infinity or not-a-number forms.
        {"A C0x7 1", 0, 0, "x7 1"},
        {"A C1 0x1p3", 1, 0, "x1p3"},
        {"A C1 inf", 1, 0, "inf"},
        {"A C1 -Infinity", 1, 0, "-Infinity"},
        {"A C1 nan", 1, 0, "nan"},
    };
    for (const Case& c : cases) {
        ScannedEntry entry = scan(c.text);
        // An entry cut short still counts as an entry; only a text with nothing but blanks gives
        // end_of_input.
        EXPECT_EQ(entry.result, ScanResult::entry) << c.text;
        EXPECT_EQ(entry.record.c_number, c.c_number) << c.text;
        EXPECT_EQ(entry.record.value_1, c.value_1) << c.text;
        EXPECT_EQ(entry.rest, c.rest) << c.text;
    }
}

TEST(ComponentScanner, OnlyBlanksLeftIsTheEndAndWritesNothing) {
    // The third text goes on after Ctrl-Z, which ends it for the scan. Its literal is split
    // because a hex escape takes in every hex digit that follows, and A is one.
    for (const std::string& text : {std::string(), std::string(" \t\r\n\v\f"),
                                    std::string(" \x1A"
                                                "A C1",
                                                5)}) {
        ScannedEntry entry = scan(text);
        EXPECT_EQ(entry.result, ScanResult::end_of_input);
        EXPECT_EQ(entry.name.bytes[0], 0);
    }
}

// Slots that an earlier reading filled: the fields a shorter entry leaves
// out are zero again, the name's tail included.
TEST(ComponentScanner, ReadingOverAnEarlierTableLeavesNothingOfIt) {
    component_table.count = 0;
    testing::TextFile full("ABCDEFGHI C7 1 2 3 4\nQ C9 5 6 7 8\n");
    read_components(full.input);
    ASSERT_EQ(component_table.count, 2);
    // Z is no real, so it stops the first entry after value_1 and becomes the name of the second.
    testing::TextFile partial("AB C3 1\nZ\n");
    read_components(partial.input);
    ASSERT_EQ(component_table.count, 2);
    // The rest of the array is zero, so comparing the whole field also finds any byte left from
    // ABCDEFGHI.
    const unsigned char ab[name_field_size] = {'A', 'B'};
    const unsigned char z[name_field_size] = {'Z'};
    EXPECT_EQ(std::memcmp(component_table.names[0].bytes, ab, name_field_size), 0);
    EXPECT_EQ(std::memcmp(component_table.names[1].bytes, z, name_field_size), 0);
    const ComponentRecord& first = component_table.records[0];
    EXPECT_EQ(first.c_number, 3);
    EXPECT_EQ(first.value_1, 1.0f);
    // The bits joined by OR are 0 only if each value is exactly +0.
    EXPECT_EQ(bits(first.value_2) | bits(first.value_3) | bits(first.value_4), 0u);
    const ComponentRecord& second = component_table.records[1];
    EXPECT_EQ(second.c_number, 0);
    EXPECT_EQ(bits(second.value_1) | bits(second.value_2) | bits(second.value_3) | bits(second.value_4), 0u);
}

}  // namespace
}  // namespace thermconv
