/*
 * Runs the built converter as a child process in a scratch directory and gathers its output and
 * exit status. run_thermconv writes the input to a file, prepares the environment and pipes, and
 * forks; the child rearranges its streams as the options ask and executes the program, while the
 * parent drains the pipes and then waits. A shell script named lp, found first on the default
 * PATH, records its arguments and input in `aside`, away from the program's working directory.
 * Separate helpers build the expected library bytes and console text.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace thermconv::testing {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "thermconv-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
    work = root / "work";
    bin = root / "bin";
    aside = root / "aside";
    fs::create_directory(work);
    fs::create_directory(bin);
    fs::create_directory(aside);
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that can't be opened gives an empty string, just like an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void Scratch::write_work_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(work / name, std::ios::binary) << bytes;
}

std::string Scratch::read_work_file(const std::string& name) const {
    return read_file(work / name);
}

void Scratch::install_stand_in_lp(int status, bool reads_input) const {
    fs::path lp = bin / "lp";
    // The script writes one argument per line, and exits with the given status; without
    // reads_input it leaves its standard input unread.
    std::ofstream(lp) << "#!/bin/sh\n"
                      << "printf '%s\\n' \"$@\" > '" << (aside / "lp.args").string() << "'\n"
                      << (reads_input ? "cat > '" + (aside / "lp.input").string() + "'\n" : "")
                      << "exit " << status << "\n";
    fs::permissions(lp, fs::perms::owner_all);
}

bool Scratch::lp_was_started() const {
    return fs::exists(aside / "lp.args");
}

std::string Scratch::lp_arguments() const {
    return read_file(aside / "lp.args");
}

std::string Scratch::lp_input() const {
    return read_file(aside / "lp.input");
}

namespace {

std::vector<std::string> child_environment(const Scratch& scratch, const RunOptions& options) {
    std::string path = options.path;
    if (path.empty()) {
        const char* inherited = std::getenv("PATH");
        path = scratch.bin.string() + ":" + (inherited ? inherited : "/usr/bin:/bin");
    }
    std::vector<std::string> environment{"PATH=" + path};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Only a prefix match at position 0 is dropped, so MANPATH= stays and the child sees a
        // single PATH.
        if (std::string(*entry).rfind("PATH=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    return environment;
}

// Runs between fork and exec, and leaves only through execve or _exit, so the parent's destructors
// and buffered output are not run a second time. Status 126 means the setup failed, 127 that the
// program could not be executed.
[[noreturn]] void exec_child(const Scratch& scratch, const RunOptions& options, char* const* environment,
                             int output, int error) {
    int input = open((scratch.aside / "stdin").c_str(), O_RDONLY);
    // dup2 copies do not inherit close-on-exec, so 0, 1 and 2 survive execve while the pipe's
    // original descriptors close.
    if (input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0 ||
        chdir(scratch.work.c_str()) != 0) {
        _exit(126);
    }
    if (options.file_size_limit != RLIM_INFINITY) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.standard_output_full) {
        // Every write to /dev/full fails with "no space left".
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0) {
            _exit(126);
        }
    }
    if (options.standard_output_unread) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) {
            _exit(126);
        }
        // With the only read end closed, a write raises SIGPIPE, or fails with EPIPE if that
        // signal is ignored.
        close(ends[0]);
    }
    // Comes after the redirections, which would otherwise fill descriptors 0 and 1 again.
    if (options.standard_streams_closed) {
        close(0);
        close(1);
    }
    if (options.child_exits_ignored) {
        // An ignored signal stays ignored across execve, unlike a handler.
        std::signal(SIGCHLD, SIG_IGN);
    }
    char program[] = THERMCONV_PROGRAM;
    char* arguments[] = {program, nullptr};
    execve(program, arguments, environment);
    _exit(127);
}

// Reads both pipes to their ends together, so neither can fill up.
void collect(int output, int error, ProgramRun& run) {
    pollfd ends[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    std::string* sinks[2] = {&run.standard_output, &run.standard_error};
    int open_ends = 2;
    while (open_ends > 0) {
        poll(ends, 2, -1);
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors and clears their revents, so a finished pipe can
            // stay in the array.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(ends[i].fd);
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
}

}  // namespace

ProgramRun run_thermconv(const Scratch& scratch, const std::string& input, const RunOptions& options) {
    std::ofstream(scratch.aside / "stdin", std::ios::binary) << input;
    std::vector<std::string> environment = child_environment(scratch, options);
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment) {
        // These point into the strings of `environment`, which must not change until the fork.
        environment_pointers.push_back(entry.data());
    }
    environment_pointers.push_back(nullptr);

    int output[2];
    int error[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = fork();
    if (child == 0) {
        close(output[0]);
        close(error[0]);
        exec_child(scratch, options, environment_pointers.data(), output[1], error[1]);
    }
    // While the parent held a write end, collect would never see the end of that pipe.
    close(output[1]);
    close(error[1]);
    ProgramRun run{"", "", -1};
    // Draining comes before waiting: a child blocked on a full pipe would never exit.
    collect(output[0], error[0], run);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void put_16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

void put_single(std::string& bytes, float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    // The low half goes first, so 1.0, bits 0x3F800000, becomes 00 00 80 3F.
    put_16(bytes, static_cast<std::uint16_t>(bits & 0xFFFF));
    put_16(bytes, static_cast<std::uint16_t>(bits >> 16));
}

}  // namespace

// All names precede all records, hence two passes. Each component takes 10 + 18 bytes after the
// 2-byte count: two components make 58.
std::string library_bytes(const std::vector<Component>& components) {
    std::string bytes;
    put_16(bytes, static_cast<std::uint16_t>(components.size()));
    for (const Component& component : components) {
        std::string field = component.name;
        field.resize(10, '\0');
        bytes += field;
    }
    for (const Component& component : components) {
        put_16(bytes, static_cast<std::uint16_t>(component.c_number));
        put_single(bytes, component.value_1);
        put_single(bytes, component.value_2);
        put_single(bytes, component.value_3);
        put_single(bytes, component.value_4);
    }
    return bytes;
}

std::string console_after_conversion(int count) {
    return "\nConversion of components library: THERMLIB.DAT --> THERMLIB.LIB\n"
           "Reading THERMLIB.DAT...Sorting...Writing THERMLIB.LIB...Done.\n\n" +
           std::to_string(count) + " records converted.\nOutput component listing to printer ? ";
}

}  // namespace thermconv::testing
