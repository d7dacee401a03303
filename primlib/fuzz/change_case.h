// The input of the change fuzz target: a host failure (fuzz_case.h), a
// flags byte, the range text behind the command letter up to a NUL byte,
// then the library GATES.PRI and the source library SRC.PRI (fuzz_case.h).
#pragma once

#include <cstdint>

namespace primlib::fuzzing {

enum ChangeFlag : std::uint8_t {
    add_primitives = 1,  // the add command; else delete
    old_backup = 32,     // a GATES.BAK of an earlier run is there
};

// Bits 2 to 4, % output_choice_count: where the changed library goes.
enum class OutputChoice : std::uint8_t {
    in_place,         // no output name on the command line
    new_output,       // OUT, not there before
    existing_output,  // OUT, an existing library
    library_by_name,  // GATES: in place
    source_by_name,   // SRC: the source library of add, an output of delete
    stale_temporary,  // in place, with a GATES.PR$ left by an earlier run
};
constexpr int output_choice_count = 6;

inline OutputChoice output_choice(std::uint8_t flags) {
    return static_cast<OutputChoice>((flags >> 2 & 7) % output_choice_count);
}

}  // namespace primlib::fuzzing
