// Writes the sample libraries into the directory given as the argument.
#include <cstdio>
#include <string>

#include "testing/library_builder.h"

using primlib::testing::FixturePrimitive;
using primlib::testing::library_bytes;
using primlib::testing::save_file;

// Builds three libraries in memory and saves them in turn, stopping at the first save that fails;
// the status is 2 for a wrong argument count and 1 for a failed save. FLIPFLOP.PRI covers the
// edges: the lowest and highest 16-bit IDs, and an empty name in a record of 21 bytes.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample_libraries DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = save_file(dir + "/GATES.PRI",
                              library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}, {12, "NOR3", 40}, {30, "XOR2", 32}})) &&
                    save_file(dir + "/FLIPFLOP.PRI", library_bytes({{-32768, "DLATCH", 21 + 6},
                                                                    {-100, "JKFF", 64},
                                                                    {0, "", 21},
                                                                    {100, "DFFR", 48},
                                                                    {32767, "TFF", 100}})) &&
                    save_file(dir + "/EMPTY.PRI", primlib::testing::empty_library());
    return ok ? 0 : 1;
}
