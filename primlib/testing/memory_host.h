// An in-memory host for unit tests: files as byte strings keyed by the path
// as the manager builds it, a directory search over them, a console fed from
// a string and recorded, and any operation made to fail at its n-th call.
// Constructing one puts its operations into `host`; destroying it puts the
// real ones back.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host.h"

namespace primlib {
struct OutputFile;
}

namespace primlib::testing {

enum class Operation {
    open_read,
    read,
    write,
    seek,
    position,
    length,
    sync,
    close,
    open_text,
    write_text,
    close_text,
    exists,
    same_file,
    remove,
    resolve_link,
    find_first,
    find_next,
    find_close,
    read_line,
    begin_replacement,
    create_replacement,
    commit_replacement,
    abandon_replacement,
    may_write,
    open_printer,
    write_printer,
    close_printer,
};

// The operation's name, in test failure messages.
void PrintTo(Operation operation, std::ostream* out);

class MemoryHost {
public:
    MemoryHost();
    ~MemoryHost();
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    // The n-th call of `operation` (1 for the first since construction) fails.
    void fail(Operation operation, int n);
    int calls(Operation operation) const;

    // The run as main performs it, with `arguments` after the program name;
    // returns the exit status.
    int run(const std::vector<std::string>& arguments);

    std::map<std::string, std::string> files;  // list files too
    std::string input;                         // console input, lines ended by '\n'
    std::string output;                        // what standard output received
    std::string errors;                        // what standard error received
    std::set<std::string> unreadable;          // files whose opening is refused
    std::set<std::string> read_only;           // files the user may not write
    std::vector<std::size_t> transfers;        // byte counts of reads and writes, in order
    std::vector<Operation> order;              // every operation called, in order
    std::vector<std::string> locked;           // the paths whose directories were locked
    std::set<std::string> busy;                // paths whose directory another run holds
    // What a failing create_replacement reports.
    ReplacementStep create_failure = ReplacementStep::temporary;
    // What a failing commit_replacement reports; the files are left as it
    // tells. At the directory the replacement is done.
    ReplacementFailure commit_failure = {.step = ReplacementStep::target, .new_file_left = true};
    bool printing = false;    // a printer job is open
    std::string print_title;  // the title of the last job
    std::string printed;      // what the last job took, LF as written

    struct Operations;  // the host entries, in memory_host.cc

private:
    struct OpenEntry {
        std::string path;
        std::size_t position = 0;
        bool open = true;
    };
    struct Replacement {
        std::string target, temporary, backup, backup_temporary;
        bool temporary_made = false;
        bool backup_temporary_made = false;
    };
    Replacement replacement_;
    Host replaced_;
    MemoryHost* replaced_active_;
    std::map<Operation, int> calls_;
    std::map<Operation, std::set<int>> failing_;
    std::vector<OpenEntry> open_;
    std::vector<std::string> found_;
    std::size_t next_found_ = 0;
};

// Creates `output` at its own path, as the temporary of a replacement.
bool create_output_at(OutputFile& output);

// The message of the fatal error that `failing` ends in.
std::string message_of(const std::function<void()>& failing);

}  // namespace primlib::testing
