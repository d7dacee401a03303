// The library as text on the in-memory host: the text of every library the
// conversion writes converts back to the same bytes, and every other library
// is refused with its first fault.
#include "library_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "component_table.h"
#include "conversion.h"
#include "error_exit.h"
#include "run_context.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace thermconv {
namespace {

using testing::Component;
using testing::library_bytes;
using testing::MemoryHost;
using testing::Operation;
using namespace std::string_literals;

constexpr float infinity = std::numeric_limits<float>::infinity();

// Shared by the tests and overwritten by each call; at 192000 bytes it is kept off the stack.
char text[library_text_limit];

// The text of `library` as THERMLIB.LIB, or the refusal's words.
std::string text_of(const std::string& library, std::string& refusal) {
    // Each call starts a run of its own on a new host, so nothing carries over from the library
    // before it.
    start_run();
    MemoryHost memory;
    memory.files["THERMLIB.LIB"] = library;
    try {
        // Built from pointer and length, because the text is not closed by a zero and names may
        // put zero bytes inside it.
        return {text, library_text("THERMLIB.LIB", text)};
    } catch (const ErrorExit& error) {
        // The refusal is set only here. A caller passes an empty string, and finding it still
        // empty means that the library was accepted.
        refusal = error.message;
        return "";
    }
}

// THERMLIB.LIB as the conversion writes it from `dat`.
std::string converted(const std::string& dat) {
    start_run();
    MemoryHost memory;
    memory.files["THERMLIB.DAT"] = dat;
    // Declines the listing, so the run needs nothing beyond the conversion.
    memory.console_input = "n\n";
    EXPECT_EQ(run_program(), 0);
    return memory.files["THERMLIB.LIB"];
}

void expect_round_trip(const std::string& library, const char* label) {
    std::string refusal;
    std::string dat = text_of(library, refusal);
    // A failed ASSERT leaves only this helper: the conversion of a refused library is skipped, and
    // the caller goes on with its next case.
    ASSERT_EQ(refusal, "") << label;
    EXPECT_EQ(converted(dat), library) << label << "\n" << dat;
}

// Gives exact singles by their bits, where a decimal literal would hide which one is meant:
// single(1) is the smallest above zero.
float single(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(LibraryText, IsOneLineAnEntryInTheLibrarysOrder) {
    std::string refusal;
    // 0x15ae43fd is the single whose shortest digits, 7.038531e-26, come back as its neighbour
    // when read through a double, so its line must show nine digits.
    std::string library = library_bytes({{std::string(1, '\0'), 32767, single(0x15ae43fd), 0, 0, 0},
                                         {std::string("A\0Z", 3), 7, 1000, 155, -55, 0.25f},
                                         {"ABCDEFGHI", -32768, infinity, -infinity, FLT_MAX, single(1)},
                                         {"B", 2, 1.5f, -0.0f, 0.1f, 1e-7f}});
    // The s suffix keeps the whole literal, which would otherwise end at its first zero byte.
    // Every name is filled to ten columns, so the nine-byte one has a single blank before its C.
    EXPECT_EQ(text_of(library, refusal),
              "\0         C32767 7.03853069e-26 0 0 0\n"
              "A\0Z       C7 1000 155 -55 0.25\n"
              "ABCDEFGHI C-32768 1e+39 -1e+39 3.4028235e+38 1e-45\n"
              "B         C2 1.5 -0 0.1 1e-07\n"s);
}

TEST(LibraryText, ConvertsBackToTheSameBytes) {
    std::vector<Component> names;
    // Besides the lengths, these try bytes above 0x7F, both cases of a letter, and names that look
    // like a number or a C field.
    const char* const name_cases[] = {"A", "AB", "ABCDEFGHI", "\x7F\x80\xFF", "c", "C", "C1", "-1.5", "!"};
    for (const char* name : name_cases) {
        names.push_back({name, 1});
    }
    // Lengths are given because a plain literal would stop at the first zero. The last name ends
    // in a zero, which its field cannot tell from padding.
    const std::string zero_inside[] = {std::string(1, '\0'), std::string("\0\0X", 3), std::string("A\0B", 3),
                                       std::string("A\0\0\0\0\0\0\0Z", 9), std::string("ABCDEFGH\0", 9)};
    for (const std::string& name : zero_inside) {
        names.push_back({name, 2});
    }
    std::vector<Component> sorted = names;
    // A library's names are ordered only up to their first zero byte, so A and A, zero, B are
    // equal and must stay as they were added; hence the stable sort on c_str. std::string compares
    // bytes as unsigned, which puts 0x7F after the letters.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Component& a, const Component& b) {
        return std::string(a.name.c_str()) < std::string(b.name.c_str());
    });
    struct Case {
        const char* label;
        std::vector<Component> library;
    };
    // Among the equal names, D zero B stands before D zero A and the integers run 2, 1, 1, 3, so a
    // sort that looked past the zero or at the integer would change the bytes. The edges are the
    // smallest and largest subnormal, the smallest normal and the largest single, with both signs.
    const Case cases[] = {
        {"no entries", {}},
        {"names of 1 to 9 bytes, zero bytes inside", sorted},
        {"equal names in the library's order",
         {{"D", 2}, {std::string("D\0B", 3), 1}, {"D", 1}, {std::string("D\0A", 3), 3}}},
        {"integers", {{"I", -32768}, {"I", -1}, {"I", 0}, {"I", 32767}}},
        {"signed zeros and infinities", {{"Z", 0, 0.0f, -0.0f, infinity, -infinity}}},
        {"edges of the single range",
         {{"E", 0, single(1), single(0x007FFFFF), FLT_MIN, FLT_MAX},
          {"E", 0, -single(1), -single(0x007FFFFF), -FLT_MIN, -FLT_MAX}}},
        {"shortest digits that read back otherwise through a double",
         {{"R", 0, single(0x15ae43fd), single(0x95ae43fd), 0.1f, 1e-7f}}},
    };
    for (const Case& c : cases) {
        expect_round_trip(library_bytes(c.library), c.label);
    }
}

