/*
 * Turns the text behind a command letter into a run of entries in an ascending ID table, and keeps
 * such a table sorted while IDs are added. A range takes three steps in order: parse_range gives
 * the values, resolve_range_values fills in or refuses them, and resolve_range looks up their
 * entries with find_id. The functions called to refuse something must not return, because the code
 * behind them relies on checked values.
 */
#include "id_table.h"

#include <cstring>

namespace primlib {
namespace {

// Blanks and tabs, a sign, digits; no digits gives 0. False when the value
// does not fit a PrimitiveId.
bool number_at(const char* text, PrimitiveId& value) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') {
        ++text;
    }
    long magnitude = 0;
    bool fits = true;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        // 32768 itself passes, since -32768 is a valid ID; a positive 32768 is caught once the
        // sign is applied. The clamp keeps the sum small however many digits follow, and `fits`
        // stays false.
        if (magnitude > 32768) {
            fits = false;
            magnitude = 32768;
        }
    }
    long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > 32767) {
        fits = false;
    }
    value = fits ? static_cast<PrimitiveId>(signed_value) : 0;
    return fits;
}

}  // namespace

int parse_range(char* command_text, PrimitiveId& p1, PrimitiveId& p2) {
    p1 = 0;
    p2 = 0;
    if (command_text[0] == '\0' || command_text[1] == '\0') {
        return 0;
    }
    char* text = command_text + 1;
    char* comma = std::strchr(text, ',');
    int values = 1;
    bool fits;
    if (comma) {
        *comma = '\0';
        fits = number_at(text, p1);
        // number_at stands in front of && so that p2 is set even when p1 did not fit.
        fits = number_at(comma + 1, p2) && fits;
        values = 2;
    } else {
        fits = number_at(text, p1);
    }
    if (!fits) {
        bad_parameter(command_text);
    }
    return values;
}

void resolve_range_values(RangeCommand command, int values, PrimitiveId& p1, PrimitiveId& p2, const PrimitiveId* ids,
                          std::int16_t count, const char* command_text) {
    if (values == 0) {
        if (command == RangeCommand::remove) {
            delete_all_ignored();
        }
        p1 = ids[0];
        p2 = ids[count - 1];
    } else if (values == 1) {
        p2 = p1;
    } else if (p1 > p2) {
        bad_parameter(command_text);
    }
}

EntryRange resolve_range(PrimitiveId p1, PrimitiveId p2, const PrimitiveId* ids, std::int16_t count, const char* path) {
    std::int16_t i1 = find_id(p1, ids, count);
    std::int16_t i2 = find_id(p2, ids, count);
    if (i1 < 0 || i2 < 0) {
        primitives_not_found(path);
    }
    // With p1 below p2 the search cannot cross. Values taken from the ends of a disordered table
    // can: {9, 3, 9, 4, 3} gives 9 and 3, found at entries 2 and 1.
    if (i1 > i2) {
        bad_format(path);
    }
    return {i1, static_cast<std::int16_t>(i2 + 1)};
}

std::int16_t find_id(PrimitiveId key, const PrimitiveId* table, std::int16_t n) {
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (table[mid] == key) {
            return static_cast<std::int16_t>(mid);
        }
        if (table[mid] < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

void insert_id(PrimitiveId key, PrimitiveId* ids, std::int16_t& count, int limit, std::int16_t* offsets) {
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (ids[mid] == key) {
            offsets[mid] = take_from_source;
            return;
        }
        if (key > ids[mid]) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Tested after the search, so a full table still accepts an ID it holds, and before the moves,
    // so a refusal leaves both tables unchanged.
    if (count >= limit) {
        too_many_primitives(limit);
    }
    std::size_t moved = static_cast<std::size_t>(count - lo);
    std::memmove(ids + lo + 1, ids + lo, moved * sizeof *ids);
    std::memmove(offsets + lo + 1, offsets + lo, moved * sizeof *offsets);
    ++count;
    ids[lo] = key;
    offsets[lo] = take_from_source;
}

}  // namespace primlib
