/*
 * Tests library files against the layout rules and prints one line for each library or unmatched
 * name. A name becomes a path or a search pattern; each file is then loaded into one shared
 * buffer, walked from the header to the last record, and reported. The first broken rule is stored
 * in a shared fault slot, and a plain false or -1 carries the news up to the caller that prints
 * it. The buffer, the length and the fault serve one library at a time, so a library must be
 * reported before the next is loaded. Later steps index the buffer with values that earlier steps
 * have bounded, so their order matters.
 */
#include "check_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos_name.h"
#include "library_format.h"
#include "manager_state.h"

namespace primlib {
namespace {

// Every byte a sound library can hold: its last record ends by this byte,
// and at most 15 bytes follow it.
constexpr std::int32_t last_record_end =
    std::int32_t{max_offset} * static_cast<std::int32_t>(paragraph_size) + record_buffer_size;
// A whole paragraph is one byte more than the 15 allowed behind the last record. A longer file is
// loaded only up to here, but its surplus still shows because the checks compare positions with
// file_length.
constexpr std::int32_t image_size = last_record_end + paragraph_size;
constexpr int most_fill = paragraph_size - 1;

// The library being checked: its first bytes, up to image_size, and its
// length as the host told it.
unsigned char image[image_size];
// May exceed image_size: it measures the file, not the bytes held in memory.
std::int64_t file_length = 0;

// Not cleared between libraries, so it means something only straight after a check has failed.
struct Fault {
    std::int64_t at = 0;
    char text[160] = {};
};
Fault fault;

enum class Loaded { loaded, absent, unreadable };

Loaded load(const char* path) {
    FileHandle file = no_file;
    Opened opened = host.open_read(path, file);
    if (opened == Opened::absent) {
        return Loaded::absent;
    }
    if (opened != Opened::opened) {
        return Loaded::unreadable;
    }
    // A failed or negative length skips the read loop but not the close below.
    bool read = host.length(file, file_length) && file_length >= 0;
    std::size_t loaded = 0;
    std::size_t wanted = file_length < image_size ? static_cast<std::size_t>(file_length) : image_size;
    // A read may deliver less than was asked for, so the loop goes on until the wanted bytes are
    // there.
    while (read && loaded < wanted) {
        std::size_t got = 0;
        read = host.read(file, image + loaded, wanted - loaded, got) && got <= wanted - loaded;
        if (read && got == 0) {
            // Shorter than the host said: it is checked as read.
            file_length = static_cast<std::int64_t>(loaded);
            break;
        }
        loaded += got;
    }
    // Closes after a failed read too, and a failed close alone makes the library unreadable.
    bool closed = host.close(file);
    return read && closed ? Loaded::loaded : Loaded::unreadable;
}

// Low byte first, then taken as signed: FE FF gives -2. The caller must first make sure that both
// bytes lie inside the file, since the image may still hold bytes of the library checked before.
std::int16_t word_at(std::int64_t at) { return static_cast<std::int16_t>(image[at] | image[at + 1] << 8); }

// Returns false in every case, so that a check can record its fault and fail in one statement. The
// attribute lets the compiler match the arguments with the format.
[[gnu::format(printf, 2, 3)]] bool found_fault(std::int64_t at, const char* format, ...) {
    fault.at = at;
    std::va_list values;
    va_start(values, format);
    std::vsnprintf(fault.text, sizeof fault.text, format, values);
    va_end(values);
    return false;
}

std::int64_t id_position(int i) { return 2 + 2 * i; }
// With i equal to count this is the first byte behind the tables: for two primitives the offsets
// lie at bytes 6 and 8, and the tables end at 10.
std::int64_t offset_position(int count, int i) { return offset_table_position(count) + 2 * i; }

// The count word, the two tables and the zero fill behind them.
bool check_header(int& count) {
    if (file_length < 2) {
        return found_fault(0, "the file ends inside the count word");
    }
    count = word_at(0);
    if (count < 0 || count > max_primitives) {
        return found_fault(0, "count %d outside 0 to %d", count, max_primitives);
    }
    // Must come before the loops below, which read the tables without looking at the file's length
    // again.
    if (file_length < offset_position(count, count)) {
        return found_fault(2, "the file ends inside the tables of %d primitives", count);
    }
    for (int i = 1; i < count; ++i) {
        if (word_at(id_position(i)) <= word_at(id_position(i - 1))) {
            return found_fault(id_position(i), "ID %d not above the ID %d in front of it", word_at(id_position(i)),
                               word_at(id_position(i - 1)));
        }
    }
    // Two primitives have tables that end at byte 10, so their data starts at paragraph 1, byte
    // 16.
    int data_start = header_paragraphs(count);
    for (int i = 0; i < count; ++i) {
        std::int64_t at = offset_position(count, i);
        std::int16_t offset = word_at(at);
        // Pinning the first offset and making the rest ascend also rules out negative offsets and
        // records inside the header.
        if (i == 0 && offset != data_start) {
            return found_fault(at, "first record at paragraph %d, not at the data area's paragraph %d", offset,
                               data_start);
        }
        if (i > 0 && offset <= word_at(at - 2)) {
            return found_fault(at, "record at paragraph %d not behind the one at paragraph %d", offset,
                               word_at(at - 2));
        }
        if (record_position(offset) >= file_length) {
            return found_fault(at, "record at paragraph %d beyond the end of the file", offset);
        }
    }
    const std::int64_t data_area = record_position(static_cast<std::int16_t>(data_start));
    for (std::int64_t at = offset_position(count, count); at < data_area; ++at) {
        // Reached only by an empty library: otherwise the loop above has already shown that the
        // data area starts inside the file.
        if (at >= file_length) {
            return found_fault(at, "the file ends inside the header's zero fill");
        }
        if (image[at] != 0) {
            return found_fault(at, "header fill byte not zero");
        }
    }
    return true;
}

// The bytes from `end` to `next`, behind the record of `id`.
bool check_fill(std::int64_t end, std::int64_t next, std::int16_t id, bool last) {
    auto fill = static_cast<long long>(next - end);
    if (fill > most_fill && last) {
        return found_fault(end, "%lld bytes behind the last record, more than %d", fill, most_fill);
    }
    // Refusing long gaps first keeps the loop below to 15 bytes at most, so a huge file is not
    // followed beyond the image.
    if (fill > most_fill) {
        return found_fault(end, "%lld bytes behind the record of ID %d, more than %d", fill, id, most_fill);
    }
    for (std::int64_t at = end; at < next; ++at) {
        if (image[at] != 0) {
            return found_fault(at, "byte behind the record of ID %d not zero", id);
        }
    }
    return true;
}

// Relies on check_header having passed: the table entries are then readable and the record starts
// inside the file.
bool check_record(int count, int i) {
    std::int16_t id = word_at(id_position(i));
    std::int64_t at = record_position(word_at(offset_position(count, i)));
    bool last = i == count - 1;
    // The last record has no successor, so its fill runs to the end of the file.
    std::int64_t next = last ? file_length : record_position(word_at(offset_position(count, i + 1)));
    if (at + 2 > file_length) {
        return found_fault(at, "record of ID %d cut short by the end of the file", id);
    }
    // Unsigned, so that a word of 0x8000 or more is reported as a large length and not as a
    // negative one.
    auto length = static_cast<std::uint16_t>(word_at(at));
    // The lower bound also keeps the name's size, computed below, from wrapping below zero.
    if (length < min_record_length || length > record_buffer_size) {
        return found_fault(at, "record of ID %d: length %d outside %d to %d", id, int{length}, int{min_record_length},
                           static_cast<int>(record_buffer_size));
    }
    if (at + length > file_length) {
        return found_fault(at, "record of ID %d: its %d bytes run past the end of the file", id, int{length});
    }
    // Without this an overlap would give check_fill a negative gap, which it would pass. A record
    // at byte 16 with 40 bytes ends at 56, behind a next record at 48.
    if (!last && at + length > next) {
        return found_fault(at, "record of ID %d: its %d bytes run into the next record", id, int{length});
    }
    const unsigned char* name = image + at + record_name_offset;
    // The search stops at the record's end, so a zero in the fill behind it does not count.
    if (!std::memchr(name, 0, length - record_name_offset)) {
        return found_fault(at + record_name_offset, "record of ID %d: no NUL ends its name", id);
    }
    return check_fill(at + length, next, id, last);
}

// Sound: the count; else -1 with the fault.
int check_layout() {
    int count = 0;
    if (!check_header(count)) {
        return -1;
    }
    // With no records there is no check_fill call, so surplus bytes have to be caught here.
    if (count == 0 && file_length > static_cast<std::int64_t>(paragraph_size)) {
        found_fault(paragraph_size, "%lld bytes behind the header of an empty library",
                    static_cast<long long>(file_length - paragraph_size));
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (!check_record(count, i)) {
            return -1;
        }
    }
    return count;
}

void write_line(const char* name, const char* what) {
    write_text(console, name);
    write_text(console, ": ");
    write_text(console, what);
    write_text(console, "\n");
}

// `opened`: the path the file is opened by, which for a found file keeps
// the host's spelling; `path`: the upper-case one shown.
bool check_library(const char* path, const char* opened) {
    switch (load(opened)) {
        case Loaded::absent: write_line(path, "not found"); return false;
        case Loaded::unreadable: write_line(path, "cannot be read"); return false;
        case Loaded::loaded: break;
    }
    int count = check_layout();
    if (count < 0) {
        write_format(console, "%s: byte %lld: %s\n", path, static_cast<long long>(fault.at), fault.text);
        return false;
    }
    write_format(console, "%s: %d primitives\n", path, count);
    return true;
}

bool check_matching_libraries(const NameParts& parts, const char* pattern) {
    SearchHandle search = no_search;
    Presence started = host.find_first(pattern, search);
    if (started != Presence::present) {
        write_line(pattern, started == Presence::absent ? "no library found" : "search failed");
        return false;
    }
    bool sound = true;
    bool any = false;
    char found[found_name_size];
    Presence next;
    // The last result is kept, as it tells a finished search from a failed one after the loop.
    while ((next = host.find_next(search, found)) == Presence::present) {
        any = true;
        char name_part[found_name_size];
        // Cuts at the first period, or takes the whole name if there is none; the shown path then
        // gets its extension afresh.
        std::size_t name_length = std::strcspn(found, ".");
        std::memcpy(name_part, found, name_length);
        name_part[name_length] = '\0';
        uppercase(name_part);
        Field path;
        Field opened;
        if (!fit_path(parts, name_part, ".PRI", path) || !fit_path(parts, found, "", opened)) {
            write_line(found, "name too long");
            sound = false;
            continue;
        }
        // The call stands in front of `&& sound` so that a library is still checked after an
        // earlier one has failed.
        sound = check_library(path, opened) && sound;
    }
    // The close comes first in the condition, so it also runs when the search itself failed.
    if (!host.find_close(search) || next == Presence::failed) {
        write_line(pattern, "search failed");
        return false;
    }
    if (!any) {
        write_line(pattern, "no library found");
    }
    return sound && any;
}

bool check_name(const char* name) {
    Field text;
    NameParts parts;
    Field path;
    // Has to precede the copy, which does not check the size of `text`.
    if (std::strlen(name) > max_argument_length) {
        write_line(name, "name too long");
        return false;
    }
    std::strcpy(text, name);
    uppercase(text);
    split_name(text, parts);
    bool pattern = parts.name_part[0] == '\0' || std::strpbrk(parts.name_part, "*?") != nullptr;
    if (!fit_path(parts, parts.name_part[0] ? parts.name_part : "*", ".PRI", path)) {
        write_line(text, "name too long");
        return false;
    }
    return pattern ? check_matching_libraries(parts, path) : check_library(path, path);
}

}  // namespace

int check_command(int count, char** names) {
    if (count == 0) {
        const char* usage = "Usage: primlib --check LIBRARY...\n";
        // The result is dropped because the status is 1 whether or not the usage could be written.
        static_cast<void>(host.write_text(standard_error, usage, std::strlen(usage)));
        return 1;
    }
    bool sound = true;
    for (int i = 0; i < count; ++i) {
        sound = check_name(names[i]) && sound;
    }
    return sound ? 0 : 1;
}

}  // namespace primlib
