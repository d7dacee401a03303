/*
 * Sends each message to the host as a single write and reads answers through one byte of
 * lookahead. start_console_input must run first, since peek_console looks at ahead before it sets
 * it. A failure of the host ends the run through error_exit.
 */
#include "console.h"

#include <cstdio>
#include <cstring>

#include "error_exit.h"
#include "host.h"

namespace thermconv {

void say(const char* part1, const char* part2, const char* part3) {
    char message[160];
    int length = std::snprintf(message, sizeof message, "%s%s%s", part1, part2, part3);
    // snprintf cuts a text of more than 159 bytes but returns its full length, so strlen counts
    // what the buffer really holds.
    if (length < 0 || !host.write_console(message, std::strlen(message))) {
        // Nothing more can be said where nothing reaches.
        error_exit("");
    }
}

namespace {

constexpr int no_byte = -2;

}  // namespace

void start_console_input(ConsoleInput& input) { input.ahead = no_byte; }

int peek_console(ConsoleInput& input) {
    if (input.ahead == no_byte) {
        unsigned char byte = 0;
        std::size_t got = 0;
        if (!host.read_console(&byte, 1, got)) {
            error_exit("\nError reading standard input.\n");
        }
        input.ahead = got == 0 ? end_of_input : byte;
    }
    return input.ahead;
}

int take_console(ConsoleInput& input) {
    int c = peek_console(input);
    // The end stays in ahead, so the host is not asked again after it.
    if (c != end_of_input) {
        input.ahead = no_byte;
    }
    return c;
}

}  // namespace thermconv
