// POSIX host: files by handle, text output and console input.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace primlib::posix {

int fd_of(FileHandle file) { return static_cast<int>(file); }

namespace {

int fd_of(TextStream stream) {
    if (stream == standard_output) {
        return STDOUT_FILENO;
    }
    if (stream == standard_error) {
        return STDERR_FILENO;
    }
    return static_cast<int>(stream);
}

// A large read into pages the run has not touched yet would fault them in
// one by one; asking for them all at once costs one call and spares most of
// the time. It is only a hint: where the kernel does not take it, the read
// faults them in as ever, so its answer is not needed.
void prepare_pages(void* buffer, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t worth_it = 128 * 1024;
    if (count < worth_it) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t start = at - at % page;
    static_cast<void>(madvise(reinterpret_cast<void*>(start), at + count - start, MADV_POPULATE_WRITE));
#else
    static_cast<void>(buffer);
    static_cast<void>(count);
#endif
}

}  // namespace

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

// Only a regular file is read as a library: a FIFO or a device could make
// the open or a transfer wait for ever, so the open does not wait and
// anything else is closed again. The descriptor keeps O_NONBLOCK: reads of a
// regular file ignore it (they wait for the disk all the same), and were a
// read ever to answer EAGAIN, posix_read reports it as a failed read.
Opened posix_open_read(const char* path, FileHandle& file) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Place place;
    const char* name = nullptr;
    bool held = held_directory_of(path, name) >= 0;
    int fd = !held && path_as_written(path, place.name) ? open_by_path(place.name, flags) : -1;
    if (fd < 0 && !place_of(path, place)) {
        return Opened::failed;
    }
    // Another user's link that may_follow refuses is refused as the kernel
    // refuses it.
    if (fd < 0) {
        fd = place.directory == AT_FDCWD ? open_by_path(place.name, flags)
                                         : open_followed(place.directory, place.name, flags);
    }

    if (fd < 0) {
        if (is_absence(errno)) {
            return Opened::absent;
        }
        return errno == EACCES || errno == EPERM ? Opened::refused : Opened::failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        ::close(fd);
        return Opened::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Opened::refused;
    }
    file = FileHandle{fd};
    return Opened::opened;
}

bool posix_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    prepare_pages(buffer, count);
    while (got < count) {
        ssize_t n = ::read(fd_of(file), static_cast<char*>(buffer) + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool posix_write(FileHandle file, const void* bytes, std::size_t count) { return write_all(fd_of(file), bytes, count); }

bool posix_seek(FileHandle file, std::int32_t position) {
    return position >= 0 && lseek(fd_of(file), position, SEEK_SET) == position;
}

bool posix_position(FileHandle file, std::int32_t& position) {
    off_t at = lseek(fd_of(file), 0, SEEK_CUR);
    if (at < 0 || at > INT32_MAX) {
        return false;
    }
    position = static_cast<std::int32_t>(at);
    return true;
}

bool posix_length(FileHandle file, std::int64_t& length) {
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return false;
    }
    length = info.st_size;
    return true;
}

bool posix_sync(FileHandle file) { return fsync(fd_of(file)) == 0; }

bool posix_remove(const char* path) {
    Place place;
    return place_of(path, place) && unlinkat(place.directory, place.name, 0) == 0;
}

// After EINTR the descriptor is closed all the same on this host.
bool posix_close(FileHandle file) { return ::close(fd_of(file)) == 0 || errno == EINTR; }

// CON, the console device, stays the console. Anything but a regular file
// (a FIFO would make the open wait for a reader) is closed again unchanged.
bool posix_open_text(const char* path, TextStream& stream) {
    if (std::strcmp(path, "CON") == 0) {
        stream = standard_output;
        return true;
    }
    HostPath host_name;
    if (!host_path(path, host_name)) {
        return false;
    }
    // A link is followed only where may_follow lets it; in a sticky
    // directory no other user can put another in its place meanwhile.
    int fd = open_by_path(host_name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    stream = TextStream{fd};
    return true;
}

bool posix_write_text(TextStream stream, const char* text, std::size_t length) {
    return write_all(fd_of(stream), text, length);
}

bool posix_close_text(TextStream stream) {
    if (stream == standard_output || stream == standard_error) {
        return true;
    }
    return ::close(fd_of(stream)) == 0 || errno == EINTR;
}

// One answer takes its line and nothing behind it, so that a later reader
// of the same input (the next run fed from one pipe) finds the rest: a
// regular file is read ahead and sought back to the line's end, anything
// else read one byte at a time, as a shell's read does.
ConsoleLine posix_read_line(char* line, std::size_t capacity) {
    struct stat info;
    bool seekable = fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    char chunk[512];
    std::size_t kept = 0;
    bool any = false;
    bool cut = false;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, chunk, seekable ? sizeof chunk : 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ConsoleLine::failed;
        }
        if (got == 0) {
            if (!any) {
                return ConsoleLine::end_of_input;
            }
            break;
        }
        ssize_t used = 0;
        while (used < got && chunk[used] != '\n') {
            if (kept + 1 < capacity) {
                line[kept++] = chunk[used];
            } else {
                cut = true;
            }
            ++used;
        }
        any = true;
        if (used < got) {
            ++used;
            if (used < got && lseek(STDIN_FILENO, used - got, SEEK_CUR) < 0) {
                return ConsoleLine::failed;
            }
            break;
        }
    }
    if (!cut && kept > 0 && line[kept - 1] == '\r') {
        --kept;
    }
    line[kept] = '\0';
    return ConsoleLine::answer;
}

}  // namespace primlib::posix
