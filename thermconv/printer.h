// The printer: on this host the system's print spooler. The listing is piped
// to `lp -s`, found on PATH and started directly, with no shell. `-s` keeps
// the spooler quiet on the console; the destination is the spooler's choice
// (LPDEST, PRINTER or its default). The printer is a text stream: every LF
// goes out as CR LF, every other byte as it is.
#pragma once

#include <cstddef>

namespace thermconv {

struct Printer {
    int pipe;
    long spooler;
    bool write_failed;
    int buffered;
    char buffer[4096];
};

// Ends the run with a message when lp cannot be started.
void open_printer(Printer& printer);

void print_text(Printer& printer, const char* text, std::size_t length);

// Waits for lp. Ends the run with a message when lp failed or did not take
// the whole listing.
void close_printer(Printer& printer);

}  // namespace thermconv
