#include "output_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command_driver.h"
#include "testing/expectations.h"
#include "testing/run_program.h"

namespace primlib {
namespace {

using testing::Files;
using testing::WorkDir;

// Host operations that fail, put in place of single entries of `host`.
Platform real_host;
std::string failing_from[2];  // rename fails when moving one of these

bool selective_rename(const char* from, const char* to) {
    if (from == failing_from[0] || from == failing_from[1]) return false;
    return real_host.rename(from, to);
}
bool failing_rename(const char*, const char*) { return false; }
LinkResult no_links(const char*, const char*) { return LinkResult::unsupported; }
LinkResult failing_link(const char*, const char*) { return LinkResult::failed; }
bool failing_sync(FileHandle) { return false; }

// GATES.PRI holds "old library", GATES.PR$ "new library", in a fresh
// directory given to the manager by absolute paths.
class ReplaceLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        real_host = host;
        failing_from[0] = failing_from[1] = "";
        set(manager.library_path, "GATES.PRI");
        set(output_library.temporary_path, "GATES.PR$");
        set(output_library.backup_path, "GATES.BAK");
        dir.put("GATES.PRI", "old library");
        dir.put("GATES.PR$", "new library");
    }
    void TearDown() override { host = real_host; }

    void set(Field& field, const char* name) {
        std::string path = (dir / name).string();
        ASSERT_LT(path.size(), sizeof field);
        std::strcpy(field, path.c_str());
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    // The message of the fatal error replace_library ends with.
    std::string failure() {
        try {
            replace_library();
        } catch (const FatalError& error) {
            return error.message;
        }
        return "no fatal error";
    }

    WorkDir dir;
};

TEST_F(ReplaceLibrary, WithoutHardLinksByTwoRenames) {
    host.link = no_links;
    replace_library();
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PRI", "new library"}, {"GATES.BAK", "old library"}}));
}

TEST_F(ReplaceLibrary, LinkFails) {
    host.link = failing_link;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.BAK") + "; new library left in " +
                             path("GATES.PR$") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}}));
}

TEST_F(ReplaceLibrary, RenameOverTheLibraryFailsAfterTheLink) {
    host.rename = failing_rename;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.PRI") + "; new library left in " +
                             path("GATES.PR$") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}}));
}

TEST_F(ReplaceLibrary, WithoutHardLinksFirstRenameFails) {
    host.link = no_links;
    host.rename = failing_rename;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.BAK") + "; new library left in " +
                             path("GATES.PR$") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}}));
}

TEST_F(ReplaceLibrary, WithoutHardLinksSecondRenameFailsAndTheBackupMovesBack) {
    host.link = no_links;
    host.rename = selective_rename;
    failing_from[0] = output_library.temporary_path;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.PRI") + "; new library left in " +
                             path("GATES.PR$") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}}));
}

TEST_F(ReplaceLibrary, WithoutHardLinksNeitherTheNewLibraryNorTheBackupMoves) {
    host.link = no_links;
    host.rename = selective_rename;
    failing_from[0] = output_library.temporary_path;
    failing_from[1] = output_library.backup_path;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.PRI") + "; new library left in " +
                             path("GATES.PR$") + ", old library in " + path("GATES.BAK") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.BAK", "old library"}, {"GATES.PR$", "new library"}}));
}

TEST_F(ReplaceLibrary, NoLibraryAndTheRenameFails) {
    std::filesystem::remove(dir / "GATES.PRI");
    host.rename = failing_rename;
    EXPECT_EQ(failure(), "\nUnable to create file " + path("GATES.PRI") + "; new library left in " +
                             path("GATES.PR$") + "\n");
    EXPECT_TRUE(testing::same_files(dir.files(), {{"GATES.PR$", "new library"}}));
}

// The output is flushed to the disk before it may replace anything.
TEST(CloseOutputLibrary, FailedSyncIsAShortWrite) {
    WorkDir dir;
    const std::string out = (dir / "OUT.PRI").string();
    std::strcpy(output_library.file.path, out.c_str());
    output_library.file.handle = host.create_file(output_library.file.path);
    ASSERT_NE(output_library.file.handle, no_file);
    const FileHandle handle = output_library.file.handle;
    real_host = host;
    host.sync = failing_sync;
    std::string message = "no fatal error";
    try {
        close_output_library();
    } catch (const FatalError& error) {
        message = error.message;
    }
    host = real_host;
    host.close(handle);
    EXPECT_EQ(message, "\nNo space to create file " + out + "\n");
}

}  // namespace
}  // namespace primlib
