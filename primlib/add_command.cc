#include "add_command.h"

#include <cstdio>
#include <cstring>

#include "command_driver.h"
#include "id_table.h"
#include "library_format.h"
#include "list_command.h"
#include "output_library.h"

namespace primlib {
namespace {

LibraryIndex library_index;
PackedLibraryIndex source_index;

void obtain_source_path(Field& path) {
    Field name;
    if (manager.argument_count > 3) {
        take_argument(3, name);
    } else {
        read_console_line("\nAdd from Library [.PRI]: ", name);
    }
    NameParts parts;
    normalize_library_name(name, parts, path);
}

// A library that is missing or cannot be read counts as empty.
void load_library(OpenFile& library) {
    library_index.count = 0;
    std::strcpy(library.path, manager.library_path);
    bool exists = host.exists(library.path) && !is_output_file(library.path);
    library.handle = exists ? host.open_read(library.path) : no_file;
    if (library.handle != no_file) read_library_index(library, library_index);
}

void load_source(OpenFile& source) {
    source.handle = host.open_read(source.path);
    if (source.handle == no_file) fatal_error(3, "File ", source.path, " not found");
    read_library_index(source, source_index);
    if (source_index.count == 0) fatal_error(3, "File ", source.path, " null or bad");
}

void write_records(const OpenFile& library, const OpenFile& source) {
    const OutputFile& output = output_library.file;
    for (int k = 0; k < library_index.count; ++k) {
        fill_to_paragraph(output);
        std::int32_t position = host.position(output.handle);
        if (position / 16 > max_offset) {
            fatal_error(3, "No space to create file ", output.path, ": library too large");
        }
        std::uint16_t length;
        if (library_index.offsets[k] == take_from_source) {
            std::int16_t entry = find_id(library_index.ids[k], source_index.ids(), source_index.count);
            // Only a source table out of order hides an ID that the run took from it.
            if (entry < 0) bad_format(source.path);
            length = read_record(source, record_position(source_index.offsets()[entry]));
        } else {
            length = read_record(library, record_position(library_index.offsets[k]));
        }
        library_index.offsets[k] = static_cast<std::int16_t>(position / 16);
        write_exact(output, record_buffer, length);
    }
}

}  // namespace

void add_command() {
    OpenFile source;
    obtain_source_path(source.path);
    select_output_library(manager.argument_count - 1, 4, source.path);

    OpenFile library;
    load_library(library);
    load_source(source);
    PrimitiveId p1, p2;
    int values = parse_range(p1, p2);
    resolve_range_values(RangeCommand::add, values, p1, p2, source_index.ids(), source_index.count);
    EntryRange run = resolve_range(p1, p2, source_index.ids(), source_index.count, source.path);

    std::printf("\nAdd %d primitives to the library:\n", run.end - run.first);
    print_primitive_table(source, run.first, run.end, source_index.ids(), source_index.offsets());

    for (int k = run.first; k < run.end; ++k) {
        insert_id(source_index.ids()[k], library_index.ids, library_index.count, max_primitives,
                  library_index.offsets);
    }
    const OutputFile& output = output_library.file;
    write_library_header(output, library_index.count, library_index.ids, library_index.offsets);
    write_records(library, source);
    host.seek(output.handle, 2 + 2 * library_index.count);
    write_words(output, library_index.offsets, library_index.count);

    if (library.handle != no_file) host.close(library.handle);
    host.close(source.handle);
    close_output_library();
    if (output_library.mode == OutputMode::in_place) replace_library();
    std::printf("\nNew library contains %d primitives\n", library_index.count);
}

}  // namespace primlib
