// Windows host: the process policy, and the table of the host's operations.
#include "host_windows_internal.h"

namespace thermconv {

using namespace windows;

// Windows has no signals to set; a failing write is reported as it is.
// Error dialogs (no disk in a drive, a crash) would wait for a person.
// Ctrl-C and its kin remove the run's temporaries before they end it; a
// run started with Ctrl-C ignored keeps ignoring it.
void set_process_policy() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        if (!is_missing(GetStdHandle(stream))) {
            continue;
        }
        DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device = CreateFileW(L"NUL", access, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) {
            break;
        }
        SetStdHandle(stream, null_device);
    }
    SetConsoleCtrlHandler(remove_temporaries, TRUE);
}

Host host = {
    .open_read = windows_open_read,
    .read = windows_read,
    .write = windows_write,
    .sync = windows_sync,
    .close = windows_close,
    .same_file = windows_same_file,
    .begin_replacement = windows_begin_replacement,
    .create_replacement = windows_create_replacement,
    .commit_replacement = windows_commit_replacement,
    .abandon_replacement = windows_abandon_replacement,
    .write_console = windows_write_console,
    .write_standard_error = windows_write_standard_error,
    .read_console = windows_read_console,
    .open_printer = windows_open_printer,
    .write_printer = windows_write_printer,
    .close_printer = windows_close_printer,
};

}  // namespace thermconv
