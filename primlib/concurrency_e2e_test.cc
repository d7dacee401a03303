// Runs started at once on one library, end to end: the changes of the
// library are serialized, none is lost or half applied, a listing meanwhile
// sees a whole library, and a lock dies with the process that held it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

using test_support::ProgramRun;
using test_support::run_programs_together;
using Clock = std::chrono::steady_clock;

constexpr int source_count = 8;
constexpr int rounds = 10;
constexpr auto time_allowed = std::chrono::seconds(60);

// Record lengths that differ, so that paragraph fill and offsets matter.
FixturePrimitive primitive(int id) {
    std::string name = 'P' + std::to_string(id);
    return {static_cast<std::int16_t>(id), name, 22 + static_cast<int>(name.size()) + (id * 7) % 37};
}

std::vector<FixturePrimitive> primitives_of(const std::set<int>& ids) {
    std::vector<FixturePrimitive> primitives;
    for (int id : ids) {
        primitives.push_back(primitive(id));
    }
    return primitives;
}

// IDs 1 to 100; D10,40 removes 10 to 40 of them.
std::set<int> base_ids() {
    std::set<int> ids;
    for (int id = 1; id <= 100; ++id) {
        ids.insert(id);
    }
    return ids;
}
const std::set<int> deleted_ids = [] {
    std::set<int> ids;
    for (int id = 10; id <= 40; ++id) {
        ids.insert(id);
    }
    return ids;
}();
// The IDs the library keeps after D10,40.
std::set<int> kept_ids() {
    std::set<int> ids = base_ids();
    for (int id : deleted_ids) {
        ids.erase(id);
    }
    return ids;
}

// Source i holds five IDs of its own, none in the library.
std::set<int> source_ids(int i) {
    std::set<int> ids;
    for (int k = 0; k < 5; ++k) {
        ids.insert(1000 + 10 * i + k);
    }
    return ids;
}
std::string source_name(int i) { return "S" + std::to_string(i); }

std::string wait_notice(const std::string& name) { return "Waiting for another run on " + name + "\n"; }

// Standard error of a run that may have waited for the others: nothing, or
// a notice naming one of `names` for each lock it waited for.
bool only_wait_notices(std::string err, const std::vector<std::string>& names) {
    while (!err.empty()) {
        std::size_t before = err.size();
        for (const std::string& name : names) {
            if (err.compare(0, wait_notice(name).size(), wait_notice(name)) == 0) {
                err.erase(0, wait_notice(name).size());
                break;
            }
        }
        if (err.size() == before) {
            return false;
        }
    }
    return true;
}

// Standard output of a change that worked: `start`, then the closing line
// with whatever count the library had reached by then; standard error
// holds at most the notices of its waits for the locks of `names`.
bool reported_change(const RunResult& r, const std::string& start, const std::vector<std::string>& names) {
    int count = -1;
    if (r.status != 0 || !only_wait_notices(r.err, names) || r.out.compare(0, start.size(), start) != 0) {
        return false;
    }
    std::string rest = r.out.substr(start.size());
    return std::sscanf(rest.c_str(), "\nNew library contains %d primitives\n", &count) == 1 &&
           rest == new_library_contains(static_cast<std::size_t>(count));
}

std::string describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + ", error \"" + r.err + "\"" +
           (r.failure.empty() ? "" : ", " + r.failure);
}

// A listing run beside the changes shows the library whole, as it stood
// before, between or after them: the base with some of the adds that worked,
// and the delete if it worked.
bool lists_a_state_between(const RunResult& listing, const std::vector<bool>& added, bool deleted) {
    for (unsigned subset = 0; subset < 1u << added.size(); ++subset) {
        std::set<int> ids = base_ids();
        bool possible = true;
        for (std::size_t i = 0; i < added.size(); ++i) {
            if (subset & 1u << i) {
                possible = possible && added[i];
                ids.merge(source_ids(static_cast<int>(i)));
            }
        }
        for (int pass = 0; possible && pass <= (deleted ? 1 : 0); ++pass) {
            if (pass == 1) {
                for (int id : deleted_ids) {
                    ids.erase(id);
                }
            }
            const std::vector<FixturePrimitive> rows = primitives_of(ids);
            if (listing.out == listing_start + catalogue_heading + library_heading("LIB.PRI") + primitive_table(rows) +
                                   total_line(static_cast<int>(rows.size()))) {
                return true;
            }
        }
    }
    return false;
}

// The files left beside the sources: the library, a backup once a change
// worked, and no temporary.
::testing::AssertionResult left_only(const ScratchDir& dir, const Files& expected) {
    Files left = dir.files();
    left.erase("LIB.BAK");
    return same_files(left, expected);
}

