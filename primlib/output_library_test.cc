#include "output_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "manager_state.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using Files = std::map<std::string, std::string>;

// GATES.PRI holds "old library", GATES.PR$ "new library".
class ReplaceLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(manager.library_path, "GATES.PRI");
        std::strcpy(output_library.temporary_path, "GATES.PR$");
        std::strcpy(output_library.backup_path, "GATES.BAK");
        fake.files = {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}};
    }

    MemoryHost fake;
};

TEST_F(ReplaceLibrary, WithoutHardLinksByTwoRenames) {
    fake.hard_links = false;
    fake.files["GATES.BAK"] = "earlier backup";
    replace_library();
    EXPECT_EQ(fake.files, (Files{{"GATES.PRI", "new library"}, {"GATES.BAK", "old library"}}));
}

// Each failure: the message names what could not be made and where the new
// library is; the old library stays in place or, failing that, in the backup.
TEST_F(ReplaceLibrary, Failures) {
    struct Case {
        const char* label;
        bool hard_links;
        Operation failing;
        std::vector<int> failing_calls;
        bool library_exists;
        const char* not_made;
        bool old_library_in_backup;
        Files after;
    };
    const Files unchanged = {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}};
    const Case cases[] = {
        {"link fails", true, Operation::link, {1}, true, "GATES.BAK", false, unchanged},
        {"rename over the library fails after the link", true, Operation::rename, {1}, true,
         "GATES.PRI", false, unchanged},
        {"backup cannot be removed again", true, Operation::remove, {1}, true, "GATES.PRI", true,
         {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}, {"GATES.BAK", "old library"}}},
        {"no hard links, first rename fails", false, Operation::rename, {1}, true, "GATES.BAK",
         false, unchanged},
        {"no hard links, second rename fails, backup moves back", false, Operation::rename, {2},
         true, "GATES.PRI", false, unchanged},
        {"no hard links, backup cannot move back", false, Operation::rename, {2, 3}, true,
         "GATES.PRI", true, {{"GATES.BAK", "old library"}, {"GATES.PR$", "new library"}}},
        {"no library, rename fails", true, Operation::rename, {1}, false, "GATES.PRI", false,
         {{"GATES.PR$", "new library"}}},
        {"library presence unknown", true, Operation::exists, {1}, true, "GATES.PRI", false,
         unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fresh;
        fresh.files = unchanged;
        if (!c.library_exists) fresh.files.erase("GATES.PRI");
        fresh.hard_links = c.hard_links;
        for (int n : c.failing_calls) fresh.fail(c.failing, n);
        // The removal that fails is the one after the failed rename.
        if (c.failing == Operation::remove) fresh.fail(Operation::rename, 1);
        std::string message = "\nUnable to create file " + std::string(c.not_made) +
                              "; new library left in GATES.PR$";
        if (c.old_library_in_backup) message += ", old library in GATES.BAK";
        EXPECT_EQ(message_of(replace_library), message + "\n");
        EXPECT_EQ(fresh.files, c.after);
    }
}

// What becomes the library must be on the disk before it replaces anything.
TEST(CloseOutputLibrary, FailedSyncOrCloseIsAShortWrite) {
    for (Operation failing : {Operation::sync, Operation::close}) {
        MemoryHost fake;
        std::strcpy(output_library.file.path, "OUT.PRI");
        ASSERT_TRUE(host.create_file(output_library.file.path, output_library.file.handle));
        fake.fail(failing, 1);
        EXPECT_EQ(message_of(close_output_library), "\nNo space to create file OUT.PRI\n");
        EXPECT_EQ(fake.calls(Operation::close), 1);
    }
}

}  // namespace
}  // namespace primlib::testing
