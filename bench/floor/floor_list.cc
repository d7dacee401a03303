// The floor of the listing of one library: floor_list NAME [LIST_FILE]
// lists NAME.PRI to standard output, or into LIST_FILE (created or emptied,
// never when it is the library itself) with the banner on standard output.
#include "floor.h"

using namespace bench_floor;

namespace {

unsigned char library_bytes[library_capacity];
Output console{1, "standard output", 0, {}};
Output list{-1, "the list file", 0, {}};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strlen(argv[1]) > 8) {
        errno = EINVAL;
        fail("usage: floor_list NAME [LIST_FILE]");
    }
    char path[16];
    std::strcpy(path, argv[1]);
    std::strcat(path, ".PRI");
    int library_fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat library_status;
    if (library_fd < 0 || fstat(library_fd, &library_status) != 0) {
        fail(path);
    }
    Output* out = &console;
    if (argc == 3) {
        put(console, banner);
        flush(console);
        list.fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        struct stat list_status;
        if (list.fd < 0 || fstat(list.fd, &list_status) != 0) {
            fail(argv[2]);
        }
        if (list_status.st_dev == library_status.st_dev && list_status.st_ino == library_status.st_ino) {
            errno = EEXIST;
            fail(argv[2]);
        }
        if (ftruncate(list.fd, 0) != 0) {
            fail(argv[2]);
        }
        out = &list;
    } else {
        put(console, banner);
    }
    Library library = library_of(library_bytes, read_all(library_fd, library_bytes, library_capacity, path), path);
    if (close(library_fd) != 0) {
        fail(path);
    }
    put(*out, "\nList content of the Morvel Primitive Librairies:\n\nLibrary ");
    put(*out, path);
    put(*out, " with modules:\n");
    put_table(*out, library);
    put_count(*out, "\nTotal ", library.count, " primitives\n");
    flush(*out);
    if (out == &list && close(list.fd) != 0) {
        fail(argv[2]);
    }
    return 0;
}
