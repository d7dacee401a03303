/*
 * Checks the layout arithmetic, the reading of an index and of single records, and the writing of
 * headers, byte by byte against files kept in memory. LibraryFile puts given bytes under a fixed
 * path and opens them; LibraryWriter adds an output whose content is read back after a flush.
 * Malformed files are made by changing or cutting one good library, so each case differs from it
 * in the one rule it tests.
 */
#include "library_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

TEST(LibraryLayout, HeaderParagraphsAndRecordPosition) {
    // The counts stand on both sides of a step: 3 entries need 14 bytes and 4 need 18, 7 need 30
    // and 8 need 34. The full 1000 need 4002 bytes, just over 250 paragraphs.
    const int paragraphs[][2] = {{0, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {1000, 251}};
    for (const auto& p : paragraphs) {
        SCOPED_TRACE(p[0]);
        EXPECT_EQ(header_paragraphs(p[0]), p[1]);
    }
    EXPECT_EQ(record_position(1), 16);
    EXPECT_EQ(record_position(32767), 524272);
    // The take-from-source mark is converted like any other number; record_position itself checks
    // nothing.
    EXPECT_EQ(record_position(-1), -16);
}

// The recorded transfer sizes show how often the file was read or written:
// a small library in one read, a header in one write.
class LibraryFile : public ::testing::Test {
protected:
    void SetUp() override { std::strcpy(library.path, "LIB.PRI"); }
    // Opens `bytes` as the library, positioned at byte 0.
    const OpenFile& open(const std::string& bytes) {
        fake.files[library.path] = bytes;
        EXPECT_EQ(open_input(library), Opened::opened);
        // Drops whatever opening the file recorded, so that a test sees the transfers of its own
        // reads alone.
        fake.transfers.clear();
        return library;
    }
    std::string bad_format_message() const { return std::string("\nBad format of ") + library.path + "\n"; }
    std::string eof_message() const { return std::string("\nEOF encountered in file ") + library.path + "\n"; }

    MemoryHost fake;
    OpenFile library;
};

// The header takes 10 bytes, so the first record starts at byte 16. Its 26 bytes end at 42, which
// puts the second at 48, and the file ends at byte 72. That is why the offsets are 1 and 3.
const std::string two_gates = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}});

TEST_F(LibraryFile, ReadsTheIndexInEitherForm) {
    PackedLibraryIndex packed;
    read_library_index(open(two_gates), packed);
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{two_gates.size()}));
    ASSERT_EQ(packed.count, 2);
    EXPECT_EQ(std::vector<int>(packed.ids(), packed.ids() + 2), (std::vector<int>{-2, 7}));
    EXPECT_EQ(std::vector<int>(packed.offsets(), packed.offsets() + 2), (std::vector<int>{1, 3}));

    LibraryIndex split;
    read_library_index(open(two_gates), split);
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{two_gates.size()}));
    ASSERT_EQ(split.count, 2);
    EXPECT_EQ(std::vector<int>(split.ids, split.ids + 2), (std::vector<int>{-2, 7}));
    EXPECT_EQ(std::vector<int>(split.offsets, split.offsets + 2), (std::vector<int>{1, 3}));

    read_library_index(open(empty_library()), split);
    EXPECT_EQ(split.count, 0);
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{16}));
}

