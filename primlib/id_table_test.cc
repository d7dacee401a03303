/*
 * Checks range parsing, the rules on range values, the lookup of a run, binary search and sorted
 * insertion, mostly with tables of cases run in a loop. Refusals are tested by running the call
 * inside message_of and comparing the text it returns. The insertion tests fill an InsertFixture,
 * call insert_id on its arrays and compare a copy of the used entries, so that IDs and offsets are
 * seen to move together.
 */
#include "id_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_host.h"

namespace primlib {
namespace {

using testing::message_of;

// Writable, because parse_range cuts the text in place, and global, so that a lambda without
// captures can reach it.
Field command_text;
void set_command_text(const char* text) { std::strcpy(command_text, text); }

TEST(ParseRange, Values) {
    struct Case {
        const char* command;
        int values;
        PrimitiveId p1, p2;
        const char* text_after;  // the command text, cut at the comma
    };
    // The first comma is the cut and a number ends at the first character that is not a digit:
    // D5,7,9 gives 5 and 7, and D5-7 gives the single value 5. Text without digits still counts as
    // a value: DX is one value of 0, while a bare D has none.
    const Case cases[] = {
        {"", 0, 0, 0, ""},
        {"D", 0, 0, 0, "D"},
        {"D5", 1, 5, 0, "D5"},
        {"D5,5", 2, 5, 5, "D5"},
        {"D5,", 2, 5, 0, "D5"},
        {"D,5", 2, 0, 5, "D"},
        {"D 5 , 7", 2, 5, 7, "D 5 "},
        {"D\t+9", 1, 9, 0, "D\t+9"},
        {"D5-7", 1, 5, 0, "D5-7"},
        {"D5,7,9", 2, 5, 7, "D5"},
        {"DX", 1, 0, 0, "DX"},
        {"D   ", 1, 0, 0, "D   "},
        {"D-3,-1", 2, -3, -1, "D-3"},
        {"A-32768,32767", 2, -32768, 32767, "A-32768"},
        {"A-", 1, 0, 0, "A-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        set_command_text(c.command);
        // Starting at 99 shows that parse_range sets both values to 0 itself, even when the
        // command gives none.
        PrimitiveId p1 = 99, p2 = 99;
        EXPECT_EQ(parse_range(command_text, p1, p2), c.values);
        EXPECT_EQ(p1, c.p1);
        EXPECT_EQ(p2, c.p2);
        EXPECT_STREQ(command_text, c.text_after);
    }
}

TEST(ParseRange, ValuesOutsideAnIdAreRefused) {
    struct Case {
        const char* command;
        const char* message;
    };
    // The first two lie one step outside the range on either side. The twenty digits would
    // overflow the sum if it were not clamped. In D40000,5 the good second value must not hide the
    // bad first one, and D5,40000 is quoted as D5 because the comma is already cut.
    const Case cases[] = {
        {"D32768", "\nBad parameter D32768\n"},
        {"D-32769", "\nBad parameter D-32769\n"},
        {"D99999999999999999999", "\nBad parameter D99999999999999999999\n"},
        {"D5,40000", "\nBad parameter D5\n"},
        {"D40000,5", "\nBad parameter D40000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        set_command_text(c.command);
        EXPECT_EQ(message_of([] {
                      PrimitiveId p1, p2;
                      parse_range(command_text, p1, p2);
                  }),
                  c.message);
    }
}

TEST(ResolveRange, ValueRules) {
    const PrimitiveId ids[] = {-4, 2, 9};
    PrimitiveId p1 = 0, p2 = 0;
    resolve_range_values(RangeCommand::add, 0, p1, p2, ids, 3, "A");
    EXPECT_EQ(p1, -4);
    EXPECT_EQ(p2, 9);
    p1 = 2;
    // p2 still holds 9 from the call above, so the 2 expected next must come from p1. The table
    // may be null here, as it is read only when an add command gives no value.
    resolve_range_values(RangeCommand::remove, 1, p1, p2, nullptr, 0, "D2");
    EXPECT_EQ(p2, 2);

    EXPECT_EQ(message_of([] {
                  PrimitiveId a = 0, b = 0;
                  resolve_range_values(RangeCommand::remove, 0, a, b, nullptr, 0, "D");
              }),
              "\nDelete all library - ignored\n");
    EXPECT_EQ(message_of([] {
                  PrimitiveId a = 9, b = 5;
                  resolve_range_values(RangeCommand::add, 2, a, b, nullptr, 0, "D9");
              }),
              "\nBad parameter D9\n");
}

TEST(ResolveRange, Lookup) {
    const PrimitiveId ids[] = {10, 20, 30};
    EntryRange all = resolve_range(10, 30, ids, 3, "GATES.PRI");
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.end, 3);
    EntryRange one = resolve_range(20, 20, ids, 3, "GATES.PRI");
    EXPECT_EQ(one.first, 1);
    EXPECT_EQ(one.end, 2);
    // 15 lies between two entries and 35 behind the last one. Either end of the range missing is
    // enough for the refusal, although the other end is in the table.
    EXPECT_EQ(message_of([&] { resolve_range(15, 30, ids, 3, "C:\\LIBS\\GATES.PRI"); }),
              "\nPrimitives not found in C:\\LIBS\\GATES.PRI file\n");
    EXPECT_EQ(message_of([&] { resolve_range(10, 35, ids, 3, "GATES.PRI"); }),
              "\nPrimitives not found in GATES.PRI file\n");
}

TEST(FindId, Table) {
    const PrimitiveId ids[] = {-32768, -1, 0, 1, 7, 32767};
    struct Case {
        PrimitiveId key;
        std::int16_t n;
        std::int16_t found;
    };
    // The key 7 with four entries must not be found: it sits at index 4, just behind the searched
    // part. A count of 0 or -1 leaves nothing to search and gives -1. The keys -2, 2 and 8 fall in
    // front of, between and behind neighbours that do exist.
    const Case cases[] = {
        {-32768, 6, 0}, {-1, 6, 1}, {0, 6, 2},  {1, 6, 3},      {7, 6, 4},  {32767, 6, 5}, {-2, 6, -1},
        {2, 6, -1},     {8, 6, -1}, {7, 4, -1}, {-32768, 1, 0}, {0, 0, -1}, {0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " in " + std::to_string(c.n) + " entries");
        EXPECT_EQ(find_id(c.key, ids, c.n), c.found);
    }
}

// Copies in vectors, which compare by content and stay as they were when the fixture's arrays
// change.
struct Tables {
    std::vector<PrimitiveId> ids;
    std::vector<std::int16_t> offsets;
};

// Tables of full capacity holding `ids`, with offsets 100, 101, ...
struct InsertFixture {
    PrimitiveId ids[max_primitives] = {};
    std::int16_t offsets[max_primitives] = {};
    std::int16_t count = 0;

    explicit InsertFixture(const std::vector<PrimitiveId>& start) {
        for (PrimitiveId id : start) {
            ids[count] = id;
            offsets[count] = static_cast<std::int16_t>(100 + count);
            ++count;
        }
    }
    Tables tables() const { return {{ids, ids + count}, {offsets, offsets + count}}; }
};

TEST(InsertId, PlacesAndMarks) {
    const std::int16_t m = take_from_source;
    struct Case {
        const char* label;
        std::vector<PrimitiveId> start;
        PrimitiveId key;
        std::vector<PrimitiveId> ids;
        std::vector<std::int16_t> offsets;
    };
    // The offsets show which entries moved: with 15 put between 10 and 20, offset 101 shifts along
    // with 20. An ID already present keeps its place, and just its offset is replaced by the mark.
    const Case cases[] = {
        {"into an empty table", {}, 5, {5}, {m}},
        {"at 0", {10, 20}, 5, {5, 10, 20}, {m, 100, 101}},
        {"at count", {10, 20}, 30, {10, 20, 30}, {100, 101, m}},
        {"between", {10, 20}, 15, {10, 15, 20}, {100, m, 101}},
        {"negative before positive", {1}, -1, {-1, 1}, {m, 100}},
        {"existing", {10, 20, 30}, 20, {10, 20, 30}, {100, m, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InsertFixture table(c.start);
        insert_id(c.key, table.ids, table.count, max_primitives, table.offsets);
        Tables after = table.tables();
        EXPECT_EQ(after.ids, c.ids);
        EXPECT_EQ(after.offsets, c.offsets);
    }
}

TEST(InsertId, AtTheLimit) {
    std::vector<PrimitiveId> thousand;
    // The even numbers 0 to 1998 fill all 1000 entries, with a gap for an odd ID between any two
    // neighbours.
    for (int id = 0; id < 2000; id += 2) {
        thousand.push_back(static_cast<PrimitiveId>(id));
    }
    InsertFixture table(thousand);

    // 998 is entry 499, so marking it needs no room and succeeds in a full table.
    insert_id(998, table.ids, table.count, max_primitives, table.offsets);
    EXPECT_EQ(table.count, 1000);
    EXPECT_EQ(table.offsets[499], take_from_source);

    const Tables before = table.tables();
    // These would go to the front, between 998 and 1000, and to the end. The unchanged tables show
    // that the refusal comes before anything is moved.
    for (PrimitiveId key : {-1, 999, 2000}) {
        SCOPED_TRACE("new ID " + std::to_string(key));
        EXPECT_EQ(message_of([&] { insert_id(key, table.ids, table.count, max_primitives, table.offsets); }),
                  "\nTotal number of primitives exceeds1000\n");
        Tables after = table.tables();
        EXPECT_EQ(after.ids, before.ids);
        EXPECT_EQ(after.offsets, before.offsets);
    }
}

TEST(InsertId, LimitIsTheOneGiven) {
    // The arrays have room for 1000 entries, so it is the argument 3 that refuses the fourth ID.
    InsertFixture table({1, 2, 3});
    insert_id(2, table.ids, table.count, 3, table.offsets);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(message_of([&] { insert_id(4, table.ids, table.count, 3, table.offsets); }),
              "\nTotal number of primitives exceeds3\n");
}

}  // namespace
}  // namespace primlib
