// What every floor program shares: whole-file reads, buffered writes, the
// library layout and the catalogue rows. A floor program makes only the
// system calls its command cannot do without and writes the same bytes;
// it trusts its input no further than it must to stay inside its buffers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bench_floor {

[[noreturn]] inline void fail(const char* what) {
    const char* reason = errno ? std::strerror(errno) : "bad input";
    const char* parts[] = {"floor: ", what, ": ", reason, "\n"};
    for (const char* part : parts) {
        if (write(2, part, std::strlen(part)) < 0) {
            break;
        }
    }
    _exit(1);
}

inline void write_all(int fd, const void* bytes, std::size_t size, const char* what) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t done = write(fd, at, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            fail(what);
        }
        at += done;
        size -= static_cast<std::size_t>(done);
    }
}

// Reads the whole file into `buffer`; fails when it holds more than `capacity`.
inline std::size_t read_all(int fd, unsigned char* buffer, std::size_t capacity, const char* what) {
    std::size_t size = 0;
    for (;;) {
        ssize_t done = read(fd, buffer + size, capacity - size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            fail(what);
        }
        if (done == 0) {
            return size;
        }
        size += static_cast<std::size_t>(done);
        if (size == capacity) {
            errno = EFBIG;
            fail(what);
        }
    }
}

// Text gathered and written in blocks of 64 KiB, as the programs write it.
struct Output {
    int fd;
    const char* name;
    std::size_t used;
    char bytes[65536];
};

inline void flush(Output& out) {
    write_all(out.fd, out.bytes, out.used, out.name);
    out.used = 0;
}

inline void put(Output& out, const char* text, std::size_t size) {
    while (size > 0) {
        std::size_t room = sizeof out.bytes - out.used;
        std::size_t part = size < room ? size : room;
        std::memcpy(out.bytes + out.used, text, part);
        out.used += part;
        text += part;
        size -= part;
        if (out.used == sizeof out.bytes) {
            flush(out);
        }
    }
}

inline void put(Output& out, const char* text) { put(out, text, std::strlen(text)); }

inline void put_number(Output& out, int value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        put(out, &digits[--count], 1);
    }
}

// The text, the number, the text: "\nTotal 1000 primitives\n".
inline void put_count(Output& out, const char* before, int count, const char* after) {
    put(out, before);
    put_number(out, count);
    put(out, after);
}

const char banner[] = "\nMorvel Norlane Primitive Library Manager.\n\n";
const char table_head[] =
    "\n ID:     PRIMITIVE NAME:\n----------------------------------------------------------------\n";

// The largest library: the last record starts in paragraph 32767.
constexpr std::size_t library_capacity = 32768 * 16 + 5000 + 1;
constexpr std::size_t paragraph = 16;
constexpr std::size_t name_offset = 20;

inline int word(const unsigned char* bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline void put_word(unsigned char* bytes, std::size_t at, int value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline std::size_t header_size(int count) {
    return (2 + 4 * static_cast<std::size_t>(count) + paragraph - 1) / paragraph * paragraph;
}

struct Library {
    const unsigned char* bytes;
    std::size_t size;
    int count;
};

inline Library library_of(const unsigned char* bytes, std::size_t size, const char* what) {
    errno = 0;
    if (size < 2) {
        fail(what);
    }
    Library library{bytes, size, word(bytes, 0)};
    if (library.count < 0 || library.count > 1000 || header_size(library.count) > size) {
        fail(what);
    }
    return library;
}

inline int id_at(const Library& library, int i) { return word(library.bytes, 2 + 2 * static_cast<std::size_t>(i)); }

// The record of entry i, its length checked against the file.
inline const unsigned char* record_at(const Library& library, int i, std::size_t& length) {
    int offset = word(library.bytes, 2 + 2 * (static_cast<std::size_t>(library.count) + i));
    std::size_t position = static_cast<std::size_t>(offset) * paragraph;
    errno = 0;
    if (offset < 0 || position + 2 > library.size) {
        fail("record outside the library");
    }
    length = static_cast<std::size_t>(word(library.bytes, position)) & 0xFFFF;
    if (length <= name_offset || position + length > library.size ||
        !std::memchr(library.bytes + position + name_offset, 0, length - name_offset)) {
        fail("bad record");
    }
    return library.bytes + position;
}

// The row "% -8d %s\n" of the catalogue.
inline void put_row(Output& out, int id, const unsigned char* record) {
    char row[10] = "         ";
    char digits[8];
    int count = 0;
    int value = id < 0 ? -id : id;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    row[0] = id < 0 ? '-' : ' ';
    for (int k = 1; count > 0; ++k) {
        row[k] = digits[--count];
    }
    put(out, row, 9);
    put(out, reinterpret_cast<const char*>(record + name_offset));
    put(out, "\n", 1);
}

inline void put_table(Output& out, const Library& library) {
    put(out, table_head);
    for (int i = 0; i < library.count; ++i) {
        std::size_t length;
        put_row(out, id_at(library, i), record_at(library, i, length));
    }
}

inline void sync_and_close(int fd, const char* what) {
    if (fsync(fd) != 0 || close(fd) != 0) {
        fail(what);
    }
}

}  // namespace bench_floor
