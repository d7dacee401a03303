// Checked file access and the one failure path of the manager.
//
// Every byte read from a library or a source library goes through read_exact
// or read_word, every byte written to the output library through write_exact
// or write_word. Each transfers exactly what was asked or ends the run with a
// fatal message. No operation of the manager returns an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace primlib {

// Names, commands and every path built from them live in fields of this size.
constexpr std::size_t field_size = 80;
using Field = char[field_size];

// A file opened for reading, with the path its end-of-file message names.
struct OpenFile {
    FileHandle handle = no_file;
    Field path = {};
};

// The one output file of a run, with the path its no-space message names.
struct OutputFile {
    FileHandle handle = no_file;
    Field path = {};
};

// Thrown by fatal_error; main prints `message` on standard error and ends
// the run with status 1. Nothing is removed or renamed on the way out.
struct FatalError {
    char message[3 * field_size + 64];
};

// Prints shape "\n%s%s%s\n" for n = 3, "\n%s%s\n" for n = 2 and "\n%s\n"
// otherwise.
[[noreturn]] void fatal_error(int n, const char* s1, const char* s2 = "", const char* s3 = "");
[[noreturn]] void eof_error(const char* path);
[[noreturn]] void no_space_error(const OutputFile& output);

void read_exact(const OpenFile& file, void* buffer, std::uint16_t count);
std::int16_t read_word(const OpenFile& file);
void write_exact(const OutputFile& output, const void* bytes, std::size_t count);
void write_word(const OutputFile& output, std::int16_t value);

// Copies `text` into `field` when it fits, NUL included.
bool copy_to_field(Field& field, const char* text);

}  // namespace primlib
