// Damaged libraries through the real program: valid libraries with seeded
// damage (bit flips, boundary values in the count, ID, offset and record
// length words, truncation, extension, zeroed bytes, offsets out of order)
// for the list, delete and add commands, in place and to a separate output.
//
// Whatever the damage, a run ends with status 0 or 1. A refusal is one fatal
// message and leaves the library, the source and the backup as they were. A
// success is silent on standard error and leaves a library that lists: the
// add command's always, the delete command's whenever the old library listed
// (the kept records are copied as they lie, so a broken one stays broken).
// The check (--check) agrees: a library it passes is refused by no command
// as broken ("Bad format of", "EOF encountered"), each library a command
// refuses so it fails, and a change of sound libraries gives one it passes.
// Each case has its own seed, named in the trace, so one case runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

constexpr unsigned first_seed = 20240611;

// Built on the generator alone; the distributions of the standard library
// differ between implementations, so a seed would not name the same case.
class Dice {
public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return n ? engine_() % n : 0; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }

private:
    std::mt19937 engine_;
};

const std::vector<std::vector<FixturePrimitive>> valid_libraries = {
    {},
    {{7, "ONE", 24}},
    {{-32768, "FIRST", 26}, {-1, "", 21}, {0, "ZERO", 40}, {5, "FIVE", 48}, {9, "NINE", 5000}, {32767, "LAST", 33}},
    {{10, "AN2", 24}, {20, "OR2", 37}, {30, "XOR", 64}, {40, "INV", 24}, {50, "BUF", 100}},
    numbered_primitives(-20, 40, 26),
};

int word_at(const std::string& bytes, std::size_t position) {
    return static_cast<unsigned char>(bytes[position]) | static_cast<unsigned char>(bytes[position + 1]) << 8;
}

// Where the count, the IDs, the offsets and the record lengths lie.
std::vector<std::size_t> word_positions(const std::string& valid, std::size_t count) {
    std::vector<std::size_t> positions{0};
    for (std::size_t i = 0; i < count; ++i) {
        positions.push_back(2 + 2 * i);
        positions.push_back(2 + 2 * count + 2 * i);
        positions.push_back(16 * static_cast<std::size_t>(word_at(valid, 2 + 2 * count + 2 * i)));
    }
    return positions;
}

const std::vector<int> boundary_words = {0, 1, 0xFFFF, 0x7FFF, 0x8000, 1000, 1001, 20, 21, 5000, 5001};

// `least` to `most` kinds of damage to a valid library of `count` entries;
// adds their names to `done`.
std::string damage(std::string bytes, std::size_t count, std::size_t least, std::size_t most, Dice& dice,
                   std::string& done) {
    const std::vector<std::size_t> positions = word_positions(bytes, count);
    const std::size_t steps = least + dice.below(most - least + 1);
    for (std::size_t step = 0; step < steps; ++step) {
        switch (dice.below(11)) {
            case 0:
                if (bytes.empty()) {
                    break;
                }
                for (std::size_t k = 1 + dice.below(4); k > 0; --k) {
                    bytes[dice.below(bytes.size())] ^= static_cast<char>(1 << dice.below(8));
                }
                done += " flips";
                break;
            case 1: {
                std::size_t length = dice.below(bytes.size() + 1);
                bytes.resize(length);
                done += " cut to " + std::to_string(length);
                break;
            }
            case 2: {
                const std::vector<std::size_t> lengths = {1, 15, 16, 17, 5000};
                std::size_t length = dice.pick(lengths);
                for (std::size_t k = 0; k < length; ++k) {
                    bytes += static_cast<char>(dice.below(256));
                }
                done += " extended by " + std::to_string(length);
                break;
            }
            case 3: {
                if (bytes.empty()) {
                    break;
                }
                std::size_t at = dice.below(bytes.size());
                std::size_t length = std::min(bytes.size() - at, 1 + dice.below(64));
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), length, '\0');
                done += " zeroed " + std::to_string(at) + "+" + std::to_string(length);
                break;
            }
            case 4: {
                if (count < 2 || bytes.size() < 2 + 4 * count) {
                    break;
                }
                std::size_t i = dice.below(count), j = dice.below(count);
                std::size_t a = 2 + 2 * count + 2 * i, b = 2 + 2 * count + 2 * j;
                std::swap(bytes[a], bytes[b]);
                std::swap(bytes[a + 1], bytes[b + 1]);
                done += " offsets " + std::to_string(i) + "<->" + std::to_string(j);
                break;
            }
            case 5:
            case 6:
            case 7: {
                // Still inside the file, so the record reads, over the next ones.
                if (count == 0) {
                    break;
                }
                std::size_t at = 16 * static_cast<std::size_t>(word_at(bytes, 2 + 2 * count + 2 * dice.below(count)));
                if (at + 2 > bytes.size()) {
                    break;
                }
                std::size_t longest = std::min<std::size_t>(5000, bytes.size() - at);
                std::size_t length = static_cast<std::size_t>(word_at(bytes, at));
                if (longest <= length) {
                    break;
                }
                length += 1 + dice.below(longest - length);
                bytes = with_word(bytes, at, static_cast<int>(length));
                done += " record at " + std::to_string(at) + " lengthened to " + std::to_string(length);
                break;
            }
            default: {
                std::size_t at = dice.pick(positions);
                int value = dice.below(4) == 0 ? static_cast<int>(dice.below(0x10000)) : dice.pick(boundary_words);
                if (at + 2 > bytes.size()) {
                    break;
                }
                bytes = with_word(bytes, at, value);
                done += " word " + std::to_string(at) + "=" + std::to_string(value);
            }
        }
    }
    return bytes;
}

