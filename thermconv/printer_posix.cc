// The printer on this host is the system's print spooler. The listing is
// piped to `lp -s`, found on PATH and started directly, with no shell. `-s`
// keeps the spooler quiet on the console; the destination is the spooler's
// choice (LPDEST, PRINTER or its default). The job's pitch and margins go to
// the spooler's text filter as its cpi, lpi and page-* options, in points.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>

extern char** environ;

namespace thermconv::posix {

namespace {

struct Spooler {
    int pipe = -1;
    pid_t process = -1;
    bool write_failed = false;
    int buffered = 0;
    char buffer[4096];
};

Spooler spooler;

bool flush_spooler() {
    bool stored = write_all(spooler.pipe, spooler.buffer, static_cast<std::size_t>(spooler.buffered));
    spooler.buffered = 0;
    spooler.write_failed = spooler.write_failed || !stored;
    return stored;
}

bool put_byte(char byte) {
    if (spooler.buffered == static_cast<int>(sizeof spooler.buffer) && !flush_spooler()) {
        return false;
    }
    spooler.buffer[spooler.buffered++] = byte;
    return true;
}

// The lp options of one job, in buffers that live for the spawn.
struct LpOptions {
    static constexpr int count = 6;
    char text[count][32];
};

bool format_options(const PrintJob& job, LpOptions& options) {
    const char* const names[LpOptions::count] = {"cpi", "lpi", "page-left", "page-right", "page-top", "page-bottom"};
    const int values[LpOptions::count] = {job.characters_per_inch, job.lines_per_inch, job.margin_points,
                                          job.margin_points,       job.margin_points,  job.margin_points};
    for (int i = 0; i < LpOptions::count; ++i) {
        int length = std::snprintf(options.text[i], sizeof options.text[i], "%s=%d", names[i], values[i]);
        if (length < 0 || length >= static_cast<int>(sizeof options.text[i])) {
            return false;
        }
    }
    return true;
}

bool spawn_lp(const PrintJob& job, int listing_input, pid_t& process) {
    LpOptions options;
    if (job.title == nullptr || !format_options(job, options)) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // lp gets back the defaults of the signals that the process policy sets.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    sigaddset(&default_signals, SIGCHLD);
    char lp[] = "lp";
    char quiet[] = "-s";
    char title[] = "-t";
    char option[] = "-o";
    // posix_spawnp does not change the argument strings.
    char* arguments[] = {lp,     quiet,           title,  const_cast<char*>(job.title),
                         option, options.text[0], option, options.text[1],
                         option, options.text[2], option, options.text[3],
                         option, options.text[4], option, options.text[5],
                         nullptr};
    bool started = posix_spawn_file_actions_adddup2(&actions, listing_input, STDIN_FILENO) == 0 &&
                   posix_spawnattr_setsigdefault(&attributes, &default_signals) == 0 &&
                   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
                   posix_spawnp(&process, lp, &actions, &attributes, arguments, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

bool is_open(PrinterHandle printer) { return spooler.pipe >= 0 && printer == PrinterHandle{spooler.pipe}; }

}  // namespace

bool posix_open_printer(const PrintJob& job, PrinterHandle& printer) {
    if (spooler.pipe >= 0) {
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t process = -1;
    bool started = spawn_lp(job, ends[0], process);
    close(ends[0]);
    if (!started) {
        close(ends[1]);
        return false;
    }
    spooler.pipe = ends[1];
    spooler.process = process;
    spooler.write_failed = false;
    spooler.buffered = 0;
    printer = PrinterHandle{spooler.pipe};
    return true;
}

bool posix_write_printer(PrinterHandle printer, const char* text, std::size_t length) {
    if (!is_open(printer) || spooler.write_failed) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if ((text[i] == '\n' && !put_byte('\r')) || !put_byte(text[i])) {
            return false;
        }
    }
    return true;
}

bool posix_close_printer(PrinterHandle printer) {
    if (!is_open(printer)) {
        return false;
    }
    bool stored = !spooler.write_failed && flush_spooler();
    bool closed = close(spooler.pipe) == 0;
    spooler.pipe = -1;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(spooler.process, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return stored && closed && waited >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace thermconv::posix
