// Runs a Linux program and its Windows build under Wine in twin scratch
// directories, for comparing what they show and leave.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace under_wine {

using test_support::Files;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;

// Every LF as CR LF, as the Windows programs write text.
inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

inline RunResult run_linux(const ScratchDir& dir, const std::vector<std::string>& arguments,
                           const RunOptions& options = {}) {
    return test_support::run_program(LINUX_PROGRAM, arguments, dir.path(), options);
}

inline RunResult run_windows(const ScratchDir& dir, std::vector<std::string> arguments,
                             const RunOptions& options = {}) {
    arguments.insert(arguments.begin(), WINDOWS_PROGRAM);
    RunOptions through_wine = options;
    through_wine.timeout_seconds = 30;
    return test_support::run_program(WINE_PROGRAM, arguments, dir.path(), through_wine);
}

// The lines of the text, CR LF or LF ended, that the other text lacks.
inline std::vector<std::string> lines_not_in(const std::string& text, const std::string& other) {
    auto lines_of = [](const std::string& whole) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = whole.find('\n', start)) != std::string::npos; start = end + 1) {
            std::size_t length = end - start - (end > start && whole[end - 1] == '\r' ? 1 : 0);
            lines.push_back(whole.substr(start, length));
        }
        return lines;
    };
    const std::vector<std::string> others = lines_of(other);
    std::vector<std::string> missing;
    for (const std::string& line : lines_of(text)) {
        if (std::find(others.begin(), others.end(), line) == others.end()) {
            missing.push_back(line);
        }
    }
    return missing;
}

// The Linux run's console text with CR LF; status the same.
inline ::testing::AssertionResult same_run(const RunResult& windows, const RunResult& on_linux) {
    return test_support::ended(windows, with_crlf(on_linux.out), with_crlf(on_linux.err), on_linux.status);
}

// The files of the Linux run, the text files among them with CR LF.
inline Files expected_files(const ScratchDir& linux_dir, const std::vector<std::string>& text_files) {
    Files files = linux_dir.files();
    for (const std::string& name : text_files) {
        if (files.count(name)) {
            files[name] = with_crlf(files[name]);
        }
    }
    return files;
}

// At the name of the directory's lock file: a link to `leads_to`, a
// directory where it is empty, or a file of another program where it is
// "FILE".
inline void plant_at_lock(const ScratchDir& dir, const std::string& leads_to) {
    if (leads_to == "FILE") {
        dir.put("~LIBRARY.LCK", "another program's");
    } else if (!leads_to.empty()) {
        std::filesystem::create_symlink(leads_to, dir / "~LIBRARY.LCK");
    } else {
        std::filesystem::create_directory(dir / "~LIBRARY.LCK");
    }
}

// The planting stays as it was.
inline ::testing::AssertionResult lock_planting_stays(const ScratchDir& dir, const std::string& leads_to) {
    const std::filesystem::path at = dir / "~LIBRARY.LCK";
    bool stays = leads_to == "FILE"  ? dir.get("~LIBRARY.LCK") == "another program's"
                 : !leads_to.empty() ? std::filesystem::is_symlink(at)
                                     : std::filesystem::is_directory(at);
    return stays ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the planting is gone";
}

}  // namespace under_wine
