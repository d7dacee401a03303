// The dialogue of the command driver: banner, questions, names, dispatch,
// and how names reach the host's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

const std::string one_gate = library_bytes({{12, "NOR3", 40}});
const std::string one_gate_rows = " 12      NOR3\n";

std::string listing_of(const std::string& shown_path) {
    return catalogue_heading + library_listing(shown_path, one_gate_rows, 1);
}

// What is not on the command line is asked for; with library and command
// given the list goes to the console unasked; a fifth word is ignored. A
// typed line loses its carriage return; a typed answer keeps 76 characters
// and the rest of its line is dropped, not taken as the next answer; a
// command-line word fits its 80-byte field up to 77 characters.
TEST(CommandDriver, QuestionsFollowTheArguments) {
    const std::string asked_all = banner + library_question + command_question + list_file_question + "\n";
    const std::string asked_command = banner + command_question + list_file_question + "\n";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
        std::string list_file;  // empty: the console
        std::string library = "GATES.PRI";
    };
    const Case cases[] = {
        {"none", {}, "gates\nt\n\n", asked_all, ""},
        {"library", {"gates"}, "t\n\n", asked_command, ""},
        {"library, empty command typed", {"gates"}, "\n\n", asked_command, ""},
        {"library, unknown command typed first",
         {"gates"},
         "x\nt\n\n",
         banner + command_question + usage_line + command_question + list_file_question + "\n",
         ""},
        {"library and command", {"gates", "t"}, "", banner + "\n", ""},
        {"library and empty command", {"gates", ""}, "", banner + "\n", ""},
        {"command with parameters", {"gates", "t5,9"}, "", banner + "\n", ""},
        {"library, command, list file", {"gates", "T", "out.lst"}, "", banner + "\n", "OUT.LST"},
        {"a word more", {"gates", "T", "out.lst", "more"}, "", banner + "\n", "OUT.LST"},
        {"two words more", {"gates", "T", "out.lst", "more", "more"}, "", banner + "\n", "OUT.LST"},
        {"typed lines ended by carriage returns", {}, "gates\r\nt\r\nout\r\n", asked_all, "OUT"},
        {"typed answers of more than 76 characters",
         {"gates"},
         'T' + std::string(75, 'x') + "DROPPED\n" + std::string(76, 'l') + "DROPPED\n",
         asked_command,
         std::string(76, 'L')},
        {"arguments of 77 characters",
         {std::string("VERYLONG").append(69, 'N'), 'T' + std::string(76, 'X'), std::string(77, 'L')},
         "",
         banner + "\n",
         std::string(77, 'L'),
         "VERYLONG.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put(c.library, one_gate);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        Files files = {{c.library, one_gate}};
        if (c.list_file.empty()) {
            EXPECT_TRUE(succeeded(r, c.out + listing_of(c.library)));
        } else {
            EXPECT_TRUE(succeeded(r, c.out));
            files[c.list_file] = listing_of(c.library);
        }
        EXPECT_TRUE(same_files(dir.files(), files));
    }
}

// The library name, typed or given, and the file it finds, shown as
// normalised. On the host the drive goes, '\\' is '/', and each existing
// component is found ignoring case, an exact match first.
TEST(CommandDriver, LibraryNameReachesTheHostFile) {
    const std::string long_directory(40, 'd');
    struct Case {
        std::string name;
        std::string file;  // host path of the library
        std::string shown;
    };
    const Case cases[] = {
        {"gates", "GATES.PRI", "GATES.PRI"},
        {"GATES.LIB", "GATES.PRI", "GATES.PRI"},
        {"gates.", "GATES.PRI", "GATES.PRI"},
        {"VeryLongName", "VERYLONG.PRI", "VERYLONG.PRI"},
        {"verylongname.lib", "VERYLONG.PRI", "VERYLONG.PRI"},
        {"sub\\gates", "SUB/GATES.PRI", "SUB\\GATES.PRI"},
        {"sub/gates", "SUB/GATES.PRI", "SUB/GATES.PRI"},
        {"dir.x\\gates", "DIR.X/GATES.PRI", "DIR.X\\GATES.PRI"},
        {"dir.x\\verylongname.x", "DIR.X/VERYLONG.PRI", "DIR.X\\VERYLONG.PRI"},
        {"x.y.z", "X.Y.PRI", "X.Y.PRI"},
        {"g\xE4tes", "G\xE4TES.PRI", "G\xE4TES.PRI"},
        {"SUB\\gates", "sub/gates.pri", "SUB\\GATES.PRI"},
        {"sub\\gates", "Sub/GaTes.pRi", "SUB\\GATES.PRI"},
        {"C:gates", "gates.pri", "C:GATES.PRI"},
        {"c:sub\\gates", "sub/gates.pri", "C:SUB\\GATES.PRI"},
        {long_directory + "\\gates", long_directory + "/gates.pri", std::string(40, 'D') + "\\GATES.PRI"},
        {"sub\\..\\gates", "gates.pri", "SUB\\..\\GATES.PRI"},
    };
    for (const Case& c : cases) {
        for (bool typed : {true, false}) {
            SCOPED_TRACE(c.name + (typed ? " typed" : " given"));
            ScratchDir dir;
            std::filesystem::create_directories(dir / "sub");
            dir.put(c.file, one_gate);
            RunResult r = typed ? run_primlib(dir, {}, with_input(c.name + "\n\n\n")) : run_primlib(dir, {c.name, "t"});
            const std::string questions = typed ? library_question + command_question + list_file_question : "";
            EXPECT_TRUE(succeeded(r, banner + questions + "\n" + listing_of(c.shown)));
        }
    }
}

