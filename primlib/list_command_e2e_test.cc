// The list command of the built program: the catalogue, list files, the
// directory search, and how bad or short libraries end the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

// Two primitives, records at paragraphs 1 and 3, 72 bytes in all.
const std::string two_gates = library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}});
const std::string two_gates_rows =
    "-2       NAND2\n"
    " 7       INV\n";

TEST(ListCommand, CatalogueLayout) {
    ScratchDir dir;
    dir.put("EDGES.PRI", library_bytes({{-32768, "MIN", 24},
                                        {-1, "", 21},
                                        {0, "ZERO16", 32},
                                        {12, "NOR3", 40},
                                        {32767, "A_NAME_OF_SOME_LENGTH", 5000}}));
    RunResult r = run_primlib(dir, {"edges", "t"});
    const std::string catalogue = banner +
                                  "\n"
                                  "\nList content of the Morvel Primitive Librairies:\n"
                                  "\nLibrary EDGES.PRI with modules:\n"
                                  "\n ID:     PRIMITIVE NAME:"
                                  "\n----------------------------------------------------------------\n"
                                  "-32768   MIN\n"
                                  "-1       \n"
                                  " 0       ZERO16\n"
                                  " 12      NOR3\n"
                                  " 32767   A_NAME_OF_SOME_LENGTH\n"
                                  "\nTotal 5 primitives\n";
    EXPECT_TRUE(succeeded(r, catalogue));
}

// The list file is created or emptied, named in upper case where its
// directory resolves; a new list file that the pattern matches is not
// listed as a library.
TEST(ListCommand, ListFileGetsTheCatalogue) {
    const std::string catalogue = catalogue_heading + library_listing("GATES.PRI", two_gates_rows, 2);
    const std::string typed = banner + command_question + list_file_question + "\n";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
        std::string list_file;  // host path
    };
    const Case cases[] = {
        {"third argument", {"gates", "t", "out.lst"}, "", listing_start, "OUT.LST"},
        {"typed", {"gates"}, "t\nout.lst\n", typed, "OUT.LST"},
        {"typed without a line end", {"gates"}, "t\nout.lst", typed, "OUT.LST"},
        {"in the resolved directory", {"gates", "t", "lists\\gates.lst"}, "", listing_start, "lists/GATES.LST"},
        {"matched by the pattern", {"*", "t", "out.pri"}, "", listing_start, "OUT.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", two_gates);
        const std::string earlier(500, 'x');  // emptied, not overwritten in front
        dir.put("OUT.LST", earlier);
        std::filesystem::create_directory(dir / "lists");
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_TRUE(succeeded(r, c.out));
        Files expected = {{"GATES.PRI", two_gates}, {"OUT.LST", earlier}};
        expected[c.list_file] = catalogue;
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// CON, the default the question offers, is the console when typed too. A
// list file that cannot be opened, that is no ordinary file (a FIFO would
// make the open wait for a reader for ever), or that is a library being
// listed, is not used: the catalogue goes to the console without a message.
TEST(ListCommand, CatalogueGoesToTheConsole) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out_before_catalogue;
    };
    const Case cases[] = {
        {"CON typed", {"gates"}, "t\ncon\n", banner + command_question + list_file_question + "\n"},
        {"directory that does not exist", {"gates", "t", "nodir\\out.lst"}, "", listing_start},
        {"a directory", {"gates", "t", "adir"}, "", listing_start},
        {"a FIFO", {"gates", "t", "fifo"}, "", listing_start},
        {"the library itself", {"gates", "t", "gates.pri"}, "", listing_start},
        {"the library by another spelling", {"gates", "t", ".\\Gates.Pri"}, "", listing_start},
        {"a library the pattern finds", {"g*", "t", "GATES.PRI"}, "", listing_start},
        {"CON with an extension", {"gates", "t", "con.lst"}, "", listing_start},
        {"CON in a directory", {"gates", "t", "adir\\con"}, "", listing_start},
        {"AUX", {"gates", "t", "aux"}, "", listing_start},
        {"COM1 with an extension", {"gates", "t", "com1.txt"}, "", listing_start},
        {"COM4", {"gates", "t", "com4"}, "", listing_start},
        {"a name ending in a backslash", {"gates", "t", "out\\"}, "", listing_start},
        {"a name ending in a slash", {"gates", "t", "out/"}, "", listing_start},
        {"a star", {"gates", "t", "*.lst"}, "", listing_start},
        {"a question mark", {"gates", "t", "out?"}, "", listing_start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", two_gates);
        std::filesystem::create_directory(dir / "adir");
        ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0666), 0);
        RunOptions options = with_input(c.input);
        options.timeout_seconds = 10;
        RunResult r = run_primlib(dir, c.arguments, options);
        EXPECT_TRUE(
            succeeded(r, c.out_before_catalogue + catalogue_heading + library_listing("GATES.PRI", two_gates_rows, 2)));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}}));
    }
}

