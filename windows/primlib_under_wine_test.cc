// primlib.exe under Wine: the runs of the Linux manager, byte for byte on
// every library, with CR LF text; and the Windows host's own rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/library_builder.h"
#include "under_wine.h"

namespace {

using namespace under_wine;
using primlib::testing::FixturePrimitive;
using primlib::testing::library_bytes;
using primlib::testing::numbered_primitives;

void put_libraries(const ScratchDir& dir) {
    dir.put("GATES.PRI", library_bytes(numbered_primitives(1, 6, 40)));
    dir.put("FLIP.PRI", library_bytes(numbered_primitives(4, 5, 70)));
    dir.put("EMPTY.PRI", library_bytes({}));
    dir.put("BROKEN.PRI", std::string("\x05\x00\x10\x00", 4));
}

struct TwinCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;
    std::vector<std::string> text_files;
};

TEST(PrimlibUnderWine, RunsAsOnLinux) {
    const TwinCase cases[] = {
        {"list one", {"GATES", "T"}, "", {}},
        {"list by wildcard", {"g?T*", "T"}, "", {}},
        {"list file from the dialogue, CR LF answers", {}, "gates\r\nT\r\nlist.txt\r\n", {"LIST.TXT"}},
        {"list file CON is the console", {"GATES", "T", "CON"}, "", {}},
        {"list file CON with an extension", {"GATES", "T", "con.lst"}, "", {}},
        {"list file NUL discards the list", {"GATES", "T", "NUL.TXT"}, "", {}},
        {"list file AUX leaves the list on the console", {"GATES", "T", "aux"}, "", {}},
        {"list file naming a directory", {"GATES", "T", "OUT\\"}, "", {}},
        {"list file holding a wildcard", {"GATES", "T", "*.LST"}, "", {}},
        {"library holding a wildcard", {"*", "D1"}, "", {}},
        {"output holding a wildcard", {"GATES", "D1", "?"}, "", {}},
        {"source holding a wildcard", {"GATES", "A", "F*"}, "", {}},
        {"library of a name no Windows file can have", {"A|B", "T"}, "", {}},
        {"source of a name no Windows file can have", {"GATES", "A", "S|X"}, "", {}},
        {"delete in place", {"GATES", "D2,4"}, "", {}},
        {"delete into an output", {"GATES", "D1,1", "OUT"}, "", {}},
        {"add in place", {"GATES", "A", "FLIP"}, "", {}},
        {"add a run into a new library", {"NEW", "A5,7", "FLIP", "NEW2"}, "", {}},
        {"missing library", {"NONE", "D1,2"}, "", {}},
        {"missing ID", {"GATES", "D1,99"}, "", {}},
        {"source of a bad format, in place", {"GATES", "A", "BROKEN"}, "", {}},
        {"source of a bad format, into an existing output", {"GATES", "A", "BROKEN", "FLIP"}, "", {}},
        {"end of input before an answer", {}, "", {}},
        {"check", {"--check", "GATES", "broken", "NONE", "E*"}, "", {}},
    };
    for (const TwinCase& c : cases) {
        ScratchDir on_linux, on_windows;
        put_libraries(on_linux);
        put_libraries(on_windows);
        RunResult expected = run_linux(on_linux, c.arguments, test_support::with_input(c.input));
        RunResult actual = run_windows(on_windows, c.arguments, test_support::with_input(c.input));
        EXPECT_TRUE(same_run(actual, expected)) << c.label;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, c.text_files))) << c.label;
    }
}

