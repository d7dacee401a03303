// Times one run of a benchmark: its steps in order, from just before the first
// starts to just after the last ends, and prints "NANOSECONDS PEAK_RSS_KIB".
//   time_run STEP [-- STEP]...
// A step is one of
//   exec IN OUT PROGRAM [ARG]...  PROGRAM (found on PATH) with standard input
//                                 from IN and standard output to OUT (created
//                                 or emptied)
//   link FROM TO                  one link(2)
//   rename FROM TO                one rename(2)
//   syncdir DIR                   open(2) of the directory, fsync(2), close(2)
// The peak is the largest maximum resident set of the executed programs, as
// wait4 reports it (the figure /usr/bin/time -f %M prints). A step that fails
// (a status other than 0, a signal, a failed call) ends the run with a message
// on standard error and status 1, so no failed run is ever timed.
// Built static so that the forked child, whose pages count towards the peak
// until it executes the program, is as small as it can be.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Step {
    char** words;  // NUL-terminated in place: the `--` that ended it is cleared
    int count;
};

constexpr int max_steps = 16;
Step steps[max_steps];
int step_count = 0;
long peak_kib = 0;

[[noreturn]] void usage() {
    std::fputs("usage: time_run STEP [-- STEP]...\n", stderr);
    std::exit(2);
}

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "time_run: %s %s: %s\n", what, name, errno ? std::strerror(errno) : "failed");
    std::exit(1);
}

void split_steps(int argc, char** argv) {
    int start = 1;
    for (int i = 1; i <= argc; ++i) {
        if (i < argc && std::strcmp(argv[i], "--") != 0) {
            continue;
        }
        if (i == start || step_count == max_steps) {
            usage();
        }
        steps[step_count++] = {argv + start, i - start};
        argv[i] = nullptr;
        start = i + 1;
    }
}

void redirect(const char* path, int flags, int target) {
    int fd = open(path, flags, 0666);
    if (fd < 0 || dup2(fd, target) < 0) {
        std::fprintf(stderr, "time_run: open %s: %s\n", path, std::strerror(errno));
        _exit(127);
    }
    close(fd);
}

void run_program(const Step& step) {
    if (step.count < 4) {
        usage();
    }
    char** program = step.words + 3;
    pid_t child = fork();
    if (child < 0) {
        fail("fork for", program[0]);
    }
    if (child == 0) {
        redirect(step.words[1], O_RDONLY, 0);
        redirect(step.words[2], O_WRONLY | O_CREAT | O_TRUNC, 1);
        execvp(program[0], program);
        std::fprintf(stderr, "time_run: exec %s: %s\n", program[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage resources{};
    while (wait4(child, &status, 0, &resources) < 0) {
        if (errno != EINTR) {
            fail("wait for", program[0]);
        }
    }
    if (resources.ru_maxrss > peak_kib) {
        peak_kib = resources.ru_maxrss;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "time_run: %s killed by signal %d\n", program[0], WTERMSIG(status));
        std::exit(1);
    }
    if (WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "time_run: %s exited with status %d\n", program[0], WEXITSTATUS(status));
        std::exit(1);
    }
}

void run_step(const Step& step) {
    const char* kind = step.words[0];
    errno = 0;
    if (std::strcmp(kind, "exec") == 0) {
        run_program(step);
    } else if (std::strcmp(kind, "link") == 0 && step.count == 3) {
        if (link(step.words[1], step.words[2]) != 0) {
            fail("link", step.words[1]);
        }
    } else if (std::strcmp(kind, "rename") == 0 && step.count == 3) {
        if (rename(step.words[1], step.words[2]) != 0) {
            fail("rename", step.words[1]);
        }
    } else if (std::strcmp(kind, "syncdir") == 0 && step.count == 2) {
        int fd = open(step.words[1], O_RDONLY | O_DIRECTORY);
        if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) {
            fail("syncdir", step.words[1]);
        }
    } else {
        usage();
    }
}

long long nanoseconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    split_steps(argc, argv);
    long long start = nanoseconds_now();
    for (int i = 0; i < step_count; ++i) {
        run_step(steps[i]);
    }
    long long took = nanoseconds_now() - start;
    std::printf("%lld %ld\n", took, peak_kib);
    return 0;
}
