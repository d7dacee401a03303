#include "output_library.h"

#include <cstdio>
#include <cstring>

#include "command_driver.h"

namespace primlib {

OutputLibrary output_library;

namespace {

void obtain_output_name(int count, int argument_number, Field& name) {
    if (count > 3) {
        take_argument(argument_number, name);
    } else if (count == 3) {
        name[0] = '\0';
    } else {
        read_console_line("\nNew Library file [.PRI]: ", name);
        uppercase(name);
    }
    std::fputs("\n", stdout);
}

[[noreturn]] void refuse_output(const char* path, const char* reason) {
    fatal_error(3, "Unable to create file ", path, reason);
}

// Separate-output mode unless the name reaches the library itself.
void choose_mode(const char* name, const char* source_path) {
    NameParts parts;
    split_name(name, parts);
    const char* name_part = parts.name_part[0] ? parts.name_part : manager.library.name_part;
    Field& path = output_library.file.path;
    make_path(parts, name_part, ".PRI", name, path);
    if (std::strcmp(path, manager.library_path) == 0 || host.same_file(path, manager.library_path)) {
        return;
    }
    if (source_path && (std::strcmp(path, source_path) == 0 || host.same_file(path, source_path))) {
        refuse_output(path, ": it is the source library");
    }
    output_library.mode = OutputMode::separate;
}

// A temporary file left as a second name (a link) of a file still to be
// read would empty that file when it is created.
void refuse_temporary_over_input(const char* source_path) {
    const char* temporary = output_library.temporary_path;
    if (host.same_file(temporary, manager.library_path)) refuse_output(temporary, ": it is the library");
    if (source_path && host.same_file(temporary, source_path)) {
        refuse_output(temporary, ": it is the source library");
    }
}

[[noreturn]] void replacement_failed(const char* path, bool old_library_in_backup) {
    char where[3 * field_size];
    std::snprintf(where, sizeof where, "; new library left in %s%s%s", output_library.temporary_path,
                  old_library_in_backup ? ", old library in " : "",
                  old_library_in_backup ? output_library.backup_path : "");
    fatal_error(3, "Unable to create file ", path, where);
}

// Where the file system has no hard links: the two renames, undone when
// the second one fails.
void replace_by_renames() {
    const char* library = manager.library_path;
    const char* backup = output_library.backup_path;
    if (!host.rename(library, backup)) replacement_failed(backup, false);
    if (!host.rename(output_library.temporary_path, library)) {
        replacement_failed(library, !host.rename(backup, library));
    }
}

}  // namespace

void select_output_library(int count, int argument_number, const char* source_path) {
    output_library.mode = OutputMode::in_place;
    Field name;
    obtain_output_name(count, argument_number, name);
    if (name[0]) choose_mode(name, source_path);
    if (output_library.mode == OutputMode::in_place) {
        make_path(manager.library, manager.library.name_part, ".PR$", manager.library_path,
                  output_library.temporary_path);
        make_path(manager.library, manager.library.name_part, ".BAK", manager.library_path,
                  output_library.backup_path);
        std::strcpy(output_library.file.path, output_library.temporary_path);
        refuse_temporary_over_input(source_path);
    }
    output_library.file.handle = host.create_file(output_library.file.path);
    if (output_library.file.handle == no_file) {
        fatal_error(2, "Unable to create file ", output_library.file.path);
    }
}

bool is_output_file(const char* path) { return host.same_file(path, output_library.file.path); }

void close_output_library() {
    if (!host.sync(output_library.file.handle)) no_space_error(output_library.file);
    host.close(output_library.file.handle);
    output_library.file.handle = no_file;
}

// The backup is made as a second name of the library, so that the library's
// own name never stands empty; renaming the output over it is then atomic.
void replace_library() {
    const char* library = manager.library_path;
    const char* backup = output_library.backup_path;
    if (host.exists(library)) {
        if (host.exists(backup)) host.remove(backup);
        switch (host.link(library, backup)) {
            case LinkResult::linked:
                if (!host.rename(output_library.temporary_path, library)) {
                    host.remove(backup);  // the library is still in place
                    replacement_failed(library, false);
                }
                break;
            case LinkResult::unsupported: replace_by_renames(); break;
            case LinkResult::failed: replacement_failed(backup, false);
        }
    } else if (!host.rename(output_library.temporary_path, library)) {
        replacement_failed(library, false);
    }
    host.sync_directory_of(library);
}

}  // namespace primlib
