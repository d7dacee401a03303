// The listing on the in-memory host: the dialogue, what the printer is sent,
// and how a failing console or printer ends it.
#include "component_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "component_table.h"
#include "error_exit.h"
#include "run_context.h"
#include "testing/dialogue_text.h"
#include "testing/memory_host.h"

namespace thermconv {
namespace {

using testing::Operation;

using testing::columns_question;
const std::string question = testing::printer_question;
// Objects at namespace scope in one file are initialised in the order they are defined, so this
// must stay below question.
const std::string both_questions = question + columns_question + testing::lines_question;

// A name must not be longer than cell_width: the subtraction is unsigned and would wrap to a huge
// count of blanks.
std::string cell(const std::string& name) { return name + std::string(cell_width - name.size(), ' '); }

void fill_table() {
    start_run();
    // Reading order differs from name order, so the page shows A, ABCDEFGHI, M only if the listing
    // goes through sort_order. ABCDEFGHI has the full nine bytes that a name can have.
    for (const char* name : {"M", "ABCDEFGHI", "A"}) {
        std::int16_t slot = component_table.count++;
        // The terminator is not copied: the name ends at the zero bytes that the slot must already
        // hold after start_run.
        std::memcpy(component_table.names[slot].bytes, name, std::strlen(name));
        component_table.sort_order[slot] = slot;
    }
    sort_components();
}

struct ListingEnd {
    int status;
    std::string message;
};

// Turns an ErrorExit into status 1 as run_program does, but leaves its message off the console, so
// the expected console text holds questions only. The message is copied into a string that
// outlives the exception.
ListingEnd run_listing() {
    try {
        print_component_listing();
        return {0, ""};
    } catch (const ErrorExit& error) {
        return {1, error.message};
    }
}

TEST(ComponentListing, DialogueAndPrinterFailures) {
    // 3 columns by 2 lines: the names run down the columns.
    const std::string page =
        "\n" + cell("A") + cell("M") + cell("") + "\n" + cell("ABCDEFGHI") + cell("") + cell("") + "\f";
    const std::string not_taken = "\nPrinting failed: lp did not take the listing.\n";
    struct Case {
        const char* label;
        std::string input;
        Operation operation;
        int failing_call;  // 0: none fails
        // False makes the printer fail only at the end, after the whole page has been sent.
        bool printer_takes_listing;
        std::string console;
        int status;
        std::string message;
        // A printer that could not be started is not counted, so a failed open leaves this 0.
        int printer_opens;
        // What the printer took before a failure. The newline and each cell are separate writes,
        // so when the third is refused, the newline and the cell of A have arrived.
        std::string printed;
    };
    // Input is read a byte at a time, so in "y 3 2" the third read is for the digit 3, when the
    // columns question is already out. The second console write is the columns question itself.
    const Case cases[] = {
        {"printed", "y 3 2\n", Operation::open_printer, 0, true, both_questions, 0, "", 1, page},
        {"declined", "n 3 2\n", Operation::open_printer, 0, true, question, 0, "", 0, ""},
        {"no input", "", Operation::open_printer, 0, true, question, 0, "", 0, ""},
        {"answer unreadable", "y 3 2\n", Operation::read_console, 1, true, question, 1,
         "\nError reading standard input.\n", 0, ""},
        {"columns unreadable", "y 3 2\n", Operation::read_console, 3, true, question + columns_question, 1,
         "\nError reading standard input.\n", 0, ""},
        {"question not shown", "y 3 2\n", Operation::write_console, 2, true, question, 1, "", 0, ""},
        {"printer not started", "y 3 2\n", Operation::open_printer, 1, true, both_questions, 1,
         "\nCannot start lp to print the listing.\n", 0, ""},
        {"first write not taken", "y 3 2\n", Operation::write_printer, 1, true, both_questions, 1, not_taken, 1, ""},
        {"third write not taken", "y 3 2\n", Operation::write_printer, 3, true, both_questions, 1, not_taken, 1,
         "\n" + cell("A")},
        {"spooler fails", "y 3 2\n", Operation::open_printer, 0, false, both_questions, 1, not_taken, 1, page},
    };
    for (const Case& c : cases) {
        fill_table();
        testing::MemoryHost memory;
        memory.console_input = c.input;
        memory.printer_takes_listing = c.printer_takes_listing;
        memory.fail(c.operation, c.failing_call);
        ListingEnd end = run_listing();
        EXPECT_EQ(end.status, c.status) << c.label;
        EXPECT_EQ(end.message, c.message) << c.label;
        EXPECT_EQ(memory.console_output, c.console) << c.label;
        EXPECT_EQ(memory.printer_opens, c.printer_opens) << c.label;
        EXPECT_EQ(memory.printed, c.printed) << c.label;
        // Failing paths must close the printer too.
        EXPECT_FALSE(memory.printer_open) << c.label;
    }
}

// Each pitch is the usual one, the finest legible one, or the least whole
// one that fits: one step coarser would run a row over its line or a page
// over its sheet.
TEST(ComponentListing, PrintJobSetsAPageOnOneSheet) {
    struct Case {
        int columns;
        int lines;
        int characters_per_inch;
        int lines_per_inch;
    };
    // A page opens with an empty line, so 59 lines make 60 rows, ten inches at 6 to the inch; 60
    // lines make 61 rows and get 7. Likewise 119 lines just fill ten inches at 12, and 120 stay at
    // 12, the finest.
    const Case cases[] = {
        {4, 50, 10, 6}, {4, 80, 10, 9},   {8, 50, 17, 6},    {8, 80, 17, 9}, {5, 59, 11, 6},    {6, 60, 13, 7},
        {7, 70, 15, 8}, {9, 119, 19, 12}, {10, 120, 20, 12}, {1, 1, 10, 6},  {32767, 1, 20, 6}, {1, 32767, 10, 12},
    };
    for (const Case& c : cases) {
        PrintJob job = listing_print_job(c.columns, c.lines);
        EXPECT_STREQ(job.title, "THERMLIB.LIB listing");
        EXPECT_EQ(job.characters_per_inch, c.characters_per_inch) << c.columns << " columns";
        EXPECT_EQ(job.lines_per_inch, c.lines_per_inch) << c.lines << " lines";
        EXPECT_EQ(job.margin_points, 36);
    }
}

TEST(ComponentListing, TheRestOfTheYesWordIsNoNumber) {
    // The last text has a digit right after a letter and no newline, so the end of input closes
    // the 80.
    for (const char* input : {"yes 8 80\n", "Yes\n8\n80\n", "YESx8 80"}) {
        fill_table();
        testing::MemoryHost memory;
        memory.console_input = input;
        EXPECT_EQ(run_listing().status, 0) << input;
        EXPECT_EQ(memory.console_output, both_questions) << input;
        EXPECT_EQ(memory.job_title, "THERMLIB.LIB listing") << input;
        EXPECT_EQ(memory.job.characters_per_inch, 17) << input;
        EXPECT_EQ(memory.job.lines_per_inch, 9) << input;
        // 80 rows of a newline and eight cells, then the form feed. Three names fill only part of
        // the first column, but the blank cells are sent as well.
        EXPECT_EQ(memory.printed.size(), 80u * (1 + 8 * cell_width) + 1) << input;
    }
}

}  // namespace
}  // namespace thermconv
