// The built thermconv --text: the library back as THERMLIB.DAT text that
// the conversion turns into the same bytes, read only; its refusals on
// standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cfloat>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/expectations.h"

namespace thermconv::testing {
namespace {

using test_support::run_program;
using test_support::with_input;
using namespace std::string_literals;

// Puts --text in front, so a test lists only what follows it; an empty list means the default
// library.
RunResult text_run(const ScratchDir& dir, const std::vector<std::string>& arguments, RunOptions options = {}) {
    std::vector<std::string> all = {"--text"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program(THERMCONV_PROGRAM, all, dir.path(), options);
}

TEST(LibraryTextRun, TextConvertsBackToTheSameLibrary) {
    const float infinity = std::numeric_limits<float>::infinity();
    // Reals as people type them, which no single holds exactly.
    ScratchDir typed;
    // The two CAP100N lines are equal names set apart by another entry, so the sort has to bring
    // them together and keep C2 before C3.
    typed.put("THERMLIB.DAT",
              "RES100K   C1   1.0E5     0.125   -55.0    155.0\n"
              "CAP100N   C2   1.0E-7    50.0    -40.0    85.0\n"
              "THERM10K  C9   10000.0   -4.4E-2 3.3e-3   0.1\n"
              "CAP100N   C3   1.0E-7    50.1    -40.0    85.0\n");
    // The answer n declines the listing, so the run ends after writing the library.
    ASSERT_EQ(run_program(THERMCONV_PROGRAM, {}, typed.path(), with_input("n\n")).status, 0);
    // The first library comes from the conversion itself. The next is built byte by byte to hold
    // what typed text seldom gives: zero bytes in names, both infinities, a negative zero, the
    // smallest single and a single that needs nine digits. The last has no entries.
    const std::string libraries[] = {
        typed.get("THERMLIB.LIB"),
        library_bytes({{"\0"s, 1, -0.0f, infinity, -infinity, 1e-45f},
                       {"A\0B"s, -32768, FLT_MAX, 7.038531e-26f, 0.1f, -1e-7f},
                       {"A", 32767},
                       {"\xFFZZZZZZZZ", 5, 1, 2, 3, 4}}),
        library_bytes({}),
    };
    for (const std::string& library : libraries) {
        ScratchDir dir;
        dir.put("THERMLIB.LIB", library);
        // Taken after the library is in place, so the comparison below shows that --text neither
        // changes it nor leaves another file behind.
        const Files before = dir.files();
        RunResult text = text_run(dir, {});
        EXPECT_TRUE(succeeded(text, text.out));
        EXPECT_TRUE(same_files(dir.files(), before));
        // The output goes back in untouched as the conversion's input, and the library written
        // from it must match byte for byte.
        dir.put("THERMLIB.DAT", text.out);
        EXPECT_EQ(run_program(THERMCONV_PROGRAM, {}, dir.path(), with_input("n\n")).status, 0);
        EXPECT_EQ(dir.get("THERMLIB.LIB"), library);
    }
}

TEST(LibraryTextRun, FindsTheLibraryAndSaysWhatIsWrong) {
    // These four reals are held exactly by a single, so the expected text is simply their short
    // form.
    const std::string library = library_bytes({{"R1", 5, 1.5f, 2, -300, 0.25f}});
    const std::string text = "R1        C5 1.5 2 -300 0.25\n";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    // A bare name is found whatever its case, so the default finds thermlib.lib and Parts.LIB
    // finds parts.lib. With a directory in front the case must match. A usage error carries no
    // file name, unlike the other messages.
    const Case cases[] = {
        {"another case", {}, text, ""},
        {"named", {"sub/parts.lib"}, text, ""},
        {"named in another case", {"Parts.LIB"}, text, ""},
        {"named in another case in a directory", {"sub/PARTS.LIB"}, "", "\nsub/PARTS.LIB: not found.\n"},
        {"missing", {"none.lib"}, "", "\nnone.lib: not found.\n"},
        {"a directory", {"sub"}, "", "\nsub: not found.\n"},
        {"a FIFO", {"fifo"}, "", "\nfifo: not found.\n"},
        {"not written by the conversion",
         {"sub/bad.lib"},
         "",
         "\nsub/bad.lib: 59 bytes, where the count 1 takes 30.\n"},
        {"two names", {"sub/parts.lib", "sub/parts.lib"}, "", "\nUsage: thermconv --text [FILE]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("thermlib.lib", library);
        dir.put("sub/parts.lib", library);
        dir.put("parts.lib", library);
        // One entry makes 30 bytes; adding the same bytes less the first gives 30 + 29 = 59, while
        // the count still says 1.
        dir.put("sub/bad.lib", library + library.substr(1));
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so the run
        // has to turn it down rather than hang.
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
        const Files before = dir.files();
        RunResult r = text_run(dir, c.arguments);
        // A case expects either text and status 0 or a message and status 1, so the empty message
        // decides the status.
        EXPECT_TRUE(ended(r, c.out, c.err, c.err.empty() ? 0 : 1));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

TEST(LibraryTextRun, OutputThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    dir.put("THERMLIB.LIB", library_bytes({{"A"}}));
    RunOptions options;
    // The library itself is good, so the failure can come only from writing the text. The message
    // names standard output and not the library.
    options.stdout_full = true;
    EXPECT_TRUE(refused(text_run(dir, {}, options), "", "\nError writing standard output.\n"));
}

}  // namespace
}  // namespace thermconv::testing
