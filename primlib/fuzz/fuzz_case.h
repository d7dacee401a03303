// What the fuzz targets of the manager share: the encoding of a host failure
// and of library files in a fuzz input (also used by the seed encoder), one
// run on the in-memory host from a clean run state, and the promises every
// run is held to.
//
// A host failure is 3 bytes: the operation (an Operation; other values:
// none) and a word that picks the failing call, 1 + word % the calls of the
// operation in the undisturbed run.
//
// A library file is a mode byte and its contents:
//   0        no file
//   1        raw bytes: a length word, then the bytes
//   other    built from primitives: a count byte, then per primitive an ID
//            word, a name length byte, the name bytes, an extra length byte.
//            The IDs are sorted and made unique, so the library is valid.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/fuzz_reader.h"
#include "testing/library_builder.h"
#include "testing/memory_host.h"

namespace primlib::fuzzing {

using testing::Operation;
constexpr int operation_count = static_cast<int>(Operation::may_write) + 1;
constexpr std::uint8_t no_failure = 0xFF;

struct Fault {
    std::uint8_t operation = no_failure;
    std::uint16_t call = 0;
};

Fault decode_fault(test_support::FuzzReader& reader);
void encode_fault(const Fault& fault, std::string& out);

// A library file from the input; nullopt for none.
std::optional<std::string> decode_library(test_support::FuzzReader& reader);
void encode_raw_library(const std::optional<std::string>& bytes, std::string& out);
void encode_built_library(const std::vector<testing::FixturePrimitive>& primitives, std::string& out);

struct RunSetting {
    std::vector<std::string> arguments;
    std::string input;
    std::map<std::string, std::string> files;
};

struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
    std::map<std::string, std::string> files;
    std::array<int, operation_count> calls = {};
    std::string changed_path;    // where delete or add wrote the new library
    std::string temporary_path;  // the temporary that the change wrote
    std::string backup_temporary_path;
    int failed_operation = -1;  // the call made to fail, -1 for none
    int failed_call = 0;
};

// One run from a clean run state, with the n-th call of `operation` failing
// when `operation` names one.
Outcome run_once(const RunSetting& setting, int operation = -1, int call = 0);

[[noreturn]] void broken(const char* promise, const Outcome& outcome);
inline void require(bool kept, const char* promise, const Outcome& outcome) {
    if (!kept) {
        broken(promise, outcome);
    }
}

// Status 0 with nothing on standard error, or 1 with one fatal message of
// the known shapes; the banner first on standard output. A disturbed run
// may have failed to write the banner or the message.
void check_ending(const Outcome& outcome, bool disturbed);

// Runs the undisturbed case and holds it to `check`; then, when that run
// made calls of the fault's operation, runs the case with the picked call
// failing. A disturbed run that differs from the undisturbed one is held to
// `check_disturbed(reference, disturbed, operation)`.
template <typename Check, typename CheckDisturbed>
void run_with_fault(const RunSetting& setting, const Fault& fault, Check check, CheckDisturbed check_disturbed) {
    const Outcome reference = run_once(setting);
    check_ending(reference, false);
    check(reference);
    int operation = fault.operation;
    if (operation >= operation_count || reference.calls[operation] == 0) {
        return;
    }
    int call = 1 + fault.call % reference.calls[operation];
    const Outcome disturbed = run_once(setting, operation, call);
    check_ending(disturbed, true);
    if (disturbed.status != reference.status || disturbed.output != reference.output ||
        disturbed.errors != reference.errors || disturbed.files != reference.files) {
        check_disturbed(reference, disturbed, static_cast<Operation>(operation));
    }
}

// One primitive as the catalogue shows it and as its record lies.
struct ModelPrimitive {
    std::int16_t id;
    std::string record;  // the record's length bytes
    std::string row;     // its row in a primitive table
};

// A library as the file layout reads: its primitives in table order, and
// `valid` when every table and record lies within the limits. `listing` is
// the library's part of the catalogue up to the first fault.
struct ModelLibrary {
    bool valid = false;
    std::vector<ModelPrimitive> primitives;
    std::string listing;
};
ModelLibrary read_model(const std::string& path, const std::string& bytes);

// The IDs of the rows of the primitive table that follows `heading` on the
// console, read as rows of `candidates`; empty when there is no table.
std::vector<std::int16_t> table_ids(const std::string& output, const std::string& heading,
                                    const std::vector<ModelPrimitive>& candidates);

bool message_names(const Outcome& outcome, const std::string& path);

}  // namespace primlib::fuzzing
