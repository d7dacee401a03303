#include "component_table.h"

#include <algorithm>

namespace thermconv {

ComponentTable component_table;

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

void sort_components() {
    std::int16_t* order = component_table.sort_order;
    std::sort(order, order + component_table.count, [](std::int16_t a, std::int16_t b) {
        return compare_component_names(a, b) < 0;
    });
}

}  // namespace thermconv
