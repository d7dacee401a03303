// The dialogue of the command driver: banner, questions, names, dispatch.
#include <gtest/gtest.h>

#include "testing/library_builder.h"
#include "testing/run_program.h"

namespace primlib::testing {
namespace {

const std::string banner = "\nMorvel Norlane Primitive Library Manager.\n";

TEST(CommandDriver, UnknownTypedCommandShowsUsageAndAsksAgain) {
    WorkDir dir;
    dir.put("GATES.PRI", empty_library());
    RunResult r = run_program(PRIMLIB_PATH, {"gates"}, dir.path(), with_input("x\nt\n\n"));
    EXPECT_EQ(r.out, banner + "\nCommand: \nUse: T or Dp1[,p2] or A[p1[,p2]]\nCommand: \nList file [CON]: \n"
                     "\nList content of the Morvel Primitive Librairies:\n"
                     "\nLibrary GATES.PRI with modules:\n"
                     "\n ID:     PRIMITIVE NAME:"
                     "\n----------------------------------------------------------------\n"
                     "\nTotal 0 primitives\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace primlib::testing
