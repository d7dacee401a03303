// Where the delete and add commands write, end to end: the questions by
// argument count, the output name rules, the backup and the temporary file
// after success and after each kind of failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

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
    const Case cases[] = {
        {"delete, 0 arguments",
         {},
         "gates\nd10\n\n",
         library_question + command_question + output_question,
         false,
         false},
        {"delete, 1 argument", {"gates"}, "d10\n\n", command_question + output_question, false, false},
        {"delete, 1 argument, a bad letter typed first",
         {"gates"},
         "x\nd10\n\n",
         command_question + usage_line + command_question + output_question,
         false,
         false},
        {"delete, 1 argument, output named", {"gates"}, "d10\nout\n", command_question + output_question, false, true},
        {"delete, 2 arguments", {"gates", "d10"}, "", "", false, false},
        {"delete, 3 arguments", {"gates", "d10", "out"}, "", "", false, true},
        {"delete, 5 arguments", {"gates", "d10", "out", "more", "more"}, "", "", false, true},
        {"add, 0 arguments",
         {},
         "gates\na\nsrc\n\n",
         library_question + command_question + source_question + output_question,
         true,
         false},
        {"add, 1 argument", {"gates"}, "a\nsrc\n\n", command_question + source_question + output_question, true, false},
        {"add, 0 arguments, bad letters typed first",
         {},
         "gates\nq\n\xE4"
         "d\nx,5\na\nsrc\n\n",
         library_question + command_question + usage_line + command_question + usage_line + command_question +
             usage_line + command_question + source_question + output_question,
         true,
         false},
        {"add, 2 arguments", {"gates", "a"}, "src\n\n", source_question + output_question, true, false},
        {"add, 2 arguments, output named", {"gates", "a"}, "src\nout\n", source_question + output_question, true, true},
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
        EXPECT_TRUE(succeeded(r, banner + c.questions + "\n" + (c.add ? add_report : delete_report)));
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

// A second name of the library's file (a hard link, here or in another
// directory) is an output of its own: it gets the new library by its own
// rename, and the library keeps its bytes. Another spelling of the
// library's own entry is in place.
TEST(OutputLibrary, SecondNameOfTheLibraryIsASeparateOutput) {
    struct Case {
        const char* output;
        Files after;
    };
    const Case cases[] = {
        {"SUB\\GATES", {{"GATES.PRI", library}, {"SUB/GATES.PRI", deleted}, {"SUB/OTHER.PRI", library}}},
        {"sub\\other", {{"GATES.PRI", library}, {"SUB/GATES.PRI", library}, {"SUB/OTHER.PRI", deleted}}},
        {"SUB\\..\\GATES",
         {{"GATES.PRI", deleted}, {"GATES.BAK", library}, {"SUB/GATES.PRI", library}, {"SUB/OTHER.PRI", library}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        make_directory(dir, "SUB");
        dir.put("GATES.PRI", library);
        std::filesystem::create_hard_link(dir / "GATES.PRI", dir / "SUB/GATES.PRI");
        std::filesystem::create_hard_link(dir / "GATES.PRI", dir / "SUB/OTHER.PRI");
        RunResult r = run_primlib(dir, {"GATES", "D10", c.output});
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
        {"delete", true, {"GATES", "D10"}, delete_report, {{"GATES.PRI", deleted}, {"GATES.BAK", library}}},
        {"add", true, {"GATES", "A", "SRC"}, add_report, {{"GATES.PRI", added}, {"GATES.BAK", library}}},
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
        EXPECT_TRUE(same_files(dir.files(), {{"gates.pri", c.result}, {"GATES.BAK", library}, {"src.pri", source}}));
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
        EXPECT_TRUE(
            refused(r, banner + "\n" + c.shown, "\nUnable to create file GATES.BAK; new library left in GATES.PR$\n"));
        EXPECT_TRUE(same_files(
            dir.files(),
            {{"GATES.PRI", library}, {"GATES.PR$", c.result}, {"GATES.BAK/KEEP", "kept"}, {"SRC.PRI", source}}));
    }
}

// A file-size limit makes the writes short: the output written so far is
// removed, the library and an existing output stay as they were, and an
// earlier backup is kept.
TEST(OutputLibrary, DiskFull) {
    struct Case {
        std::vector<std::string> arguments;
        const char* output;
        std::string shown, written;  // what fits the limit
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
        dir.put("OUT.PRI", "earlier output");
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments, with_file_size_limit(static_cast<long>(c.written.size())));
        EXPECT_TRUE(refused(r, banner + "\n" + c.shown, "\nNo space to create file " + std::string(c.output) + "\n"));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// What stands at an output path before the run.
enum class Standing { nothing, directory, hard_link, symbolic_link, fifo, device };

void plant(const ScratchDir& dir, Standing standing, const char* in_the_way, const char* target) {
    switch (standing) {
        case Standing::nothing: break;
        case Standing::directory: make_directory(dir, in_the_way); break;
        case Standing::hard_link: std::filesystem::create_hard_link(dir / target, dir / in_the_way); break;
        case Standing::symbolic_link: std::filesystem::create_symlink(target, dir / in_the_way); break;
        case Standing::fifo: ASSERT_EQ(mkfifo((dir / in_the_way).c_str(), 0666), 0); break;
        // The null device's numbers: writing to it would lose the bytes.
        case Standing::device: ASSERT_EQ(mknod((dir / in_the_way).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); break;
    }
}

// Refused before any file is created, every file as it was: an output that
// cannot be created, and an output that reaches the add command's source.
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
        {"temporary path is a directory",
         {"GATES", "D10"},
         Standing::directory,
         "GATES.PR$",
         nullptr,
         "\nUnable to create file GATES.PR$\n"},
        {"output path is a directory",
         {"GATES", "A", "SRC", "OUT"},
         Standing::directory,
         "OUT.PRI",
         nullptr,
         "\nUnable to create file OUT.PRI\n"},
        {"output is the source",
         {"GATES", "A", "SRC", "src.xyz"},
         Standing::nothing,
         nullptr,
         nullptr,
         "\nUnable to create file SRC.PRI: it is the source library\n"},
        {"output reaches the source",
         {"GATES", "A", "SRC", "./SRC"},
         Standing::nothing,
         nullptr,
         nullptr,
         "\nUnable to create file ./SRC.PRI: it is the source library\n"},
        {"output is a FIFO",
         {"GATES", "D10", "OUT"},
         Standing::fifo,
         "OUT.PRI",
         nullptr,
         "\nUnable to create file OUT.PRI\n"},
        {"output is a device",
         {"GATES", "A", "SRC", "OUT"},
         Standing::device,
         "OUT.PRI",
         nullptr,
         "\nUnable to create file OUT.PRI\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        if (c.standing == Standing::device && !running_as_root()) {
            continue;
        }
        plant(dir, c.standing, c.in_the_way, c.target);
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), before));
        if (c.standing == Standing::fifo || c.standing == Standing::device) {
            struct stat info;
            ASSERT_EQ(lstat((dir / c.in_the_way).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & S_IFMT, c.standing == Standing::fifo ? S_IFIFO : S_IFCHR);
        }
    }
}

// A symbolic link can give the file a run reads or replaces the name of the
// run's temporary or backup: the run is refused before it creates anything,
// instead of removing or replacing that file.
TEST(OutputLibrary, FileAtTheRunsOwnNameIsRefused) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* link;  // a symbolic link to `file`
        const char* file;  // holds the bytes that `link` names
        const char* refusal;
    };
    const Case cases[] = {
        {"library at the temporary",
         {"GATES", "D10"},
         "GATES.PRI",
         "GATES.PR$",
         "\nUnable to create file GATES.PR$: it is the library\n"},
        {"library at the backup's temporary",
         {"GATES", "A", "SRC"},
         "GATES.PRI",
         "GATES.BA$",
         "\nUnable to create file GATES.BA$: it is the library\n"},
        {"library at the backup, in other case",
         {"GATES", "D10"},
         "GATES.PRI",
         "gates.bak",
         "\nUnable to create file GATES.BAK: it is the library\n"},
        {"source at the backup",
         {"LIB", "A", "SRC"},
         "SRC.PRI",
         "LIB.BAK",
         "\nUnable to create file LIB.BAK: it is the source library\n"},
        {"source at the output's temporary",
         {"LIB", "A", "SRC", "OUT"},
         "SRC.PRI",
         "OUT.PR$",
         "\nUnable to create file OUT.PR$: it is the source library\n"},
        {"output at its temporary",
         {"LIB", "D10", "OUT"},
         "OUT.PRI",
         "OUT.PR$",
         "\nUnable to create file OUT.PR$: it is the output library\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("LIB.PRI", library);
        if (std::string(c.link) != "SRC.PRI") {
            dir.put("SRC.PRI", source);
        }
        dir.put(c.file, std::string(c.link) == "SRC.PRI" ? source : library);
        std::filesystem::create_symlink(c.file, dir / c.link);
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), before));
        EXPECT_EQ(std::filesystem::read_symlink(dir / c.link), c.file);
    }
}

