#include "checked_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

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
        EXPECT_EQ(message_of([&] { fatal_error(c.n, "File ", "C:\\LIBS\\GATES.PRI", " not found"); }),
                  c.expected);
    }
    EXPECT_EQ(message_of([] { fatal_error(2, "Total number of primitives exceeds", "1000"); }),
              "\nTotal number of primitives exceeds1000\n");
}

// A piece longer than the message can hold is cut; the line breaks stay.
TEST(FatalError, OverLongPieceKeepsTheShape) {
    const std::string long_piece(5000, 'N');
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        std::string message = message_of([&] {
            fatal_error(n, n == 1 ? long_piece.c_str() : "Bad parameter ", long_piece.c_str(), " end");
        });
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
        ASSERT_TRUE(create_output(output));
    }
    void feed(const std::string& bytes) {
        fake.files[library.path] = bytes;
        ASSERT_TRUE(open_input(library));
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
    EXPECT_EQ(message_of([&] { read_exact(library, buffer, 8); }),
              "\nEOF encountered in file C:\\LIBS\\GATES.PRI\n");
    feed("1");
    EXPECT_EQ(message_of([&] { read_word(library); }),
              "\nEOF encountered in file C:\\LIBS\\GATES.PRI\n");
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

}  // namespace
}  // namespace primlib::testing
