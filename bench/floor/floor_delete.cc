// The floor of deleting one primitive in place: floor_delete NAME ID.
#include <cstdlib>

#include "replacement.h"

using namespace bench_floor;

namespace {

// The library is read whole under the lock taken by begin_replacement, and one pass splits its
// entries: matches are printed, the others are remembered by index. build_library then lays the
// kept records out afresh from the old buffer.
unsigned char old_bytes[library_capacity];
unsigned char new_bytes[library_capacity];
int kept_ids[1000];
int kept_entries[1000];
Output console{1, "standard output", 0, {}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        errno = EINVAL;
        fail("usage: floor_delete NAME ID");
    }
    int deleted_id = std::atoi(argv[2]);
    Replacement replacement;
    begin_replacement(replacement, argv[1]);
    // begin_replacement lets only ENOENT through, so errno still holds the reason that fail
    // prints.
    if (replacement.old_fd < 0) {
        fail(replacement.name);
    }
    Library old = library_of(old_bytes, read_all(replacement.old_fd, old_bytes, library_capacity, replacement.name),
                             replacement.name);
    put(console, banner);
    put(console, "\nDelete 1 primitives from the library:\n");
    put(console, table_head);
    int kept = 0;
    for (int i = 0; i < old.count; ++i) {
        std::size_t length;
        const unsigned char* record = record_at(old, i, length);
        // Every entry with this ID is dropped, not just the first. With no match, all are kept and
        // the library is still rewritten.
        if (id_at(old, i) == deleted_id) {
            put_row(console, deleted_id, record);
        } else {
            kept_ids[kept] = id_at(old, i);
            kept_entries[kept++] = i;
        }
    }
    std::size_t size = build_library(new_bytes, kept, kept_ids, [&old](int i, std::size_t& length) {
        return record_at(old, kept_entries[i], length);
    });
    commit_replacement(replacement, new_bytes, size);
    put_count(console, "\nNew library contains ", kept, " primitives\n");
    flush(console);
    return 0;
}
