/*
 * Reads a component library through the host, has it checked and loaded into the shared
 * component_table, and turns that table back into text lines. library_text is the path through it:
 * the bytes go into library_bytes, load_component_library judges them, and either refuse raises an
 * ErrorExit worded from the fault or put_entry appends one line a slot. print_library_text wraps
 * this for the command line, calls start_run first and turns an ErrorExit into a message and
 * status 1. The buffers and the table are static, so one library is handled at a time.
 */
#include "library_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "component_library.h"
#include "component_scanner.h"
#include "component_table.h"
#include "error_exit.h"
#include "host.h"
#include "run_context.h"

namespace thermconv {

namespace {

// One more byte than the largest library, so that a longer file shows.
unsigned char library_bytes[library_size_limit + 1];
// An entry takes at most 82 bytes: 10 of name, C, 6 for -32768, four times a blank and 15
// characters, and the newline. The limit allows 96.
char text_buffer[library_text_limit];

// The whole file, however long; only the first bytes are kept.
long long read_library(const char* name) {
    // Once library_bytes is full, further reads land in a scratch block and only add to the size,
    // so that the wrong-length message can give the file's true length.
    FileHandle file = no_file;
    if (!host.open_read(name, file)) {
        error_exit("not found");
    }
    long long size = 0;
    bool read_ok = true;
    for (;;) {
        unsigned char beyond[4096];
        bool room = size < static_cast<long long>(sizeof library_bytes);
        std::size_t got = 0;
        read_ok =
            room ? host.read(file, library_bytes + size, sizeof library_bytes - static_cast<std::size_t>(size), got)
                 : host.read(file, beyond, sizeof beyond, got);
        if (!read_ok || got == 0) {
            break;
        }
        size += static_cast<long long>(got);
    }
    // The close comes before the failure test, so the file is closed after a failed read too.
    bool closed = host.close(file);
    if (!read_ok || !closed) {
        error_exit("cannot be read");
    }
    return size;
}

// Name fields follow the two count bytes back to back. With fields of 10 bytes, offset 13 gives 13
// - 11 % 10 = 12, the start of the second name.
long name_field_of(long offset) { return offset - (offset - 2) % name_field_size; }

[[noreturn]] void refuse(const LibraryCheck& check, long long size) {
    char what[sizeof ErrorExit::message];
    // The count is stored low byte first and signed: FF FF reads as -1, not 65535.
    int count = static_cast<std::int16_t>(library_bytes[0] | library_bytes[1] << 8);
    long offset = check.offset;
    switch (check.fault) {
        case LibraryFault::too_short: std::snprintf(what, sizeof what, "too short for the count"); break;
        case LibraryFault::count_out_of_range:
            std::snprintf(what, sizeof what, "the count %d is outside 0 to %d", count, component_capacity);
            break;
        case LibraryFault::wrong_length:
            std::snprintf(what, sizeof what, "%lld bytes, where the count %d takes %d", size, count,
                          2 + (name_field_size + record_size) * count);
            break;
        case LibraryFault::name_too_long:
            std::snprintf(what, sizeof what, "the name at byte %ld is longer than %d bytes", name_field_of(offset),
                          name_length_limit);
            break;
        case LibraryFault::byte_not_in_text:
            std::snprintf(what, sizeof what, "the name at byte %ld holds a blank or Ctrl-Z (0x%02X at byte %ld)",
                          name_field_of(offset), library_bytes[offset], offset);
            break;
        case LibraryFault::names_out_of_order:
            std::snprintf(what, sizeof what, "the name at byte %ld sorts before the one above it", offset);
            break;
        default: std::snprintf(what, sizeof what, "the real at byte %ld is not a number", offset); break;
    }
    error_exit(what);
}

// Trims only the zeros at the end, so A, zero, B keeps its inner zero. A name is shorter than its
// field, so at least one blank parts it from the C.
char* put_name(char* out, const ComponentName& name) {
    int length = name_length_limit;
    while (length > 0 && name.bytes[length - 1] == 0) {
        --length;
    }
    // A field of zeros was read from a name of one zero byte.
    length = length == 0 ? 1 : length;
    std::memcpy(out, name.bytes, static_cast<std::size_t>(length));
    std::memset(out + length, ' ', static_cast<std::size_t>(name_field_size - length));
    return out + name_field_size;
}

// Compares bits, not values, because 0 and -0 are equal as numbers but different bytes in a
// library.
bool reads_back(const char* text, const char* end, float value) {
    double read = 0;
    std::from_chars(text, end, read);
    return std::bit_cast<std::uint32_t>(round_to_single(read)) == std::bit_cast<std::uint32_t>(value);
}

// Room for the longest form, -1.17549435e-38.
constexpr int real_text_limit = 16;

// The shortest digits that give the single back when read as a single.
// Read as the scan reads them, a double rounded to a single, they may land
// on the other side of a halfway point (7.038531e-26 does); nine significant
// digits always give it back. Infinity is what the scan stores for a real
// beyond the single range.
char* put_real(char* out, float value) {
    // to_chars would write the word inf here; 1e+39 is a number just past the largest single,
    // about 3.4e+38.
    if (std::isinf(value)) {
        const char* beyond = value < 0 ? "-1e+39" : "1e+39";
        std::size_t length = std::strlen(beyond);
        std::memcpy(out, beyond, length);
        return out + length;
    }
    char* end = std::to_chars(out, out + real_text_limit, value).ptr;
    if (!reads_back(out, end, value)) {
        // Overwrites the first attempt from the same start: 7.038531e-26 becomes 7.03853069e-26.
        end = std::to_chars(out, out + real_text_limit, value, std::chars_format::general, 9).ptr;
    }
    return end;
}

// name C<c_number> value_1 value_2 value_3 value_4
char* put_entry(char* out, int slot) {
    const ComponentRecord& record = component_table.records[slot];
    out = put_name(out, component_table.names[slot]);
    *out++ = 'C';
    out = std::to_chars(out, out + 8, record.c_number).ptr;
    for (float value : {record.value_1, record.value_2, record.value_3, record.value_4}) {
        *out++ = ' ';
        out = put_real(out, value);
    }
    *out++ = '\n';
    return out;
}

void complain(std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        std::fputs(part, stderr);
    }
    std::fflush(stderr);
}

}  // namespace

