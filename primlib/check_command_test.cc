// The check of libraries on the in-memory host: the line each library gets,
// the first fault of each kind with its byte position, the names and
// patterns it takes, and failures of the host, with no file touched.
#include "check_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/files.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using test_support::Files;

// Records: ID -2 at byte 16 (26 bytes, name at 36), ID 7 at byte 48 (24
// bytes, name INV at 68); offsets at bytes 6 and 8; header fill 10 to 15.
const std::string gates = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}});
const std::string flops = library_bytes({{1, "DFF", 24}});

// Checks `bytes` as GATES.PRI on a fresh host and returns the line printed. Along the way it holds
// each run to the promises that do not depend on the fault: nothing on the error stream, the file
// unchanged and no lock taken.
std::string check_line(const std::string& bytes) {
    MemoryHost fake;
    fake.files = {{"GATES.PRI", bytes}};
    int status = fake.run({"--check", "GATES"});
    // The expected status follows from the output: 1 with a fault line, else 0. A line such as
    // "cannot be read" has no byte position and would therefore fail here.
    EXPECT_EQ(status, fake.output.find(": byte ") == std::string::npos ? 0 : 1) << fake.output;
    EXPECT_EQ(fake.errors, "");
    EXPECT_EQ(fake.files, (Files{{"GATES.PRI", bytes}}));
    EXPECT_TRUE(fake.locked.empty());
    return fake.output;
}

// Most cases change one word or byte of `gates`, so the expected line pins down both the rule and
// the position reported for it. Where a change breaks several rules, the line is that of the rule
// checked first.
TEST(CheckCommand, FirstFaultOfEachKind) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string line;  // behind "GATES.PRI: "
    };
    // Laid out by hand to leave a gap: the offsets 1 and 4 put the records at bytes 16 and 64. The
    // first one ends at 42, which leaves 22 bytes, all zero, so that only the length of the gap is
    // at fault.
    const std::string records_apart = layout(
        {{0, words({2, -2, 7, 1, 4})}, {16, record_bytes({-2, "NAND2", 26})}, {64, record_bytes({7, "INV", 24})}});
    // The numbers follow from the 72 bytes of `gates`. Paragraph 5 is byte 80, beyond the end; a
    // length of 30 at byte 48 reaches 78, also beyond it; a length of 40 at byte 16 reaches 56,
    // past the record at 48. Byte 71 holds the NUL behind INV and is the last of its record, so
    // overwriting it leaves the name without an end. A cut to 49 bytes leaves half of the length
    // word at 48.
    const Case cases[] = {
        {"sound", gates, "2 primitives"},
        {"empty", empty_library(), "0 primitives"},
        {"shortest and longest records, one a whole number of paragraphs",
         library_bytes({{-1, "", 21}, {1, "X", 32}, {2, "Y", 5000}}), "3 primitives"},
        {"15 zero bytes behind the last record", gates + std::string(15, '\0'), "2 primitives"},
        {"no bytes", "", "byte 0: the file ends inside the count word"},
        {"count over 1000", with_word(gates, 0, 1001), "byte 0: count 1001 outside 0 to 1000"},
        {"negative count", with_word(gates, 0, 0xFFFF), "byte 0: count -1 outside 0 to 1000"},
        {"tables cut short", gates.substr(0, 9), "byte 2: the file ends inside the tables of 2 primitives"},
        {"IDs out of order", with_word(with_word(gates, 2, 7), 4, -2),
         "byte 4: ID -2 not above the ID 7 in front of it"},
        {"IDs equal", with_word(gates, 4, -2), "byte 4: ID -2 not above the ID -2 in front of it"},
        {"first record behind the data area's start", with_word(gates, 6, 2),
         "byte 6: first record at paragraph 2, not at the data area's paragraph 1"},
        {"first record in the header", with_word(gates, 6, 0),
         "byte 6: first record at paragraph 0, not at the data area's paragraph 1"},
        {"offsets out of order", with_word(gates, 8, 1),
         "byte 8: record at paragraph 1 not behind the one at paragraph 1"},
        {"offset behind the file", with_word(gates, 8, 5), "byte 8: record at paragraph 5 beyond the end of the file"},
        {"negative offset", with_word(gates, 8, 0x8000),
         "byte 8: record at paragraph -32768 not behind the one at paragraph 1"},
        {"header fill", with_byte(gates, 13, 'x'), "byte 13: header fill byte not zero"},
        {"empty library cut short", empty_library().substr(0, 10),
         "byte 10: the file ends inside the header's zero fill"},
        {"bytes behind an empty library", empty_library() + '\0',
         "byte 16: 1 bytes behind the header of an empty library"},
        {"record too short", with_word(gates, 16, 20), "byte 16: record of ID -2: length 20 outside 21 to 5000"},
        {"record too long", with_word(gates, 48, 5001), "byte 48: record of ID 7: length 5001 outside 21 to 5000"},
        {"record past the end", with_word(gates, 48, 30),
         "byte 48: record of ID 7: its 30 bytes run past the end of the file"},
        {"records overlap", with_word(gates, 16, 40),
         "byte 16: record of ID -2: its 40 bytes run into the next record"},
        {"name without its NUL", with_byte(gates, 71, 'X'), "byte 68: record of ID 7: no NUL ends its name"},
        {"byte between records", with_byte(gates, 45, 'z'), "byte 45: byte behind the record of ID -2 not zero"},
        {"paragraph between records", records_apart, "byte 42: 22 bytes behind the record of ID -2, more than 15"},
        {"paragraph behind the last record", gates + std::string(16, '\0'),
         "byte 72: 16 bytes behind the last record, more than 15"},
        {"byte behind the last record", gates + 'x', "byte 72: byte behind the record of ID 7 not zero"},
        {"last record cut short", gates.substr(0, 49), "byte 48: record of ID 7 cut short by the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(check_line(c.bytes), "GATES.PRI: " + c.line + "\n");
    }
}