struct Damaged {
    std::string bytes;
    std::vector<std::int16_t> ids;  // of the valid library it was made from
    bool damaged = false;
};

Damaged damaged_library(Dice& dice, std::size_t least, std::size_t most, const char* name, std::string& trace) {
    const auto& primitives = dice.pick(valid_libraries);
    Damaged library;
    for (const auto& p : primitives) {
        library.ids.push_back(p.id);
    }
    trace += std::string(" ") + name + ": " + std::to_string(primitives.size()) + " entries";
    const std::string valid = library_bytes(primitives);
    library.bytes = damage(valid, primitives.size(), least, most, dice, trace);
    library.damaged = library.bytes != valid;
    return library;
}

// D or A with no value, one ID or two, mostly IDs the valid library had.
std::string range_command(char letter, const std::vector<std::int16_t>& ids, Dice& dice) {
    std::vector<int> values(ids.begin(), ids.end());
    values.push_back(static_cast<int>(dice.below(81)) - 40);
    switch (dice.below(8)) {
        case 0: return std::string(1, letter);
        case 1:
        case 2:
        case 3: return letter + std::to_string(dice.pick(values));
        default: {
            int a = dice.pick(values), b = dice.pick(values);
            if (a > b && dice.below(4) != 0) {
                std::swap(a, b);
            }
            return letter + std::to_string(a) + "," + std::to_string(b);
        }
    }
}

std::string arguments_text(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) {
        text += " " + a;
    }
    return text;
}

bool one_fatal_message(const std::string& err) {
    return err.size() >= 3 && err.front() == '\n' && err.back() == '\n' && err.find('\n', 1) == err.size() - 1;
}

bool lists(const std::string& bytes) {
    ScratchDir dir;
    dir.put("LISTED.PRI", bytes);
    RunResult r = run_primlib(dir, {"LISTED", "T"});
    return r.failure.empty() && r.status == 0 && r.err.empty();
}

// Whether --check passes the library NAME of `dir`, touching no file.
bool check_passes(const ScratchDir& dir, const std::string& name) {
    const Files before = dir.files();
    RunResult r = run_primlib(dir, {"--check", name});
    EXPECT_TRUE(r.failure.empty() && r.err.empty()) << r.failure << r.err;
    EXPECT_TRUE(same_files(dir.files(), before));
    const bool sound = r.out.find(": byte ") == std::string::npos;
    EXPECT_TRUE(r.out.starts_with(name + ".PRI: ") && r.out.ends_with(sound ? " primitives\n" : "\n") &&
                std::count(r.out.begin(), r.out.end(), '\n') == 1)
        << r.out;
    EXPECT_EQ(r.status, sound ? 0 : 1) << r.out;
    return r.status == 0;
}

// The library that a refusal as broken names; empty for any other ending.
std::string refused_as_broken(const RunResult& r) {
    for (const std::string opening : {"\nBad format of ", "\nEOF encountered in file "}) {
        if (r.status == 1 && r.err.starts_with(opening)) {
            return r.err.substr(opening.size(), r.err.size() - opening.size() - 1);
        }
    }
    return "";
}

