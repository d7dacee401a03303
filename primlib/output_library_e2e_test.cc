// Where the delete and add commands write, end to end: the questions by
// argument count, the output name rules, the backup and the temporary file
// after success and after each kind of failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

const FixturePrimitive p10 = {10, "AN2", 24};
const FixturePrimitive p20 = {20, "OR2", 24};
const FixturePrimitive p30 = {30, "XOR", 24};
const std::string library = library_bytes({p10, p20});
const std::string source = library_bytes({p30});
// D10 and A30 (from the source) on the library.
const std::string deleted = library_bytes({p20});
const std::string added = library_bytes({p10, p20, p30});
const std::string delete_report = deleting({p10}) + new_library_contains(1);
const std::string add_report = adding({p30}) + new_library_contains(3);

RunOptions with_file_size_limit(long bytes) {
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
}

void make_directory(const ScratchDir& dir, const std::string& name) {
    ASSERT_TRUE(std::filesystem::create_directories(dir / name));
}

TEST(OutputLibrary, QuestionsByArgumentCount) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* input;
        std::string questions;  // between the banner and the line break of the output choice
        bool add;
        bool separate;
    };
    const std::string library_q = "\nLibrary name [.PRI]: ", command_q = "\nCommand: ",
                      source_q = "\nAdd from Library [.PRI]: ",
                      output_q = "\nNew Library file [.PRI]: ";
    const Case cases[] = {
        {"delete, 0 arguments",
         {},
         "gates\nd10\n\n",
         library_q + command_q + output_q,
         false,
         false},
        {"delete, 1 argument", {"gates"}, "d10\n\n", command_q + output_q, false, false},
        {"delete, 1 argument, a bad letter typed first",
         {"gates"},
         "x\nd10\n\n",
         command_q + usage_line + command_q + output_q,
         false,
         false},
        {"delete, 1 argument, output named",
         {"gates"},
         "d10\nout\n",
         command_q + output_q,
         false,
         true},
        {"delete, 2 arguments", {"gates", "d10"}, "", "", false, false},
        {"delete, 3 arguments", {"gates", "d10", "out"}, "", "", false, true},
        {"delete, 5 arguments", {"gates", "d10", "out", "more", "more"}, "", "", false, true},
        {"add, 0 arguments",
         {},
         "gates\na\nsrc\n\n",
         library_q + command_q + source_q + output_q,
         true,
         false},
        {"add, 1 argument", {"gates"}, "a\nsrc\n\n", command_q + source_q + output_q, true, false},
        {"add, 0 arguments, bad letters typed first",
         {},
         "gates\nq\n\xE4" "d\nx,5\na\nsrc\n\n",
         library_q + command_q + usage_line + command_q + usage_line + command_q + usage_line +
             command_q + source_q + output_q,
         true,
         false},
        {"add, 2 arguments", {"gates", "a"}, "src\n\n", source_q + output_q, true, false},
        {"add, 2 arguments, output named",
         {"gates", "a"},
         "src\nout\n",
         source_q + output_q,
         true,
         true},
        {"add, 3 arguments", {"gates", "a", "src"}, "", "", true, false},
        {"add, 4 arguments", {"gates", "a", "src", "out"}, "", "", true, true},
        {"add, 5 arguments", {"gates", "a", "src", "out", "more"}, "", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_TRUE(
            succeeded(r, banner + c.questions + "\n" + (c.add ? add_report : delete_report)));
        const std::string& result = c.add ? added : deleted;
        Files expected{{"SRC.PRI", source}};
        if (c.separate) {
            expected.insert({{"GATES.PRI", library}, {"OUT.PRI", result}});
        } else {
            expected.insert({{"GATES.PRI", result}, {"GATES.BAK", library}});
        }
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

TEST(OutputLibrary, OutputNames) {
    struct Case {
        const char* library;  // as named on the command line
        const char* output;
        Files after;
    };
    const Case cases[] = {
        {"GATES", "gates", {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"GATES", "GATES.XYZ", {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"GATES", "./gates", {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"GATES", "C:", {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"GATES", "sub\\", {{"GATES.PRI", library}, {"SUB/GATES.PRI", deleted}}},
        {"GATES", "OUT.XYZ", {{"GATES.PRI", library}, {"OUT.PRI", deleted}}},
        {"GATES", "longoutputname", {{"GATES.PRI", library}, {"LONGOUTP.PRI", deleted}}},
        {"SUB\\GATES", "", {{"SUB/GATES.PRI", deleted}, {"SUB/GATES.BAK", library}}},
        {"SUB\\GATES", "OUT", {{"SUB/GATES.PRI", library}, {"OUT.PRI", deleted}}},
        {"SUB\\GATES", "SUB\\", {{"SUB/GATES.PRI", deleted}, {"SUB/GATES.BAK", library}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " to \"" + c.output + "\"");
        ScratchDir dir;
        make_directory(dir, "SUB");
        const bool in_sub = std::string(c.library) != "GATES";
        dir.put(in_sub ? "SUB/GATES.PRI" : "GATES.PRI", library);
        RunResult r = run_primlib(dir, {c.library, "D10", c.output});
        EXPECT_TRUE(succeeded(r, banner + "\n" + delete_report));
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

// An earlier backup gives way to the old library; an earlier temporary file
// is emptied and becomes the library. Adding to a library that does not
// exist makes no backup, and leaves an earlier one alone.
TEST(OutputLibrary, EarlierBackupAndTemporaryFile) {
    struct Case {
        const char* label;
        bool library_exists;
        std::vector<std::string> arguments;
        std::string report;
        Files after;  // besides the unchanged source
    };
    const Case cases[] = {
        {"delete",
         true,
         {"GATES", "D10"},
         delete_report,
         {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"add",
         true,
         {"GATES", "A", "SRC"},
         add_report,
         {{"GATES.PRI", added}, {"GATES.BAK", library}}},
        {"add to no library",
         false,
         {"GATES", "A", "SRC"},
         adding({p30}) + new_library_contains(1),
         {{"GATES.PRI", source}, {"GATES.BAK", "earlier backup"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        if (c.library_exists) {
            dir.put("GATES.PRI", library);
        }
        dir.put("SRC.PRI", source);
        dir.put("GATES.BAK", "earlier backup");
        dir.put("GATES.PR$", std::string(500, 'x'));
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(succeeded(r, banner + "\n" + c.report));
        Files expected = c.after;
        expected["SRC.PRI"] = source;
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// The library found by another case keeps its own name; the backup gets the
// name as built.
TEST(OutputLibrary, LibraryKeepsItsHostName) {
    struct Case {
        std::vector<std::string> arguments;
        std::string report, result;
    };
    const Case cases[] = {
        {{"GATES", "D10"}, delete_report, deleted},
        {{"gates", "a", "src"}, add_report, added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ScratchDir dir;
        dir.put("gates.pri", library);
        dir.put("src.pri", source);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(succeeded(r, banner + "\n" + c.report));
        EXPECT_TRUE(same_files(
            dir.files(), {{"gates.pri", c.result}, {"GATES.BAK", library}, {"src.pri", source}}));
    }
}

// A directory with a file in it stands at the backup path: the library is
// not replaced, the result stays in the temporary file, and nothing claims
// that the new library was made.
TEST(OutputLibrary, BackupThatCannotBeMade) {
    struct Case {
        std::vector<std::string> arguments;
        std::string shown, result;
    };
    const Case cases[] = {
        {{"GATES", "D10"}, deleting({p10}), deleted},
        {{"GATES", "A", "SRC"}, adding({p30}), added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        make_directory(dir, "GATES.BAK");
        dir.put("GATES.BAK/KEEP", "kept");
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n" + c.shown,
                            "\nUnable to create file GATES.BAK; new library left in GATES.PR$\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library},
                                             {"GATES.PR$", c.result},
                                             {"GATES.BAK/KEEP", "kept"},
                                             {"SRC.PRI", source}}));
    }
}

// A file-size limit makes the writes short: the output keeps what fitted,
// the library stays as it was and no backup is made.
TEST(OutputLibrary, DiskFull) {
    struct Case {
        std::vector<std::string> arguments;
        const char* output;
        std::string shown, written;
    };
    const std::string provisional =  // header with the marker for ID 30, then record 10
        layout({{0, words({3, 10, 20, 30, 1, 3, 0xFFFF})}, {16, record_bytes(p10)}});
    const Case cases[] = {
        {{"GATES", "D10"}, "GATES.PR$", deleting({p10}), deleted.substr(0, 24)},
        {{"GATES", "D10", "OUT"}, "OUT.PRI", deleting({p10}), deleted.substr(0, 24)},
        {{"GATES", "A", "SRC"}, "GATES.PR$", adding({p30}), provisional},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments[1]) + " to " + c.output);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        dir.put("GATES.BAK", "earlier backup");
        RunResult r = run_primlib(dir, c.arguments,
                                  with_file_size_limit(static_cast<long>(c.written.size())));
        EXPECT_TRUE(refused(r, banner + "\n" + c.shown,
                            "\nNo space to create file " + std::string(c.output) + "\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library},
                                             {"GATES.BAK", "earlier backup"},
                                             {c.output, c.written},
                                             {"SRC.PRI", source}}));
    }
}

// What stands at an output path before the run.
enum class Standing { nothing, directory, hard_link, symbolic_link };

// Refused before any file is created, every file as it was: an output that
// cannot be created, an output that reaches the add command's source, and a
// temporary file left as a second name of the library or of the source
// (creating it would empty that file before it is read).
TEST(OutputLibrary, OutputRefused) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Standing standing;
        const char* in_the_way;  // where it stands
        const char* target;      // what a link is another name of
        const char* refusal;
    };
    const Case cases[] = {
        {"temporary path is a directory", {"GATES", "D10"}, Standing::directory, "GATES.PR$",
         nullptr, "\nUnable to create file GATES.PR$\n"},
        {"output path is a directory", {"GATES", "A", "SRC", "OUT"}, Standing::directory,
         "OUT.PRI", nullptr, "\nUnable to create file OUT.PRI\n"},
        {"output is the source", {"GATES", "A", "SRC", "src.xyz"}, Standing::nothing, nullptr,
         nullptr, "\nUnable to create file SRC.PRI: it is the source library\n"},
        {"output reaches the source", {"GATES", "A", "SRC", "./SRC"}, Standing::nothing, nullptr,
         nullptr, "\nUnable to create file ./SRC.PRI: it is the source library\n"},
        {"temporary file a hard link to the library", {"GATES", "D10"}, Standing::hard_link,
         "GATES.PR$", "GATES.PRI", "\nUnable to create file GATES.PR$: it is the library\n"},
        {"temporary file a symbolic link to the library", {"GATES", "A", "SRC"},
         Standing::symbolic_link, "GATES.PR$", "GATES.PRI",
         "\nUnable to create file GATES.PR$: it is the library\n"},
        {"temporary file a symbolic link to the source", {"GATES", "A", "SRC"},
         Standing::symbolic_link, "GATES.PR$", "SRC.PRI",
         "\nUnable to create file GATES.PR$: it is the source library\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        switch (c.standing) {
            case Standing::nothing: break;
            case Standing::directory: make_directory(dir, c.in_the_way); break;
            case Standing::hard_link:
                std::filesystem::create_hard_link(dir / c.target, dir / c.in_the_way);
                break;
            case Standing::symbolic_link:
                std::filesystem::create_symlink(c.target, dir / c.in_the_way);
                break;
        }
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// A FIFO at the temporary path is no file to write a library to: written
// into, it would take the library's bytes away or, once full, wait for ever.
TEST(OutputLibrary, FifoAtTheTemporaryPathIsRefused) {
    ScratchDir dir;
    dir.put("GATES.PRI", library);
    ASSERT_EQ(mkfifo((dir / "GATES.PR$").c_str(), 0666), 0);
    RunResult r = run_primlib(dir, {"GATES", "D10"});
    EXPECT_TRUE(refused(r, banner + "\n", "\nUnable to create file GATES.PR$\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}}));
}

// An output that spells the path of a library that does not exist yet in
// another way is created where the library would be; it is not then read as
// the library.
TEST(OutputLibrary, OutputAtTheMissingLibraryByAnotherSpelling) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out, refusal;
        Files after;
    };
    const Case cases[] = {
        {{"GATES", "A", "SRC", "./GATES"},
         adding({p30}) + new_library_contains(1),
         "",
         {{"GATES.PRI", source}, {"SRC.PRI", source}}},
        {{"GATES", "D10", "./GATES"},
         "",
         "\nFile GATES.PRI not found\n",
         {{"GATES.PRI", ""}, {"SRC.PRI", source}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ScratchDir dir;
        dir.put("SRC.PRI", source);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(ended(r, banner + "\n" + c.out, c.refusal, c.refusal.empty() ? 0 : 1));
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

// The library as the source and as the output: in place.
TEST(OutputLibrary, LibraryAsSourceAndOutput) {
    ScratchDir dir;
    dir.put("GATES.PRI", library);
    RunResult r = run_primlib(dir, {"GATES", "A10", "GATES", "./GATES"});
    EXPECT_TRUE(succeeded(r, banner + "\n" + adding({p10}) + new_library_contains(2)));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {"GATES.BAK", library}}));
}

}  // namespace
}  // namespace primlib::testing
