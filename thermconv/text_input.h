// THERMLIB.DAT as a text stream. The file is read in binary and translated
// here the way the library's home system reads text: CR LF reads as one LF,
// and a byte 0x1A (Ctrl-Z) ends the text.
//
// The file is read in large blocks, each translated once as it arrives; the
// characters are then taken from memory without a call per character.
#pragma once

#include "host.h"

namespace thermconv {

constexpr int end_of_text = -1;
constexpr unsigned char ctrl_z = 0x1A;
constexpr int text_lookahead = 3;
// Large enough for a whole library of 2000 ordinary entries in one read.
constexpr int text_block_size = 128 * 1024;

struct TextInput {
    FileHandle file;
    // Translated text; chars[position, length) is not yet taken. Room for
    // the characters kept from the last block and a CR held back.
    unsigned char chars[text_lookahead + 1 + text_block_size];
    int position;
    int length;
    // The last block ended with CR: the next block tells whether it is a
    // line end.
    bool held_cr;
    bool ended;
    // The host could not read the file; the text ended there.
    bool read_failed;
};

void start_text_input(TextInput& input, FileHandle file);

// Reads and translates blocks until `distance` characters lie ahead of
// position, or the text has ended.
void fill_text(TextInput& input, int distance);

// The character `distance` places ahead (0 to text_lookahead - 1) without
// taking it, or end_of_text. A read error ends the text and sets
// read_failed.
inline int peek_char(TextInput& input, int distance = 0) {
    if (input.position + distance >= input.length) {
        fill_text(input, distance);
        if (input.position + distance >= input.length) {
            return end_of_text;
        }
    }
    return input.chars[input.position + distance];
}

inline int take_char(TextInput& input) {
    int c = peek_char(input);
    if (c != end_of_text) {
        ++input.position;
    }
    return c;
}

}  // namespace thermconv
