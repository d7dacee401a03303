#include "output_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "manager_state.h"
#include "run_context.h"
#include "test_support/files.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using test_support::Files;

// In-place mode on GATES.PRI ("old library"), the new library written to
// GATES.PR$, an earlier backup in GATES.BAK.
const Files before = {
    {"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}, {"GATES.BAK", "earlier backup"}};

void set_up_in_place() {
    start_run();
    std::strcpy(output_library.target_path, "GATES.PRI");
    std::strcpy(output_library.temporary_path, "GATES.PR$");
    std::strcpy(output_library.backup_path, "GATES.BAK");
    std::strcpy(output_library.backup_temporary_path, "GATES.BA$");
    output_library.temporary_made = true;
}

// The replacement as a run ends it: a fatal error removes the temporaries.
std::string replacement_message() {
    return message_of([] {
        try {
            replace_library();
        } catch (const FatalError&) {
            discard_output();
            throw;
        }
    });
}

struct Setting {
    bool hard_links = true;
    bool library_readable = true;
};

// The backup by a second name, by a copy where the library can have none,
// and by moving the library where it can neither have one nor be read.
TEST(ReplaceLibrary, OldLibraryBecomesTheBackup) {
    const Setting settings[] = {{true, true}, {false, true}, {false, false}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(std::string(setting.hard_links ? "hard links" : "no hard links") +
                     (setting.library_readable ? "" : ", library unreadable"));
        MemoryHost fake;
        fake.files = before;
        fake.hard_links = setting.hard_links;
        if (!setting.library_readable) {
            fake.unreadable.insert("GATES.PRI");
        }
        set_up_in_place();
        EXPECT_EQ(replacement_message(), "(no fatal error)");
        EXPECT_EQ(fake.files, (Files{{"GATES.PRI", "new library"}, {"GATES.BAK", "old library"}}));
    }
}

// Each failure: the message names what could not be made and where the new
// library is; the library's name holds the old library unless the message
// says where it went; an earlier backup gives way only to the old library;
// no other temporary is left.
TEST(ReplaceLibrary, Failures) {
    struct Case {
        const char* label;
        Setting setting;
        Operation failing;
        std::vector<int> failing_calls;
        bool library_exists;
        const char* not_made;
        bool old_library_in_backup;
        Files after;
    };
    const Files old_backup_replaced = {
        {"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}, {"GATES.BAK", "old library"}};
    const Setting copying{false, true}, moving{false, false};
    const Case cases[] = {
        {"link fails", {}, Operation::link, {1}, true, "GATES.BA$", false, before},
        {"backup cannot replace the earlier one", {}, Operation::rename, {1}, true, "GATES.BAK",
         false, before},
        {"rename over the library fails", {}, Operation::rename, {2}, true, "GATES.PRI", false,
         old_backup_replaced},
        {"copy cannot be opened", copying, Operation::open_read, {1}, true, "GATES.BAK", false,
         before},
        {"copy cannot be created", copying, Operation::create_temporary, {1}, true, "GATES.BAK",
         false, before},
        {"copy cannot be read", copying, Operation::read, {1}, true, "GATES.BAK", false, before},
        {"copy cannot be written", copying, Operation::write, {1}, true, "GATES.BAK", false,
         before},
        {"copy cannot be synced", copying, Operation::sync, {1}, true, "GATES.BAK", false, before},
        {"copy cannot be closed", copying, Operation::close, {1}, true, "GATES.BAK", false, before},
        {"copy in place, rename over the library fails", copying, Operation::rename, {2}, true,
         "GATES.PRI", false, old_backup_replaced},
        {"copy in place, no rename works after it", copying, Operation::rename, {2, 3}, true,
         "GATES.PRI", false, old_backup_replaced},
        {"library moved, first rename fails", moving, Operation::rename, {1}, true, "GATES.BAK",
         false, before},
        {"library moved, second rename fails, moves back", moving, Operation::rename, {2}, true,
         "GATES.PRI", false, {{"GATES.PRI", "old library"}, {"GATES.PR$", "new library"}}},
        {"library moved, cannot move back", moving, Operation::rename, {2, 3}, true, "GATES.PRI",
         true, {{"GATES.BAK", "old library"}, {"GATES.PR$", "new library"}}},
        {"no library, rename fails", {}, Operation::rename, {1}, false, "GATES.PRI", false,
         {{"GATES.PR$", "new library"}, {"GATES.BAK", "earlier backup"}}},
        {"library presence unknown", {}, Operation::exists, {1}, true, "GATES.PRI", false, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = before;
        if (!c.library_exists) {
            fake.files.erase("GATES.PRI");
        }
        fake.hard_links = c.setting.hard_links;
        if (!c.setting.library_readable) {
            fake.unreadable.insert("GATES.PRI");
        }
        for (int n : c.failing_calls) {
            fake.fail(c.failing, n);
        }
        set_up_in_place();
        std::string message = "\nUnable to create file " + std::string(c.not_made) +
                              "; new library left in GATES.PR$";
        if (c.old_library_in_backup) {
            message += ", old library in GATES.BAK";
        }
        EXPECT_EQ(replacement_message(), message + "\n");
        EXPECT_EQ(fake.files, c.after);
        EXPECT_EQ(fake.kept, std::set<std::string>{"GATES.PR$"});
    }
}

// What becomes the library must be on the disk before it replaces anything.
TEST(CloseOutputLibrary, FailedSyncOrCloseIsAShortWrite) {
    for (Operation failing : {Operation::sync, Operation::close}) {
        MemoryHost fake;
        std::strcpy(output_library.file.path, "OUT.PRI");
        ASSERT_TRUE(host.create_temporary(output_library.file.path, nullptr, output_library.file.handle));
        fake.fail(failing, 1);
        EXPECT_EQ(message_of(close_output_library), "\nNo space to create file OUT.PRI\n");
        EXPECT_EQ(fake.calls(Operation::close), 1);
    }
}

}  // namespace
}  // namespace primlib::testing
