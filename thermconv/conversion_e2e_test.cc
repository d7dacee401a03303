// The built thermconv converting THERMLIB.DAT, and its error exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace thermconv {
namespace {

using namespace testing;

// A real too large for a single, such as 1e39, is expected in the library as this value with the
// sign of the text.
constexpr float infinity = std::numeric_limits<float>::infinity();

// One text and the library it must give. The text is a std::string and not a literal because some
// cases hold a zero byte or Ctrl-Z in the middle and need their length kept.
struct ConversionCase {
    const char* label;
    std::string text;
    std::vector<Component> library;  // in name order
};

// Answers the listing question with n, so the run ends after the conversion. The directory stays
// with the caller, who reads THERMLIB.LIB from it afterwards.
RunResult convert(const ScratchDir& dir, const std::string& text) {
    dir.put("THERMLIB.DAT", text);
    return run_thermconv(dir, "n\n");
}

// A name takes at most nine bytes, and what is left of a longer token is read on as the next item.
// ABCDEFGHIJKL thus gives ABCDEFGHI without values and then JKL, while in ABCDEFGHIC7 the tenth
// byte is the C of the entry, so 7 is its number.
TEST(Conversion, WritesTheLibraryInNameOrder) {
    // The C number keeps its low 16 bits: 65537 - 65536 = 1, -32769 + 65536 = 32767, 32768 - 65536
    // = -32768. A real that cannot be read ends its entry, and the scan goes on with names: after
    // "A C1 1" the tokens x, 3 and 4 become names of their own, and byte order then puts 3 and 4
    // before A and x last.
    const ConversionCase cases[] = {
        {"empty", "", {}},
        {"blanks only", " \t\r\n\v\f \n", {}},
        {"one entry", "R1 C5 1.5 2 -3e2 .25\n", {{"R1", 5, 1.5f, 2, -300, 0.25f}}},
        {"names of 9 and 2",
         "ABCDEFGHI C1 1 2 3 4\nAB C2 5 6 7 8\n",
         {{"AB", 2, 5, 6, 7, 8}, {"ABCDEFGHI", 1, 1, 2, 3, 4}}},
        {"12-byte token", "ABCDEFGHIJKL C3 1 2 3 4\n", {{"ABCDEFGHI"}, {"JKL", 3, 1, 2, 3, 4}}},
        {"20-byte token", "ABCDEFGHIJKLMNOPQRST C3 1 2 3 4", {{"ABCDEFGHI"}, {"JKLMNOPQR"}, {"ST", 3, 1, 2, 3, 4}}},
        {"tenth byte is C", "ABCDEFGHIC7 1 2 3 4", {{"ABCDEFGHI", 7, 1, 2, 3, 4}}},
        {"a name without C", "ALPHA\nBETA C2 1 2 3 4\n", {{"ALPHA"}, {"BETA", 2, 1, 2, 3, 4}}},
        {"lower-case c", "X c1 1 2", {{"1"}, {"2"}, {"X"}, {"c1"}}},
        {"signs and blanks around C",
         "A   C  -7 1 2 3 4\nB\tC+8 1 2 3 4\nD\r\n C\n9 1 2 3 4",
         {{"A", -7, 1, 2, 3, 4}, {"B", 8, 1, 2, 3, 4}, {"D", 9, 1, 2, 3, 4}}},
        {"16-bit wrap", "W C65537 0 0 0 0 V C-32769 0 0 0 0 U C32768 0 0 0 0", {{"U", -32768}, {"V", 32767}, {"W", 1}}},
        {"Ctrl-Z ends the text",
         std::string("A C1 1 2 3 4\n\x1A"
                     "B C2 1 2 3 4\n"),
         {{"A", 1, 1, 2, 3, 4}}},
        {"Ctrl-Z inside a name",
         "AB\x1A"
         "CD C1 1 2 3 4",
         {{"AB"}}},
        {"CR LF line ends", "A C1 1 2 3 4\r\nB C2 5 6 7 8\r\n", {{"A", 1, 1, 2, 3, 4}, {"B", 2, 5, 6, 7, 8}}},
        {"byte order of names",
         "b C1 0 0 0 0\nBB C2 0 0 0 0\n\xE9T C3 0 0 0 0\nB C4 0 0 0 0\n1X C5 0 0 0 0\n_ C6",
         {{"1X", 5}, {"B", 4}, {"BB", 2}, {"_", 6}, {"b", 1}, {"\xE9T", 3}}},
        {"entries across and along lines",
         "A\nC\n1\n2 3\n4\n5 B C2 6 7 8 9",
         {{"A", 1, 2, 3, 4, 5}, {"B", 2, 6, 7, 8, 9}}},
        {"a name at the end", "A C1 1 2 3 4 TAIL", {{"A", 1, 1, 2, 3, 4}, {"TAIL"}}},
        {"an entry cut short", "A C1 2", {{"A", 1, 2}}},
        {"a zero byte in a name", std::string("A\0B C1 1 2 3 4", 14), {{std::string("A\0B", 3), 1, 1, 2, 3, 4}}},
        {"a letter for a real", "A C1 1 x 3 4", {{"3"}, {"4"}, {"A", 1, 1}, {"x"}}},
        {"reals outside the single range", "F C0 1e39 -1e39 1e-50 1e-40", {{"F", 0, infinity, -infinity, 0, 1e-40f}}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new directory for each case, so that a library left by the case before cannot pass for
        // this one's.
        ScratchDir dir;
        RunResult run = convert(dir, c.text);
        EXPECT_TRUE(succeeded(run, console_after_conversion(static_cast<int>(c.library.size()))));
        EXPECT_EQ(dir.get("THERMLIB.LIB"), library_bytes(c.library));
    }
}

// The sort must be stable: the first D of the text stays ahead of the second, and D with a zero
// byte and x behind it, read last, follows both.
TEST(Conversion, EqualNamesStayInTheOrderOfTheText) {
    ScratchDir dir;
    // The length is given because the text holds a zero byte: four lines of 13 bytes and one of 15
    // make 67.
    RunResult run =
        convert(dir, std::string("D C1 1 1 1 1\nA C0 0 0 0 0\nD C2 2 2 2 2\nE C3 3 3 3 3\nD\0x C4 4 4 4 4\n", 67));
    EXPECT_TRUE(succeeded(run, console_after_conversion(5)));
    EXPECT_EQ(dir.get("THERMLIB.LIB"), library_bytes({{"A"},
                                                      {"D", 1, 1, 1, 1, 1},
                                                      {"D", 2, 2, 2, 2, 2},
                                                      {std::string("D\0x", 3), 4, 4, 4, 4, 4},
                                                      {"E", 3, 3, 3, 3, 3}}));
}

TEST(Conversion, KeepsTheFirst2000Entries) {
    // In falling name order, so that the sort has to reverse them.
    std::string text;
    // Counting from 2000 down to 0 gives 2001 entries, one more than are kept. N0000 comes last in
    // the text and is the one dropped, though it would sort first.
    for (int i = 2000; i >= 0; --i) {
        char line[40];
        std::snprintf(line, sizeof line, "N%04d C%d %d 0 0 0\n", i, i, i);
        text += line;
    }
    std::vector<Component> library;
    // Starts at 1 because N0000 must be missing from the library.
    for (int i = 1; i <= 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%04d", i);
        library.push_back({name, static_cast<std::int16_t>(i), static_cast<float>(i)});
    }
    ScratchDir dir;
    RunResult run = convert(dir, text);
    EXPECT_TRUE(succeeded(run, console_after_conversion(2000)));
    std::string written = dir.get("THERMLIB.LIB");
    // 2 bytes of count and 28 for each entry: 2 + 28 x 2000 = 56002.
    EXPECT_EQ(written.size(), 56002u);
    EXPECT_EQ(written, library_bytes(library));
}

// What stands at the path of THERMLIB.DAT or THERMLIB.LIB before the run.
enum class Standing { nothing, text, directory, fifo, device, hard_link_to_input, symbolic_link_to_input };

// Returns void because ASSERT_EQ needs it. A failed mkfifo leaves this function only, and the
// calling test goes on.
void place(const ScratchDir& dir, const char* name, Standing standing, const std::string& text) {
    switch (standing) {
        case Standing::nothing: break;
        case Standing::text: dir.put(name, text); break;
        case Standing::directory: std::filesystem::create_directory(dir / name); break;
        case Standing::fifo: ASSERT_EQ(mkfifo((dir / name).c_str(), 0666), 0); break;
        // A link to the device stands in for a device node, which an ordinary user may not create;
        // opening the path follows the link.
        case Standing::device: std::filesystem::create_symlink("/dev/zero", dir / name); break;
        // The input must already be in place, since a hard link needs an existing file.
        case Standing::hard_link_to_input: std::filesystem::create_hard_link(dir / "THERMLIB.DAT", dir / name); break;
        // The target is relative to the directory of the link, so it names the input beside it.
        case Standing::symbolic_link_to_input: std::filesystem::create_symlink("THERMLIB.DAT", dir / name); break;
    }
}

// Refused with every file as it was. Emptying THERMLIB.LIB must never empty
// the text it is made from.
TEST(Conversion, InputOrOutputThatCannotBeUsed) {
    const std::string not_found = "\nFile THERMLIB.DAT not found.\n";
    const std::string not_created = "\nError creating file THERMLIB.LIB.\n";
    struct Case {
        const char* label;
        Standing input;
        Standing output;
        // A reference to one of the strings above, which therefore have to outlive the cases.
        const std::string& message;
    };
    const Case cases[] = {
        {"no input", Standing::nothing, Standing::nothing, not_found},
        {"input a directory", Standing::directory, Standing::text, not_found},
        {"input a FIFO", Standing::fifo, Standing::text, not_found},
        {"input a device", Standing::device, Standing::text, not_found},
        {"output a directory", Standing::text, Standing::directory, not_created},
        {"output a FIFO", Standing::text, Standing::fifo, not_created},
        {"output a device", Standing::text, Standing::device, not_created},
        {"output a hard link to the input", Standing::text, Standing::hard_link_to_input, not_created},
        {"output a symbolic link to the input", Standing::text, Standing::symbolic_link_to_input, not_created},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        // The input goes first because the output may be a link to it.
        place(dir, "THERMLIB.DAT", c.input, "A C1 1 2 3 4\n");
        place(dir, "THERMLIB.LIB", c.output, "old library");
        const Files before = dir.files();
        // A FIFO with a reader, which a write through it would reach.
        const int reader = open((dir / "THERMLIB.LIB").c_str(), O_RDONLY | O_NONBLOCK);
        RunOptions bounded;
        // Opening a FIFO could block and /dev/zero never ends, so a run that does not refuse them
        // is stopped instead of hanging the test.
        bounded.timeout_seconds = 10;
        RunResult run = run_thermconv(dir, "", bounded);
        EXPECT_TRUE(refused(run, conversion_heading + c.message));
        EXPECT_TRUE(same_files(dir.files(), before));
        if (c.output == Standing::fifo) {
            char byte;
            // 0 means no writer is connected and -1 that no data is there; a result of 1 would be
            // a byte the run had sent into the FIFO.
            EXPECT_LE(read(reader, &byte, 1), 0);
        }
        if (reader >= 0) {
            close(reader);
        }
    }
}

// With descriptors 0 and 1 free, the next files opened would get these numbers. Comparing both
// files byte for byte shows that no console text went into them.
TEST(Conversion, ClosedStandardStreamsDoNotMixIntoTheLibrary) {
    ScratchDir dir;
    dir.put("THERMLIB.DAT", "A C1 1 2 3 4\n");
    RunOptions closed;
    closed.stdin_closed = true;
    closed.stdout_closed = true;
    RunResult run = run_thermconv(dir, "", closed);
    EXPECT_TRUE(succeeded(run, ""));
    EXPECT_TRUE(same_files(
        dir.files(), {{"THERMLIB.DAT", "A C1 1 2 3 4\n"}, {"THERMLIB.LIB", library_bytes({{"A", 1, 1, 2, 3, 4}})}}));
}

TEST(Conversion, ShortWriteLeavesTheOldLibraryAndNoTemporary) {
    std::string text;
    // Ten entries, A to J, make a library of 2 + 28 x 10 = 282 bytes, so the limits 100 and 200
    // both cut it short.
    for (char name = 'A'; name < 'K'; ++name) {
        text += std::string(1, name) + " C1 1 2 3 4\n";
    }
    struct Case {
        const char* label;
        std::string text;
        long limit;
    };
    const Case cases[] = {
        {"inside a name", text, 100},
        {"inside a record", text, 200},
        // The count too: an empty library is 2 bytes.
        {"inside the count", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("THERMLIB.DAT", c.text);
        dir.put("THERMLIB.LIB", "old library");
        const Files before = dir.files();
        RunOptions limited;
        limited.file_size_limit = c.limit;
        RunResult run = run_thermconv(dir, "n\n", limited);
        // All the step messages come before the error, as the text was read and sorted before the
        // write failed.
        EXPECT_TRUE(refused(run, conversion_heading + conversion_steps + "\nError writing file THERMLIB.LIB.\n"));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

}  // namespace
}  // namespace thermconv