// D and A reach their commands: each shows its own first words, the delete
// command the choice of the output, the add command the source question.
TEST(CommandDriver, DeleteAndAddAreDispatched) {
    const std::vector<FixturePrimitive> three = {{5, "BUF", 24}, {9, "INV", 24}, {12, "NOR3", 40}};
    const std::string deleted = deleting({three[0], three[1]}) + new_library_contains(1);
    const std::string added = adding(three) + new_library_contains(3);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {{"gates", "D5,9"}, "", banner + "\n" + deleted},
        {{"gates", "a"}, "gates\n\n", banner + source_question + output_question + "\n" + added},
        {{"gates"}, "d5,9\n\n", banner + command_question + output_question + "\n" + deleted},
        {{"gates"}, "A\ngates\n\n", banner + command_question + source_question + output_question + "\n" + added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.input);
        ScratchDir dir;
        dir.put("GATES.PRI", library_bytes(three));
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_TRUE(succeeded(r, c.out));
    }
}

TEST(CommandDriver, UnknownCommandArgumentIsABadParameter) {
    for (const std::string command : {"x", "x5,9", "?", "1", " t", "\xE4t", "x\xE4"}) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, {"gates", command});
        std::string upper = command;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
        EXPECT_TRUE(refused(r, banner, "\nBad parameter " + upper + "\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", one_gate}}));
    }
}

// Input ends before a question is answered: status 1, nothing created.
TEST(CommandDriver, EndOfInputBeforeAnAnswerIsFatal) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {"library name", {}, "", banner + library_question},
        {"command", {"gates"}, "", banner + command_question},
        {"command again", {"gates"}, "x\n", banner + command_question + usage_line + command_question},
        {"list file", {"gates"}, "t\n", banner + command_question + list_file_question},
        {"output library of delete", {"gates"}, "d12\n", banner + command_question + output_question},
        {"source library", {"gates", "a"}, "", banner + source_question},
        {"output library of add", {"gates", "a"}, "gates\n", banner + source_question + output_question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_TRUE(refused(r, c.out, "\nEnd of input: no answer given\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", one_gate}}));
    }
}

// Two runs fed from one input, a pipe or a file, each take their own
// answers: a run reads no further than the end of its last answer's line.
TEST(CommandDriver, RunsFedFromOneInputTakeTheirOwnLines) {
    const std::string one_run =
        banner + library_question + command_question + list_file_question + "\n" + listing_of("GATES.PRI");
    for (const char* feed : {"cat | { \"$0\"; \"$0\"; }", "{ \"$0\"; \"$0\"; }"}) {
        SCOPED_TRACE(feed);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = test_support::run_program("/bin/sh", {"-c", feed, PRIMLIB_PROGRAM}, dir.path(),
                                                with_input("gates\nt\n\ngates\nt\n\n"));
        EXPECT_TRUE(succeeded(r, one_run + one_run));
    }
}

// A longer word, or a name whose path would not fit, is refused before any
// file is created.
TEST(CommandDriver, OverLongNameIsRefused) {
    const std::string long_word(78, 'N');
    const std::string long_directory = std::string(70, 'D') + "\\GATES";  // 76, path of 80
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string out;
        std::string quoted;
    };
    const Case cases[] = {
        {"library", {long_word, "t"}, banner, long_word},
        {"command", {"gates", "T" + std::string(77, 'X')}, banner, "T" + std::string(77, 'X')},
        {"list file", {"gates", "t", long_word}, banner, long_word},
        {"path of the library", {long_directory, "t"}, banner, long_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, c.out, "\nBad parameter " + c.quoted + "\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", one_gate}}));
    }
}

// However long the refused word, the message keeps its shape: a line break
// on either side.
TEST(CommandDriver, VeryLongArgumentMessageKeepsItsShape) {
    ScratchDir dir;
    RunResult r = run_primlib(dir, {std::string(5000, 'N'), "t"});
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err.rfind("\nBad parameter NNNNNNNNNN", 0), 0u);
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
    EXPECT_EQ(r.status, 1);
}

TEST(CommandDriver, AbsolutePathWithDriveReachesTheHostFile) {
    ScratchDir dir;
    dir.put("gates.pri", one_gate);
    std::string dos = dir.path().string();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::transform(dos.begin(), dos.end(), dos.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    dos = "C:" + dos + "\\GATES";
    RunResult r = run_primlib(dir, {dos, "t"});
    EXPECT_TRUE(succeeded(r, listing_start + listing_of(dos + ".PRI")));
}

TEST(CommandDriver, ExactMatchComesFirst) {
    const std::string other = library_bytes({{1, "OTHER", 21 + 5}});
    ScratchDir dir;
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "SUB");
    dir.put("sub/GATES.PRI", other);
    dir.put("sub/gates.pri", other);
    dir.put("SUB/gates.pri", other);
    dir.put("SUB/GATES.PRI", one_gate);
    RunResult r = run_primlib(dir, {"sub\\gates", "t"});
    EXPECT_TRUE(succeeded(r, listing_start + listing_of("SUB\\GATES.PRI")));
}

}  // namespace
}  // namespace primlib::testing
