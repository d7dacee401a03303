// Starts a built program as a shell would start it for a user: default
// signal dispositions, an empty signal mask, the arguments, standard input
// from a file and a working directory; captures what it shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct User {
    // Plain numbers: the header is also read where there are no uid_t and gid_t.
    std::uint32_t uid;
    std::uint32_t gid;
};
inline constexpr User nobody{65534, 65534};

// Only root may run a program as another user.
bool running_as_root();

struct RunOptions {
    std::string input;                 // standard input
    std::string path;                  // replaces PATH when not empty
    std::string path_prefix;           // else put in front of the inherited PATH when not empty
    long file_size_limit = -1;         // RLIMIT_FSIZE in bytes, -1 for none
    long open_files_limit = -1;        // RLIMIT_NOFILE, -1 for none
    std::optional<User> run_as;        // drop to this user and group before the start
    bool stdin_closed = false;         // start without standard input
    bool stdout_closed = false;        // start without standard output
    bool stdout_full = false;          // standard output on /dev/full: every write fails
    bool stdout_unread = false;        // standard output on a pipe that nobody reads
    bool child_exits_ignored = false;  // as some parents leave it
    int timeout_seconds = 60;          // then the program and its children are killed
};

RunOptions with_input(std::string input);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal
    std::string failure;  // why the run did not take its course: not started, or killed on timeout
};

// Runs `program` with `arguments` (not counting its name) in `directory`.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const RunOptions& options = {});

// One of several runs started together.
struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path directory;
    RunOptions options = {};
};

// Starts every run at once, each from a thread of its own, and waits for all
// of them; the results in the order of `runs`.
std::vector<RunResult> run_programs_together(const std::vector<ProgramRun>& runs);

// The run showed `out` and `err` and ended with `status`; on a difference
// says which of them differ.
::testing::AssertionResult ended(const RunResult& r, const std::string& out, const std::string& err, int status);

// Status 0, `out` on standard output, nothing on standard error.
::testing::AssertionResult succeeded(const RunResult& r, const std::string& out);

// Status 1, `out` on standard output, `err` on standard error.
::testing::AssertionResult refused(const RunResult& r, const std::string& out, const std::string& err = "");

}  // namespace test_support
