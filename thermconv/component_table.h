// The table of components that one run converts and lists.
#pragma once

#include <cstdint>

namespace thermconv {

constexpr int component_capacity = 2000;
constexpr int name_field_size = 10;
constexpr int name_length_limit = 9;

// The name as read, then zero bytes to the end of the field. A zero byte in
// a name token is kept like any other byte; the name, as compared and
// printed, ends at the first zero.
struct ComponentName {
    unsigned char bytes[name_field_size];
};

// A field that the scan of its entry did not fill is zero.
struct ComponentRecord {
    std::int16_t c_number;
    float value_1;
    float value_2;
    float value_3;
    float value_4;
};

// Slot i holds the i-th entry read; entries never move. Sorting permutes
// only the first count entries of sort_order, and everything in name order
// goes through it.
struct ComponentTable {
    std::int16_t count;
    ComponentName names[component_capacity];
    ComponentRecord records[component_capacity];
    std::int16_t sort_order[component_capacity];
};

// The table of the run, held by the run context.
extern ComponentTable& component_table;

// Negative, zero or positive as the name of slot a is below, equal to or
// above the name of slot b, comparing bytes as unsigned values.
int compare_component_names(std::int16_t a, std::int16_t b);

// Sorts the first count entries of sort_order by name; equal names keep
// their reading order.
void sort_components();

}  // namespace thermconv
