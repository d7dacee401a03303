// POSIX host: DOS names on a case-sensitive file system.
#include "host.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
using HostPath = char[PATH_MAX];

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

bool copy_name(const char* name, char* to, std::size_t capacity) {
    std::size_t length = std::strlen(name);
    if (length >= capacity) {
        return false;
    }
    std::memcpy(to, name, length + 1);
    return true;
}

// The outcome of each directory search, kept for the run: the run uses few
// names, and the directory is read at most once for each.
struct SearchedName {
    HostName name;
    HostName found;
};
SearchedName searched_names[4];
int searched_count = 0;

const SearchedName* searched_before(const char* name) {
    for (int i = 0; i < searched_count; ++i) {
        if (std::strcmp(searched_names[i].name, name) == 0) {
            return &searched_names[i];
        }
    }
    return nullptr;
}

// The first entry of the current directory equal to `name` ignoring ASCII
// case, else the name itself. False when the directory could not be read.
bool search_directory(const char* name, HostName& found) {
    if (const SearchedName* before = searched_before(name)) {
        return copy_name(before->found, found, sizeof found);
    }
    if (!copy_name(name, found, sizeof found)) {
        return false;
    }
    // A directory the user may not read holds no other spelling they
    // could use.
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return errno == EACCES;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                closedir(directory);
                return false;
            }
            break;
        }
        if (same_ignoring_case(entry->d_name, name)) {
            std::strcpy(found, entry->d_name);
            break;
        }
    }
    closedir(directory);
    if (searched_count < static_cast<int>(std::size(searched_names))) {
        SearchedName& kept = searched_names[searched_count++];
        std::strcpy(kept.name, name);
        std::strcpy(kept.found, found);
    }
    return true;
}

// The entry of the current directory that a DOS name means: the name itself
// when it exists, else the first entry equal to it ignoring ASCII case, else
// the name itself, for a file to be created. `status` is the entry's own
// (a link not followed) when `exists`. False when that cannot be told.
bool resolve_name(const char* name, HostName& resolved, struct stat& status, bool& exists) {
    if (!copy_name(name, resolved, sizeof resolved)) {
        return false;
    }
    // A name that had to be searched for keeps what the search found.
    if (searched_before(name) == nullptr) {
        exists = lstat(name, &status) == 0;
        if (exists || errno != ENOENT) {
            return exists;
        }
    }
    if (!search_directory(name, resolved)) {
        return false;
    }
    exists = std::strcmp(resolved, name) != 0 && lstat(resolved, &status) == 0;
    return exists || errno == ENOENT || std::strcmp(resolved, name) == 0;
}

int fd_of(FileHandle file) {
    return static_cast<int>(file);
}

// Opened without waiting, so that a FIFO or a device named like the file
// cannot hold the run; only a regular file is kept, and read as usual.
bool posix_open_read(const char* name, FileHandle& file) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        HostName resolved;
        struct stat status;
        bool exists = false;
        if (!resolve_name(name, resolved, status, exists) || !exists) {
            return false;
        }
        fd = open(resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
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

bool posix_read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(fd_of(file), buffer, capacity, got);
}

bool posix_write(FileHandle file, const void* bytes, std::size_t size) {
    return posix_write_all(fd_of(file), bytes, size);
}

bool posix_sync(FileHandle file) {
    return fsync(fd_of(file)) == 0;
}

bool posix_close(FileHandle file) {
    return close(fd_of(file)) == 0;
}