// A name holding '*' or '?' names no file, even where the host has one of
// that name: the library, output or source is refused at the step that
// would create or open it, and nothing is created.
TEST(OutputLibrary, NameHoldingAWildcardNamesNoFile) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* refusal;
    };
    const Case cases[] = {
        {"library, delete in place", {"*", "D10"}, "\nUnable to create file *.PR$\n"},
        {"library, add in place", {"*", "A", "SRC"}, "\nUnable to create file *.PR$\n"},
        {"library in a directory", {"lib\\g?tes", "D10"}, "\nUnable to create file LIB\\G?TES.PR$\n"},
        {"library, separate output", {"*", "D10", "OUT"}, "\nFile *.PRI not found\n"},
        {"output", {"GATES", "D10", "?"}, "\nUnable to create file ?.PRI\n"},
        {"output of add", {"GATES", "A", "SRC", "*"}, "\nUnable to create file *.PRI\n"},
        {"source", {"GATES", "A", "*"}, "\nFile *.PRI not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        dir.put("*.PRI", source);
        dir.put("?.PRI", source);
        dir.put("LIB/G?TES.PRI", library);
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// The temporary's name is the program's own: whatever another user planted
// there (a link to the library, the source or any file the runner may write,
// a FIFO that would take the bytes away or wait for ever) is removed, never
// written through, and the command works as without it.
TEST(OutputLibrary, WhatStandsAtTheTemporaryIsRemoved) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Standing standing;
        const char* in_the_way;
        const char* target;
        bool add;
        bool separate;
    };
    const Case cases[] = {
        {"hard link to the library", {"GATES", "D10"}, Standing::hard_link, "GATES.PR$", "GATES.PRI", false, false},
        {"symbolic link to the library",
         {"GATES", "A", "SRC"},
         Standing::symbolic_link,
         "GATES.PR$",
         "GATES.PRI",
         true,
         false},
        {"symbolic link to the source",
         {"GATES", "A", "SRC"},
         Standing::symbolic_link,
         "GATES.PR$",
         "SRC.PRI",
         true,
         false},
        {"symbolic link to another file",
         {"GATES", "D10"},
         Standing::symbolic_link,
         "GATES.PR$",
         "VICTIM",
         false,
         false},
        {"hard link to another file", {"GATES", "D10"}, Standing::hard_link, "GATES.PR$", "VICTIM", false, false},
        {"output's, symbolic link to another file",
         {"GATES", "A", "SRC", "OUT"},
         Standing::symbolic_link,
         "OUT.PR$",
         "VICTIM",
         true,
         true},
        {"output's, hard link to another file",
         {"GATES", "D10", "OUT"},
         Standing::hard_link,
         "OUT.PR$",
         "VICTIM",
         false,
         true},
        {"FIFO", {"GATES", "D10"}, Standing::fifo, "GATES.PR$", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        dir.put("VICTIM", "another user's file");
        plant(dir, c.standing, c.in_the_way, c.target);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(succeeded(r, banner + "\n" + (c.add ? add_report : delete_report)));
        Files expected{{"SRC.PRI", source}, {"VICTIM", "another user's file"}};
        const std::string& result = c.add ? added : deleted;
        if (c.separate) {
            expected.insert({{"GATES.PRI", library}, {"OUT.PRI", result}});
        } else {
            expected.insert({{"GATES.PRI", result}, {"GATES.BAK", library}});
        }
        EXPECT_TRUE(same_files(dir.files(), expected));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / c.in_the_way)));
    }
}

