#include "checked_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

TEST(FatalError, PrintsOneOfThreeShapes) {
    struct Case {
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {3, "\nFile C:\\LIBS\\GATES.PRI not found\n"},
        {2, "\nFile C:\\LIBS\\GATES.PRI\n"},
        {1, "\nFile \n"},
        {0, "\nFile \n"},
        {4, "\nFile \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(message_of([&] { fatal_error(c.n, "File ", "C:\\LIBS\\GATES.PRI", " not found"); }), c.expected);
    }
    EXPECT_EQ(message_of([] { fatal_error(2, "Total number of primitives exceeds", "1000"); }),
              "\nTotal number of primitives exceeds1000\n");
}

// A piece longer than the message can hold is cut; the line breaks stay.
TEST(FatalError, OverLongPieceKeepsTheShape) {
    const std::string long_piece(5000, 'N');
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        std::string message = message_of(
            [&] { fatal_error(n, n == 1 ? long_piece.c_str() : "Bad parameter ", long_piece.c_str(), " end"); });
        ASSERT_GT(message.size(), 20u);
        EXPECT_EQ(message.substr(0, 12), n == 1 ? "\nNNNNNNNNNNN" : "\nBad paramet");
        EXPECT_EQ(message.back(), '\n');
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2);
    }
}

class CheckedIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(library.path, "C:\\LIBS\\GATES.PRI");
        std::strcpy(output.path, "NEW.PR$");
        ASSERT_TRUE(create_output_at(output));
    }
    void feed(const std::string& bytes) {
        fake.files[library.path] = bytes;
        ASSERT_EQ(open_input(library), Opened::opened);
    }

    MemoryHost fake;
    OpenFile library;
    OutputFile output;
};

TEST_F(CheckedIo, ReadWordIsSignedLittleEndian) {
    struct Case {
        std::string bytes;
        std::int16_t value;
    };
    const Case cases[] = {{{'\x01', '\x00'}, 1},
                          {{'\xFE', '\xFF'}, -2},
                          {{'\x00', '\x80'}, -32768},
                          {{'\xFF', '\x7F'}, 32767},
                          {{'\x34', '\x12'}, 0x1234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        feed(c.bytes);
        EXPECT_EQ(read_word(library), c.value);
    }
}

TEST_F(CheckedIo, ShortReadIsTheEndOfTheFileBeingRead) {
    unsigned char buffer[8];
    feed("1234567");
    EXPECT_EQ(message_of([&] { read_exact(library, buffer, 8); }), "\nEOF encountered in file C:\\LIBS\\GATES.PRI\n");
    feed("1");
    EXPECT_EQ(message_of([&] { read_word(library); }), "\nEOF encountered in file C:\\LIBS\\GATES.PRI\n");
}

TEST_F(CheckedIo, NothingToTransferIssuesNoCall) {
    feed("");
    read_exact(library, nullptr, 0);
    write_exact(output, nullptr, 0);
    EXPECT_TRUE(fake.transfers.empty());
}

TEST_F(CheckedIo, WriteWordIsLittleEndian) {
    write_word(output, -2);
    write_word(output, 0x1234);
    flush_output(output);
    EXPECT_EQ(fake.files[output.path], std::string("\xFE\xFF\x34\x12", 4));
}

// A buffered write that fails is reported when the buffer goes out.
TEST_F(CheckedIo, ShortWriteIsNoSpace) {
    fake.fail(Operation::write, 1);
    write_exact(output, "abcd", 4);
    EXPECT_EQ(message_of([&] { flush_output(output); }), "\nNo space to create file NEW.PR$\n");
    fake.fail(Operation::write, 2);
    write_word(output, 7);
    EXPECT_EQ(message_of([&] { flush_output(output); }), "\nNo space to create file NEW.PR$\n");
}

// The part of a file any record can lie in is read in two reads, the rest
// streamed; a record across that boundary comes out whole.
TEST_F(CheckedIo, RecordAcrossTheEndOfTheImage) {
    const std::size_t image = 520 * 1024, first_read = 64 * 1024;
    std::string bytes(image + 20000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    feed(bytes);
    char record[5000];
    const std::size_t at = image - 100;
    EXPECT_EQ(read_word(library), static_cast<std::int16_t>((bytes[0] & 0xFF) | bytes[1] << 8));
    seek_input(library, static_cast<std::int32_t>(at));
    read_exact(library, record, sizeof record);
    EXPECT_EQ(std::string(record, sizeof record), bytes.substr(at, sizeof record));
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{first_read, image - first_read, 20000}));
    EXPECT_EQ(input_length(library), static_cast<std::int32_t>(bytes.size()));

    // Back in front of the streamed part, and past the end.
    seek_input(library, 16);
    read_exact(library, record, 16);
    EXPECT_EQ(std::string(record, 16), bytes.substr(16, 16));
    seek_input(library, static_cast<std::int32_t>(bytes.size() - 10));
    EXPECT_EQ(message_of([&] { read_exact(library, record, 11); }), "\nEOF encountered in file C:\\LIBS\\GATES.PRI\n");
}

