// An in-place replacement on the real host, its system calls steered by
// strace: each way of making the backup, and each step made to fail, whose
// message names the step's file and where the new and the old library are,
// the files being as it says. And the temporaries' names, which the run
// frees only where they still hold its own files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "host.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

const std::string library = library_bytes({{10, "AN2", 24}, {20, "OR2", 24}});
const std::string deleted = library_bytes({{20, "OR2", 24}});

// strace as PATH finds it; empty when it is missing or may not trace here.
std::string strace_program() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string directory; std::getline(path, directory, ':');) {
        std::filesystem::path program = std::filesystem::path(directory) / "strace";
        if (!directory.empty() && std::filesystem::exists(program)) {
            return std::system("strace -f -o /dev/null true >/dev/null 2>&1") == 0 ? program.string() : "";
        }
    }
    return "";
}

// D10 on GATES.PRI, beside an earlier GATES.BAK, under strace with
// `injections`.
RunResult delete_traced(const std::string& strace, const ScratchDir& dir, const std::vector<std::string>& injections) {
    dir.put("GATES.PRI", library);
    dir.put("GATES.BAK", "earlier backup");
    // A leak check cannot work under a tracer.
    std::vector<std::string> arguments = {"-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null"};
    for (const std::string& injection : injections) {
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    }
    arguments.insert(arguments.end(), {PRIMLIB_PROGRAM, "GATES", "D10"});
    return test_support::run_program(strace, arguments, dir.path());
}