enum class Command { list, remove, add };

void run_case(Command command, unsigned seed) {
    Dice dice(seed);
    std::string trace = "seed " + std::to_string(seed) + ":";
    const bool add = command == Command::add;
    const std::size_t most_damage = command == Command::list ? 3 : 2;
    Damaged library = damaged_library(dice, add ? 0 : 1, most_damage, "library", trace);
    const bool self_source = add && dice.below(4) == 0;
    Damaged source;
    if (add && !self_source) {
        source = damaged_library(dice, library.damaged ? 0 : 1, 2, "source", trace);
    }
    const bool separate = dice.below(2) == 0;
    const bool earlier_backup = dice.below(2) == 0;

    std::vector<std::string> arguments = {"GATES"};
    if (command == Command::list) {
        arguments.push_back("T");
    } else if (command == Command::remove) {
        arguments.push_back(range_command('D', library.ids, dice));
    } else {
        arguments.push_back(range_command('A', self_source ? library.ids : source.ids, dice));
        arguments.push_back(self_source ? "GATES" : "SRC");
    }
    if (separate && command != Command::list) {
        arguments.push_back("OUT");
    }
    SCOPED_TRACE(trace + ";" + arguments_text(arguments));

    ScratchDir dir;
    dir.put("GATES.PRI", library.bytes);
    if (add && !self_source) {
        dir.put("SRC.PRI", source.bytes);
    }
    if (earlier_backup) {
        dir.put("GATES.BAK", "earlier backup");
    }
    const bool library_sound = check_passes(dir, "GATES");
    const bool source_sound = !add || self_source || check_passes(dir, "SRC");
    const Files before = dir.files();
    RunResult r = run_primlib(dir, arguments);
    Files after = dir.files();
    const std::string broken = refused_as_broken(r);
    EXPECT_TRUE(broken.empty() || (broken == "GATES.PRI" && !library_sound) || (broken == "SRC.PRI" && !source_sound))
        << r.err;

    ASSERT_TRUE(r.failure.empty() && (r.status == 0 || r.status == 1)) << r.failure << " status " << r.status << "\n"
                                                                       << r.err;
    if (r.status == 1) {
        EXPECT_TRUE(one_fatal_message(r.err)) << r.err;
        EXPECT_TRUE(same_files(after, before));
        return;
    }
    EXPECT_EQ(r.err, "");
    if (command == Command::list) {
        EXPECT_TRUE(same_files(after, before));
        return;
    }
    std::string result;
    // Beside the new library, the files stand as before, the old library
    // as the backup when it was replaced in place.
    const char* changed = separate ? "OUT.PRI" : "GATES.PRI";
    ASSERT_EQ(after.count(changed), 1u) << changed << " is missing";
    result = after[changed];
    Files expected = before;
    expected[changed] = result;
    if (!separate) {
        expected["GATES.BAK"] = library.bytes;
    }
    EXPECT_TRUE(same_files(after, expected));
    if (!lists(result)) {
        EXPECT_TRUE(!add && !lists(library.bytes)) << "the new library does not list";
    }
    if (library_sound && source_sound) {
        ScratchDir checked;
        checked.put("RESULT.PRI", result);
        EXPECT_TRUE(check_passes(checked, "RESULT")) << "the change of sound libraries is not sound";
    }
}

TEST(BrokenLibrary, DamageStartsFromValidLibraries) {
    for (const auto& primitives : valid_libraries) {
        EXPECT_TRUE(lists(library_bytes(primitives)));
        ScratchDir dir;
        dir.put("VALID.PRI", library_bytes(primitives));
        EXPECT_TRUE(check_passes(dir, "VALID"));
    }
}

TEST(BrokenLibrary, List) {
    for (unsigned k = 0; k < 60; ++k) {
        run_case(Command::list, first_seed + k);
    }
}

TEST(BrokenLibrary, Delete) {
    for (unsigned k = 0; k < 140; ++k) {
        run_case(Command::remove, first_seed + 1000 + k);
    }
}

TEST(BrokenLibrary, Add) {
    for (unsigned k = 0; k < 100; ++k) {
        run_case(Command::add, first_seed + 2000 + k);
    }
}

}  // namespace
}  // namespace primlib::testing
