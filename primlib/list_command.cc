#include "list_command.h"

#include <cstring>

#include "command_driver.h"

namespace primlib {
namespace {

PackedLibraryIndex listed_index;
// The list file, when the catalogue goes to one; a pattern may match it.
const char* list_file = nullptr;

bool is_pattern(const char* name_part) {
    return name_part[0] == '\0' || std::strpbrk(name_part, "*?") != nullptr;
}

void obtain_list_file_name(Field& name) {
    if (manager.argument_count > 3) {
        take_argument(3, name);
    } else if (manager.argument_count == 3) {
        name[0] = '\0';
    } else {
        read_console_line("\nList file [CON]: ", name);
        uppercase(name);
    }
    std::fputs("\n", stdout);
}

// A list file that is one of the libraries to be listed would be emptied
// before it is read.
bool is_listed_library(const char* list_name) {
    if (!is_pattern(manager.library.name_part)) {
        return host.same_file(list_name, manager.library_path);
    }
    Field pattern;
    make_path(manager.library, manager.library.name_part[0] ? manager.library.name_part : "*",
              ".PRI", manager.library_path, pattern);
    DirectorySearch search;
    bool listed = false;
    if (host.find_first(search, pattern)) {
        char found[found_name_size];
        Field path;
        while (!listed && host.find_next(search, found)) {
            make_path(manager.library, found, ".PRI", manager.library_path, path);
            listed = host.same_file(list_name, path);
        }
    }
    host.find_close(search);
    return listed;
}

void open_list_stream(const char* name) {
    if (name[0] == '\0' || is_listed_library(name)) return;
    if (std::FILE* stream = host.open_text_write(name)) {
        manager.list_stream = stream;
        list_file = name;
    }
}

void list_library() {
    // The path built is also the field written; a path that does not fit
    // is refused naming the found name part.
    make_path(manager.library, manager.library.name_part, ".PRI", manager.library.name_part,
              manager.library_path);
    if (list_file && host.same_file(list_file, manager.library_path)) return;
    OpenFile library;
    std::strcpy(library.path, manager.library_path);
    library.handle = host.open_read(library.path);
    if (library.handle == no_file) fatal_error(3, "File ", library.path, " not found");
    std::fprintf(manager.list_stream, "\nLibrary %s with modules:\n", library.path);
    read_library_index(library, listed_index);
    print_primitive_table(library, 0, listed_index.count, listed_index.ids(),
                          listed_index.offsets());
    std::fprintf(manager.list_stream, "\nTotal %d primitives\n", listed_index.count);
    host.close(library.handle);
}

void list_matching_libraries() {
    if (manager.library.name_part[0] == '\0') std::strcpy(manager.library.name_part, "*");
    Field pattern;
    make_path(manager.library, manager.library.name_part, ".PRI", manager.library_path, pattern);
    DirectorySearch search;
    if (host.find_first(search, pattern)) {
        char found[found_name_size];
        while (host.find_next(search, found)) {
            std::strcpy(manager.library.name_part, found);
            list_library();
        }
    }
    host.find_close(search);
}

}  // namespace

void print_primitive_table(const OpenFile& file, std::int16_t first, std::int16_t end,
                           const PrimitiveId* ids, const std::int16_t* offsets) {
    std::fputs("\n ID:     PRIMITIVE NAME:", manager.list_stream);
    std::fputs("\n----------------------------------------------------------------\n",
               manager.list_stream);
    for (std::int16_t i = first; i < end; ++i) {
        read_record(file, record_position(offsets[i]));
        std::fprintf(manager.list_stream, "% -8d %s\n", ids[i], record_name());
    }
}

int list_command() {
    Field list_file_name;
    obtain_list_file_name(list_file_name);
    open_list_stream(list_file_name);
    std::fputs("\nList content of the Morvel Primitive Librairies:\n", manager.list_stream);
    if (is_pattern(manager.library.name_part)) {
        list_matching_libraries();
    } else {
        list_library();
    }
    bool written = std::fflush(manager.list_stream) == 0 && !std::ferror(manager.list_stream);
    if (manager.list_stream != stdout) written = std::fclose(manager.list_stream) == 0 && written;
    manager.list_stream = stdout;
    list_file = nullptr;
    if (!written) fatal_error(2, "No space to create file ", list_file_name[0] ? list_file_name : "CON");
    return 0;
}

}  // namespace primlib
