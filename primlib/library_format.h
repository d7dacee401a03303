// The primitive library file (.PRI) and its in-memory index.
//
// All words are 16 bits, little-endian, signed. N is the count of primitives;
// a paragraph is 16 bytes.
//
//   byte 0           count word N, 0 to 1000
//   byte 2           ID table: N ids, strictly ascending (signed)
//   byte 2 + 2N      offset table: N paragraph numbers, entry i for id i
//   byte 2 + 4N      zero fill up to the next multiple of 16
//   paragraph header_paragraphs(N)
//                    data area: the N records in ID table order, each on a
//                    paragraph boundary, 0 to 15 zero bytes between them
//
// Record: word L (the whole record's length, this word included), 18 bytes of
// primitive data, the primitive name ended by NUL at record byte 20, further
// data up to byte L - 1. A record has 21 <= L <= 5000.
//
// What reading checks, so that no table or buffer is overrun and no command
// works on a position outside the file: the count is 0 to 1000; every offset
// is 0 to 32767, at or behind header_paragraphs(N) and before the end of the
// file; every record read has 21 <= L <= 5000 and its name's NUL inside it.
// A library that fails one of these is refused with "Bad format of " + path.
// The order of the tables and of the records is not checked here: a search
// that meets a table out of order fails by itself, and the delete command
// checks the record layout it relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checked_io.h"

namespace primlib {

using PrimitiveId = std::int16_t;

constexpr int max_primitives = 1000;
constexpr std::size_t paragraph_size = 16;
constexpr std::size_t record_buffer_size = 5000;
constexpr std::size_t record_name_offset = 20;
constexpr std::uint16_t min_record_length = 21;
constexpr std::int16_t max_offset = 32767;
// In the add command's merged index: the record comes from the source library.
// It is never a valid offset in a file.
constexpr std::int16_t take_from_source = -1;

// Split form: two tables that can grow by insertion.
struct LibraryIndex {
    std::int16_t count = 0;
    PrimitiveId ids[max_primitives];
    std::int16_t offsets[max_primitives];
};

// Packed form, as the tables lie in the file: count ids, then count offsets.
struct PackedLibraryIndex {
    std::int16_t count = 0;
    std::int16_t words[2 * max_primitives];
    PrimitiveId* ids() { return words; }
    std::int16_t* offsets() { return words + count; }
};

// One record at a time, record byte k at buffer byte k: the record a table
// row names or the add command copies. The run's, held by the run context.
extern unsigned char (&record_buffer)[record_buffer_size];

int header_paragraphs(int count);
std::int32_t record_position(std::int16_t offset);
// Where the offset table of a library of `count` entries begins.
std::int32_t offset_table_position(int count);
// The offset of a record written at `position`, a paragraph boundary; false
// when the offset table cannot hold it.
bool offset_of(std::int32_t position, std::int16_t& offset);
// The number of paragraphs in a span between two record positions.
std::int16_t paragraphs_in(std::int32_t span);

// The file must be positioned at byte 0.
void read_library_index(const OpenFile& library, PackedLibraryIndex& index);
void read_library_index(const OpenFile& library, LibraryIndex& index);

// The output must be positioned at byte 0; ends on a paragraph boundary.
void write_library_header(const OutputFile& output, std::int16_t count, const PrimitiveId* ids,
                          const std::int16_t* offsets);
void write_words(const OutputFile& output, const std::int16_t* words, int count);
void fill_to_paragraph(const OutputFile& output);

// Reads the record at `position` into record_buffer; returns its length.
std::uint16_t read_record(const OpenFile& library, std::int32_t position);
// The name of the record in record_buffer.
const char* record_name();

}  // namespace primlib
