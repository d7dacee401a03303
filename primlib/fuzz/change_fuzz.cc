// The delete and add commands with arbitrary library, source and range
// text, in place or to a separate output, undisturbed and with one host call
// failing. After success the result lists again and holds what the command
// shows it moved; after a refusal or a failure the library, the source and
// any existing output are as they were (or, where the failure came after
// the new library took its name, the complete result), the backup is the
// earlier one or the old library, and no temporary is left unless the
// message names it.
#include <algorithm>
#include <map>

#include "fuzz/change_case.h"
#include "fuzz/fuzz_case.h"

namespace primlib::fuzzing {
namespace {

const std::string library_path = "GATES.PRI";
const std::string source_path = "SRC.PRI";
const std::string temporary_path = "GATES.PR$";
const std::string backup_path = "GATES.BAK";
const std::string backup_temporary_path = "GATES.BA$";
const std::string temporaries[] = {temporary_path, backup_temporary_path, "OUT.PR$", "SRC.PR$"};

struct Case {
    bool add = false;
    OutputChoice choice = OutputChoice::in_place;
    bool in_place = true;
    std::string output_path;  // the separate output
    RunSetting setting;
};

std::optional<std::string> file_of(const std::map<std::string, std::string>& files, const std::string& path) {
    auto found = files.find(path);
    if (found == files.end()) {
        return std::nullopt;
    }
    return found->second;
}

Case decode(const std::uint8_t* data, std::size_t size, Fault& fault) {
    test_support::FuzzReader reader(data, size);
    fault = decode_fault(reader);
    std::uint8_t flags = reader.byte();
    std::string range = reader.until('\0');
    std::optional<std::string> library = decode_library(reader);
    std::optional<std::string> source = decode_library(reader);
    Case c;
    c.add = flags & add_primitives;
    c.choice = output_choice(flags);
    RunSetting& s = c.setting;
    s.arguments = {"GATES", (c.add ? "A" : "D") + range};
    if (c.add) {
        s.arguments.push_back("SRC");
    }
    if (library) {
        s.files[library_path] = *library;
    }
    if (source) {
        s.files[source_path] = *source;
    }
    if (flags & old_backup) {
        s.files[backup_path] = "backup of an earlier run";
    }
    switch (c.choice) {
        case OutputChoice::in_place: break;
        case OutputChoice::existing_output:
            s.files["OUT.PRI"] = testing::library_bytes({{5, "KEPT", 30}});
            [[fallthrough]];
        case OutputChoice::new_output:
            s.arguments.push_back("OUT");
            c.output_path = "OUT.PRI";
            break;
        case OutputChoice::library_by_name: s.arguments.push_back("GATES"); break;
        case OutputChoice::source_by_name:
            s.arguments.push_back("SRC");
            c.output_path = source_path;
            break;
        case OutputChoice::stale_temporary: s.files[temporary_path] = "left by an earlier run"; break;
    }
    c.in_place = c.output_path.empty();
    return c;
}

bool strictly_ascending(const std::vector<ModelPrimitive>& primitives) {
    return std::adjacent_find(primitives.begin(), primitives.end(),
                              [](const auto& a, const auto& b) { return a.id >= b.id; }) == primitives.end();
}

// Where `ids` stand as one run in `primitives`; -1 when they do not.
int run_start(const std::vector<ModelPrimitive>& primitives, const std::vector<std::int16_t>& ids) {
    for (std::size_t i = 0; ids.size() > 0 && i + ids.size() <= primitives.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < ids.size() && same; ++k) {
            same = primitives[i + k].id == ids[k];
        }
        if (same) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool same_primitives(const std::vector<ModelPrimitive>& a, const std::vector<ModelPrimitive>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.id == y.id && x.record == y.record; });
}

void check_deleted(const ModelLibrary& library, const ModelLibrary& result, const Outcome& outcome) {
    std::vector<std::int16_t> ids = table_ids(outcome.output, "primitives from the library:\n", library.primitives);
    int start = run_start(library.primitives, ids);
    require(start >= 0, "the deleted primitives are a run of the library", outcome);
    std::vector<ModelPrimitive> kept = library.primitives;
    kept.erase(kept.begin() + start, kept.begin() + start + static_cast<int>(ids.size()));
    require(same_primitives(result.primitives, kept), "the new library holds the rest, record for record", outcome);
}

void check_added(const ModelLibrary& library, const ModelLibrary& source, const ModelLibrary& result,
                 const Outcome& outcome) {
    std::vector<std::int16_t> ids = table_ids(outcome.output, "primitives to the library:\n", source.primitives);
    int start = run_start(source.primitives, ids);
    require(start >= 0, "the added primitives are a run of the source", outcome);
    if (!strictly_ascending(library.primitives) || !strictly_ascending(source.primitives)) {
        return;
    }
    std::map<std::int16_t, ModelPrimitive> merged;
    for (const ModelPrimitive& p : library.primitives) {
        merged[p.id] = p;
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        merged[ids[k]] = source.primitives[start + k];
    }
    std::vector<ModelPrimitive> expected;
    for (const auto& [id, p] : merged) {
        expected.push_back(p);
    }
    require(same_primitives(result.primitives, expected),
            "the new library holds the library's primitives with the run added, in ID order", outcome);
}

bool is_temporary(const std::string& path) {
    return std::find(std::begin(temporaries), std::end(temporaries), path) != std::end(temporaries);
}

void check_no_other_files(const Case& c, const Outcome& outcome) {
    for (const auto& [path, bytes] : outcome.files) {
        require(path == library_path || path == source_path || path == backup_path || path == c.output_path ||
                    is_temporary(path),
                "no other file is written", outcome);
    }
}

// A temporary stays only where the message names it; a stale one of an
// earlier run may also stay as it was, or go. When the failing call is the
// removal of a temporary, that one temporary cannot go.
void check_temporaries(const Case& c, const Outcome& outcome) {
    int unnamed_allowed = outcome.failed_operation == static_cast<int>(Operation::remove) ? 1 : 0;
    for (const std::string& path : temporaries) {
        std::optional<std::string> left = file_of(outcome.files, path);
        if (!left || message_names(outcome, path) || left == file_of(c.setting.files, path)) {
            continue;
        }
        require(unnamed_allowed-- > 0, "no temporary is left unless the message names it", outcome);
    }
}

// A library or a source that breaks the layout where the command does not
// read it (the records that delete copies as they lie, those that add
// replaces, the records of the source outside the run) may pass: then the result is as broken as the
// input, and only what the command read is checked.
void check_success(const Case& c, const Outcome& outcome) {
    const auto& before = c.setting.files;
    const std::string result_path = c.in_place ? library_path : c.output_path;
    require(outcome.files.count(result_path), "the new library is there", outcome);
    const ModelLibrary result = read_model(result_path, outcome.files.at(result_path));
    const std::optional<std::string> library = file_of(before, library_path);
    const ModelLibrary old = read_model(library_path, library.value_or(std::string(16, '\0')));
    const ModelLibrary source = read_model(source_path, file_of(before, source_path).value_or(""));
    if (old.valid && (!c.add || source.valid)) {
        require(result.valid, "the new library lists again", outcome);
        require(outcome.output.ends_with("\nNew library contains " + std::to_string(result.primitives.size()) +
                                         " primitives\n"),
                "the count shown is the new library's", outcome);
        if (c.add) {
            check_added(old, source, result, outcome);
        } else {
            check_deleted(old, result, outcome);
        }
    }
    if (c.add) {
        require(file_of(outcome.files, source_path) == file_of(before, source_path), "the source stays", outcome);
    }
    for (const std::string& path : temporaries) {
        require(!outcome.files.count(path), "no temporary is left", outcome);
    }
    if (c.in_place && library) {
        require(file_of(outcome.files, backup_path) == library, "the old library is the backup", outcome);
    } else {
        require(file_of(outcome.files, backup_path) == file_of(before, backup_path), "the backup stays", outcome);
    }
    if (!c.in_place) {
        require(file_of(outcome.files, library_path) == library, "a separate output leaves the library", outcome);
    }
    check_no_other_files(c, outcome);
}

// What a run that ended with status 1 may leave; `reference` is the
// undisturbed run, whose result a failure after the replacement leaves.
void check_failure(const Case& c, const Outcome& reference, const Outcome& outcome) {
    require(outcome.status == 1, "a failed host call fails the run", outcome);
    const auto& before = c.setting.files;
    const std::optional<std::string> library = file_of(before, library_path);
    const bool reference_done = reference.status == 0 && &reference != &outcome;
    auto kept_or_done = [&](const std::string& path) {
        std::optional<std::string> left = file_of(outcome.files, path);
        return left == file_of(before, path) || (reference_done && left == file_of(reference.files, path));
    };
    if (c.output_path != source_path) {
        require(file_of(outcome.files, source_path) == file_of(before, source_path), "the source stays", outcome);
    }
    require(kept_or_done(library_path), "the library's name holds the old library or the new one", outcome);
    if (!c.in_place) {
        require(kept_or_done(c.output_path), "a separate output is the old one or the new one", outcome);
    }
    std::optional<std::string> backup = file_of(outcome.files, backup_path);
    require(backup == file_of(before, backup_path) || (c.in_place && library && backup == library),
            "the backup is the earlier one or the old library", outcome);
    check_temporaries(c, outcome);
    check_no_other_files(c, outcome);
}

}  // namespace
}  // namespace primlib::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace primlib::fuzzing;
    Fault fault;
    const Case c = decode(data, size, fault);
    run_with_fault(
        c.setting, fault,
        [&](const Outcome& outcome) {
            if (outcome.status == 0) {
                check_success(c, outcome);
            } else {
                check_failure(c, outcome, outcome);
            }
        },
        [&](const Outcome& reference, const Outcome& outcome, Operation) { check_failure(c, reference, outcome); });
    return 0;
}
