// When a change of a library takes its lock, on the in-memory host: after
// the last question, before the library is read or the output created; and
// what a run does when the host cannot lock or fails to.
#include "library_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using test_support::Files;

const std::string library = library_bytes({{10, "AN2", 24}, {20, "OR2", 40}});
const std::string source = library_bytes({{30, "XOR", 24}});

// Every question asked on the console: the library's, the command's, the
// source's and the output's.
struct Case {
    const char* label;
    const char* input;
    std::vector<std::string> locked;
    const char* output;  // the output path, which a failure of the lock names
};
const Case cases[] = {
    {"delete in place", "gates\nd10\n\n", {"GATES.PRI"}, "GATES.PR$"},
    {"delete to another library", "gates\nd10\nout\n", {"GATES.PRI", "OUT.PRI"}, "OUT.PRI"},
    {"add in place", "gates\na\nsrc\n\n", {"GATES.PRI"}, "GATES.PR$"},
    {"add to another library", "gates\na\nsrc\nout\n", {"GATES.PRI", "OUT.PRI"}, "OUT.PRI"},
};

std::ptrdiff_t first(const std::vector<Operation>& order, Operation operation) {
    return std::find(order.begin(), order.end(), operation) - order.begin();
}

std::ptrdiff_t last(const std::vector<Operation>& order, Operation operation) {
    return order.rend() - std::find(order.rbegin(), order.rend(), operation) - 1;
}

TEST(LibraryLock, TakenAfterTheLastQuestionBeforeAnyFileIsReadOrMade) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = {{"GATES.PRI", library}, {"SRC.PRI", source}};
        fake.input = c.input;
        EXPECT_EQ(fake.run({}), 0) << fake.errors;
        EXPECT_EQ(fake.locked, c.locked);
        ASSERT_EQ(fake.calls(Operation::lock_directories_of), 1);
        const std::ptrdiff_t lock = first(fake.order, Operation::lock_directories_of);
        EXPECT_LT(last(fake.order, Operation::read_line), lock);
        EXPECT_LT(lock, first(fake.order, Operation::open_read));
        EXPECT_LT(lock, first(fake.order, Operation::create_temporary));
    }
}

// A host without locks changes the library as if no other run could; a lock
// the host fails to take ends the run before anything is created.
TEST(LibraryLock, WithoutLocksAndWhenTheLockFails) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Files before = {{"GATES.PRI", library}, {"SRC.PRI", source}};
        MemoryHost locking;
        locking.files = before;
        locking.input = c.input;
        ASSERT_EQ(locking.run({}), 0);

        MemoryHost unlocked;
        unlocked.files = before;
        unlocked.input = c.input;
        unlocked.locks = false;
        EXPECT_EQ(unlocked.run({}), 0);
        EXPECT_EQ(unlocked.output, locking.output);
        EXPECT_EQ(unlocked.errors, "");
        EXPECT_EQ(unlocked.files, locking.files);

        MemoryHost failing;
        failing.files = before;
        failing.input = c.input;
        failing.fail(Operation::lock_directories_of, 1);
        EXPECT_EQ(failing.run({}), 1);
        EXPECT_EQ(failing.errors, "\nUnable to create file " + std::string(c.output) + "\n");
        EXPECT_EQ(failing.files, before);
        EXPECT_EQ(failing.calls(Operation::open_read), 0);
    }
}

}  // namespace
}  // namespace primlib::testing
