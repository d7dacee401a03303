// Builds the bytes of .PRI libraries for fixtures and the sample data, from
// the file layout alone (not from the manager's own writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace primlib::testing {

struct FixturePrimitive {
    std::int16_t id;
    std::string name;
    int length;  // whole record, length word included; at least 21 + name
};

// Record bytes: length word, 18 data bytes, name, NUL, filler up to length.
// Data and filler bytes are derived from the ID so records are told apart.
inline std::string record_bytes(const FixturePrimitive& p) {
    std::string r;
    r += static_cast<char>(p.length & 0xFF);
    r += static_cast<char>((p.length >> 8) & 0xFF);
    for (int i = 0; i < 18; ++i) r += static_cast<char>(0xA0 + ((p.id + i) & 0x1F));
    r += p.name;
    r += '\0';
    for (int i = 0; static_cast<int>(r.size()) < p.length; ++i) {
        r += static_cast<char>(0x40 + ((p.id * 7 + i) & 0x3F));
    }
    return r;
}

inline void put_word(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

inline void pad_to_paragraph(std::string& bytes) {
    while (bytes.size() % 16 != 0) bytes += '\0';
}

inline int header_paragraphs_of(int count) { return (4 * count + 17) / 16; }

// A valid library: the primitives in the order given (give them ascending),
// each record on the next paragraph boundary, nothing behind the last.
inline std::string library_bytes(const std::vector<FixturePrimitive>& primitives) {
    std::string records;
    std::vector<int> offsets;
    int data_start = header_paragraphs_of(static_cast<int>(primitives.size())) * 16;
    for (const auto& p : primitives) {
        pad_to_paragraph(records);
        offsets.push_back((data_start + static_cast<int>(records.size())) / 16);
        records += record_bytes(p);
    }
    std::string bytes;
    put_word(bytes, static_cast<int>(primitives.size()));
    for (const auto& p : primitives) put_word(bytes, p.id);
    for (int offset : offsets) put_word(bytes, offset);
    pad_to_paragraph(bytes);
    return bytes + records;
}

inline std::string empty_library() { return std::string(16, '\0'); }

// Overwrites the word at byte `position`, for malformed fixtures made from a
// valid library (a count, an offset or a record length out of its limits).
inline std::string with_word(std::string bytes, std::size_t position, int value) {
    bytes[position] = static_cast<char>(value & 0xFF);
    bytes[position + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// Overwrites one byte, e.g. a name's NUL.
inline std::string with_byte(std::string bytes, std::size_t position, char value) {
    bytes[position] = value;
    return bytes;
}

// 16-bit words, low byte first, as the count word and the tables lie in the file.
inline std::string words(const std::vector<int>& values) {
    std::string bytes;
    for (int value : values) put_word(bytes, value);
    return bytes;
}
inline std::string words(std::initializer_list<int> values) { return words(std::vector<int>(values)); }

// A piece of a file at its byte position.
struct Placed {
    int position;
    std::string bytes;
};

// A file stated piece by piece: each piece at its position (give them
// ascending), zero bytes in the gaps, nothing behind the last piece. States
// exact expected files, and libraries that break the layout.
inline std::string layout(const std::vector<Placed>& pieces) {
    std::string file;
    for (const auto& piece : pieces) {
        const auto position = static_cast<std::size_t>(piece.position);
        if (file.size() < position) file.resize(position, '\0');
        file.replace(position, piece.bytes.size(), piece.bytes);
    }
    return file;
}

}  // namespace primlib::testing
