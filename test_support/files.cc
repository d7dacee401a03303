/*
 * Reads and writes whole files in binary mode and compares directory trees held in memory.
 * files_below gathers a tree through read_file into a map keyed by relative path, and same_files
 * checks two such maps, collecting every difference into one message.
 */
#include "test_support/files.h"

#include <fstream>
#include <iterator>

namespace test_support {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the stream is tested brings out errors that buffered bytes would otherwise
    // show only on closing, when the result is already decided.
    return static_cast<bool>(out.flush());
}

Files files_below(const fs::path& directory) {
    Files all;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            all[fs::relative(entry.path(), directory).string()] = read_file(entry.path());
        }
    }
    return all;
}

::testing::AssertionResult same_files(const Files& actual, const Files& expected) {
    std::string problems;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            problems += " missing " + name + ";";
            continue;
        }
        const std::string& got = found->second;
        if (got == bytes) {
            continue;
        }
        // Stops at the shorter length when one content begins the other: "ab" against "abc"
        // reports byte 2, counted from 0.
        std::size_t at = 0;
        while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) {
            ++at;
        }
        problems += " " + name + ": " + std::to_string(got.size()) + " bytes, expected " +
                    std::to_string(bytes.size()) + ", first difference at byte " + std::to_string(at) + ";";
    }
    // The first loop visits expected names only, so extra files need this second pass.
    for (const auto& entry : actual) {
        if (!expected.count(entry.first)) {
            problems += " unexpected " + entry.first + ";";
        }
    }
    if (problems.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "files differ:" << problems;
}

}  // namespace test_support
