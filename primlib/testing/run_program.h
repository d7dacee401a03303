// Runs the built primlib in a fresh temporary directory and captures what it
// shows and what it leaves on disk.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace primlib::testing {

// When the pipes cannot be made no program starts, and the result keeps status -1 with both
// strings empty. A program ended by SIGKILL (signal 9) gives 137.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

struct RunOptions {
    std::string input;               // standard input
    // Zero is a limit too: the child applies any value from 0 up, so only a negative one leaves
    // its limit alone.
    long file_size_limit = -1;       // RLIMIT_FSIZE in bytes for the child, -1 for none
    std::string run_as_user;         // when set, drop to this uid:gid (e.g. "65534:65534")
    bool stdout_closed = false;      // start the program with standard output closed
};

inline RunOptions with_input(std::string input) {
    RunOptions options;
    options.input = std::move(input);
    return options;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A temporary working directory, removed at the end of the test.
class WorkDir {
public:
    WorkDir() {
        // mkdtemp overwrites the six X's in place, so the name has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/primlib-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~WorkDir() {
        // The overload that takes an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would share the path, and the first of the two destroyed would delete the directory
    // under the other.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void put(const std::string& name, const std::string& bytes) const { write_file(path_ / name, bytes); }
    std::string get(const std::string& name) const { return read_file(path_ / name); }
    bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

    // Every regular file below the directory, by relative path, with its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
            if (entry.is_regular_file()) {
                all[std::filesystem::relative(entry.path(), path_).string()] = read_file(entry.path());
            }
        }
        return all;
    }

private:
    std::filesystem::path path_;
};

// Runs `program` with `arguments` (not counting the program name) in `dir`.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& dir, const RunOptions& options = {}) {
    // Input comes from a file and not a third pipe, so the parent never has to feed the child
    // while it drains the output. Empty input is an immediate end of file.
    std::filesystem::path input_path = dir / ".stdin";
    write_file(input_path, options.input);
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        int input = open(input_path.c_str(), O_RDONLY);
        // The open descriptor outlives the name. Unlinking before execv keeps the input file out
        // of what the program sees and of what WorkDir::files() later collects.
        unlink(input_path.c_str());
        dup2(input, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Comes after the input file is opened and unlinked, since a relative `dir` would no
        // longer lead to it from here. Status 125 marks a failed preparation, 127 a failed execv.
        if (chdir(dir.c_str()) != 0) _exit(125);
        // Descriptor 1 is now the lowest free number, so the next file opened in the program
        // receives it.
        if (options.stdout_closed) close(1);
        // The dispositions a shell starts a program with, not the test's.
        sigset_t no_signals;
        // A blocked mask and ignored signals survive execv, so both are reset here; otherwise the
        // test runner's settings would change how the program reacts.
        sigemptyset(&no_signals);
        sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        if (options.file_size_limit >= 0) {
            // Growing a file past the limit raises SIGXFSZ, whose default action, restored above,
            // ends the program unless it handles or ignores the signal.
            rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!options.run_as_user.empty()) {
            unsigned uid = 0, gid = 0;
            if (std::sscanf(options.run_as_user.c_str(), "%u:%u", &uid, &gid) != 2) _exit(125);
            // The user ID goes last: once it is dropped, the process no longer has the right to
            // change its groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(125);
        }
        // execv searches no PATH and runs after the chdir, so a relative `program` is looked up
        // from `dir`.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would never see end of file and
    // the loop would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full, with each side waiting for the other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, and it still needs the read that
            // returns 0 and retires it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe stays in its slot and `i`
                // still matches its sink.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace primlib::testing
