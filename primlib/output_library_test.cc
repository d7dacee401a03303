#include "output_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command_driver.h"
#include "testing/expectations.h"

namespace primlib {
namespace {

using testing::Files;
using testing::ScratchDir;

// Host operations that fail, put in place of single entries of `host`.
Platform real_host;
std::string failing_from[2];  // rename fails when moving one of these

bool selective_rename(const char* from, const char* to) {
    if ((!failing_from[0].empty() && from == failing_from[0]) ||
        (!failing_from[1].empty() && from == failing_from[1])) {
        return false;
    }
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

    ScratchDir dir;
};

TEST_F(ReplaceLibrary, WithoutHardLinksByTwoRenames) {
    host.link = no_links;
    replace_library();
    EXPECT_TRUE(testing::same_files(dir.files(),
                                    {{"GATES.PRI", "new library"}, {"GATES.BAK", "old library"}}));
}

// Each failure: the message names what could not be made and where the new
// library is; the old library stays in place or, failing that, in the backup.
TEST_F(ReplaceLibrary, Failures) {
    struct Case {
        const char* label;
        LinkResult (*link)(const char*, const char*);  // nullptr: the host's
        bool (*rename)(const char*, const char*);
        bool temporary_stays, backup_stays;  // for selective_rename
        bool library_exists;
        const char* not_made;
        bool old_library_in_backup;
        Files after;
    };
    const Files unchanged = {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}};
    const Case cases[] = {
        {"link fails", failing_link, real_host.rename, false, false, true, "GATES.BAK", false,
         unchanged},
        {"rename over the library fails after the link", nullptr, failing_rename, false, false,
         true, "GATES.PRI", false, unchanged},
        {"no hard links, first rename fails", no_links, failing_rename, false, false, true,
         "GATES.BAK", false, unchanged},
        {"no hard links, second rename fails, backup moves back", no_links, selective_rename, true,
         false, true, "GATES.PRI", false, unchanged},
        {"no hard links, backup cannot move back", no_links, selective_rename, true, true, true,
         "GATES.PRI", true, {{"GATES.BAK", "old library"}, {"GATES.PR$", "new library"}}},
        {"no library, rename fails", nullptr, failing_rename, false, false, false, "GATES.PRI",
         false, {{"GATES.PR$", "new library"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dir.put("GATES.PRI", "old library");
        dir.put("GATES.PR$", "new library");
        if (!c.library_exists) std::filesystem::remove(dir / "GATES.PRI");
        host = real_host;
        if (c.link) host.link = c.link;
        host.rename = c.rename;
        failing_from[0] = c.temporary_stays ? output_library.temporary_path : "";
        failing_from[1] = c.backup_stays ? output_library.backup_path : "";
        std::string message = "\nUnable to create file " + path(c.not_made) +
                              "; new library left in " + path("GATES.PR$");
        if (c.old_library_in_backup) message += ", old library in " + path("GATES.BAK");
        EXPECT_EQ(failure(), message + "\n");
        EXPECT_TRUE(testing::same_files(dir.files(), c.after));
        std::filesystem::remove(dir / "GATES.BAK");
    }
}

// The output is flushed to the disk before it may replace anything.
TEST(CloseOutputLibrary, FailedSyncIsAShortWrite) {
    ScratchDir dir;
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
