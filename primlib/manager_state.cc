/*
 * Fills a caller's field with a name from the command line or the console, upper-casing it
 * whatever its source.
 */
#include "manager_state.h"

#include <cstring>

namespace primlib {

void read_console_line(const char* prompt, Field& answer) {
    write_text(console, prompt);
    flush_text();
    switch (host.read_line(answer, max_answer_length + 1)) {
        case ConsoleLine::answer: return;
        case ConsoleLine::end_of_input:
        case ConsoleLine::failed: no_answer();
    }
}

NameSource obtain_name(int number, const char* prompt, LineEnd line_end, Field& name) {
    NameSource source;
    // With an argument_count of 2, number 1 is read from the command line, number 2 meets its end
    // and follows line_end, and number 3 is asked for.
    if (manager.argument_count > number) {
        const char* argument = manager.arguments[number];
        if (std::strlen(argument) > max_argument_length) {
            bad_parameter(argument);
        }
        std::strcpy(name, argument);
        source = NameSource::argument;
    } else if (manager.argument_count == number && line_end == LineEnd::nothing) {
        name[0] = '\0';
        source = NameSource::nothing;
    } else {
        read_console_line(prompt, name);
        source = NameSource::answer;
    }
    uppercase(name);
    return source;
}

}  // namespace primlib
