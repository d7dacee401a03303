// The whole dialogue from arbitrary arguments and console text over a
// directory of three libraries, undisturbed and with one host call failing.
// Whatever is typed: one known message on failure, no library's name goes
// missing, a changed library lists again, and no temporary is left unless
// the message names it. A run of --check changes no file.
#include "fuzz/fuzz_case.h"

namespace primlib::fuzzing {
namespace {

// Before any run: the libraries of the directory.
RunSetting directory() {
    RunSetting setting;
    setting.files["GATES.PRI"] = testing::library_bytes({{-2, "NAND2", 26}, {7, "INV", 24}, {30, "XOR2", 32}});
    setting.files["FLIPFLOP.PRI"] = testing::library_bytes({{-100, "JKFF", 64}, {100, "DFFR", 48}});
    setting.files["EMPTY.PRI"] = testing::empty_library();
    return setting;
}

void check_names_kept(const RunSetting& setting, const Outcome& outcome) {
    for (const auto& [path, bytes] : setting.files) {
        require(outcome.files.count(path) > 0, "no library's name goes missing", outcome);
    }
    // A list file or an output may have any name, NAME.PR$ too. When the
    // failing call is the removal of a temporary, that one cannot go.
    int unnamed_allowed = outcome.failed_operation == static_cast<int>(Operation::remove) ? 1 : 0;
    for (const std::string* temporary : {&outcome.temporary_path, &outcome.backup_temporary_path}) {
        if (!temporary->empty() && outcome.files.count(*temporary) && !setting.files.count(*temporary) &&
            *temporary != outcome.changed_path) {
            require(outcome.status == 1 && (message_names(outcome, *temporary) || unnamed_allowed-- > 0),
                    "no temporary is left unless the message names it", outcome);
        }
    }
}

void check_run(const RunSetting& setting, const Outcome& outcome) {
    check_names_kept(setting, outcome);
    if (outcome.status != 0 || outcome.output.find("\nNew library contains ") == std::string::npos) {
        return;
    }
    auto result = outcome.files.find(outcome.changed_path);
    require(result != outcome.files.end() && read_model(result->first, result->second).valid,
            "a changed library lists again", outcome);
}

// --check is the one run without the banner and the dialogue: whatever it
// is given, it changes no file, and a failed host call fails it.
void check_check(const RunSetting& setting, const Fault& fault) {
    const Outcome reference = run_once(setting);
    require(reference.status == 0 || reference.status == 1, "the status is 0 or 1", reference);
    require(reference.files == setting.files, "the check changes no file", reference);
    int operation = fault.operation;
    if (operation < operation_count && reference.calls[operation] > 0) {
        const Outcome disturbed = run_once(setting, operation, 1 + fault.call % reference.calls[operation]);
        require(disturbed.files == setting.files, "the check changes no file", disturbed);
        require(disturbed.status == 1 || disturbed.output == reference.output, "a failed host call fails the check",
                disturbed);
    }
}

}  // namespace
}  // namespace primlib::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace primlib::fuzzing;
    test_support::FuzzReader reader(data, size);
    const Fault fault = decode_fault(reader);
    RunSetting setting = directory();
    for (int count = reader.byte() % 5; count > 0; --count) {
        setting.arguments.push_back(reader.until('\0'));
    }
    setting.input = reader.rest();
    if (!setting.arguments.empty() && setting.arguments[0] == "--check") {
        check_check(setting, fault);
        return 0;
    }
    run_with_fault(
        setting, fault, [&](const Outcome& outcome) { check_run(setting, outcome); },
        [&](const Outcome&, const Outcome& outcome, Operation) { check_run(setting, outcome); });
    return 0;
}
