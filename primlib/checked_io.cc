#include "checked_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace primlib {

const TextOutput console;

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

void bad_parameter(const char* text) { fatal_error(2, "Bad parameter ", text); }

void delete_all_ignored() { fatal_error(1, "Delete all library - ignored"); }

void file_not_found(const char* path) { fatal_error(3, "File ", path, " not found"); }

void null_or_bad(const char* path) { fatal_error(3, "File ", path, " null or bad"); }

void primitives_not_found(const char* path) { fatal_error(3, "Primitives not found in ", path, " file"); }

void bad_format(const char* path) { fatal_error(2, "Bad format of ", path); }

void too_many_primitives(int limit) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", limit);
    fatal_error(2, "Total number of primitives exceeds", digits);
}

void unable_to_create(const char* path, const char* reason) {
    fatal_error(3, "Unable to create file ", path, reason);
}

void eof_error(const char* path) { fatal_error(2, "EOF encountered in file ", path); }

void no_space_error(const char* path, const char* reason) {
    fatal_error(3, "No space to create file ", path, reason);
}

void no_answer() { fatal_error(1, "End of input: no answer given"); }

void read_exact(const OpenFile& file, void* buffer, std::uint16_t count) {
    if (count == 0) return;
    std::size_t got = 0;
    if (!host.read(file.handle, buffer, count, got) || got != count) eof_error(file.path);
}

std::int16_t read_word(const OpenFile& file) {
    unsigned char bytes[2];
    read_exact(file, bytes, 2);
    return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

void seek_input(const OpenFile& file, std::int32_t position) {
    if (!host.seek(file.handle, position)) eof_error(file.path);
}

std::int32_t input_length(const OpenFile& file) {
    std::int32_t length = 0;
    if (!host.length(file.handle, length)) eof_error(file.path);
    return length;
}

void close_input(OpenFile& file) {
    FileHandle handle = file.handle;
    file.handle = no_file;
    if (!host.close(handle)) eof_error(file.path);
}

void write_exact(const OutputFile& output, const void* bytes, std::size_t count) {
    if (count == 0) return;
    if (!host.write(output.handle, bytes, count)) no_space_error(output.path);
}

void write_word(const OutputFile& output, std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFF),
                                    static_cast<unsigned char>(bits >> 8)};
    write_exact(output, bytes, 2);
}

void seek_output(const OutputFile& output, std::int32_t position) {
    if (!host.seek(output.handle, position)) no_space_error(output.path);
}

std::int32_t output_position(const OutputFile& output) {
    std::int32_t position = 0;
    if (!host.position(output.handle, position)) no_space_error(output.path);
    return position;
}

void write_text(const TextOutput& output, const char* text) {
    if (!host.write_text(output.stream, text, std::strlen(text))) no_space_error(output.name);
}

void write_format(const TextOutput& output, const char* format, ...) {
    char line[4 * field_size];
    std::va_list values;
    va_start(values, format);
    int length = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    if (length < 0) no_space_error(output.name);
    write_text(output, line);
}

}  // namespace primlib
