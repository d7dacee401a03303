// A change whose library lies in another user's directory, in a shared
// sticky directory, while that user swaps the directory in a loop for a link
// to a directory of the user running the change: every step of a run lands
// in the directory the run first opened, never in the one the link leads to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

namespace fs = std::filesystem;

// Swaps the entries `a` and `b` of `directory` as `user`, again and again,
// until it is killed or `seconds` have passed.
pid_t start_swapping(const fs::path& directory, const char* a, const char* b, const test_support::User& user,
                     int seconds) {
    pid_t swapper = fork();
    if (swapper != 0) {
        return swapper;
    }
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) {
        _exit(2);
    }
    int at = open(directory.c_str(), O_PATH | O_DIRECTORY);
    const time_t end = time(nullptr) + seconds;
    while (at >= 0 && time(nullptr) < end) {
        renameat2(at, a, at, b, RENAME_EXCHANGE);
    }
    _exit(0);
}

TEST(DirectorySwap, NoStepOfAChangeLandsInTheDirectoryALinkSwappedInLeadsTo) {
    if (!running_as_root()) {
        GTEST_SKIP() << "swaps a directory as another user, which needs root";
    }
    constexpr int rounds = 60;
    std::vector<FixturePrimitive> primitives;
    for (int id = 1; id <= rounds; ++id) {
        primitives.push_back({static_cast<std::int16_t>(id), std::string("P").append(std::to_string(id)), 24});
    }
    const std::string library = library_bytes(primitives);
    ScratchDir dir;
    const fs::path shared = dir / "shared";
    const fs::path others = shared / "bd";
    const fs::path mine = dir.aside() / "mine";
    fs::create_directories(others);
    fs::create_directories(mine);
    ASSERT_TRUE(test_support::write_file(others / "LIB.PRI", library));
    ASSERT_TRUE(test_support::write_file(mine / "LIB.PRI", library));
    ASSERT_TRUE(test_support::write_file(mine / "LIB.BAK", "my backup"));
    fs::create_directory_symlink(mine, shared / "swap");
    for (const fs::path& path : {others, others / "LIB.PRI", shared / "swap"}) {
        ASSERT_EQ(lchown(path.c_str(), nobody.uid, nobody.gid), 0);
    }
    ASSERT_EQ(chmod(others.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const Files mine_before = test_support::files_below(mine);

    pid_t swapper = start_swapping(shared, "bd", "swap", nobody, 20);
    ASSERT_GT(swapper, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int changed = 0;
    for (int round = 1; round <= rounds && std::chrono::steady_clock::now() < end; ++round) {
        SCOPED_TRACE(round);
        RunResult r = test_support::run_program(PRIMLIB_PROGRAM,
                                                {"bd/LIB", std::string("D").append(std::to_string(round))}, shared);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.failure;
        changed += r.status == 0;
        EXPECT_TRUE(same_files(test_support::files_below(mine), mine_before));
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"bd", "swap"}));
    }
    kill(swapper, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
    // The runs that found the directory in place changed its library.
    EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace primlib::testing
