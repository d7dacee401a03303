// Writes the seed corpus of the conversion fuzz target into the directory
// given as the second argument, from the sample THERMLIB.DAT given as the
// first: the text as it stands and as encoded entries, with console answers
// that decline, print and refuse, undisturbed and with a failing host call.
// With a third argument, the text fuzz target's corpus goes there: the
// sample's library as it stands and damaged, its entries, and its text.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/conversion_case.h"
#include "fuzz/text_case.h"
#include "testing/memory_host.h"

using thermconv::fuzzing::ConversionCase;
using thermconv::fuzzing::EncodedEntry;
using thermconv::testing::Operation;

namespace {

// The sample's entries, six fields each, for the encoded form.
std::vector<EncodedEntry> entries_of(const std::string& text) {
    std::istringstream words(text);
    std::vector<EncodedEntry> entries;
    EncodedEntry entry;
    std::string c_field;
    // Reads six whitespace-separated words a round and stops at the first group that is incomplete
    // or has no number where a value belongs. The entries before that point are kept, so a bad
    // line shortens the list without an error.
    while (words >> entry.name >> c_field >> entry.values[0] >> entry.values[1] >> entry.values[2] >> entry.values[3]) {
        // Skips the first character of the word, so "C12" gives 12; a word of one character gives
        // 0.
        entry.c_number = static_cast<std::int16_t>(std::atoi(c_field.c_str() + 1));
        // The layout is the entry's position: 0, 1, 2 and so on, back to 0 at the 257th.
        entry.layout = static_cast<std::uint8_t>(entries.size());
        entries.push_back(entry);
    }
    return entries;
}

bool save(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, and the flush brings out errors
    // still held back by the buffer, so this one result covers all three steps.
    return static_cast<bool>(out.flush());
}

bool save_text_seeds(const std::vector<EncodedEntry>& sample, const std::string& text, const std::string& directory) {
    using thermconv::fuzzing::TextCase;
    using thermconv::fuzzing::TextForm;
    std::vector<thermconv::testing::Component> components;
    for (const EncodedEntry& entry : sample) {
        components.push_back(
            {entry.name, entry.c_number, entry.values[0], entry.values[1], entry.values[2], entry.values[3]});
    }
    // Two names with a zero byte inside, equal as compared.
    components.push_back({std::string("RES\0A", 5), 3});
    // The length 5 is needed, as a plain literal would end at the zero byte. Both names compare as
    // "RES", so the stable sort in library_of_entries must keep C number 3 before 4.
    components.push_back({std::string("RES\0B", 5), 4});
    const std::string entries = thermconv::fuzzing::encode_library_entries(components);
    const std::string library = thermconv::fuzzing::library_of_entries(entries);
    std::string not_a_number = library;
    // The last four bytes are the fourth single of the last record. Low byte first they read
    // 0x7FC00001, a NaN, which writable_library rejects.
    not_a_number.replace(not_a_number.size() - 4, 4, "\x01\x00\xC0\x7F", 4);
    std::string out_of_order = library;
    // Swaps the first two name fields, bytes 2 to 11 with 12 to 21, and leaves their records in
    // place. The two components added above guarantee that both fields exist.
    std::swap_ranges(out_of_order.begin() + 2, out_of_order.begin() + 12, out_of_order.begin() + 12);
    // 0xFF makes no host call fail. The bytes D1 07 are a count of 2001, one above the limit, with
    // no entries behind it. The last three cases fail an open, a read and a close.
    const TextCase cases[] = {
        {TextForm::library, 0xFF, 0, library},
        {TextForm::library, 0xFF, 0, library.substr(0, library.size() - 1)},
        {TextForm::library, 0xFF, 0, not_a_number},
        {TextForm::library, 0xFF, 0, out_of_order},
        {TextForm::library, 0xFF, 0, "\xD1\x07"},
        {TextForm::entries, 0xFF, 0, entries},
        {TextForm::dat, 0xFF, 0, text},
        {TextForm::library, 0, 0, library},
        {TextForm::entries, 1, 1, entries},
        {TextForm::dat, 2, 0, text},
    };
    int number = 0;
    for (const TextCase& c : cases) {
        char name[32];
        // Numbering starts at seed-00 here and in main, so the two corpora need separate
        // directories, which must already exist.
        std::snprintf(name, sizeof name, "/seed-%02d", number++);
        if (!save(directory + name, thermconv::fuzzing::encode_text_case(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: make_conversion_seeds THERMLIB.DAT DIRECTORY [TEXT_DIRECTORY]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<EncodedEntry> sample = entries_of(text);
    const std::string encoded = thermconv::fuzzing::encode_entries(sample);
    // The iterators read from the buffer and leave the stream's state alone, so a failed open
    // still shows here.
    if (!in || encoded.empty()) {
        std::fprintf(stderr, "make_conversion_seeds: cannot read %s\n", argv[1]);
        return 1;
    }
    // The operation in failing counts only when fails is true; otherwise it is a filler and
    // no_failure is stored.
    struct Variant {
        Operation failing;
        bool fails;
        const char* console;
        std::uint8_t flags;
    };
    using enum thermconv::fuzzing::CaseFlag;
    const Variant variants[] = {
        {Operation::open_read, false, "n\n", 0},
        {Operation::open_read, false, "y 4 50\n", 0},
        {Operation::open_read, false, "Y\n8\n80\n", entries},
        {Operation::open_read, false, "y 0 50\n", old_library},
        {Operation::open_read, false, "y 4 -1\n", lower_case_name},
        {Operation::open_read, false, "y 200 200\n", entries | old_library},
        {Operation::open_read, false, "", no_text | old_library},
        {Operation::read, true, "n\n", old_library},
        {Operation::write, true, "n\n", entries | old_library},
        {Operation::close, true, "n\n", 0},
        {Operation::write_standard_error, true, "n\n", lock_held | old_library},
        {Operation::write_console, true, "y 4 50\n", 0},
        {Operation::read_console, true, "y 4 50\n", 0},
        {Operation::write_printer, true, "y 5 60\n", entries},
        {Operation::close_printer, true, "y 4 50\n", 0},
    };
    int number = 0;
    for (const Variant& v : variants) {
        ConversionCase c;
        c.failing_operation = v.fails ? static_cast<std::uint8_t>(v.failing) : thermconv::fuzzing::no_failure;
        // Gives 0, 7, 14 up to 98, so that the failing variants do not all name the same call.
        c.failing_call = static_cast<std::uint16_t>(number * 7);
        c.flags = v.flags;
        c.console = v.console;
        // The body has to agree with the flag stored beside it: encoded entries when the flag is
        // set, plain text otherwise.
        c.text = (v.flags & entries) ? encoded : text;
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%02d", number++);
        if (!save(argv[2] + std::string(name), thermconv::fuzzing::encode_case(c))) {
            return 1;
        }
    }
    // Reached only once every conversion seed is saved; without a third argument the result is 0.
    return argc == 4 && !save_text_seeds(sample, text, argv[3]) ? 1 : 0;
}
