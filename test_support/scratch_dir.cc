/*
 * Makes a temporary directory with two subdirectories, work and aside, and removes the tree in the
 * destructor. The file helpers resolve their names against work.
 */
#include "test_support/scratch_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "library-tools-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory in " + fs::temp_directory_path().string());
    }
    root_ = pattern;
    work_ = root_ / "work";
    aside_ = root_ / "aside";
    fs::create_directory(work_);
    fs::create_directory(aside_);
    // mkdtemp leaves the root open to its owner alone. All bits less the two write bits give 0755,
    // so another user can enter and read but not write.
    const auto open_to_all = fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write;
    fs::permissions(root_, open_to_all);
    fs::permissions(work_, open_to_all);
    fs::permissions(aside_, open_to_all);
}

ScratchDir::~ScratchDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ScratchDir::put(const std::string& name, const std::string& bytes) const {
    fs::create_directories((work_ / name).parent_path());
    if (!write_file(work_ / name, bytes)) {
        throw std::runtime_error("cannot write " + (work_ / name).string());
    }
}

std::string ScratchDir::get(const std::string& name) const { return read_file(work_ / name); }

bool ScratchDir::has(const std::string& name) const { return fs::exists(work_ / name); }

}  // namespace test_support
