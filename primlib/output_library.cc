#include "output_library.h"

#include <cstdio>
#include <cstring>

#include "manager_state.h"
#include "name_pattern.h"

namespace primlib {

namespace {

// Whether `path` names the file at `other`, by its spelling or, when the host
// can tell, by reaching it; refused when the host cannot tell.
bool reaches(const char* path, const char* other) {
    if (std::strcmp(path, other) == 0) {
        return true;
    }
    bool same = false;
    if (!host.same_file(path, other, same)) {
        unable_to_create(path);
    }
    return same;
}

// The file name at the end of `path`, behind its drive and directory.
const char* file_name_of(const char* path) {
    const char* name = path[0] && path[1] == ':' ? path + 2 : path;
    for (const char* c = name; *c; ++c) {
        if (is_separator(*c)) {
            name = c + 1;
        }
    }
    return name;
}

// The directory that holds `path` as a path of its own ("." behind the
// directory part), and where the file name in it begins.
void directory_of(const char* path, char (&directory)[host_path_size], const char*& file_name) {
    file_name = file_name_of(path);
    std::size_t length = static_cast<std::size_t>(file_name - path);
    std::memcpy(directory, path, length);
    std::strcpy(directory + length, ".");
}

// Whether `path`, which reaches the library's file, is the library's own
// directory entry reached another way (./LIB, X\..\LIB, a symbolic link
// to it), not a second name of the file elsewhere: links are followed, then
// the directories and the names in them compared.
bool is_library_entry(const char* path) {
    char targets[2][host_path_size];
    if (!host.resolve_link(path, targets[0], host_path_size) ||
        !host.resolve_link(manager.library_path, targets[1], host_path_size)) {
        unable_to_create(path);
    }
    char directories[2][host_path_size];
    const char* names[2];
    for (int i = 0; i < 2; ++i) {
        directory_of(targets[i], directories[i], names[i]);
    }
    std::size_t length = std::strlen(names[0]);
    if (std::strlen(names[1]) != length || !same_ignoring_case(names[0], names[1], length)) {
        return false;
    }
    bool same = false;
    if (!host.same_file(directories[0], directories[1], same)) {
        unable_to_create(path);
    }
    return same;
}

// Separate-output mode unless the name reaches the library's own entry.
void choose_mode(const char* name, const char* source_path) {
    NameParts parts;
    split_name(name, parts);
    Field& path = output_library.file.path;
    make_path(parts, parts.name_part[0] ? parts.name_part : manager.library.name_part, ".PRI", name, path);
    if (holds_wildcard(path)) {
        unable_to_create(path);
    }
    if (reaches(path, manager.library_path) &&
        (std::strcmp(path, manager.library_path) == 0 || is_library_entry(path))) {
        return;
    }
    if (source_path && reaches(path, source_path)) {
        unable_to_create(path, ": it is the source library");
    }
    output_library.mode = OutputMode::separate;
}

// NAME plus `extension` beside the target, NAME being the target's own
// name part, upper case and whole: the name typed, or one cut to 8
// characters, could be another library's, whose temporary or backup this
// run would then replace.
void name_beside_target(const char* extension, const char* named, Field& path) {
    const char* target = output_library.target_path;
    NameParts parts;
    split_name(target, parts);
    const char* file_name = target + std::strlen(parts.drive) + std::strlen(parts.directory);
    const char* dot = std::strrchr(file_name, '.');
    std::size_t length = dot ? static_cast<std::size_t>(dot - file_name) : std::strlen(file_name);
    int built = std::snprintf(path, sizeof path, "%s%s%.*s%s", parts.drive, parts.directory, static_cast<int>(length),
                              file_name, extension);
    if (built < 0 || built >= static_cast<int>(sizeof path)) {
        unable_to_create(named);
    }
    uppercase(path + (file_name - target));
}

// The temporary, and in in-place mode the backup, beside the file that
// `named` reaches.
void place_beside_target(const char* named) {
    OutputLibrary& out = output_library;
    if (!host.resolve_link(named, out.target_path, field_size)) {
        // In place, the output path shown is the temporary, named here as it
        // would be beside a library that is no link.
        if (out.mode == OutputMode::in_place) {
            NameParts parts;
            split_name(named, parts);
            make_path(parts, parts.name_part, ".PR$", named, out.file.path);
        }
        unable_to_create(out.mode == OutputMode::in_place ? out.file.path : named);
    }
    name_beside_target(".PR$", named, out.temporary_path);
    if (out.mode == OutputMode::in_place) {
        name_beside_target(".BAK", named, out.backup_path);
        name_beside_target(".BA$", named, out.backup_temporary_path);
        std::strcpy(out.file.path, out.temporary_path);
    }
}

// A library whose name holds a wildcard cannot exist, and its temporary
// cannot be made: it is refused before any file of such a name is looked at.
void refuse_pattern_library() {
    if (holds_wildcard(manager.library_path)) {
        Field temporary;
        make_path(manager.library, manager.library.name_part, ".PR$", manager.library_path, temporary);
        unable_to_create(temporary);
    }
}

// Whether `name` is the very name of `file`, a path with links followed:
// the same file under the same file name, ignoring case. A second name of
// the file, or a link to it, is no such name: replacing it loses nothing.
bool is_name_of(const char* name, const char* file) {
    const char* a = file_name_of(name);
    const char* b = file_name_of(file);
    std::size_t length = std::strlen(a);
    return length == std::strlen(b) && same_ignoring_case(a, b, length) && reaches(name, file);
}

// The file that `path` names, links followed.
void resolve_or_refuse(const char* path, const char* shown, char (&resolved)[host_path_size]) {
    if (!host.resolve_link(path, resolved, sizeof resolved)) {
        unable_to_create(shown);
    }
}

// A temporary or backup of the run must never be made over a file the run
// reads or replaces, which a symbolic link can give such a name.
void refuse_own_file(const char* name, const char* source_path) {
    OutputLibrary& out = output_library;
    char file[host_path_size];
    if (out.mode == OutputMode::separate) {
        if (is_name_of(name, out.target_path)) {
            unable_to_create(name, ": it is the output library");
        }
        resolve_or_refuse(manager.library_path, name, file);
    }
    if (is_name_of(name, out.mode == OutputMode::separate ? file : out.target_path)) {
        unable_to_create(name, ": it is the library");
    }
    if (source_path) {
        // A source that leads nowhere the run may follow is the source's
        // fault, not the temporary's.
        if (!host.resolve_link(source_path, file, sizeof file)) {
            file_not_found(source_path);
        }
        if (is_name_of(name, file)) {
            unable_to_create(name, ": it is the source library");
        }
    }
}

void refuse_own_files(const char* source_path) {
    OutputLibrary& out = output_library;
    refuse_own_file(out.temporary_path, source_path);
    if (out.mode == OutputMode::in_place) {
        refuse_own_file(out.backup_temporary_path, source_path);
        refuse_own_file(out.backup_path, source_path);
    }
}

// An output library the user may not write stays as it is, as it would
// were it emptied and written in place. The library itself is replaced by
// renames, which its own protection does not stop.
void refuse_protected_output() {
    Access access = host.may_write(output_library.target_path);
    if (access == Access::refused || access == Access::failed) {
        unable_to_create(output_library.file.path);
    }
}

// The run that has to wait says so, naming the library or the output as the
// user named it.
void say_waiting(const char* path) {
    const OutputLibrary& out = output_library;
    const char* name =
        out.mode == OutputMode::separate && path == out.target_path ? out.file.path : manager.library_path;
    char line[field_size + 32];
    int length = std::snprintf(line, sizeof line, "Waiting for another run on %s\n", name);
    // A notice that cannot be shown changes nothing of the run.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        static_cast<void>(host.write_text(standard_error, line, static_cast<std::size_t>(length)));
    }
}

// Waits until no other run changes the target, or the library that a
// separate output is made from (`library_target`), and holds both until the
// run ends. Called when the last question is answered, so that a run that
// waits for its user holds nothing, and before anything is read or created,
// so that the run reads the library as the run before it left it. What the
// run has written is on the console before it waits.
void begin_replacement(const char* library_target) {
    OutputLibrary& out = output_library;
    const bool in_place = out.mode == OutputMode::in_place;
    const ReplacementPlan plan = {
        .target = out.target_path,
        .temporary = out.temporary_path,
        .backup = in_place ? out.backup_path : nullptr,
        .backup_temporary = in_place ? out.backup_temporary_path : nullptr,
        .also_held = library_target,
    };
    flush_text();
    if (!host.begin_replacement(plan, say_waiting)) {
        unable_to_create(out.file.path);
    }
}

// The message of a failed commit names the step's file, says where the new
// library is when the temporary still holds it, and where the old one went
// when only the backup holds it.
[[noreturn]] void replacement_failed(const ReplacementFailure& failure) {
    OutputLibrary& out = output_library;
    const char* shown = out.mode == OutputMode::separate ? out.file.path : out.target_path;
    const char* failed_at = shown;
    switch (failure.step) {
        case ReplacementStep::directory: no_space_error(shown);
        case ReplacementStep::backup_temporary: failed_at = out.backup_temporary_path; break;
        case ReplacementStep::backup: failed_at = out.backup_path; break;
        case ReplacementStep::temporary: failed_at = out.temporary_path; break;
        case ReplacementStep::target: break;
    }
    const bool left = failure.new_file_left;
    const bool in_backup = failure.old_file_in_backup;
    char where[3 * field_size];
    int length = std::snprintf(
        where, sizeof where, "%s%s%s%s", left ? "; new library left in " : "", left ? out.temporary_path : "",
        in_backup ? (left ? ", old library in " : "; old library in ") : "", in_backup ? out.backup_path : "");
    // Two paths of a field each always fit.
    if (length < 0) {
        where[0] = '\0';
    }
    unable_to_create(failed_at, where);
}

}  // namespace

