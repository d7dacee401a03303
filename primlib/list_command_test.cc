// The list command on the in-memory host: where the catalogue goes, and how
// a failing host operation ends the run without touching a library.
#include "list_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/files.h"
#include "testing/catalogue_text.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using test_support::Files;

// The number goes out right-aligned in two places, so this pair covers a two-character number and
// a padded one. The last argument of library_listing matches the count of entries.
const std::string gates = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}});
const std::string gates_listing = library_listing("GATES.PRI", "-2       NAND2\n 7       INV\n", 2);
const std::string flops = library_bytes({{1, "DFF", 24}});
const std::string flops_listing = library_listing("FLOPS.PRI", " 1       DFF\n", 1);
// GATES stands first here, yet the listings below expect FLOPS first, so the order comes from the
// search. NOTES.TXT must not turn up in a listing.
const Files libraries = {{"GATES.PRI", gates}, {"FLOPS.PRI", flops}, {"NOTES.TXT", "text"}};

TEST(ListCommand, WhereTheCatalogueGoes) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string shown;
        std::string list_file;  // the file's name and what it holds, when there is one
        std::string listed;
        // Defaults to empty so that only the printer case has to give it.
        std::string printed = "";
    };
    // Lower-case arguments must work too: gates finds GATES.PRI, and out.lst is created as
    // OUT.LST. Wherever the catalogue goes, listing_start stays on the console. LPT2.LST counts as
    // the printer in spite of its extension, so no file of that name may appear, and NUL leaves no
    // trace in the files or the printed text.
    const Case cases[] = {
        {"one library on the console", {"gates", "t"}, listing_start + catalogue_heading + gates_listing, "", ""},
        {"every library, in the order the search finds them",
         {"", ""},
         listing_start + catalogue_heading + flops_listing + gates_listing,
         "",
         ""},
        {"a pattern", {"G*", "T"}, listing_start + catalogue_heading + gates_listing, "", ""},
        {"a list file", {"GATES", "T", "out.lst"}, listing_start, "OUT.LST", catalogue_heading + gates_listing},
        {"a list file that is a library stays unwritten",
         {"*", "T", "gates.pri"},
         listing_start + catalogue_heading + flops_listing + gates_listing,
         "",
         ""},
        {"the printer", {"GATES", "T", "LPT2.LST"}, listing_start, "", "", catalogue_heading + gates_listing},
        {"the null device", {"GATES", "T", "NUL"}, listing_start, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = libraries;
        EXPECT_EQ(fake.run(c.arguments), 0);
        EXPECT_EQ(fake.output, c.shown);
        EXPECT_EQ(fake.errors, "");
        EXPECT_EQ(fake.printed, c.printed);
        EXPECT_FALSE(fake.printing);
        // The whole file set is compared, so a changed library fails the case as surely as a stray
        // or missing list file.
        Files after = libraries;
        if (!c.list_file.empty()) {
            after[c.list_file] = c.listed;
        }
        EXPECT_EQ(fake.files, after);
    }
}

// The n-th call of one operation fails: the run ends with status 1 and the
// message of the file concerned, the libraries as they were.
TEST(ListCommand, HostFailures) {
    struct Case {
        Operation operation;
        // Counts from 1, within the calls of that operation alone.
        int n;
        std::vector<std::string> arguments;
        std::string message;
    };
    // The console gets the first text even when a list file is named, so write 1 reports CON and
    // write 2 reports OUT.LST. With the pattern *, FLOPS is read before GATES, so read 2 blames
    // GATES.PRI. A failing search has no single library to name and reports the pattern, *.PRI.
    // When a library fails while the listing goes to PRN, the message is still the library's.
    const Case cases[] = {
        {Operation::write_text, 1, {"GATES", "T"}, "No space to create file CON"},
        {Operation::write_text, 1, {"GATES", "T", "OUT.LST"}, "No space to create file CON"},
        {Operation::write_text, 2, {"GATES", "T", "OUT.LST"}, "No space to create file OUT.LST"},
        {Operation::close_text, 1, {"GATES", "T", "OUT.LST"}, "No space to create file OUT.LST"},
        {Operation::open_read, 1, {"GATES", "T"}, "File GATES.PRI cannot be read"},
        {Operation::read, 1, {"GATES", "T"}, "EOF encountered in file GATES.PRI"},
        {Operation::read, 2, {"*", "T"}, "EOF encountered in file GATES.PRI"},
        {Operation::length, 1, {"GATES", "T"}, "EOF encountered in file GATES.PRI"},
        {Operation::close, 1, {"GATES", "T"}, "EOF encountered in file GATES.PRI"},
        {Operation::find_first, 1, {"*", "T"}, "File *.PRI not found"},
        {Operation::find_next, 2, {"*", "T"}, "File *.PRI not found"},
        {Operation::find_close, 1, {"*", "T"}, "File *.PRI not found"},
        {Operation::same_file, 1, {"*", "T", "OUT.LST"}, "File FLOPS.PRI not found"},
        {Operation::open_printer, 1, {"GATES", "T", "PRN"}, "Cannot start lp to print the listing."},
        {Operation::write_printer, 1, {"GATES", "T", "PRN"}, "Printing failed: lp did not take the listing."},
        {Operation::close_printer, 1, {"GATES", "T", "PRN"}, "Printing failed: lp did not take the listing."},
        {Operation::read, 1, {"GATES", "T", "PRN"}, "EOF encountered in file GATES.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " call " + std::to_string(c.n));
        MemoryHost fake;
        fake.files = libraries;
        // Set before the run, so that the count starts with the run's own first call.
        fake.fail(c.operation, c.n);
        EXPECT_EQ(fake.run(c.arguments), 1);
        // Exact equality also proves that no second message follows the first.
        EXPECT_EQ(fake.errors, "\n" + c.message + "\n");
        // Just the libraries are checked, since a failed run may leave part of a list file behind.
        EXPECT_EQ(fake.files.at("GATES.PRI"), gates);
        EXPECT_EQ(fake.files.at("FLOPS.PRI"), flops);
    }
}

}  // namespace
}  // namespace primlib::testing
