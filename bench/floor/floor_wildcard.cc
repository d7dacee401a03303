// The floor of the wildcard listing: floor_wildcard LIST_FILE lists every
// *.PRI of the current directory, in the directory's order, into LIST_FILE
// (created or emptied, and not listed itself), the banner on standard output.
#include <dirent.h>

#include "floor.h"

using namespace bench_floor;

namespace {

// The list file is opened first so that its device and inode can be compared with those of each
// library found. The directory is then read once, and each matching file is loaded into the one
// shared buffer and formatted into list before the next file overwrites it.
unsigned char library_bytes[library_capacity];
Output list{-1, "the list file", 0, {}};

// A DOS name NAME.PRI in any case, given back in capitals.
bool is_library_name(const char* name, char* shown) {
    std::size_t length = std::strlen(name);
    // The first dot must stand four characters from the end, so A.PRI and ABCDEFGH.PRI pass this
    // test while A.B.PRI and .PRI do not.
    if (length < 5 || length > 12 || std::strchr(name, '.') != name + length - 4) {
        return false;
    }
    // Running to length inclusive copies the NUL too, so shown needs up to 13 bytes.
    for (std::size_t k = 0; k <= length; ++k) {
        char c = name[k];
        shown[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return std::strcmp(shown + length - 4, ".PRI") == 0;
}

void list_library(int dir_fd, const char* name, const char* shown, const struct stat& list_status) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        fail(name);
    }
    // Comparing device and inode rather than names recognises the list file under any hard link or
    // symbolic link to it.
    if (status.st_dev == list_status.st_dev && status.st_ino == list_status.st_ino) {
        close(fd);
        return;
    }
    Library library = library_of(library_bytes, read_all(fd, library_bytes, library_capacity, name), name);
    if (close(fd) != 0) {
        fail(name);
    }
    put(list, "\nLibrary ");
    put(list, shown);
    put(list, " with modules:\n");
    put_table(list, library);
    put_count(list, "\nTotal ", library.count, " primitives\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        errno = EINVAL;
        fail("usage: floor_wildcard LIST_FILE");
    }
    write_all(1, banner, sizeof banner - 1, "standard output");
    list.fd = open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat list_status;
    if (list.fd < 0 || fstat(list.fd, &list_status) != 0 || ftruncate(list.fd, 0) != 0) {
        fail(argv[1]);
    }
    put(list, "\nList content of the Morvel Primitive Librairies:\n");
    DIR* dir = opendir(".");
    if (!dir) {
        fail(".");
    }
    char shown[16];
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (is_library_name(entry->d_name, shown)) {
            list_library(dirfd(dir), entry->d_name, shown, list_status);
        }
        // readdir returns null both at the end and on error, so errno must be zero before each
        // call to tell them apart; list_library may have changed it.
        errno = 0;
    }
    if (errno != 0 || closedir(dir) != 0) {
        fail(".");
    }
    flush(list);
    if (close(list.fd) != 0) {
        fail(argv[1]);
    }
    return 0;
}
