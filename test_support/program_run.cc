/*
 * Runs a program in a child process and gathers its output, its exit status and the reason when
 * the run went wrong. run_program prepares the input file, arguments, environment and pipes, then
 * forks; the child goes through start_child to execve, while the parent drains the pipes in
 * collect, waits for the child and last reads the report pipe. That pipe closes on a successful
 * execve, so text in it means that the start failed. The pipes are close-on-exec because
 * run_programs_together forks from several threads, and another program holding a write end would
 * keep collect waiting.
 */
#include "test_support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <latch>
#include <thread>
#include <utility>

extern char** environ;

namespace test_support {

namespace {

// Standard input as an unnamed file, so that nothing of the run lies in the
// program's directory.
int input_file(const std::string& input) {
    std::string name = (std::filesystem::temp_directory_path() / "program-input-XXXXXX").string();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    unlink(name.c_str());
    std::size_t done = 0;
    while (done < input.size()) {
        ssize_t wrote = write(fd, input.data() + done, input.size() - done);
        if (wrote <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The program's standard input shares this file offset, so without the rewind it would meet
    // the end of its input at once.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Copies the inherited environment without PATH and adds at most one PATH entry at the end. With
// path_prefix /a and an inherited PATH of /usr/bin the entry is PATH=/a:/usr/bin; with no
// inherited PATH it is PATH=/a:/usr/bin:/bin.
std::vector<std::string> child_environment(const RunOptions& options) {
    std::vector<std::string> environment;
    std::string path;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind("PATH=", 0) == 0) {
            path = text.substr(5);
        } else {
            environment.push_back(std::move(text));
        }
    }
    if (!options.path.empty()) {
        path = options.path;
    } else if (!options.path_prefix.empty()) {
        path = options.path_prefix + ":" + (path.empty() ? "/usr/bin:/bin" : path);
    }
    if (!path.empty()) {
        environment.push_back("PATH=" + path);
    }
    return environment;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged until execve
// has used them. execve finds the end of the list by the null pointer.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: tells the parent which step failed
// through `report`, then ends.
[[noreturn]] void fail_to_start(int report, const char* step) {
    const int error = errno;
    const char* reason = std::strerror(error);
    (void)!write(report, step, std::strlen(step));
    (void)!write(report, ": ", 2);
    (void)!write(report, reason, std::strlen(reason));
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(125);
}

struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* directory;
    int input, output, error, report;
};

[[noreturn]] void start_child(const ChildSetup& setup, const RunOptions& options) {
    // A process group of its own lets the timeout kill reach the program and its children without
    // touching the tests.
    setpgid(0, 0);
    // Ignored signals stay ignored across execve, and the blocked mask cleared below is kept too,
    // so the test process's settings would otherwise reach the program.
    for (int number = 1; number < NSIG; ++number) {
        signal(number, SIG_DFL);  // fails harmlessly for KILL, STOP and numbers without a signal
    }
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        fail_to_start(setup.report, "sigprocmask");
    }
    // The copies made by dup2 lose the close-on-exec flag, so 0, 1 and 2 stay open in the program
    // while the originals close.
    if (dup2(setup.input, 0) < 0 || dup2(setup.output, 1) < 0 || dup2(setup.error, 2) < 0) {
        fail_to_start(setup.report, "dup2");
    }
    if (chdir(setup.directory) != 0) {
        fail_to_start(setup.report, "chdir");
    }
    if (options.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            fail_to_start(setup.report, "setrlimit");
        }
    }
    if (options.stdin_closed) {
        close(0);
    }
    if (options.stdout_closed) {
        close(1);
    }
    if (options.stdout_full) {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0) {
            fail_to_start(setup.report, "opening /dev/full");
        }
    }
    if (options.stdout_unread) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) {
            fail_to_start(setup.report, "pipe");
        }
        // With no reader left, a write raises SIGPIPE, which ends a program that keeps the default
        // action: status 128 + 13 = 141.
        close(ends[0]);
    }
    // Has to follow the loop that resets the signals, which would undo it.
    if (options.child_exits_ignored) {
        signal(SIGCHLD, SIG_IGN);
    }
    // The user changes last, because after setuid the process may no longer change its groups. The
    // directory was entered before this, with the test's own rights.
    if (options.run_as) {
        if (setgroups(0, nullptr) != 0 || setgid(options.run_as->gid) != 0 || setuid(options.run_as->uid) != 0) {
            fail_to_start(setup.report, "dropping to another user");
        }
    }
    // Comes after the steps that open descriptors: a low limit, such as 3, would make opening
    // /dev/full or the pipe fail.
    if (options.open_files_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.open_files_limit),
                           static_cast<rlim_t>(options.open_files_limit)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            fail_to_start(setup.report, "setrlimit");
        }
    }
    // Returns only on failure. PATH is not searched, and a relative program name counts from the
    // run's directory, since chdir came first.
    execve(setup.program, setup.argv, setup.envp);
    fail_to_start(setup.report, "execve");
}

