/*
 * Feeds a listing to an lp child process through a pipe, gathering bytes in the caller's Printer
 * first. open_printer must come first: it starts lp and sets the fields that the other calls use.
 * A failed write is only remembered in write_failed, and close_printer reports it after waiting
 * for lp.
 */
#include "printer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error_exit.h"

extern char** environ;

namespace thermconv {

namespace {

// Empties the buffer even after a failure, dropping the bytes, so that put_byte still has room and
// print_text can run to its end.
void flush_printer(Printer& printer) {
    const char* next = printer.buffer;
    auto left = static_cast<std::size_t>(printer.buffered);
    printer.buffered = 0;
    while (left > 0 && !printer.write_failed) {
        ssize_t put = write(printer.pipe, next, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part: with 4096 bytes left and 1000 taken, the next round offers
        // the other 3096. Zero counts as failure, so the loop cannot spin.
        printer.write_failed = put <= 0;
        if (put > 0) {
            next += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

void put_byte(Printer& printer, char byte) {
    if (printer.buffered == static_cast<int>(sizeof printer.buffer)) {
        flush_printer(printer);
    }
    printer.buffer[printer.buffered++] = byte;
}

bool spawn_lp(Printer& printer, int listing_input) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // The copy at standard input lacks the close-on-exec flag that open_printer puts on the pipe,
    // so it survives into lp.
    posix_spawn_file_actions_adddup2(&actions, listing_input, STDIN_FILENO);
    posix_spawnattr_init(&attributes);
    // lp gets back the defaults of the signals that thermconv ignores itself.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char lp[] = "lp";
    char quiet[] = "-s";
    char* arguments[] = {lp, quiet, nullptr};
    pid_t spooler = -1;
    int failed = posix_spawnp(&spooler, lp, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    printer.spooler = spooler;
    return failed == 0;
}

}  // namespace

void open_printer(Printer& printer) {
    printer.write_failed = false;
    printer.buffered = 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error_exit("\nCannot start lp to print the listing.\n");
    }
    // A spooler that ends early must show up as a failed write, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    // Child exits ignored by the parent that started us would reap lp
    // unseen, and its success would read as a failure.
    std::signal(SIGCHLD, SIG_DFL);
    std::fflush(stdout);
    bool started = spawn_lp(printer, ends[0]);
    // While a read end stayed open here, writing after lp's exit would not fail and could block on
    // a full pipe.
    close(ends[0]);
    if (!started) {
        close(ends[1]);
        error_exit("\nCannot start lp to print the listing.\n");
    }
    printer.pipe = ends[1];
}

void print_text(Printer& printer, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            put_byte(printer, '\r');
        }
        put_byte(printer, text[i]);
    }
}

void close_printer(Printer& printer) {
    flush_printer(printer);
    // Closing gives lp its end of input; waiting first could leave both processes waiting for each
    // other.
    close(printer.pipe);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(static_cast<pid_t>(printer.spooler), &status, 0);
    } while (waited < 0 && errno == EINTR);
    bool succeeded = waited >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!succeeded || printer.write_failed) {
        error_exit("\nPrinting failed: lp did not take the listing.\n");
    }
}

}  // namespace thermconv
