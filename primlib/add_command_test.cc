// The add command on the in-memory host: the merge in either mode, with and
// without a library, and a host operation failing at its n-th call, which
// must leave the library and the source as they were and make no backup.
#include "add_command.h"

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

const FixturePrimitive p10 = {10, "AN2", 24}, p20 = {20, "OR2", 40}, p30 = {30, "XOR", 24};
// new25 belongs between two old entries, and new30 shares its ID with p30 but is longer, so one
// tests insertion and the other replacement. In the source, the 33 bytes of new25 run from byte 16
// up to 49, so the next record starts at 64, paragraph 4.
const FixturePrimitive new25 = {25, "NEW", 33}, new30 = {30, "XOR2", 50};
const std::string library = library_bytes({p10, p20, p30});
const std::string source = library_bytes({new25, new30});

TEST(AddCommand, Merges) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        bool library_exists;
        std::vector<FixturePrimitive> added;
        std::size_t new_count;
        // The complete set of files expected, so a leftover temporary file or an unwanted backup
        // also fails the case.
        Files after;
    };
    // In place, three old entries and two new ones give 4, as ID 30 occurs in both. With no
    // library yet, the result equals the source byte for byte and there is no backup. Written to
    // OUT, ID 25 alone makes 4 and GATES.PRI stays as it was.
    const Case cases[] = {
        {"in place",
         {"GATES", "A", "SRC"},
         true,
         {new25, new30},
         4,
         {{"GATES.PRI", library_bytes({p10, p20, new25, new30})}, {"GATES.BAK", library}, {"SRC.PRI", source}}},
        {"no library yet",
         {"GATES", "A", "SRC"},
         false,
         {new25, new30},
         2,
         {{"GATES.PRI", source}, {"SRC.PRI", source}}},
        {"one primitive to another library",
         {"GATES", "A25", "SRC", "OUT"},
         true,
         {new25},
         4,
         {{"GATES.PRI", library}, {"OUT.PRI", library_bytes({p10, p20, new25, p30})}, {"SRC.PRI", source}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = {{"SRC.PRI", source}};
        if (c.library_exists) {
            fake.files["GATES.PRI"] = library;
        }
        EXPECT_EQ(fake.run(c.arguments), 0);
        EXPECT_EQ(fake.output, banner + "\n" + adding(c.added) + new_library_contains(c.new_count));
        EXPECT_EQ(fake.errors, "");
        EXPECT_EQ(fake.files, c.after);
    }
}

// The file named in a message pins the order of the host calls: the library is opened, read and
// closed before the source, and the output is closed third. Changing that order in the command
// shifts n in these cases.
TEST(AddCommand, HostFailures) {
    struct Case {
        Operation operation;
        // Which call of this operation fails, counted from 1 and apart from the other operations.
        int n;
        std::vector<std::string> arguments;
        std::string message;
        // Selects the file whose creation fails: in place, temporary gives GATES.PR$ and
        // backup_temporary gives GATES.BA$.
        ReplacementStep create_failure = ReplacementStep::temporary;
    };
    const std::vector<std::string> in_place = {"GATES", "A", "SRC"};
    // Ends the message of a failed commit. The output is complete by then, so it is kept and the
    // user is told where.
    const std::string left = "; new library left in GATES.PR$";
    // The read_line case leaves out the source argument, which makes the command prompt for it.
    const Case cases[] = {
        {Operation::read_line, 1, {"GATES", "A"}, "End of input: no answer given"},
        {Operation::begin_replacement, 1, in_place, "Unable to create file GATES.PR$"},
        {Operation::begin_replacement, 1, {"GATES", "A", "SRC", "OUT"}, "Unable to create file OUT.PRI"},
        {Operation::create_replacement, 1, in_place, "Unable to create file GATES.PR$"},
        {Operation::create_replacement, 1, in_place, "Unable to create file GATES.BA$",
         ReplacementStep::backup_temporary},
        {Operation::create_replacement, 1, {"GATES", "A", "SRC", "OUT"}, "Unable to create file OUT.PRI"},
        {Operation::open_read, 1, in_place, "File GATES.PRI cannot be read"},
        {Operation::length, 1, in_place, "EOF encountered in file GATES.PRI"},
        {Operation::commit_replacement, 1, in_place, "Unable to create file GATES.PRI" + left},
        {Operation::open_read, 2, in_place, "File SRC.PRI cannot be read"},
        {Operation::read, 1, in_place, "EOF encountered in file GATES.PRI"},
        {Operation::read, 2, in_place, "EOF encountered in file SRC.PRI"},
        {Operation::length, 2, in_place, "EOF encountered in file SRC.PRI"},
        {Operation::seek, 1, in_place, "No space to create file GATES.PR$"},
        {Operation::write, 1, in_place, "No space to create file GATES.PR$"},
        {Operation::close, 1, in_place, "EOF encountered in file GATES.PRI"},
        {Operation::close, 2, in_place, "EOF encountered in file SRC.PRI"},
        {Operation::close, 3, in_place, "No space to create file GATES.PR$"},
        {Operation::same_file, 1, {"GATES", "A", "SRC", "OUT"}, "Unable to create file OUT.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation) + " call " + std::to_string(c.n));
        MemoryHost fake;
        fake.files = {{"GATES.PRI", library}, {"SRC.PRI", source}};
        fake.fail(c.operation, c.n);
        fake.create_failure = c.create_failure;
        EXPECT_EQ(fake.run(c.arguments), 1);
        EXPECT_EQ(fake.errors, "\n" + c.message + "\n");
        EXPECT_EQ(fake.files.at("GATES.PRI"), library);
        EXPECT_EQ(fake.files.at("SRC.PRI"), source);
        EXPECT_EQ(fake.files.count("GATES.BAK"), 0u);
        // Taken from the case's own message: after the failed commit GATES.PR$ must still be
        // there, and after the other failures it must be gone.
        const bool left_in_temporary = c.message.find(left) != std::string::npos;
        EXPECT_EQ(fake.files.count("GATES.PR$"), left_in_temporary ? 1u : 0u);
        EXPECT_EQ(fake.files.count("OUT.PR$"), 0u);
    }
}

}  // namespace
}  // namespace primlib::testing
