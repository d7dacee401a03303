// POSIX host: the process policy, and the table of the host's operations.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace thermconv {
namespace {

// The signals that end the run by default and that another process, the
// terminal or a limit sends it: each removes the temporary first. The
// faults of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
// SIGSYS, SIGABRT) keep their default, a core for the post-mortem: a crash
// is like a kill.
const int interrupts[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

template <typename Action>
void for_each_interrupt(Action action) {
    for (int signal_number : interrupts) {
        action(signal_number);
    }
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        action(signal_number);
    }
#endif
}

extern "C" void remove_temporaries_and_end(int signal_number) {
    posix::remove_temporaries();
    // The handler was installed for one call: the signal, held while the
    // handler runs, ends the run by its default action once it returns.
    raise(signal_number);
}

// Installs `handler` for the interrupts. A run started with one of them
// ignored (in the background, under nohup) keeps ignoring it. They are held
// meanwhile, so that one arriving then meets the disposition that stands
// after, and the handler meets none it was not meant for.
void handle_interrupts(void (*handler)(int)) {
    sigset_t held, before;
    sigemptyset(&held);
    for_each_interrupt([&held](int signal_number) { sigaddset(&held, signal_number); });
    bool holding = sigprocmask(SIG_BLOCK, &held, &before) == 0;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = held;
    action.sa_flags = SA_RESETHAND;
    for_each_interrupt([&action](int signal_number) {
        struct sigaction previous;
        if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal_number, &previous, nullptr);
        }
    });
    if (holding) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
}

void set_disposition(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void set_process_policy() {
    for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is `fd` itself, the lower ones being open.
            if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
                break;
            }
        }
    }
    // A write past the file-size limit is then a short write, reported as
    // a full disk, instead of ending the run with nothing said.
    set_disposition(SIGXFSZ, SIG_IGN);
    set_disposition(SIGPIPE, SIG_IGN);
    set_disposition(SIGCHLD, SIG_DFL);
    handle_interrupts(remove_temporaries_and_end);
}

using namespace posix;

Host host = {
    .open_read = posix_open_read,
    .read = posix_read,
    .write = posix_write,
    .sync = posix_sync,
    .close = posix_close,
    .same_file = posix_same_file,
    .begin_replacement = posix_begin_replacement,
    .create_replacement = posix_create_replacement,
    .commit_replacement = posix_commit_replacement,
    .abandon_replacement = posix_abandon_replacement,
    .write_console = posix_write_console,
    .write_standard_error = posix_write_standard_error,
    .read_console = posix_read_console,
    .open_printer = posix_open_printer,
    .write_printer = posix_write_printer,
    .close_printer = posix_close_printer,
};

}  // namespace thermconv