// The renames of a change: the backup's (or the library's own, where it is
// moved), the new library's, and the library's way back. The syncs: the new
// library's, the backup copy's where it is copied, the directory's.
TEST(Replacement, EachStepThatFailsIsNamed) {
    const std::string strace = strace_program();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    const std::string left = "; new library left in GATES.PR$";
    struct Case {
        const char* label;
        std::vector<std::string> injections;
        std::string message;
        Files after;
    };
    const Case cases[] = {
        {"the link fails",
         {"linkat:error=EIO"},
         "Unable to create file GATES.BA$" + left,
         {{"GATES.PRI", library}, {"GATES.BAK", "earlier backup"}, {"GATES.PR$", deleted}}},
        {"the backup cannot replace the earlier one",
         {"renameat:error=EIO:when=1"},
         "Unable to create file GATES.BAK" + left,
         {{"GATES.PRI", library}, {"GATES.BAK", "earlier backup"}, {"GATES.PR$", deleted}}},
        {"the new library cannot take the name",
         {"renameat:error=EIO:when=2"},
         "Unable to create file GATES.PRI" + left,
         {{"GATES.PRI", library}, {"GATES.BAK", library}, {"GATES.PR$", deleted}}},
        {"no link, the copy cannot be synced",
         {"linkat:error=EPERM", "fsync:error=EIO:when=2"},
         "Unable to create file GATES.BAK" + left,
         {{"GATES.PRI", library}, {"GATES.BAK", "earlier backup"}, {"GATES.PR$", deleted}}},
        {"the directory cannot be synced",
         {"fsync:error=EIO:when=2"},
         "No space to create file GATES.PRI",
         {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"no room for a link, the library moved back",
         {"linkat:error=ENOSPC", "renameat:error=EIO:when=2"},
         "Unable to create file GATES.PRI" + left,
         {{"GATES.PRI", library}, {"GATES.PR$", deleted}}},
        {"no room for a link, the library cannot move back",
         {"linkat:error=ENOSPC", "renameat:error=EIO:when=2+"},
         "Unable to create file GATES.PRI" + left + ", old library in GATES.BAK",
         {{"GATES.BAK", library}, {"GATES.PR$", deleted}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        RunResult r = delete_traced(strace, dir, c.injections);
        EXPECT_EQ(r.status, 1) << r.failure;
        EXPECT_EQ(r.err, "\n" + c.message + "\n");
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

// The old library becomes the backup by a second name, by a copy where the
// file system refuses one, and by moving it where it has no room for one.
TEST(Replacement, EachWayOfTheBackup) {
    const std::string strace = strace_program();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    const std::vector<std::string> ways[] = {{}, {"linkat:error=EPERM"}, {"linkat:error=ENOSPC"}};
    for (const std::vector<std::string>& injections : ways) {
        SCOPED_TRACE(injections.empty() ? "link" : injections[0]);
        ScratchDir dir;
        RunResult r = delete_traced(strace, dir, injections);
        EXPECT_TRUE(succeeded(r, banner + "\n" + deleting({{10, "AN2", 24}}) + new_library_contains(1)));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", deleted}, {"GATES.BAK", library}}));
    }
}

// Where the library itself is moved to the backup, its name stands empty
// until the new library takes it: a library whose name differs only in
// case, beside it, is never taken for it, whether the new library takes the
// name or the old one goes back.
TEST(Replacement, AMovedLibraryLeavesTheNameDifferingInCase) {
    const std::string strace = strace_program();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    const std::string other = library_bytes({{30, "XOR", 24}});
    struct Case {
        const char* label;
        std::vector<std::string> injections;
        int status;
        Files after;
    };
    const Case cases[] = {
        {"the new library takes the name",
         {"linkat:error=ENOSPC"},
         0,
         {{"GATES.PRI", deleted}, {"GATES.BAK", library}, {"gates.pri", other}}},
        {"the library moved back",
         {"linkat:error=ENOSPC", "renameat:error=EIO:when=2"},
         1,
         {{"GATES.PRI", library}, {"GATES.PR$", deleted}, {"gates.pri", other}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("gates.pri", other);
        RunResult r = delete_traced(strace, dir, c.injections);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

// The backup's rename is held back at its return, while another file takes
// the backup's temporary name: the run, which frees that name behind the
// rename, leaves the other file.
TEST(Replacement, AnotherFileAtTheBackupsTemporaryNameAfterItsRenameStays) {
    const std::string strace = strace_program();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    ScratchDir dir;
    std::future<RunResult> run = std::async(
        std::launch::async, [&] { return delete_traced(strace, dir, {"renameat:delay_exit=1500000:when=1"}); });
    for (int tries = 0; tries < 1000 && dir.get("GATES.BAK") != library; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(dir.get("GATES.BAK"), library);
    dir.put("OTHER", "another run's");
    std::filesystem::rename(dir / "OTHER", dir / "GATES.BA$");
    EXPECT_TRUE(succeeded(run.get(), banner + "\n" + deleting({{10, "AN2", 24}}) + new_library_contains(1)));
    EXPECT_TRUE(
        same_files(dir.files(), {{"GATES.PRI", deleted}, {"GATES.BAK", library}, {"GATES.BA$", "another run's"}}));
}

void never_waits(const char*) { ADD_FAILURE() << "no other run holds the directory"; }

// A replacement abandoned on the real host removes its temporaries only where
// their names still hold the files it made there: another file that took
// one meanwhile (another run's, where runs cannot be serialized) stays.
TEST(Replacement, AbandonLeavesAnotherFileAtATemporarysName) {
    for (const char* taken : {"GATES.PR$", "GATES.BA$"}) {
        SCOPED_TRACE(taken);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        const std::string at = dir.path().string() + "/";
        const std::string names[] = {at + "GATES.PRI", at + "GATES.PR$", at + "GATES.BAK", at + "GATES.BA$"};
        const ReplacementPlan plan = {.target = names[0].c_str(),
                                      .temporary = names[1].c_str(),
                                      .backup = names[2].c_str(),
                                      .backup_temporary = names[3].c_str(),
                                      .also_held = nullptr};
        ASSERT_TRUE(host.begin_replacement(plan, never_waits));
        FileHandle file = no_file;
        ReplacementStep failed = ReplacementStep::target;
        ASSERT_TRUE(host.create_replacement(file, failed));
        ASSERT_TRUE(host.close(file));
        dir.put("OTHER", "another run's");
        std::filesystem::rename(dir / "OTHER", dir / taken);
        host.abandon_replacement();
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {taken, "another run's"}}));
    }
}

}  // namespace
}  // namespace primlib::testing
