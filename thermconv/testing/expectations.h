// End-to-end expectations: the built converter run in a scratch directory
// with a stand-in lp, and what it writes to the console.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "testing/dialogue_text.h"
#include "testing/library_builder.h"

namespace thermconv::testing {

using test_support::ended;
using test_support::Files;
using test_support::read_file;
using test_support::refused;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::same_files;
using test_support::ScratchDir;
using test_support::succeeded;

// The built converter in `dir`, with `input` on standard input and, unless
// the options replace PATH, the stand-in lp first on it.
inline test_support::ProgramRun thermconv_run(const ScratchDir& dir, const std::string& input = "",
                                              RunOptions options = {}) {
    options.input = input;
    options.path_prefix = dir.aside().string();
    return {THERMCONV_PROGRAM, {}, dir.path(), options};
}
inline RunResult run_thermconv(const ScratchDir& dir, const std::string& input = "", RunOptions options = {}) {
    const test_support::ProgramRun run = thermconv_run(dir, input, options);
    return test_support::run_program(run.program, run.arguments, run.directory, run.options);
}

// An `lp` beside the working directory that writes its arguments, one a
// line, to lp.args, its standard input to lp.input, and exits with `status`;
// or one that exits without reading its input.
inline void install_stand_in_lp(const ScratchDir& dir, int status = 0, bool reads_input = true) {
    const std::filesystem::path lp = dir.aside() / "lp";
    std::ofstream(lp) << "#!/bin/sh\n"
                      << "printf '%s\\n' \"$@\" > '" << (dir.aside() / "lp.args").string() << "'\n"
                      << (reads_input ? "cat > '" + (dir.aside() / "lp.input").string() + "'\n" : "")
                      << "exit " << status << "\n";
    std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
}
inline bool lp_was_started(const ScratchDir& dir) { return std::filesystem::exists(dir.aside() / "lp.args"); }
inline std::string lp_arguments(const ScratchDir& dir) { return read_file(dir.aside() / "lp.args"); }
inline std::string lp_input(const ScratchDir& dir) { return read_file(dir.aside() / "lp.input"); }

}  // namespace thermconv::testing
