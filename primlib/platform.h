// The host services the manager needs, and nothing else.
//
// Every path handed to these functions is a DOS path as the manager builds
// and shows it (upper case, optional drive, '\' or '/' separators). Only the
// implementation knows how such a path reaches a file on the host.
//
// The services are a table of function pointers so that tests can replace a
// single operation by a failing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace primlib {

using FileHandle = int;
constexpr FileHandle no_file = -1;

// Longest file name part the directory search hands back, NUL included.
constexpr std::size_t found_name_size = 16;

// One directory search; `state` belongs to the implementation.
struct DirectorySearch {
    void* state = nullptr;
};

enum class ConsoleLine { answer, end_of_input };

enum class LinkResult { linked, unsupported, failed };

struct Platform {
    // Files by handle. Reads and writes move as many bytes as they can and
    // return that count; fewer than asked means end of file, a full disk or a
    // failure.
    FileHandle (*open_read)(const char* path);
    FileHandle (*create_file)(const char* path);  // read and write, created or emptied
    std::size_t (*read)(FileHandle file, void* buffer, std::size_t count);
    std::size_t (*write)(FileHandle file, const void* buffer, std::size_t count);
    void (*seek)(FileHandle file, std::int32_t position);
    std::int32_t (*position)(FileHandle file);
    std::int32_t (*length)(FileHandle file);
    bool (*sync)(FileHandle file);
    void (*close)(FileHandle file);

    // Text stream for a list file, created or emptied; nullptr when it cannot
    // be opened. The name CON gives standard output.
    std::FILE* (*open_text_write)(const char* path);

    // Names.
    bool (*exists)(const char* path);
    bool (*same_file)(const char* path_a, const char* path_b);
    bool (*remove)(const char* path);
    bool (*rename)(const char* from, const char* to);
    // Makes `to` a second name of the file `from`; `to` must not exist.
    LinkResult (*link)(const char* from, const char* to);
    void (*sync_directory_of)(const char* path);

    // Directory search: the ordinary files that match `pattern` (a DOS path
    // whose name part may hold '*' and '?', extension .PRI). Each call of
    // find_next stores the name part of one found file, upper case, and
    // returns false when no more are found.
    bool (*find_first)(DirectorySearch& search, const char* pattern);
    bool (*find_next)(DirectorySearch& search, char (&name_part)[found_name_size]);
    void (*find_close)(DirectorySearch& search);

    // One line of console input, at most `capacity - 1` characters kept, the
    // rest of the line discarded; the line end is not stored.
    ConsoleLine (*read_line)(char* line, std::size_t capacity);
};

extern Platform host;

// Called first of all. A standard stream that the program was started
// without is opened on the null device, so that no file the run opens can
// take its place and receive console text; the file-size and broken-pipe
// signals are ignored, so that such a write fails and is reported; child
// exits are not ignored.
void set_process_policy();

}  // namespace primlib
