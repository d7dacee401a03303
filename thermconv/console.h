// The console dialogue of thermconv: messages and questions on standard
// output, answers from standard input, both through the host.
#pragma once

namespace thermconv {

// Writes the pieces run together, in one write and at once, so that each message is on the console before the
// step that it announces begins. A console that cannot be written ends the
// run with status 1 and no message.
void say(const char* part1, const char* part2 = "", const char* part3 = "");

constexpr int end_of_input = -1;

// Standard input as it comes, with no translation of bytes. It is read a
// byte at a time: the dialogue takes a few bytes and leaves the rest of the
// input unread.
struct ConsoleInput {
    int ahead;  // the byte looked at, end_of_input, or none yet
};

void start_console_input(ConsoleInput& input);

// The next byte, or end_of_input. A read error ends the run with
// "\nError reading standard input.\n".
int peek_console(ConsoleInput& input);

int take_console(ConsoleInput& input);

}  // namespace thermconv
