// Windows host: the process policy, and the table of the host's operations.
#include "host_windows_internal.h"

// The command-line words reach main as typed: '*' and '?' are the manager's
// own patterns, not the runtime's to expand.
extern "C" {
int _dowildcard = 0;
}

namespace primlib {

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
    windows_open_read,  windows_create_temporary, windows_read,       windows_write,
    windows_seek,       windows_position,         windows_length,     windows_sync,
    windows_close,      windows_open_text,        windows_write_text, windows_close_text,
    windows_exists,     windows_same_file,        windows_remove,     windows_rename,
    windows_link,       windows_keep_temporary,   windows_resolve_link, windows_sync_directory_of,
    windows_find_first, windows_find_next,        windows_find_close,
    windows_read_line,
    windows_lock_directories_of,
    windows_may_write,
    windows_open_printer,     windows_write_printer,    windows_close_printer,
};


}  // namespace primlib
