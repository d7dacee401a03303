// The delete command end to end: the shortened library byte for byte, the
// range parameters, and what stays on disk when a delete is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

// IDs 10, 20, 30 and 40, records of 24 bytes at offsets 2, 4, 6 and 8.
const std::vector<FixturePrimitive> four = {{10, "AN2", 24}, {20, "OR2", 24}, {30, "XOR", 24}, {40, "INV", 24}};

TEST(DeleteCommand, ShortensTheFourEntryLibrary) {
    const std::string old = library_bytes(four);
    ASSERT_EQ(old.substr(0, 18), words({4, 10, 20, 30, 40, 2, 4, 6, 8}));
    ASSERT_EQ(old.size(), 152u);
    struct Case {
        const char* command;
        std::vector<FixturePrimitive> deleted;
        std::string header;  // count, IDs, offsets; zero fill to byte 16 follows
        std::string data;    // the old bytes carried behind the header
        std::size_t length;
    };
    const Case cases[] = {
        {"D20", {four[1]}, words({3, 10, 30, 40, 1, 3, 5}), old.substr(32, 32) + old.substr(96), 104},
        {"D10", {four[0]}, words({3, 20, 30, 40, 1, 3, 5}), old.substr(64), 104},
        {"D40", {four[3]}, words({3, 10, 20, 30, 1, 3, 5}), old.substr(32, 96), 112},
        {"D20,30", {four[1], four[2]}, words({2, 10, 40, 1, 3}), old.substr(32, 32) + old.substr(128), 72},
        {"D10,40", four, words({0}), "", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        RunResult r = run_primlib(dir, {"GATES", c.command});
        const std::string expected = layout({{0, c.header}, {16, c.data}});
        EXPECT_EQ(expected.size(), c.length);
        EXPECT_TRUE(succeeded(r, banner + "\n" + deleting(c.deleted) + new_library_contains(4 - c.deleted.size())));
        EXPECT_TRUE(same_files(dir.files(), (Files{{"GATES.PRI", expected}, {"GATES.BAK", old}})));
    }
}

// Also a tail far longer than any record can reach, which is copied as it
// lies (1.2 MB of it, past where the records' part of the file ends).
TEST(DeleteCommand, KeepsWhatFollowsTheLastRecord) {
    std::string long_tail(1200 * 1000, '\0');
    for (std::size_t i = 0; i < long_tail.size(); ++i) {
        long_tail[i] = static_cast<char>(i % 251);
    }
    for (const std::string& tail : {std::string("TRAILER"), long_tail}) {
        SCOPED_TRACE(tail.size());
        const std::string old = library_bytes(four) + tail;
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        RunResult r = run_primlib(dir, {"GATES", "D10", "OUT"});
        EXPECT_TRUE(succeeded(r, banner + "\n" + deleting({four[0]}) + new_library_contains(3)));
        EXPECT_TRUE(same_files(
            dir.files(), (Files{{"GATES.PRI", old},
                                {"OUT.PRI", layout({{0, words({3, 20, 30, 40, 1, 3, 5})}, {16, old.substr(64)}})}})));
    }
}

// Every ID that the range cases name, records of different lengths so that
// the zero fill between them varies; 40 stays last in every case.
const std::vector<FixturePrimitive> ranged = {{-3, "NEG3", 30},   {-1, "", 21},     {0, "ZERO", 40}, {5, "FIVE", 33},
                                              {7, "SEVEN", 48},   {9, "NINE", 26},  {10, "TEN", 24}, {20, "TWENTY", 64},
                                              {30, "THIRTY", 35}, {40, "FORTY", 29}};

TEST(DeleteCommand, RangeParameters) {
    struct Case {
        const char* command;
        std::vector<int> deleted;  // IDs; empty when refused
        const char* refusal;
    };
    const Case cases[] = {
        {"D", {}, "\nDelete all library - ignored\n"},
        {"D5", {5}, ""},
        {"D5,5", {5}, ""},
        {"D5,", {}, "\nBad parameter D5\n"},
        {"D,5", {0, 5}, ""},
        {"D9,5", {}, "\nBad parameter D9\n"},
        {"D 5 , 7", {5, 7}, ""},
        {"D5-7", {5}, ""},
        {"D5,7,9", {5, 7}, ""},
        {"DX", {0}, ""},
        {"D   ", {0}, ""},
        {"D-3,-1", {-3, -1}, ""},
        {"D10,30", {10, 20, 30}, ""},
        {"D15,30", {}, "\nPrimitives not found in GATES.PRI file\n"},
        {"D6,9", {}, "\nPrimitives not found in GATES.PRI file\n"},
        {"D-32768,32767", {}, "\nPrimitives not found in GATES.PRI file\n"},
        {"D40000", {}, "\nBad parameter D40000\n"},
        {"D-32769", {}, "\nBad parameter D-32769\n"},
        {"D5,40000", {}, "\nBad parameter D5\n"},
        {"D-40000,5", {}, "\nBad parameter D-40000\n"},
    };
    const std::string old = library_bytes(ranged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        dir.put("GATES.BAK", "earlier backup");
        RunResult r = run_primlib(dir, {"GATES", c.command});
        if (c.deleted.empty()) {
            EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
            EXPECT_TRUE(same_files(dir.files(), (Files{{"GATES.PRI", old}, {"GATES.BAK", "earlier backup"}})));
            continue;
        }
        std::vector<FixturePrimitive> deleted, kept;
        for (const auto& p : ranged) {
            bool goes = std::find(c.deleted.begin(), c.deleted.end(), p.id) != c.deleted.end();
            (goes ? deleted : kept).push_back(p);
        }
        EXPECT_TRUE(succeeded(r, banner + "\n" + deleting(deleted) + new_library_contains(kept.size())));
        EXPECT_TRUE(same_files(dir.files(), (Files{{"GATES.PRI", library_bytes(kept)}, {"GATES.BAK", old}})));
    }
}

// Libraries the delete command cannot work on, and the order of its checks:
// the range values are refused before the library is opened, a broken
// layout before anything is written.
TEST(DeleteCommand, RefusedLibraries) {
    const std::string first = record_bytes({1, "FIRST", 24});
    const std::string second = record_bytes({2, "SECOND", 24});
    const std::string third = record_bytes({3, "THIRD", 24});
    const std::string descending =  // offsets 1, 5, 3
        layout({{0, words({3, 1, 2, 3, 1, 5, 3})}, {16, first}, {48, third}, {80, second}});
    const std::string repeated = layout({{0, words({2, 1, 2, 1, 1})}, {16, first}});
    const std::string late_start =  // first record at paragraph 2, not 1
        layout({{0, words({2, 1, 2, 2, 4})}, {32, first}, {64, second}});
    // The first record's 40 bytes reach 8 bytes into the second record, which
    // lies whole behind them: each record reads on its own.
    const std::string overlapping =
        layout({{0, words({2, 1, 2, 1, 3})}, {16, record_bytes({1, "LONG", 40})}, {48, record_bytes({2, "NEXT", 25})}});
    const std::string empty = empty_library();
    struct Case {
        const char* label;
        const std::string* library;  // nullptr: there is none
        const char* command;
        const char* refusal;
    };
    const Case cases[] = {
        {"no library", nullptr, "D5", "\nFile GATES.PRI not found\n"},
        {"no library, no value", nullptr, "D", "\nDelete all library - ignored\n"},
        {"no library, values reversed", nullptr, "D5,1", "\nBad parameter D5\n"},
        {"empty library", &empty, "D0", "\nPrimitives not found in GATES.PRI file\n"},
        {"offsets descending", &descending, "D1", "\nBad format of GATES.PRI\n"},
        {"offsets equal", &repeated, "D1", "\nBad format of GATES.PRI\n"},
        {"first record late", &late_start, "D2", "\nBad format of GATES.PRI\n"},
        {"record reaching into the run", &overlapping, "D2", "\nBad format of GATES.PRI\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        Files expected;
        if (c.library) {
            dir.put("GATES.PRI", *c.library);
            expected["GATES.PRI"] = *c.library;
        }
        RunResult r = run_primlib(dir, {"GATES", c.command});
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// Spans of 10,000 and 10,001 bytes travel in chunks of at most 5000 bytes.
TEST(DeleteCommand, CopiesSpansLongerThanTheRecordBuffer) {
    // Records 1 and 2 fill 313 + 312 paragraphs, 10,000 bytes in front of the
    // deleted record; records 4 and 5 make 5008 + 4993 = 10,001 bytes behind it.
    const std::vector<FixturePrimitive> before = {
        {1, "BIG1", 5000}, {2, "BIG2", 4992}, {3, "SML", 24}, {4, "BIG4", 5000}, {5, "BIG5", 4993}};
    const std::vector<FixturePrimitive> after = {before[0], before[1], before[3], before[4]};
    const std::string old = library_bytes(before);
    ASSERT_EQ(old.substr(2 + 10, 10), words({2, 315, 627, 629, 942}));
    ASSERT_EQ(old.size(), 32 + 10000 + 32 + 10001u);
    ScratchDir dir;
    dir.put("GATES.PRI", old);
    RunResult r = run_primlib(dir, {"GATES", "D3", "OUT"});
    EXPECT_TRUE(succeeded(r, banner + "\n" + deleting({before[2]}) + new_library_contains(4)));
    EXPECT_TRUE(same_files(dir.files(), (Files{{"GATES.PRI", old}, {"OUT.PRI", library_bytes(after)}})));
}

// 1000 entries: the header of 251 paragraphs shrinks to 250 or to 1.
TEST(DeleteCommand, FullLibrary) {
    const auto all = numbered_primitives(0, 1000, 32);
    const std::string old = library_bytes(all);
    ASSERT_EQ(old.substr(2 + 2000, 2), words({251}));
    struct Case {
        const char* command;
        std::vector<FixturePrimitive> deleted, kept;
    };
    const Case cases[] = {
        {"D0", {all.front()}, {all.begin() + 1, all.end()}},
        {"D0,999", all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        RunResult r = run_primlib(dir, {"GATES", c.command, "OUT"});
        EXPECT_TRUE(succeeded(r, banner + "\n" + deleting(c.deleted) + new_library_contains(c.kept.size())));
        EXPECT_TRUE(same_files(dir.files(), (Files{{"GATES.PRI", old}, {"OUT.PRI", library_bytes(c.kept)}})));
    }
}

// Started with standard output closed, the console text must not find its
// way into a file the command writes.
TEST(DeleteCommand, ClosedStandardOutputStaysOutOfTheLibrary) {
    std::vector<FixturePrimitive> primitives;
    for (int id = 1; id <= 1000; ++id) {
        primitives.push_back({static_cast<std::int16_t>(id), "PRIMITIVE", 32});
    }
    const std::string old = library_bytes(primitives);
    ScratchDir dir;
    dir.put("GATES.PRI", old);
    RunOptions options;
    options.stdout_closed = true;
    RunResult r = run_primlib(dir, {"GATES", "D1,999"}, options);
    EXPECT_TRUE(succeeded(r, ""));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library_bytes({primitives.back()})}, {"GATES.BAK", old}}));
}

}  // namespace
}  // namespace primlib::testing
