// Writes the seed corpora of the manager's fuzz targets into DIRECTORY/list,
// DIRECTORY/change, DIRECTORY/dialogue and DIRECTORY/check, from the sample
// libraries in SAMPLES: as they lie and rebuilt from their primitives, with
// the commands of the manual and a few host failures; for the check, also
// with some of the damage the layout can have.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/change_case.h"
#include "fuzz/check_case.h"
#include "fuzz/fuzz_case.h"
#include "fuzz/list_case.h"

using namespace primlib::fuzzing;

namespace {

// A file that cannot be opened gives an empty string, which main takes as unreadable; a sample of
// no bytes is refused the same way.
std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The flush comes before the test so that an error in writing out buffered bytes is still seen.
// The directory must exist, as ofstream makes none.
bool save(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The sample's primitives, for a library built from them.
std::vector<primlib::testing::FixturePrimitive> primitives_of(const std::string& bytes) {
    // Carries over the ID, the name and the record length; the other bytes of the record are left
    // to the library builder. The empty path affects just the listing, which is not used here.
    std::vector<primlib::testing::FixturePrimitive> primitives;
    for (const ModelPrimitive& p : read_model("", bytes).primitives) {
        std::string name = p.record.c_str() + 20;
        primitives.push_back({p.id, name, static_cast<int>(p.record.size())});
    }
    return primitives;
}

// The call is the raw word of the encoding, not the number of the failing call: run_with_fault
// adds 1 after the modulo, so 3 fails the fourth call when there are at least four, and call 2
// when there are two.
Fault failing(Operation operation, int call) {
    return {static_cast<std::uint8_t>(operation), static_cast<std::uint16_t>(call)};
}
// The default operation lies beyond the real ones and so picks no failure. It still takes its
// three bytes in a seed, which keeps the fields after it in place.
const Fault none{};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_primlib_seeds SAMPLES DIRECTORY\n", stderr);
        return 2;
    }
    const std::string samples = argv[1];
    const std::string gates = load(samples + "/GATES.PRI");
    const std::string flipflop = load(samples + "/FLIPFLOP.PRI");
    const std::string empty = load(samples + "/EMPTY.PRI");
    if (gates.empty() || flipflop.empty() || empty.empty()) {
        std::fprintf(stderr, "make_primlib_seeds: cannot read the samples in %s\n", argv[1]);
        return 1;
    }
    // Runs on through the four targets: the ten list seeds take seed-00 to seed-09 and the change
    // seeds start at seed-10. A seed added to an earlier table renames those after it.
    int number = 0;
    bool saved = true;
    auto seed = [&](const char* target, const std::string& bytes) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s/seed-%02d", target, number++);
        // save stands before the && so that the remaining seeds are still written after one has
        // failed.
        saved = save(argv[2] + std::string(name), bytes) && saved;
    };

    struct ListSeed {
        Fault fault;
        int name, list_file;
        bool built;
    };
    // The numbers index name_choices and list_files: 3 and 4 ask for X1 with the list file X1.PRI,
    // a library that is never there. In 1 + list_file_count the added 5 keeps the list file CON
    // and moves on to the second command spelling.
    const ListSeed lists[] = {
        {none, 0, 0, false},
        {none, 4, 0, false},
        {none, 5, 2, false},
        {none, 3, 4, false},
        {none, 8, 3, true},
        {none, 7, 1 + list_file_count, true},
        {failing(Operation::read, 3), 4, 2, false},
        {failing(Operation::find_next, 2), 4, 0, false},
        {failing(Operation::open_text, 1), 0, 2, false},
        {failing(Operation::same_file, 1), 5, 3, false},
    };
    for (const ListSeed& s : lists) {
        std::string bytes;
        encode_fault(s.fault, bytes);
        bytes += static_cast<char>(s.name);
        bytes += static_cast<char>(s.list_file);
        // In the order of library_names; the null pointer stands for G1, which is encoded as no
        // file.
        const std::string* contents[library_count] = {&empty, &flipflop, nullptr, &gates};
        for (const std::string* library : contents) {
            if (s.built && library) {
                encode_built_library(primitives_of(*library), bytes);
            } else {
                encode_raw_library(library ? std::optional<std::string>(*library) : std::nullopt, bytes);
            }
        }
        seed("list", bytes);
    }

    struct ChangeSeed {
        Fault fault;
        bool add;
        OutputChoice choice;
        std::uint8_t flags;
        const char* range;
        bool built;
    };
    const ChangeSeed changes[] = {
        {none, false, OutputChoice::in_place, 0, "7,12", false},
        {none, false, OutputChoice::new_output, 0, "-2", true},
        {none, false, OutputChoice::stale_temporary, old_backup, "30", false},
        {none, true, OutputChoice::in_place, 0, "", false},
        {none, true, OutputChoice::existing_output, 0, "-100,100", true},
        {none, true, OutputChoice::source_by_name, 0, "", false},
        {failing(Operation::commit_replacement, 1), false, OutputChoice::in_place, old_backup, "7", false},
        {failing(Operation::begin_replacement, 1), true, OutputChoice::in_place, 0, "", false},
        {failing(Operation::write, 4), true, OutputChoice::new_output, 0, "", false},
        {failing(Operation::exists, 1), false, OutputChoice::library_by_name, 0, "12", false},
        {failing(Operation::commit_replacement, 1), true, OutputChoice::in_place, 0, "0", true},
    };
    for (const ChangeSeed& s : changes) {
        std::string bytes;
        encode_fault(s.fault, bytes);
        // The choice starts at bit 2, so the add bit and the flags must keep clear of the bits it
        // uses. The shift binds before the |.
        bytes += static_cast<char>((s.add ? add_primitives : 0) | s.flags | static_cast<int>(s.choice) << 2);
        bytes += s.range;
        bytes += '\0';
        for (const std::string* library : {&gates, &flipflop}) {
            if (s.built) {
                encode_built_library(primitives_of(*library), bytes);
            } else {
                encode_raw_library(*library, bytes);
            }
        }
        seed("change", bytes);
    }

    struct DialogueSeed {
        Fault fault;
        std::vector<std::string> arguments;
        const char* console;
    };
    const DialogueSeed dialogues[] = {
        {none, {"GATES", "T"}, ""},
        {none, {}, "gates\nt\n\n"},
        {none, {"GATES", "D7,12", "OUT"}, ""},
        {none, {"GATES"}, "X\nd-2\n\n"},
        {none, {"FLIPFLOP", "A"}, "GATES\n\n"},
        {none, {"*", "T", "LIST.TXT"}, ""},
        {failing(Operation::read_line, 2), {}, "GATES\nT\n\n"},
        {failing(Operation::create_replacement, 1), {"EMPTY", "A", "GATES"}, ""},
        {none, {"--check", "*", "GATES"}, ""},
    };
    for (const DialogueSeed& s : dialogues) {
        std::string bytes;
        encode_fault(s.fault, bytes);
        // The dialogue target takes this byte modulo 5, so a seed can have at most four arguments;
        // a fifth would turn the count into 0.
        bytes += static_cast<char>(s.arguments.size());
        for (const std::string& argument : s.arguments) {
            // The added NUL ends the argument for the reader, so an argument cannot contain one
            // itself.
            bytes += argument + '\0';
        }
        // The console text goes last and without a length, because the target takes the rest of
        // the input for it.
        seed("dialogue", bytes + s.console);
    }
    struct CheckSeed {
        Fault fault;
        CheckedCommand command;
        bool by_pattern;
        const char* range;
        // Held by value, since the damaged libraries in the table are temporaries.
        std::string library;
    };
    using primlib::testing::with_byte;
    using primlib::testing::with_word;
    // The damaged entries are copies of the GATES sample, cut short or with a word or byte
    // replaced. A count of 1001 is one above the limit that read_model accepts.
    const CheckSeed checks[] = {
        {none, CheckedCommand::list, false, "", gates},
        {none, CheckedCommand::list_all, true, "", gates},
        {none, CheckedCommand::remove, false, "7,12", gates},
        {none, CheckedCommand::add, false, "", gates},
        {none, CheckedCommand::add, false, "-2,30", empty},
        {none, CheckedCommand::list, false, "", gates.substr(0, gates.size() - 3)},
        {none, CheckedCommand::remove, false, "30", with_word(gates, 0, 1001)},
        {none, CheckedCommand::remove, false, "-2", with_word(gates, 2, 40)},
        {none, CheckedCommand::remove, false, "-2", with_word(gates, 32, 100)},
        {none, CheckedCommand::add, false, "", with_byte(gates, 20, 1)},
        {failing(Operation::read, 1), CheckedCommand::list, false, "", gates},
        {failing(Operation::find_next, 2), CheckedCommand::list_all, true, "", gates},
        {failing(Operation::write_text, 1), CheckedCommand::list, false, "", gates},
    };
    for (const CheckSeed& s : checks) {
        std::string bytes;
        encode_fault(s.fault, bytes);
        bytes += static_cast<char>(static_cast<int>(s.command) | (s.by_pattern ? check_by_pattern : 0));
        bytes += s.range;
        bytes += '\0';
        // Written raw in every case: rebuilding from primitives would lose the damage that some of
        // these seeds are for.
        encode_raw_library(s.library, bytes);
        encode_raw_library(flipflop, bytes);
        seed("check", bytes);
    }
    return saved ? 0 : 1;
}
