// End-to-end expectations: the built manager run in a scratch directory,
// and what it writes to the console, built from the dialogue's texts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "test_support/stand_in_lp.h"
#include "testing/catalogue_text.h"
#include "testing/library_builder.h"

namespace primlib::testing {

using test_support::ended;
using test_support::Files;
using test_support::install_stand_in_lp;
using test_support::lp_arguments;
using test_support::lp_input;
using test_support::lp_was_started;
using test_support::nobody;
using test_support::refused;
using test_support::running_as_root;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::same_files;
using test_support::ScratchDir;
using test_support::succeeded;
using test_support::with_input;

// The built manager with `arguments` (not counting its name), in `dir`.
inline RunResult run_primlib(const ScratchDir& dir, const std::vector<std::string>& arguments,
                             const RunOptions& options = {}) {
    return test_support::run_program(PRIMLIB_PROGRAM, arguments, dir.path(), options);
}

// The table of primitives: two heading lines, then one row "% -8d %s\n" each.
inline std::string primitive_table(const std::vector<FixturePrimitive>& rows) {
    std::string text = table_heading;
    for (const auto& p : rows) {
        char row[64];
        std::snprintf(row, sizeof row, "% -8d ", p.id);
        text += row + p.name + "\n";
    }
    return text;
}

inline std::string count_line(const char* format, std::size_t count) {
    char line[80];
    std::snprintf(line, sizeof line, format, static_cast<int>(count));
    return line;
}

inline std::string deleting(const std::vector<FixturePrimitive>& rows) {
    return count_line("\nDelete %d primitives from the library:\n", rows.size()) + primitive_table(rows);
}

inline std::string adding(const std::vector<FixturePrimitive>& rows) {
    return count_line("\nAdd %d primitives to the library:\n", rows.size()) + primitive_table(rows);
}

inline std::string new_library_contains(std::size_t count) {
    return count_line("\nNew library contains %d primitives\n", count);
}

}  // namespace primlib::testing