TEST(LibraryText, SinglesThroughTheWholeRangeReadBackExactly) {
    // Bit patterns strided through the whole range, 2000 entries of four at
    // a time; the NaN among them are left out.
    std::vector<Component> library;
    // Kept across the rounds, so each library continues where the last one ended.
    std::uint64_t bits = 0;
    for (int round = 0; round < 8; ++round) {
        library.clear();
        // Every entry has the same name, so the order of the values is free and the conversion
        // must leave it alone.
        while (library.size() < 2000) {
            float values[4];
            for (float& value : values) {
                do {
                    // Step n has n in both halves, so high and low bits change together. Step
                    // 0x7F80 gives 0x7F807F80, the first NaN met; 128 steps are skipped there,
                    // since a library with a NaN would be refused.
                    bits += 0x10001;
                    value = single(static_cast<std::uint32_t>(bits));
                } while (value != value);
            }
            library.push_back({"V", 0, values[0], values[1], values[2], values[3]});
        }
        expect_round_trip(library_bytes(library), "strided singles");
    }
}

TEST(LibraryText, RefusesALibraryTheConversionCannotWrite) {
    // The offsets below follow from this layout: the count at 0, names at 2 and 12, records at 22
    // and 40. A record is a two-byte integer and four singles, so the second single of A is at 28
    // and the last of B at 54.
    const std::string sound = library_bytes({{"A", 1, 1, 2, 3, 4}, {"B", 2, 5, 6, 7, 8}});
    auto with_byte = [&](std::size_t offset, char byte) {
        std::string bytes = sound;
        bytes[offset] = byte;
        return bytes;
    };
    auto with_single = [&](std::size_t offset, std::uint32_t bits) {
        std::string bytes = sound;
        for (int i = 0; i < 4; ++i) {
            // Low byte first, as the library stores it: 0x7FC00000 becomes 00 00 C0 7F.
            bytes[offset + i] = static_cast<char>(bits >> 8 * i);
        }
        return bytes;
    };
    // The length is right for 2001 entries, so the count alone is at fault. It is 0x07D1, stored
    // as D1 07.
    std::string two_thousand_and_one(2 + 28 * 2001, '\0');
    two_thousand_and_one[0] = static_cast<char>(2001 & 0xFF);
    two_thousand_and_one[1] = static_cast<char>(2001 >> 8);
    struct Case {
        const char* label;
        std::string library;
        std::string refusal;
    };
    // Most cases spoil one thing in the sound library. Byte 11 is the last of the first name's
    // field, so an X there makes ten bytes. Byte 9 lies among the zeros after A, and the message
    // gives both the field's start and the byte itself. A 0 at byte 12 turns B into a name that
    // sorts before A.
    const Case cases[] = {
        {"empty file", "", "too short for the count"},
        {"one byte", "\x01", "too short for the count"},
        {"negative count", library_bytes({}).replace(0, 2, "\xFF\xFF"), "the count -1 is outside 0 to 2000"},
        {"count over 2000", two_thousand_and_one, "the count 2001 is outside 0 to 2000"},
        {"a byte short", sound.substr(0, sound.size() - 1), "57 bytes, where the count 2 takes 58"},
        {"a byte over", sound + '\0', "59 bytes, where the count 2 takes 58"},
        {"name of 10 bytes", with_byte(11, 'X'), "the name at byte 2 is longer than 9 bytes"},
        {"a blank in a name", with_byte(13, ' '), "the name at byte 12 holds a blank or Ctrl-Z (0x20 at byte 13)"},
        {"a byte after the name's zeros", with_byte(9, '\t'),
         "the name at byte 2 holds a blank or Ctrl-Z (0x09 at byte 9)"},
        {"Ctrl-Z in a name", with_byte(2, '\x1A'), "the name at byte 2 holds a blank or Ctrl-Z (0x1A at byte 2)"},
        {"names out of order", with_byte(12, '0'), "the name at byte 12 sorts before the one above it"},
        {"quiet NaN", with_single(28, 0x7FC00000), "the real at byte 28 is not a number"},
        {"negative signalling NaN", with_single(54, 0xFF800001), "the real at byte 54 is not a number"},
    };
    for (const Case& c : cases) {
        std::string refusal;
        EXPECT_EQ(text_of(c.library, refusal), "") << c.label;
        EXPECT_EQ(refusal, c.refusal) << c.label;
    }
    // Cut at any length, a library is refused by its length.
    for (std::size_t length = 0; length < sound.size(); ++length) {
        std::string refusal;
        text_of(sound.substr(0, length), refusal);
        EXPECT_NE(refusal, "") << length;
    }
}

TEST(LibraryText, HostFailuresAreRefusals) {
    // Goes in step with the refusals below it: a failed close is reported like a failed read,
    // although all the bytes had arrived.
    const Operation failing[] = {Operation::open_read, Operation::read, Operation::close};
    const char* const refusals[] = {"not found", "cannot be read", "cannot be read"};
    for (int i = 0; i < 3; ++i) {
        start_run();
        MemoryHost memory;
        memory.files["THERMLIB.LIB"] = library_bytes({{"A"}});
        memory.fail(failing[i], 1);
        try {
            library_text("THERMLIB.LIB", text);
            ADD_FAILURE() << refusals[i];
        } catch (const ErrorExit& error) {
            EXPECT_STREQ(error.message, refusals[i]);
        }
        // No file may stay open after a refusal, even when the read failed before the close was
        // reached.
        EXPECT_EQ(memory.open_file_count(), 0) << refusals[i];
    }
}

}  // namespace
}  // namespace thermconv
