// A stand-in for the print spooler's `lp`, for the end-to-end tests of the
// programs that print: it lies beside the working directory, to be put
// first on PATH.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace test_support {

// An `lp` beside the working directory that writes its arguments, one a
// line, to lp.args, its standard input to lp.input, and exits with `status`;
// or one that exits without reading its input.
inline void install_stand_in_lp(const ScratchDir& dir, int status = 0, bool reads_input = true) {
    const std::filesystem::path lp = dir.aside() / "lp";
    std::ofstream(lp) << "#!/bin/sh\n"
                      << "printf '%s\\n' \"$@\" > '" << (dir.aside() / "lp.args").string() << "'\n"
                      << (reads_input ? "cat > '" + (dir.aside() / "lp.input").string() + "'\n" : "") << "exit "
                      << status << "\n";
    std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
}
inline bool lp_was_started(const ScratchDir& dir) { return std::filesystem::exists(dir.aside() / "lp.args"); }
inline std::string lp_arguments(const ScratchDir& dir) { return read_file(dir.aside() / "lp.args"); }
inline std::string lp_input(const ScratchDir& dir) { return read_file(dir.aside() / "lp.input"); }

}  // namespace test_support
