// The built thermconv replacing THERMLIB.LIB: whole or not at all, with the
// old file's permissions, never through a link planted at the temporary's
// name, one run at a time in a directory, and nothing left by an interrupt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/expectations.h"

extern char** environ;

namespace thermconv {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string text = "B C2 5 6 7 8\nA C1 1 2 3 4\n";
const std::string old_library = "old library";

std::string new_library() { return library_bytes({{"A", 1, 1, 2, 3, 4}, {"B", 2, 5, 6, 7, 8}}); }

const std::string wait_notice = "Waiting for another run on THERMLIB.LIB\n";

// A run among others: the conversion as ever, and on standard error nothing,
// or the one notice of its wait for another run.
::testing::AssertionResult converted_in_turn(const RunResult& r) {
    return ended(r, console_after_conversion(2), r.err == wait_notice ? wait_notice : "", 0);
}

TEST(Replacement, NewLibraryKeepsTheModeAndOwnerOfTheOld) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    dir.put("THERMLIB.LIB", old_library);
    const fs::path library = dir / "THERMLIB.LIB";
    ASSERT_EQ(chmod(library.c_str(), 0640), 0);
    const bool as_root = test_support::running_as_root();
    if (as_root) {
        ASSERT_EQ(chown(library.c_str(), test_support::nobody.uid, test_support::nobody.gid), 0);
    }
    EXPECT_TRUE(succeeded(run_thermconv(dir, "n\n"), console_after_conversion(2)));
    EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}}));
    struct stat status;
    ASSERT_EQ(stat(library.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (as_root) {
        EXPECT_EQ(status.st_uid, test_support::nobody.uid);
        EXPECT_EQ(status.st_gid, test_support::nobody.gid);
    }
}

// The temporary is made private: until it has the old library's mode, no
// other user may open it and read the new library once it is written.
TEST(Replacement, TemporaryIsPrivateUntilItHasTheModeOfTheOld) {
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) {
        GTEST_SKIP() << "watches the creation with strace";
    }
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    dir.put("THERMLIB.LIB", old_library);
    ASSERT_EQ(chmod((dir / "THERMLIB.LIB").c_str(), 0644), 0);
    const fs::path trace = dir.aside() / "trace";
    // The leak check of a sanitized build cannot run under a tracer.
    RunResult r = test_support::run_program(
        strace, {"-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=openat", "-o", trace, THERMCONV_PROGRAM},
        dir.path(), test_support::with_input("n\n"));
    EXPECT_TRUE(succeeded(r, console_after_conversion(2)));
    const std::string calls = test_support::read_file(trace);
    EXPECT_TRUE(std::regex_search(calls, std::regex(R"("THERMLIB\.LI\$", [^)]*O_CREAT[^)]*, 0600\))"))) << calls;
    struct stat status;
    ASSERT_EQ(stat((dir / "THERMLIB.LIB").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// A link to a file not made yet is where the library is made.
// The user's own extended attributes of the old library stay on the new one.
TEST(Replacement, NewLibraryKeepsTheExtendedAttributesOfTheOld) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    dir.put("THERMLIB.LIB", old_library);
    const fs::path library = dir / "THERMLIB.LIB";
    if (setxattr(library.c_str(), "user.origin", "lab", 3, 0) != 0) {
        GTEST_SKIP() << "the file system keeps no extended attributes";
    }
    EXPECT_TRUE(succeeded(run_thermconv(dir, "n\n"), console_after_conversion(2)));
    EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}}));
    char value[16];
    ssize_t size = getxattr(library.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), "lab");
}

TEST(Replacement, LibraryNamedThroughALinkIsReplacedAtItsTarget) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
        bool target_exists;
    };
    const Case cases[] = {
        {"a link", {{"THERMLIB.LIB", "store/REAL.LIB"}}, true},
        {"a link to a link", {{"THERMLIB.LIB", "store/LINK.LIB"}, {"store/LINK.LIB", "REAL.LIB"}}, true},
        {"a link whose target is missing", {{"THERMLIB.LIB", "store/REAL.LIB"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        fs::create_directory(dir / "store");
        if (c.target_exists) {
            dir.put("store/REAL.LIB", old_library);
        }
        for (const auto& [name, target] : c.links) {
            fs::create_symlink(target, dir / name);
        }
        EXPECT_TRUE(succeeded(run_thermconv(dir, "n\n"), console_after_conversion(2)));
        EXPECT_TRUE(fs::is_symlink(dir / "THERMLIB.LIB"));
        EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"store/REAL.LIB", new_library()}}));
    }
}

