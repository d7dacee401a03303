/*
 * Turns fuzz bytes into a host failure and library files, and back again for seeds, runs the
 * manager on an in-memory host and holds the result to its promises. A RunSetting goes through
 * run_once into an Outcome, which the checks examine; the first broken promise prints the outcome
 * and aborts. Expected listings come from read_model, which walks the library layout by itself.
 * The manager keeps state in globals, so run_once begins with start_run and copies what it needs
 * from them after the run.
 */
#include "fuzz/fuzz_case.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "manager_state.h"
#include "output_library.h"
#include "run_context.h"
#include "testing/catalogue_text.h"

namespace primlib::fuzzing {

Fault decode_fault(test_support::FuzzReader& reader) {
    Fault fault;
    fault.operation = reader.byte();
    fault.call = reader.word();
    return fault;
}

void encode_fault(const Fault& fault, std::string& out) {
    out += static_cast<char>(fault.operation);
    test_support::put_word(out, fault.call);
}

std::optional<std::string> decode_library(test_support::FuzzReader& reader) {
    std::uint8_t mode = reader.byte();
    if (mode == 0) {
        return std::nullopt;
    }
    if (mode == 1) {
        std::string bytes;
        // The length word may promise more than the input holds; the contents then end with the
        // input, so 500 before 20 bytes gives a 20-byte file.
        for (std::uint16_t size = reader.word(); size > 0 && !reader.empty(); --size) {
            bytes += static_cast<char>(reader.byte());
        }
        return bytes;
    }
    // Keyed by the signed ID, so -2 sorts before 7 and a repeated ID replaces the earlier
    // primitive; fewer may be built than the count byte says.
    std::map<std::int16_t, testing::FixturePrimitive> primitives;
    for (int count = reader.byte(); count > 0; --count) {
        testing::FixturePrimitive p;
        p.id = static_cast<std::int16_t>(reader.word());
        for (int length = reader.byte() % 32; length > 0; --length) {
            p.name += static_cast<char>(0x21 + reader.byte() % 94);
        }
        // A record takes 20 bytes before the name and a NUL after it, hence 21 plus the name, then
        // up to 63 spare bytes. INV without spare bytes takes 24.
        p.length = 21 + static_cast<int>(p.name.size()) + reader.byte() % 64;
        primitives[p.id] = p;
    }
    std::vector<testing::FixturePrimitive> sorted;
    for (const auto& [id, p] : primitives) {
        sorted.push_back(p);
    }
    return testing::library_bytes(sorted);
}

void encode_raw_library(const std::optional<std::string>& bytes, std::string& out) {
    if (!bytes) {
        out += '\0';
        return;
    }
    out += '\1';
    test_support::put_word(out, static_cast<std::uint16_t>(bytes->size()));
    out += *bytes;
}

// The reverse of the built mode in decode_library. The round trip holds for up to 255 primitives
// with unique IDs, names of up to 31 characters from 0x21 to 0x7E and up to 63 spare bytes,
// because the decoder reduces those bytes modulo 32, 94 and 64.
void encode_built_library(const std::vector<testing::FixturePrimitive>& primitives, std::string& out) {
    out += '\2';
    out += static_cast<char>(primitives.size());
    for (const testing::FixturePrimitive& p : primitives) {
        test_support::put_word(out, static_cast<std::uint16_t>(p.id));
        out += static_cast<char>(p.name.size());
        for (char c : p.name) {
            out += static_cast<char>(c - 0x21);
        }
        out += static_cast<char>(p.length - 21 - static_cast<int>(p.name.size()));
    }
}

Outcome run_once(const RunSetting& setting, int operation, int call) {
    start_run();
    testing::MemoryHost memory;
    memory.files = setting.files;
    memory.input = setting.input;
    if (operation >= 0) {
        memory.fail(static_cast<Operation>(operation), call);
    }
    Outcome outcome;
    outcome.status = memory.run(setting.arguments);
    outcome.output = memory.output;
    outcome.errors = memory.errors;
    outcome.files = memory.files;
    outcome.temporary_path = output_library.temporary_path;
    outcome.backup_temporary_path = output_library.backup_temporary_path;
    outcome.failed_operation = operation;
    outcome.failed_call = call;
    // A change in place ends up in the library's own file, in the other modes in the output file.
    outcome.changed_path =
        output_library.mode == OutputMode::in_place ? manager.library_path : output_library.file.path;
    // The counts let a caller pick a call that does happen: with 5 calls, a word of 7 fails call 1
    // + 7 % 5 = 3.
    for (int op = 0; op < operation_count; ++op) {
        outcome.calls[op] = memory.calls(static_cast<Operation>(op));
    }
    return outcome;
}

void broken(const char* promise, const Outcome& outcome) {
    std::fprintf(stderr, "\nbroken promise: %s\n", promise);
    if (outcome.failed_operation >= 0) {
        std::ostringstream operation;
        testing::PrintTo(static_cast<Operation>(outcome.failed_operation), &operation);
        std::fprintf(stderr, "call %d of %s failed\n", outcome.failed_call, operation.str().c_str());
    }
    std::fprintf(stderr, "status %d\nstandard output: [%s]\nstandard error: [%s]\n", outcome.status,
                 outcome.output.c_str(), outcome.errors.c_str());
    for (const auto& [path, bytes] : outcome.files) {
        std::fprintf(stderr, "file %s: %zu bytes", path.c_str(), bytes.size());
        for (std::size_t i = 0; i < bytes.size() && i < 512; ++i) {
            std::fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", static_cast<unsigned char>(bytes[i]));
        }
        std::fputc('\n', stderr);
    }
    std::abort();
}

namespace {

// The size test comes first because front and back need a character; it also refuses two bare
// newlines with no text between them.
bool known_message(const std::string& errors) {
    if (errors.size() < 3 || errors.front() != '\n' || errors.back() != '\n') {
        return false;
    }
    const std::string body = errors.substr(1, errors.size() - 2);
    if (body.starts_with("File ")) {
        return body.ends_with(" not found") || body.ends_with(" cannot be read") || body.ends_with(" null or bad");
    }
    if (body.starts_with("Primitives not found in ")) {
        return body.ends_with(" file");
    }
    // Just the start is compared, since a path may follow. The wording must match the manager's to
    // the letter.
    static const char* const openings[] = {
        "Bad parameter ",
        "Bad format of ",
        "Unable to create file ",
        "EOF encountered in file ",
        "No space to create file ",
        "Total number of primitives exceeds1000",
        "Delete all library - ignored",
        "End of input: no answer given",
        "Cannot start lp to print the listing.",
        "Printing failed: lp did not take the listing.",
    };
    return std::any_of(std::begin(openings), std::end(openings),
                       [&](const char* opening) { return body.starts_with(opening); });
}

// Little-endian and signed: FE FF gives -2. Without the unsigned casts a low byte from 0x80 up
// could spread its sign over the high byte. The caller makes sure that at + 1 lies within bytes.
std::int16_t word_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                 << 8);
}

}  // namespace

