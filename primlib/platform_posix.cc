// POSIX host: DOS paths on a case-sensitive file system.
//
// A DOS path reaches the host like this: a drive prefix such as "C:" is
// dropped, '\' becomes '/', and each component that names an existing entry
// is matched ignoring ASCII case, an exact match first. A component that
// matches nothing keeps the name as built, so created files get the upper
// case name in the resolved directory.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace primlib {
namespace {

using HostPath = char[PATH_MAX];

// Works on ASCII letters alone and ignores the locale, so bytes of other encodings in a host name
// pass through unchanged and compare exactly.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads `length` characters of both strings without looking for a NUL, so callers check first that
// each is that long.
bool same_ignoring_case(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// `used` counts the characters before the NUL, and the extra 1 in the test keeps room for it. When
// the text does not fit, `out` and `used` stay as they were.
bool append(HostPath& out, std::size_t& used, const char* text, std::size_t length) {
    if (used + length + 1 > sizeof out) return false;
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

// Looks in directory `dir` (empty: the current one) for an entry named
// `name` ignoring case; copies the entry's own name into `match`.
bool find_entry_ignoring_case(const char* dir, const char* name, std::size_t length,
                              char (&match)[NAME_MAX + 1]) {
    DIR* d = opendir(dir[0] ? dir : ".");
    if (!d) return false;
    bool found = false;
    while (const dirent* entry = readdir(d)) {
        // The length test comes first: it keeps a longer entry with the same beginning from
        // matching, and it guarantees that the copy fits in `match`.
        if (std::strlen(entry->d_name) == length && same_ignoring_case(entry->d_name, name, length)) {
            // Copied before closedir, because the entry's memory belongs to the directory stream.
            std::strcpy(match, entry->d_name);
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// Builds the host path of a DOS path. False when it does not fit.
bool host_path(const char* dos, HostPath& out) {
    // "C:GATES.PRI" and "GATES.PRI" therefore reach the same host file.
    if (dos[0] && dos[1] == ':') dos += 2;
    std::size_t used = 0;
    out[0] = '\0';
    if (is_separator(*dos) && !append(out, used, "/", 1)) return false;
    while (*dos) {
        while (is_separator(*dos)) ++dos;
        std::size_t length = 0;
        while (dos[length] && !is_separator(dos[length])) ++length;
        // Only trailing separators were left, so the path is complete.
        if (length == 0) break;
        if (length > NAME_MAX) return false;
        char component[NAME_MAX + 1];
        std::memcpy(component, dos, length);
        component[length] = '\0';
        dos += length;

        // Remembers where the resolved directory part ends, so that the component can be taken off
        // again if its exact name does not exist.
        std::size_t dir_used = used;
        if (!append(out, used, component, length)) return false;
        struct stat info;
        char match[NAME_MAX + 1];
        // lstat does not follow a symbolic link, so a link whose target is missing still counts as
        // an entry and keeps its name.
        if (lstat(out, &info) != 0) {
            // Cuts `out` back to the directory to be searched. With "LIB\GATES.PRI" and a host
            // file lib/gates.pri, "LIB" is missing, the search of "." finds "lib", `out` becomes
            // "lib/", and the second round searches there and ends with "lib/gates.pri".
            out[dir_used] = '\0';
            bool found = find_entry_ignoring_case(out, component, length, match);
            used = dir_used;
            if (!append(out, used, found ? match : component, length)) return false;
        }
        if (*dos && !append(out, used, "/", 1)) return false;
    }
    // An empty path or a bare drive such as "C:" names nothing and gives false; posix_find_first
    // relies on this to fall back to the current directory.
    return used > 0;
}

// Only a regular file is read or written as a library: a FIFO or a device
// could make the open or a transfer wait for ever, so the open does not wait
// and anything else is closed again.
FileHandle open_regular_file(const char* path, int flags) {
    HostPath host_name;
    if (!host_path(path, host_name)) return no_file;
    int fd = open(host_name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return no_file;
    struct stat info;
    // The check uses the open descriptor, not the path, so it describes the very file that will be
    // read or written.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return no_file;
    }
    // Waiting was to be avoided only until the file was known to be regular; transfers then run in
    // the normal blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileHandle posix_open_read(const char* path) { return open_regular_file(path, O_RDONLY); }

// An existing file that differs only in case is found by host_path, so it is emptied under its own
// name and no second file appears beside it.
FileHandle posix_create_file(const char* path) {
    return open_regular_file(path, O_RDWR | O_CREAT | O_TRUNC);
}

// One read call may return less than asked, so the loop goes on until the count is reached, the
// file ends or an error occurs. A signal that interrupts the call is no error, and the call is
// repeated.
std::size_t posix_read(FileHandle file, void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(file, static_cast<char*>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t posix_write(FileHandle file, const void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(file, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop too, since repeating a write that makes no progress could go
        // on for ever. The caller sees the failure as a count smaller than it asked for.
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    return done;
}

void posix_seek(FileHandle file, std::int32_t position) { lseek(file, position, SEEK_SET); }

std::int32_t posix_position(FileHandle file) {
    return static_cast<std::int32_t>(lseek(file, 0, SEEK_CUR));
}

std::int32_t posix_length(FileHandle file) {
    struct stat info;
    if (fstat(file, &info) != 0) return 0;
    // Sizes that a 32-bit length cannot hold are reported as INT32_MAX instead of wrapping to a
    // negative or small number.
    return info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
}

bool posix_sync(FileHandle file) { return fsync(file) == 0; }

void posix_close(FileHandle file) { ::close(file); }

// CON, the console device, stays the console.
std::FILE* posix_open_text_write(const char* path) {
    if (std::strcmp(path, "CON") == 0) return stdout;
    HostPath host_name;
    if (!host_path(path, host_name)) return nullptr;
    return std::fopen(host_name, "w");
}

bool posix_exists(const char* path) {
    HostPath host_name;
    struct stat info;
    // stat follows symbolic links, so a link without a target does not exist here, while a device
    // does.
    return host_path(path, host_name) && stat(host_name, &info) == 0 && !S_ISDIR(info.st_mode);
}

// Compares device and inode, so two spellings, hard links or symbolic links of one file are the
// same file. If either path does not exist the answer is false.
bool posix_same_file(const char* path_a, const char* path_b) {
    HostPath a, b;
    struct stat info_a, info_b;
    return host_path(path_a, a) && host_path(path_b, b) && stat(a, &info_a) == 0 &&
           stat(b, &info_b) == 0 && info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

bool posix_remove(const char* path) {
    HostPath host_name;
    return host_path(path, host_name) && unlink(host_name) == 0;
}

bool posix_rename(const char* from, const char* to) {
    HostPath host_from, host_to;
    // An existing target is replaced in one step. Because `to` is resolved ignoring case, a
    // library stored as gates.pri keeps that spelling when GATES.PRI is replaced.
    return host_path(from, host_from) && host_path(to, host_to) && ::rename(host_from, host_to) == 0;
}

LinkResult posix_link(const char* from, const char* to) {
    HostPath host_from, host_to;
    if (!host_path(from, host_from) || !host_path(to, host_to)) return LinkResult::failed;
    if (::link(host_from, host_to) == 0) return LinkResult::linked;
    // These errors mean that the file system or host offers no hard link here, which the caller
    // can tell apart from a real failure such as a `to` that already exists.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return LinkResult::unsupported;
    return LinkResult::failed;
}

void posix_sync_directory_of(const char* path) {
    HostPath host_name;
    if (!host_path(path, host_name)) return;
    // Reduces the path to its directory: "lib/gates.pri" gives "lib", "/gates.pri" keeps the root
    // "/", and a name without a slash gives ".".
    char* slash = std::strrchr(host_name, '/');
    if (slash == host_name) {
        slash[1] = '\0';
    } else if (slash) {
        *slash = '\0';
    } else {
        std::strcpy(host_name, ".");
    }
    // A new or changed name is an entry in its directory, and syncing the file alone need not put
    // that entry on the disk.
    int fd = open(host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// The one directory search of a run.
struct SearchState {
    DIR* dir = nullptr;
    HostPath dir_path;
    char name_pattern[NAME_MAX + 1];
};
// Shared by all searches, so one must be closed before the next begins.
SearchState search_state;

// '?' is one character, '*' any run; compared ignoring case.
bool matches(const char* pattern, const char* name, std::size_t name_length) {
    // Remembers the latest '*' and where its run began. On a mismatch that run grows by one
    // character and matching resumes after the star. For "*2" against "A22" the run grows from ""
    // to "A" and then to "A2", after which the final '2' matches.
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
    // Pattern left over means that the name was too short: "A?" does not match "A", whereas "A*"
    // does, its star standing for nothing.
    return *pattern == '\0';
}

bool posix_find_first(DirectorySearch& search, const char* pattern) {
    SearchState& state = search_state;
    const char* name = pattern[0] && pattern[1] == ':' ? pattern + 2 : pattern;
    for (const char* p = name; *p; ++p) {
        if (is_separator(*p)) name = p + 1;
    }
    // The extension is dropped from the pattern, since is_library_name checks it: "LIB\A*.PRI"
    // leaves the name pattern "A*" and the directory "LIB\".
    const char* dot = std::strrchr(name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    if (name_length > NAME_MAX) return false;
    std::memcpy(state.name_pattern, name, name_length);
    state.name_pattern[name_length] = '\0';

    char dos_dir[PATH_MAX];
    std::size_t dir_length = static_cast<std::size_t>(name - pattern);
    if (dir_length >= sizeof dos_dir) return false;
    std::memcpy(dos_dir, pattern, dir_length);
    dos_dir[dir_length] = '\0';
    if (!host_path(dos_dir, state.dir_path)) std::strcpy(state.dir_path, ".");
    state.dir = opendir(state.dir_path);
    // Set even when opendir failed; find_next then sees the null `dir` and reports no files, and
    // find_close has nothing to close.
    search.state = &state;
    return state.dir != nullptr;
}

// A found file must have a DOS name: 1 to 8 characters, one dot, PRI.
bool is_library_name(const char* name, std::size_t& name_length) {
    // This also rules out an empty name part, so `name_length` is at least 1 from here on.
    if (name[0] == '.') return false;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    name_length = static_cast<std::size_t>(dot - name);
    // Starting at the first dot, exactly four characters must remain, so "GATES.OLD.PRI" is
    // refused.
    return name_length <= 8 && std::strlen(dot) == 4 && same_ignoring_case(dot, ".PRI", 4);
}

bool posix_find_next(DirectorySearch& search, char (&name_part)[found_name_size]) {
    auto* state = static_cast<SearchState*>(search.state);
    if (!state || !state->dir) return false;
    while (const dirent* entry = readdir(state->dir)) {
        std::size_t name_length = 0;
        if (!is_library_name(entry->d_name, name_length)) continue;
        if (!matches(state->name_pattern, entry->d_name, name_length)) continue;
        HostPath full;
        std::size_t used = 0;
        full[0] = '\0';
        // readdir gives the bare name, so stat needs the directory in front. A `dir_path` that
        // already ends in '/' yields a double slash, which the host treats as one.
        if (!append(full, used, state->dir_path, std::strlen(state->dir_path)) ||
            !append(full, used, "/", 1) ||
            !append(full, used, entry->d_name, std::strlen(entry->d_name))) {
            continue;
        }
        struct stat info;
        if (stat(full, &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // At most 8 characters and the NUL are stored, well within `found_name_size`; the
        // extension is left out.
        for (std::size_t i = 0; i < name_length; ++i) name_part[i] = ascii_upper(entry->d_name[i]);
        name_part[name_length] = '\0';
        return true;
    }
    return false;
}

void posix_find_close(DirectorySearch& search) {
    auto* state = static_cast<SearchState*>(search.state);
    if (state && state->dir) {
        closedir(state->dir);
        // Cleared because the state outlives the search: a second close then does nothing.
        state->dir = nullptr;
    }
    search.state = nullptr;
}

ConsoleLine posix_read_line(char* line, std::size_t capacity) {
    std::size_t kept = 0;
    bool any = false;
    bool cut = false;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
        any = true;
        // Leaves room for the NUL. Characters that do not fit are still read, so they cannot turn
        // up as the answer to the next question.
        if (kept + 1 < capacity) {
            line[kept++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    // An empty line is an answer, and so is a last line without a line end; only input that ends
    // before any character is end_of_input, and then `line` is not written.
    if (!any && c == EOF) return ConsoleLine::end_of_input;
    // Strips the CR of a CR LF line end. After a cut the last kept character is not the end of the
    // line, so a CR there is text and stays.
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
    // An ignored SIGCHLD can be inherited from the starting program, and waiting for a child would
    // then lose its exit status.
    signal(SIGCHLD, SIG_DFL);
}

// The entries go by position and must follow the member order of Platform. Some neighbours, such
// as same_file and rename, share a signature, so the compiler does not notice if they are swapped.
Platform host = {
    posix_open_read,   posix_create_file, posix_read,         posix_write,
    posix_seek,        posix_position,    posix_length,       posix_sync,
    posix_close,       posix_open_text_write,
    posix_exists,      posix_same_file,   posix_remove,       posix_rename,
    posix_link,        posix_sync_directory_of,
    posix_find_first,  posix_find_next,   posix_find_close,
    posix_read_line,
};

}  // namespace primlib
