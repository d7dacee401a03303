// --help, -h and --version: only as the one argument, before the conversion,
// touching no file; beside other arguments, or spelt otherwise, they are
// ignored like every argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/expectations.h"

namespace thermconv::testing {
namespace {

using test_support::run_program;
using test_support::with_input;

// One valid entry: a name, C with an integer, and four reals. It lets a conversion succeed
// wherever the arguments do not stop it.
const std::string one_entry = "RES1K C1 1000.0 0.25 -55.0 155.0\n";

// The directory is set up so that a conversion would show: there is text to convert, an old
// library to replace, and input that answers the listing questions. The files must be the same
// before and after.
TEST(ThermconvUsage, OnlyArgumentShowsItsTextAndTouchesNothing) {
    struct Case {
        const char* word;
        std::string first_line;
    };
    const Case cases[] = {
        {"--help", "Usage: thermconv\n"},
        {"-h", "Usage: thermconv\n"},
        {"--version", "thermconv " LIBRARY_TOOLS_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ScratchDir dir;
        dir.put("THERMLIB.DAT", one_entry);
        dir.put("THERMLIB.LIB", "old");
        const Files before = dir.files();
        RunResult r = run_program(THERMCONV_PROGRAM, {c.word}, dir.path(), with_input("y 4 50\n"));
        EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
        EXPECT_EQ(r.out.back(), '\n');
        // The output stands as its own expectation here, since the checks above pin just its first
        // line and final newline.
        EXPECT_TRUE(succeeded(r, r.out));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// The GNU form: name and version, the year and holders, the licence and
// the warranty disclaimer.
const std::regex gnu_version_form(
    "^thermconv " LIBRARY_TOOLS_VERSION
    "\nCopyright \\(c\\) [0-9]{4} [^\n]+\n"
    "License MIT: [^\n]+\n[^\n]+\nThere is NO WARRANTY, to the extent permitted by law\\.\n$");

TEST(ThermconvUsage, HelpFitsOneScreenAndVersionNamesTheLicence) {
    ScratchDir dir;
    RunResult help = run_program(THERMCONV_PROGRAM, {"--help"}, dir.path());
    // -h must print the same bytes as --help, so measuring one text covers both.
    EXPECT_EQ(run_program(THERMCONV_PROGRAM, {"-h"}, dir.path()).out, help.out);
    std::istringstream in(help.out);
    std::string line;
    int lines = 0;
    std::size_t widest = 0;
    while (std::getline(in, line)) {
        ++lines;
        // getline drops the newline, so the width counts just the characters shown.
        widest = std::max(widest, line.size());
    }
    EXPECT_LE(lines, 24);
    EXPECT_LE(widest, 79u);
    RunResult version = run_program(THERMCONV_PROGRAM, {"--version"}, dir.path());
    EXPECT_TRUE(std::regex_search(version.out, gnu_version_form)) << version.out;
}

TEST(ThermconvUsage, OtherArgumentsAreIgnored) {
    // Covers an unknown word, known words in a list of two, other letter case and an empty word.
    // {"--help", "extra"} makes the argument count 3, so usage_request returns none and the
    // conversion runs.
    const std::vector<std::vector<std::string>> argument_lists = {
        {"foo"}, {"--help", "extra"}, {"--version", "--help"}, {"-H"}, {"--HELP"}, {""},
    };
    for (const auto& arguments : argument_lists) {
        // Each list needs at least one word, because the first labels its failures.
        SCOPED_TRACE(arguments[0]);
        ScratchDir dir;
        dir.put("THERMLIB.DAT", one_entry);
        // The n declines the listing, so the console ends at its first question.
        RunResult r = run_program(THERMCONV_PROGRAM, arguments, dir.path(), with_input("n\n"));
        EXPECT_TRUE(succeeded(r, console_after_conversion(1)));
        // The library must hold the entry's own values, which shows that the conversion ran in
        // full and not just its console output.
        EXPECT_EQ(dir.get("THERMLIB.LIB"), library_bytes({{"RES1K", 1, 1000.0f, 0.25f, -55.0f, 155.0f}}));
    }
}

TEST(ThermconvUsage, TextThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    RunOptions options;
    options.stdout_full = true;
    RunResult r = run_program(THERMCONV_PROGRAM, {"--version"}, dir.path(), options);
    // Nothing reaches standard output, and the message goes to standard error, the stream that
    // still works.
    EXPECT_TRUE(refused(r, "", "thermconv: cannot write to standard output\n"));
}

}  // namespace
}  // namespace thermconv::testing
