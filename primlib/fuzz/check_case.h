// The input of the check fuzz target: a host failure (fuzz_case.h) for the
// check's disturbed run, a flags byte, the range text behind the command
// letter up to a NUL byte, then the library GATES.PRI and the source library
// SRC.PRI (fuzz_case.h).
#pragma once

#include <cstdint>

namespace primlib::fuzzing {

// Bits 0 and 1: the command run beside the check.
enum class CheckedCommand : std::uint8_t {
    list,      // GATES T
    list_all,  // * T
    remove,    // GATES D<range>
    add,       // GATES A<range> SRC
};

inline CheckedCommand checked_command(std::uint8_t flags) { return static_cast<CheckedCommand>(flags & 3); }

// Bit 2: the check is given the pattern * in place of the two names.
constexpr std::uint8_t check_by_pattern = 4;

}  // namespace primlib::fuzzing