// A missing file is an answer (exists false), any other error is not.
bool status_of(const char* name, struct stat& status, bool& exists) {
    HostName resolved;
    if (!resolve_name(name, resolved, status, exists)) {
        return false;
    }
    if (exists && S_ISLNK(status.st_mode)) {
        exists = stat(resolved, &status) == 0;
        return exists || errno == ENOENT;
    }
    return true;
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

// The replacement under way. The signal handler reads the temporary's path
// only while temporary_may_exist is set, and it is set only after the path
// is complete.
struct Replacement {
    HostPath target;
    HostPath temporary;
    bool under_way = false;
    int directory = -1;  // the target's directory, open and locked; -1 where it cannot be read
    int lock_file = -1;  // the lock file in it, where there is one
    dev_t device = 0;    // the temporary the run made
    ino_t inode = 0;
};
Replacement replacement;
volatile sig_atomic_t temporary_may_exist = 0;

void set_temporary_may_exist(bool may_exist) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporary_may_exist = may_exist ? 1 : 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" void remove_temporary_and_end(int signal_number) {
    if (temporary_may_exist) {
        unlink(replacement.temporary);
    }
    // The default action is back (SA_RESETHAND); the signal raised here is
    // delivered as soon as the handler returns.
    raise(signal_number);
}

// The signals that end the run by default and that another process, the
// terminal or a limit sends it: each removes the temporary first. The
// faults of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
// SIGSYS, SIGABRT) keep their default, a core for the post-mortem: a crash
// is like a kill.
const int interrupts[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

template <typename Action>
void for_each_interrupt(Action action) {
    for (int signal_number : interrupts) {
        action(signal_number);
    }
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        action(signal_number);
    }
#endif
}

// Installs `handler` for the interrupts. A run started with one of them
// ignored (in the background, under nohup) keeps ignoring it. They are held
// meanwhile, so that one arriving then meets the disposition that stands
// after, and the handler meets none it was not meant for.
void handle_interrupts(void (*handler)(int)) {
    sigset_t held, before;
    sigemptyset(&held);
    for_each_interrupt([&held](int signal_number) { sigaddset(&held, signal_number); });
    bool holding = sigprocmask(SIG_BLOCK, &held, &before) == 0;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = held;
    action.sa_flags = SA_RESETHAND;
    for_each_interrupt([&action](int signal_number) {
        struct sigaction previous;
        if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal_number, &previous, nullptr);
        }
    });
    if (holding) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
}

// A symbolic link in a sticky directory that every user may write is
// followed only when it is the user's own or the directory owner's, as the
// kernel's protection of such links has it (fs.protected_symlinks), whether
// or not that protection is on: another user's link there must not lead a
// run to create or replace a file elsewhere.
bool may_follow(const char* link, const struct stat& link_status) {
    HostPath directory;
    const char* slash = std::strrchr(link, '/');
    std::size_t length = slash == nullptr ? 0 : slash == link ? 1 : static_cast<std::size_t>(slash - link);
    std::memcpy(directory, length == 0 ? "." : link, length == 0 ? 1 : length);
    directory[length == 0 ? 1 : length] = '\0';
    struct stat info;
    if (stat(directory, &info) != 0) {
        return false;
    }
    bool shared = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
    return !shared || link_status.st_uid == geteuid() || link_status.st_uid == info.st_uid;
}