// Links planted at the temporaries' names are replaced, never written or
// deleted through: the files they lead to keep every byte, whether the run
// renames its temporaries into place or, failing, removes them.
TEST(PrimlibUnderWine, LinksAtTheTemporariesAreNotFollowed) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"GATES", "D2,4"}, std::vector<std::string>{"GATES", "A", "FLIP", "OUT"},
          std::vector<std::string>{"GATES", "D1,99"}, std::vector<std::string>{"GATES", "A", "BROKEN", "OUT"}}) {
        ScratchDir on_linux, on_windows;
        for (const ScratchDir* dir : {&on_linux, &on_windows}) {
            put_libraries(*dir);
            dir->put("VICTIM", "new library");
            dir->put("VICTIM2", "backup");
            std::filesystem::create_symlink("VICTIM", *dir / "GATES.PR$");
            std::filesystem::create_symlink("VICTIM", *dir / "OUT.PR$");
            std::filesystem::create_symlink("VICTIM2", *dir / "GATES.BA$");
        }
        RunResult expected = run_linux(on_linux, arguments);
        RunResult actual = run_windows(on_windows, arguments);
        EXPECT_TRUE(same_run(actual, expected)) << arguments[1];
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {}))) << arguments[1];
        EXPECT_EQ(on_windows.get("VICTIM"), "new library");
        EXPECT_EQ(on_windows.get("VICTIM2"), "backup");
    }
}

// A link, a directory or another program's file planted at the name of
// the directory's lock file stays as it was, and the file a link leads to
// is neither made, opened nor removed: the run goes on as on Linux,
// where the lock is no file.
TEST(PrimlibUnderWine, WhatStandsAtTheLockFilesNameStays) {
    for (const char* leads_to : {"VICTIM", "NOWHERE", "", "FILE"}) {
        ScratchDir on_linux, on_windows;
        for (const ScratchDir* dir : {&on_linux, &on_windows}) {
            put_libraries(*dir);
            dir->put("VICTIM", "victim");
            plant_at_lock(*dir, leads_to);
        }
        const std::vector<std::string> arguments = {"GATES", "D2,4"};
        RunResult expected = run_linux(on_linux, arguments);
        RunResult actual = run_windows(on_windows, arguments);
        EXPECT_TRUE(same_run(actual, expected)) << leads_to;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {}))) << leads_to;
        EXPECT_EQ(on_windows.get("VICTIM"), "victim") << leads_to;
        EXPECT_TRUE(lock_planting_stays(on_windows, leads_to)) << leads_to;
        EXPECT_FALSE(std::filesystem::exists(on_windows / "NOWHERE")) << leads_to;
    }
}

// A name of the replacement taken by a directory ends the run as on
// Linux, naming that name and where the new and old library are.
TEST(PrimlibUnderWine, AStepThatFailsIsNamedAsOnLinux) {
    for (const char* taken : {"GATES.PR$", "GATES.BA$", "GATES.BAK", "OUT.PR$"}) {
        ScratchDir on_linux, on_windows;
        for (const ScratchDir* dir : {&on_linux, &on_windows}) {
            put_libraries(*dir);
            dir->put(std::string(taken) + "/KEPT", "kept");
        }
        const std::vector<std::string> arguments = {"GATES", "D2,4", taken[0] == 'O' ? "OUT" : "GATES"};
        RunResult expected = run_linux(on_linux, arguments);
        RunResult actual = run_windows(on_windows, arguments);
        EXPECT_TRUE(same_run(actual, expected)) << taken;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {}))) << taken;
    }
}

// A library named through a link is its target: the target is replaced,
// the temporary and the backup lie beside it, and the link stays.
TEST(PrimlibUnderWine, ALibraryThroughALinkIsItsTarget) {
    ScratchDir on_linux, on_windows;
    for (const ScratchDir* dir : {&on_linux, &on_windows}) {
        put_libraries(*dir);
        std::filesystem::create_directory(*dir / "REAL");
        std::filesystem::rename(*dir / "GATES.PRI", *dir / "REAL/GATES.PRI");
        std::filesystem::create_symlink("REAL/GATES.PRI", *dir / "LINK.PRI");
    }
    RunResult expected = run_linux(on_linux, {"LINK", "D2,4"});
    RunResult actual = run_windows(on_windows, {"LINK", "D2,4"});
    EXPECT_TRUE(same_run(actual, expected));
    EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {})));
    EXPECT_TRUE(std::filesystem::is_symlink(on_windows / "LINK.PRI"));
}

