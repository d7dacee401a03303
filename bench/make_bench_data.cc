// Writes the benchmark inputs, and the libraries the commands must produce
// from them, into the directory given as the argument:
//   FULL.PRI        1000 primitives of 512-byte records, the largest library
//                   whose records all start within paragraph 32767
//   SOURCE.PRI      1000 other primitives of the same IDs, to add
//   WILD/L0..L9.PRI ten libraries like FULL.PRI, for the wildcard listing
//   MANY/M000..M999.PRI  1000 small libraries of 10 primitives each, for the
//                   wildcard listing and the changes in large directories
//   THERMLIB.DAT    2000 component entries in shuffled name order
//   DELETED.EXP     FULL.PRI without its last primitive
//   ADDED.EXP       FULL.PRI with every primitive replaced from SOURCE.PRI,
//                   which is also SOURCE.PRI added into a missing library
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/library_builder.h"

using primlib::testing::FixturePrimitive;
using primlib::testing::library_bytes;
using primlib::testing::save_file;

namespace {

constexpr int library_count = 1000;
constexpr int first_id = -1000;
constexpr int id_step = 2;
constexpr int record_length = 512;

std::string library_of(int count, const std::string& name_prefix) {
    std::vector<FixturePrimitive> primitives;
    for (int i = 0; i < count; ++i) {
        int id = first_id + i * id_step;
        primitives.push_back({static_cast<std::int16_t>(id), name_prefix + std::to_string(id), record_length});
    }
    return library_bytes(primitives);
}

std::string component_text(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        int key = (i * 7919) % count;
        text += 'C';
        text +=
            std::to_string(key) + " C" + std::to_string(i % 300) + " 1.5e2 -0.25 " + std::to_string(i) + ".125 3\r\n";
    }
    return text;
}

bool save_wildcard_libraries(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0) {
        return false;
    }
    for (int k = 0; k < 10; ++k) {
        const std::string name = 'L' + std::to_string(k);
        if (!save_file(dir + "/" + name + ".PRI", library_of(library_count, name + "_"))) {
            return false;
        }
    }
    return true;
}

bool save_small_libraries(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0) {
        return false;
    }
    for (int k = 0; k < 1000; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "M%03d", k);
        if (!save_file(dir + "/" + name + ".PRI", library_of(10, std::string(name) + "_"))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_bench_data DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string source = library_of(library_count, "S");
    bool ok = save_file(dir + "/FULL.PRI", library_of(library_count, "P")) && save_file(dir + "/SOURCE.PRI", source) &&
              save_wildcard_libraries(dir + "/WILD") && save_small_libraries(dir + "/MANY") &&
              save_file(dir + "/THERMLIB.DAT", component_text(2000)) &&
              save_file(dir + "/DELETED.EXP", library_of(library_count - 1, "P")) &&
              save_file(dir + "/ADDED.EXP", source);
    if (!ok) {
        std::fprintf(stderr, "make_bench_data: cannot write the files in %s\n", dir.c_str());
    }
    return ok ? 0 : 1;
}