// NUL takes the catalogue, in any directory and with any extension, and
// leaves no file; a longer name is no device.
TEST(ListCommand, NulDiscardsTheCatalogue) {
    for (const char* name : {"nul", "NUL.LST", "adir\\nul.txt"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.put("GATES.PRI", two_gates);
        std::filesystem::create_directory(dir / "adir");
        RunResult r = run_primlib(dir, {"gates", "t", name});
        EXPECT_TRUE(succeeded(r, listing_start));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}}));
    }
    ScratchDir dir;
    dir.put("GATES.PRI", two_gates);
    RunResult r = run_primlib(dir, {"gates", "t", "nullfile"});
    EXPECT_TRUE(succeeded(r, listing_start));
    EXPECT_TRUE(same_files(
        dir.files(),
        {{"GATES.PRI", two_gates}, {"NULLFILE", catalogue_heading + library_listing("GATES.PRI", two_gates_rows, 2)}}));
}

// The printer's arguments: the job's title, its pitch and margins.
const std::string catalogue_job =
    "-s\n-t\nPrimitive library catalogue\n-o\ncpi=10\n-o\nlpi=6\n"
    "-o\npage-left=36\n-o\npage-right=36\n-o\npage-top=36\n-o\npage-bottom=36\n";

// The text as the printer gets it: every LF as CR LF.
std::string printed(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return bytes;
}

RunOptions with_stand_in_lp(const ScratchDir& dir) {
    RunOptions options;
    options.path_prefix = dir.aside().string();
    return options;
}

// PRN and LPT1 to LPT3, in any directory and with any extension, print
// the catalogue through the spooler; LPT4 is a file like any other.
TEST(ListCommand, PrinterDevicesPrintTheCatalogue) {
    const std::string catalogue = catalogue_heading + library_listing("GATES.PRI", two_gates_rows, 2);
    for (const char* name : {"prn", "PRN.TXT", "lpt1", "LPT3.LST", "adir\\lpt2"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.put("GATES.PRI", two_gates);
        std::filesystem::create_directory(dir / "adir");
        install_stand_in_lp(dir);
        RunResult r = run_primlib(dir, {"gates", "t", name}, with_stand_in_lp(dir));
        EXPECT_TRUE(succeeded(r, listing_start));
        EXPECT_EQ(lp_arguments(dir), catalogue_job);
        EXPECT_EQ(lp_input(dir), printed(catalogue));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}}));
    }
    ScratchDir dir;
    dir.put("GATES.PRI", two_gates);
    install_stand_in_lp(dir);
    RunResult r = run_primlib(dir, {"gates", "t", "lpt4"}, with_stand_in_lp(dir));
    EXPECT_TRUE(succeeded(r, listing_start));
    EXPECT_FALSE(lp_was_started(dir));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}, {"LPT4", catalogue}}));
}

// A spooler that cannot be started, that fails, or that goes without
// taking the catalogue ends the run with thermconv's messages for them.
TEST(ListCommand, PrinterFailures) {
    struct Case {
        const char* label;
        bool lp_there;
        int status;
        bool reads_input;
        const char* refusal;
    };
    const Case cases[] = {
        {"no lp", false, 0, true, "\nCannot start lp to print the listing.\n"},
        {"lp fails", true, 1, true, "\nPrinting failed: lp did not take the listing.\n"},
        {"lp takes nothing", true, 0, false, "\nPrinting failed: lp did not take the listing.\n"},
    };
    // Large enough that a spooler that reads nothing cannot take it in its pipe.
    std::vector<FixturePrimitive> many;
    for (int id = 1; id <= 1000; ++id) {
        many.push_back({static_cast<std::int16_t>(id), std::string(200, 'N'), 21 + 200});
    }
    const std::string big = library_bytes(many);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("BIG.PRI", big);
        if (c.lp_there) {
            install_stand_in_lp(dir, c.status, c.reads_input);
        }
        RunOptions options = with_stand_in_lp(dir);
        if (!c.lp_there) {
            options.path = dir.aside().string();
        }
        RunResult r = run_primlib(dir, {"big", "t", "prn"}, options);
        EXPECT_TRUE(refused(r, listing_start, c.refusal));
        EXPECT_TRUE(same_files(dir.files(), {{"BIG.PRI", big}}));
    }
}

