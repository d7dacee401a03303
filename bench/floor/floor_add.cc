// The floor of adding a library's primitives in place: floor_add NAME SOURCE
// merges SOURCE.PRI into NAME.PRI (created when missing), a primitive of
// the source replacing one of the same ID.
#include "replacement.h"

using namespace bench_floor;

namespace {

// Both libraries are loaded whole into static buffers, and merge then walks them side by side,
// noting for each output entry its ID, its library and its index there without copying a record.
// build_library reads these three parallel arrays to lay out the new file, and commit_replacement
// puts it on disk. The closing count is printed only after the commit has succeeded.
unsigned char old_bytes[library_capacity];
unsigned char source_bytes[library_capacity];
unsigned char new_bytes[library_capacity];
int merged_ids[1000];
const Library* merged_from[1000];
int merged_entries[1000];
Output console{1, "standard output", 0, {}};

int merge(const Library& old, const Library& source) {
    int count = 0;
    int i = 0;
    int k = 0;
    while (i < old.count || k < source.count) {
        // The merged arrays hold 1000 entries, so the check comes before the store.
        if (count == 1000) {
            errno = EFBIG;
            fail("the new library");
        }
        // Both inputs must ascend by ID. A tie goes to the source and the old entry is skipped:
        // old 1, 3 with source 3, 5 gives 1 from old, then 3 and 5 from source.
        bool from_source = i == old.count || (k < source.count && id_at(source, k) <= id_at(old, i));
        if (from_source && i < old.count && id_at(source, k) == id_at(old, i)) {
            ++i;
        }
        const Library& from = from_source ? source : old;
        int& at = from_source ? k : i;
        merged_ids[count] = id_at(from, at);
        // This keeps an address, so both Library objects must outlive the build_library call.
        merged_from[count] = &from;
        merged_entries[count++] = at++;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strlen(argv[2]) > 8) {
        errno = EINVAL;
        fail("usage: floor_add NAME SOURCE");
    }
    char source_path[16];
    std::strcpy(source_path, argv[2]);
    std::strcat(source_path, ".PRI");
    Replacement replacement;
    begin_replacement(replacement, argv[1]);
    // A missing library stays at count 0, so merge takes every entry from the source.
    Library old{old_bytes, 0, 0};
    if (replacement.old_fd >= 0) {
        old = library_of(old_bytes, read_all(replacement.old_fd, old_bytes, library_capacity, replacement.name),
                         replacement.name);
    }
    int source_fd = openat(replacement.dir_fd, source_path, O_RDONLY | O_CLOEXEC);
    if (source_fd < 0) {
        fail(source_path);
    }
    Library source =
        library_of(source_bytes, read_all(source_fd, source_bytes, library_capacity, source_path), source_path);
    if (close(source_fd) != 0) {
        fail(source_path);
    }
    put(console, banner);
    put_count(console, "\nAdd ", source.count, " primitives to the library:\n");
    put_table(console, source);
    int count = merge(old, source);
    std::size_t size = build_library(new_bytes, count, merged_ids, [](int i, std::size_t& length) {
        return record_at(*merged_from[i], merged_entries[i], length);
    });
    commit_replacement(replacement, new_bytes, size);
    put_count(console, "\nNew library contains ", count, " primitives\n");
    flush(console);
    return 0;
}
