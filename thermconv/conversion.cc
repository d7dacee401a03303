#include "conversion.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "component_library.h"
#include "component_listing.h"
#include "component_scanner.h"
#include "component_table.h"
#include "console.h"
#include "error_exit.h"
#include "host.h"
#include "run_context.h"
#include "text_input.h"

namespace thermconv {

namespace {

const char* const input_name = "THERMLIB.DAT";
const char* const output_name = "THERMLIB.LIB";

FileHandle open_input() {
    FileHandle input = no_file;
    if (!host.open_read(input_name, input)) {
        error_exit("\nFile THERMLIB.DAT not found.\n");
    }
    return input;
}

// Another run holds the directory: the user is told why nothing moves. The
// console is written at once, so what the run has said is out already.
void say_waiting(const char* name) {
    char line[64];
    int length = std::snprintf(line, sizeof line, "Waiting for another run on %s\n", name);
    // A notice that cannot be shown changes nothing of the run.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        static_cast<void>(host.write_standard_error(line, static_cast<std::size_t>(length)));
    }
}

// The library is written to a temporary and takes the old one's place only
// when it is complete and on the disk. The old library must never be the
// text still to be read.
FileHandle create_output() {
    bool same = false;
    FileHandle output = no_file;
    const ReplacementPlan plan = {.target = output_name};
    if (!host.same_file(input_name, output_name, same) || same || !host.begin_replacement(plan, say_waiting) ||
        !host.create_replacement(output)) {
        host.abandon_replacement();
        error_exit("\nError creating file ", output_name, ".\n");
    }
    return output;
}

// A failed run leaves the old library as it was. The message already
// chosen is the one the run ends with; a temporary that cannot be removed
// changes nothing in it.
void abandon_output(FileHandle output) {
    [[maybe_unused]] bool closed = host.close(output);
    host.abandon_replacement();
}

void put_output_in_place(FileHandle output) {
    bool synced = host.sync(output);
    // On some file systems a failed write shows only at close.
    bool closed = host.close(output);
    if (!synced || !closed || !host.commit_replacement()) {
        host.abandon_replacement();
        error_exit(library_write_error);
    }
}

void read_input(FileHandle input) {
    TextInput& component_text = run_context.component_text;
    start_text_input(component_text, input);
    read_components(component_text);
    bool closed = host.close(input);
    if (component_text.read_failed || !closed) {
        error_exit("\nError reading file THERMLIB.DAT.\n");
    }
}

void say_count() {
    char count[8] = {};
    std::to_chars(count, count + sizeof count - 1, component_table.count);
    say("Done.\n\n", count, " records converted.\n");
}

}  // namespace

void convert_component_library() {
    say("\nConversion of components library: THERMLIB.DAT --> ", output_name, "\n");
    FileHandle input = open_input();
    FileHandle output = create_output();
    try {
        say("Reading THERMLIB.DAT...");
        read_input(input);
        say("Sorting...");
        sort_components();
        say("Writing THERMLIB.LIB...");
        write_component_library(output);
    } catch (const ErrorExit&) {
        abandon_output(output);
        throw;
    }
    put_output_in_place(output);
    say_count();
    print_component_listing();
}

int run_program() {
    start_run();
    try {
        convert_component_library();
        return 0;
    } catch (const ErrorExit& error) {
        std::size_t length = std::strlen(error.message);
        // A message that cannot reach the console changes nothing: the
        // status is 1 either way.
        [[maybe_unused]] bool said = length == 0 || host.write_console(error.message, length);
        return 1;
    }
}

}  // namespace thermconv