TEST(ConcurrentRuns, ChangesOfOneLibraryAreSerialized) {
    const auto started = Clock::now();
    for (int round = 1; round <= rounds; ++round) {
        const auto round_start = Clock::now();
        ScratchDir dir;
        Files expected;
        dir.put("LIB.PRI", library_bytes(primitives_of(base_ids())));
        std::vector<ProgramRun> runs;
        RunOptions options;
        options.timeout_seconds = 20;
        for (int i = 0; i < source_count; ++i) {
            std::string bytes = library_bytes(primitives_of(source_ids(i)));
            dir.put(source_name(i) + ".PRI", bytes);
            expected[source_name(i) + ".PRI"] = bytes;
            runs.push_back({PRIMLIB_PROGRAM, {"LIB", "A", source_name(i)}, dir.path(), options});
        }
        runs.push_back({PRIMLIB_PROGRAM, {"LIB", "D10,40"}, dir.path(), options});
        runs.push_back({PRIMLIB_PROGRAM, {"LIB", "T"}, dir.path(), options});
        std::vector<RunResult> results = run_programs_together(runs);

        std::set<int> ids = base_ids();
        int worked = 0;
        std::vector<bool> added(source_count);
        for (int i = 0; i < source_count; ++i) {
            SCOPED_TRACE("add from " + source_name(i));
            const std::string start = listing_start + adding(primitives_of(source_ids(i)));
            added[i] = reported_change(results[i], start, {"LIB.PRI"});
            EXPECT_TRUE(added[i]) << describe(results[i]);
            if (added[i]) {
                ids.merge(source_ids(i));
                ++worked;
            }
        }
        const RunResult& deletion = results[source_count];
        bool deleted = reported_change(deletion, listing_start + deleting(primitives_of(deleted_ids)), {"LIB.PRI"});
        EXPECT_TRUE(deleted) << "delete: " << describe(deletion);
        if (deleted) {
            for (int id : deleted_ids) {
                ids.erase(id);
            }
            ++worked;
        }
        const RunResult& listing = results[source_count + 1];
        EXPECT_TRUE(lists_a_state_between(listing, added, deleted)) << listing.out;
        EXPECT_EQ(listing.status, 0) << describe(listing);
        EXPECT_EQ(listing.err, "");

        expected["LIB.PRI"] = library_bytes(primitives_of(ids));
        EXPECT_TRUE(left_only(dir, expected)) << "round " << round;
        EXPECT_EQ(dir.has("LIB.BAK"), worked > 0);

        const auto now = Clock::now();
        std::printf("round %d: %d of %d changes reported success, library of %zu primitives, %.2f s\n", round, worked,
                    source_count + 1, ids.size(), std::chrono::duration<double>(now - round_start).count());
        ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
        ASSERT_LT(now - started, time_allowed) << "after round " << round;
    }
}

// A process that takes the lock of `directory` and keeps it until it is
// killed; ends at once when it cannot.
pid_t start_lock_holder(const std::filesystem::path& directory) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "L", 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char got = 0;
    bool locked = child > 0 && read(ready[0], &got, 1) == 1;
    close(ready[0]);
    if (child > 0 && !locked) {
        waitpid(child, nullptr, 0);
    }
    return locked ? child : -1;
}

