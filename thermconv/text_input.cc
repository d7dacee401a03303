#include "text_input.h"

namespace thermconv {

namespace {

constexpr int ctrl_z = 0x1A;

int peek_byte(TextInput& input) {
    if (input.position == input.length && !input.ended) {
        std::size_t got = 0;
        if (!host.read_file(input.file, input.buffer, sizeof input.buffer, got)) {
            input.read_failed = true;
            got = 0;
        }
        input.position = 0;
        input.length = static_cast<int>(got);
        input.ended = got == 0;
    }
    return input.position < input.length ? input.buffer[input.position] : end_of_text;
}

int next_text_char(TextInput& input) {
    int c = peek_byte(input);
    if (c == end_of_text || c == ctrl_z) {
        input.ended = true;
        input.position = input.length;
        return end_of_text;
    }
    ++input.position;
    if (c == '\r' && peek_byte(input) == '\n') {
        ++input.position;
        return '\n';
    }
    return c;
}

}  // namespace

void start_text_input(TextInput& input, FileHandle file) {
    input.file = file;
    input.position = 0;
    input.length = 0;
    input.ended = false;
    input.read_failed = false;
    input.ahead_count = 0;
}

int peek_char(TextInput& input, int distance) {
    while (input.ahead_count <= distance) {
        input.ahead[input.ahead_count++] = next_text_char(input);
    }
    return input.ahead[distance];
}

int take_char(TextInput& input) {
    int c = peek_char(input);
    for (int i = 1; i < input.ahead_count; ++i) {
        input.ahead[i - 1] = input.ahead[i];
    }
    --input.ahead_count;
    return c;
}

}  // namespace thermconv