// An earlier backup that is a second name of the library, or a symbolic
// link to it, gives way to the old library like any other.
TEST(OutputLibrary, EarlierBackupThatReachesTheLibrary) {
    for (Standing standing : {Standing::hard_link, Standing::symbolic_link}) {
        SCOPED_TRACE(standing == Standing::hard_link ? "hard link" : "symbolic link");
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        plant(dir, standing, "GATES.BAK", "GATES.PRI");
        RunResult r = run_primlib(dir, {"GATES", "D10"});
        EXPECT_TRUE(succeeded(r, banner + "\n" + delete_report));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", deleted}, {"GATES.BAK", library}}));
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "GATES.BAK"));
        EXPECT_FALSE(std::filesystem::exists(dir / "GATES.BA$"));
    }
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
        {{"GATES", "D10", "./GATES"}, "", "\nFile GATES.PRI not found\n", {{"SRC.PRI", source}}},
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

// The names of the files of `dir` and their sizes, without reading them.
std::map<std::string, std::uintmax_t> sizes_in(const ScratchDir& dir) {
    std::map<std::string, std::uintmax_t> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        sizes[entry.path().filename().string()] = entry.file_size();
    }
    return sizes;
}

// A library longer than 2 GiB (its tail a hole) is refused before anything
// is written, never copied cut.
TEST(OutputLibrary, LibraryBeyondTwoGibibytesIsRefused) {
    const std::uintmax_t length = (std::uintmax_t{1} << 31) + 16;
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;
    };
    const Case cases[] = {
        {{"GATES", "D10"}, ""},
        {{"GATES", "D10", "OUT"}, ""},
        {{"GATES", "A", "SRC"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        std::filesystem::resize_file(dir / "GATES.PRI", length);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(refused(r, banner + "\n" + c.shown, "\nBad format of GATES.PRI\n"));
        EXPECT_EQ(sizes_in(dir),
                  (std::map<std::string, std::uintmax_t>{{"GATES.PRI", length}, {"SRC.PRI", source.size()}}));
    }
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// The new library, in place or over an existing output, keeps the
// permissions of the file it replaces (a private library stays private).
TEST(OutputLibrary, NewLibraryTakesTheOldOnesPermissions) {
    struct Case {
        std::vector<std::string> arguments;
        const char* replaced;
        mode_t mode;
        std::string report;
        std::string result;
    };
    const Case cases[] = {
        {{"GATES", "D10"}, "GATES.PRI", 0600, delete_report, deleted},
        {{"GATES", "A", "SRC"}, "GATES.PRI", 0640, add_report, added},
        {{"GATES", "D10", "OUT"}, "OUT.PRI", 0604, delete_report, deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        dir.put("OUT.PRI", "earlier output");
        ASSERT_EQ(chmod((dir / c.replaced).c_str(), c.mode), 0);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(succeeded(r, banner + "\n" + c.report));
        EXPECT_EQ(dir.get(c.replaced), c.result);
        EXPECT_EQ(mode_of(dir / c.replaced), c.mode);
    }
}

// Where the runner may give them (root), the owner and group stay too.
TEST(OutputLibrary, NewLibraryKeepsTheOwner) {
    if (!running_as_root()) {
        GTEST_SKIP() << "gives a file to another user, which needs root";
    }
    ScratchDir dir;
    dir.put("GATES.PRI", library);
    ASSERT_EQ(chown((dir / "GATES.PRI").c_str(), nobody.uid, nobody.gid), 0);
    RunResult r = run_primlib(dir, {"GATES", "D10"});
    EXPECT_TRUE(succeeded(r, banner + "\n" + delete_report));
    struct stat info;
    ASSERT_EQ(stat((dir / "GATES.PRI").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody.uid);
    EXPECT_EQ(info.st_gid, nobody.gid);
    EXPECT_EQ(dir.get("GATES.PRI"), deleted);
}

// Run as an ordinary user, for whom a file's missing write permission
// holds: an output library they may not write stays as it is, while their
// own write-protected library is replaced in place, by renames, as always.
TEST(OutputLibrary, WriteProtectedOutputIsRefused) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    struct Case {
        std::vector<std::string> arguments;
        const char* protected_file;
        std::string out;
        std::string error;
        Files after;
    };
    const Case cases[] = {
        {{"GATES", "D10", "OUT"},
         "OUT.PRI",
         banner + "\n",
         "\nUnable to create file OUT.PRI\n",
         {{"GATES.PRI", library}, {"OUT.PRI", "earlier output"}}},
        {{"GATES", "D10"},
         "GATES.PRI",
         banner + "\n" + delete_report,
         "",
         {{"GATES.PRI", deleted}, {"GATES.BAK", library}, {"OUT.PRI", "earlier output"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protected_file);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("OUT.PRI", "earlier output");
        for (const char* name : {"GATES.PRI", "OUT.PRI"}) {
            ASSERT_EQ(chown((dir / name).c_str(), nobody.uid, nobody.gid), 0);
        }
        ASSERT_EQ(chmod((dir / c.protected_file).c_str(), 0444), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        RunOptions options;
        options.run_as = nobody;
        RunResult r = run_primlib(dir, c.arguments, options);
        EXPECT_TRUE(c.error.empty() ? succeeded(r, c.out) : refused(r, c.out, c.error));
        EXPECT_TRUE(same_files(dir.files(), c.after));
    }
}

// Run as another user than the library's owner, who may read it but not
// write it: the kernel refuses a second name of it, so the backup is a
// copy, and an earlier backup gives way to it.
TEST(OutputLibrary, BackupIsACopyWhereALinkIsRefused) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    for (const char* command : {"D10", "A"}) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        dir.put("GATES.BAK", "earlier backup");
        ASSERT_EQ(chmod((dir / "GATES.PRI").c_str(), 0644), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        RunOptions options;
        options.run_as = nobody;
        const bool add = command[0] == 'A';
        std::vector<std::string> arguments = {"GATES", command};
        if (add) {
            arguments.push_back("SRC");
        }
        RunResult r = run_primlib(dir, arguments, options);
        EXPECT_TRUE(succeeded(r, banner + "\n" + (add ? add_report : delete_report)));
        EXPECT_TRUE(same_files(dir.files(),
                               {{"GATES.PRI", add ? added : deleted}, {"GATES.BAK", library}, {"SRC.PRI", source}}));
    }
}

// A library or output named through a symbolic link is the link's target:
// the target is replaced, the temporary and the backup lie beside it, and
// the link stays a link.
TEST(OutputLibrary, NameThroughASymbolicLinkReplacesItsTarget) {
    struct Link {
        const char* name;
        std::string target;  // as the link holds it; "@" stands for the directory
    };
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::vector<Link> links;  // the first is the name the run is given
        std::string real;         // where the links end, relative to the directory
        Files before;             // besides the source
        Files after;              // besides the source; links are not among the files
    };
    // Longer than a DOS path may be: only the link's own name is one.
    const std::string far = "REAL/" + std::string(90, 'D') + "/GATES.PRI";
    const Case cases[] = {
        {"library, relative target",
         {"GATES", "D10"},
         {{"GATES.PRI", "REAL/GATES.PRI"}},
         "REAL/GATES.PRI",
         {{"REAL/GATES.PRI", library}},
         {{"REAL/GATES.PRI", deleted}, {"REAL/GATES.BAK", library}}},
        {"library, absolute target",
         {"GATES", "A", "SRC"},
         {{"GATES.PRI", "@/REAL/GATES.PRI"}},
         "REAL/GATES.PRI",
         {{"REAL/GATES.PRI", library}},
         {{"REAL/GATES.PRI", added}, {"REAL/GATES.BAK", library}}},
        // The files of the library that bears the link's name stay as they are.
        {"library, target of another name",
         {"GATES", "D10"},
         {{"GATES.PRI", "REAL/current.pri"}},
         "REAL/current.pri",
         {{"REAL/current.pri", library},
          {"REAL/GATES.PRI", "other"},
          {"REAL/GATES.BAK", "other's backup"},
          {"REAL/GATES.PR$", "kept"}},
         {{"REAL/current.pri", deleted},
          {"REAL/CURRENT.BAK", library},
          {"REAL/GATES.PRI", "other"},
          {"REAL/GATES.BAK", "other's backup"},
          {"REAL/GATES.PR$", "kept"}}},
        {"library, target of another name with a backup",
         {"GATES", "D10"},
         {{"GATES.PRI", "REAL/current.pri"}},
         "REAL/current.pri",
         {{"REAL/current.pri", library}, {"REAL/current.bak", "earlier backup"}},
         {{"REAL/current.pri", deleted}, {"REAL/current.bak", library}}},
        {"output, target of another name",
         {"LIB", "D10", "OUT"},
         {{"OUT.PRI", "REAL/Long_Name.pri"}},
         "REAL/Long_Name.pri",
         {{"REAL/Long_Name.pri", "earlier output"}, {"LIB.PRI", library}, {"REAL/OUT.PR$", "kept"}},
         {{"LIB.PRI", library}, {"REAL/Long_Name.pri", deleted}, {"REAL/OUT.PR$", "kept"}}},
        {"library, a link to a link",
         {"GATES", "D10"},
         {{"GATES.PRI", "REAL/LINK.PRI"}, {"REAL/LINK.PRI", "GATES.PRI"}},
         "REAL/GATES.PRI",
         {{"REAL/GATES.PRI", library}},
         {{"REAL/GATES.PRI", deleted}, {"REAL/GATES.BAK", library}}},
        {"output",
         {"LIB", "D10", "OUT"},
         {{"OUT.PRI", "REAL/OUT.PRI"}},
         "REAL/OUT.PRI",
         {{"REAL/OUT.PRI", "earlier output"}, {"LIB.PRI", library}},
         {{"LIB.PRI", library}, {"REAL/OUT.PRI", deleted}}},
        {"library with a long target, to an output",
         {"GATES", "D10", "OUT"},
         {{"GATES.PRI", far}},
         far,
         {{far, library}},
         {{far, library}, {"OUT.PRI", deleted}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        make_directory(dir, "REAL");
        dir.put("SRC.PRI", source);
        for (const auto& [name, bytes] : c.before) {
            dir.put(name, bytes);
        }
        std::vector<std::string> targets;
        for (const Link& link : c.links) {
            std::string target = link.target;
            if (target[0] == '@') {
                target = dir.path().string() + target.substr(1);
            }
            std::filesystem::create_symlink(target, dir / link.name);
            targets.push_back(target);
        }
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Files expected = c.after;
        expected["SRC.PRI"] = source;
        EXPECT_TRUE(same_files(dir.files(), expected));
        const char* given = c.links[0].name;
        EXPECT_EQ(dir.get(given), dir.get(c.real));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / given));
        EXPECT_EQ(std::filesystem::read_symlink(dir / given), targets[0]);
    }
}

// In a sticky directory that every user may write, another user's symbolic
// link at a name the run is to create or replace, or at a directory on its
// path, is not followed, as the kernel would not follow it: the run, root's
// here, is refused, and nothing where the link leads is made or changed. A
// link of the directory's owner is followed as ever; another user's link on
// a list file's path leaves the catalogue on the console.
TEST(OutputLibrary, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    if (!running_as_root()) {
        GTEST_SKIP() << "owns links by another user, which needs root";
    }
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* link;
        const char* victim;  // where the link leads, in the victim's directory
        bool others_link;
        const char* refusal;  // nullptr: the run works
    };
    const Case cases[] = {
        {"new library", {"NEW", "A", "SRC"}, "NEW.PRI", "NEW.PRI", true, "\nUnable to create file NEW.PR$\n"},
        {"separate output", {"GATES", "D10", "OUT"}, "OUT.PRI", "OUT.PRI", true, "\nUnable to create file OUT.PRI\n"},
        {"exact spelling beside the owner's library",
         {"gates", "d10"},
         "GATES.PRI",
         "REAL.PRI",
         true,
         "\nUnable to create file GATES.PR$\n"},
        {"list file", {"GATES", "T", "OUT.LST"}, "OUT.LST", "OUT.LST", true, nullptr},
        {"the directory owner's link", {"GATES", "D10", "OUT"}, "OUT.PRI", "OUT.PRI", false, nullptr},
        {"new library in a linked directory",
         {"DL/NEW", "A", "SRC"},
         "DL",
         "",
         true,
         "\nUnable to create file DL/NEW.PR$\n"},
        {"separate output in a linked directory",
         {"GATES", "D10", "DL/OUT"},
         "DL",
         "",
         true,
         "\nUnable to create file DL/OUT.PRI\n"},
        {"library in a linked directory", {"DL/REAL", "D10"}, "DL", "", true, "\nUnable to create file DL/REAL.PR$\n"},
        {"list file in a linked directory", {"GATES", "T", "DL/OUT.LST"}, "DL", "", true, nullptr},
        {"the directory owner's linked directory", {"GATES", "D10", "DL/OUT"}, "DL", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        const std::filesystem::path victims = dir.aside() / "victim";
        std::filesystem::create_directory(victims);
        dir.put(std::string(c.link) == "GATES.PRI" ? "gates.pri" : "GATES.PRI", library);
        dir.put("SRC.PRI", source);
        ASSERT_TRUE(test_support::write_file(victims / "OUT.PRI", "root's file"));
        ASSERT_TRUE(test_support::write_file(victims / "REAL.PRI", library));
        std::filesystem::create_symlink(victims / c.victim, dir / c.link);
        if (c.others_link) {
            ASSERT_EQ(lchown((dir / c.link).c_str(), nobody.uid, nobody.gid), 0);
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const Files before = dir.files();
        const Files victims_before = test_support::files_below(victims);
        RunResult r = run_primlib(dir, c.arguments);
        if (c.refusal) {
            EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
            EXPECT_TRUE(same_files(dir.files(), before));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        Files victims_after = victims_before;
        if (!c.others_link) {
            victims_after["OUT.PRI"] = deleted;
        }
        EXPECT_TRUE(same_files(test_support::files_below(victims), victims_after));
    }
}

// Reads refuse another user's link in a sticky shared directory as the
// kernel does, each with the step's own message: the library root's run
// names, the libraries a search finds, the source of an add. Nothing is
// made or changed, here or where the link leads.
TEST(OutputLibrary, AnotherUsersLinkInAStickyDirectoryIsNotRead) {
    if (!running_as_root()) {
        GTEST_SKIP() << "owns links by another user, which needs root";
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string out, err;
        int status;
    };
    const Case cases[] = {
        {{"NEW", "T"}, listing_start + catalogue_heading, "\nFile NEW.PRI not found\n", 1},
        {{"--check", "new"}, "NEW.PRI: cannot be read\n", "", 1},
        {{"--check", "*"}, "SRC.PRI: 1 primitives\n", "", 0},
        {{"SRC", "A", "NEW"}, banner + "\n", "\nFile NEW.PRI not found\n", 1},
        {{"SRC", "A", "NEW", "OUT"}, banner + "\n", "\nFile NEW.PRI not found\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        ScratchDir dir;
        const std::filesystem::path victims = dir.aside() / "victim";
        std::filesystem::create_directory(victims);
        ASSERT_TRUE(test_support::write_file(victims / "REAL.PRI", library));
        dir.put("SRC.PRI", source);
        std::filesystem::create_symlink(victims / "REAL.PRI", dir / "NEW.PRI");
        ASSERT_EQ(lchown((dir / "NEW.PRI").c_str(), nobody.uid, nobody.gid), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const Files before = dir.files();
        EXPECT_TRUE(ended(run_primlib(dir, c.arguments), c.out, c.err, c.status));
        EXPECT_TRUE(same_files(dir.files(), before));
        EXPECT_TRUE(same_files(test_support::files_below(victims), {{"REAL.PRI", library}}));
    }
}

// In a sticky directory, another user's file at the name of the run's
// temporary or of the backup's temporary, which the run may not remove, ends
// the run before the new library is written, naming that file; nothing of
// the run is left. Run as the library's owner, an ordinary user.
TEST(OutputLibrary, AnotherUsersFileInTheWayIsNamedBeforeTheLibraryIsWritten) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    for (const char* in_the_way : {"GATES.PR$", "GATES.BA$"}) {
        SCOPED_TRACE(in_the_way);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("GATES.BAK", "earlier backup");
        dir.put(in_the_way, "root's file");
        for (const char* name : {"GATES.PRI", "GATES.BAK"}) {
            ASSERT_EQ(chown((dir / name).c_str(), nobody.uid, nobody.gid), 0);
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const Files before = dir.files();
        RunOptions options;
        options.run_as = nobody;
        RunResult r = run_primlib(dir, {"GATES", "D10"}, options);
        EXPECT_TRUE(refused(r, banner + "\n", "\nUnable to create file " + std::string(in_the_way) + "\n"));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// The extended attributes of a file as a map from name to value.
std::map<std::string, std::string> attributes_of(const std::filesystem::path& path) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    ssize_t length = listxattr(path.c_str(), names, sizeof names);
    for (const char* name = names; length > 0 && name < names + length; name += std::strlen(name) + 1) {
        char value[4096];
        ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
        if (size >= 0) {
            attributes[name] = std::string(value, static_cast<std::size_t>(size));
        }
    }
    return attributes;
}

// An access ACL that also lets nobody read the file, in the kernel's layout:
// a version word, then (tag, permissions, ID) for each entry.
std::string access_acl() {
    std::string acl = words({2, 0});
    const struct {
        int tag, permissions;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF},
                   {0x02, 4, nobody.uid},
                   {0x04, 4, 0xFFFFFFFF},
                   {0x10, 4, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    for (const auto& e : entries) {
        acl += words({static_cast<std::int16_t>(e.tag), static_cast<std::int16_t>(e.permissions),
                      static_cast<std::int16_t>(e.id & 0xFFFF), static_cast<std::int16_t>(e.id >> 16)});
    }
    return acl;
}

// The new library keeps the extended attributes of the file it replaces
// that a user may give (their own and the access ACL), in place and as a
// separate output, and the backup keeps them too.
TEST(OutputLibrary, ReplacementKeepsExtendedAttributes) {
    for (const char* output : {"", "OUT"}) {
        SCOPED_TRACE(output[0] ? "separate output" : "in place");
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("OUT.PRI", "earlier output");
        const std::filesystem::path replaced = dir / (output[0] ? "OUT.PRI" : "GATES.PRI");
        if (setxattr(replaced.c_str(), "user.origin", "lab", 3, 0) != 0) {
            GTEST_SKIP() << "the file system keeps no extended attributes";
        }
        const std::string acl = access_acl();
        ASSERT_EQ(setxattr(replaced.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        const auto before = attributes_of(replaced);
        ASSERT_EQ(before.count("user.origin"), 1u);
        ASSERT_EQ(before.count("system.posix_acl_access"), 1u);
        RunResult r = run_primlib(dir, output[0] ? std::vector<std::string>{"GATES", "D10", output}
                                                 : std::vector<std::string>{"GATES", "D10"});
        EXPECT_TRUE(succeeded(r, banner + "\n" + delete_report));
        EXPECT_EQ(dir.get(replaced.filename().string()), deleted);
        EXPECT_EQ(attributes_of(replaced), before);
        if (!output[0]) {
            EXPECT_EQ(attributes_of(dir / "GATES.BAK"), before);
        }
    }
}

// The program started with its standard output on a pipe that nobody reads
// waits in the table of what it changes, its temporary made. `ignored`, when
// not 0, is a signal it is started ignoring, as under nohup; its standard
// error goes to `errors` where given.
class HeldRun {
public:
    HeldRun(const ScratchDir& dir, std::vector<std::string> arguments, int ignored = 0,
            const std::filesystem::path& errors = "/dev/null") {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        arguments.insert(arguments.begin(), "primlib");
        std::vector<char*> argv;
        for (std::string& word : arguments) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            for (int number : {SIGINT, SIGTERM, SIGHUP}) {
                signal(number, SIG_DFL);
            }
            if (ignored != 0) {
                signal(ignored, SIG_IGN);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int null = open("/dev/null", O_RDWR);
            int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (null < 0 || error < 0 || dup2(null, 0) < 0 || dup2(error, 2) < 0 || dup2(ends[1], 1) < 0 ||
                chdir(dir.path().c_str()) != 0) {
                _exit(126);
            }
            execv(PRIMLIB_PROGRAM, argv.data());
            _exit(127);
        }
        close(ends[1]);
        unread_ = ends[0];
    }
    ~HeldRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (unread_ >= 0) {
            close(unread_);
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Sends `signal_number`, then waits for the end; the raw wait status.
    int end_by(int signal_number) {
        kill(pid_, signal_number);
        waitpid(pid_, &status_, 0);
        return status_;
    }
    void send(int signal_number) const { kill(pid_, signal_number); }
    bool started() const { return pid_ > 0 && unread_ >= 0; }
    // Reads what the run shows, so that it goes on, and waits for its end;
    // the raw wait status.
    int finish() {
        char chunk[1 << 16];
        while (read(unread_, chunk, sizeof chunk) > 0) {
        }
        waitpid(pid_, &status_, 0);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int unread_ = -1;
    int status_ = -1;
};

bool appears(const std::filesystem::path& path) {
    for (int wait = 0; wait < 1000; ++wait) {
        if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An interrupt, a hang-up or a termination while the command runs removes
// its temporary and ends the run by that signal; the library and an existing
// output stay as they were.
TEST(OutputLibrary, InterruptRemovesTheTemporary) {
    // Names long enough that the table fills the pipe many times over.
    auto primitives = numbered_primitives(1, 100, 4100);
    for (auto& p : primitives) {
        p.name += std::string(4000, 'N');
    }
    const std::string big = library_bytes(primitives);
    struct Case {
        int signal_number;
        std::vector<std::string> arguments;
        const char* temporary;
    };
    // Every signal that ends the run by default and may be caught. No core file.
    const rlimit no_core{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    const Case cases[] = {
        {SIGINT, {"GATES", "D1,99"}, "GATES.PR$"},       {SIGTERM, {"GATES", "D1,99", "OUT"}, "OUT.PR$"},
        {SIGHUP, {"GATES", "A", "GATES"}, "GATES.PR$"},  {SIGQUIT, {"GATES", "D1,99"}, "GATES.PR$"},
        {SIGUSR1, {"GATES", "D1,99", "OUT"}, "OUT.PR$"}, {SIGUSR2, {"GATES", "A", "GATES"}, "GATES.PR$"},
        {SIGALRM, {"GATES", "D1,99"}, "GATES.PR$"},      {SIGVTALRM, {"GATES", "D1,99"}, "GATES.PR$"},
        {SIGPROF, {"GATES", "D1,99", "OUT"}, "OUT.PR$"}, {SIGXCPU, {"GATES", "A", "GATES"}, "GATES.PR$"},
        {SIGRTMIN, {"GATES", "D1,99"}, "GATES.PR$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        ScratchDir dir;
        dir.put("GATES.PRI", big);
        dir.put("OUT.PRI", "earlier output");
        dir.put("GATES.BAK", "earlier backup");
        const Files before = dir.files();
        HeldRun run(dir, c.arguments);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(appears(dir / c.temporary));
        int status = run.end_by(c.signal_number);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// Where runs cannot be serialized, another run may put its own temporary at
// the name of this run's: this run never renames it into place, and its
// message promises no new library left there.
TEST(OutputLibrary, TemporaryReplacedByAnotherRunIsNotRenamed) {
    auto primitives = numbered_primitives(1, 100, 4100);
    for (auto& p : primitives) {
        p.name += std::string(4000, 'N');
    }
    const std::string big = library_bytes(primitives);
    for (const char* output : {"", "OUT"}) {
        SCOPED_TRACE(output);
        ScratchDir dir;
        dir.put("GATES.PRI", big);
        const std::string temporary = output[0] ? "OUT.PR$" : "GATES.PR$";
        const std::filesystem::path errors = dir.aside() / "errors";
        HeldRun run(
            dir,
            output[0] ? std::vector<std::string>{"GATES", "D1,99", output} : std::vector<std::string>{"GATES", "D1,99"},
            0, errors);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(appears(dir / temporary));
        std::filesystem::remove(dir / temporary);
        dir.put(temporary, "another run's library");
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(dir.get("GATES.PRI"), big);
        EXPECT_EQ(dir.get(temporary), "another run's library");
        EXPECT_FALSE(dir.has("OUT.PRI"));
        const std::string shown = output[0] ? "OUT.PRI" : "GATES.PRI";
        EXPECT_EQ(test_support::read_file(errors), "\nUnable to create file " + shown + "\n");
    }
}

// A run started ignoring the hang-up (under nohup) keeps ignoring it: the
// hang-up, pending first, is dropped, and the termination after it ends the
// run, removing the temporary.
TEST(OutputLibrary, HangUpIgnoredFromTheStartStaysIgnored) {
    auto primitives = numbered_primitives(1, 100, 4100);
    for (auto& p : primitives) {
        p.name += std::string(4000, 'N');
    }
    ScratchDir dir;
    dir.put("GATES.PRI", library_bytes(primitives));
    const Files before = dir.files();
    HeldRun run(dir, {"GATES", "D1,99"}, SIGHUP);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(appears(dir / "GATES.PR$"));
    run.send(SIGHUP);
    int status = run.end_by(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(same_files(dir.files(), before));
}

}  // namespace
}  // namespace primlib::testing
