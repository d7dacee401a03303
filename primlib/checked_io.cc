#include "checked_io.h"
#include "dos_name.h"
#include "run_context.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace primlib {
namespace {
void flush_before_message();
}  // namespace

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
    // A write that fails here ends the run with its own message instead.
    flush_before_message();
    throw error;
}

namespace {

// The run's buffers, under the names the transfers use.
InputImage (&input_images)[input_slots] = run_context.io.input_images;
std::uint64_t& open_count = run_context.io.open_count;
std::uint64_t& write_count = run_context.io.write_count;
OutputBuffer& output_buffer = run_context.io.output_buffer;
TextBuffer& text_buffer = run_context.io.text_buffer;
PrinterHandle& text_printer = run_context.io.text_printer;

// ---- Input: each file as an image in memory.

InputImage& image_of(const OpenFile& file) {
    for (InputImage& image : input_images) {
        if (image.handle == file.handle && file.handle != no_file) {
            return image;
        }
    }
    eof_error(file.path);
}

std::int32_t known_length(const OpenFile& file, InputImage& image) {
    if (image.length < 0) {
        std::int64_t length = 0;
        if (!host.length(file.handle, length) || length < 0) {
            eof_error(file.path);
        }
        // Records end by about 530 KB; a longer file is only ever junk
        // behind them, and a copy of it cut at 2 GiB would be a lost tail.
        if (length > INT32_MAX) {
            bad_format(file.path);
        }
        image.length = static_cast<std::int32_t>(length);
    }
    return image.length;
}

// Brings the file's bytes from `at` on, up to `end` at least where the file
// has them, into the image: by extending it when `at` lies within its reach,
// or else by moving it to begin at `at`. Reads no further than the file's
// length when that covers `end`, so that no read only finds the end.
void fetch(const OpenFile& file, InputImage& image, std::int32_t at, std::int32_t end) {
    std::int32_t length = known_length(file, image);
    if (at < image.base || std::int64_t{at} >= std::int64_t{image.base} + input_image_size) {
        image.base = at;
        image.loaded = 0;
        image.at_end = false;
    }
    std::int32_t from = image.base + image.loaded;
    std::int64_t limit = std::int64_t{image.base} + input_image_size;
    std::int64_t target = image.base == 0 && image.loaded == 0 ? first_read_size : limit;
    if (length < target) {
        target = length;
    }
    if (target < end) {
        target = end;
    }
    if (target > limit) {
        target = limit;
    }
    if (image.host_at != from) {
        if (!host.seek(file.handle, from)) {
            eof_error(file.path);
        }
        image.host_at = from;
    }
    auto wanted = static_cast<std::size_t>(target - from);
    std::size_t got = 0;
    if (!host.read(file.handle, image.bytes + image.loaded, wanted, got) || got > wanted) {
        eof_error(file.path);
    }
    image.loaded += static_cast<std::int32_t>(got);
    image.host_at += static_cast<std::int32_t>(got);
    image.at_end = got < wanted;
}

// How many of the file's bytes from `at` on the image holds, fetched when
// it holds none, `end` being where the caller's need ends. None is the end
// of the file being read.
std::int32_t loaded_from(const OpenFile& file, InputImage& image, std::int32_t at, std::int32_t end) {
    if (at < image.base || at >= image.base + image.loaded) {
        if (image.at_end && at >= image.base) {
            eof_error(file.path);
        }
        fetch(file, image, at, end);
        if (image.loaded == 0 || at >= image.base + image.loaded) {
            eof_error(file.path);
        }
    }
    return image.base + image.loaded - at;
}

// ---- Output and text: one buffer each.

// After a failed write nothing written later reaches a file.
void drop_pending() {
    output_buffer.pending.used = 0;
    text_buffer.pending.used = 0;
}

void flush_text_buffer();

template <std::size_t size_a, std::size_t size_b>
bool pending_before(const Pending<size_a>& a, const Pending<size_b>& b) {
    return a.used > 0 && a.since < b.since;
}

void flush_output_buffer() {
    OutputBuffer& buffer = output_buffer;
    if (buffer.pending.used == 0) {
        return;
    }
    if (pending_before(text_buffer.pending, buffer.pending)) {
        flush_text_buffer();
    }
    std::size_t count = buffer.pending.used;
    buffer.pending.used = 0;
    bool written = host.write(buffer.handle, buffer.pending.bytes, count);
    buffer.start += static_cast<std::int32_t>(count);
    if (!written) {
        drop_pending();
        Field path;
        std::strcpy(path, buffer.path);
        no_space_error(path);
    }
}

void flush_text_buffer() {
    TextBuffer& buffer = text_buffer;
    if (buffer.pending.used == 0) {
        return;
    }
    if (pending_before(output_buffer.pending, buffer.pending)) {
        flush_output_buffer();
    }
    std::size_t count = buffer.pending.used;
    buffer.pending.used = 0;
    if (buffer.stream == null_device_text) {
        return;
    }
    if (buffer.stream == printer_text) {
        if (!host.write_printer(text_printer, reinterpret_cast<const char*>(buffer.pending.bytes), count)) {
            drop_pending();
            printing_failed();
        }
        return;
    }
    if (!host.write_text(buffer.stream, reinterpret_cast<const char*>(buffer.pending.bytes), count)) {
        drop_pending();
        Field name;
        std::strcpy(name, buffer.name);
        no_space_error(name);
    }
}

// Appends, handing the buffer to `flush` whenever it is full.
template <std::size_t size>
void append(Pending<size>& pending, const void* data, std::size_t count, void (*flush)()) {
    const auto* from = static_cast<const unsigned char*>(data);
    while (count > 0) {
        if (pending.used == 0) {
            pending.since = ++write_count;
        }
        std::size_t room = sizeof pending.bytes - pending.used;
        std::size_t part = count < room ? count : room;
        std::memcpy(pending.bytes + pending.used, from, part);
        pending.used += part;
        from += part;
        count -= part;
        if (pending.used == sizeof pending.bytes) {
            flush();
        }
    }
}

// Whatever was written before a fatal error is on its file when the message
// appears, in the order it was written.
void flush_before_message() {
    flush_text_buffer();
    flush_output_buffer();
}

// Writes to another output than the one buffered start where its host
// file stands; only a file created by create_output is known without asking.
OutputBuffer& buffer_of(const OutputFile& output) {
    OutputBuffer& buffer = output_buffer;
    if (buffer.handle == output.handle && output.handle != no_file) {
        return buffer;
    }
    flush_output_buffer();
    std::int32_t position = 0;
    if (!host.position(output.handle, position)) {
        no_space_error(output.path);
    }
    buffer.handle = output.handle;
    std::strcpy(buffer.path, output.path);
    buffer.start = position;
    return buffer;
}

}  // namespace

