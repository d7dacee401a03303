// Writes the benchmark inputs into the directory given as the argument:
//   FULL.PRI      1000 primitives of 512-byte records, the largest library
//                 whose records all start within paragraph 32767
//   SOURCE.PRI    500 primitives, all of them IDs that FULL.PRI has
//   THERMLIB.DAT  2001 component entries in shuffled name order
#include <cstdio>
#include <string>
#include <vector>

#include "testing/library_builder.h"

using primlib::testing::FixturePrimitive;
using primlib::testing::library_bytes;
using primlib::testing::save_file;

namespace {

std::string library_of(int count, int first_id, int step, int length) {
    std::vector<FixturePrimitive> primitives;
    for (int i = 0; i < count; ++i) {
        int id = first_id + i * step;
        primitives.push_back({static_cast<std::int16_t>(id), "P" + std::to_string(id), length});
    }
    return library_bytes(primitives);
}

std::string component_text(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        int key = (i * 7919) % count;
        text += "C" + std::to_string(key) + " C" + std::to_string(i % 300) + " 1.5e2 -0.25 " +
                std::to_string(i) + ".125 3\r\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_bench_data DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = save_file(dir + "/FULL.PRI", library_of(1000, -1000, 2, 512)) &&
              save_file(dir + "/SOURCE.PRI", library_of(500, -500, 2, 512)) &&
              save_file(dir + "/THERMLIB.DAT", component_text(2001));
    return ok ? 0 : 1;
}
