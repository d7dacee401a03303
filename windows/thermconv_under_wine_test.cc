// thermconv.exe under Wine: the runs of the Linux converter, byte for byte
// on THERMLIB.LIB, with CR LF console text.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "under_wine.h"

namespace {

using namespace under_wine;

const char* const sample_text =
    "R1 C1 1.0 2.0 3.0 4.0\r\nCAP C-7 0.5e3 -1 1e40 -0\r\n"
    "Q2 C70000 1 2 3 4\nDIODE C3 .1 .2 .3 .4\r\n\x1A"
    "AFTER C1 1 1 1 1\n";

struct TwinCase {
    const char* label;
    const char* text;  // THERMLIB.DAT, or nullptr for none
    std::string input;
};

// With a printer that cannot be opened, the listing fails as it does on
// Linux with no lp to start.
TEST(ThermconvUnderWine, RunsAsOnLinux) {
    setenv("PRINTER", "no such printer", 1);
    const TwinCase cases[] = {
        {"converted, listing declined", sample_text, "n\r\n"},
        {"end of input declines", sample_text, ""},
        {"printer cannot be opened", sample_text, "y 4 50\r\n"},
        {"printer cannot be opened, answers on lines", sample_text, "Y\r\n5\r\n60\r\n"},
        {"bad column count", sample_text, "y 0 50\r\n"},
        {"no THERMLIB.DAT", nullptr, ""},
    };
    for (const TwinCase& c : cases) {
        ScratchDir on_linux, on_windows;
        if (c.text) {
            on_linux.put("THERMLIB.DAT", c.text);
            on_windows.put("THERMLIB.DAT", c.text);
        }
        RunOptions without_lp = test_support::with_input(c.input);
        without_lp.path = on_linux.aside().string();
        RunResult expected = run_linux(on_linux, {}, without_lp);
        RunResult actual = run_windows(on_windows, {}, test_support::with_input(c.input));
        EXPECT_TRUE(same_run(actual, expected)) << c.label;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {}))) << c.label;
    }
}

// An existing THERMLIB.LIB is replaced whole; a link planted at the
// temporary's name is replaced, and the file it leads to keeps every byte.
TEST(ThermconvUnderWine, ReplacesTheLibraryNotThroughALinkAtTheTemporary) {
    ScratchDir on_linux, on_windows;
    for (const ScratchDir* dir : {&on_linux, &on_windows}) {
        dir->put("THERMLIB.DAT", sample_text);
        dir->put("THERMLIB.LIB", "the old library");
        dir->put("VICTIM", "victim");
        std::filesystem::create_symlink("VICTIM", *dir / "THERMLIB.LI$");
    }
    RunResult expected = run_linux(on_linux, {}, test_support::with_input("n\n"));
    RunResult actual = run_windows(on_windows, {}, test_support::with_input("n\r\n"));
    EXPECT_TRUE(same_run(actual, expected));
    EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {})));
    EXPECT_EQ(on_windows.get("VICTIM"), "victim");
}

// A link, a directory or another program's file planted at the name of
// the directory's lock file stays as it was, and the file a link leads to
// is neither made, opened nor removed.
TEST(ThermconvUnderWine, WhatStandsAtTheLockFilesNameStays) {
    for (const char* leads_to : {"VICTIM", "NOWHERE", "", "FILE"}) {
        ScratchDir on_linux, on_windows;
        for (const ScratchDir* dir : {&on_linux, &on_windows}) {
            dir->put("THERMLIB.DAT", sample_text);
            dir->put("VICTIM", "victim");
            plant_at_lock(*dir, leads_to);
        }
        RunResult expected = run_linux(on_linux, {}, test_support::with_input("n\n"));
        RunResult actual = run_windows(on_windows, {}, test_support::with_input("n\r\n"));
        EXPECT_TRUE(same_run(actual, expected)) << leads_to;
        EXPECT_TRUE(test_support::same_files(on_windows.files(), expected_files(on_linux, {}))) << leads_to;
        EXPECT_EQ(on_windows.get("VICTIM"), "victim") << leads_to;
        EXPECT_TRUE(lock_planting_stays(on_windows, leads_to)) << leads_to;
        EXPECT_FALSE(std::filesystem::exists(on_windows / "NOWHERE")) << leads_to;
    }
}

// A run started in the background, answered as the test goes on; what it
// shows lands in files beside the scratch directory.
struct StartedRun {
    FILE* answers;
    std::string out;
    std::string err;
};

StartedRun start_windows(const ScratchDir& dir, const std::string& label, const std::string& program = WINDOWS_PROGRAM,
                         const std::string& argument = "") {
    StartedRun run = {nullptr, (dir.aside() / (label + ".out")).string(), (dir.aside() / (label + ".err")).string()};
    const std::string command = "cd '" + dir.path().string() + "' && exec timeout 60 '" WINE_PROGRAM "' '" + program +
                                "' " + (argument.empty() ? "" : "'" + argument + "' ") + ">'" + run.out + "' 2>'" +
                                run.err + "'";
    run.answers = popen(command.c_str(), "w");
    return run;
}

