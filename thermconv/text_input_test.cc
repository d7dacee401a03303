/*
 * Feeds short and block-sized byte strings through the reader and compares the characters that
 * come out with the expected text. A TextFile opens the bytes and starts the input, and the tests
 * then take characters until end_of_text. Refills happen inside those takes, so the long inputs
 * put a CR or a failing read just where one block gives way to the next.
 */
#include "text_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/text_file.h"

namespace thermconv {
namespace {

std::string take_all(TextInput& input) {
    std::string text;
    // The character stays an int until it is known not to be end_of_text: a byte 0xFF arrives as
    // 255, distinct from -1.
    for (int c = take_char(input); c != end_of_text; c = take_char(input)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(TextInput, TranslatesLineEndsAndStopsAtCtrlZ) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    // In CR CR LF the first CR is followed by another CR and stays, while the second joins the LF,
    // which leaves "\r\n". The explicit lengths keep a zero byte from cutting a literal short.
    const Case cases[] = {
        {"CR LF is one LF", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR and LF CR stay", "a\rb\n\rc", "a\rb\n\rc"},
        {"CR CR LF", "\r\r\n", "\r\n"},
        {"Ctrl-Z ends the text", std::string("ab\x1A\ncd", 6), "ab"},
        {"CR before Ctrl-Z", std::string("a\r\x1A\n", 4), "a\r"},
        {"zero byte is text", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        testing::TextFile file(c.bytes);
        EXPECT_EQ(take_all(file.input), c.text) << c.label;
    }
}

// A CR that ends one block is told apart by the first byte of the next.
TEST(TextInput, CrAtTheBlockEdge) {
    std::size_t edge = text_block_size;
    // With 131071 bytes here, the CR that opens `after` is byte 131072, the last of a full block.
    const std::string block(edge - 1, 'x');
    struct Case {
        const char* label;
        std::string after;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF across the edge", "\r\ny", "\ny"},
        {"CR, then another byte", "\ry", "\ry"},
        {"CR ends the file", "\r", "\r"},
        {"CR, then Ctrl-Z",
         "\r\x1A"
         "y",
         "\r"},
    };
    for (const Case& c : cases) {
        testing::TextFile file(block + c.after);
        EXPECT_EQ(take_all(file.input), block + c.text) << c.label;
    }
}

TEST(TextInput, PeekLooksAheadWithoutTaking) {
    testing::TextFile file("a\r\nbc");
    EXPECT_EQ(peek_char(file.input, 2), 'b');
    EXPECT_EQ(peek_char(file.input, 1), '\n');
    EXPECT_EQ(take_char(file.input), 'a');
    // Taking 'a' moved position to 1, so distance 2 now reaches index 3 of "a\nbc".
    EXPECT_EQ(peek_char(file.input, 2), 'c');
    EXPECT_EQ(take_all(file.input), "\nbc");
    EXPECT_EQ(peek_char(file.input, 2), end_of_text);
}

// The conversion reports the failure; the text only ends where it failed.
TEST(TextInput, ReadErrorEndsTheText) {
    std::size_t edge = text_block_size;
    struct Case {
        int failing_read;  // 0: none fails
        std::string text;
    };
    const Case cases[] = {
        {0, std::string(edge, 'x') + "yz"},
        {1, ""},
        {2, std::string(edge, 'x')},
    };
    for (const Case& c : cases) {
        testing::TextFile file(std::string(edge, 'x') + "yz");
        file.memory.fail(testing::Operation::read, c.failing_read);
        EXPECT_EQ(take_all(file.input), c.text) << c.failing_read;
        EXPECT_EQ(file.input.read_failed, c.failing_read != 0) << c.failing_read;
        EXPECT_EQ(peek_char(file.input), end_of_text) << c.failing_read;
    }
}

}  // namespace
}  // namespace thermconv
