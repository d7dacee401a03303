#include "component_table.h"

#include <algorithm>

namespace thermconv {

int compare_component_names(std::int16_t a, std::int16_t b) {
    const unsigned char* name_a = component_table.names[a].bytes;
    const unsigned char* name_b = component_table.names[b].bytes;
    for (int i = 0; i < name_field_size; ++i) {
        if (name_a[i] != name_b[i]) {
            return name_a[i] - name_b[i];
        }
        if (name_a[i] == 0) {
            return 0;
        }
    }
    return 0;
}

// Slots are numbered in reading order, so breaking ties by slot keeps equal
// names in the order of the text, and a library written out as text
// converts back to the same bytes.
void sort_components() {
    std::int16_t* order = component_table.sort_order;
    std::sort(order, order + component_table.count, [](std::int16_t a, std::int16_t b) {
        int by_name = compare_component_names(a, b);
        return by_name < 0 || (by_name == 0 && a < b);
    });
}

}  // namespace thermconv
