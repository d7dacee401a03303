#include "list_command.h"

#include <cstring>

#include "manager_state.h"
#include "name_pattern.h"
#include "primitive_table.h"
#include "run_context.h"

namespace primlib {
namespace {

PackedLibraryIndex& listed_index = run_context.packed_index;
// Ten characters and six lines an inch, half an inch of margin.
const PrintJob catalogue_print_job = {"Primitive library catalogue", 10, 6, 36};

bool is_pattern(const char* name_part) { return name_part[0] == '\0' || std::strpbrk(name_part, "*?") != nullptr; }

// A list file that is one of the libraries to be listed would be emptied
// before it is read. When the host cannot tell, the list file counts as
// one: the catalogue goes to the console, as for a list file that cannot be
// opened.
bool is_listed_library(const char* list_name) {
    bool same = true;
    if (!is_pattern(manager.library.name_part)) {
        return !host.same_file(list_name, manager.library_path, same) || same;
    }
    // A list file not there yet is none of them; asked once, not for each.
    switch (host.exists(list_name)) {
        case Presence::absent: return false;
        case Presence::failed: return true;
        case Presence::present: break;
    }
    Field pattern;
    make_path(manager.library, manager.library.name_part[0] ? manager.library.name_part : "*", ".PRI",
              manager.library_path, pattern);
    SearchHandle search = no_search;
    Presence started = host.find_first(pattern, search);
    if (started == Presence::absent) {
        return false;
    }
    if (started == Presence::failed) {
        return true;
    }
    bool listed = false;
    char found[found_name_size];
    Field path;
    Presence next = Presence::present;
    while (!listed && (next = host.find_next(search, found)) == Presence::present) {
        make_path(manager.library, found, "", manager.library_path, path);
        listed = !host.same_file(list_name, path, same) || same;
    }
    return !host.find_close(search) || next == Presence::failed || listed;
}

// A name ending in a separator names a directory, and one holding a
// wildcard no file: neither can be a list file.
bool names_no_file(const char* name) {
    std::size_t length = std::strlen(name);
    return length == 0 || is_separator(name[length - 1]) || holds_wildcard(name);
}

// The console and the serial ports (which cannot be opened here) leave the
// catalogue on the console.
void open_list_stream(const char* name) {
    switch (device_named(name)) {
        case DosDevice::console:
        case DosDevice::serial: return;
        case DosDevice::null:
            manager.list_stream.stream = null_device_text;
            std::strcpy(manager.list_stream.name, name);
            return;
        case DosDevice::printer:
            open_printer_text(catalogue_print_job);
            manager.list_stream.stream = printer_text;
            std::strcpy(manager.list_stream.name, name);
            return;
        case DosDevice::none: break;
    }
    if (names_no_file(name) || is_listed_library(name)) {
        return;
    }
    TextStream stream;
    if (host.open_text(name, stream)) {
        manager.list_stream.stream = stream;
        std::strcpy(manager.list_stream.name, name);
        manager.list_stream.is_file = true;
    }
}

// The list file, emptied when it was opened, is not read as a library.
bool is_list_file(const char* path) {
    const TextOutput& list = manager.list_stream;
    bool same = false;
    if (!list.is_file) {
        return false;
    }
    if (!host.same_file(list.name, path, same)) {
        file_not_found(manager.library_path);
    }
    return same;
}

// The catalogue's stream, taken from the run: text after it goes to the
// console.
TextOutput take_list_stream() {
    TextOutput list = manager.list_stream;
    manager.list_stream = TextOutput{};
    return list;
}

bool close_list_stream(const TextOutput& list) {
    if (list.stream == printer_text) {
        close_printer_text();
        return true;
    }
    return list.stream == null_device_text || host.close_text(list.stream);
}

// A list file that is the one library named was created by this run (an
// existing library would have sent the catalogue to the console): the
// library did not exist, and the list file goes again.
[[noreturn]] void library_was_missing(const char* path) {
    flush_text();
    TextOutput list = take_list_stream();
    static_cast<void>(close_list_stream(list));
    static_cast<void>(host.remove(list.name));
    file_not_found(path);
}

// `found`: the file name a search gave, as the host spells it, by which the
// library is opened; nullptr for the one library named. The path shown is
// the upper-case one.
void list_library(const char* found) {
    // The path built is also the field written; a path that does not fit
    // is refused naming the found name part.
    make_path(manager.library, manager.library.name_part, ".PRI", manager.library.name_part, manager.library_path);
    OpenFile library;
    if (found) {
        make_path(manager.library, found, "", found, library.path);
    } else {
        std::strcpy(library.path, manager.library_path);
    }
    if (is_list_file(library.path)) {
        if (!found) {
            library_was_missing(manager.library_path);
        }
        return;
    }
    open_existing_input(library, manager.library_path);
    std::strcpy(library.path, manager.library_path);
    write_format(manager.list_stream, "\nLibrary %s with modules:\n", library.path);
    read_library_index(library, listed_index);
    print_primitive_table(library, 0, listed_index.count, listed_index.ids(), listed_index.offsets());
    write_format(manager.list_stream, "\nTotal %d primitives\n", listed_index.count);
    close_input(library);
}

// A search that fails part way is refused naming the pattern: a catalogue
// that silently missed libraries would look complete.
void list_matching_libraries() {
    if (manager.library.name_part[0] == '\0') {
        std::strcpy(manager.library.name_part, "*");
    }
    Field pattern;
    make_path(manager.library, manager.library.name_part, ".PRI", manager.library_path, pattern);
    SearchHandle search = no_search;
    Presence started = host.find_first(pattern, search);
    if (started == Presence::absent) {
        return;
    }
    if (started == Presence::failed) {
        file_not_found(pattern);
    }
    char found[found_name_size];
    Presence next;
    while ((next = host.find_next(search, found)) == Presence::present) {
        std::size_t name_length = std::strcspn(found, ".");
        std::memcpy(manager.library.name_part, found, name_length);
        manager.library.name_part[name_length] = '\0';
        uppercase(manager.library.name_part);
        list_library(found);
    }
    if (!host.find_close(search) || next == Presence::failed) {
        file_not_found(pattern);
    }
}

}  // namespace

int list_command() {
    Field list_file_name;
    obtain_name(3, "\nList file [CON]: ", LineEnd::nothing, list_file_name);
    write_text(console, "\n");
    open_list_stream(list_file_name);
    write_text(manager.list_stream, "\nList content of the Morvel Primitive Librairies:\n");
    if (is_pattern(manager.library.name_part)) {
        list_matching_libraries();
    } else {
        list_library(nullptr);
    }
    flush_text();
    TextOutput list = take_list_stream();
    if (!close_list_stream(list)) {
        no_space_error(list.name);
    }
    return 0;
}

}  // namespace primlib