// Two runs, each reading the library of one directory and writing its
// output into the other's, started while A is held: a run that took B
// before A would then hold B while it waits, and the two would wait for each
// other for ever. Taken in one order, they run one after the other, and the
// second reads what the first wrote.
TEST(ConcurrentRuns, SeparateOutputsInTwoDirectoriesNeitherDeadlockNorMix) {
    const std::string base = library_bytes(primitives_of(base_ids()));
    const std::string source0 = library_bytes(primitives_of(source_ids(0)));
    const std::string source1 = library_bytes(primitives_of(source_ids(1)));
    std::set<int> all_ids = base_ids();
    all_ids.merge(source_ids(0));
    all_ids.merge(source_ids(1));
    const std::string both_added = library_bytes(primitives_of(all_ids));
    ScratchDir dir;
    dir.put("A/LIB.PRI", base);
    dir.put("B/LIB.PRI", base);
    dir.put("S0.PRI", source0);
    dir.put("S1.PRI", source1);

    const pid_t holder = start_lock_holder(dir / "A");
    ASSERT_GT(holder, 0);
    RunOptions options;
    options.timeout_seconds = 10;
    std::future<std::vector<RunResult>> runs = std::async(std::launch::async, [&] {
        return run_programs_together({
            {PRIMLIB_PROGRAM, {"A/LIB", "A", "S0", "B/LIB"}, dir.path(), options},
            {PRIMLIB_PROGRAM, {"B/LIB", "A", "S1", "A/LIB"}, dir.path(), options},
        });
    });
    const bool waited = runs.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(waited) << "the runs did not wait for the lock of A";

    std::vector<RunResult> results = runs.get();
    const std::vector<std::string> both = {"A/LIB.PRI", "B/LIB.PRI"};
    ASSERT_TRUE(reported_change(results[0], listing_start + adding(primitives_of(source_ids(0))), both))
        << describe(results[0]);
    ASSERT_TRUE(reported_change(results[1], listing_start + adding(primitives_of(source_ids(1))), both))
        << describe(results[1]);
    // The run that went first added to the base, the second to its output.
    const bool first_from_a = dir.get("A/LIB.PRI") == both_added;
    std::set<int> first_ids = base_ids();
    first_ids.merge(source_ids(first_from_a ? 0 : 1));
    Files expected = {{"S0.PRI", source0}, {"S1.PRI", source1}};
    expected[first_from_a ? "A/LIB.PRI" : "B/LIB.PRI"] = both_added;
    expected[first_from_a ? "B/LIB.PRI" : "A/LIB.PRI"] = library_bytes(primitives_of(first_ids));
    EXPECT_TRUE(same_files(dir.files(), expected));
}

TEST(ConcurrentRuns, ALockDiesWithItsProcess) {
    const std::vector<FixturePrimitive> base = primitives_of(base_ids());
    const std::set<int> kept = kept_ids();
    ScratchDir dir;
    dir.put("LIB.PRI", library_bytes(base));

    const pid_t holder = start_lock_holder(dir.path());
    ASSERT_GT(holder, 0);
    std::future<RunResult> run = std::async(std::launch::async, [&] { return run_primlib(dir, {"LIB", "D10,40"}); });
    const bool waited = run.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(waited) << "the run did not wait for the lock";

    ASSERT_TRUE(ended(run.get(),
                      listing_start + deleting(primitives_of(deleted_ids)) + new_library_contains(kept.size()),
                      wait_notice("LIB.PRI"), 0));
    EXPECT_TRUE(
        same_files(dir.files(), {{"LIB.PRI", library_bytes(primitives_of(kept))}, {"LIB.BAK", library_bytes(base)}}));
}

// A run that has to wait shows at once what it has written so far and one
// line on standard error naming the library or output it waits for.
TEST(ConcurrentRuns, ARunThatWaitsSaysSoAtOnce) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out_before, notice;
    };
    const Case cases[] = {
        {{"lib", "D10,40"}, listing_start, wait_notice("LIB.PRI")},
        {{"lib"}, banner + command_question + output_question + "\n", wait_notice("LIB.PRI")},
        {{"OTHER\\LIB", "D10,40", "lib"}, listing_start, wait_notice("LIB.PRI")},
        {{"lib", "D10,40", "other\\new"}, listing_start, wait_notice("LIB.PRI")},
        {{"other\\lib", "A", "lib", "new"}, banner + "\n", wait_notice("NEW.PRI")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        ScratchDir dir;
        dir.put("LIB.PRI", library_bytes(primitives_of(base_ids())));
        dir.put("OTHER/LIB.PRI", library_bytes(primitives_of(base_ids())));
        const std::filesystem::path out = dir.aside() / "out", err = dir.aside() / "err";
        std::string command = "\"$0\"";
        for (const std::string& argument : c.arguments) {
            command += " '" + argument + "'";
        }
        command += " > '" + out.string() + "' 2> '" + err.string() + "'";
        const std::string typed = c.arguments.size() == 1 ? "d10,40\n\n" : "";

        const pid_t holder = start_lock_holder(dir.path());
        ASSERT_GT(holder, 0);
        std::future<RunResult> run = std::async(std::launch::async, [&] {
            return test_support::run_program("/bin/sh", {"-c", command, PRIMLIB_PROGRAM}, dir.path(),
                                             with_input(typed));
        });
        std::string notice;
        for (int tries = 0; tries < 1000 && notice.empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            notice = test_support::read_file(err);
        }
        EXPECT_EQ(notice, c.notice);
        EXPECT_EQ(test_support::read_file(out), c.out_before);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(run.get().status, 0);
        EXPECT_EQ(test_support::read_file(err), c.notice);
    }
}

