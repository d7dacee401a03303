// The printed listing of the built thermconv, through a stand-in lp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace thermconv {
namespace {

using namespace testing;

const std::string both_questions = columns_question + lines_question;
// As wide as a filled cell, so a column without a name still takes its place in the row.
const std::string blank_cell(15, ' ');

// The four padded digits make byte order the same as number order: N0009 sorts before N0010.
std::string numbered_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d", i);
    return name;
}

// THERMLIB.DAT with N0000 up to N(count-1), in falling order.
std::string numbered_text(int count) {
    std::string text;
    // Falling order means that the listing comes out right only if the conversion has sorted the
    // names.
    for (int i = count - 1; i >= 0; --i) {
        text += numbered_name(i) + " C0 0 0 0 0\n";
    }
    return text;
}

// The name must not be longer than 15 characters, or the subtraction wraps round; library names
// have at most nine.
std::string cell(const std::string& name) { return name + std::string(15 - name.size(), ' '); }

// One printed page: names[c] holds the names of column c from the top; the
// rest of each column is blank.
std::string page(int lines, const std::vector<std::vector<std::string>>& names) {
    // Each row starts with its line break instead of ending with one, and a form feed closes the
    // page. Four columns by 50 lines make 50 * (2 + 60) + 1 = 3101 bytes. The number of columns is
    // the size of names, so blank columns must be passed as empty lists.
    std::string bytes;
    for (int row = 0; row < lines; ++row) {
        bytes += "\r\n";
        for (const std::vector<std::string>& column : names) {
            bytes += row < static_cast<int>(column.size()) ? cell(column[row]) : blank_cell;
        }
    }
    return bytes + "\f";
}

// The arguments lp gets, one a line, for a job of this pitch.
std::string lp_job(int characters_per_inch, int lines_per_inch) {
    // Only the two pitches vary between jobs; the title, the options and the margins are the same
    // for each.
    return "-s\n-t\nTHERMLIB.LIB listing\n-o\ncpi=" + std::to_string(characters_per_inch) +
           "\n-o\nlpi=" + std::to_string(lines_per_inch) +
           "\n-o\npage-left=36\n-o\npage-right=36\n-o\npage-top=36\n-o\npage-bottom=36\n";
}

// The last name is first + count - 1: numbered_run(50, 50) is N0050 to N0099, the second column of
// a full page.
std::vector<std::string> numbered_run(int first, int count) {
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i) {
        names.push_back(numbered_name(i));
    }
    return names;
}

