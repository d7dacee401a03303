// POSIX host: DOS names on a case-sensitive file system.
#include "host.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thermconv {

// The one writing loop of the program, for files, the console and the
// printer's pipe: short writes are continued, interrupted calls repeated.
bool posix_write_all(int fd, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t put = write(fd, next, size);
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

namespace {

using HostName = char[NAME_MAX + 1];

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// The entry of the current directory that a DOS name means: the name itself
// when it exists, else the first entry equal to it ignoring ASCII case, else
// the name itself, for a file to be created. False when the directory could
// not be searched.
bool resolve_name(const char* name, HostName& resolved) {
    std::size_t length = std::strlen(name);
    if (length >= sizeof resolved) {
        return false;
    }
    std::memcpy(resolved, name, length + 1);
    struct stat status;
    if (lstat(name, &status) == 0 || errno != ENOENT) {
        return true;
    }
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            bool complete = errno == 0;
            closedir(directory);
            return complete;
        }
        if (same_ignoring_case(entry->d_name, name)) {
            std::strcpy(resolved, entry->d_name);
            closedir(directory);
            return true;
        }
    }
}

int fd_of(FileHandle file) {
    return static_cast<int>(file);
}

bool posix_open_read(const char* name, FileHandle& file) {
    HostName resolved;
    if (!resolve_name(name, resolved)) {
        return false;
    }
    int fd = open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A directory opens here but can never be read as text.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return false;
    }
    file = FileHandle{fd};
    return true;
}

bool posix_create_file(const char* name, FileHandle& file) {
    HostName resolved;
    if (!resolve_name(name, resolved)) {
        return false;
    }
    int fd = open(resolved, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// Whatever one read gives, 0 bytes at the end; an interrupted read is repeated.
bool read_some(int fd, void* buffer, std::size_t capacity, std::size_t& got) {
    for (;;) {
        ssize_t read_count = read(fd, buffer, capacity);
        if (read_count >= 0) {
            got = static_cast<std::size_t>(read_count);
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool posix_read_file(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(fd_of(file), buffer, capacity, got);
}

bool posix_write_file(FileHandle file, const void* bytes, std::size_t size) {
    return posix_write_all(fd_of(file), bytes, size);
}

bool posix_close_file(FileHandle file) {
    return close(fd_of(file)) == 0;
}

// A missing file is an answer (exists false), any other stat error is not.
bool status_of(const char* name, struct stat& status, bool& exists) {
    HostName resolved;
    if (!resolve_name(name, resolved)) {
        return false;
    }
    exists = stat(resolved, &status) == 0;
    return exists || errno == ENOENT;
}

bool posix_same_file(const char* name_a, const char* name_b, bool& same) {
    struct stat a;
    struct stat b;
    bool a_exists = false;
    bool b_exists = false;
    if (!status_of(name_a, a, a_exists) || !status_of(name_b, b, b_exists)) {
        return false;
    }
    same = a_exists && b_exists && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return true;
}

bool posix_write_console(const char* text, std::size_t length) {
    return posix_write_all(STDOUT_FILENO, text, length);
}

bool posix_read_console(void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(STDIN_FILENO, buffer, capacity, got);
}

}  // namespace

// Defined in printer_posix.cc.
bool posix_open_printer(PrinterHandle& printer);
bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool posix_close_printer(PrinterHandle printer);

Host host = {
    posix_open_read,     posix_create_file,  posix_read_file,    posix_write_file,
    posix_close_file,    posix_same_file,    posix_write_console, posix_read_console,
    posix_open_printer,  posix_write_printer, posix_close_printer,
};

void set_process_policy() {
    for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is `fd` itself, the lower ones being open.
            if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
                break;
            }
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGCHLD, SIG_DFL);
}

}  // namespace thermconv