// Whether the file comes to hold `text` within half a minute.
bool comes_to_hold(const std::string& file, const std::string& text) {
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (test_support::read_file(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > given_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The exit status, once the answers are given.
int finish(StartedRun& run, const char* answers) {
    std::fputs(answers, run.answers);
    int status = pclose(run.answers);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another run holds the directory's lock (a Windows program keeps the lock
// file open). A run that must wait says so at once on standard error; the
// directory of its library, here behind a link, is held from the start of
// its replacement, so no Windows program can rename it while the run
// waits; the replacement ends before the run's question, and the directory
// with it.
TEST(ThermconvUnderWine, ARunThatWaitsHoldsTheDirectoryAndSaysSo) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", sample_text);
    dir.put("REAL/THERMLIB.LIB", "the old library");
    std::filesystem::create_symlink("REAL/THERMLIB.LIB", dir / "THERMLIB.LIB");
    StartedRun holder = start_windows(dir, "holder", HOLD_FILE_PROGRAM, "REAL\\~LIBRARY.LCK");
    ASSERT_NE(holder.answers, nullptr);
    ASSERT_TRUE(comes_to_hold(holder.out, "held"));
    StartedRun run = start_windows(dir, "run");
    ASSERT_NE(run.answers, nullptr);
    const char* const notice = "Waiting for another run on THERMLIB.LIB\r\n";
    EXPECT_TRUE(comes_to_hold(run.err, notice));
    EXPECT_EQ(test_support::read_file(run.out),
              "\r\nConversion of components library: THERMLIB.DAT --> THERMLIB.LIB\r\n");
    const std::vector<std::string> rename = {"cmd", "/c", "ren", "REAL", "MOVED"};
    test_support::run_program(WINE_PROGRAM, rename, dir.path());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "REAL"));
    EXPECT_EQ(finish(holder, "\n"), 0);
    EXPECT_TRUE(comes_to_hold(run.out, "printer ? "));
    test_support::run_program(WINE_PROGRAM, rename, dir.path());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "MOVED"));
    EXPECT_EQ(finish(run, "n\n"), 0) << test_support::read_file(run.out);
    EXPECT_EQ(test_support::read_file(run.err), notice);
    EXPECT_NE(dir.get("MOVED/THERMLIB.LIB"), "the old library");
}

// --text shows the Linux text and messages with CR LF, and the Windows
// conversion turns that text back into the same library.
TEST(ThermconvUnderWine, TextAsOnLinuxConvertsBack) {
    ScratchDir on_linux, on_windows;
    on_linux.put("THERMLIB.DAT", sample_text);
    ASSERT_EQ(run_linux(on_linux, {}, test_support::with_input("n\n")).status, 0);
    const std::string library = on_linux.get("THERMLIB.LIB");
    on_windows.put("THERMLIB.LIB", library);
    on_windows.put("BAD.LIB", library.substr(1));
    on_linux.put("BAD.LIB", library.substr(1));
    RunResult text = run_windows(on_windows, {"--text"});
    EXPECT_TRUE(same_run(text, run_linux(on_linux, {"--text"})));
    EXPECT_TRUE(same_run(run_windows(on_windows, {"--text", "BAD.LIB"}), run_linux(on_linux, {"--text", "BAD.LIB"})));
    on_windows.put("THERMLIB.DAT", text.out);
    EXPECT_EQ(run_windows(on_windows, {}, test_support::with_input("n\r\n")).status, 0);
    EXPECT_EQ(on_windows.get("THERMLIB.LIB"), library);
}

// The help is the Linux one but for what holds on Windows: the Windows
// spooler and PRINTER, not lp and LPDEST. The version is the same.
TEST(ThermconvUnderWine, HelpNamesTheWindowsPrinter) {
    ScratchDir on_linux, on_windows;
    RunResult linux_help = run_linux(on_linux, {"--help"});
    RunResult windows_help = run_windows(on_windows, {"--help"});
    EXPECT_EQ(windows_help.status, 0);
    const std::vector<std::string> windows_lines = {
        "The listing goes to the Windows print spooler, to the printer that",
        "PRINTER names, or else to the default printer.",
    };
    const std::vector<std::string> linux_lines = {
        "The listing goes to the print spooler through lp, to the printer that",
        "LPDEST or PRINTER name, or else to the spooler's default.",
    };
    EXPECT_EQ(lines_not_in(windows_help.out, linux_help.out), windows_lines);
    EXPECT_EQ(lines_not_in(linux_help.out, windows_help.out), linux_lines);
    EXPECT_TRUE(same_run(run_windows(on_windows, {"--version"}), run_linux(on_linux, {"--version"})));
}

}  // namespace
