// A fresh directory tree for one test, removed at its end.
#pragma once

#include <filesystem>
#include <string>

#include "test_support/files.h"

namespace test_support {

// path() is the program's working directory; aside() lies beside it, for
// stand-in programs and their records, which the program must not see among
// its files. Both can be entered by any user, for runs as another user.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return work_; }
    const std::filesystem::path& aside() const { return aside_; }
    std::filesystem::path operator/(const std::string& name) const { return work_ / name; }

    // Names are relative to path(); put() makes the directories on the way.
    void put(const std::string& name, const std::string& bytes) const;
    std::string get(const std::string& name) const;
    bool has(const std::string& name) const;
    Files files() const { return files_below(work_); }

private:
    std::filesystem::path root_;
    std::filesystem::path work_;
    std::filesystem::path aside_;
};

}  // namespace test_support
