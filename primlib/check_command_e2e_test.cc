// --check through the real program on real files: names found as the
// dialogue finds them, what is no readable library, a file far longer than
// any library, and that the directory is left exactly as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/expectations.h"

namespace primlib::testing {
namespace {

const std::string gates = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}});

TEST(CheckCommandRun, OneLinePerLibraryAndNothingWritten) {
    ScratchDir dir;
    dir.put("GATES.PRI", gates);
    dir.put("libs/flops.pri", library_bytes({{1, "DFF", 24}}));
    dir.put("libs/Bad.Pri", with_word(gates, 16, 20));
    std::filesystem::create_directory(dir / "ADIR.PRI");
    ASSERT_EQ(mkfifo((dir / "FIFO.PRI").c_str(), 0666), 0);
    const Files before = dir.files();
    RunResult r = run_primlib(dir, {"--check", "gates", "LIBS\\FLOPS.LIB", "nosuch", "adir", "fifo"});
    EXPECT_TRUE(refused(r,
                        "GATES.PRI: 2 primitives\nLIBS\\FLOPS.PRI: 1 primitives\nNOSUCH.PRI: not found\n"
                        "ADIR.PRI: cannot be read\nFIFO.PRI: cannot be read\n"));
    EXPECT_TRUE(succeeded(run_primlib(dir, {"--check", "gates"}), "GATES.PRI: 2 primitives\n"));
    RunResult all = run_primlib(dir, {"--check", "libs/*"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err, "");
    const std::string bad = "LIBS/BAD.PRI: byte 16: record of ID -2: length 20 outside 21 to 5000\n";
    const std::string flops = "LIBS/FLOPS.PRI: 1 primitives\n";
    EXPECT_TRUE(all.out == bad + flops || all.out == flops + bad) << all.out;
    EXPECT_TRUE(same_files(dir.files(), before));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ADIR.PRI"));
}

// Names that differ only in case are other files here: each is checked
// from its own bytes, shown in upper case.
TEST(CheckCommandRun, CaseVariantsEachFromTheirOwnBytes) {
    ScratchDir dir;
    dir.put("GATES.PRI", gates);
    dir.put("gates.pri", with_word(gates, 16, 20));
    RunResult r = run_primlib(dir, {"--check", "*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string sound = "GATES.PRI: 2 primitives\n";
    const std::string bad = "GATES.PRI: byte 16: record of ID -2: length 20 outside 21 to 5000\n";
    EXPECT_TRUE(r.out == sound + bad || r.out == bad + sound) << r.out;
}

// Sparse, so that it takes no room: far beyond what any record can reach.
TEST(CheckCommandRun, FileLongerThan2GiB) {
    ScratchDir dir;
    dir.put("GATES.PRI", gates);
    std::filesystem::resize_file(dir / "GATES.PRI", 3ull << 30);
    RunResult r = run_primlib(dir, {"--check", "GATES"});
    EXPECT_TRUE(refused(r, "GATES.PRI: byte 72: " + std::to_string((3ull << 30) - 72) +
                               " bytes behind the last record, more than 15\n"));
}

TEST(CheckCommandRun, UnreadableLibrary) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    ScratchDir dir;
    dir.put("GATES.PRI", gates);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "GATES.PRI").c_str(), 0), 0);
    RunOptions as_nobody;
    as_nobody.run_as = nobody;
    EXPECT_TRUE(refused(run_primlib(dir, {"--check", "GATES"}, as_nobody), "GATES.PRI: cannot be read\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", gates}}));
}

}  // namespace
}  // namespace primlib::testing
