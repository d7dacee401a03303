// End-to-end expectations: what the manager writes to the console, built
// from the dialogue's texts, and a comparison of whole directories that
// reports where files differ instead of printing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testing/catalogue_text.h"
#include "testing/library_builder.h"
#include "testing/run_program.h"

namespace primlib::testing {

// The table of primitives: two heading lines, then one row "% -8d %s\n" each.
inline std::string primitive_table(const std::vector<FixturePrimitive>& rows) {
    std::string text = "\n ID:     PRIMITIVE NAME:\n" + std::string(64, '-') + "\n";
    for (const auto& p : rows) {
        char row[64];
        std::snprintf(row, sizeof row, "% -8d ", p.id);
        text += row + p.name + "\n";
    }
    return text;
}

inline std::string count_line(const char* format, std::size_t count) {
    char line[80];
    std::snprintf(line, sizeof line, format, static_cast<int>(count));
    return line;
}

inline std::string deleting(const std::vector<FixturePrimitive>& rows) {
    return count_line("\nDelete %d primitives from the library:\n", rows.size()) +
           primitive_table(rows);
}

inline std::string adding(const std::vector<FixturePrimitive>& rows) {
    return count_line("\nAdd %d primitives to the library:\n", rows.size()) + primitive_table(rows);
}

inline std::string new_library_contains(std::size_t count) {
    return count_line("\nNew library contains %d primitives\n", count);
}

// Primitives first_id, first_id + 1, ... named P<id>, each record `length` bytes.
inline std::vector<FixturePrimitive> numbered_primitives(int first_id, int count, int length) {
    std::vector<FixturePrimitive> primitives;
    for (int id = first_id; id < first_id + count; ++id) {
        primitives.push_back({static_cast<std::int16_t>(id), "P" + std::to_string(id), length});
    }
    return primitives;
}

// The run showed `out` on standard output and ended as told: in silence
// with status 0, or with the fatal message `refusal` and status 1.
inline ::testing::AssertionResult ended(const RunResult& r, const std::string& out,
                                        const std::string& refusal) {
    const int status = refusal.empty() ? 0 : 1;
    if (r.out == out && r.err == refusal && r.status == status)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (r.out != out) failure << "\nstandard output:\n" << r.out << "\nexpected:\n" << out;
    if (r.err != refusal)
        failure << "\nstandard error: \"" << r.err << "\", expected \"" << refusal << "\"";
    if (r.status != status) failure << "\nstatus " << r.status << ", expected " << status;
    return failure;
}
inline ::testing::AssertionResult succeeded(const RunResult& r, const std::string& out) {
    return ended(r, out, "");
}
inline ::testing::AssertionResult refused(const RunResult& r, const std::string& out,
                                          const std::string& message) {
    return ended(r, out, message);
}

using Files = std::map<std::string, std::string>;

// Same names, and each file byte for byte; on a difference names the file,
// both lengths and the first differing byte.
inline ::testing::AssertionResult same_files(const Files& actual, const Files& expected) {
    std::string problems;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            problems += " missing " + name + ";";
            continue;
        }
        const std::string& got = found->second;
        if (got == bytes) continue;
        std::size_t at = 0;
        while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
        problems += " " + name + ": " + std::to_string(got.size()) + " bytes, expected " +
                    std::to_string(bytes.size()) + ", first difference at byte " +
                    std::to_string(at) + ";";
    }
    for (const auto& entry : actual) {
        if (!expected.count(entry.first)) problems += " unexpected " + entry.first + ";";
    }
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files differ:" << problems;
}

}  // namespace primlib::testing
