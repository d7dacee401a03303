// The driver on the in-memory host: the questions for what the command line
// does not give, which command runs, and the end of the run when the
// console fails.
#include "command_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

// Two IDs are enough to tell the commands apart by the closing count: deleting 5 leaves 1
// primitive, while adding 5 from the same library leaves 2, not 3, because that ID is already
// there.
const FixturePrimitive p5 = {5, "INV", 24}, p9 = {9, "NAND2", 26};
const std::string gates = library_bytes({p5, p9});
const std::string gates_listing = library_listing("GATES.PRI", " 5       INV\n 9       NAND2\n", 2);

// What each command shows first tells which one ran.
TEST(CommandDriver, AsksForWhatIsMissingAndDispatches) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string shown, error;
    };
    // In the first case the four input lines answer in turn: the library, a refused letter that
    // brings the usage line and the command question again, the listing command, and an empty list
    // file name, which sends the listing to the console. An empty command given as an argument
    // counts as an answer, so that case shows no command question.
    const Case cases[] = {
        {"everything asked, an unknown letter asked again",
         {},
         "gates\nq\nt\n\n",
         0,
         banner + library_question + command_question + usage_line + command_question + list_file_question + "\n" +
             catalogue_heading + gates_listing,
         ""},
        {"empty command lists", {"GATES", ""}, "", 0, listing_start + catalogue_heading + gates_listing, ""},
        {"delete", {"GATES", "d5"}, "", 0, banner + "\n" + deleting({p5}) + new_library_contains(1), ""},
        {"end of input at the source question",
         {"GATES", "A5"},
         "",
         1,
         banner + source_question,
         "\nEnd of input: no answer given\n"},
        {"add asks for the source, then the output",
         {"GATES", "A5"},
         "gates\n\n",
         0,
         banner + source_question + output_question + "\n" + adding({p5}) + new_library_contains(2),
         ""},
        {"unknown letter as an argument", {"GATES", "x5"}, "", 1, banner, "\nBad parameter X5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new host for each case keeps the library changed by the delete from reaching the cases
        // after it.
        MemoryHost fake;
        fake.files = {{"GATES.PRI", gates}};
        fake.input = c.input;
        EXPECT_EQ(fake.run(c.arguments), c.status);
        EXPECT_EQ(fake.output, c.shown);
        EXPECT_EQ(fake.errors, c.error);
    }
}

TEST(CommandDriver, FailingConsoleEndsTheRun) {
    struct Case {
        Operation operation;
        int n;
        std::string shown, error;
    };
    // The second write fails with the banner and library question already shown, so those two go
    // out in the first write and the command question is what gets lost. A failed read is reported
    // just like the end of input.
    const Case cases[] = {
        {Operation::write_text, 1, "", "\nNo space to create file CON\n"},
        {Operation::write_text, 2, banner + library_question, "\nNo space to create file CON\n"},
        {Operation::read_line, 1, banner + library_question, "\nEnd of input: no answer given\n"},
        {Operation::read_line, 2, banner + library_question + command_question, "\nEnd of input: no answer given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation) + " call " + std::to_string(c.n));
        MemoryHost fake;
        fake.files = {{"GATES.PRI", gates}};
        // These answers ask for a delete, so a run that carried on past the failure could change
        // the library.
        fake.input = "GATES\nD5\n";
        fake.fail(c.operation, c.n);
        EXPECT_EQ(fake.run({}), 1);
        EXPECT_EQ(fake.output, c.shown);
        EXPECT_EQ(fake.errors, c.error);
        // The whole file map is compared, so a leftover backup or temporary file fails the case as
        // well as a changed library.
        EXPECT_EQ(fake.files, (Files{{"GATES.PRI", gates}}));
    }
}

}  // namespace
}  // namespace primlib::testing