// The split form is what the add command loads its library with; both
// forms refuse the same libraries.
TEST_F(LibraryFile, MalformedIndexIsRefusedInEitherForm) {
    // With two entries the offset table starts at byte 6, so the second offset, that of ID 7, is
    // the word at byte 8.
    const std::size_t offset_1 = 8;
    struct Case {
        const char* label;
        std::string bytes;
        bool end_of_file;  // else a bad format
    };
    // Zeros are added where a case would otherwise fail for another reason. With 4016 more bytes
    // the tables of 1001 entries would fit in the file, so the count alone is at fault. Eight more
    // bytes make the file 80 long, and offset 5 then points exactly at its end.
    const Case cases[] = {
        {"empty file", "", true},
        {"one byte", "\x02", true},
        {"tables cut", two_gates.substr(0, 9), true},
        {"count -1", with_word(two_gates, 0, -1), false},
        {"count 1001", with_word(two_gates + std::string(4016, '\0'), 0, 1001), false},
        {"offset in front of the data area", with_word(two_gates, offset_1, 0), false},
        {"offset at the end", with_word(two_gates + std::string(8, '\0'), offset_1, 5), false},
        {"offset past the end", with_word(two_gates, offset_1, 32767), false},
        {"negative offset", with_word(two_gates, offset_1, -1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string expected = c.end_of_file ? eof_message() : bad_format_message();
        PackedLibraryIndex packed;
        EXPECT_EQ(message_of([&] { read_library_index(open(c.bytes), packed); }), expected);
        LibraryIndex split;
        EXPECT_EQ(message_of([&] { read_library_index(open(c.bytes), split); }), expected);
    }
}

TEST_F(LibraryFile, ReadsOneRecordWithinItsLimits) {
    // The shortest and the longest record allowed. The first has an empty name, whose NUL at byte
    // 20 is its last byte; it ends at 37, so the next record starts at 48.
    const std::string records = library_bytes({{1, "", 21}, {2, "BIG", 5000}});
    open(records);
    EXPECT_EQ(read_record(library, 16), 21);
    EXPECT_STREQ(record_name(), "");
    EXPECT_EQ(read_record(library, 48), 5000);
    EXPECT_STREQ(record_name(), "BIG");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record_buffer), 5000), records.substr(48));

    const std::size_t record_1 = 48;
    struct Case {
        const char* label;
        std::string bytes;
        bool end_of_file;
    };
    // The name INV has its NUL at record byte 23, the last one. Once that is overwritten, the
    // zeros added behind the record must not be taken for the end of the name. The padding for
    // length 5001 keeps the record inside the file, so the refusal is about the length and not the
    // end of the file.
    const Case cases[] = {
        {"cut in its length", two_gates.substr(0, record_1 + 1), true},
        {"cut in its data", two_gates.substr(0, two_gates.size() - 1), true},
        {"length 20", with_word(two_gates, record_1, 20), false},
        {"length 5001", with_word(two_gates + std::string(5000, '\0'), record_1, 5001), false},
        {"no NUL inside", with_byte(two_gates + std::string(8, '\0'), record_1 + 23, 'V'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const OpenFile& file = open(c.bytes);
        EXPECT_EQ(message_of([&] { read_record(file, 48); }), c.end_of_file ? eof_message() : bad_format_message());
    }
}

class LibraryWriter : public LibraryFile {
protected:
    void SetUp() override {
        // This override replaces the base version, so the library path is set only if it is called
        // here.
        LibraryFile::SetUp();
        std::strcpy(output.path, "OUT.PRI");
        ASSERT_TRUE(create_output_at(output));
        fake.transfers.clear();
    }
    std::string written() {
        // Output is collected before it reaches the file, so the bytes are complete only after a
        // flush.
        flush_output(output);
        return fake.files["OUT.PRI"];
    }

    OutputFile output;
};

TEST_F(LibraryWriter, HeaderOfTwoRecordsWithANegativeIdFirst) {
    const std::int16_t ids[] = {-2, 7}, offsets[] = {1, 3};
    write_library_header(output, 2, ids, offsets);
    // The length 10 is given because the literal contains NULs, at which a plain conversion to a
    // string would stop.
    EXPECT_EQ(written(), std::string("\x02\x00\xFE\xFF\x07\x00\x01\x00\x03\x00", 10) + std::string(6, '\0'));
}

TEST_F(LibraryWriter, HeaderEndsOnAParagraph) {
    const std::int16_t ids[] = {-1, 1, 2, 3}, offsets[] = {2, 3, 4, 5};
    struct Case {
        std::int16_t count;
        std::string bytes;
        std::vector<std::size_t> writes;
    };
    // Three entries end at byte 14 and need 2 zeros; four end at 18 and need 14. The single write
    // of 16 or 32 bytes shows that count, tables and fill go out together.
    const Case cases[] = {
        {0, std::string(16, '\0'), {16}},
        {3, std::string("\x03\x00\xFF\xFF\x01\x00\x02\x00\x02\x00\x03\x00\x04\x00", 14) + std::string(2, '\0'), {16}},
        {4,
         std::string("\x04\x00\xFF\xFF\x01\x00\x02\x00\x03\x00\x02\x00\x03\x00\x04\x00\x05\x00", 18) +
             std::string(14, '\0'),
         {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_TRUE(create_output_at(output));
        fake.transfers.clear();
        write_library_header(output, c.count, ids, offsets);
        EXPECT_EQ(written(), c.bytes);
        EXPECT_EQ(fake.transfers, c.writes);
    }
}

TEST_F(LibraryWriter, FillOnlyUpToTheNextParagraph) {
    // The first fill starts on a boundary and must add nothing; the second starts at byte 17 and
    // must add 15 zeros.
    write_exact(output, std::string(16, 'x').data(), 16);
    fill_to_paragraph(output);
    EXPECT_EQ(output_position(output), 16);
    write_exact(output, "x", 1);
    fill_to_paragraph(output);
    EXPECT_EQ(written(), std::string(17, 'x') + std::string(15, '\0'));
}

}  // namespace
}  // namespace primlib::testing
