// The delete command on the in-memory host: the result in either mode, and a
// host operation failing at its n-th call, which must leave the library as
// it was and make no backup.
#include "delete_command.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

// The four entries need a header of 2 + 4 * 4 = 18 bytes, so two paragraphs, and their records
// start at paragraphs 2, 4, 7 and 9. The 40 bytes of p20 fill three paragraphs instead of two, and
// p40 ends off a paragraph boundary. Deleting p20 shortens the header to 14 bytes, one paragraph,
// so p30 moves from 7 to 7 - 3 - 1 = 3 and p40 from 9 to 5.
const FixturePrimitive p10 = {10, "AN2", 24}, p20 = {20, "OR2", 40}, p30 = {30, "XOR", 24}, p40 = {40, "INV", 21};
// Built from the constants above, which must stay in front of it: globals of one source file are
// initialized in order of definition.
const std::string old = library_bytes({p10, p20, p30, p40});
const std::string shown = banner + "\n" + deleting({p20}) + new_library_contains(3);

TEST(DeleteCommand, InPlaceAndToAnotherLibrary) {
    struct Case {
        std::vector<std::string> arguments;
        Files after;
    };
    // Without a third argument the result takes the library's place and the old bytes become the
    // backup. With one, the library keeps its bytes and no backup appears.
    const Case cases[] = {
        {{"GATES", "D20"}, {{"GATES.PRI", library_bytes({p10, p30, p40})}, {"GATES.BAK", old}}},
        {{"GATES", "D20", "OUT"}, {{"GATES.PRI", old}, {"OUT.PRI", library_bytes({p10, p30, p40})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        MemoryHost fake;
        fake.files = {{"GATES.PRI", old}};
        EXPECT_EQ(fake.run(c.arguments), 0);
        EXPECT_EQ(fake.output, shown);
        EXPECT_EQ(fake.errors, "");
        // Comparing the whole map also catches a temporary left behind.
        EXPECT_EQ(fake.files, c.after);
    }
}

TEST(DeleteCommand, HostFailures) {
    // Serves twice: as the end of the expected message and, further down, as the sign that the
    // temporary must still exist.
    const std::string left = "; new library left in GATES.PR$";
    using enum ReplacementStep;
    struct Case {
        Operation operation;
        int n;
        std::string message;
        ReplacementStep create_failure = temporary;
        // The default describes a commit that fails at the target with the result still in the
        // temporary, so the first commit case below needs no values of its own.
        ReplacementFailure commit_failure = {.step = target, .new_file_left = true};
    };
    // The two close cases differ by order: delete_command closes the output first and the library
    // second, so the second failure names GATES.PRI. Both come before replace_library, which is
    // why the library is still whole.
    const Case cases[] = {
        {Operation::write_text, 1, "No space to create file CON"},
        {Operation::resolve_link, 1, "Unable to create file GATES.PR$"},
        {Operation::begin_replacement, 1, "Unable to create file GATES.PR$"},
        {Operation::create_replacement, 1, "Unable to create file GATES.PR$"},
        {Operation::create_replacement, 1, "Unable to create file GATES.BA$", backup_temporary},
        {Operation::create_replacement, 1, "Unable to create file GATES.PR$", target},
        {Operation::open_read, 1, "File GATES.PRI cannot be read"},
        {Operation::read, 1, "EOF encountered in file GATES.PRI"},
        {Operation::length, 1, "EOF encountered in file GATES.PRI"},
        {Operation::write, 1, "No space to create file GATES.PR$"},
        {Operation::sync, 1, "No space to create file GATES.PR$"},
        {Operation::close, 1, "No space to create file GATES.PR$"},
        {Operation::close, 2, "EOF encountered in file GATES.PRI"},
        {Operation::commit_replacement, 1, "Unable to create file GATES.PRI" + left},
        {Operation::commit_replacement, 1, "Unable to create file GATES.PRI", temporary, {.step = target}},
        {Operation::commit_replacement,
         1,
         "Unable to create file GATES.BA$" + left,
         temporary,
         {.step = backup_temporary, .new_file_left = true}},
        {Operation::commit_replacement,
         1,
         "Unable to create file GATES.BAK" + left,
         temporary,
         {.step = backup, .new_file_left = true}},
    };
    // Each case gets a fresh host, so call numbers start again at one.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation) + " call " + std::to_string(c.n));
        MemoryHost fake;
        fake.files = {{"GATES.PRI", old}};
        fake.fail(c.operation, c.n);
        fake.create_failure = c.create_failure;
        fake.commit_failure = c.commit_failure;
        EXPECT_EQ(fake.run({"GATES", "D20"}), 1);
        EXPECT_EQ(fake.errors, "\n" + c.message + "\n");
        // The old bytes must survive even a failing commit, the last step that could change them.
        EXPECT_EQ(fake.files.at("GATES.PRI"), old);
        EXPECT_EQ(fake.files.count("GATES.BAK"), 0u);
        // The temporary stays only where the message says it holds the result.
        const bool left_in_temporary = c.message.find(left) != std::string::npos;
        EXPECT_EQ(fake.files.count("GATES.PR$"), left_in_temporary ? 1u : 0u);
        EXPECT_EQ(fake.files.count("GATES.BA$"), 0u);
    }
}

// An existing output the user may not write, or whose permission the host
// cannot tell, stays as it is.
TEST(DeleteCommand, OutputThatMayNotBeWrittenIsRefused) {
    for (bool host_fails : {false, true}) {
        SCOPED_TRACE(host_fails ? "the host cannot tell" : "write-protected");
        MemoryHost fake;
        fake.files = {{"GATES.PRI", old}, {"OUT.PRI", "earlier output"}};
        // Taken before the run, so that the comparison below covers both the library and the
        // earlier output.
        const Files before = fake.files;
        if (host_fails) {
            fake.fail(Operation::may_write, 1);
        } else {
            fake.read_only = {"OUT.PRI"};
        }
        EXPECT_EQ(fake.run({"GATES", "D20", "OUT"}), 1);
        // Both causes give the same message, naming the output itself and not a temporary.
        EXPECT_EQ(fake.errors, "\nUnable to create file OUT.PRI\n");
        EXPECT_EQ(fake.files, before);
        // The refusal has to come before any temporary is created.
        EXPECT_EQ(fake.calls(Operation::create_replacement), 0);
    }
}

// The library is replaced by then, but the run still does not claim success:
// a new directory entry that may not outlast a crash, a last line not shown.
TEST(DeleteCommand, FailuresAfterTheReplacementAreReported) {
    struct Case {
        Operation operation;
        int n;
        std::string shown, message;
    };
    // The third console write is the closing line with the new count, which delete_command prints
    // after replace_library. A commit reported as failed ends the run before that line, so both
    // cases show the same text.
    const Case cases[] = {
        {Operation::write_text, 3, banner + "\n" + deleting({p20}), "No space to create file CON"},
        {Operation::commit_replacement, 1, banner + "\n" + deleting({p20}), "No space to create file GATES.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation));
        MemoryHost fake;
        fake.files = {{"GATES.PRI", old}};
        fake.fail(c.operation, c.n);
        // Unlike the steps in HostFailures, a failure at this one leaves the new library and the
        // backup in place. The write_text case sets it too, but its commit is not made to fail.
        fake.commit_failure = {.step = ReplacementStep::directory};
        EXPECT_EQ(fake.run({"GATES", "D20"}), 1);
        EXPECT_EQ(fake.output, c.shown);
        EXPECT_EQ(fake.errors, "\n" + c.message + "\n");
        EXPECT_EQ(fake.files, (Files{{"GATES.PRI", library_bytes({p10, p30, p40})}, {"GATES.BAK", old}}));
    }
}

}  // namespace
}  // namespace primlib::testing