void select_output_library(int argument_number, const char* source_path, void (*before_creation)()) {
    OutputLibrary& out = output_library;
    Field name;
    obtain_name(argument_number, "\nNew Library file [.PRI]: ", LineEnd::nothing, name);
    write_text(console, "\n");
    if (name[0]) {
        choose_mode(name, source_path);
    }
    // The locks are on the directories where the files the names reach
    // are replaced, which a symbolic link may put elsewhere.
    if (out.mode == OutputMode::in_place) {
        refuse_pattern_library();
        place_beside_target(manager.library_path);
        begin_replacement(nullptr);
    } else {
        place_beside_target(out.file.path);
        // Only held, so it may be any path the host has.
        char library_target[host_path_size];
        if (!host.resolve_link(manager.library_path, library_target, sizeof library_target)) {
            unable_to_create(out.file.path);
        }
        begin_replacement(library_target);
        refuse_protected_output();
    }
    refuse_own_files(source_path);
    if (before_creation) {
        before_creation();
    }
    ReplacementStep failed = ReplacementStep::temporary;
    if (!create_output(out.file, failed)) {
        unable_to_create(failed == ReplacementStep::backup_temporary ? out.backup_temporary_path : out.file.path);
    }
}

void close_output_library() {
    flush_output(output_library.file);
    FileHandle handle = output_library.file.handle;
    output_library.file.handle = no_file;
    bool synced = host.sync(handle);
    if (!host.close(handle) || !synced) {
        no_space_error(output_library.file.path);
    }
}

void replace_library() {
    ReplacementFailure failure;
    if (!host.commit_replacement(failure)) {
        replacement_failed(failure);
    }
}

void discard_output() {
    OutputLibrary& out = output_library;
    if (out.file.handle != no_file) {
        static_cast<void>(host.close(out.file.handle));
    }
    out.file.handle = no_file;
    host.abandon_replacement();
}

}  // namespace primlib
