// The program as a shell starts it: default signal dispositions, and the
// limits a user may set. A write past the file-size limit is a short write,
// reported like a full disk, never a death by signal.
#include <gtest/gtest.h>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

TEST(ProcessPolicy, FileSizeLimitIsNoSpace) {
    const FixturePrimitive p7 = {7, "INV", 24};
    const std::string library = library_bytes({p7, {9, "NAND2", 26}});
    ScratchDir dir;
    dir.put("GATES.PRI", library);
    RunOptions options;
    options.file_size_limit = 0;
    RunResult r = run_primlib(dir, {"GATES", "D7", "OUT"}, options);
    EXPECT_TRUE(refused(r, banner + "\n" + deleting({p7}), "\nNo space to create file OUT.PRI\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {"OUT.PRI", ""}}));
}

}  // namespace
}  // namespace primlib::testing
