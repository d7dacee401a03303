#include "text_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/text_file.h"

namespace thermconv {
namespace {

std::string take_all(TextInput& input) {
    std::string text;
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

TEST(TextInput, CrLfAcrossTheBufferEdge) {
    std::size_t edge = sizeof(TextInput::buffer);
    std::string bytes(edge - 1, 'x');
    bytes += "\r\ny";
    testing::TextFile file(bytes);
    EXPECT_EQ(take_all(file.input), std::string(edge - 1, 'x') + "\ny");
}

TEST(TextInput, PeekLooksAheadWithoutTaking) {
    testing::TextFile file("a\r\nbc");
    EXPECT_EQ(peek_char(file.input, 2), 'b');
    EXPECT_EQ(peek_char(file.input, 1), '\n');
    EXPECT_EQ(take_char(file.input), 'a');
    EXPECT_EQ(peek_char(file.input, 2), 'c');
    EXPECT_EQ(take_all(file.input), "\nbc");
    EXPECT_EQ(peek_char(file.input, 2), end_of_text);
}

// The conversion reports the failure; the text only ends where it failed.
TEST(TextInput, ReadErrorEndsTheText) {
    std::size_t edge = sizeof(TextInput::buffer);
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
        file.memory.fail(testing::Operation::read_file, c.failing_read);
        EXPECT_EQ(take_all(file.input), c.text) << c.failing_read;
        EXPECT_EQ(file.input.read_failed, c.failing_read != 0) << c.failing_read;
        EXPECT_EQ(peek_char(file.input), end_of_text) << c.failing_read;
    }
}

}  // namespace
}  // namespace thermconv
