// Names found ignoring case after the run itself has made, removed or
// renamed names in the directory: each look-up sees the directory as it
// stands then.
#include <gtest/gtest.h>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

const FixturePrimitive p10 = {10, "AN2", 24}, p20 = {20, "OR2", 24}, p30 = {30, "XOR", 24};
const std::string library = library_bytes({p10, p20});

// The earlier backup, found by another case, is replaced by the old library
// under its own name; the earlier temporary file is replaced by the new one,
// which then becomes the library.
TEST(HostNames, RunSeesItsOwnChangesIgnoringCase) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string report;
        Files after;
    };
    const std::string source = library_bytes({p30});
    const Case cases[] = {
        {"delete",
         {"GATES", "D10"},
         deleting({p10}) + new_library_contains(1),
         {{"gates.pri", library_bytes({p20})}, {"gates.bak", library}}},
        {"add",
         {"gates", "a", "src"},
         adding({p30}) + new_library_contains(3),
         {{"gates.pri", library_bytes({p10, p20, p30})}, {"gates.bak", library}, {"Src.Pri", source}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("gates.pri", library);
        dir.put("gates.bak", "earlier backup");
        dir.put("gates.pr$", std::string(500, 'x'));
        dir.put("Src.Pri", source);
        RunResult r = run_primlib(dir, c.arguments);
        EXPECT_TRUE(succeeded(r, banner + "\n" + c.report));
        Files expected = c.after;
        expected["Src.Pri"] = source;
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// With few descriptors left, a look-up or an open that fails is no missing
// file: each run either does what it does without the limit, or ends with a
// message that does not call an existing file missing, every file as it was.
TEST(HostNames, FailuresWithFewDescriptorsAreNoAbsence) {
    const std::string source = library_bytes({p30});
    const std::vector<std::vector<std::string>> commands = {
        {"gates", "t"}, {"gates", "d10"}, {"gates", "a", "src"}, {"gates", "a", "src", "out"}};
    for (const auto& arguments : commands) {
        ScratchDir reference;
        reference.put("gates.pri", library);
        reference.put("src.pri", source);
        const Files before = reference.files();
        const RunResult unlimited = run_primlib(reference, arguments);
        ASSERT_EQ(unlimited.status, 0) << unlimited.err;
        for (long limit = 4; limit <= 12; ++limit) {
            SCOPED_TRACE(arguments[1] + " with " + std::to_string(limit) + " descriptors");
            ScratchDir dir;
            dir.put("gates.pri", library);
            dir.put("src.pri", source);
            RunOptions options;
            options.open_files_limit = limit;
            const RunResult r = run_primlib(dir, arguments, options);
            if (r.status == 127) {
                continue;  // too few for the loader to start the program
            }
            if (r.status == 0) {
                EXPECT_EQ(r.out, unlimited.out);
                EXPECT_TRUE(same_files(dir.files(), reference.files()));
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.find(" not found"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Unable to create file GATES.PRI"), std::string::npos) << r.err;
            EXPECT_TRUE(same_files(dir.files(), before));
        }
    }
}

}  // namespace
}  // namespace primlib::testing
