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

TEST(CommandDriver, UnknownTypedCommandShowsUsageAndAsksAgain) {
    ScratchDir dir;
    dir.put("GATES.PRI", empty_library());
    RunResult r = run_primlib(dir, {"gates"}, with_input("x\nt\n\n"));
    EXPECT_EQ(r.out, banner + command_question + usage_line + command_question + list_file_question +
                         "\n" + catalogue_heading + library_listing("GATES.PRI", "", 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// What is not on the command line is asked for; with library and command
// given the list goes to the console unasked; a fifth word is ignored.
TEST(CommandDriver, QuestionsFollowTheArguments) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
        bool to_list_file;
    };
    const Case cases[] = {
        {"none", {}, "gates\nt\n\n",
         banner + library_question + command_question + list_file_question + "\n", false},
        {"library", {"gates"}, "t\n\n", banner + command_question + list_file_question + "\n", false},
        {"library, empty command typed", {"gates"}, "\n\n",
         banner + command_question + list_file_question + "\n", false},
        {"library and command", {"gates", "t"}, "", banner + "\n", false},
        {"library and empty command", {"gates", ""}, "", banner + "\n", false},
        {"command with parameters", {"gates", "t5,9"}, "", banner + "\n", false},
        {"library, command, list file", {"gates", "T", "out.lst"}, "", banner + "\n", true},
        {"a word more", {"gates", "T", "out.lst", "more"}, "", banner + "\n", true},
        {"two words more", {"gates", "T", "out.lst", "more", "more"}, "", banner + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        std::map<std::string, std::string> files = {{"GATES.PRI", one_gate}};
        if (c.to_list_file) {
            files["OUT.LST"] = listing_of("GATES.PRI");
            EXPECT_EQ(r.out, c.out);
        } else {
            EXPECT_EQ(r.out, c.out + listing_of("GATES.PRI"));
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.files(), files);
    }
}

// The library name as typed and the file it finds, shown as normalised.
TEST(CommandDriver, LibraryNameIsNormalised) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::filesystem::create_directories((dir / c.file).parent_path());
        dir.put(c.file, one_gate);
        RunResult r = run_primlib(dir, {}, with_input(c.name + "\n\n\n"));
        EXPECT_EQ(r.out, banner + library_question + command_question + list_file_question + "\n" +
                             listing_of(c.shown));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// D and A reach their commands: no usage line, no "Bad parameter ".
TEST(CommandDriver, DeleteAndAddAreDispatched) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
    };
    const Case cases[] = {
        {{"gates", "D5,9"}, ""}, {{"gates", "a"}, ""}, {{"gates"}, "d5,9\n"}, {{"gates"}, "A\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.input);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_EQ(r.out.rfind(banner, 0), 0u);
        EXPECT_EQ(r.out.find(usage_line), std::string::npos);
        EXPECT_EQ(r.err.find("Bad parameter"), std::string::npos);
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
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "\nBad parameter " + upper + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"GATES.PRI", one_gate}}));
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
        {"output library of delete", {"gates"}, "d12\n",
         banner + command_question + "\nNew Library file [.PRI]: "},
        {"source library", {"gates", "a"}, "", banner + "\nAdd from Library [.PRI]: "},
        {"output library of add", {"gates", "a"}, "gates\n",
         banner + "\nAdd from Library [.PRI]: \nNew Library file [.PRI]: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", one_gate);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "\nEnd of input: no answer given\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"GATES.PRI", one_gate}}));
    }
}

// A carriage return ending a typed line is not part of the answer.
TEST(CommandDriver, TypedLineLosesItsCarriageReturn) {
    ScratchDir dir;
    dir.put("GATES.PRI", one_gate);
    RunResult r = run_primlib(dir, {}, with_input("gates\r\nt\r\nout\r\n"));
    EXPECT_EQ(r.out, banner + library_question + command_question + list_file_question + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"GATES.PRI", one_gate},
                                                                {"OUT", listing_of("GATES.PRI")}}));
}

// An answer keeps 76 characters; the rest of its line is dropped and not
// taken as the next answer.
TEST(CommandDriver, TypedAnswerIsCutAt76Characters) {
    ScratchDir dir;
    dir.put("GATES.PRI", one_gate);
    const std::string command = "T" + std::string(75, 'x') + "DROPPED";
    const std::string list_file = std::string(76, 'l') + "DROPPED";
    RunResult r = run_primlib(dir, {"gates"},
                              with_input(command + "\n" + list_file + "\n"));
    EXPECT_EQ(r.out, banner + command_question + list_file_question + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{
                               {"GATES.PRI", one_gate},
                               {std::string(76, 'L'), listing_of("GATES.PRI")}}));
}

// A command-line word fits its 80-byte field up to 77 characters.
TEST(CommandDriver, ArgumentOf77CharactersIsTaken) {
    ScratchDir dir;
    dir.put("VERYLONG.PRI", one_gate);
    const std::string list_file(77, 'L');
    RunResult r = run_primlib(dir, {"VERYLONG" + std::string(69, 'N'), "T" + std::string(76, 'X'), list_file});
    EXPECT_EQ(r.out, banner + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"VERYLONG.PRI", one_gate},
                                                                {list_file, listing_of("VERYLONG.PRI")}}));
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
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "\nBad parameter " + c.quoted + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"GATES.PRI", one_gate}}));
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

// The path is shown as built; on the host the drive goes, '\' is '/', and
// each existing component is found ignoring case, an exact match first.
TEST(CommandDriver, LibraryPathReachesTheHostFile) {
    const std::string long_directory(40, 'd');
    struct Case {
        const char* label;
        std::string name;
        std::string file;  // relative to the work directory
        std::string shown;
    };
    const Case cases[] = {
        {"directory in lower case", "SUB\\gates", "sub/gates.pri", "SUB\\GATES.PRI"},
        {"mixed case", "sub\\gates", "Sub/GaTes.pRi", "SUB\\GATES.PRI"},
        {"drive dropped", "C:gates", "gates.pri", "C:GATES.PRI"},
        {"drive and directory", "c:sub\\gates", "sub/gates.pri", "C:SUB\\GATES.PRI"},
        {"directory over 29 characters", long_directory + "\\gates",
         long_directory + "/gates.pri", std::string(40, 'D') + "\\GATES.PRI"},
        {"parent directory", "sub\\..\\gates", "gates.pri", "SUB\\..\\GATES.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        std::filesystem::create_directories(dir / "sub");
        std::filesystem::create_directories((dir / c.file).parent_path());
        dir.put(c.file, one_gate);
        RunResult r = run_primlib(dir, {c.name, "t"});
        EXPECT_EQ(r.out, listing_start + listing_of(c.shown));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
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
    EXPECT_EQ(r.out, listing_start + listing_of(dos + ".PRI"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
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
    EXPECT_EQ(r.out, listing_start + listing_of("SUB\\GATES.PRI"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace primlib::testing
