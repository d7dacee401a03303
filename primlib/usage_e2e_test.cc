// --help, -h and --version: only as the one argument, before the banner,
// touching no file; anywhere else they are names as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

const std::string version_line = "primlib " LIBRARY_TOOLS_VERSION "\n";

// Lines of the text, and the widest of them.
void measure(const std::string& text, int& lines, std::size_t& widest) {
    // getline drops the newline, so widths exclude it and a final newline adds no line: "a\nbb\n"
    // measures 2 lines, widest 2.
    std::istringstream in(text);
    std::string line;
    lines = 0;
    widest = 0;
    while (std::getline(in, line)) {
        ++lines;
        widest = std::max(widest, line.size());
    }
}

TEST(PrimlibUsage, OnlyArgumentShowsItsTextAndTouchesNothing) {
    struct Case {
        const char* word;
        std::string first_line;
    };
    const Case cases[] = {
        {"--help", "Usage: primlib [LIBRARY [COMMAND [NAME [NAME]]]]\n"},
        {"-h", "Usage: primlib [LIBRARY [COMMAND [NAME [NAME]]]]\n"},
        {"--version", version_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ScratchDir dir;
        // The input holds a library name, the command t and an empty list file name, enough to
        // answer the console questions of an ordinary listing if the word were not recognised.
        RunResult r = run_primlib(dir, {c.word}, with_input("gates\nt\n\n"));
        EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
        EXPECT_EQ(r.out.back(), '\n');
        // The run's own output serves as the expected one, so the wording beyond the first line is
        // not pinned here.
        EXPECT_TRUE(succeeded(r, r.out));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// The GNU form: name and version, the year and holders, the licence and
// the warranty disclaimer.
const std::regex gnu_version_form(
    "^primlib " LIBRARY_TOOLS_VERSION
    "\nCopyright \\(c\\) [0-9]{4} [^\n]+\n"
    "License MIT: [^\n]+\n[^\n]+\nThere is NO WARRANTY, to the extent permitted by law\\.\n$");

TEST(PrimlibUsage, HelpFitsOneScreenAndVersionNamesTheLicence) {
    ScratchDir dir;
    RunResult help = run_primlib(dir, {"--help"});
    // Both spellings must give identical text, so measuring one of them is enough.
    EXPECT_EQ(run_primlib(dir, {"-h"}).out, help.out);
    int lines = 0;
    std::size_t widest = 0;
    measure(help.out, lines, widest);
    // 24 lines of at most 79 characters fit a classic 80 by 24 terminal without wrapping.
    EXPECT_LE(lines, 24);
    EXPECT_LE(widest, 79u);
    RunResult version = run_primlib(dir, {"--version"});
    EXPECT_TRUE(std::regex_search(version.out, gnu_version_form)) << version.out;
}

// Beside other arguments, or spelt otherwise, the words are library names.
TEST(PrimlibUsage, OtherwiseTheWordsAreLibraryNames) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
    };
    const std::string listing = catalogue_heading + library_listing("--HELP.PRI", "", 0);
    // Each row misses the exact match in usage_request: two have a second argument, and "--HELP"
    // differs in case. As names they are upper-cased and cut to 8 characters, so "--version"
    // becomes --VERSIO.PRI. With no command given, the middle row takes t and the empty list file
    // name from the console.
    const Case cases[] = {
        {{"--help", "T"}, "", listing_start + listing},
        {{"--HELP"}, "t\n\n", banner + command_question + list_file_question + "\n" + listing},
        {{"--version", "t"}, "", listing_start + catalogue_heading + library_listing("--VERSIO.PRI", "", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // Both libraries exist in every case, so a word read as a name finds a file to list.
        ScratchDir dir;
        dir.put("--HELP.PRI", empty_library());
        dir.put("--VERSIO.PRI", empty_library());
        EXPECT_TRUE(succeeded(run_primlib(dir, c.arguments, with_input(c.input)), c.out));
    }
}

TEST(PrimlibUsage, TextThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    RunOptions options;
    // The help may fit into the output buffer, in which case the refusal appears only when
    // show_usage flushes; the message is the same on either path.
    options.stdout_full = true;
    EXPECT_TRUE(refused(run_primlib(dir, {"--help"}, options), "", "primlib: cannot write to standard output\n"));
}

}  // namespace
}  // namespace primlib::testing
