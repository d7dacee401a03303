#include "output_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "manager_state.h"
#include "run_context.h"
#include "test_support/files.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

using test_support::Files;

const std::string library = library_bytes({{10, "AN2", 24}, {20, "OR2", 40}});
const std::string source = library_bytes({{30, "XOR", 24}});

// The names of a replacement of GATES.PRI, in place or by OUT.PRI.
void set_up(OutputMode mode) {
    start_run();
    OutputLibrary& out = output_library;
    out.mode = mode;
    const bool in_place = mode == OutputMode::in_place;
    std::strcpy(out.target_path, in_place ? "GATES.PRI" : "OUT.PRI");
    std::strcpy(out.temporary_path, in_place ? "GATES.PR$" : "OUT.PR$");
    std::strcpy(out.backup_path, in_place ? "GATES.BAK" : "");
    std::strcpy(out.backup_temporary_path, in_place ? "GATES.BA$" : "");
    std::strcpy(out.file.path, in_place ? "GATES.PR$" : "out");
}

// Each way a commit fails, as the host reports it: the message names the
// file of the failed step, says where the new library is only where the
// temporary still holds it, and where the old library is where only the
// backup holds it. A directory that cannot be synced is a short write.
TEST(ReplaceLibrary, EachFailureHasItsMessage) {
    using enum ReplacementStep;
    struct Case {
        OutputMode mode;
        ReplacementFailure failure;
        const char* message;
    };
    constexpr OutputMode in_place = OutputMode::in_place, separate = OutputMode::separate;
    const Case cases[] = {
        {in_place, {target, true, false}, "Unable to create file GATES.PRI; new library left in GATES.PR$"},
        {in_place, {target, false, false}, "Unable to create file GATES.PRI"},
        {in_place,
         {target, true, true},
         "Unable to create file GATES.PRI; new library left in GATES.PR$, old library in GATES.BAK"},
        {in_place, {target, false, true}, "Unable to create file GATES.PRI; old library in GATES.BAK"},
        {in_place, {backup_temporary, true, false}, "Unable to create file GATES.BA$; new library left in GATES.PR$"},
        {in_place, {backup, true, false}, "Unable to create file GATES.BAK; new library left in GATES.PR$"},
        {in_place, {backup, false, false}, "Unable to create file GATES.BAK"},
        {in_place, {directory, false, false}, "No space to create file GATES.PRI"},
        {separate, {target, true, false}, "Unable to create file out; new library left in OUT.PR$"},
        {separate, {target, false, false}, "Unable to create file out"},
        {separate, {directory, false, false}, "No space to create file out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MemoryHost fake;
        fake.commit_failure = c.failure;
        fake.fail(Operation::commit_replacement, 1);
        set_up(c.mode);
        std::string expected(1, '\n');
        expected.append(c.message).push_back('\n');
        EXPECT_EQ(message_of(replace_library), expected);
    }
}

// The console questions of each command, in place and to another library.
struct Dialogue {
    const char* label;
    const char* input;
    std::vector<std::string> locked;
    const char* output;  // the output path, which a failure of the lock names
};
const Dialogue dialogues[] = {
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

// The lock is taken after the last question, so that a run that waits for
// its user holds nothing, and before any file is read or made.
TEST(BeginReplacement, AfterTheLastQuestionBeforeAnyFileIsReadOrMade) {
    for (const Dialogue& c : dialogues) {
        SCOPED_TRACE(c.label);
        MemoryHost fake;
        fake.files = {{"GATES.PRI", library}, {"SRC.PRI", source}};
        fake.input = c.input;
        EXPECT_EQ(fake.run({}), 0) << fake.errors;
        EXPECT_EQ(fake.locked, c.locked);
        ASSERT_EQ(fake.calls(Operation::begin_replacement), 1);
        const std::ptrdiff_t begun = first(fake.order, Operation::begin_replacement);
        EXPECT_LT(last(fake.order, Operation::read_line), begun);
        EXPECT_LT(begun, first(fake.order, Operation::open_read));
        EXPECT_LT(begun, first(fake.order, Operation::create_replacement));
    }
}

// A lock the host fails to take ends the run before anything is read or
// created; a run that has to wait names the library or the output as the
// user named it.
TEST(BeginReplacement, WhenTheLockFailsOrIsHeld) {
    for (const Dialogue& c : dialogues) {
        SCOPED_TRACE(c.label);
        const Files before = {{"GATES.PRI", library}, {"SRC.PRI", source}};
        MemoryHost failing;
        failing.files = before;
        failing.input = c.input;
        failing.fail(Operation::begin_replacement, 1);
        EXPECT_EQ(failing.run({}), 1);
        EXPECT_EQ(failing.errors, "\nUnable to create file " + std::string(c.output) + "\n");
        EXPECT_EQ(failing.files, before);
        EXPECT_EQ(failing.calls(Operation::open_read), 0);

        MemoryHost waiting;
        waiting.files = before;
        waiting.input = c.input;
        waiting.busy = {c.locked.begin(), c.locked.end()};
        EXPECT_EQ(waiting.run({}), 0);
        std::string notices = "Waiting for another run on GATES.PRI\n";
        if (c.locked.size() == 2) {
            notices += "Waiting for another run on OUT.PRI\n";
        }
        EXPECT_EQ(waiting.errors, notices);
    }
}

// What becomes the library must be on the disk before it replaces anything.
TEST(CloseOutputLibrary, FailedSyncOrCloseIsAShortWrite) {
    for (Operation failing : {Operation::sync, Operation::close}) {
        MemoryHost fake;
        std::strcpy(output_library.file.path, "OUT.PRI");
        ASSERT_TRUE(create_output_at(output_library.file));
        fake.fail(failing, 1);
        EXPECT_EQ(message_of(close_output_library), "\nNo space to create file OUT.PRI\n");
        EXPECT_EQ(fake.calls(Operation::close), 1);
    }
}

}  // namespace
}  // namespace primlib::testing
