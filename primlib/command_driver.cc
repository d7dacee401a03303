/*
 * Takes the program's arguments through to an exit status. The outer function turns a fatal error
 * into status 1; the inner one resets the run's state, then either hands over to the check command
 * or settles library name and command, in that order, before dispatching. The answers reach the
 * commands through the shared manager state, not as parameters.
 */
#include "command_driver.h"

#include <cstring>

#include "add_command.h"
#include "check_command.h"
#include "delete_command.h"
#include "list_command.h"
#include "manager_state.h"
#include "output_library.h"
#include "run_context.h"

namespace primlib {
namespace {

const char* const banner = "\nMorvel Norlane Primitive Library Manager.\n";
const char* const usage = "\nUse: T or Dp1[,p2] or A[p1[,p2]]";

void obtain_library_name() {
    Field text;
    obtain_name(1, "\nLibrary name [.PRI]: ", LineEnd::ask, text);
    normalize_library_name(text, manager.library, manager.library_path);
}

enum class Command { list, remove, add, unknown };

// Only the first character counts, and only as a capital: "T5,9" lists, as does an empty answer,
// while " T" is unknown.
Command command_of(const char* text) {
    switch (text[0]) {
        case '\0':
        case 'T': return Command::list;
        case 'D': return Command::remove;
        case 'A': return Command::add;
        default: return Command::unknown;
    }
}

// A command given on the command line is taken or refused; a typed one is
// asked for again until it is known.
Command obtain_command() {
    for (;;) {
        NameSource source = obtain_name(2, "\nCommand: ", LineEnd::ask, manager.command_text);
        Command command = command_of(manager.command_text);
        if (command != Command::unknown) {
            return command;
        }
        // An argument would come back the same on each pass, so asking again could never end.
        if (source == NameSource::argument) {
            bad_parameter(manager.command_text);
        }
        write_text(console, usage);
    }
}

}  // namespace

int run_manager(int argument_count, char** arguments) {
    start_run();
    manager.argument_count = argument_count;
    manager.arguments = arguments;
    // Tested before the banner and any question; the two words dropped are the program's name and
    // the switch itself.
    if (argument_count >= 2 && std::strcmp(arguments[1], "--check") == 0) {
        return check_command(argument_count - 2, arguments + 2);
    }
    write_text(console, banner);
    obtain_library_name();
    switch (obtain_command()) {
        case Command::list: return list_command();
        case Command::remove: delete_command(); break;
        case Command::add: add_command(); break;
        case Command::unknown: break;
    }
    return 0;
}

int run(int argument_count, char** arguments) {
    try {
        int status = run_manager(argument_count, arguments);
        // Stays inside the try: a flush that fails throws as well, and must still give status 1.
        flush_text();
        return status;
    } catch (const FatalError& error) {
        discard_output();
        // The status is 1 whether or not standard error takes the message.
        static_cast<void>(host.write_text(standard_error, error.message, std::strlen(error.message)));
        return 1;
    }
}

}  // namespace primlib