// A list file named like the one library, which does not exist: the library
// is not found, and the list file that was made for it goes again.
TEST(ListCommand, ListFileInPlaceOfAMissingLibrary) {
    for (const char* list_file : {"X1.PRI", ".\\x1.pri"}) {
        SCOPED_TRACE(list_file);
        ScratchDir dir;
        RunResult r = run_primlib(dir, {"X1", "T", list_file});
        EXPECT_TRUE(refused(r, listing_start, "\nFile X1.PRI not found\n"));
        EXPECT_TRUE(same_files(dir.files(), {}));
    }
}

// The library name's directory is searched for 8.3 .PRI files; only GATES.PRI
// qualifies among the neighbours put beside it.
TEST(ListCommand, PatternListsOnlyOrdinaryLibraryFiles) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        std::string out_before_catalogue;
        std::string shown_path;
    };
    const std::string typed = banner + library_question + command_question + list_file_question + "\n";
    const Case cases[] = {
        {"empty name argument", {"", "t"}, "", listing_start, "GATES.PRI"},
        {"empty typed name", {}, "\n\n\n", typed, "GATES.PRI"},
        {"star", {"*", "t"}, "", listing_start, "GATES.PRI"},
        {"star with extension", {"*.*", "t"}, "", listing_start, "GATES.PRI"},
        {"star at the end", {"ga*", "t"}, "", listing_start, "GATES.PRI"},
        {"star in front", {"*TES", "t"}, "", listing_start, "GATES.PRI"},
        {"question marks", {"g?t?s", "t"}, "", listing_start, "GATES.PRI"},
        {"drive only", {"C:", "t"}, "", listing_start, "C:GATES.PRI"},
        {"directory only", {".\\", "t"}, "", listing_start, ".\\GATES.PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("gates.Pri", two_gates);
        // A ':' or '\\' would make the name read as a drive or a directory.
        for (const char* neighbour : {".HIDDEN.PRI", ".pri", "TOOLONGNM.PRI", "G.A.PRI", "GATES.PRX", "GATES.PRI.BAK",
                                      "GATES.BAK", "q:a.pri", "l\\g.pri"}) {
            dir.put(neighbour, empty_library());
        }
        std::filesystem::create_directory(dir / "DIR.PRI");
        const Files before = dir.files();
        RunResult r = run_primlib(dir, c.arguments, with_input(c.input));
        EXPECT_TRUE(succeeded(
            r, c.out_before_catalogue + catalogue_heading + library_listing(c.shown_path, two_gates_rows, 2)));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

// Which libraries a pattern finds: the directory of a pattern is found
// ignoring case like any other path; LIB.* has no wildcard in its name part,
// so its extension is replaced; without a match only the heading is shown.
TEST(ListCommand, PatternListsTheLibrariesItFinds) {
    struct Case {
        std::string pattern;
        Files libraries;
        std::string listings;
    };
    const Files gates_only = {{"GATES.PRI", two_gates}};
    const Case cases[] = {
        {"sub\\g*",
         {{"Sub/gates.pri", two_gates}, {"GATES.PRI", empty_library()}},
         library_listing("SUB\\GATES.PRI", two_gates_rows, 2)},
        {"lib.*", {{"LIB.PRI", empty_library()}, {"LIBX.PRI", two_gates}}, library_listing("LIB.PRI", "", 0)},
        {"Z*", gates_only, ""},
        {"GATES?", gates_only, ""},
        {"nodir\\*", gates_only, ""},
        {"*.*\\*", gates_only, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ScratchDir dir;
        for (const auto& [name, bytes] : c.libraries) {
            dir.put(name, bytes);
        }
        RunResult r = run_primlib(dir, {c.pattern, "t"});
        EXPECT_TRUE(succeeded(r, listing_start + catalogue_heading + c.listings));
        EXPECT_TRUE(same_files(dir.files(), c.libraries));
    }
}

// The pattern's path fits its field, but not the path of a library found
// with a longer name part: refused, naming that name part.
TEST(ListCommand, FoundLibraryWhosePathDoesNotFitIsRefused) {
    ScratchDir dir;
    const std::string directory(67, 'D');
    dir.put(directory + "/ABCDEFGH.PRI", empty_library());
    RunResult r = run_primlib(dir, {directory + "\\*", "t"});
    EXPECT_TRUE(refused(r, listing_start + catalogue_heading, "\nBad parameter ABCDEFGH\n"));
}

// The catalogue that `out` shows when the directory search, in the file
// system's order, found the libraries of `listings`: any order is right,
// each listed once.
std::string catalogue_in_any_order(const std::string& out, std::vector<std::string> listings) {
    std::string in_the_order_shown;
    std::sort(listings.begin(), listings.end());
    do {
        std::string expected = listing_start + catalogue_heading;
        for (const auto& l : listings) {
            expected += l;
        }
        if (in_the_order_shown.empty() || out == expected) {
            in_the_order_shown = expected;
        }
    } while (std::next_permutation(listings.begin(), listings.end()));
    return in_the_order_shown;
}

TEST(ListCommand, PatternListsEveryMatchingLibrary) {
    ScratchDir dir;
    dir.put("GATES.PRI", two_gates);
    dir.put("EMPTY.PRI", empty_library());
    dir.put("one.pri", library_bytes({{5, "BUF", 21 + 3}}));
    RunResult r = run_primlib(dir, {"", "t"});
    EXPECT_TRUE(succeeded(r, catalogue_in_any_order(r.out, {library_listing("EMPTY.PRI", "", 0),
                                                            library_listing("GATES.PRI", two_gates_rows, 2),
                                                            library_listing("ONE.PRI", " 5       BUF\n", 1)})));
}

// Names that differ only in case are three files here: each is listed from
// its own bytes, under the upper-case name. A host name holding a wildcard
// names no DOS file and is passed over.
TEST(ListCommand, PatternListsEachCaseVariantFromItsOwnFile) {
    ScratchDir dir;
    dir.put("GATES.PRI", two_gates);
    dir.put("gates.pri", empty_library());
    dir.put("Gates.Pri", library_bytes({{5, "BUF", 21 + 3}}));
    dir.put("*.PRI", two_gates);
    dir.put("G?.PRI", two_gates);
    const Files before = dir.files();
    RunResult r = run_primlib(dir, {"*", "t"});
    EXPECT_TRUE(succeeded(r, catalogue_in_any_order(r.out, {library_listing("GATES.PRI", "", 0),
                                                            library_listing("GATES.PRI", two_gates_rows, 2),
                                                            library_listing("GATES.PRI", " 5       BUF\n", 1)})));
    EXPECT_TRUE(same_files(dir.files(), before));
}

// A FIFO named like a library is no library: opening it for reading would
// wait for a writer for ever. The test holds a writer with an empty
// library's bytes in the pipe, so that a FIFO taken for a library would be
// listed instead of waited on.
TEST(ListCommand, LibraryThatCannotBeOpenedIsNotFound) {
    struct Case {
        const char* label;
        std::string library;
        std::string message;
    };
    const Case cases[] = {
        {"missing", "nosuch", "\nFile NOSUCH.PRI not found\n"},
        {"missing directory", "C:\\LIBS\\GATES", "\nFile C:\\LIBS\\GATES.PRI not found\n"},
        {"a directory named like a library", "adir", "\nFile ADIR.PRI not found\n"},
        {"a FIFO named like a library", "fifo", "\nFile FIFO.PRI not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", two_gates);
        std::filesystem::create_directory(dir / "ADIR.PRI");
        ASSERT_EQ(mkfifo((dir / "FIFO.PRI").c_str(), 0666), 0);
        const int writer = open((dir / "FIFO.PRI").c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, empty_library().data(), 16), 16);
        RunResult r = run_primlib(dir, {c.library, "t"});
        close(writer);
        EXPECT_TRUE(refused(r, listing_start + catalogue_heading, c.message));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}}));
    }
}

