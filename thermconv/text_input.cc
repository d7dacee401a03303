#include "text_input.h"

#include <cstring>

namespace thermconv {

namespace {

// Translates chars[from, to) in place (the text is never longer than its
// bytes) and appends it to the text. A CR at the very end waits for the next
// block unless the file has ended.
void translate(TextInput& input, int from, int to, bool file_ended) {
    int out = input.length;
    for (int i = from; i < to; ++i) {
        unsigned char c = input.chars[i];
        if (c == ctrl_z) {
            input.ended = true;
            break;
        }
        if (c == '\r' && i + 1 == to && !file_ended) {
            input.held_cr = true;
            break;
        }
        if (c == '\r' && i + 1 < to && input.chars[i + 1] == '\n') {
            c = '\n';
            ++i;
        }
        input.chars[out++] = c;
    }
    input.length = out;
}

void read_block(TextInput& input) {
    int kept = input.length - input.position;
    std::memmove(input.chars, input.chars + input.position, static_cast<std::size_t>(kept));
    input.position = 0;
    input.length = kept;
    int start = kept;
    if (input.held_cr) {
        input.chars[start++] = '\r';
        input.held_cr = false;
    }
    std::size_t got = 0;
    if (!host.read(input.file, input.chars + start, text_block_size, got)) {
        input.read_failed = true;
        got = 0;
    }
    bool file_ended = got == 0;
    translate(input, kept, start + static_cast<int>(got), file_ended);
    input.ended = input.ended || file_ended;
}

}  // namespace

void start_text_input(TextInput& input, FileHandle file) {
    input.file = file;
    input.position = 0;
    input.length = 0;
    input.held_cr = false;
    input.ended = false;
    input.read_failed = false;
}

void fill_text(TextInput& input, int distance) {
    while (!input.ended && input.position + distance >= input.length) {
        read_block(input);
    }
}

}  // namespace thermconv