bool text_requested(int argument_count, char** arguments) {
    return argument_count >= 2 && std::strcmp(arguments[1], "--text") == 0;
}

std::size_t library_text(const char* name, char* text) {
    long long size = read_library(name);
    LibraryCheck check = load_component_library(library_bytes, size);
    if (check.fault != LibraryFault::none) {
        refuse(check, size);
    }
    char* end = text;
    for (int slot = 0; slot < component_table.count; ++slot) {
        end = put_entry(end, slot);
    }
    // The text has no closing zero and may hold zero bytes inside names, so this length is the
    // only mark of its end.
    return static_cast<std::size_t>(end - text);
}

int print_library_text(int argument_count, char** arguments) {
    // The count includes the program name and --text, so 3 means that one FILE was given.
    if (argument_count > 3) {
        complain({"\nUsage: thermconv --text [FILE]\n"});
        return 1;
    }
    const char* name = argument_count == 3 ? arguments[2] : "THERMLIB.LIB";
    start_run();
    try {
        // The whole text is built before the first byte is written, which keeps standard output
        // empty when a library is refused.
        std::size_t length = library_text(name, text_buffer);
        if (!host.write_console(text_buffer, length)) {
            complain({"\nError writing standard output.\n"});
            return 1;
        }
        return 0;
    } catch (const ErrorExit& error) {
        complain({"\n", name, ": ", error.message, ".\n"});
        return 1;
    }
}

}  // namespace thermconv