Opened open_input(OpenFile& file) {
    Opened opened = holds_wildcard(file.path) ? Opened::absent : host.open_read(file.path, file.handle);
    if (opened != Opened::opened) {
        file.handle = no_file;
        return opened;
    }
    InputImage* slot = nullptr;
    for (InputImage& image : input_images) {
        // A slot that names this handle is left from a file closed without
        // close_input (the run that opened it ended).
        if (image.handle == file.handle) {
            slot = &image;
            break;
        }
        if (!slot || image.opened < slot->opened) {
            slot = &image;
        }
    }
    slot->handle = file.handle;
    slot->opened = ++open_count;
    slot->position = 0;
    slot->base = 0;
    slot->loaded = 0;
    slot->at_end = false;
    slot->host_at = 0;
    slot->length = -1;
    return Opened::opened;
}

// Only a file that is not there, or not to be read by the user, is not
// found: a host that fails to open one must not make it look missing.
void open_existing_input(OpenFile& file, const char* shown) {
    const char* named = shown ? shown : file.path;
    switch (open_input(file)) {
        case Opened::opened: return;
        case Opened::absent:
        case Opened::refused: file_not_found(named);
        case Opened::failed: cannot_be_read(named);
    }
}

void read_exact(const OpenFile& file, void* buffer, std::uint16_t count) {
    if (count == 0) {
        return;
    }
    InputImage& image = image_of(file);
    if (image.position > INT32_MAX - count) {
        eof_error(file.path);
    }
    auto* to = static_cast<unsigned char*>(buffer);
    std::int32_t at = image.position;
    const std::int32_t end = at + count;
    while (at < end) {
        std::int32_t available = loaded_from(file, image, at, end);
        std::int32_t part = end - at < available ? end - at : available;
        std::memcpy(to, image.bytes + (at - image.base), static_cast<std::size_t>(part));
        to += part;
        at += part;
    }
    image.position = end;
}