void close_ends(pollfd (&ends)[2]) {
    for (pollfd& end : ends) {
        if (end.fd >= 0) {
            close(end.fd);
        }
        end.fd = -1;
    }
}

// Reads the pipes to their ends together, so that neither fills up, and
// closes them, each once: another thread's runner may be given the number of
// an end as soon as it is closed. False when the deadline passed first.
bool collect(int output, int error, RunResult& result, std::chrono::steady_clock::time_point deadline) {
    pollfd ends[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_ends = 2;
    while (open_ends > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left counts as 0 and ends the reading. A negative time must not
        // reach poll, which would wait without limit.
        const int ready = left.count() <= 0 ? 0 : poll(ends, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            close_ends(ends);
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor and gives it revents 0, so a closed end can keep
            // its place in the array.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(ends[i].fd);
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
    return true;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

bool running_as_root() { return geteuid() == 0; }

RunOptions with_input(std::string input) {
    RunOptions options;
    options.input = std::move(input);
    return options;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const RunOptions& options) {
    RunResult result;
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<std::string> environment = child_environment(options);
    std::vector<char*> envp = pointers_to(environment);

    const int input = input_file(options.input);
    int output[2], error[2], report[2];
    if (input < 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        result.failure = std::string("not started: no input file or pipe: ") + std::strerror(errno);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    const pid_t child = fork();
    if (child == 0) {
        start_child(
            {program.c_str(), argv.data(), envp.data(), directory.c_str(), input, output[1], error[1], report[1]},
            options);
    }
    if (child > 0) {
        setpgid(child, child);  // as the child does, so that a kill on timeout finds the group at once
    }
    // The parent's copies of the write ends must go before collect reads, or the pipes would never
    // reach their end.
    close(input);
    close(output[1]);
    close(error[1]);
    close(report[1]);
    if (child < 0) {
        result.failure = std::string("not started: fork: ") + std::strerror(errno);
        close(output[0]);
        close(error[0]);
        close(report[0]);
        return result;
    }
    if (!collect(output[0], error[0], result, deadline)) {
        // The minus sign addresses the whole process group, so children of the program that still
        // hold a pipe are killed with it.
        kill(-child, SIGKILL);
        result.failure = "killed after " + std::to_string(options.timeout_seconds) + " s without an end";
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by the timeout's SIGKILL gives 128 + 9 = 137; one that failed to start gives
    // the 125 of fail_to_start.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string not_started = read_all(report[0]);
    close(report[0]);
    if (!not_started.empty()) {
        result.failure = "not started: " + not_started;
    }
    return result;
}

std::vector<RunResult> run_programs_together(const std::vector<ProgramRun>& runs) {
    // Sized before the threads start, so that each thread fills an element of its own and the
    // vector never moves.
    std::vector<RunResult> results(runs.size());
    std::latch all_ready(static_cast<std::ptrdiff_t>(runs.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] {
            all_ready.arrive_and_wait();
            results[i] = run_program(runs[i].program, runs[i].arguments, runs[i].directory, runs[i].options);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

::testing::AssertionResult ended(const RunResult& r, const std::string& out, const std::string& err, int status) {
    // A recorded failure fails the check even when the output and status happen to match.
    if (r.failure.empty() && r.out == out && r.err == err && r.status == status) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (!r.failure.empty()) {
        failure << "\nthe program was " << r.failure;
    }
    if (r.out != out) {
        failure << "\nstandard output:\n" << r.out << "\nexpected:\n" << out;
    }
    if (r.err != err) {
        failure << "\nstandard error: \"" << r.err << "\", expected \"" << err << "\"";
    }
    if (r.status != status) {
        failure << "\nstatus " << r.status << ", expected " << status;
    }
    return failure;
}

::testing::AssertionResult succeeded(const RunResult& r, const std::string& out) { return ended(r, out, "", 0); }

::testing::AssertionResult refused(const RunResult& r, const std::string& out, const std::string& err) {
    return ended(r, out, err, 1);
}

}  // namespace test_support
