// The check (--check) of arbitrary libraries beside a list, delete or add
// command on them. The check gives one line per library, changes no file,
// and its status tells whether every line is sound. It agrees with the
// commands: each library a command refuses as broken ("Bad format of",
// "EOF encountered in file") it fails, and a delete or add of libraries it
// passes writes one it passes too. With one host call failing it says no
// more than the undisturbed check: each line is the same, or says that the
// library or the search could not be read.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/check_case.h"
#include "fuzz/fuzz_case.h"

namespace primlib::fuzzing {
namespace {

const std::string library_path = "GATES.PRI";
const std::string source_path = "SRC.PRI";

// Both runs start from equal copies of the same files, so the verdict of the check can be held
// against what the command does.
struct Case {
    CheckedCommand command = CheckedCommand::list;
    RunSetting check;    // --check GATES SRC, or --check *
    RunSetting changed;  // the command
};

// The order of the reads is the input format: moving one changes the meaning of every saved input.
// The range is read even for the list commands, which do not use it, so that the libraries are
// decoded from the same place whatever the command.
Case decode(const std::uint8_t* data, std::size_t size, Fault& fault) {
    test_support::FuzzReader reader(data, size);
    fault = decode_fault(reader);
    std::uint8_t flags = reader.byte();
    std::string range = reader.until('\0');
    std::optional<std::string> library = decode_library(reader);
    std::optional<std::string> source = decode_library(reader);
    Case c;
    c.command = checked_command(flags);
    std::map<std::string, std::string> files;
    // A library that decodes to nothing is left out of the files, which covers runs on a missing
    // library.
    if (library) {
        files[library_path] = *library;
    }
    if (source) {
        files[source_path] = *source;
    }
    c.check.files = c.changed.files = files;
    c.check.arguments = {"--check"};
    // This bit is independent of the command bits: flags 6 gives a delete (6 & 3 = 2) beside a
    // check by pattern.
    if (flags & check_by_pattern) {
        c.check.arguments.push_back("*");
    } else {
        c.check.arguments.push_back("GATES");
        c.check.arguments.push_back("SRC");
    }
    switch (c.command) {
        case CheckedCommand::list: c.changed.arguments = {"GATES", "T"}; break;
        case CheckedCommand::list_all: c.changed.arguments = {"*", "T"}; break;
        case CheckedCommand::remove: c.changed.arguments = {"GATES", "D" + range}; break;
        case CheckedCommand::add: c.changed.arguments = {"GATES", "A" + range, "SRC"}; break;
    }
    return c;
}

// A newline at the end adds no empty line, and empty text gives no lines. A missing last newline
// would go unnoticed here, so check_undisturbed tests for it separately.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Tells a fault from a sound library by the wording of the line, so it must follow any change to
// the check's messages.
bool is_fault_line(const std::string& line) { return line.find(": byte ") != std::string::npos; }

// The checked libraries, by path: whether the check passed each.
std::map<std::string, bool> check_undisturbed(const Case& c, const Outcome& outcome) {
    require(outcome.errors.empty(), "the check says nothing on standard error", outcome);
    require(outcome.files == c.check.files, "the check changes no file", outcome);
    require(outcome.output.empty() || outcome.output.back() == '\n', "the check ends its lines", outcome);
    std::vector<std::string> expected_paths;
    const bool by_pattern = c.check.arguments[1] == "*";
    // The lines are expected in this order. A library given by name gets a line even when it is
    // missing; the pattern lists just those present.
    for (const std::string& path : {library_path, source_path}) {
        if (!by_pattern || c.check.files.count(path)) {
            expected_paths.push_back(path);
        }
    }
    const std::vector<std::string> lines = lines_of(outcome.output);
    std::map<std::string, bool> sound;
    // Reached by the pattern alone, as the two names always give two expected paths. The empty map
    // then tells check_command_agrees that no library was judged.
    if (expected_paths.empty()) {
        require(lines == std::vector<std::string>{"*.PRI: no library found"} && outcome.status == 1,
                "a pattern that finds nothing says so", outcome);
        return sound;
    }
    require(lines.size() == expected_paths.size(), "one line per library", outcome);
    bool all_sound = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& path = expected_paths[i];
        const std::string& line = lines[i];
        require(line.starts_with(path + ": "), "each line names its library", outcome);
        // Skips the path and the ": " behind it: "GATES.PRI: 3 primitives" leaves "3 primitives".
        const std::string what = line.substr(path.size() + 2);
        const bool present = c.check.files.count(path) > 0;
        // No host call fails in this run, so "cannot be read" is as wrong as "not found" for a
        // library that is present.
        require(present ? what != "not found" && what != "cannot be read" : what == "not found",
                "a library is found when it is there", outcome);
        // A missing library counts as not passed, which also makes the expected status 1.
        const bool passed = present && !is_fault_line(line);
        if (passed) {
            require(what.ends_with(" primitives"), "a sound library gets its count", outcome);
        }
        sound[path] = passed;
        all_sound = all_sound && passed;
    }
    require(outcome.status == (all_sound ? 0 : 1), "the status tells whether every library is sound", outcome);
    return sound;
}

// The library that a refusal as broken names; empty for any other ending.
std::string refused_as_broken(const Outcome& outcome) {
    // The path is what lies between the opening and the final newline. For "\nBad format of
    // GATES.PRI\n" that is 25 - 15 - 1 = 9 characters.
    for (const std::string opening : {"\nBad format of ", "\nEOF encountered in file "}) {
        if (outcome.status == 1 && outcome.errors.starts_with(opening)) {
            return outcome.errors.substr(opening.size(), outcome.errors.size() - opening.size() - 1);
        }
    }
    return "";
}

// Runs the check afresh with these bytes as the one file present, so leftovers of the command's
// run have no influence.
bool passes_check(const std::string& bytes) {
    RunSetting setting;
    setting.arguments = {"--check", "RESULT"};
    setting.files = {{"RESULT.PRI", bytes}};
    return run_once(setting).status == 0;
}

void check_command_agrees(const Case& c, const std::map<std::string, bool>& sound, const Outcome& checked) {
    // False both for a library that failed and for one the check did not list. The first
    // requirement below therefore asks for sound.count as well: a library refused as broken must
    // have been listed and failed.
    auto passed = [&](const std::string& path) {
        auto found = sound.find(path);
        return found != sound.end() && found->second;
    };
    const Outcome outcome = run_once(c.changed);
    const std::string broken = refused_as_broken(outcome);
    if (!broken.empty()) {
        require(sound.count(broken) && !passed(broken), "a library that a command refuses as broken fails the check",
                checked);
    }
    const bool changes = c.command == CheckedCommand::remove || c.command == CheckedCommand::add;
    // The list commands write no library, and a refused change has no result to check.
    if (!changes || outcome.status != 0) {
        return;
    }
    // A missing library counts as sound, since it brings no broken records into the result; a
    // missing source of an add does not. A delete ignores the source altogether.
    const bool library_sound = passed(library_path) || !c.changed.files.count(library_path);
    const bool source_sound = c.command != CheckedCommand::add || passed(source_path);
    if (library_sound && source_sound) {
        // The commands decoded here name no output, so the result is looked for under the
        // library's own path.
        require(outcome.files.count(library_path) && passes_check(outcome.files.at(library_path)),
                "a change of libraries the check passes writes one it passes", outcome);
    }
}

void check_disturbed(const Case& c, const Outcome& reference, const Outcome& outcome) {
    require(outcome.files == c.check.files, "the check changes no file", outcome);
    // The failed call may have had no visible effect; then output, status and errors must all
    // equal the reference. Any difference has to come with status 1.
    if (outcome.output == reference.output && outcome.status == reference.status &&
        outcome.errors == reference.errors) {
        return;
    }
    require(outcome.status == 1, "a failed host call fails the check", outcome);
    // After a failed console write the lines are not compared; the exact message is enough.
    if (!outcome.errors.empty()) {
        require(outcome.errors == "\nNo space to create file CON\n", "only a failed console write has a message",
                outcome);
        return;
    }
    const std::vector<std::string> said = lines_of(reference.output);
    // Lines may be missing, but none may claim anything new. Where the reference says "GATES.PRI:
    // 5 primitives", "GATES.PRI: cannot be read" is accepted and "GATES.PRI: 4 primitives" is not.
    for (const std::string& line : lines_of(outcome.output)) {
        require(std::find(said.begin(), said.end(), line) != said.end() || line.ends_with(": cannot be read") ||
                    line.ends_with(": search failed"),
                "a failed host call shows as a library or a search that cannot be read", outcome);
    }
}

}  // namespace
}  // namespace primlib::fuzzing

// The undisturbed check runs first because the rest depends on it: its verdicts are compared with
// the command, its output is the reference for the disturbed run, and its call counts decide which
// call can fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace primlib::fuzzing;
    Fault fault;
    const Case c = decode(data, size, fault);
    const Outcome reference = run_once(c.check);
    const std::map<std::string, bool> sound = check_undisturbed(c, reference);
    check_command_agrees(c, sound, reference);
    int operation = fault.operation;
    // An operation number outside the range means no failure. An operation the check did not use
    // is skipped too, which keeps the remainder below from dividing by 0.
    if (operation < operation_count && reference.calls[operation] > 0) {
        // Calls are counted from 1. With 7 calls in the reference run, a fault.call of 9 gives 1 +
        // 9 % 7 = 3, so the chosen call is one that the run really reaches.
        int call = 1 + fault.call % reference.calls[operation];
        check_disturbed(c, reference, run_once(c.check, operation, call));
    }
    return 0;
}
