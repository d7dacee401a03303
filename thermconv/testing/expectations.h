// End-to-end expectations: the built converter run in a scratch directory
// with a stand-in lp, and what it writes to the console.
#pragma once

#include <filesystem>
#include <string>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "test_support/stand_in_lp.h"
#include "testing/dialogue_text.h"
#include "testing/library_builder.h"

namespace thermconv::testing {

using test_support::ended;
using test_support::Files;
using test_support::install_stand_in_lp;
using test_support::lp_arguments;
using test_support::lp_input;
using test_support::lp_was_started;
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

}  // namespace thermconv::testing