// A file opened after another was closed takes the closed one's image, not
// that of a file still open.
TEST_F(CheckedIo, ClosedFilesImageIsTheOneReused) {
    fake.files = {{"A.PRI", "AAAA"}, {"B.PRI", "BBBB"}, {"C.PRI", "CCCC"}};
    OpenFile a, b, c;
    std::strcpy(a.path, "A.PRI");
    std::strcpy(b.path, "B.PRI");
    std::strcpy(c.path, "C.PRI");
    ASSERT_EQ(open_input(a), Opened::opened);
    ASSERT_EQ(open_input(b), Opened::opened);
    close_input(b);
    ASSERT_EQ(open_input(c), Opened::opened);
    char bytes[4];
    read_exact(a, bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "AAAA");
    read_exact(c, bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "CCCC");
}

TEST_F(CheckedIo, OutputGoesOutInWritesOf64KiB) {
    const std::size_t buffer = 64 * 1024;
    const std::string bytes(buffer + 1, 'b');
    write_exact(output, bytes.data(), bytes.size() - 2);
    EXPECT_TRUE(fake.transfers.empty());
    write_word(output, 0x6262);
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{buffer}));
    EXPECT_EQ(output_position(output), static_cast<std::int32_t>(bytes.size()));
    flush_output(output);
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{buffer, 1}));
    EXPECT_EQ(fake.files[output.path], bytes);
    EXPECT_EQ(fake.calls(Operation::position), 0);
}

// A seek back writes out what lies in front of it first, so that the file
// holds what was written should the run end before the next flush.
TEST_F(CheckedIo, SeekBackOverUnflushedBytes) {
    write_exact(output, "0123456789", 10);
    seek_output(output, 2);
    EXPECT_EQ(fake.files[output.path], "0123456789");
    EXPECT_EQ(output_position(output), 2);
    write_exact(output, "ab", 2);
    EXPECT_EQ(output_position(output), 4);
    flush_output(output);
    EXPECT_EQ(fake.files[output.path], "01ab456789");
    EXPECT_EQ(fake.transfers, (std::vector<std::size_t>{10, 2}));
    write_exact(output, "X", 1);
    fake.fail(Operation::write, 3);
    EXPECT_EQ(message_of([&] { seek_output(output, 0); }), "\nNo space to create file NEW.PR$\n");
}

// A fatal error finds the output and the text written so far on their files;
// when one of them cannot be written, the run ends as that write would have
// ended it, and nothing written after it goes out.
TEST_F(CheckedIo, FatalErrorWritesOutWhatWasWritten) {
    write_exact(output, "header", 6);
    write_text(console, "table");
    EXPECT_EQ(message_of([] { eof_error("LIB.PRI"); }), "\nEOF encountered in file LIB.PRI\n");
    EXPECT_EQ(fake.files[output.path], "header");
    EXPECT_EQ(fake.output, "table");

    write_exact(output, "records", 7);
    write_text(console, " more");
    fake.fail(Operation::write, 2);
    EXPECT_EQ(message_of([] { eof_error("LIB.PRI"); }), "\nNo space to create file NEW.PR$\n");
    EXPECT_EQ(fake.files[output.path], "header");
    EXPECT_EQ(fake.output, "table");
    flush_text();
    EXPECT_EQ(fake.output, "table");
}

}  // namespace
}  // namespace primlib::testing
