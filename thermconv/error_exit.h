// The one failure path of thermconv.
//
// Every error ends the run with one message on standard output and exit
// status 1; a console that cannot be written ends it with status 1 and no
// message. error_exit throws; run_program prints the message, so unit tests
// can observe a failure without ending the test process. Nothing is cleaned
// up on the way out: files already written stay as they are.
#pragma once

namespace thermconv {

struct ErrorExit {
    char message[160];
};

// The message is the three pieces run together.
[[noreturn]] void error_exit(const char* part1, const char* part2 = "", const char* part3 = "");

}  // namespace thermconv
