// The built thermconv on the host: names found ignoring case, and a console
// that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/expectations.h"

namespace thermconv {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The first test builds its expected library from this same record, so the two must change
// together.
const std::string text = "A C1 1 2 3 4\n";
// A different record, so that converting the wrong spelling of the text gives other library bytes.
const std::string other_text = "B C2 5 6 7 8\n";
const std::string old_library = "old library";

// The outcomes follow resolve_name: an entry spelled exactly as asked wins, and only when there is
// none is the directory searched ignoring ASCII case.
TEST(HostNames, FilesAreFoundIgnoringCaseExactNamesFirst) {
    const std::string library = library_bytes({{"A", 1, 1, 2, 3, 4}});
    const std::string not_found = conversion_heading + "\nFile THERMLIB.DAT not found.\n";
    struct Case {
        const char* label;
        Files before;
        Files after;
        std::string console;
        int status;
    };
    // With no library in any case, the new one gets the name as asked, THERMLIB.LIB; an existing
    // thermlib.lib is replaced under its own spelling. In the last case thermlib.da matches
    // THERMLIB.DAT up to its end, but one letter is left over, so same_ignoring_case rejects it.
    const Case cases[] = {
        {"text in lower case",
         {{"thermlib.dat", text}},
         {{"thermlib.dat", text}, {"THERMLIB.LIB", library}},
         console_after_conversion(1),
         0},
        {"library keeps its own name",
         {{"Thermlib.Dat", text}, {"thermlib.lib", old_library}},
         {{"Thermlib.Dat", text}, {"thermlib.lib", library}},
         console_after_conversion(1),
         0},
        {"exact names first",
         {{"THERMLIB.DAT", text},
          {"thermlib.dat", other_text},
          {"THERMLIB.LIB", old_library},
          {"thermlib.lib", old_library}},
         {{"THERMLIB.DAT", text},
          {"thermlib.dat", other_text},
          {"THERMLIB.LIB", library},
          {"thermlib.lib", old_library}},
         console_after_conversion(1),
         0},
        {"no text in any case",
         {{"thermlib.da", text}, {"thermlib.lib", old_library}},
         {{"thermlib.da", text}, {"thermlib.lib", old_library}},
         not_found,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh directory for each case keeps one case's library from being found by the next.
        ScratchDir dir;
        for (const auto& [name, bytes] : c.before) {
            dir.put(name, bytes);
        }
        RunResult run = run_thermconv(dir, "n\n");
        EXPECT_TRUE(ended(run, c.console, "", c.status));
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

TEST(HostNames, LibraryInAnotherCaseThatIsTheTextIsNotCreated) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    // A hard link is no symbolic link to follow: only the equal device and inode numbers, which
    // posix_same_file compares, show that both names are one file.
    fs::create_hard_link(dir.path() / "THERMLIB.DAT", dir.path() / "thermlib.lib");
    RunResult run = run_thermconv(dir);
    // The message gives the name as asked for, not the spelling found.
    EXPECT_TRUE(refused(run, conversion_heading + "\nError creating file THERMLIB.LIB.\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"thermlib.lib", text}}));
}

// The first message already fails, so the run ends before the library is
// touched.
TEST(HostConsole, OutputThatCannotBeWrittenEndsWithStatus1) {
    // Writing to /dev/full fails with ENOSPC. The pipe would end the run by SIGPIPE, without an
    // exit status, but set_process_policy ignores that signal, so write_all sees EPIPE and returns
    // false.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "/dev/full" : "a pipe nobody reads");
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        dir.put("THERMLIB.LIB", old_library);
        RunOptions options;
        options.stdout_full = full;
        options.stdout_unread = !full;
        RunResult run = run_thermconv(dir, "n\n", options);
        // The status alone reports the failure; standard error stays empty.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", old_library}}));
    }
}

}  // namespace
}  // namespace thermconv