// Anyone who may read a directory may lock it, so a run may have to wait for
// another user's lock; an interrupt ends the wait with nothing changed.
TEST(ConcurrentRuns, AnInterruptEndsTheWaitWithNothingChanged) {
    const std::string base = library_bytes(primitives_of(base_ids()));
    ScratchDir dir;
    dir.put("LIB.PRI", base);
    dir.put("LIB.BAK", "earlier backup");
    const Files before = dir.files();
    const pid_t holder = start_lock_holder(dir.path());
    ASSERT_GT(holder, 0);
    const pid_t run = fork();
    if (run == 0) {
        signal(SIGINT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        execl(PRIMLIB_PROGRAM, "primlib", "LIB", "D10,40", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(run, 0);
    int status = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waiting = waitpid(run, &status, WNOHANG) == 0;
    kill(run, SIGINT);
    waitpid(run, &status, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(waiting) << "the run did not wait for the lock";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(same_files(dir.files(), before));
}

// A library or output reached through a symbolic link is replaced in its
// target's directory, so that is the directory a run must wait for: a run
// through the link and a run on the target take their turns.
TEST(ConcurrentRuns, ANameThroughASymbolicLinkWaitsForTheTargetsDirectory) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* link;
        Files after;
    };
    const std::string base = library_bytes(primitives_of(base_ids()));
    const std::string kept = library_bytes(primitives_of(kept_ids()));
    const Case cases[] = {
        {"library", {"LIB", "D10,40"}, "LIB.PRI", {{"SRC.PRI", base}, {"REAL/LIB.PRI", kept}, {"REAL/LIB.BAK", base}}},
        {"output", {"SRC", "D10,40", "LIB"}, "LIB.PRI", {{"SRC.PRI", base}, {"REAL/LIB.PRI", kept}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("SRC.PRI", base);
        dir.put("REAL/LIB.PRI", base);
        std::filesystem::create_symlink("REAL/LIB.PRI", dir / c.link);

        const pid_t holder = start_lock_holder(dir / "REAL");
        ASSERT_GT(holder, 0);
        std::future<RunResult> run = std::async(std::launch::async, [&] { return run_primlib(dir, c.arguments); });
        const bool waited = run.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout;
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_TRUE(waited) << "the run did not wait for the lock of the link's target";

        EXPECT_TRUE(ended(
            run.get(), listing_start + deleting(primitives_of(deleted_ids)) + new_library_contains(kept_ids().size()),
            wait_notice("LIB.PRI"), 0));
        EXPECT_TRUE(same_files(dir.files(), c.after));  // the link is no file of its own
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link));
    }
}

// Half the runs as an ordinary user, for whom the directory's missing read
// permission holds: they cannot open the directory to lock it, and the lock
// file made in it serializes them instead. Root's runs, which may read it,
// lock the lock file as well, made by whichever run comes first. Without it
// they would share LIB.PR$.
TEST(ConcurrentRuns, ChangesInADirectoryThatCannotBeReadAreSerialized) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    for (int round = 1; round <= 3; ++round) {
        ScratchDir dir;
        Files expected;
        std::set<int> ids = base_ids();
        dir.put("W/LIB.PRI", library_bytes(primitives_of(ids)));
        std::vector<ProgramRun> runs;
        RunOptions options;
        options.timeout_seconds = 20;
        for (int i = 0; i < source_count; ++i) {
            std::string bytes = library_bytes(primitives_of(source_ids(i)));
            dir.put("W/" + source_name(i) + ".PRI", bytes);
            expected["W/" + source_name(i) + ".PRI"] = bytes;
            options.run_as = i % 2 ? std::optional(nobody) : std::nullopt;
            runs.push_back({PRIMLIB_PROGRAM, {"LIB", "A", source_name(i)}, dir / "W", options});
            ids.merge(source_ids(i));
        }
        ASSERT_EQ(chmod((dir / "W").c_str(), 0333), 0);
        std::vector<RunResult> results = run_programs_together(runs);
        for (int i = 0; i < source_count; ++i) {
            EXPECT_TRUE(reported_change(results[i], listing_start + adding(primitives_of(source_ids(i))), {"LIB.PRI"}))
                << source_name(i) << ": " << describe(results[i]);
        }
        Files left = dir.files();
        EXPECT_TRUE(left.count("W/LIB.BAK"));
        left.erase("W/LIB.BAK");
        expected["W/LIB.PRI"] = library_bytes(primitives_of(ids));
        expected["W/.primlib.lock"] = "";
        EXPECT_TRUE(same_files(left, expected));
        ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
    }
}

// A run that may read the directory makes the lock file wherever another
// user may write the directory without reading it, so that such a user's
// run, which can lock nothing else, finds it there; elsewhere none is made.
TEST(ConcurrentRuns, TheLockFileIsMadeWhereSomeUserMayWriteButNotReadTheDirectory) {
    if (!running_as_root()) {
        GTEST_SKIP() << "reads directories whatever their mode, which needs root";
    }
    const struct {
        mode_t mode;
        bool lock_file;
    } cases[] = {{0733, true}, {0773, true}, {0370, true}, {0755, false}, {01777, false}, {0711, false}};
    const std::vector<FixturePrimitive> base = primitives_of(base_ids());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir dir;
        dir.put("W/LIB.PRI", library_bytes(base));
        ASSERT_EQ(chmod((dir / "W").c_str(), c.mode), 0);
        EXPECT_TRUE(
            succeeded(run_primlib(dir, {"W/LIB", "D10,40"}),
                      listing_start + deleting(primitives_of(deleted_ids)) + new_library_contains(kept_ids().size())));
        Files expected = {{"W/LIB.PRI", library_bytes(primitives_of(kept_ids()))}, {"W/LIB.BAK", library_bytes(base)}};
        if (c.lock_file) {
            expected["W/.primlib.lock"] = "";
        }
        ASSERT_EQ(chmod((dir / "W").c_str(), 0755), 0);
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// A lock file that another user left unreadable stops no run that may lock
// the directory itself; one a run makes is readable by all whatever the
// run's umask, so that it stops no other user's run either.
TEST(ConcurrentRuns, ALockFileIsNeverOneOnlyItsMakerMayLock) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    const std::vector<FixturePrimitive> base = primitives_of(base_ids());
    const std::string changed =
        listing_start + deleting(primitives_of(deleted_ids)) + new_library_contains(kept_ids().size());
    const Files after = {{"W/LIB.PRI", library_bytes(primitives_of(kept_ids()))},
                         {"W/LIB.BAK", library_bytes(base)},
                         {"W/.primlib.lock", ""}};
    RunOptions options;
    options.run_as = nobody;
    const std::vector<std::string> umask_077 = {"-c", "umask 077; exec \"$0\" LIB D10,40", PRIMLIB_PROGRAM};
    struct stat info;
    {
        SCOPED_TRACE("root's unreadable lock file in a sticky directory");
        ScratchDir dir;
        dir.put("W/LIB.PRI", library_bytes(base));
        ASSERT_EQ(chown((dir / "W/LIB.PRI").c_str(), nobody.uid, nobody.gid), 0);
        dir.put("W/.primlib.lock", "");
        ASSERT_EQ(chmod((dir / "W/.primlib.lock").c_str(), 0), 0);
        ASSERT_EQ(chmod((dir / "W").c_str(), 01777), 0);
        EXPECT_TRUE(succeeded(test_support::run_program("/bin/sh", umask_077, dir / "W", options), changed));
        EXPECT_TRUE(same_files(dir.files(), after));
        ASSERT_EQ(stat((dir / "W/.primlib.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0u);
    }
    {
        SCOPED_TRACE("made by a user who may not read the directory");
        ScratchDir dir;
        dir.put("W/LIB.PRI", library_bytes(base));
        ASSERT_EQ(chmod((dir / "W").c_str(), 0733), 0);
        EXPECT_TRUE(succeeded(test_support::run_program("/bin/sh", umask_077, dir / "W", options), changed));
        ASSERT_EQ(chmod((dir / "W").c_str(), 0755), 0);
        EXPECT_TRUE(same_files(dir.files(), after));
        ASSERT_EQ(stat((dir / "W/.primlib.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

// An output directory that cannot be read is locked the same way.
TEST(ConcurrentRuns, AnOutputDirectoryThatCannotBeReadIsLockedByItsLockFile) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    const std::vector<FixturePrimitive> base = primitives_of(base_ids());
    const std::set<int> kept = kept_ids();
    ScratchDir dir;
    dir.put("LIB.PRI", library_bytes(base));
    std::filesystem::create_directory(dir / "OUT");
    ASSERT_EQ(chmod((dir / "OUT").c_str(), 0333), 0);
    RunOptions options;
    options.run_as = nobody;
    ASSERT_TRUE(succeeded(run_primlib(dir, {"LIB", "D10,40", "OUT/NEW"}, options),
                          listing_start + deleting(primitives_of(deleted_ids)) + new_library_contains(kept.size())));
    EXPECT_TRUE(same_files(dir.files(), {{"LIB.PRI", library_bytes(base)},
                                         {"OUT/.primlib.lock", ""},
                                         {"OUT/NEW.PRI", library_bytes(primitives_of(kept))}}));
}

}  // namespace
}  // namespace primlib::testing
