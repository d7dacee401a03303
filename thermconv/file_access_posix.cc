#include "file_access.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thermconv {

namespace {

// Started with standard input or output closed, a file would get that
// number and the console text would be written into it. Such a file is
// moved above them; the console stays closed.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

}  // namespace

FileHandle open_for_reading(const char* path) {
    int fd = above_standard_streams(open(path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) {
        return no_file;
    }
    // A directory opens here but can never be read as text.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return no_file;
    }
    return fd;
}

FileHandle create_file(const char* path) {
    // A write past the file-size limit must come back short and be reported
    // like a full disk, not end the run without a message.
    std::signal(SIGXFSZ, SIG_IGN);
    int fd = above_standard_streams(open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd < 0 ? no_file : fd;
}

long read_bytes(FileHandle file, void* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = read(file, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

bool write_bytes(FileHandle file, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t put = write(file, next, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        next += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool same_file(const char* path_a, const char* path_b) {
    struct stat a, b;
    return stat(path_a, &a) == 0 && stat(path_b, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool close_file(FileHandle file) {
    return close(file) == 0;
}

}  // namespace thermconv