// Follows `target`, whose own status is `status`, through its links to the
// file they end at, which need not exist yet: a link whose target is
// missing is where the new file is made.
bool follow_links(HostPath& target, struct stat& status, bool& exists) {
    for (int hops = 0; exists && S_ISLNK(status.st_mode); ++hops) {
        if (!may_follow(target, status)) {
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(target, text, sizeof text);
        if (length < 0 || static_cast<std::size_t>(length) == sizeof text || hops == 40) {
            return false;
        }
        const char* slash = std::strrchr(target, '/');
        std::size_t kept = text[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
        if (kept + static_cast<std::size_t>(length) >= sizeof target) {
            return false;
        }
        std::memcpy(target + kept, text, static_cast<std::size_t>(length));
        target[kept + static_cast<std::size_t>(length)] = '\0';
        exists = lstat(target, &status) == 0;
        if (!exists && errno != ENOENT) {
            return false;
        }
    }
    return true;
}

// The target is what the name leads to: the file itself, or the end of a
// link. The temporary lies beside it, named after it with its last
// character replaced by '$' (THERMLIB.LI$ beside THERMLIB.LIB).
bool plan_replacement(const char* name, struct stat& status, bool& exists, HostPath& directory) {
    HostName resolved;
    if (!resolve_name(name, resolved, status, exists) ||
        !copy_name(resolved, replacement.target, sizeof replacement.target) ||
        !follow_links(replacement.target, status, exists)) {
        return false;
    }
    const char* slash = std::strrchr(replacement.target, '/');
    const char* base = slash == nullptr ? replacement.target : slash + 1;
    std::size_t length = std::strlen(replacement.target);
    if (*base == '\0' || replacement.target[length - 1] == '$') {
        return false;
    }
    std::memcpy(replacement.temporary, replacement.target, length + 1);
    replacement.temporary[length - 1] = '$';
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        std::size_t directory_length = slash == replacement.target ? 1 : static_cast<std::size_t>(slash - replacement.target);
        std::memcpy(directory, replacement.target, directory_length);
        directory[directory_length] = '\0';
    }
    return true;
}

// Waits for the lock of `fd`. A file system without locks (EBADF where they
// are emulated by byte-range locks, which want a file open for writing) is
// used as it is.
bool lock_descriptor(int fd) {
    while (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOLCK || errno == EINVAL || errno == EBADF) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A directory that the user may write but not read cannot be opened to lock
// it; the lock file in it serves instead, opened by its name alone, never
// followed, and made by the first run that needs it. A run that may open
// the directory locks it and an existing lock file both, so that the users
// of one directory all meet, whichever they may do in it. With `create`
// false a missing one is passed over; false when it cannot be opened, or is
// no regular file.
bool open_lock_file(const char* directory, bool create, int& lock_file) {
    HostPath path;
    if (std::snprintf(path, sizeof path, "%s/.thermconv.lock", directory) >= static_cast<int>(sizeof path)) {
        return false;
    }
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        fd = open(path, flags);
        if (fd < 0 && errno == ENOENT) {
            if (!create) {
                return true;
            }
            fd = open(path, flags | O_CREAT | O_EXCL, 0644);
        }
        if (fd < 0 && errno != ENOENT && errno != EEXIST) {
            return false;
        }
    }
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        fd = -1;
    }
    lock_file = fd;
    return fd >= 0;
}

// Other runs that replace a file in the directory wait here; the lock ends
// with the process, however it ends.
bool open_and_lock(const char* path, int& directory) {
    directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return errno == EACCES && open_lock_file(path, true, replacement.lock_file) &&
               lock_descriptor(replacement.lock_file);
    }
    if (!lock_descriptor(directory) || !open_lock_file(path, false, replacement.lock_file) ||
        !lock_descriptor(replacement.lock_file)) {
        close(directory);
        directory = -1;
        return false;
    }
    return true;
}

// Whatever stands at the temporary's name is removed, never followed, and
// the temporary is made anew, so that nothing planted there can take the
// bytes.
int create_fresh(const char* path) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(path) == 0) {
        fd = open(path, flags, 0666);
    }
    return fd;
}

// The file replaced must be a regular file that the run may write; the new
// one keeps its mode and, where permitted, its owner and group.
bool may_replace(const struct stat& existing) {
    return S_ISREG(existing.st_mode) && faccessat(AT_FDCWD, replacement.target, W_OK, AT_EACCESS) == 0;
}

// The extended attributes that a user may give a file: their own (user.*)
// and its access ACL. The others belong to the system or to its security.
bool is_kept_attribute(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}

// The file system keeps none, or the user may not give this one.
bool attribute_passed_over(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EACCES || error == ENODATA;
}

// Room for the longest list of names and the largest value a file may have.
char attribute_names[64 * 1024];
unsigned char attribute_value[64 * 1024];

// The new file takes the extended attributes of the one it replaces, as it
// takes its mode and owner.
bool take_extended_attributes(int fd, const char* model_name) {
    ssize_t length = listxattr(model_name, attribute_names, sizeof attribute_names);
    if (length < 0) {
        return attribute_passed_over(errno);
    }
    for (const char* name = attribute_names; name < attribute_names + length; name += std::strlen(name) + 1) {
        if (!is_kept_attribute(name)) {
            continue;
        }
        ssize_t size = getxattr(model_name, name, attribute_value, sizeof attribute_value);
        if (size < 0 && !attribute_passed_over(errno)) {
            return false;
        }
        if (size >= 0 && fsetxattr(fd, name, attribute_value, static_cast<std::size_t>(size), 0) != 0 &&
            !attribute_passed_over(errno)) {
            return false;
        }
    }
    return true;
}

