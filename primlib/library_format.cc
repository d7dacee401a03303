/*
 * Converts a primitive library between its file form and the index and record buffer in memory.
 * Reading an index takes the count first, then the tables, then checks each offset against the
 * file length, so later code can seek to any offset it holds. Writing runs the other way and pads
 * with zeros to a paragraph. The table reads and writes share one scratch buffer, so its bytes
 * last just until the next table.
 */
#include "library_format.h"

#include <cstring>

namespace primlib {

namespace {

const unsigned char zero_block[paragraph_size] = {};

// Scratch for one table as it lies in the file.
unsigned char table_bytes[2 * max_primitives * 2];

void decode_words(const unsigned char* bytes, std::int16_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        // The bytes are unsigned, so a low byte of 0x80 or more does not spread its sign into the
        // high one: FE FF becomes 0xFFFE, which is -2.
        words[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
}

std::int16_t read_count(const OpenFile& library) {
    std::int16_t count = read_word(library);
    // Must come before any table is read, since this count sizes the reads into fixed arrays.
    if (count < 0 || count > max_primitives) {
        bad_format(library.path);
    }
    return count;
}

void read_words(const OpenFile& library, std::int16_t* words, int count) {
    read_exact(library, table_bytes, static_cast<std::uint16_t>(2 * count));
    decode_words(table_bytes, words, count);
}

void check_offsets(const OpenFile& library, const std::int16_t* offsets, int count) {
    std::int32_t length = input_length(library);
    for (int i = 0; i < count; ++i) {
        // header_paragraphs is at least 1, so the first test also refuses 0 and negative offsets.
        if (offsets[i] < header_paragraphs(count) || record_position(offsets[i]) >= length) {
            bad_format(library.path);
        }
    }
}

}  // namespace

// The count word and both tables take 2 + 4N bytes; adding 15 rounds up. Three entries give 29 /
// 16 = 1, four give 33 / 16 = 2.
int header_paragraphs(int count) { return (4 * count + 17) / 16; }

std::int32_t record_position(std::int16_t offset) {
    return static_cast<std::int32_t>(offset) * static_cast<std::int32_t>(paragraph_size);
}

std::int32_t offset_table_position(int count) { return 2 + 2 * count; }

bool offset_of(std::int32_t position, std::int16_t& offset) {
    std::int32_t paragraph = position / static_cast<std::int32_t>(paragraph_size);
    // The last position that fits is 524272; at 524288 the paragraph is 32768 and `offset` is left
    // untouched.
    if (paragraph > max_offset) {
        return false;
    }
    offset = static_cast<std::int16_t>(paragraph);
    return true;
}

std::int16_t paragraphs_in(std::int32_t span) {
    return static_cast<std::int16_t>(span / static_cast<std::int32_t>(paragraph_size));
}

void read_library_index(const OpenFile& library, PackedLibraryIndex& index) {
    // Set first, because offsets() finds its table by adding the count to the start of `words`.
    index.count = read_count(library);
    read_words(library, index.words, 2 * index.count);
    check_offsets(library, index.offsets(), index.count);
}

void read_library_index(const OpenFile& library, LibraryIndex& index) {
    index.count = read_count(library);
    read_words(library, index.ids, index.count);
    read_words(library, index.offsets, index.count);
    check_offsets(library, index.offsets, index.count);
}

void write_words(const OutputFile& output, const std::int16_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        auto bits = static_cast<std::uint16_t>(words[i]);
        table_bytes[2 * i] = static_cast<unsigned char>(bits & 0xFF);
        table_bytes[2 * i + 1] = static_cast<unsigned char>(bits >> 8);
    }
    write_exact(output, table_bytes, static_cast<std::size_t>(2 * count));
}

void write_library_header(const OutputFile& output, std::int16_t count, const PrimitiveId* ids,
                          const std::int16_t* offsets) {
    write_word(output, count);
    write_words(output, ids, count);
    write_words(output, offsets, count);
    fill_to_paragraph(output);
}

void fill_to_paragraph(const OutputFile& output) {
    std::int32_t position = output_position(output);
    // The outer remainder turns a full 16 into 0 on a boundary: position 10 needs 6 bytes,
    // position 32 none.
    write_exact(output, zero_block, (paragraph_size - position % paragraph_size) % paragraph_size);
}

std::uint16_t read_record(const OpenFile& library, std::int32_t position) {
    seek_input(library, position);
    auto length = static_cast<std::uint16_t>(read_word(library));
    if (length < min_record_length || length > record_buffer_size) {
        bad_format(library.path);
    }
    record_buffer[0] = static_cast<unsigned char>(length & 0xFF);
    record_buffer[1] = static_cast<unsigned char>(length >> 8);
    read_exact(library, record_buffer + 2, static_cast<std::uint16_t>(length - 2));
    // The minimum length leaves at least one byte to search here; a length below 20 would make the
    // subtraction wrap.
    if (!std::memchr(record_buffer + record_name_offset, 0, length - record_name_offset)) {
        bad_format(library.path);
    }
    return length;
}

const char* record_name() { return reinterpret_cast<const char*>(record_buffer + record_name_offset); }

}  // namespace primlib