// Adds started at once take turns: the library holds every source's
// primitives, as after the same adds one by one, and nothing else is left.
TEST(PrimlibUnderWine, ConcurrentAddsTakeTurns) {
    constexpr int sources = 5;
    for (int round = 1; round <= 3; ++round) {
        ScratchDir on_linux, on_windows;
        std::vector<test_support::ProgramRun> runs;
        for (int i = 0; i < sources; ++i) {
            std::string name = "S" + std::to_string(i);
            std::string bytes = library_bytes(numbered_primitives(100 * (i + 1), 3, 30 + i));
            on_linux.put(name + ".PRI", bytes);
            on_windows.put(name + ".PRI", bytes);
            RunResult added = run_linux(on_linux, {"LIB", "A", name});
            ASSERT_EQ(added.status, 0) << added.err;
            runs.push_back({WINE_PROGRAM, {WINDOWS_PROGRAM, "LIB", "A", name}, on_windows.path(), {}});
        }
        for (const RunResult& run : test_support::run_programs_together(runs)) {
            EXPECT_EQ(run.status, 0) << "round " << round << ": " << run.err << run.failure;
        }
        Files left = on_windows.files(), expected = on_linux.files();
        left.erase("LIB.BAK");
        expected.erase("LIB.BAK");
        EXPECT_TRUE(test_support::same_files(left, expected)) << "round " << round;
    }
}

// The drive is a real drive: Wine's Z: is the Linux root.
TEST(PrimlibUnderWine, DriveReachesTheFile) {
    ScratchDir on_windows;
    put_libraries(on_windows);
    std::string dos_dir = "Z:" + on_windows.path().string();
    for (char& c : dos_dir) {
        c = c == '/' ? '\\' : c;
    }
    RunResult run = run_windows(on_windows, {dos_dir + "\\gates", "D2,4"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto all = numbered_primitives(1, 6, 40);
    EXPECT_EQ(on_windows.get("GATES.PRI"), library_bytes({all[0], all[4], all[5]}));
    EXPECT_EQ(on_windows.get("GATES.BAK"), library_bytes(all));
}

// A device name is never created as a library, whatever its extension.
TEST(PrimlibUnderWine, DeviceNamesAreNoOutputs) {
    for (const char* device : {"NUL", "PRN", "lpt1", "Con"}) {
        ScratchDir on_windows;
        put_libraries(on_windows);
        Files before = on_windows.files();
        RunResult run = run_windows(on_windows, {"GATES", "D2,4", device});
        EXPECT_EQ(run.status, 1) << device;
        EXPECT_NE(run.err.find("Unable to create file"), std::string::npos) << device << run.err;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), before)) << device;
    }
}

// The help is the Linux one but for what holds on Windows: wildcards reach
// the program unquoted. The version is the same.
TEST(PrimlibUnderWine, HelpNamesTheWindowsRules) {
    ScratchDir on_linux, on_windows;
    RunResult linux_help = run_linux(on_linux, {"--help"});
    RunResult windows_help = run_windows(on_windows, {"--help"});
    EXPECT_EQ(windows_help.status, 0);
    EXPECT_EQ(lines_not_in(windows_help.out, linux_help.out),
              std::vector<std::string>{"Wildcards reach primlib as typed, with no quotes: primlib * T"});
    EXPECT_EQ(lines_not_in(linux_help.out, windows_help.out),
              std::vector<std::string>{"Quote wildcards so that the shell leaves them to primlib: primlib '*' T"});
    EXPECT_TRUE(same_run(run_windows(on_windows, {"--version"}), run_linux(on_linux, {"--version"})));
}

}  // namespace