void check_ending(const Outcome& outcome, bool disturbed) {
    require(outcome.status == 0 || outcome.status == 1, "the status is 0 or 1", outcome);
    require(outcome.output.starts_with(testing::banner) || (disturbed && outcome.status == 1 && outcome.output.empty()),
            "the banner comes first", outcome);
    if (outcome.status == 0) {
        require(outcome.errors.empty(), "a run that succeeds says nothing on standard error", outcome);
    } else {
        require(known_message(outcome.errors) || (disturbed && outcome.errors.empty()),
                "a failed run ends with one known message", outcome);
    }
}

// Reads a count word, that many ID words, as many offset words in 16-byte paragraphs, then the
// records. The offsets are checked before the table heading is listed and the records one by one
// after it, so a bad offset leaves the library heading alone, while a bad third record leaves two
// rows. An early return leaves valid false and keeps the primitives read so far.
ModelLibrary read_model(const std::string& path, const std::string& bytes) {
    ModelLibrary library;
    library.listing = testing::library_heading(path);
    const auto size = static_cast<long>(bytes.size());
    if (size < 2) {
        return library;
    }
    const int count = word_at(bytes, 0);
    if (count < 0 || count > 1000 || size < 2 + 4L * count) {
        return library;
    }
    // The tables' 2 + 4 * count bytes, rounded up to paragraphs: 3 primitives take 14 bytes, so
    // records may start at paragraph 1; 4 take 18 and need paragraph 2.
    const int first_paragraph = (4 * count + 17) / 16;
    for (int i = 0; i < count; ++i) {
        std::int16_t offset = word_at(bytes, 2 + 2 * static_cast<std::size_t>(count + i));
        // The lower bound is at least 1, so it also turns away offsets that read as negative.
        if (offset < first_paragraph || 16L * offset >= size) {
            return library;
        }
    }
    library.listing += testing::table_heading;
    for (int i = 0; i < count; ++i) {
        const long at = 16L * word_at(bytes, 2 + 2 * static_cast<std::size_t>(count + i));
        if (at + 2 > size) {
            return library;
        }
        const int length = static_cast<std::uint16_t>(word_at(bytes, static_cast<std::size_t>(at)));
        if (length < 21 || length > 5000 || at + length > size) {
            return library;
        }
        const std::string record = bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        if (record.find('\0', 20) == std::string::npos) {
            return library;
        }
        const std::int16_t id = word_at(bytes, 2 + 2 * static_cast<std::size_t>(i));
        char row[32];
        // The blank flag keeps a column for the sign: 7 becomes a blank, the digit, six blanks of
        // padding and the separating blank, nine characters.
        std::snprintf(row, sizeof row, "% -8d ", id);
        const std::string table_row = row + std::string(record.c_str() + 20) + "\n";
        library.listing += table_row;
        library.primitives.push_back({id, record, table_row});
    }
    library.listing += testing::total_line(count);
    library.valid = true;
    return library;
}

// Follows the rows until the text matches no candidate. A row ends in a newline, so INV does not
// match the row of INVX, and a row shown twice gives its ID twice.
std::vector<std::int16_t> table_ids(const std::string& output, const std::string& heading,
                                    const std::vector<ModelPrimitive>& candidates) {
    std::vector<std::int16_t> ids;
    std::size_t at = output.find(heading);
    if (at == std::string::npos) {
        return ids;
    }
    at += heading.size() + testing::table_heading.size();
    for (bool found = true; found;) {
        found = false;
        for (const ModelPrimitive& p : candidates) {
            if (output.compare(at, p.row.size(), p.row) == 0) {
                ids.push_back(p.id);
                at += p.row.size();
                found = true;
                break;
            }
        }
    }
    return ids;
}

bool message_names(const Outcome& outcome, const std::string& path) {
    return outcome.errors.find(path) != std::string::npos;
}

}  // namespace primlib::fuzzing