std::int16_t read_word(const OpenFile& file) {
    unsigned char bytes[2];
    read_exact(file, bytes, 2);
    return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

void seek_input(const OpenFile& file, std::int32_t position) {
    InputImage& image = image_of(file);
    if (position < 0) {
        eof_error(file.path);
    }
    image.position = position;
}

std::int32_t input_length(const OpenFile& file) { return known_length(file, image_of(file)); }

void close_input(OpenFile& file) {
    FileHandle handle = file.handle;
    file.handle = no_file;
    for (InputImage& image : input_images) {
        if (image.handle == handle) {
            image.handle = no_file;
            image.opened = 0;  // free, so taken before any file still open
        }
    }
    if (!host.close(handle)) {
        eof_error(file.path);
    }
}

// One output per run: what another output left in the buffer is from a run
// that ended at a fatal error, which wrote out all it could.
// The text in front of it is out before the file is made, as a console that
// cannot be written ends the run before that.
bool create_output(OutputFile& output, ReplacementStep& failed) {
    output_buffer.pending.used = 0;
    flush_text_buffer();
    if (!host.create_replacement(output.handle, failed)) {
        output.handle = no_file;
        return false;
    }
    output_buffer.handle = output.handle;
    std::strcpy(output_buffer.path, output.path);
    output_buffer.start = 0;
    return true;
}

// A run of a buffer's size or more goes out at once, behind whatever was
// written before it.
void write_exact(const OutputFile& output, const void* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    OutputBuffer& buffer = buffer_of(output);
    if (count < output_buffer_size) {
        append(buffer.pending, bytes, count, flush_output_buffer);
        return;
    }
    flush_output_buffer();
    flush_text_buffer();
    bool written = host.write(buffer.handle, bytes, count);
    buffer.start += static_cast<std::int32_t>(count);
    if (!written) {
        no_space_error(output.path);
    }
}

void copy_input(const OpenFile& input, std::int32_t position, std::int32_t length, const OutputFile& output) {
    seek_input(input, position);
    InputImage& image = image_of(input);
    if (length > 0 && position > INT32_MAX - length) {
        eof_error(input.path);
    }
    while (length > 0) {
        std::int32_t at = image.position;
        std::int32_t available = loaded_from(input, image, at, at + length);
        std::int32_t part = length < available ? length : available;
        write_exact(output, image.bytes + (at - image.base), static_cast<std::size_t>(part));
        image.position += part;
        length -= part;
    }
}

void write_word(const OutputFile& output, std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>(bits >> 8)};
    write_exact(output, bytes, 2);
}

// What was written in front of the seek goes out first, so that the file
// holds it as it was written should the run end before the next flush.
void seek_output(const OutputFile& output, std::int32_t position) {
    OutputBuffer& buffer = buffer_of(output);
    flush_output_buffer();
    if (!host.seek(output.handle, position)) {
        no_space_error(output.path);
    }
    buffer.start = position;
}

std::int32_t output_position(const OutputFile& output) {
    OutputBuffer& buffer = buffer_of(output);
    return buffer.start + static_cast<std::int32_t>(buffer.pending.used);
}

void flush_output(const OutputFile& output) {
    if (output_buffer.handle == output.handle) {
        flush_output_buffer();
    }
}

// Text for another stream than the one buffered goes out after what was
// buffered before it.
void write_text(const TextOutput& output, const char* text) {
    TextBuffer& buffer = text_buffer;
    if (buffer.stream != output.stream) {
        flush_text_buffer();
        buffer.stream = output.stream;
        std::strcpy(buffer.name, output.name);
    }
    if (buffer.pending.used == 0) {
        std::strcpy(buffer.name, output.name);
    }
    append(buffer.pending, text, std::strlen(text), flush_text_buffer);
}

void flush_text() { flush_text_buffer(); }

void open_printer_text(const PrintJob& job) {
    flush_text_buffer();
    if (!host.open_printer(job, text_printer)) {
        text_printer = no_printer;
        printer_not_started();
    }
}

void close_printer_text() {
    flush_text_buffer();
    PrinterHandle printer = text_printer;
    text_printer = no_printer;
    if (!host.close_printer(printer)) {
        printing_failed();
    }
}

void write_format(const TextOutput& output, const char* format, ...) {
    char line[4 * field_size];
    std::va_list values;
    va_start(values, format);
    int length = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    if (length < 0) {
        no_space_error(output.name);
    }
    write_text(output, line);
}

}  // namespace primlib