TEST(Listing, PagesOfFourColumnsByFiftyLines) {
    struct Case {
        int count;
        std::string printed;
    };
    // A page holds 4 * 50 = 200 names, filled down each column in turn. A page that comes out
    // exactly full is followed by a blank one, so 200 names give two pages, and no names still
    // give one.
    const Case cases[] = {
        {150, page(50, {numbered_run(0, 50), numbered_run(50, 50), numbered_run(100, 50), {}})},
        {200, page(50, {numbered_run(0, 50), numbered_run(50, 50), numbered_run(100, 50), numbered_run(150, 50)}) +
                  page(50, {{}, {}, {}, {}})},
        {201, page(50, {numbered_run(0, 50), numbered_run(50, 50), numbered_run(100, 50), numbered_run(150, 50)}) +
                  page(50, {{"N0200"}, {}, {}, {}})},
        {0, page(50, {{}, {}, {}, {}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " names");
        ScratchDir dir;
        install_stand_in_lp(dir);
        dir.put("THERMLIB.DAT", numbered_text(c.count));
        RunResult run = run_thermconv(dir, "y 4 50\n");
        EXPECT_TRUE(succeeded(run, console_after_conversion(c.count) + both_questions));
        EXPECT_EQ(lp_arguments(dir), lp_job(10, 6));
        EXPECT_EQ(lp_input(dir), c.printed);
    }
}

// Of two runs fed from one pipe, the second gets the answers the first
// left: a run reads no further than it needs, here the one byte "n".
TEST(Listing, RunsFedFromOnePipeTakeTheirOwnAnswers) {
    ScratchDir dir;
    install_stand_in_lp(dir);
    dir.put("THERMLIB.DAT", numbered_text(1));
    // The first run takes the n and must leave the rest, y 4 50, in the pipe.
    test_support::ProgramRun run = thermconv_run(dir, "ny 4 50\n");
    // The shell gets the program as $0 and runs it twice in a group, so both runs share one
    // standard input. The cat makes that input a pipe, where a run that read too far could not
    // step back.
    RunResult r = test_support::run_program("/bin/sh", {"-c", "cat | { \"$0\"; \"$0\"; }", run.program}, run.directory,
                                            run.options);
    // The questions appear once, because only the second run was answered with y.
    EXPECT_TRUE(succeeded(r, console_after_conversion(1) + console_after_conversion(1) + both_questions));
    EXPECT_EQ(lp_input(dir), page(50, {{"N0000"}, {}, {}, {}}));
}

// Out of order on purpose, and with a name of the full nine characters; sorted they are A,
// ABCDEFGHI, M.
const std::string three_names = "M C0 0 0 0 0\nABCDEFGHI C0 0 0 0 0\nA C0 0 0 0 0\n";

TEST(Listing, OnlyYAsTheFirstCharacterPrints) {
    const std::string printed = page(50, {{"A", "ABCDEFGHI", "M"}, {}, {}, {}});
    struct Case {
        const char* label;
        std::string input;
        bool prints;
    };
    // 0xF9 and 0xD9 are y and Y with the top bit set. After the y the rest of the word is passed
    // over, and the numbers may be parted by blanks, tabs or line ends, or follow the y directly.
    // A blank or an empty line in front counts as the first character, so it declines.
    const Case cases[] = {
        {"y", "y 4 50\n", true},
        {"Y", "Y 4 50\n", true},
        {"y with the eighth bit", "\xF9 4 50\n", true},
        {"Y with the eighth bit", "\xD9 4 50\n", true},
        {"one answer a line", "y\n4\n50\n", true},
        {"no blank after y", "y4\t50", true},
        {"leading zeros and a plus", "y 004 +50\n", true},
        {"yes", "yes 4 50\n", true},
        {"Yes, one answer a line", "Yes\n4\n50\n", true},
        {"YES", "YES 4 50\n", true},
        {"yes with no blank before the number", "yes4 50\n", true},
        {"n", "n 4 50\n", false},
        {"no", "no 4 50\n", false},
        {"blank before y", " y 4 50\n", false},
        {"empty line", "\ny 4 50\n", false},
        {"no input", "", false},
        {"x", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        install_stand_in_lp(dir);
        dir.put("THERMLIB.DAT", three_names);
        RunResult run = run_thermconv(dir, c.input);
        // Declining is no failure: the run still succeeds, but the questions are not asked.
        EXPECT_TRUE(succeeded(run, console_after_conversion(3) + (c.prints ? both_questions : "")));
        EXPECT_EQ(lp_was_started(dir), c.prints);
        if (c.prints) {
            EXPECT_EQ(lp_input(dir), printed);
        }
    }
}

TEST(Listing, NumbersOutsideThePromptedRangesAreUsed) {
    struct Case {
        std::string input;
        std::string printed;
        std::string arguments;
    };
    // The three names fit in the first column of 100 lines, so the other nine print as blanks.
    std::vector<std::vector<std::string>> ten_columns(10);
    ten_columns[0] = {"A", "ABCDEFGHI", "M"};
    // Ten columns need 150 characters and 100 lines, and the job goes to the finer pitches of 20
    // and 11. With one name a page, three names take three pages and a blank one, as after any
    // full page. In the widest case the replace skips the two bytes of the line break and puts
    // three cells of 15, 45 bytes, over the blanks.
    const Case cases[] = {
        {"y 10 100\n", page(100, ten_columns), lp_job(20, 11)},
        {"y 1 1\n", page(1, {{"A"}}) + page(1, {{"ABCDEFGHI"}}) + page(1, {{"M"}}) + page(1, {{}}), lp_job(10, 6)},
        {"y 3 1\n", page(1, {{"A"}, {"ABCDEFGHI"}, {"M"}}) + page(1, {{}, {}, {}}), lp_job(10, 6)},
        {"y 32767 1\n",
         page(1, std::vector<std::vector<std::string>>(32767))
             .replace(2, 45, cell("A") + cell("ABCDEFGHI") + cell("M")),
         lp_job(20, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        install_stand_in_lp(dir);
        dir.put("THERMLIB.DAT", three_names);
        RunResult run = run_thermconv(dir, c.input);
        EXPECT_TRUE(succeeded(run, console_after_conversion(3) + both_questions));
        EXPECT_EQ(lp_input(dir), c.printed);
        EXPECT_EQ(lp_arguments(dir), c.arguments);
    }
}

TEST(Listing, UnusableNumbersPrintNothing) {
    const std::string bad_columns = "\nNo listing: the number of columns must be a positive number.\n";
    const std::string bad_lines = "\nNo listing: the number of page lines must be a positive number.\n";
    const std::string too_large = "\nNo listing: a page may hold at most 32767 names.\n";
    struct Case {
        std::string input;
        std::string console;
    };
    // The columns are judged before the lines are asked for, so a bad first number shows one
    // question only. The page size is judged after both: 2 * 16384 = 32768 is just one too many.
    // 65540 would be 4 if cut to 16 bits and pass as a small page, and the twenty-digit numbers do
    // not fit in 64 bits.
    const Case cases[] = {
        {"y", columns_question + bad_columns},
        {"y x 50\n", columns_question + bad_columns},
        {"y - 4 50\n", columns_question + bad_columns},
        {"y 0 50\n", columns_question + bad_columns},
        {"y -4 50\n", columns_question + bad_columns},
        {"y -99999999999999999999 50\n", columns_question + bad_columns},
        {"y 4", both_questions + bad_lines},
        {"y 4 x\n", both_questions + bad_lines},
        {"y 4 0\n", both_questions + bad_lines},
        {"y 4 -50\n", both_questions + bad_lines},
        {"y 200 200\n", both_questions + too_large},
        {"y 2 16384\n", both_questions + too_large},
        {"y 32768 1\n", both_questions + too_large},
        {"y 1 99999999999999999999\n", both_questions + too_large},
        {"y 65540 65540\n", both_questions + too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        install_stand_in_lp(dir);
        dir.put("THERMLIB.DAT", "A C1 1 2 3 4\n");
        RunResult run = run_thermconv(dir, c.input);
        EXPECT_TRUE(refused(run, console_after_conversion(1) + c.console));
        EXPECT_FALSE(lp_was_started(dir));
        // The library was written before the listing was asked for, so a refused listing must
        // leave it complete.
        EXPECT_EQ(dir.get("THERMLIB.LIB"), library_bytes({{"A", 1, 1, 2, 3, 4}}));
    }
}

TEST(Listing, InheritedIgnoredChildExitsDoNotHideTheSpoolerStatus) {
    ScratchDir dir;
    install_stand_in_lp(dir);
    dir.put("THERMLIB.DAT", three_names);
    RunOptions options;
    // A process started with child exits ignored inherits that setting, and on POSIX systems the
    // status of its children is then lost to a later wait. The run must still learn that lp
    // succeeded.
    options.child_exits_ignored = true;
    RunResult run = run_thermconv(dir, "y 4 50\n", options);
    EXPECT_TRUE(succeeded(run, console_after_conversion(3) + both_questions));
    EXPECT_EQ(lp_input(dir), page(50, {{"A", "ABCDEFGHI", "M"}, {}, {}, {}}));
}

TEST(Listing, SpoolerFailuresAreReported) {
    const std::string cannot_start = "\nCannot start lp to print the listing.\n";
    const std::string failed = "\nPrinting failed: lp did not take the listing.\n";
    struct Case {
        const char* label;
        bool installed;
        int status;
        bool reads_input;
        std::string input;
        std::string message;
    };
    // The last case ends with status 0 and still counts as a failure, because the listing was not
    // taken. Its one page is 2 + 32767 * 15 + 1 = 491508 bytes, more than a pipe usually buffers,
    // so the write cannot finish unnoticed.
    const Case cases[] = {
        {"no lp on PATH", false, 0, true, "y 4 50\n", cannot_start},
        {"lp fails", true, 1, true, "y 4 50\n", failed},
        {"lp ends without reading", true, 0, false, "y 32767 1\n", failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        if (c.installed) {
            install_stand_in_lp(dir, c.status, c.reads_input);
        }
        dir.put("THERMLIB.DAT", "A C1 1 2 3 4\n");
        RunOptions options;
        if (!c.installed) {
            // Replaces the search path, so an lp installed on the machine is not picked up
            // instead.
            options.path = dir.aside().string();
        }
        RunResult run = run_thermconv(dir, c.input, options);
        EXPECT_TRUE(refused(run, console_after_conversion(1) + both_questions + c.message));
        EXPECT_EQ(dir.get("THERMLIB.LIB"), library_bytes({{"A", 1, 1, 2, 3, 4}}));
    }
}

}  // namespace
}  // namespace thermconv