// In a sticky directory that every user may write, another user's link at
// the library's name is not followed: the run, root's here, cannot create
// the library, and nothing where the link leads is made or changed. The
// directory owner's link is followed as ever.
TEST(Replacement, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "owns links by another user, which needs root";
    }
    for (bool others : {true, false}) {
        SCOPED_TRACE(others ? "another user's link" : "the directory owner's link");
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        const fs::path victim = dir.aside() / "victim.lib";
        ASSERT_TRUE(test_support::write_file(victim, "root's file"));
        fs::create_symlink(victim, dir / "THERMLIB.LIB");
        if (others) {
            ASSERT_EQ(lchown((dir / "THERMLIB.LIB").c_str(), test_support::nobody.uid, test_support::nobody.gid), 0);
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        RunResult run = run_thermconv(dir, "n\n");
        if (others) {
            EXPECT_TRUE(refused(run, conversion_heading + "\nError creating file THERMLIB.LIB.\n"));
            EXPECT_EQ(read_file(victim), "root's file");
        } else {
            EXPECT_TRUE(succeeded(run, console_after_conversion(2)));
            EXPECT_EQ(read_file(victim), new_library());
        }
        EXPECT_TRUE(fs::is_symlink(dir / "THERMLIB.LIB"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "THERMLIB.LI$")));
        EXPECT_FALSE(fs::exists(dir.aside() / "victim.li$"));
    }
}

// Nor is the text read through another user's link there: it is not found.
TEST(Replacement, AnotherUsersLinkInAStickyDirectoryIsNotRead) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "owns links by another user, which needs root";
    }
    ScratchDir dir;
    const fs::path victim = dir.aside() / "victim.dat";
    ASSERT_TRUE(test_support::write_file(victim, text));
    fs::create_symlink(victim, dir / "THERMLIB.DAT");
    ASSERT_EQ(lchown((dir / "THERMLIB.DAT").c_str(), test_support::nobody.uid, test_support::nobody.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const Files before = dir.files();
    EXPECT_TRUE(refused(run_thermconv(dir, "n\n"), conversion_heading + "\nFile THERMLIB.DAT not found.\n"));
    EXPECT_TRUE(same_files(dir.files(), before));
    EXPECT_EQ(read_file(victim), text);
}

// The same holds for another user's link at a directory that the library's
// own link leads through.
TEST(Replacement, AnotherUsersLinkedDirectoryInAStickyDirectoryIsNotFollowed) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "owns links by another user, which needs root";
    }
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    const fs::path victims = dir.aside() / "victim";
    fs::create_directory(victims);
    ASSERT_TRUE(test_support::write_file(victims / "THERMLIB.LIB", "root's file"));
    fs::create_symlink(victims, dir / "dl");
    ASSERT_EQ(lchown((dir / "dl").c_str(), test_support::nobody.uid, test_support::nobody.gid), 0);
    fs::create_symlink("dl/THERMLIB.LIB", dir / "THERMLIB.LIB");
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    EXPECT_TRUE(refused(run_thermconv(dir, "n\n"), conversion_heading + "\nError creating file THERMLIB.LIB.\n"));
    EXPECT_TRUE(same_files(test_support::files_below(victims), {{"THERMLIB.LIB", "root's file"}}));
    EXPECT_TRUE(fs::is_symlink(dir / "THERMLIB.LIB"));
}

// Whatever another user of the directory plants at the temporary's name is
// removed, never written through.
TEST(Replacement, LinkPlantedAtTheTemporaryIsRemovedNotFollowed) {
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        dir.put("THERMLIB.LIB", old_library);
        const fs::path victim = dir.aside() / "victim";
        ASSERT_TRUE(test_support::write_file(victim, "the victim's bytes"));
        if (symbolic) {
            fs::create_symlink(victim, dir / "THERMLIB.LI$");
        } else {
            fs::create_hard_link(victim, dir / "THERMLIB.LI$");
        }
        EXPECT_TRUE(succeeded(run_thermconv(dir, "n\n"), console_after_conversion(2)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "THERMLIB.LI$")));
        EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}}));
        EXPECT_EQ(read_file(victim), "the victim's bytes");
    }
}

