#include "checked_io.h"

#include <cstdio>
#include <cstring>

namespace primlib {

void fatal_error(int n, const char* s1, const char* s2, const char* s3) {
    FatalError error;
    int length;
    if (n == 3) {
        length = std::snprintf(error.message, sizeof error.message, "\n%s%s%s\n", s1, s2, s3);
    } else if (n == 2) {
        length = std::snprintf(error.message, sizeof error.message, "\n%s%s\n", s1, s2);
    } else {
        length = std::snprintf(error.message, sizeof error.message, "\n%s\n", s1);
    }
    // A piece too long for the message (an over-long argument) is cut; the
    // message still ends its line.
    if (length >= static_cast<int>(sizeof error.message)) {
        error.message[sizeof error.message - 2] = '\n';
    }
    throw error;
}

void eof_error(const char* path) { fatal_error(2, "EOF encountered in file ", path); }

void no_space_error(const OutputFile& output) {
    fatal_error(2, "No space to create file ", output.path);
}

void read_exact(const OpenFile& file, void* buffer, std::uint16_t count) {
    if (count == 0) return;
    if (host.read(file.handle, buffer, count) != count) eof_error(file.path);
}

std::int16_t read_word(const OpenFile& file) {
    unsigned char bytes[2];
    read_exact(file, bytes, 2);
    return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

void write_exact(const OutputFile& output, const void* bytes, std::size_t count) {
    if (count == 0) return;
    if (host.write(output.handle, bytes, count) != count) no_space_error(output);
}

void write_word(const OutputFile& output, std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFF),
                                    static_cast<unsigned char>(bits >> 8)};
    write_exact(output, bytes, 2);
}

bool copy_to_field(Field& field, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= sizeof field) return false;
    std::memcpy(field, text, length + 1);
    return true;
}

}  // namespace primlib
