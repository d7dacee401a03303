// POSIX host: DOS paths on a case-sensitive file system.
//
// A DOS path reaches the host like this: a drive prefix such as "C:" is
// dropped, '\' becomes '/', and each component that names an existing entry
// is matched ignoring ASCII case, an exact match first. A component that
// matches nothing keeps the name as built, so created files get the upper
// case name in the resolved directory.
#include "host.h"
#include "name_pattern.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

namespace primlib {
namespace {

using HostPath = char[PATH_MAX];

bool append(HostPath& out, std::size_t& used, const char* text, std::size_t length) {
    if (used + length + 1 > sizeof out) {
        return false;
    }
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

// "No such file" is absence; every other error is a failure.
bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

// The next entry of `d`, or nullptr at its end or, with `failed` set, when
// it cannot be read.
const dirent* next_entry(DIR* d, bool& failed) {
    errno = 0;
    const dirent* entry = readdir(d);
    failed = !entry && errno != 0;
    return entry;
}

// Looks in directory `dir` (empty: the current one) for an entry named
// `name` ignoring case, reading the directory; copies the entry's own name
// into `match` when there is one. A directory that is missing, or that the
// user may not read, holds no names; false when it cannot be read.
bool scan_directory(const char* dir, const char* name, std::size_t length, char (&match)[NAME_MAX + 1]) {
    DIR* d = opendir(dir[0] ? dir : ".");
    if (!d) {
        return is_absence(errno) || errno == EACCES;
    }
    bool failed = false;
    while (const dirent* entry = next_entry(d, failed)) {
        if (std::strlen(entry->d_name) == length && same_ignoring_case(entry->d_name, name, length)) {
            std::strcpy(match, entry->d_name);
            break;
        }
    }
    closedir(d);
    return !failed;
}

// The names of the directories searched ignoring case, each read once a
// run. The run's own creations, removals and renames are entered, so that
// the names stay as a new reading would find them. A directory too large
// for the cache is searched at every look-up instead.
constexpr std::size_t cached_directories = 4;
constexpr std::size_t cached_name_bytes = 256 * 1024;
constexpr std::size_t cached_name_count = 16 * 1024;

struct CachedDirectory {
    bool valid = false;
    HostPath path;  // as given to opendir, "" for the current directory
    std::size_t first = 0, end = 0;  // its names: name_at[first] to name_at[end - 1]
};

struct DirectoryCache {
    CachedDirectory directories[cached_directories];
    char names[cached_name_bytes];  // NUL-ended; a removed name is made empty
    std::size_t name_at[cached_name_count];
    std::size_t bytes_used = 0, names_used = 0;
};
DirectoryCache directory_cache;
HostPath too_large_directory = "\1";  // no directory's path

void clear_directory_cache() {
    DirectoryCache& cache = directory_cache;
    for (CachedDirectory& directory : cache.directories) {
        directory.valid = false;
    }
    cache.bytes_used = 0;
    cache.names_used = 0;
}

bool add_cached_name(const char* name) {
    DirectoryCache& cache = directory_cache;
    std::size_t length = std::strlen(name);
    if (cache.names_used == cached_name_count || cache.bytes_used + length + 1 > cached_name_bytes) {
        return false;
    }
    std::memcpy(cache.names + cache.bytes_used, name, length + 1);
    cache.name_at[cache.names_used++] = cache.bytes_used;
    cache.bytes_used += length + 1;
    return true;
}

enum class Reading { read, too_large, failed };

// Reads `dir` into the cache. A directory that is missing, or that the user
// may not read, holds no names, as for a search of it. Names of a directory
// not read whole are given back.
Reading read_into_cache(const char* dir, CachedDirectory& directory) {
    DirectoryCache& cache = directory_cache;
    const std::size_t bytes_before = cache.bytes_used;
    std::strcpy(directory.path, dir);
    directory.first = cache.names_used;
    Reading reading = Reading::read;
    if (DIR* d = opendir(dir[0] ? dir : ".")) {
        bool failed = false;
        while (const dirent* entry = next_entry(d, failed)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            if (!add_cached_name(entry->d_name)) {
                reading = Reading::too_large;
                break;
            }
        }
        closedir(d);
        if (failed) {
            reading = Reading::failed;
        }
    } else if (!is_absence(errno) && errno != EACCES) {
        reading = Reading::failed;
    }
    directory.valid = reading == Reading::read;
    if (!directory.valid) {
        cache.names_used = directory.first;
        cache.bytes_used = bytes_before;
    }
    directory.end = cache.names_used;
    return reading;
}

CachedDirectory* cached_directory_of(const char* dir) {
    for (CachedDirectory& directory : directory_cache.directories) {
        if (directory.valid && std::strcmp(directory.path, dir) == 0) {
            return &directory;
        }
    }
    return nullptr;
}

// The cached names of `dir`, read now when they are not cached yet; nullptr
// when they do not fit even in an empty cache (the directory is then known
// as too large and not read for the cache again) or, with `failed` set, when
// the directory cannot be read.
CachedDirectory* directory_names(const char* dir, bool& failed) {
    failed = false;
    if (CachedDirectory* directory = cached_directory_of(dir)) {
        return directory;
    }
    if (std::strcmp(dir, too_large_directory) == 0) {
        return nullptr;
    }
    CachedDirectory* slot = nullptr;
    for (CachedDirectory& directory : directory_cache.directories) {
        if (!directory.valid) {
            slot = &directory;
        }
    }
    Reading reading = slot ? read_into_cache(dir, *slot) : Reading::too_large;
    if (reading == Reading::too_large) {
        clear_directory_cache();
        slot = &directory_cache.directories[0];
        reading = read_into_cache(dir, *slot);
        if (reading == Reading::too_large) {
            std::strcpy(too_large_directory, dir);
        }
    }
    failed = reading == Reading::failed;
    return reading == Reading::read ? slot : nullptr;
}

// The first cached name of `directory` that is `name` ignoring case.
bool find_ignoring_case(const CachedDirectory& directory, const char* name, std::size_t length,
                        char (&match)[NAME_MAX + 1]) {
    for (std::size_t i = directory.first; i < directory.end; ++i) {
        const char* entry = directory_cache.names + directory_cache.name_at[i];
        if (std::strlen(entry) == length && same_ignoring_case(entry, name, length)) {
            std::strcpy(match, entry);
            return true;
        }
    }
    return false;
}

// The cached names of the directory of `path`, as the look-ups name it, with
// `name` set to the path's last component; nullptr when they are not cached.
CachedDirectory* cached_directory_holding(const char* path, const char*& name) {
    const char* slash = std::strrchr(path, '/');
    name = slash ? slash + 1 : path;
    HostPath dir;
    std::size_t dir_length = static_cast<std::size_t>(name - path);
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
    return cached_directory_of(dir);
}

// The entry of `name`, spelt exactly, among the cached names of its directory.
std::size_t* cached_entry(const CachedDirectory& directory, const char* name) {
    for (std::size_t i = directory.first; i < directory.end; ++i) {
        if (std::strcmp(directory_cache.names + directory_cache.name_at[i], name) == 0) {
            return &directory_cache.name_at[i];
        }
    }
    return nullptr;
}

// What lstat told of the paths looked at, so that a run asks once a path.
// Only the run changes these names once it holds the lock of their
// directory: a creation, removal, rename or link of the run drops every
// entry of the same last component, ignoring case (another spelling of the
// directory, or a file system that ignores case, may reach the same name),
// and taking the lock drops them all, as runs that held it before may have
// changed the names.
struct CachedStat {
    bool valid = false;
    bool found = false;  // false: there is no such name
    HostPath path;
    struct stat info;
};
CachedStat stat_cache[8];
std::size_t next_stat_slot = 0;

CachedStat* cached_stat(const char* path) {
    for (CachedStat& entry : stat_cache) {
        if (entry.valid && std::strcmp(entry.path, path) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void forget_stat(const char* path) {
    const char* name = last_component(path);
    std::size_t length = std::strlen(name);
    for (CachedStat& entry : stat_cache) {
        const char* entry_name = last_component(entry.path);
        if (entry.valid && std::strlen(entry_name) == length && same_ignoring_case(entry_name, name, length)) {
            entry.valid = false;
        }
    }
}

CachedStat& new_stat_entry(const char* path, bool found) {
    CachedStat& entry = stat_cache[next_stat_slot];
    next_stat_slot = (next_stat_slot + 1) % (sizeof stat_cache / sizeof stat_cache[0]);
    entry.valid = true;
    entry.found = found;
    std::strcpy(entry.path, path);
    return entry;
}

void forget_all_stats() {
    for (CachedStat& entry : stat_cache) {
        entry.valid = false;
    }
}


// lstat of `path`, asked once: false when the host fails to tell, `found`
// false when the name is missing.
bool lstat_once(const char* path, struct stat& info, bool& found) {
    if (const CachedStat* entry = cached_stat(path)) {
        found = entry->found;
        info = entry->info;
        return true;
    }
    found = lstat(path, &info) == 0;
    if (!found && !is_absence(errno)) {
        return false;
    }
    new_stat_entry(path, found).info = info;
    return true;
}

// stat of `path`: the lstat asked once, followed when it is a link.
bool stat_once(const char* path, struct stat& info, bool& found) {
    if (!lstat_once(path, info, found)) {
        return false;
    }
    if (!found || !S_ISLNK(info.st_mode)) {
        return true;
    }
    found = stat(path, &info) == 0;
    return found || is_absence(errno);
}

// Whether the run has seen that no file has the name `path` now.
bool known_absent(const char* path) {
    const CachedStat* entry = cached_stat(path);
    return entry && !entry->found;
}

// Whether no file has the name `path` now, as far as the run knows the
// names: seen so, or not among the names of its directory.
bool name_unused(const char* path) {
    if (const CachedStat* entry = cached_stat(path)) {
        return !entry->found;
    }
    const char* name;
    const CachedDirectory* directory = cached_directory_holding(path, name);
    return directory && !cached_entry(*directory, name);
}

// The run no longer knows what stands at `path`, after a step that failed
// midway.
void forget_what_stands_at(const char* path) {
    forget_stat(path);
    const char* name;
    if (CachedDirectory* directory = cached_directory_holding(path, name)) {
        directory->valid = false;
    }
}

// The run made `path` a name of a file.
void note_created(const char* path) {
    forget_stat(path);
    const char* name;
    CachedDirectory* directory = cached_directory_holding(path, name);
    if (!directory || cached_entry(*directory, name)) {
        return;
    }
    // Only the names read last can grow in place; others are read again.
    if (directory->end != directory_cache.names_used || !add_cached_name(name)) {
        directory->valid = false;
        return;
    }
    directory->end = directory_cache.names_used;
}

// The run took the name `path` away.
void note_removed(const char* path) {
    forget_stat(path);
    const char* name;
    CachedDirectory* directory = cached_directory_holding(path, name);
    if (!directory) {
        return;
    }
    if (std::size_t* entry = cached_entry(*directory, name)) {
        directory_cache.names[*entry] = '\0';
    }
}

// The next component of a DOS path, `dos` moved behind it; false at the end.
bool next_component(const char*& dos, const char*& component, std::size_t& length) {
    while (is_separator(*dos)) {
        ++dos;
    }
    component = dos;
    length = 0;
    while (dos[length] && !is_separator(dos[length])) {
        ++length;
    }
    dos += length;
    return length > 0;
}

bool is_last_component(const char* rest) {
    for (; *rest; ++rest) {
        if (!is_separator(*rest)) {
            return false;
        }
    }
    return true;
}

// Whether `dir` followed by the rest of a DOS path as written exists; if so
// `dir` becomes that path.
bool exists_as_written(HostPath& dir, std::size_t used, const char* rest) {
    HostPath path;
    std::memcpy(path, dir, used + 1);
    const char* component;
    std::size_t length;
    bool first = true;
    while (next_component(rest, component, length)) {
        if ((!first && !append(path, used, "/", 1)) || !append(path, used, component, length)) {
            return false;
        }
        first = false;
    }
    struct stat info;
    bool found = false;
    if (!lstat_once(path, info, found) || !found) {
        return false;
    }
    std::memcpy(dir, path, used + 1);
    return true;
}

// The spelling of `component` in directory `dir`: the entry of that name,
// an exact match first; the name as written when there is none.
// `known_missing`: there is no entry of the name as written. False when
// the directory cannot be read.
bool spelling_in(const HostPath& dir, std::size_t used, const char* component, std::size_t length,
                 bool known_missing, char (&name)[NAME_MAX + 1]) {
    std::memcpy(name, component, length);
    name[length] = '\0';
    if (!known_missing && !cached_directory_of(dir)) {
        HostPath path;
        std::memcpy(path, dir, used + 1);
        struct stat info;
        bool found = false;
        if (append(path, used, name, length) && lstat_once(path, info, found) && found) {
            return true;
        }
    } else if (const CachedDirectory* directory = cached_directory_of(dir)) {
        if (cached_entry(*directory, name)) {
            return true;
        }
    }
    bool failed = false;
    if (const CachedDirectory* directory = directory_names(dir, failed)) {
        static_cast<void>(find_ignoring_case(*directory, component, length, name));
        return true;
    }
    return !failed && scan_directory(dir, component, length, name);
}

// Builds the host path of a DOS path: a drive dropped, '\' made '/', empty
// components skipped, and each component spelt as the entry it names,
// ignoring case, an exact match first; a component that names nothing keeps
// its spelling. A directory already read answers from the cache; otherwise a
// path that exists as written costs one lstat, and only a directory holding a
// missing component is read. False when the path does not fit or a
// directory on it cannot be read.
bool host_path(const char* dos, HostPath& out) {
    if (dos[0] && dos[1] == ':') {
        dos += 2;
    }
    std::size_t used = 0;
    out[0] = '\0';
    if (is_separator(*dos) && !append(out, used, "/", 1)) {
        return false;
    }
    bool tried_as_written = false;
    bool rest_missing = false;  // the rest as written is missing behind `out`
    const char* component;
    std::size_t length;
    while (next_component(dos, component, length)) {
        if (length > NAME_MAX) {
            return false;
        }
        if (!tried_as_written && !cached_directory_of(out)) {
            tried_as_written = true;
            if (exists_as_written(out, used, component)) {
                return true;
            }
            rest_missing = true;
        }
        bool last = is_last_component(dos);
        char name[NAME_MAX + 1];
        if (!spelling_in(out, used, component, length, last && rest_missing, name)) {
            return false;
        }
        if (std::memcmp(name, component, length) != 0) {
            rest_missing = false;
        }
        if (!append(out, used, name, length) || (!last && !append(out, used, "/", 1))) {
            return false;
        }
    }
    return used > 0;
}

int fd_of(FileHandle file) { return static_cast<int>(file); }
int fd_of(TextStream stream) {
    if (stream == standard_output) {
        return STDOUT_FILENO;
    }
    if (stream == standard_error) {
        return STDERR_FILENO;
    }
    return static_cast<int>(stream);
}

// The one writing loop: short writes and interrupted calls go on, a full
// disk or a failure stops it.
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

// The length of each file open for reading, as the open found it: only this
// run writes the files it reads, and it writes none of them.
struct OpenedLength {
    int fd = -1;
    off_t length = 0;
};
OpenedLength opened_lengths[4];

void note_opened(int fd, off_t length) {
    for (OpenedLength& opened : opened_lengths) {
        if (opened.fd < 0) {
            opened = {fd, length};
            return;
        }
    }
}

void forget_opened(int fd) {
    for (OpenedLength& opened : opened_lengths) {
        if (opened.fd == fd) {
            opened.fd = -1;
        }
    }
}

// Only a regular file is read as a library: a FIFO or a device could make
// the open or a transfer wait for ever, so the open does not wait and
// anything else is closed again. The descriptor keeps O_NONBLOCK: reads of a
// regular file ignore it (they wait for the disk all the same), and were a
// read ever to answer EAGAIN, posix_read reports it as a failed read.
Opened posix_open_read(const char* path, FileHandle& file) {
    HostPath host_name;
    if (!host_path(path, host_name)) {
        return Opened::failed;
    }
    int fd = open(host_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    forget_opened(fd);
    note_opened(fd, info.st_size);
    file = FileHandle{fd};
    return Opened::opened;
}

// The temporaries that an interrupt removes: the new library's and the
// backup's. A name is entered before its file is made and dropped once the
// name is gone, so the handler, which may run between any two steps, never
// misses a temporary of the run. At worst it removes a name that is gone
// already, or whatever stands at a temporary's name just before the run
// would have removed it: no step needs the interrupts held.
struct Temporary {
    HostPath path;
    volatile sig_atomic_t used;
    bool fresh;  // made by create_temporary: the file has no other name
    // The file made at the name, where it is known: a run that works
    // unlocked must not rename another run's temporary at the same name.
    bool identified;
    dev_t device;
    ino_t inode;
};
Temporary temporaries[2];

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

Temporary* note_temporary(const char* host_name, bool fresh) {
    for (Temporary& t : temporaries) {
        if (t.used) {
            continue;
        }
        std::strcpy(t.path, host_name);
        t.fresh = fresh;
        t.identified = false;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t.used = 1;
        return &t;
    }
    return nullptr;
}

void forget(Temporary& t) {
    t.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

Temporary* temporary_named(const char* host_name) {
    for (Temporary& t : temporaries) {
        if (t.used && std::strcmp(t.path, host_name) == 0) {
            return &t;
        }
    }
    return nullptr;
}

// The entry of a temporary that the run makes again at a name it holds (a
// placeholder it made first), else a new one.
Temporary* held_temporary(const char* host_name, bool fresh) {
    Temporary* temporary = temporary_named(host_name);
    if (!temporary) {
        return note_temporary(host_name, fresh);
    }
    temporary->fresh = fresh;
    temporary->identified = false;
    return temporary;
}

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (Temporary& t : temporaries) {
        if (t.used) {
            unlink(t.path);
        }
    }
    // The handler was installed for one call: the signal, held while the
    // handler runs, ends the run by its default action once it returns.
    raise(signal_number);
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

// Another name can be planted at a temporary's name between the removal and
// the creation; a few tries outlast a race, not a loop that plants for ever.
constexpr int creation_tries = 8;

// The owner and group where the user may give them, then the permissions.
bool take_attributes(int fd, const struct stat& model) {
    if (fchown(fd, model.st_uid, model.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) {
            return false;
        }
        if (fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM &&
            errno != EINVAL) {
            return false;
        }
    }
    return fchmod(fd, model.st_mode & 0777) == 0;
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

// The file a temporary takes its attributes from, when it is a regular
// file, and its host name. A directory is no file that a temporary could
// ever replace.
bool model_of(const char* like, struct stat& model, HostPath& like_name, bool& found) {
    found = false;
    if (!like) {
        return true;
    }
    bool there = false;
    if (!host_path(like, like_name) || !stat_once(like_name, model, there)) {
        return false;
    }
    if (!there) {
        return true;
    }
    found = S_ISREG(model.st_mode);
    return !S_ISDIR(model.st_mode);
}

// Whatever stands at the name makes the exclusive creation fail, and is
// removed then; a planted link is never followed.
bool posix_create_temporary(const char* path, const char* like, FileHandle& file) {
    HostPath host_name, like_name;
    struct stat model;
    bool modelled = false;
    if (!host_path(path, host_name) || !model_of(like, model, like_name, modelled)) {
        return false;
    }
    Temporary* temporary = held_temporary(host_name, true);
    if (!temporary) {
        return false;
    }
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < creation_tries; ++tries) {
        // Private until it has the model's attributes.
        fd = open(host_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  modelled ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || (unlink(host_name) != 0 && errno != ENOENT))) {
            break;
        }
    }
    if (fd >= 0 && modelled && (!take_attributes(fd, model) || !take_extended_attributes(fd, like_name))) {
        ::close(fd);
        unlink(host_name);
        fd = -1;
    }
    struct stat made;
    if (fd >= 0 && fstat(fd, &made) != 0) {
        ::close(fd);
        unlink(host_name);
        fd = -1;
    }
    if (fd < 0) {
        forget(*temporary);
        forget_what_stands_at(host_name);
        return false;
    }
    temporary->identified = true;
    temporary->device = made.st_dev;
    temporary->inode = made.st_ino;
    note_created(host_name);
    file = FileHandle{fd};
    return true;
}

// Whether the name of a temporary still holds the file the run made there.
bool still_made_by_run(const Temporary& temporary, const char* host_name) {
    struct stat info;
    return !temporary.identified || (lstat(host_name, &info) == 0 && info.st_dev == temporary.device &&
                                     info.st_ino == temporary.inode);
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

bool posix_write(FileHandle file, const void* bytes, std::size_t count) {
    return write_all(fd_of(file), bytes, count);
}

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
    off_t size = -1;
    for (const OpenedLength& opened : opened_lengths) {
        if (opened.fd >= 0 && opened.fd == fd_of(file)) {
            size = opened.length;
        }
    }
    if (size < 0) {
        struct stat info;
        if (fstat(fd_of(file), &info) != 0) {
            return false;
        }
        size = info.st_size;
    }
    length = size;
    return true;
}

bool posix_sync(FileHandle file) { return fsync(fd_of(file)) == 0; }

// After EINTR the descriptor is closed all the same on this host.
bool posix_close(FileHandle file) {
    forget_opened(fd_of(file));
    return ::close(fd_of(file)) == 0 || errno == EINTR;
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
    constexpr int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = open(host_name, flags | O_NOFOLLOW, 0666);
    struct stat link_status;
    if (fd < 0 && errno == ELOOP && lstat(host_name, &link_status) == 0 && S_ISLNK(link_status.st_mode) &&
        may_follow(host_name, link_status)) {
        fd = open(host_name, flags, 0666);
    }
    if (fd < 0) {
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    note_created(host_name);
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

Presence posix_exists(const char* path) {
    HostPath host_name;
    struct stat info;
    bool found = false;
    if (!host_path(path, host_name) || !stat_once(host_name, info, found)) {
        return Presence::failed;
    }
    return !found || S_ISDIR(info.st_mode) ? Presence::absent : Presence::present;
}

// As the kernel tells it for the run's effective user: a read-only file
// system refuses as a missing permission does.
Access posix_may_write(const char* path) {
    HostPath host_name;
    struct stat info;
    bool found = false;
    if (!host_path(path, host_name) || !stat_once(host_name, info, found)) {
        return Access::failed;
    }
    if (!found || S_ISDIR(info.st_mode)) {
        return Access::absent;
    }
    // A FIFO or a device is no file a library may replace.
    if (!S_ISREG(info.st_mode)) {
        return Access::refused;
    }
    if (faccessat(AT_FDCWD, host_name, W_OK, AT_EACCESS) == 0) {
        return Access::writable;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
        return Access::refused;
    }
    return is_absence(errno) ? Access::absent : Access::failed;
}

// False when the file cannot be looked at; `found` false when it is missing.
bool stat_if_there(const char* path, struct stat& info, bool& found) {
    HostPath host_name;
    return host_path(path, host_name) && stat_once(host_name, info, found);
}

bool posix_same_file(const char* path_a, const char* path_b, bool& same) {
    struct stat info_a, info_b;
    bool found_a = false, found_b = false;
    if (!stat_if_there(path_a, info_a, found_a) || !stat_if_there(path_b, info_b, found_b)) {
        return false;
    }
    same = found_a && found_b && info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
    return true;
}

// A name that the run knows to be gone is not asked for again.
bool posix_remove(const char* path) {
    HostPath host_name;
    if (!host_path(path, host_name) || known_absent(host_name)) {
        return false;
    }
    if (unlink(host_name) != 0) {
        return false;
    }
    if (Temporary* temporary = temporary_named(host_name)) {
        forget(*temporary);
    }
    note_removed(host_name);
    return true;
}

bool posix_rename(const char* from, const char* to) {
    HostPath host_from, host_to;
    if (!host_path(from, host_from) || !host_path(to, host_to)) {
        return false;
    }
    // Two names of one file: the rename leaves both. A fresh temporary has
    // no second name, and a file renamed to a name not there keeps none.
    Temporary* temporary = temporary_named(host_from);
    if (temporary && !still_made_by_run(*temporary, host_from)) {
        return false;
    }
    bool from_goes = (temporary && temporary->fresh) || name_unused(host_to);
    if (::rename(host_from, host_to) != 0) {
        return false;
    }
    if (temporary) {
        forget(*temporary);
    }
    struct stat info;
    bool gone = from_goes || lstat(host_from, &info) != 0;
    forget_stat(host_from);
    note_created(host_to);
    if (gone) {
        note_removed(host_from);
        new_stat_entry(host_from, false);
    }
    return true;
}

// No second names on this file system, or none allowed here (the kernel
// refuses links to another user's files where links are protected).
bool is_link_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
           error == EMLINK;
}

LinkResult posix_link(const char* from, const char* to) {
    HostPath host_from, host_to;
    if (!host_path(from, host_from) || !host_path(to, host_to)) {
        return LinkResult::failed;
    }
    Temporary* temporary = held_temporary(host_to, false);
    if (!temporary) {
        return LinkResult::failed;
    }
    LinkResult result = LinkResult::failed;
    for (int tries = 0; tries < creation_tries; ++tries) {
        if (::link(host_from, host_to) == 0) {
            // Known as the run's own, as a temporary made fresh is.
            struct stat made;
            if (lstat(host_to, &made) != 0) {
                unlink(host_to);
                break;
            }
            temporary->identified = true;
            temporary->device = made.st_dev;
            temporary->inode = made.st_ino;
            forget_stat(host_from);
            note_created(host_to);
            return LinkResult::linked;
        }
        if (errno != EEXIST) {
            if (is_link_unsupported(errno)) {
                result = LinkResult::unsupported;
            } else if (errno == ENOSPC || errno == EDQUOT) {
                result = LinkResult::no_room;
            }
            break;
        }
        if (unlink(host_to) != 0 && errno != ENOENT) {
            break;
        }
    }
    forget(*temporary);
    forget_what_stands_at(host_to);
    return result;
}

bool posix_keep_temporary(const char* path) {
    HostPath host_name;
    if (!host_path(path, host_name)) {
        return false;
    }
    if (Temporary* temporary = temporary_named(host_name)) {
        forget(*temporary);
    }
    return true;
}

// The directory part of a DOS path: up to its last separator, or its drive.
std::size_t directory_length(const char* path) {
    std::size_t length = path[0] && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; path[i]; ++i) {
        if (is_separator(path[i])) {
            length = i + 1;
        }
    }
    return length;
}

// A link's text is a host path; one that a DOS path cannot carry as it is
// (a '\', which reads as a separator), or another user's that the kernel
// would not follow, is not followed.
bool posix_resolve_link(const char* path, char* resolved, std::size_t capacity) {
    char current[PATH_MAX];
    if (std::strlen(path) >= sizeof current) {
        return false;
    }
    std::strcpy(current, path);
    for (int hops = 0;; ++hops) {
        HostPath host_name;
        struct stat info;
        bool found = false;
        if (!host_path(current, host_name) || !lstat_once(host_name, info, found)) {
            return false;
        }
        if (!found || !S_ISLNK(info.st_mode)) {
            break;
        }
        if (!may_follow(host_name, info)) {
            return false;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(host_name, target, sizeof target);
        if (length < 0) {
            if (errno == EINVAL || is_absence(errno)) {
                break;
            }
            return false;
        }
        if (hops == 40 || static_cast<std::size_t>(length) == sizeof target) {
            return false;
        }
        target[length] = '\0';
        if (std::strchr(target, '\\')) {
            return false;
        }
        char next[PATH_MAX];
        std::size_t used = 0;
        next[0] = '\0';
        if (target[0] != '/') {
            std::size_t kept = directory_length(current);
            // "./" keeps a target such as "a:b" from reading as a drive.
            const char* lead = kept == 0 && target[0] && target[1] == ':' ? "./" : "";
            if (!append(next, used, lead, std::strlen(lead)) || !append(next, used, current, kept)) {
                return false;
            }
        }
        if (!append(next, used, target, static_cast<std::size_t>(length))) {
            return false;
        }
        std::strcpy(current, next);
    }
    if (std::strlen(current) >= capacity) {
        return false;
    }
    std::strcpy(resolved, current);
    return true;
}

// The host path of the directory that holds `path`, found from the
// directory part alone: the name in it need not be looked at.
bool host_directory_of(const char* path, HostPath& directory) {
    char dos_dir[PATH_MAX];
    std::size_t length = directory_length(path);
    if (length >= sizeof dos_dir) {
        return false;
    }
    std::memcpy(dos_dir, path, length);
    dos_dir[length] = '\0';
    const char* rest = dos_dir[0] && dos_dir[1] == ':' ? dos_dir + 2 : dos_dir;
    if (rest[0] == '\0') {
        std::strcpy(directory, ".");
        return true;
    }
    if (is_last_component(rest)) {
        std::strcpy(directory, "/");
        return true;
    }
    return host_path(dos_dir, directory);
}

// Locks of the directories whose libraries a run changes.
//
// The lock is flock on the directory: the replacement of a library swaps
// its file, never its directory, and the lock dies with the process, so no
// run killed while it holds one leaves it held.

struct LockedDirectory {
    int fd = -1;
    int lock_file = -1;
    HostPath path;
    struct stat info;
};

// The directories a run holds, until its end.
LockedDirectory held_directories[2];

// A directory that the user may write but not read cannot be opened to lock
// it; the lock file in it serves instead, opened by its name alone, never
// followed, and made by the first run that needs it. A run that may open
// the directory locks it and an existing lock file both, so that the users
// of one directory all meet, whichever they may do in it.
constexpr char lock_file_name[] = "/.primlib.lock";

// False when the lock file cannot be opened, or is no regular file; with
// `create` false a missing one is passed over.
bool open_lock_file(LockedDirectory& directory, bool create) {
    HostPath path;
    std::size_t used = 0;
    path[0] = '\0';
    if (!append(path, used, directory.path, std::strlen(directory.path)) ||
        !append(path, used, lock_file_name, std::strlen(lock_file_name))) {
        return false;
    }
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < creation_tries; ++tries) {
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
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    directory.lock_file = fd;
    return fd >= 0;
}

// False when the host fails; a missing directory is passed over.
bool open_directory_of(const char* path, LockedDirectory& directory) {
    if (!host_directory_of(path, directory.path)) {
        return false;
    }
    directory.fd = open(directory.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) {
        return is_absence(errno) || (errno == EACCES && open_lock_file(directory, true));
    }
    return open_lock_file(directory, false);
}

bool before(const struct stat& a, const struct stat& b) {
    return a.st_dev != b.st_dev ? a.st_dev < b.st_dev : a.st_ino < b.st_ino;
}

// A file system without locks refuses them (EBADF where they are emulated
// by byte-range locks, which want a file open for writing). A lock held by
// another run is told to `waiting` before it is waited for, once for the
// directory (`told`).
LockResult lock_descriptor(int& fd, const char* path, void (*waiting)(const char*), bool& told) {
    if (fd < 0) {
        return LockResult::unsupported;
    }
    int operation = LOCK_EX | LOCK_NB;
    while (flock(fd, operation) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK && operation != LOCK_EX) {
            if (!told) {
                waiting(path);
                told = true;
            }
            operation = LOCK_EX;
            continue;
        }
        if (errno != EOPNOTSUPP && errno != ENOLCK && errno != EINVAL && errno != EBADF) {
            return LockResult::failed;
        }
        ::close(fd);
        fd = -1;
        return LockResult::unsupported;
    }
    return LockResult::locked;
}

LockResult lock_directory(LockedDirectory& directory, const char* path, void (*waiting)(const char*)) {
    bool told = false;
    LockResult of_directory = lock_descriptor(directory.fd, path, waiting, told);
    if (of_directory == LockResult::failed) {
        return of_directory;
    }
    LockResult of_file = lock_descriptor(directory.lock_file, path, waiting, told);
    return of_file == LockResult::unsupported ? of_directory : of_file;
}

bool is_held(const LockedDirectory& directory) { return directory.fd >= 0 || directory.lock_file >= 0; }

void release_directory(LockedDirectory& directory) {
    for (int* fd : {&directory.fd, &directory.lock_file}) {
        if (*fd >= 0) {
            ::close(*fd);
        }
        *fd = -1;
    }
}

void release_directories() {
    for (LockedDirectory& directory : held_directories) {
        release_directory(directory);
    }
}

LockResult posix_lock_directories_of(const char* path_a, const char* path_b, void (*waiting)(const char*)) {
    LockedDirectory (&d)[2] = held_directories;
    const char* paths[2] = {path_a, path_b};
    if (!open_directory_of(path_a, d[0]) || (path_b && !open_directory_of(path_b, d[1]))) {
        release_directories();
        return LockResult::failed;
    }
    // Only two directories need telling apart, and putting in order: by
    // the directories themselves, which every user of them sees alike.
    if (is_held(d[0]) && is_held(d[1])) {
        if (stat(d[0].path, &d[0].info) != 0 || stat(d[1].path, &d[1].info) != 0) {
            release_directories();
            return LockResult::failed;
        }
        if (d[0].info.st_dev == d[1].info.st_dev && d[0].info.st_ino == d[1].info.st_ino) {
            release_directory(d[1]);
        } else if (before(d[1].info, d[0].info)) {
            std::swap(d[0], d[1]);
            std::swap(paths[0], paths[1]);
        }
    }
    LockResult first = lock_directory(d[0], paths[0], waiting);
    LockResult second = first == LockResult::failed ? first : lock_directory(d[1], paths[1], waiting);
    // What was looked up before the wait may have changed while it lasted.
    forget_all_stats();
    clear_directory_cache();
    if (first == LockResult::failed || second == LockResult::failed) {
        release_directories();
        return LockResult::failed;
    }
    return first == LockResult::locked || second == LockResult::locked ? LockResult::locked
                                                                         : LockResult::unsupported;
}


// A file system that cannot sync a directory (EINVAL) has nothing to sync,
// and a directory the user may write but not read cannot be synced by them.
// A directory that the run holds locked is synced through the lock's own
// descriptor.
bool posix_sync_directory_of(const char* path) {
    HostPath host_name;
    if (!host_directory_of(path, host_name)) {
        return false;
    }
    for (const LockedDirectory& held : held_directories) {
        if (held.fd >= 0 && std::strcmp(held.path, host_name) == 0) {
            return fsync(held.fd) == 0 || errno == EINVAL;
        }
    }
    int fd = open(host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES;
    }
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

// The one directory search of a run.
struct SearchState {
    DIR* dir = nullptr;
    HostPath dir_path;
    char name_pattern[NAME_MAX + 1];
};
SearchState search_state;

Presence posix_find_first(const char* pattern, SearchHandle& search) {
    SearchState& state = search_state;
    const char* name = pattern + directory_length(pattern);
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (name_length > NAME_MAX) {
        return Presence::failed;
    }
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';
    if (!host_directory_of(pattern, state.dir_path)) {
        return Presence::failed;
    }
    state.dir = opendir(state.dir_path);
    if (!state.dir) {
        return is_absence(errno) ? Presence::absent : Presence::failed;
    }
    search = SearchHandle{0};
    return Presence::present;
}

// An entry that vanished or is a dangling link is no file; one that cannot
// be looked at is a failure of the search.
Presence posix_find_next(SearchHandle, char (&file_name)[found_name_size]) {
    SearchState& state = search_state;
    if (!state.dir) {
        return Presence::failed;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(state.dir);
        if (!entry) {
            return errno == 0 ? Presence::absent : Presence::failed;
        }
        std::size_t name_length = 0;
        if (!is_library_name(entry->d_name, name_length)) {
            continue;
        }
        if (!pattern_matches(state.name_pattern, entry->d_name, name_length)) {
            continue;
        }
        HostPath full;
        std::size_t used = 0;
        full[0] = '\0';
        if (!append(full, used, state.dir_path, std::strlen(state.dir_path)) ||
            !append(full, used, "/", 1) ||
            !append(full, used, entry->d_name, std::strlen(entry->d_name))) {
            return Presence::failed;
        }
        struct stat info;
        if (stat(full, &info) != 0) {
            if (is_absence(errno) || errno == ELOOP) {
                continue;
            }
            return Presence::failed;
        }
        if (!S_ISREG(info.st_mode)) {
            continue;
        }
        std::strcpy(file_name, entry->d_name);
        return Presence::present;
    }
}

bool posix_find_close(SearchHandle) {
    SearchState& state = search_state;
    if (!state.dir) {
        return true;
    }
    bool closed = closedir(state.dir) == 0;
    state.dir = nullptr;
    return closed;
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

}  // namespace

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
    handle_interrupts(remove_temporaries_and_end);
}

// The one writing loop, for the printer's pipe too.
bool posix_write_all(int fd, const void* bytes, std::size_t size) { return write_all(fd, bytes, size); }

// Defined in printer_posix.cc.
bool posix_open_printer(const PrintJob& job, PrinterHandle& printer);
bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length);
bool posix_close_printer(PrinterHandle printer);

Host host = {
    posix_open_read,   posix_create_temporary, posix_read,        posix_write,
    posix_seek,        posix_position,         posix_length,      posix_sync,
    posix_close,       posix_open_text,        posix_write_text,  posix_close_text,
    posix_exists,      posix_same_file,        posix_remove,      posix_rename,
    posix_link,        posix_keep_temporary,   posix_resolve_link, posix_sync_directory_of,
    posix_find_first,  posix_find_next,        posix_find_close,
    posix_read_line,
    posix_lock_directories_of,
    posix_may_write,
    posix_open_printer,     posix_write_printer,    posix_close_printer,
};

}  // namespace primlib
