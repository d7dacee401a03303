// THERMLIB.DAT as a text stream. The file is read in binary and translated
// here the way the library's home system reads text: CR LF reads as one LF,
// and a byte 0x1A (Ctrl-Z) ends the text.
#pragma once

#include "host.h"

namespace thermconv {

constexpr int end_of_text = -1;
constexpr int text_lookahead = 3;

struct TextInput {
    FileHandle file;
    unsigned char buffer[4096];
    int position;
    int length;
    bool ended;
    // The host could not read the file; the text ended there.
    bool read_failed;
    // Translated characters looked at but not yet taken.
    int ahead[text_lookahead];
    int ahead_count;
};

void start_text_input(TextInput& input, FileHandle file);

// The character `distance` places ahead (0 to text_lookahead - 1) without
// taking it, or end_of_text. A read error ends the text and sets
// read_failed.
int peek_char(TextInput& input, int distance = 0);

int take_char(TextInput& input);

}  // namespace thermconv