// Run as an ordinary user, so that the library's missing read permission
// holds.
TEST(ListCommand, UnreadableLibraryIsNotFound) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    ScratchDir dir;
    dir.put("GATES.PRI", two_gates);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "GATES.PRI").c_str(), 0), 0);
    RunOptions as_nobody;
    as_nobody.run_as = nobody;
    RunResult r = run_primlib(dir, {"gates", "t"}, as_nobody);
    EXPECT_TRUE(refused(r, listing_start + catalogue_heading, "\nFile GATES.PRI not found\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", two_gates}}));
}

// A fatal error goes to standard error, never into the list file, and the
// list file keeps what was written before it.
TEST(ListCommand, FatalErrorLeavesTheListFileAsWrittenSoFar) {
    ScratchDir dir;
    const std::string cut = two_gates.substr(0, 60);  // second record cut by the end
    dir.put("GATES.PRI", cut);
    RunResult r = run_primlib(dir, {"gates", "t", "out.lst"});
    EXPECT_TRUE(refused(r, listing_start, "\nEOF encountered in file GATES.PRI\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", cut},
                                         {"OUT.LST", catalogue_heading + library_heading("GATES.PRI") + table_heading +
                                                         "-2       NAND2\n"}}));
}

// Every cut of a small library ends in a fatal error, never a crash: the
// count or the tables cut is an end of file; an offset at or past the end
// is a bad format; a record that begins inside the file but is cut is an
// end of file, after the rows in front of it.
TEST(ListCommand, EveryTruncationEndsInAFatalError) {
    const std::string eof = "\nEOF encountered in file GATES.PRI\n";
    const std::string bad = "\nBad format of GATES.PRI\n";
    for (std::size_t length = 0; length < two_gates.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        ScratchDir dir;
        const std::string cut = two_gates.substr(0, length);
        dir.put("GATES.PRI", cut);
        RunResult r = run_primlib(dir, {"gates", "t"});
        std::string out = listing_start + catalogue_heading + library_heading("GATES.PRI");
        std::string err;
        if (length < 10) {
            err = eof;
        } else if (length <= 48) {
            err = bad;
        } else {
            out += table_heading + "-2       NAND2\n";
            err = eof;
        }
        EXPECT_TRUE(refused(r, out, err));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", cut}}));
    }
}