bool take_over_permissions(int fd, const struct stat& existing) {
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) {
            return false;
        }
        if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM &&
            errno != EINVAL) {
            return false;
        }
    }
    return fchmod(fd, existing.st_mode & 07777) == 0;
}

void end_replacement() {
    set_temporary_may_exist(false);
    replacement.under_way = false;
    if (replacement.directory >= 0) {
        close(replacement.directory);
        replacement.directory = -1;
    }
    if (replacement.lock_file >= 0) {
        close(replacement.lock_file);
        replacement.lock_file = -1;
    }
}

bool posix_create_temporary(const char* name, FileHandle& file) {
    if (replacement.under_way) {
        return false;
    }
    struct stat existing;
    bool exists = false;
    HostPath directory;
    if (!plan_replacement(name, existing, exists, directory) || !open_and_lock(directory, replacement.directory)) {
        end_replacement();
        return false;
    }
    replacement.under_way = true;
    if (exists && !may_replace(existing)) {
        end_replacement();
        return false;
    }
    set_temporary_may_exist(true);
    int fd = create_fresh(replacement.temporary);
    struct stat made;
    if (fd >= 0 && fstat(fd, &made) != 0) {
        close(fd);
        unlink(replacement.temporary);
        fd = -1;
    }
    if (fd < 0) {
        end_replacement();
        return false;
    }
    replacement.device = made.st_dev;
    replacement.inode = made.st_ino;
    if (exists && (!take_over_permissions(fd, existing) || !take_extended_attributes(fd, replacement.target))) {
        close(fd);
        unlink(replacement.temporary);
        end_replacement();
        return false;
    }
    file = FileHandle{fd};
    return true;
}

// Where runs cannot be serialized, another run may have put its own
// temporary at the name: that one is never renamed into place.
bool posix_rename_temporary() {
    struct stat status;
    if (!replacement.under_way || lstat(replacement.temporary, &status) != 0 ||
        status.st_dev != replacement.device || status.st_ino != replacement.inode ||
        rename(replacement.temporary, replacement.target) != 0) {
        return false;
    }
    set_temporary_may_exist(false);
    return true;
}

// A file system that cannot sync a directory says EINVAL; a directory the
// user cannot read, they cannot sync.
bool posix_sync_directory() {
    if (!replacement.under_way) {
        return false;
    }
    bool synced = replacement.directory < 0 || fsync(replacement.directory) == 0 || errno == EINVAL;
    end_replacement();
    return synced;
}

bool posix_remove_temporary() {
    if (!replacement.under_way) {
        return false;
    }
    bool removed = unlink(replacement.temporary) == 0 || errno == ENOENT;
    end_replacement();
    return removed;
}

bool posix_write_console(const char* text, std::size_t length) {
    return posix_write_all(STDOUT_FILENO, text, length);
}

bool posix_read_console(void* buffer, std::size_t capacity, std::size_t& got) {
    return read_some(STDIN_FILENO, buffer, capacity, got);
}

}  // namespace

// Defined in printer_posix.cc.
bool posix_open_printer(const PrintJob& job, PrinterHandle& printer);
bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool posix_close_printer(PrinterHandle printer);

Host host = {
    posix_open_read,        posix_read,        posix_write,     posix_sync,
    posix_close,       posix_same_file,        posix_create_temporary, posix_rename_temporary,
    posix_sync_directory,   posix_remove_temporary, posix_write_console,  posix_read_console,
    posix_open_printer,     posix_write_printer,    posix_close_printer,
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
    // A write past the file-size limit is then a short write, reported as
    // a full disk, instead of ending the run with nothing said.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
    handle_interrupts(remove_temporary_and_end);
}

}  // namespace thermconv
