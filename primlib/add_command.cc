/*
 * Merges a run of a source library's primitives into another library through one shared index.
 * load_library fills that index from the old library, then add_command inserts the chosen source
 * IDs, whose offsets hold take_from_source until their records are copied. write_records walks the
 * index, reads each record from the file its offset points to and puts the record's place in the
 * output there instead. replace_library runs last, once the inputs and the output are closed.
 */
#include "add_command.h"

#include <cstring>

#include "id_table.h"
#include "library_format.h"
#include "manager_state.h"
#include "output_library.h"
#include "primitive_table.h"
#include "run_context.h"

namespace primlib {
namespace {

LibraryIndex& library_index = run_context.merged_index;
PackedLibraryIndex& source_index = run_context.packed_index;
OpenFile& library = run_context.merged_library;

// The source is the third argument, or the answer to the prompt when there is none. The name is
// normalized, so SRC.LIB means SRC.PRI.
void obtain_source_path(Field& path) {
    Field name;
    obtain_name(3, "\nAdd from Library [.PRI]: ", LineEnd::ask, name);
    NameParts parts;
    normalize_library_name(name, parts, path);
}

// Only a missing library counts as empty: one that is there but cannot be
// read would otherwise be replaced by the source's primitives alone. Loaded
// before the output is created, so that a refusal leaves nothing behind.
void load_library() {
    library_index.count = 0;
    std::strcpy(library.path, manager.library_path);
    switch (open_input(library)) {
        case Opened::opened: read_library_index(library, library_index); return;
        case Opened::absent: library.handle = no_file; return;
        case Opened::refused:
        case Opened::failed: library.handle = no_file; cannot_be_read(library.path);
    }
}

void load_source(OpenFile& source) {
    open_existing_input(source);
    read_library_index(source, source_index);
    if (source_index.count == 0) {
        null_or_bad(source.path);
    }
}

void write_records(const OpenFile& library, const OpenFile& source) {
    const OutputFile& output = output_library.file;
    for (int k = 0; k < library_index.count; ++k) {
        fill_to_paragraph(output);
        // An offset counts 16-byte paragraphs in a signed word: a record at byte 112 gets 7, and
        // none can start beyond paragraph 32767.
        std::int16_t offset;
        if (!offset_of(output_position(output), offset)) {
            no_space_error(output.path, ": library too large");
        }
        std::uint16_t length;
        if (library_index.offsets[k] == take_from_source) {
            std::int16_t entry = find_id(library_index.ids[k], source_index.ids(), source_index.count);
            // Only a source table out of order hides an ID that the run took from it.
            if (entry < 0) {
                bad_format(source.path);
            }
            length = read_record(source, record_position(source_index.offsets()[entry]));
        } else {
            length = read_record(library, record_position(library_index.offsets[k]));
        }
        // Stored only after the read, which still needs the old value.
        library_index.offsets[k] = offset;
        write_exact(output, record_buffer, length);
    }
}

}  // namespace

void add_command() {
    OpenFile source;
    obtain_source_path(source.path);
    select_output_library(4, source.path, load_library);
    load_source(source);
    PrimitiveId p1, p2;
    int values = parse_range(manager.command_text, p1, p2);
    resolve_range_values(RangeCommand::add, values, p1, p2, source_index.ids(), source_index.count,
                         manager.command_text);
    // The run excludes its end: A30 on source IDs 20, 30 and 40 gives first 1 and end 2.
    EntryRange run = resolve_range(p1, p2, source_index.ids(), source_index.count, source.path);

    write_format(console, "\nAdd %d primitives to the library:\n", run.end - run.first);
    print_primitive_table(source, run.first, run.end, source_index.ids(), source_index.offsets());

    for (int k = run.first; k < run.end; ++k) {
        insert_id(source_index.ids()[k], library_index.ids, library_index.count, max_primitives, library_index.offsets);
    }
    const OutputFile& output = output_library.file;
    // The count must be final here, as it fixes the size of the tables: four entries take 18
    // bytes, so the first record starts at byte 32.
    write_library_header(output, library_index.count, library_index.ids, library_index.offsets);
    write_records(library, source);
    seek_output(output, offset_table_position(library_index.count));
    write_words(output, library_index.offsets, library_index.count);

    // There is no handle to close when the library was absent.
    if (library.handle != no_file) {
        close_input(library);
    }
    close_input(source);
    close_output_library();
    replace_library();
    write_format(console, "\nNew library contains %d primitives\n", library_index.count);
}

}  // namespace primlib