// Libraries outside the limits of the tables and the record buffer. Count
// and offsets are checked when the tables are loaded, a record when it is
// read, so rows in front of a bad record are shown.
TEST(ListCommand, BadLibraryIsRefused) {
    const std::string tables_read = "";
    const std::string first_row = table_heading + "-2       NAND2\n";
    const std::size_t offset_1 = 8, record_1 = 48;  // second entry's offset word, record
    struct Case {
        const char* label;
        std::string bytes;
        std::string rows_shown;
    };
    const Case cases[] = {
        {"count -1", with_word(two_gates, 0, -1), tables_read},
        {"count 1001", with_word(two_gates + std::string(4016, '\0'), 0, 1001), tables_read},
        {"offset in front of the data area", with_word(two_gates, offset_1, 0), tables_read},
        {"offset at the end of the file", with_word(two_gates + std::string(8, '\0'), offset_1, 5), tables_read},
        {"offset past the end", with_word(two_gates, offset_1, 100), tables_read},
        {"negative offset", with_word(two_gates, offset_1, -1), tables_read},
        {"offset -32768", with_word(two_gates, offset_1, -32768), tables_read},
        {"record length 0", with_word(two_gates, record_1, 0), first_row},
        {"record length 20", with_word(two_gates, record_1, 20), first_row},
        {"record length 5001", with_word(two_gates + std::string(5000, '\0'), record_1, 5001), first_row},
        {"record length 65535", with_word(two_gates, record_1, 0xFFFF), first_row},
        // The record in front leaves a NUL in the buffer just behind this one.
        {"name without NUL", with_byte(library_bytes({{-2, "NAND", 26}, {7, "INV", 24}}), record_1 + 23, 'V'),
         table_heading + "-2       NAND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", c.bytes);
        RunResult r = run_primlib(dir, {"gates", "t"});
        EXPECT_TRUE(refused(r, listing_start + catalogue_heading + library_heading("GATES.PRI") + c.rows_shown,
                            "\nBad format of GATES.PRI\n"));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", c.bytes}}));
    }
}

// The limits themselves are valid: 1000 primitives, records of 5000 and of
// 21 bytes (an empty name); and none at all.
TEST(ListCommand, LibrariesAtTheLimitsAreListed) {
    std::vector<FixturePrimitive> primitives;
    std::string rows;
    for (int i = 0; i < 1000; ++i) {
        const int id = i - 500;
        const std::string name = i == 999 ? "" : 'P' + std::to_string(i);
        primitives.push_back({static_cast<std::int16_t>(id), name, i == 0 ? 5000 : i == 999 ? 21 : 28});
        std::string id_text = id < 0 ? std::to_string(id) : ' ' + std::to_string(id);
        rows += id_text + std::string(8 - id_text.size(), ' ') + " " + name + "\n";
    }
    struct Case {
        const char* label;
        std::string bytes;
        std::string rows;
        int total;
    };
    const Case cases[] = {
        {"1000 primitives", library_bytes(primitives), rows, 1000},
        {"no primitive", empty_library(), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("LIMITS.PRI", c.bytes);
        RunResult r = run_primlib(dir, {"limits", "t"});
        EXPECT_TRUE(succeeded(r, listing_start + catalogue_heading + library_listing("LIMITS.PRI", c.rows, c.total)));
    }
}

}  // namespace
}  // namespace primlib::testing