// The records reach the last paragraphs an offset can name, and a file
// longer than any sound library is read no further than it needs.
TEST(CheckCommand, LargestLibraries) {
    // Each record of 5000 bytes takes 313 paragraphs and the header takes 27, so the last record
    // starts at paragraph 27 + 104 * 313 = 32579. One more would start at 32892, which a signed
    // 16-bit offset cannot hold.
    const std::string large = library_bytes(numbered_primitives(0, 105, 5000));
    // Guards the premise: should the builder yield a smaller file, the cases below would no longer
    // test the upper end.
    ASSERT_GT(large.size(), 526000u);
    EXPECT_EQ(check_line(large), "GATES.PRI: 105 primitives\n");
    // The last record ends with the file, so the surplus begins at the old size. All of it is
    // zero, which leaves its length as the only fault.
    EXPECT_EQ(
        check_line(large + std::string(100000, '\0')),
        "GATES.PRI: byte " + std::to_string(large.size()) + ": 100000 bytes behind the last record, more than 15\n");
    // The highest count allowed, with negative and positive IDs in one table.
    EXPECT_EQ(check_line(library_bytes(numbered_primitives(-500, 1000, 26))), "GATES.PRI: 1000 primitives\n");
}

// Different checks catch the cuts as they grow. With four primitives the tables end at byte 18 and
// the last record starts at 144: cuts of 0 and 1 bytes end in the count word, 2 to 17 in the
// tables, 18 to 144 leave some record starting at or beyond the end, and longer ones cut the last
// record itself.
TEST(CheckCommand, EveryCutOfASoundLibraryFails) {
    const std::string sound = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}, {9, "BUF", 40}, {12, "X", 21}});
    // Stops one byte short of the full size, so the uncut library is not among the cases.
    for (std::size_t length = 0; length < sound.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_NE(check_line(sound.substr(0, length)).find(": byte "), std::string::npos);
    }
}

