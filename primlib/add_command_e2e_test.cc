// The add command end to end: the merged library byte for byte, the range
// of the source, refused and short sources, the 1000-entry and the
// paragraph limits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/expectations.h"
#include "testing/library_builder.h"

namespace primlib::testing {
namespace {

// The library: IDs 10 and 30, records of 24 bytes at offsets 1 and 3.
const FixturePrimitive lib10 = {10, "L10", 24};
const FixturePrimitive lib30 = {30, "OLD", 24};
// The source: IDs 20, 30 and 40, records of 40, 24 and 30 bytes at 1, 4, 6.
const FixturePrimitive src20 = {20, "S20", 40};
const FixturePrimitive src30 = {30, "NEW", 24};
const FixturePrimitive src40 = {40, "S40", 30};

const std::string library = library_bytes({lib10, lib30});
const std::string source = library_bytes({src20, src30, src40});

// A with no value and A20,40 both take the whole source.
const std::string merged = layout({{0, words({4, 10, 20, 30, 40, 2, 4, 7, 9})},
                                   {32, record_bytes(lib10)},
                                   {64, record_bytes(src20)},
                                   {112, record_bytes(src30)},
                                   {144, record_bytes(src40)}});

TEST(AddCommand, FixturesHaveTheirStatedLayouts) {
    EXPECT_EQ(library.size(), 72u);
    EXPECT_EQ(library.substr(0, 10), words({2, 10, 30, 1, 3}));
    EXPECT_EQ(source.size(), 126u);
    EXPECT_EQ(source.substr(0, 14), words({3, 20, 30, 40, 1, 4, 6}));
    EXPECT_EQ(merged.size(), 174u);
}

TEST(AddCommand, RangesOfTheSource) {
    struct Case {
        const char* command;
        std::vector<FixturePrimitive> added;
        std::string result;  // empty when refused
        std::size_t count;
        const char* refusal;
    };
    const Case cases[] = {
        {"A", {src20, src30, src40}, merged, 4, ""},
        {"A20,40", {src20, src30, src40}, merged, 4, ""},
        {"A30", {src30}, library_bytes({lib10, src30}), 2, ""},
        {"A40", {src40}, library_bytes({lib10, lib30, src40}), 3, ""},
        {"A20,30", {src20, src30}, library_bytes({lib10, src20, src30}), 3, ""},
        {"A10", {}, "", 0, "\nPrimitives not found in SRC.PRI file\n"},
        {"A25,40", {}, "", 0, "\nPrimitives not found in SRC.PRI file\n"},
        {"A40,20", {}, "", 0, "\nBad parameter A40\n"},
        {"A70000", {}, "", 0, "\nBad parameter A70000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", source);
        RunResult r = run_primlib(dir, {"GATES", c.command, "SRC"});
        if (c.result.empty()) {
            EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
            EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {"SRC.PRI", source}}));
            continue;
        }
        EXPECT_TRUE(succeeded(r, banner + "\n" + adding(c.added) + new_library_contains(c.count)));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", c.result}, {"GATES.BAK", library}, {"SRC.PRI", source}}));
    }
}

TEST(AddCommand, ToALibraryThatDoesNotExist) {
    ScratchDir dir;
    dir.put("SRC.PRI", source);
    RunResult r = run_primlib(dir, {"GATES", "A30", "SRC"});
    const std::string expected = layout({{0, words({1, 30, 1})}, {16, record_bytes(src30)}});
    EXPECT_EQ(expected.size(), 40u);
    EXPECT_TRUE(succeeded(r, banner + "\n" + adding({src30}) + new_library_contains(1)));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", expected}, {"SRC.PRI", source}}));
}

// Every record is replaced by its own; what lay between and behind the
// records is dropped.
TEST(AddCommand, SourceIsTheLibraryItself) {
    const std::string loose =
        layout({{0, words({2, 10, 30, 2, 5})}, {32, record_bytes(lib10)}, {80, record_bytes(lib30)}, {104, "JUNK"}});
    ScratchDir dir;
    dir.put("GATES.PRI", loose);
    RunResult r = run_primlib(dir, {"GATES", "A", "gates.dat"});
    EXPECT_TRUE(succeeded(r, banner + "\n" + adding({lib10, lib30}) + new_library_contains(2)));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {"GATES.BAK", loose}}));
}

