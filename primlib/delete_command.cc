#include "delete_command.h"

#include <cstring>

#include "id_table.h"
#include "library_format.h"
#include "manager_state.h"
#include "output_library.h"
#include "primitive_table.h"
#include "run_context.h"

namespace primlib {
namespace {

PackedLibraryIndex& library_index = run_context.packed_index;

void open_library(OpenFile& library) {
    std::strcpy(library.path, manager.library_path);
    open_existing_input(library);
}

// The spans and the offset arithmetic need the records in table order from
// the start of the data area on.
void check_record_layout(const OpenFile& library, const std::int16_t* offsets, int count) {
    if (count == 0) {
        return;
    }
    if (offsets[0] != header_paragraphs(count)) {
        bad_format(library.path);
    }
    for (int i = 1; i < count; ++i) {
        if (offsets[i] <= offsets[i - 1]) {
            bad_format(library.path);
        }
    }
}

// A record in front of the run is copied with the bytes that follow it in
// the library; one that reached past the next record's start would take
// other bytes, or the end of the file, behind it in the output.
void check_records_in_front(const OpenFile& library, const std::int16_t* offsets, int first) {
    for (int i = 0; i < first; ++i) {
        seek_input(library, record_position(offsets[i]));
        auto length = static_cast<std::uint16_t>(read_word(library));
        if (length > record_position(offsets[i + 1]) - record_position(offsets[i])) {
            bad_format(library.path);
        }
    }
}

// Removes entries first to end - 1 from the tables and corrects the
// offsets of the rest; returns the new count.
std::int16_t shorten_index(EntryRange run, std::int32_t span_start, std::int32_t span_end) {
    std::int16_t count = library_index.count;
    PrimitiveId* ids = library_index.ids();
    std::int16_t* offsets = library_index.offsets();
    auto kept_behind = static_cast<std::size_t>(count - run.end);
    std::int16_t removed_paragraphs = paragraphs_in(span_end - span_start);
    for (int k = run.end; k < count; ++k) {
        offsets[k] = static_cast<std::int16_t>(offsets[k] - removed_paragraphs);
    }
    std::memmove(ids + run.first, ids + run.end, kept_behind * sizeof *ids);
    std::memmove(offsets + run.first, offsets + run.end, kept_behind * sizeof *offsets);
    auto new_count = static_cast<std::int16_t>(count - (run.end - run.first));
    auto header_change = static_cast<std::int16_t>(header_paragraphs(count) - header_paragraphs(new_count));
    for (int k = 0; k < new_count; ++k) {
        offsets[k] = static_cast<std::int16_t>(offsets[k] - header_change);
    }
    return new_count;
}

}  // namespace

void delete_command() {
    select_output_library(3, nullptr);
    PrimitiveId p1, p2;
    int values = parse_range(manager.command_text, p1, p2);
    resolve_range_values(RangeCommand::remove, values, p1, p2, nullptr, 0, manager.command_text);

    OpenFile library;
    open_library(library);
    read_library_index(library, library_index);
    std::int16_t count = library_index.count;
    const PrimitiveId* ids = library_index.ids();
    std::int16_t* offsets = library_index.offsets();
    EntryRange run = resolve_range(p1, p2, ids, count, library.path);
    check_record_layout(library, offsets, count);
    check_records_in_front(library, offsets, run.first);

    write_format(console, "\nDelete %d primitives from the library:\n", run.end - run.first);
    print_primitive_table(library, run.first, run.end, ids, offsets);

    std::int32_t first_record = record_position(offsets[0]);
    std::int32_t file_length = input_length(library);
    std::int32_t span_start = record_position(offsets[run.first]);
    std::int32_t span_end = run.end < count ? record_position(offsets[run.end]) : file_length;
    std::int16_t new_count = shorten_index(run, span_start, span_end);

    const OutputFile& output = output_library.file;
    write_library_header(output, new_count, ids, offsets);
    copy_input(library, first_record, span_start - first_record, output);
    copy_input(library, span_end, file_length - span_end, output);
    close_output_library();
    close_input(library);
    replace_library();
    write_format(console, "\nNew library contains %d primitives\n", new_count);
}

}  // namespace primlib
