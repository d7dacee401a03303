#include "component_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run_context.h"

namespace thermconv {
namespace {

class ComponentTableTest : public ::testing::Test {
protected:
    void SetUp() override { start_run(); }

    // Puts the names into slots 0, 1, ... in reading order.
    static void fill(std::initializer_list<std::string> names) {
        for (const std::string& name : names) {
            std::int16_t slot = component_table.count++;
            std::memcpy(component_table.names[slot].bytes, name.data(), name.size());
            component_table.sort_order[slot] = slot;
        }
    }

    static int sign_of_compare() {
        int result = compare_component_names(0, 1);
        return (result > 0) - (result < 0);
    }
};

TEST_F(ComponentTableTest, ComparesNamesByUnsignedBytes) {
    struct Case {
        std::string a;
        std::string b;
        int sign;
    };
    const Case cases[] = {
        {"R1", "R1", 0},
        {"R", "R1", -1},  // a prefix comes first
        {"R1", "R", 1},
        {"ABC", "abc", -1},  // capitals before lower case
        {"9Z", "A", -1},     // digits before letters
        {"z", "\xE9", -1},   // bytes from 0x80 after all ASCII
        {"\xE9", "\x7F", 1},
        {std::string("A\0X", 3), std::string("A\0Y", 3), 0},  // the name ends at its first zero
        {"ABCDEFGHI", "ABCDEFGHJ", -1},
    };
    for (const Case& c : cases) {
        SetUp();
        fill({c.a, c.b});
        EXPECT_EQ(sign_of_compare(), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST_F(ComponentTableTest, EqualNamesKeepTheirReadingOrder) {
    // Enough entries that an unstable sort would mix them; the names after
    // a zero byte differ, but compare equal.
    for (int i = 0; i < 300; ++i) {
        fill({std::string("N\0", 2) + static_cast<char>('a' + i % 26), i % 2 ? "M" : "P"});
    }
    sort_components();
    for (int i = 1; i < component_table.count; ++i) {
        std::int16_t before = component_table.sort_order[i - 1];
        std::int16_t slot = component_table.sort_order[i];
        if (compare_component_names(before, slot) == 0) {
            EXPECT_LT(before, slot) << "at " << i;
        }
    }
}

TEST_F(ComponentTableTest, SortPermutesOnlyTheOrder) {
    fill({"delta", "Alpha", "charlie", "Alpha", "bravo"});
    ComponentName names_before[5];
    std::memcpy(names_before, component_table.names, sizeof names_before);
    sort_components();
    const char* sorted[] = {"Alpha", "Alpha", "bravo", "charlie", "delta"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(reinterpret_cast<const char*>(component_table.names[component_table.sort_order[i]].bytes),
                     sorted[i]);
    }
    EXPECT_EQ(std::memcmp(names_before, component_table.names, sizeof names_before), 0);
}

}  // namespace
}  // namespace thermconv
