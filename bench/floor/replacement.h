// The replacement of a library as the changing commands make it: the
// directory locked, the new file written to NAME.PR$ beside the old one with
// its mode and owner, synced, the old one kept as NAME.BAK (linked under a
// temporary name first, so that an existing backup is replaced at once),
// the new one renamed into place and the directory synced.
#pragma once

#include <sys/file.h>

#include "floor.h"

namespace bench_floor {

struct Replacement {
    int dir_fd;
    int old_fd;  // -1 when there is no library yet
    struct stat old_status;
    char name[16];  // NAME.PRI, and its siblings made from it
};

inline void sibling(const Replacement& r, const char* extension, char* path) {
    std::strcpy(path, r.name);
    std::strcpy(path + std::strlen(path) - 3, extension);
}

// Opens the directory, locks it and opens the library if it exists.
inline void begin_replacement(Replacement& r, const char* name) {
    if (std::strlen(name) > 8) {
        errno = ENAMETOOLONG;
        fail(name);
    }
    std::strcpy(r.name, name);
    std::strcat(r.name, ".PRI");
    r.dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.dir_fd < 0 || flock(r.dir_fd, LOCK_EX | LOCK_NB) != 0) {
        fail("the directory");
    }
    r.old_fd = openat(r.dir_fd, r.name, O_RDONLY | O_CLOEXEC);
    if (r.old_fd < 0 && errno != ENOENT) {
        fail(r.name);
    }
    if (r.old_fd >= 0 && fstat(r.old_fd, &r.old_status) != 0) {
        fail(r.name);
    }
}

inline void commit_replacement(Replacement& r, const unsigned char* bytes, std::size_t size) {
    char temporary[16];
    char backup[16];
    char backup_temporary[16];
    sibling(r, "PR$", temporary);
    sibling(r, "BAK", backup);
    sibling(r, "BA$", backup_temporary);
    bool replacing = r.old_fd >= 0;
    int fd = openat(r.dir_fd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd < 0) {
        fail(temporary);
    }
    if (replacing &&
        (fchown(fd, r.old_status.st_uid, r.old_status.st_gid) != 0 || fchmod(fd, r.old_status.st_mode & 07777) != 0)) {
        fail(temporary);
    }
    write_all(fd, bytes, size, temporary);
    sync_and_close(fd, temporary);
    if (replacing) {
        if (close(r.old_fd) != 0 || linkat(r.dir_fd, r.name, r.dir_fd, backup_temporary, 0) != 0 ||
            renameat(r.dir_fd, backup_temporary, r.dir_fd, backup) != 0) {
            fail(backup);
        }
    }
    if (renameat(r.dir_fd, temporary, r.dir_fd, r.name) != 0) {
        fail(r.name);
    }
    sync_and_close(r.dir_fd, "the directory");
}

// Lays out a library of `count` entries: the ids, then each record at the
// next paragraph, its offset noted. `record_of(i, length)` gives entry i.
template <typename RecordOf>
std::size_t build_library(unsigned char* out, int count, const int* ids, RecordOf record_of) {
    std::size_t position = header_size(count);
    std::memset(out, 0, position);
    put_word(out, 0, count);
    for (int i = 0; i < count; ++i) {
        std::size_t length;
        const unsigned char* record = record_of(i, length);
        put_word(out, 2 + 2 * static_cast<std::size_t>(i), ids[i]);
        put_word(out, 2 + 2 * static_cast<std::size_t>(count + i), static_cast<int>(position / paragraph));
        std::memcpy(out + position, record, length);
        std::size_t end = (position + length + paragraph - 1) / paragraph * paragraph;
        std::memset(out + position + length, 0, end - position - length);
        position = end;
        if (position > library_capacity - 5000) {
            errno = EFBIG;
            fail("the new library");
        }
    }
    return position;
}

}  // namespace bench_floor