TEST(Replacement, ConcurrentRunsLeaveTheLibraryOfOneRun) {
    constexpr int runs = 8;
    constexpr int rounds = 5;
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dir.put("THERMLIB.LIB", old_library);
        const std::vector<test_support::ProgramRun> together(runs, thermconv_run(dir, "n\n"));
        for (const RunResult& result : test_support::run_programs_together(together)) {
            EXPECT_TRUE(converted_in_turn(result));
        }
        EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}}));
    }
    std::printf("concurrent conversions: %d rounds of %d runs\n", rounds, runs);
}

// A process that holds the lock of a directory, or of a lock file, until
// it is killed; the lock must end with it.
class LockHolder {
public:
    explicit LockHolder(const fs::path& locked) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        process_ = fork();
        if (process_ == 0) {
            int fd = open(locked.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) {
                _exit(1);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char byte;
        locked_ = process_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { kill_now(); }
    bool locked() const { return locked_; }
    void kill_now() {
        if (process_ > 0) {
            kill(process_, SIGKILL);
            waitpid(process_, nullptr, 0);
            process_ = -1;
        }
    }

private:
    pid_t process_ = -1;
    bool locked_ = false;
};

TEST(Replacement, RunWaitsForTheLockAndAKilledHolderReleasesIt) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    dir.put("THERMLIB.LIB", old_library);
    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.locked());
    RunOptions bounded;
    bounded.timeout_seconds = 20;
    std::future<RunResult> run = std::async(std::launch::async, [&] { return run_thermconv(dir, "n\n", bounded); });
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", old_library}}));
    holder.kill_now();
    EXPECT_TRUE(ended(run.get(), console_after_conversion(2), wait_notice, 0));
    EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}}));
}

// A run that has to wait shows at once what it has written so far and one
// line on standard error naming the library it waits for, also when the
// lock it meets is that of the lock file in a directory it cannot read.
TEST(Replacement, RunThatWaitsSaysSoAtOnce) {
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "the directory's lock" : "the lock file's");
        if (!readable && !test_support::running_as_root()) {
            continue;
        }
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        dir.put("THERMLIB.LIB", old_library);
        dir.put(".thermconv.lock", "");
        ASSERT_EQ(chmod((dir / "THERMLIB.LIB").c_str(), 0666), 0);
        const fs::path out = dir.aside() / "out", err = dir.aside() / "err";
        const std::string command = "\"$0\" > '" + out.string() + "' 2> '" + err.string() + "'";
        LockHolder holder(readable ? dir.path() : dir / ".thermconv.lock");
        ASSERT_TRUE(holder.locked());
        RunOptions options = test_support::with_input("n\n");
        options.timeout_seconds = 20;
        if (!readable) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
            ASSERT_EQ(chmod(dir.aside().c_str(), 0777), 0);
            options.run_as = test_support::nobody;
        }
        std::future<RunResult> run = std::async(std::launch::async, [&] {
            return test_support::run_program("/bin/sh", {"-c", command, THERMCONV_PROGRAM}, dir.path(), options);
        });
        std::string notice;
        for (int tries = 0; tries < 1000 && notice.empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            notice = read_file(err);
        }
        EXPECT_EQ(notice, wait_notice);
        EXPECT_EQ(read_file(out), conversion_heading);
        holder.kill_now();
        EXPECT_TRUE(ended(run.get(), "", "", 0));
        EXPECT_EQ(read_file(out), console_after_conversion(2));
        EXPECT_EQ(read_file(err), wait_notice);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_TRUE(same_files(dir.files(),
                               {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}, {".thermconv.lock", ""}}));
    }
}

