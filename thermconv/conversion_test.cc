// The whole run on the in-memory host: each host operation failing at the
// call that matters, with the message, the status and the library it leaves.
#include "conversion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "component_table.h"
#include "run_context.h"
#include "testing/expectations.h"
#include "testing/memory_host.h"

namespace thermconv {
namespace {

using testing::Operation;

using testing::conversion_heading;
using testing::conversion_steps;
// Not in the library layout, so it cannot be mistaken for anything the conversion writes.
const std::string old_library = "old library";

// Each case fails one call of one operation. The library expected afterwards shows on which side
// of the rename the failure fell: the old one before it, the new one after it.
TEST(Conversion, HostFailuresEndTheRunWithTheirMessage) {
    // A stands first here although the text below has B first, so the comparison covers the sort
    // as well.
    const std::string library = testing::library_bytes({{"A", 1, 1, 2, 3, 4}, {"B", 2, 5, 6, 7, 8}});
    const std::string not_read = "\nError reading file THERMLIB.DAT.\n";
    const std::string not_written = "\nError writing file THERMLIB.LIB.\n";
    const std::string not_created = "\nError creating file THERMLIB.LIB.\n";
    struct Case {
        const char* label;
        Operation operation;
        int failing_call;  // 0: none fails
        std::string console;
        int status;
        std::string library;
    };
    // The call numbers follow the order of the run. The first close is that of the text, the
    // second that of the library. Console write 1 is the heading, 2 to 4 are the steps and 5 is
    // the count of records, which comes after the rename and so finds the new library in place.
    const Case cases[] = {
        {"none", Operation::open_read, 0, testing::console_after_conversion(2), 0, library},
        {"open the text", Operation::open_read, 1, conversion_heading + "\nFile THERMLIB.DAT not found.\n", 1,
         old_library},
        {"tell the files apart", Operation::same_file, 1, conversion_heading + not_created, 1, old_library},
        {"begin the replacement", Operation::begin_replacement, 1, conversion_heading + not_created, 1, old_library},
        {"create the temporary", Operation::create_replacement, 1, conversion_heading + not_created, 1, old_library},
        {"read the text", Operation::read, 1, conversion_heading + "Reading THERMLIB.DAT..." + not_read, 1,
         old_library},
        {"close the text", Operation::close, 1, conversion_heading + "Reading THERMLIB.DAT..." + not_read, 1,
         old_library},
        {"write the library", Operation::write, 1, conversion_heading + conversion_steps + not_written, 1, old_library},
        {"sync the library", Operation::sync, 1, conversion_heading + conversion_steps + not_written, 1, old_library},
        {"close the library", Operation::close, 2, conversion_heading + conversion_steps + not_written, 1, old_library},
        {"rename the temporary", Operation::rename_into_place, 1, conversion_heading + conversion_steps + not_written,
         1, old_library},
        // The new library is in place, but whether it stays after a crash
        // cannot be told.
        {"sync the directory", Operation::sync_directory, 1, conversion_heading + conversion_steps + not_written, 1,
         library},
        {"write the conversion_heading", Operation::write_console, 1, "", 1, old_library},
        {"write the first conversion_steps message", Operation::write_console, 2, conversion_heading, 1, old_library},
        {"write the count of records", Operation::write_console, 5, conversion_heading + conversion_steps, 1, library},
        {"read the answer", Operation::read_console, 1,
         testing::console_after_conversion(2) + "\nError reading standard input.\n", 1, library},
    };
    for (const Case& c : cases) {
        start_run();
        testing::MemoryHost memory;
        // Set up anew for each case, with the names out of order.
        memory.files["THERMLIB.DAT"] = "B C2 5 6 7 8\nA C1 1 2 3 4\n";
        memory.files["THERMLIB.LIB"] = old_library;
        memory.console_input = "n\n";
        // A failing call of 0 matches no call, so the first case runs undisturbed.
        memory.fail(c.operation, c.failing_call);
        EXPECT_EQ(run_program(), c.status) << c.label;
        EXPECT_EQ(memory.console_output, c.console) << c.label;
        // Indexing adds an empty entry if the file is gone, and that would differ from both
        // libraries.
        EXPECT_EQ(memory.files["THERMLIB.LIB"], c.library) << c.label;
        EXPECT_EQ(memory.files["THERMLIB.DAT"], "B C2 5 6 7 8\nA C1 1 2 3 4\n") << c.label;
        // The text and the library, and no temporary beside them.
        EXPECT_EQ(memory.files.size(), 2u) << c.label;
        // The answer is n, or the run ends before it is read.
        EXPECT_EQ(memory.printer_opens, 0) << c.label;
        EXPECT_EQ(memory.standard_error, "") << c.label;
    }
}

// A run that waits for another says so once on standard error, whatever
// becomes of the notice; the console and the library are those of any run.
TEST(Conversion, RunThatWaitsForAnotherSaysSoOnStandardError) {
    const std::string library = testing::library_bytes({{"A", 1, 1, 2, 3, 4}});
    for (bool notice_fails : {false, true}) {
        SCOPED_TRACE(notice_fails ? "the notice cannot be written" : "the notice is written");
        start_run();
        testing::MemoryHost memory;
        memory.files["THERMLIB.DAT"] = "A C1 1 2 3 4\n";
        // Stored in lower case: the run must find this file under THERMLIB.LIB and replace it
        // under the name it has, without adding a second one in capitals.
        memory.files["thermlib.lib"] = old_library;
        memory.console_input = "n\n";
        memory.another_run_holds_lock = true;
        // In the first pass the call is 0 and the notice gets through; in the second its only
        // write fails.
        memory.fail(Operation::write_standard_error, notice_fails ? 1 : 0);
        EXPECT_EQ(run_program(), 0);
        EXPECT_EQ(memory.console_output, testing::console_after_conversion(1));
        EXPECT_EQ(memory.standard_error, notice_fails ? "" : "Waiting for another run on THERMLIB.LIB\n");
        // Failed calls count too, so this holds in both passes and shows that the notice is not
        // tried again.
        EXPECT_EQ(memory.calls(Operation::write_standard_error), 1);
        // The whole map is compared, which also rules out a temporary or a second library.
        EXPECT_EQ(memory.files,
                  (std::map<std::string, std::string>{{"THERMLIB.DAT", "A C1 1 2 3 4\n"}, {"thermlib.lib", library}}));
    }
}

// The only case in which a failed run leaves its temporary behind.
TEST(Conversion, TemporaryThatCannotBeRemovedStaysBesideTheOldLibrary) {
    start_run();
    testing::MemoryHost memory;
    memory.files["THERMLIB.DAT"] = "A C1 1 2 3 4\n";
    memory.files["THERMLIB.LIB"] = old_library;
    // Two failures in one run: the write makes it give up the new library, and then removing the
    // temporary fails as well.
    memory.fail(Operation::write, 1);
    memory.fail(Operation::abandon_replacement, 1);
    EXPECT_EQ(run_program(), 1);
    // The message is that of the write; the failed removal adds nothing to it.
    EXPECT_EQ(memory.console_output, conversion_heading + conversion_steps + "\nError writing file THERMLIB.LIB.\n");
    // The temporary is empty because the very first write failed and stored no byte.
    EXPECT_EQ(memory.files,
              (std::map<std::string, std::string>{
                  {"THERMLIB.DAT", "A C1 1 2 3 4\n"}, {"THERMLIB.LI$", ""}, {"THERMLIB.LIB", old_library}}));
}

}  // namespace
}  // namespace thermconv
