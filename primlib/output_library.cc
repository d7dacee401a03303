#include "output_library.h"

#include <cstdio>
#include <cstring>

#include "manager_state.h"

namespace primlib {

OutputLibrary output_library;

namespace {

// Whether `path` names the file at `other`, by its spelling or, when the host
// can tell, by reaching it; refused when the host cannot tell.
bool reaches(const char* path, const char* other) {
    if (std::strcmp(path, other) == 0) return true;
    bool same = false;
    if (!host.same_file(path, other, same)) unable_to_create(path);
    return same;
}

// Separate-output mode unless the name reaches the library itself.
void choose_mode(const char* name, const char* source_path) {
    NameParts parts;
    split_name(name, parts);
    const char* name_part = parts.name_part[0] ? parts.name_part : manager.library.name_part;
    Field& path = output_library.file.path;
    make_path(parts, name_part, ".PRI", name, path);
    if (reaches(path, manager.library_path)) return;
    if (source_path && reaches(path, source_path)) unable_to_create(path, ": it is the source library");
    output_library.mode = OutputMode::separate;
}

// A temporary file left as a second name (a link) of a file still to be
// read would empty that file when it is created.
void refuse_temporary_over_input(const char* source_path) {
    const char* temporary = output_library.temporary_path;
    bool same = false;
    if (!host.same_file(temporary, manager.library_path, same)) unable_to_create(temporary);
    if (same) unable_to_create(temporary, ": it is the library");
    if (!source_path) return;
    if (!host.same_file(temporary, source_path, same)) unable_to_create(temporary);
    if (same) unable_to_create(temporary, ": it is the source library");
}

[[noreturn]] void replacement_failed(const char* path, bool old_library_in_backup) {
    char where[3 * field_size];
    std::snprintf(where, sizeof where, "; new library left in %s%s%s", output_library.temporary_path,
                  old_library_in_backup ? ", old library in " : "",
                  old_library_in_backup ? output_library.backup_path : "");
    unable_to_create(path, where);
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

// An earlier backup makes room for the new one.
void remove_old_backup() {
    const char* backup = output_library.backup_path;
    switch (host.exists(backup)) {
        case Presence::absent: return;
        case Presence::present:
            if (host.remove(backup)) return;
            break;
        case Presence::failed: break;
    }
    replacement_failed(backup, false);
}

}  // namespace

void select_output_library(int argument_number, const char* source_path) {
    output_library.mode = OutputMode::in_place;
    Field name;
    obtain_name(argument_number, "\nNew Library file [.PRI]: ", LineEnd::nothing, name);
    write_text(console, "\n");
    if (name[0]) choose_mode(name, source_path);
    if (output_library.mode == OutputMode::in_place) {
        make_path(manager.library, manager.library.name_part, ".PR$", manager.library_path,
                  output_library.temporary_path);
        make_path(manager.library, manager.library.name_part, ".BAK", manager.library_path,
                  output_library.backup_path);
        std::strcpy(output_library.file.path, output_library.temporary_path);
        refuse_temporary_over_input(source_path);
    }
    if (!create_output(output_library.file)) {
        output_library.file.handle = no_file;
        unable_to_create(output_library.file.path);
    }
}

bool is_output_file(const char* path, bool& same) {
    return host.same_file(path, output_library.file.path, same);
}

void close_output_library() {
    flush_output(output_library.file);
    FileHandle handle = output_library.file.handle;
    output_library.file.handle = no_file;
    bool synced = host.sync(handle);
    if (!host.close(handle) || !synced) no_space_error(output_library.file.path);
}

// The backup is made as a second name of the library, so that the library's
// own name never stands empty; renaming the output over it is then atomic.
// The directory is synced last, so that the new names outlast a crash.
void replace_library() {
    const char* library = manager.library_path;
    const char* backup = output_library.backup_path;
    switch (host.exists(library)) {
        case Presence::present:
            remove_old_backup();
            switch (host.link(library, backup)) {
                case LinkResult::linked:
                    if (!host.rename(output_library.temporary_path, library)) {
                        // The library is still in place; so is the backup
                        // when it cannot be removed again.
                        replacement_failed(library, !host.remove(backup));
                    }
                    break;
                case LinkResult::unsupported: replace_by_renames(); break;
                case LinkResult::failed: replacement_failed(backup, false);
            }
            break;
        case Presence::absent:
            if (!host.rename(output_library.temporary_path, library)) replacement_failed(library, false);
            break;
        case Presence::failed: replacement_failed(library, false);
    }
    if (!host.sync_directory_of(library)) no_space_error(library);
}

}  // namespace primlib