TEST(AddCommand, RefusedSources) {
    const std::string marker_offset = layout({{0, words({1, 20, 0xFFFF})}, {16, record_bytes(src20)}});
    struct Case {
        const char* label;
        const std::string* source;  // nullptr: there is none
        const char* refusal;
    };
    const std::string empty = empty_library();
    const std::string count_only = words({0});
    const Case cases[] = {
        {"no source", nullptr, "\nFile SRC.PRI not found\n"},
        {"empty source", &empty, "\nFile SRC.PRI null or bad\n"},
        {"count word only", &count_only, "\nFile SRC.PRI null or bad\n"},
        {"offset word 0xFFFF", &marker_offset, "\nBad format of SRC.PRI\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        Files expected{{"GATES.PRI", library}};
        if (c.source) {
            dir.put("SRC.PRI", *c.source);
            expected["SRC.PRI"] = *c.source;
        }
        RunResult r = run_primlib(dir, {"GATES", "A", "SRC.LIB"});
        EXPECT_TRUE(refused(r, banner + "\n", c.refusal));
        EXPECT_TRUE(same_files(dir.files(), expected));
    }
}

// The library's offset word 0xFFFF must not pass for the take-from-source marker.
TEST(AddCommand, RefusesALibraryOffsetOfAllOnes) {
    const std::string marked = layout({{0, words({1, 10, 0xFFFF})}, {16, record_bytes(lib10)}});
    ScratchDir dir;
    dir.put("GATES.PRI", marked);
    dir.put("SRC.PRI", source);
    RunResult r = run_primlib(dir, {"GATES", "A", "SRC"});
    EXPECT_TRUE(refused(r, banner + "\n", "\nBad format of GATES.PRI\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", marked}, {"SRC.PRI", source}}));
}

