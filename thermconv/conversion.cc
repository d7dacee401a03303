#include "conversion.h"

#include <cstdio>

#include "component_library.h"
#include "component_listing.h"
#include "component_scanner.h"
#include "component_table.h"
#include "error_exit.h"
#include "file_access.h"
#include "text_input.h"

namespace thermconv {

namespace {

// Each message is on the console before the step that it announces begins.
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

TextInput component_text;

}  // namespace

void convert_component_library() {
    const char* output_name = "THERMLIB.LIB";
    std::printf("\nConversion of components library: THERMLIB.DAT --> %s\n", output_name);
    std::fflush(stdout);
    FileHandle input = open_for_reading("THERMLIB.DAT");
    if (input == no_file) {
        error_exit("\nFile THERMLIB.DAT not found.\n");
    }
    // Emptying the output must not empty the text still to be read.
    FileHandle output = same_file("THERMLIB.DAT", output_name) ? no_file : create_file(output_name);
    if (output == no_file) {
        error_exit("\nError creating file ", output_name, ".\n");
    }
    say("Reading THERMLIB.DAT...");
    start_text_input(component_text, input);
    read_components(component_text);
    close_file(input);
    say("Sorting...");
    sort_components();
    say("Writing THERMLIB.LIB...");
    write_component_library(output);
    // On some file systems a failed write shows only at close.
    if (!close_file(output)) {
        error_exit("\nError writing file THERMLIB.LIB.\n");
    }
    std::printf("Done.\n\n%d records converted.\n", component_table.count);
    std::fflush(stdout);
    print_component_listing();
}

}  // namespace thermconv
