// POSIX host: DOS paths on a case-sensitive file system.
//
// A DOS path reaches the host like this: a drive prefix such as "C:" is
// dropped, '\' becomes '/', and each component that names an existing entry
// is matched ignoring ASCII case, an exact match first. A component that
// matches nothing keeps the name as built, so created files get the upper
// case name in the resolved directory.
#include "host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace primlib {
namespace {

using HostPath = char[PATH_MAX];

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool append(HostPath& out, std::size_t& used, const char* text, std::size_t length) {
    if (used + length + 1 > sizeof out) return false;
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

// Looks in directory `dir` (empty: the current one) for an entry named
// `name` ignoring case, reading the directory; copies the entry's own name
// into `match`.
bool scan_directory(const char* dir, const char* name, std::size_t length, char (&match)[NAME_MAX + 1]) {
    DIR* d = opendir(dir[0] ? dir : ".");
    if (!d) return false;
    bool found = false;
    while (const dirent* entry = readdir(d)) {
        if (std::strlen(entry->d_name) == length && same_ignoring_case(entry->d_name, name, length)) {
            std::strcpy(match, entry->d_name);
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The names of the directories searched ignoring case, each read once a
// run. The run's own creations, removals and renames are entered, so that
// the names stay as a new reading would find them. A directory too large
// for the cache is read at every look-up instead.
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

void clear_directory_cache() {
    DirectoryCache& cache = directory_cache;
    for (CachedDirectory& directory : cache.directories) directory.valid = false;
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

// Reads `dir` into the cache; false when its names do not fit. A directory
// that cannot be read holds no names, as for a search of it.
bool read_into_cache(const char* dir, CachedDirectory& directory) {
    DirectoryCache& cache = directory_cache;
    std::strcpy(directory.path, dir);
    directory.first = cache.names_used;
    bool fits = true;
    if (DIR* d = opendir(dir[0] ? dir : ".")) {
        while (const dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            if (!add_cached_name(entry->d_name)) {
                fits = false;
                break;
            }
        }
        closedir(d);
    }
    directory.end = cache.names_used;
    directory.valid = fits;
    return fits;
}

CachedDirectory* cached_directory_of(const char* dir) {
    for (CachedDirectory& directory : directory_cache.directories) {
        if (directory.valid && std::strcmp(directory.path, dir) == 0) return &directory;
    }
    return nullptr;
}

// The cached names of `dir`, read now when they are not cached yet; nullptr
// when they do not fit even in an empty cache.
CachedDirectory* directory_names(const char* dir) {
    if (CachedDirectory* directory = cached_directory_of(dir)) return directory;
    CachedDirectory* free_slot = nullptr;
    for (CachedDirectory& directory : directory_cache.directories) {
        if (!directory.valid) free_slot = &directory;
    }
    if (free_slot && read_into_cache(dir, *free_slot)) return free_slot;
    clear_directory_cache();
    CachedDirectory& first = directory_cache.directories[0];
    return read_into_cache(dir, first) ? &first : nullptr;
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

// Splits a host path into its directory, as the look-ups name it, and its
// last component.
void split_host_path(const char* path, HostPath& dir, const char*& name) {
    const char* slash = std::strrchr(path, '/');
    name = slash ? slash + 1 : path;
    std::size_t dir_length = static_cast<std::size_t>(name - path);
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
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

// The run made `path` a name of a file.
void note_created(const char* path) {
    HostPath dir;
    const char* name;
    split_host_path(path, dir, name);
    CachedDirectory* directory = cached_directory_of(dir);
    if (!directory || cached_entry(*directory, name)) return;
    // Only the names read last can grow in place; others are read again.
    if (directory->end != directory_cache.names_used || !add_cached_name(name)) {
        directory->valid = false;
        return;
    }
    directory->end = directory_cache.names_used;
}

// The run took the name `path` away.
void note_removed(const char* path) {
    HostPath dir;
    const char* name;
    split_host_path(path, dir, name);
    CachedDirectory* directory = cached_directory_of(dir);
    if (!directory) return;
    if (std::size_t* entry = cached_entry(*directory, name)) directory_cache.names[*entry] = '\0';
}

// The next component of a DOS path, `dos` moved behind it; false at the end.
bool next_component(const char*& dos, const char*& component, std::size_t& length) {
    while (is_separator(*dos)) ++dos;
    component = dos;
    length = 0;
    while (dos[length] && !is_separator(dos[length])) ++length;
    dos += length;
    return length > 0;
}

bool is_last_component(const char* rest) {
    for (; *rest; ++rest) {
        if (!is_separator(*rest)) return false;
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
        if ((!first && !append(path, used, "/", 1)) || !append(path, used, component, length)) return false;
        first = false;
    }
    struct stat info;
    if (lstat(path, &info) != 0) return false;
    std::memcpy(dir, path, used + 1);
    return true;
}

// The spelling of `component` in directory `dir`: the entry of that name,
// an exact match first; the name as written when there is none.
// `known_missing`: there is no entry of the name as written.
void spelling_in(const HostPath& dir, std::size_t used, const char* component, std::size_t length,
                 bool known_missing, char (&name)[NAME_MAX + 1]) {
    std::memcpy(name, component, length);
    name[length] = '\0';
    if (!known_missing && !cached_directory_of(dir)) {
        HostPath path;
        std::memcpy(path, dir, used + 1);
        struct stat info;
        if (append(path, used, name, length) && lstat(path, &info) == 0) return;
    } else if (const CachedDirectory* directory = cached_directory_of(dir)) {
        if (cached_entry(*directory, name)) return;
    }
    if (const CachedDirectory* directory = directory_names(dir)) {
        static_cast<void>(find_ignoring_case(*directory, component, length, name));
    } else {
        static_cast<void>(scan_directory(dir, component, length, name));
    }
}

// Builds the host path of a DOS path: a drive dropped, '\' made '/', empty
// components skipped, and each component spelt as the entry it names,
// ignoring case, an exact match first; a component that names nothing keeps
// its spelling. A directory already read answers from the cache; otherwise a
// path that exists as written costs one lstat, and only a directory holding a
// missing component is read. False when the path does not fit.
bool host_path(const char* dos, HostPath& out) {
    if (dos[0] && dos[1] == ':') dos += 2;
    std::size_t used = 0;
    out[0] = '\0';
    if (is_separator(*dos) && !append(out, used, "/", 1)) return false;
    bool tried_as_written = false;
    bool rest_missing = false;  // the rest as written is missing behind `out`
    const char* component;
    std::size_t length;
    while (next_component(dos, component, length)) {
        if (length > NAME_MAX) return false;
        if (!tried_as_written && !cached_directory_of(out)) {
            tried_as_written = true;
            if (exists_as_written(out, used, component)) return true;
            rest_missing = true;
        }
        bool last = is_last_component(dos);
        char name[NAME_MAX + 1];
        spelling_in(out, used, component, length, last && rest_missing, name);
        if (std::memcmp(name, component, length) != 0) rest_missing = false;
        if (!append(out, used, name, length) || (!last && !append(out, used, "/", 1))) return false;
    }
    return used > 0;
}

int fd_of(FileHandle file) { return static_cast<int>(file); }
int fd_of(TextStream stream) {
    if (stream == standard_output) return STDOUT_FILENO;
    if (stream == standard_error) return STDERR_FILENO;
    return static_cast<int>(stream);
}

// The one writing loop: short writes and interrupted calls go on, a full
// disk or a failure stops it.
bool write_all(int fd, const void* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, static_cast<const char*>(bytes) + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// "No such file" is absence; every other error is a failure.
bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

// Only a regular file is read or written as a library: a FIFO or a device
// could make the open or a transfer wait for ever, so the open does not wait
// and anything else is closed again.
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
        if (opened.fd == fd) opened.fd = -1;
    }
}

bool open_regular_file(const char* path, int flags, FileHandle& file) {
    HostPath host_name;
    if (!host_path(path, host_name)) return false;
    int fd = open(host_name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (flags & O_CREAT) note_created(host_name);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    forget_opened(fd);
    if (flags == O_RDONLY) note_opened(fd, info.st_size);
    file = FileHandle{fd};
    return true;
}

bool posix_open_read(const char* path, FileHandle& file) {
    return open_regular_file(path, O_RDONLY, file);
}

bool posix_create_file(const char* path, FileHandle& file) {
    return open_regular_file(path, O_RDWR | O_CREAT | O_TRUNC, file);
}

bool posix_read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = ::read(fd_of(file), static_cast<char*>(buffer) + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool posix_write(FileHandle file, const void* bytes, std::size_t count) {
    return write_all(fd_of(file), bytes, count);
}

bool posix_seek(FileHandle file, std::int32_t position) {
    return lseek(fd_of(file), position, SEEK_SET) == position;
}

bool posix_position(FileHandle file, std::int32_t& position) {
    off_t at = lseek(fd_of(file), 0, SEEK_CUR);
    if (at < 0 || at > INT32_MAX) return false;
    position = static_cast<std::int32_t>(at);
    return true;
}

bool posix_length(FileHandle file, std::int32_t& length) {
    off_t size = -1;
    for (const OpenedLength& opened : opened_lengths) {
        if (opened.fd >= 0 && opened.fd == fd_of(file)) size = opened.length;
    }
    struct stat info;
    if (size < 0) {
        if (fstat(fd_of(file), &info) != 0) return false;
        size = info.st_size;
    }
    if (size > INT32_MAX) return false;
    length = static_cast<std::int32_t>(size);
    return true;
}

bool posix_sync(FileHandle file) { return fsync(fd_of(file)) == 0; }

// After EINTR the descriptor is closed all the same on this host.
bool posix_close(FileHandle file) {
    forget_opened(fd_of(file));
    return ::close(fd_of(file)) == 0 || errno == EINTR;
}

// CON, the console device, stays the console.
bool posix_open_text(const char* path, TextStream& stream) {
    if (std::strcmp(path, "CON") == 0) {
        stream = standard_output;
        return true;
    }
    HostPath host_name;
    if (!host_path(path, host_name)) return false;
    int fd = open(host_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    note_created(host_name);
    stream = TextStream{fd};
    return true;
}

bool posix_write_text(TextStream stream, const char* text, std::size_t length) {
    return write_all(fd_of(stream), text, length);
}

bool posix_close_text(TextStream stream) {
    if (stream == standard_output || stream == standard_error) return true;
    return ::close(fd_of(stream)) == 0 || errno == EINTR;
}

Presence posix_exists(const char* path) {
    HostPath host_name;
    struct stat info;
    if (!host_path(path, host_name)) return Presence::failed;
    if (stat(host_name, &info) != 0) return is_absence(errno) ? Presence::absent : Presence::failed;
    return S_ISDIR(info.st_mode) ? Presence::absent : Presence::present;
}

// False when the file cannot be looked at; `found` false when it is missing.
bool stat_if_there(const char* path, struct stat& info, bool& found) {
    HostPath host_name;
    if (!host_path(path, host_name)) return false;
    found = stat(host_name, &info) == 0;
    return found || is_absence(errno);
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

bool posix_remove(const char* path) {
    HostPath host_name;
    if (!host_path(path, host_name) || unlink(host_name) != 0) return false;
    note_removed(host_name);
    return true;
}

bool posix_rename(const char* from, const char* to) {
    HostPath host_from, host_to;
    if (!host_path(from, host_from) || !host_path(to, host_to) || ::rename(host_from, host_to) != 0) {
        return false;
    }
    // Two names of one file: the rename leaves both.
    struct stat info;
    if (lstat(host_from, &info) != 0) note_removed(host_from);
    note_created(host_to);
    return true;
}

LinkResult posix_link(const char* from, const char* to) {
    HostPath host_from, host_to;
    if (!host_path(from, host_from) || !host_path(to, host_to)) return LinkResult::failed;
    if (::link(host_from, host_to) == 0) {
        note_created(host_to);
        return LinkResult::linked;
    }
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return LinkResult::unsupported;
    return LinkResult::failed;
}

// A file system that cannot sync a directory (EINVAL) has nothing to sync.
bool posix_sync_directory_of(const char* path) {
    HostPath host_name;
    if (!host_path(path, host_name)) return false;
    char* slash = std::strrchr(host_name, '/');
    if (slash == host_name) {
        slash[1] = '\0';
    } else if (slash) {
        *slash = '\0';
    } else {
        std::strcpy(host_name, ".");
    }
    int fd = open(host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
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

// '?' is one character, '*' any run; compared ignoring case.
bool matches(const char* pattern, const char* name, std::size_t name_length) {
    const char* star = nullptr;
    std::size_t star_name = 0, n = 0;
    while (n < name_length) {
        if (*pattern == '*') {
            star = pattern++;
            star_name = n;
        } else if (*pattern && (*pattern == '?' || ascii_upper(*pattern) == ascii_upper(name[n]))) {
            ++pattern;
            ++n;
        } else if (star) {
            pattern = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

Presence posix_find_first(const char* pattern, SearchHandle& search) {
    SearchState& state = search_state;
    const char* name = pattern[0] && pattern[1] == ':' ? pattern + 2 : pattern;
    for (const char* p = name; *p; ++p) {
        if (is_separator(*p)) name = p + 1;
    }
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (name_length > NAME_MAX) return Presence::failed;
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';

    char dos_dir[PATH_MAX];
    std::size_t dir_length = static_cast<std::size_t>(name - pattern);
    if (dir_length >= sizeof dos_dir) return Presence::failed;
    std::memcpy(dos_dir, pattern, dir_length);
    dos_dir[dir_length] = '\0';
    const char* no_drive = dos_dir[0] && dos_dir[1] == ':' ? dos_dir + 2 : dos_dir;
    if (no_drive[0] == '\0') {
        std::strcpy(state.dir_path, ".");
    } else if (!host_path(dos_dir, state.dir_path)) {
        return Presence::failed;
    }
    state.dir = opendir(state.dir_path);
    if (!state.dir) return is_absence(errno) ? Presence::absent : Presence::failed;
    search = SearchHandle{0};
    return Presence::present;
}

// A found file must have a DOS name: 1 to 8 characters, one dot, PRI.
bool is_library_name(const char* name, std::size_t& name_length) {
    if (name[0] == '.') return false;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    name_length = static_cast<std::size_t>(dot - name);
    return name_length <= 8 && std::strlen(dot) == 4 && same_ignoring_case(dot, ".PRI", 4);
}

// An entry that vanished or is a dangling link is no file; one that cannot
// be looked at is a failure of the search.
Presence posix_find_next(SearchHandle, char (&name_part)[found_name_size]) {
    SearchState& state = search_state;
    if (!state.dir) return Presence::failed;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(state.dir);
        if (!entry) return errno == 0 ? Presence::absent : Presence::failed;
        std::size_t name_length = 0;
        if (!is_library_name(entry->d_name, name_length)) continue;
        if (!matches(state.name_pattern, entry->d_name, name_length)) continue;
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
            if (is_absence(errno) || errno == ELOOP) continue;
            return Presence::failed;
        }
        if (!S_ISREG(info.st_mode)) continue;
        for (std::size_t i = 0; i < name_length; ++i) name_part[i] = ascii_upper(entry->d_name[i]);
        name_part[name_length] = '\0';
        return Presence::present;
    }
}

bool posix_find_close(SearchHandle) {
    SearchState& state = search_state;
    if (!state.dir) return true;
    bool closed = closedir(state.dir) == 0;
    state.dir = nullptr;
    return closed;
}

ConsoleLine posix_read_line(char* line, std::size_t capacity) {
    std::size_t kept = 0;
    bool any = false;
    bool cut = false;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
        any = true;
        if (kept + 1 < capacity) {
            line[kept++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    if (c == EOF && std::ferror(stdin)) return ConsoleLine::failed;
    if (!any && c == EOF) return ConsoleLine::end_of_input;
    if (!cut && kept > 0 && line[kept - 1] == '\r') --kept;
    line[kept] = '\0';
    return ConsoleLine::answer;
}

}  // namespace

void set_process_policy() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is `fd` itself, the lower ones being open.
            if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) break;
        }
    }
    // A write past the file-size limit is then a short write, reported as
    // a full disk, instead of ending the run with nothing said.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
}

Host host = {
    posix_open_read,   posix_create_file, posix_read,       posix_write,
    posix_seek,        posix_position,    posix_length,     posix_sync,
    posix_close,       posix_open_text,   posix_write_text, posix_close_text,
    posix_exists,      posix_same_file,   posix_remove,     posix_rename,
    posix_link,        posix_sync_directory_of,
    posix_find_first,  posix_find_next,   posix_find_close,
    posix_read_line,
};

}  // namespace primlib
