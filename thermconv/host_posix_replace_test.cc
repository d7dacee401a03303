// The POSIX host's replacement of THERMLIB.LIB in a scratch directory: what
// each step leaves, and that another file at the temporary's name is
// neither renamed into place nor removed, by a commit or an abandon.
#include "host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/expectations.h"

namespace thermconv {
namespace {

using testing::Files;
using testing::ScratchDir;
namespace fs = std::filesystem;

const std::string old_library = "old library";
const std::string new_library = "new library";

// The host finds its names in the current directory: the test's, for as
// long as it lives.
class InDirectory {
public:
    explicit InDirectory(const fs::path& directory) : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        entered_ = previous_ >= 0 && chdir(directory.c_str()) == 0;
    }
    ~InDirectory() {
        if (previous_ >= 0) {
            static_cast<void>(fchdir(previous_));
            close(previous_);
        }
    }
    bool entered() const { return entered_; }

private:
    int previous_;
    bool entered_ = false;
};

void never_waits(const char*) { ADD_FAILURE() << "no other run holds the directory"; }

const ReplacementPlan plan = {.target = "THERMLIB.LIB"};

// Begins the replacement and writes the new library to its temporary.
bool write_replacement() {
    FileHandle file = no_file;
    if (!host.begin_replacement(plan, never_waits) || !host.create_replacement(file)) {
        return false;
    }
    bool written = host.write(file, new_library.data(), new_library.size());
    return host.close(file) && written;
}

TEST(PosixReplacement, EachEndLeavesTheLibraryWholeAndNoTemporaryOfTheRun) {
    struct Case {
        const char* label;
        bool commit;
        bool planted;  // another file takes the temporary's name before the commit
        bool committed;
        Files after;
    };
    const Case cases[] = {
        {"committed", true, false, true, {{"THERMLIB.LIB", new_library}}},
        {"abandoned", false, false, false, {{"THERMLIB.LIB", old_library}}},
        {"another file at the temporary's name",
         true,
         true,
         false,
         {{"THERMLIB.LIB", old_library}, {"THERMLIB.LI$", "another run's"}}},
        {"abandoned, another file at the temporary's name",
         false,
         true,
         false,
         {{"THERMLIB.LIB", old_library}, {"THERMLIB.LI$", "another run's"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.put("THERMLIB.LIB", old_library);
        InDirectory in(dir.path());
        ASSERT_TRUE(in.entered());
        ASSERT_TRUE(write_replacement());
        // One replacement at a time.
        EXPECT_FALSE(host.begin_replacement(plan, never_waits));
        if (c.planted) {
            dir.put("OTHER", "another run's");
            fs::rename(dir / "OTHER", dir / "THERMLIB.LI$");
        }
        EXPECT_EQ(c.commit && host.commit_replacement(), c.committed);
        // Ends what the commit did not; after a commit, or twice, nothing.
        host.abandon_replacement();
        host.abandon_replacement();
        EXPECT_TRUE(testing::same_files(dir.files(), c.after));
        // The directory is free for the next replacement.
        EXPECT_TRUE(host.begin_replacement(plan, never_waits));
        host.abandon_replacement();
    }
}

}  // namespace
}  // namespace thermconv
