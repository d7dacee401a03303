// POSIX host: files by handle and the console.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace thermconv::posix {

bool write_all(int fd, const void* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, static_cast<const char*>(bytes) + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

namespace {

int fd_of(FileHandle file) { return static_cast<int>(file); }

// Whatever one read gives, 0 bytes at the end; an interrupted read is repeated.
bool read_some(int fd, void* buffer, std::size_t capacity, std::size_t& got) {
    for (;;) {
        ssize_t read_count = ::read(fd, buffer, capacity);
        if (read_count >= 0) {
            got = static_cast<std::size_t>(read_count);
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

// Opened without waiting, so that a FIFO or a device named like the file
// cannot hold the run; only a regular file is kept, and read as usual.
bool posix_open_read(const char* name, FileHandle& file) {
    // Another user's link that may_follow refuses is not read through, as
    // the kernel refuses it.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open_by_path(name, flags);
    if (fd < 0 && is_absence(errno)) {
        HostName resolved;
        struct stat status;
        bool exists = false;
        if (!resolve_name(name, resolved, status, exists) || !exists) {
            return false;
        }
        fd = open_by_path(resolved, flags);
    }
    if (fd < 0) {
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
    file = FileHandle{fd};
    return true;
}

bool posix_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(fd_of(file), buffer, capacity, got);
}

bool posix_write(FileHandle file, const void* bytes, std::size_t count) { return write_all(fd_of(file), bytes, count); }

bool posix_sync(FileHandle file) { return fsync(fd_of(file)) == 0; }

// After EINTR the descriptor is closed all the same on this host.
bool posix_close(FileHandle file) { return ::close(fd_of(file)) == 0 || errno == EINTR; }

bool posix_write_console(const char* text, std::size_t length) { return write_all(STDOUT_FILENO, text, length); }

bool posix_write_standard_error(const char* text, std::size_t length) { return write_all(STDERR_FILENO, text, length); }

bool posix_read_console(void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(STDIN_FILENO, buffer, capacity, got);
}

}  // namespace thermconv::posix
