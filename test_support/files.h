// Whole files as byte strings, and directory trees compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace test_support {

// Regular files by path relative to a directory, with their bytes.
using Files = std::map<std::string, std::string>;

// The bytes of `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Creates or empties `path` and writes `bytes`; false when they did not all
// reach it.
bool write_file(const std::filesystem::path& path, const std::string& bytes);

// Every regular file below `directory`.
Files files_below(const std::filesystem::path& directory);

// Same names, and each file byte for byte; on a difference names the file,
// both lengths and the first differing byte instead of printing the bytes.
::testing::AssertionResult same_files(const Files& actual, const Files& expected);

}  // namespace test_support
