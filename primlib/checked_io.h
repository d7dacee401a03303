// Checked file access, checked text output and the one failure path of the
// manager; the messages it can end with are in fatal_messages.h.
//
// Every byte read from a library or a source library goes through read_exact
// or read_word, every byte written to the output library through write_exact
// or write_word, every console and list text through write_text. Each does
// what was asked or ends the run with a fatal message; so does every other
// host operation on these files. No operation of the manager returns an error.
//
// The transfers are buffered, in buffers that live for the run (held by the
// run context; their layout closes this header): an input file
// is read into memory in a few large reads (the part any record can lie in;
// beyond it the file is streamed in large chunks), and reads and seeks then
// work on that image. The output goes out through one buffer of 64 KiB,
// flushed by a seek of the output and before its sync (a longer write goes
// out at once, after the buffer); the console and list
// text through another of 64 KiB, flushed before the output is created or
// written, before a question is read and at the end of the run.
// Both are flushed, in the order they were written, before a fatal message.
// A write that fails at a flush ends the run with the message it would have
// had at the time it was made; what was written after it is dropped, as if
// the run had ended there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fatal_messages.h"
#include "host.h"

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

// The console or a list file, with the name a failed write names.
struct TextOutput {
    TextStream stream = standard_output;
    Field name = "CON";
    bool is_file = false;  // a file opened by its name, which a pattern may match
};

// Standard output.
extern const TextOutput console;

// List streams that are no host file: the null device takes all text, the
// printer prints it.
constexpr TextStream null_device_text{-4};
constexpr TextStream printer_text{-5};

// Thrown by fatal_error and caught by run() (command_driver.h), which
// discards the output library (the host removes the run's temporaries),
// prints `message` on standard error and returns the status 1.
struct FatalError {
    char message[3 * field_size + 64];
};

// Prints shape "\n%s%s%s\n" for n = 3, "\n%s%s\n" for n = 2 and "\n%s\n"
// otherwise.
[[noreturn]] void fatal_error(int n, const char* s1, const char* s2 = "", const char* s3 = "");

// Opens `file.path` for reading, as the host's open_read tells. At most two
// input files are open at once.
Opened open_input(OpenFile& file);
// Opens it, or ends the run: "File ... not found", or "... cannot be read"
// when the host fails; the message names `shown` where given.
void open_existing_input(OpenFile& file, const char* shown = nullptr);
void read_exact(const OpenFile& file, void* buffer, std::uint16_t count);
std::int16_t read_word(const OpenFile& file);
void seek_input(const OpenFile& file, std::int32_t position);
// A file longer than 2 GiB is far beyond what its offsets can reach, and
// beyond the positions of the manager: it is refused as broken.
std::int32_t input_length(const OpenFile& file);
void close_input(OpenFile& file);

// Creates the output, the temporary of the run's replacement, as the host
// does it; `output.path` is the name its messages give. False with `failed`
// naming the step when it cannot be created.
bool create_output(OutputFile& output, ReplacementStep& failed);
void write_exact(const OutputFile& output, const void* bytes, std::size_t count);
void write_word(const OutputFile& output, std::int16_t value);
void seek_output(const OutputFile& output, std::int32_t position);
// Moves `length` bytes of `input` from `position` on to the output, as reads
// and writes of them would; a long run goes out from the input's image.
void copy_input(const OpenFile& input, std::int32_t position, std::int32_t length, const OutputFile& output);
std::int32_t output_position(const OutputFile& output);
// Writes out what the output buffer holds.
void flush_output(const OutputFile& output);

void write_text(const TextOutput& output, const char* text);
// A line of a few fields, such as a path or a count; longer ones are cut.
[[gnu::format(printf, 2, 3)]] void write_format(const TextOutput& output, const char* format, ...);
// Writes out the text buffered so far.
void flush_text();

// Starts the printer that `printer_text` writes to, or ends the run.
void open_printer_text(const PrintJob& job);
// Ends the printing, or the run when the printer did not take everything.
void close_printer_text();

// ---- The buffers behind these operations: one set for the run, held by
// the run context.

constexpr std::size_t input_slots = 2;
// Every record a valid offset can reach lies here: the last starts at byte
// 524,272 and is at most 5000 bytes long.
constexpr std::int32_t input_image_size = 520 * 1024;
// The first read: the tables and the first records, so that a command that
// needs only the tables reads no more.
constexpr std::int32_t first_read_size = 64 * 1024;

// An input file as it lies in memory: file bytes [base, base + loaded) lie
// in `bytes`, reads go on at `position`. Records are read from here into the
// record buffer, but a span that is copied whole (the records a delete
// keeps) goes from here to the output in runs as long as the image holds,
// not in chunks of 5000 bytes through the record buffer: the same bytes in
// far fewer writes.
struct InputImage {
    FileHandle handle = no_file;
    std::uint64_t opened = 0;  // the slot opened longest ago is taken first
    std::int32_t position = 0;
    std::int32_t base = 0;
    std::int32_t loaded = 0;
    bool at_end = false;       // the file ends at base + loaded
    std::int32_t host_at = 0;  // the host file's own position
    std::int32_t length = -1;  // as the host told it, -1 before it was asked
    unsigned char bytes[input_image_size];
};

// Large enough for few writes, small enough to stay in the pages it has:
// a buffer of a whole library costs more in fresh pages than it saves.
constexpr std::size_t output_buffer_size = 64 * 1024;
constexpr std::size_t text_buffer_size = 64 * 1024;

// Bytes written but not yet handed to the host; `since` orders the buffers
// by their oldest pending byte.
template <std::size_t size>
struct Pending {
    std::size_t used = 0;
    std::uint64_t since = 0;
    unsigned char bytes[size];
};

struct OutputBuffer {
    FileHandle handle = no_file;
    Field path = {};
    std::int32_t start = 0;  // the file position of bytes[0]
    Pending<output_buffer_size> pending;
};

struct TextBuffer {
    TextStream stream = standard_output;
    Field name = "CON";
    Pending<text_buffer_size> pending;
};

struct TransferBuffers {
    InputImage input_images[input_slots];
    std::uint64_t open_count = 0;
    // Each buffer remembers when its oldest pending byte was written, so
    // that flushes keep the order of the writes.
    std::uint64_t write_count = 0;
    OutputBuffer output_buffer;
    TextBuffer text_buffer;
    PrinterHandle text_printer = no_printer;
};

}  // namespace primlib