// Source IDs out of order: both ends of the run are found, but ID 9 is not
// when its record is to be copied. Refused, not copied from some other
// place of the source; the output written so far is removed.
TEST(AddCommand, SourceOutOfOrderIsRefused) {
    const std::vector<FixturePrimitive> unordered = {{1, "ONE", 24}, {9, "NIN", 24}, {2, "TWO", 24}, {6, "SIX", 24}};
    const std::string from = library_bytes(unordered);
    ASSERT_EQ(from.substr(0, 18), words({4, 1, 9, 2, 6, 2, 4, 6, 8}));
    ScratchDir dir;
    dir.put("SRC.PRI", from);
    RunResult r = run_primlib(dir, {"GATES", "A", "SRC"});
    EXPECT_TRUE(refused(r, banner + "\n" + adding(unordered), "\nBad format of SRC.PRI\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"SRC.PRI", from}}));
}

// The source cut at every length: the count or tables cut, an offset at or
// past the end, a record cut by the end of the file.
TEST(AddCommand, SourceCutAtEveryLength) {
    for (std::size_t length = 0; length < source.size(); ++length) {
        SCOPED_TRACE("source of " + std::to_string(length) + " bytes");
        const std::string cut = source.substr(0, length);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("SRC.PRI", cut);
        RunResult r = run_primlib(dir, {"GATES", "A", "SRC"});
        std::string out = banner + "\n";
        std::string err = "\nEOF encountered in file SRC.PRI\n";
        if (length >= 14 && length <= 96) {
            err = "\nBad format of SRC.PRI\n";  // record 40 would begin at byte 96
        } else if (length > 96) {
            out += "\nAdd 3 primitives to the library:\n" + primitive_table({src20, src30});
        }
        EXPECT_TRUE(refused(r, out, err));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", library}, {"SRC.PRI", cut}}));
    }
}

// A record of the library cut by its end is met while the records are
// written: the output written so far is removed.
TEST(AddCommand, LibraryRecordCutByTheEndOfTheFile) {
    const std::string cut = library.substr(0, 60);
    ScratchDir dir;
    dir.put("GATES.PRI", cut);
    dir.put("SRC.PRI", source);
    RunResult r = run_primlib(dir, {"GATES", "A20", "SRC"});
    EXPECT_TRUE(refused(r, banner + "\n" + adding({src20}), "\nEOF encountered in file GATES.PRI\n"));
    EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", cut}, {"SRC.PRI", source}}));
}

TEST(AddCommand, FullLibrary) {
    const auto full = numbered_primitives(0, 1000, 32);
    const std::string old = library_bytes(full);
    const FixturePrimitive replacement = {500, "R500", 40};
    const FixturePrimitive newcomer = {1000, "N1000", 40};
    const std::string from = library_bytes({replacement, newcomer});
    auto replaced = full;
    replaced[500] = replacement;
    struct Case {
        const char* command;
        FixturePrimitive added;
        std::string result;  // empty when refused
    };
    const Case cases[] = {
        {"A500", replacement, library_bytes(replaced)},
        {"A1000", newcomer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        dir.put("SRC.PRI", from);
        RunResult r = run_primlib(dir, {"GATES", c.command, "SRC"});
        if (c.result.empty()) {
            EXPECT_TRUE(refused(r, banner + "\n" + adding({c.added}), "\nTotal number of primitives exceeds1000\n"));
            EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", old}, {"SRC.PRI", from}}));
            continue;
        }
        EXPECT_TRUE(succeeded(r, banner + "\n" + adding({c.added}) + new_library_contains(1000)));
        EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", c.result}, {"GATES.BAK", old}, {"SRC.PRI", from}}));
    }
}

// Records of 5000 bytes take 313 paragraphs each. With 106 entries the data
// begins at paragraph 27; entries 0 to 103 end at paragraph 32579, entry 104
// takes 188 paragraphs (3008 bytes) or one more (3009 bytes), and entry 105
// would begin at paragraph 32767, the last one an offset can name, or 32768.
TEST(AddCommand, OutputBeyondParagraph32767IsRefused) {
    for (int length_104 : {3008, 3009}) {
        SCOPED_TRACE("entry 104 of " + std::to_string(length_104) + " bytes");
        const auto kept = numbered_primitives(1, 60, 5000);
        auto added = numbered_primitives(61, 44, 5000);
        added.push_back({105, "P105", length_104});
        added.push_back({106, "END", 24});
        auto all = kept;
        all.insert(all.end(), added.begin(), added.end());
        const std::string old = library_bytes(kept);
        const std::string from = library_bytes(added);
        ScratchDir dir;
        dir.put("GATES.PRI", old);
        dir.put("SRC.PRI", from);
        RunResult r = run_primlib(dir, {"GATES", "A", "SRC"});
        if (length_104 == 3008) {
            const std::string expected = library_bytes(all);
            EXPECT_EQ(expected.substr(2 + 2 * 106 + 2 * 105, 2), words({32767}));
            EXPECT_TRUE(succeeded(r, banner + "\n" + adding(added) + new_library_contains(106)));
            EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", expected}, {"GATES.BAK", old}, {"SRC.PRI", from}}));
        } else {
            EXPECT_TRUE(
                refused(r, banner + "\n" + adding(added), "\nNo space to create file GATES.PR$: library too large\n"));
            EXPECT_TRUE(same_files(dir.files(), {{"GATES.PRI", old}, {"SRC.PRI", from}}));
        }
    }
}

// A library that is there but may not be read is no empty library: the run
// ends before anything is created, in place or to a separate output. Run as
// an ordinary user, so that the missing read permission holds.
TEST(AddCommand, UnreadableLibraryIsRefused) {
    if (!running_as_root()) {
        GTEST_SKIP() << "runs the program as another user, which needs root";
    }
    struct Case {
        const char* label;
        mode_t mode;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"write-only, in place", 0200, {"GATES", "A30", "SRC"}},
        {"no permission, in place", 0, {"GATES", "A30", "SRC"}},
        {"write-only, to an output", 0200, {"GATES", "A30", "SRC", "OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("GATES.PRI", library);
        dir.put("GATES.BAK", source);
        dir.put("SRC.PRI", source);
        ASSERT_EQ(chmod((dir / "GATES.PRI").c_str(), c.mode), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        const Files before = dir.files();
        RunOptions options;
        options.run_as = nobody;
        RunResult r = run_primlib(dir, c.arguments, options);
        EXPECT_TRUE(refused(r, banner + "\n", "\nFile GATES.PRI cannot be read\n"));
        EXPECT_TRUE(same_files(dir.files(), before));
    }
}

}  // namespace
}  // namespace primlib::testing