// Run as an ordinary user, so that the directory's missing read permission
// holds: its lock cannot be taken, and the library is written all the same.
TEST(Replacement, RunsInADirectoryThatCannotBeReadAreSerializedByALockFile) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    constexpr int runs = 8;
    ScratchDir dir;
    dir.put("THERMLIB.DAT", text);
    // Each run keeps the old library's mode: every user may replace it.
    dir.put("THERMLIB.LIB", old_library);
    ASSERT_EQ(chmod((dir / "THERMLIB.LIB").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
    RunOptions options;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Half of them root's, who may read the directory and lock it.
        std::vector<test_support::ProgramRun> together;
        for (int i = 0; i < runs; ++i) {
            options.run_as = i % 2 ? std::optional(test_support::nobody) : std::nullopt;
            together.push_back(thermconv_run(dir, "n\n", options));
        }
        for (const RunResult& result : test_support::run_programs_together(together)) {
            EXPECT_TRUE(converted_in_turn(result));
        }
        EXPECT_TRUE(same_files(dir.files(),
                               {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}, {".thermconv.lock", ""}}));
    }
}

// A run that may read the directory makes the lock file wherever another
// user may write the directory without reading it; elsewhere none is made.
TEST(Replacement, TheLockFileIsMadeWhereSomeUserMayWriteButNotReadTheDirectory) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "reads directories whatever their mode, which needs root";
    }
    const struct {
        mode_t mode;
        bool lock_file;
    } cases[] = {{0733, true}, {0773, true}, {0370, true}, {0755, false}, {01777, false}, {0711, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
        EXPECT_TRUE(succeeded(run_thermconv(dir, "n\n"), console_after_conversion(2)));
        Files expected = {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}};
        if (c.lock_file) {
            expected[".thermconv.lock"] = "";
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// A lock file that another user left unreadable stops no run that may lock
// the directory itself; one a run makes is readable by all whatever the
// run's umask, so that it stops no other user's run either.
TEST(Replacement, ALockFileIsNeverOneOnlyItsMakerMayLock) {
    if (!test_support::running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    RunOptions options = test_support::with_input("n\n");
    options.run_as = test_support::nobody;
    const std::vector<std::string> umask_077 = {"-c", "umask 077; exec \"$0\"", THERMCONV_PROGRAM};
    const Files after = {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", new_library()}, {".thermconv.lock", ""}};
    struct stat status;
    {
        SCOPED_TRACE("root's unreadable lock file in a sticky directory");
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        dir.put(".thermconv.lock", "");
        ASSERT_EQ(chmod((dir / ".thermconv.lock").c_str(), 0), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        EXPECT_TRUE(succeeded(test_support::run_program("/bin/sh", umask_077, dir.path(), options),
                              console_after_conversion(2)));
        EXPECT_TRUE(same_files(dir.files(), after));
        ASSERT_EQ(stat((dir / ".thermconv.lock").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0u);
    }
    {
        SCOPED_TRACE("made by a user who may not read the directory");
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        ASSERT_EQ(chmod(dir.path().c_str(), 0733), 0);
        EXPECT_TRUE(succeeded(test_support::run_program("/bin/sh", umask_077, dir.path(), options),
                              console_after_conversion(2)));
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_TRUE(same_files(dir.files(), after));
        ASSERT_EQ(stat((dir / ".thermconv.lock").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
    }
}

// The run is held by a console that takes no more text, just after it
// created the temporary, and is interrupted there: by every signal that ends
// the run by default and may be caught, a quit from the terminal or a CPU
// limit as much as an interrupt. No core file.
TEST(Replacement, InterruptRemovesTheTemporaryAndEndsByTheSignal) {
    const rlimit no_core{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    for (int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDir dir;
        dir.put("THERMLIB.DAT", text);
        dir.put("THERMLIB.LIB", old_library);
        int console[2];
        ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(console[1], F_SETPIPE_SZ, 4096), 4096);
        const std::string filler(4096 - conversion_heading.size(), '.');
        ASSERT_EQ(write(console[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, console[1], 1);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        char program[] = THERMCONV_PROGRAM;
        char* arguments[] = {program, nullptr};
        pid_t process = -1;
        ASSERT_EQ(posix_spawn(&process, program, &actions, &attributes, arguments, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(console[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(dir / "THERMLIB.LI$") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(fs::exists(dir / "THERMLIB.LI$"));
        kill(process, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(process, &status, 0), process);
        close(console[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_TRUE(same_files(dir.files(), {{"THERMLIB.DAT", text}, {"THERMLIB.LIB", old_library}}));
    }
}

}  // namespace
}  // namespace thermconv