TEST(CheckCommand, NamesAndPatterns) {
    struct Case {
        const char* label;
        std::vector<std::string> names;
        std::string lines;
        // One failing name makes it 1, even when the other names pass.
        int status;
    };
    // With "\X" the argument has 76 characters and passes the limit of 77. The extension brings
    // the path to 80, which leaves no room for its NUL in 80 bytes, so fit_path is what refuses
    // it.
    const std::string long_directory(74, 'D');
    // The 78 letters come back in lower case because that refusal comes before the name is
    // converted. The pattern "*" leaves out LIBS/FLOPS.PRI, as a search stays in its own
    // directory.
    const Case cases[] = {
        {"names as the dialogue takes them",
         {"gates.lib", "LIBS/flops"},
         "GATES.PRI: 2 primitives\nLIBS/FLOPS.PRI: 1 primitives\n",
         0},
        {"a pattern, in the order of the search",
         {"*"},
         "BAD.PRI: byte 0: count 1001 outside 0 to 1000\nGATES.PRI: 2 primitives\n",
         1},
        {"an empty name part", {"libs/"}, "LIBS/FLOPS.PRI: 1 primitives\n", 0},
        {"on after a fault",
         {"BAD", "?ATES", "NONE", "X*"},
         "BAD.PRI: byte 0: count 1001 outside 0 to 1000\nGATES.PRI: 2 primitives\nNONE.PRI: not found\n"
         "X*.PRI: no library found\n",
         1},
        {"a directory that is not there", {"NODIR\\*"}, "NODIR\\*.PRI: no library found\n", 1},
        {"a name over 77 characters",
         {std::string(78, 'a'), "GATES"},
         std::string(78, 'a') + ": name too long\nGATES.PRI: 2 primitives\n",
         1},
        {"a path over 80 bytes", {long_directory + "\\X"}, long_directory + "\\X: name too long\n", 1},
        {"--check itself is a name here", {"--check"}, "--CHECK.PRI: not found\n", 1},
    };
    // BAD.PRI is there to fail, so that a case can show the check going on to the names and
    // matches behind it.
    const Files files = {{"BAD.PRI", with_word(gates, 0, 1001)}, {"GATES.PRI", gates}, {"LIBS/FLOPS.PRI", flops}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = files;
        // The first argument selects the command; whatever follows is a name, even a second
        // "--check".
        std::vector<std::string> arguments = {"--check"};
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(fake.run(arguments), c.status);
        EXPECT_EQ(fake.output, c.lines);
        EXPECT_EQ(fake.errors, "");
        EXPECT_EQ(fake.files, files);
        EXPECT_TRUE(fake.locked.empty());
    }
}

TEST(CheckCommand, WithoutANameOnlyTheUsage) {
    MemoryHost fake;
    // Gives the program input it could take for a library name; the empty output below shows that
    // it does not act on it.
    fake.input = "GATES\n";
    EXPECT_EQ(fake.run({"--check"}), 1);
    EXPECT_EQ(fake.output, "");
    EXPECT_EQ(fake.errors, "Usage: primlib --check LIBRARY...\n");
}

// A library the host cannot read is not taken for sound, and the check goes
// on; a console that cannot be written ends the run.
TEST(CheckCommand, HostFailures) {
    struct Case {
        Operation operation;
        // Which call of the operation fails, counted from 1. Failing the second find_next lets the
        // first match through, so its line comes before that of the failed search.
        int n;
        std::vector<std::string> names;
        std::string lines;
        std::string errors;
    };
    // With find_close both libraries are already reported when the failure shows, so the pattern's
    // line comes last. A failed write_text is different: it is a fatal error, so the output stays
    // empty and the message goes to the error stream.
    const Case cases[] = {
        {Operation::open_read, 1, {"GATES", "FLOPS"}, "GATES.PRI: cannot be read\nFLOPS.PRI: 1 primitives\n", ""},
        {Operation::read, 1, {"GATES"}, "GATES.PRI: cannot be read\n", ""},
        {Operation::length, 1, {"GATES"}, "GATES.PRI: cannot be read\n", ""},
        {Operation::close, 1, {"GATES"}, "GATES.PRI: cannot be read\n", ""},
        {Operation::find_first, 1, {"*", "GATES"}, "*.PRI: search failed\nGATES.PRI: 2 primitives\n", ""},
        {Operation::find_next, 2, {"*"}, "FLOPS.PRI: 1 primitives\n*.PRI: search failed\n", ""},
        {Operation::find_close,
         1,
         {"*"},
         "FLOPS.PRI: 1 primitives\nGATES.PRI: 2 primitives\n*.PRI: search failed\n",
         ""},
        {Operation::write_text, 1, {"GATES"}, "", "\nNo space to create file CON\n"},
    };
    const Files files = {{"FLOPS.PRI", flops}, {"GATES.PRI", gates}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation) + " call " + std::to_string(c.n));
        MemoryHost fake;
        fake.files = files;
        fake.fail(c.operation, c.n);
        std::vector<std::string> arguments = {"--check"};
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        // 1 in every case, even where each library printed is sound.
        EXPECT_EQ(fake.run(arguments), 1);
        EXPECT_EQ(fake.output, c.lines);
        EXPECT_EQ(fake.errors, c.errors);
        EXPECT_EQ(fake.files, files);
    }
    MemoryHost fake;
    fake.files = files;
    // Here the file itself is marked instead of a numbered call. The line must differ from "not
    // found", since the file does exist.
    fake.unreadable = {"GATES.PRI"};
    EXPECT_EQ(fake.run({"--check", "GATES"}), 1);
    EXPECT_EQ(fake.output, "GATES.PRI: cannot be read\n");
}

}  // namespace
}  // namespace primlib::testing
