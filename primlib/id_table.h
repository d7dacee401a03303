// The ID tables: range parameters after the command letter, the range rules
// of the delete and add commands, binary search and sorted insertion.
//
// Tables are ascending by the signed value of their IDs. The operations take
// the tables and the count separately so that they serve both index forms.
#pragma once

#include <cstdint>

#include "library_format.h"

namespace primlib {

enum class RangeCommand { remove, add };

// One past the last entry: the run is first to end - 1.
struct EntryRange {
    std::int16_t first;
    std::int16_t end;
};

// Reads p1[,p2] from the command text behind its letter; returns how many
// values were given (0, 1 or 2). A comma cuts the command text there for
// the rest of the run. A value outside -32768 to 32767 is refused.
int parse_range(char* command_text, PrimitiveId& p1, PrimitiveId& p2);

// The rules on the values alone. For the add command no value means the
// whole table `ids`. A refusal quotes the command text.
void resolve_range_values(RangeCommand command, int values, PrimitiveId& p1, PrimitiveId& p2, const PrimitiveId* ids,
                          std::int16_t count, const char* command_text);

// The entries of p1 and p2 in the searched table of the library at `path`.
EntryRange resolve_range(PrimitiveId p1, PrimitiveId p2, const PrimitiveId* ids, std::int16_t count, const char* path);

// Index of an entry equal to `key`, or -1.
std::int16_t find_id(PrimitiveId key, const PrimitiveId* table, std::int16_t n);

// Marks `key` take-from-source, inserting it in order when it is new.
void insert_id(PrimitiveId key, PrimitiveId* ids, std::int16_t& count, int limit, std::int16_t* offsets);

}  // namespace primlib
