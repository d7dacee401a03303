// The input of the list fuzz target: a host failure (fuzz_case.h), a byte
// that picks the library name or pattern, a byte that picks the command
// spelling and the list file, then the four libraries of the directory, in
// the order of `library_names`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace primlib::fuzzing {

inline const char* const library_names[] = {"EMPTY", "FLIPFLOP", "G1", "GATES"};
constexpr int library_count = 4;

struct NameChoice {
    const char* argument;
    bool pattern;
    // A name: the library's path. A pattern: the libraries it matches, in
    // directory order, a letter each: E EMPTY, F FLIPFLOP, 1 G1, G GATES.
    const char* matches;
};

inline const NameChoice name_choices[] = {
    {"GATES", false, "GATES.PRI"},
    {"gates.lib", false, "GATES.PRI"},
    {"G1", false, "G1.PRI"},
    {"X1", false, "X1.PRI"},
    {"*", true, "EF1G"},
    {"G*", true, "1G"},
    {"?ATES", true, "G"},
    {"*P", true, "F"},
    {"", true, "EF1G"},
    {"NONE*", true, ""},
    {"E????", true, "E"},
};
constexpr int name_choice_count = sizeof name_choices / sizeof name_choices[0];

inline const char* const list_files[] = {nullptr, "CON", "LIST.TXT", "GATES.PRI", "X1.PRI"};
constexpr int list_file_count = 5;
inline const char* const list_commands[] = {"T", "t", ""};

struct ListCase {
    std::uint8_t name = 0;       // % name_choice_count
    std::uint8_t list_file = 0;  // % list_file_count, then / list_file_count % 3 the command
    std::optional<std::string> libraries[library_count];
};

}  // namespace primlib::fuzzing
