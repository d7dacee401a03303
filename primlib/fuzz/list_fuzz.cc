// The list command over arbitrary libraries, one name or a pattern, to the
// console or a list file, undisturbed and with one host call failing. The
// catalogue must be the one a reading of the file layout gives, up to the
// first library that breaks the layout, which ends the run with its
// message; no library is changed.
#include <cstring>

#include "fuzz/fuzz_case.h"
#include "fuzz/list_case.h"
#include "testing/catalogue_text.h"

namespace primlib::fuzzing {
namespace {

using testing::banner;
using testing::catalogue_heading;

std::string path_of(int library) { return std::string(library_names[library]) + ".PRI"; }

int letter_library(char letter) { return std::strchr("EF1G", letter) - "EF1G"; }

// What an undisturbed run must show, worked out from the setting before the run. After a failure
// the catalogue still holds what was listed up to that point.
struct Expected {
    std::string catalogue;
    bool to_file = false;
    std::string list_path;
    std::string failed_path;      // the library whose message ends the run; empty for none
    bool missing = false;         // that library is missing
    bool list_file_goes = false;  // made for a missing library of its name
};

Expected expected_of(const ListCase& c, const RunSetting& setting) {
    const NameChoice& name = name_choices[c.name % name_choice_count];
    const char* list_file = list_files[c.list_file % list_file_count];
    Expected e;
    e.catalogue = catalogue_heading;
    std::vector<std::string> paths;
    if (!name.pattern) {
        // A named library is taken even when it has no file, so that the loop below can report it
        // missing; a pattern takes just those that exist.
        paths.push_back(name.matches);
    } else {
        for (const char* letter = name.matches; *letter; ++letter) {
            std::string path = path_of(letter_library(*letter));
            if (setting.files.count(path)) {
                paths.push_back(path);
            }
        }
    }
    if (list_file && std::strcmp(list_file, "CON") != 0) {
        e.list_path = list_file;
        bool listed = false;
        for (const std::string& path : paths) {
            // A list file that is itself one of the libraries to list must not be overwritten, so
            // GATES with the list file GATES.PRI goes to the console. If GATES.PRI does not exist,
            // it is an ordinary list file.
            listed = listed || (path == e.list_path && setting.files.count(path));
        }
        e.to_file = !listed;
    }
    for (const std::string& path : paths) {
        if (e.to_file && path == e.list_path) {
            if (name.pattern) {
                continue;
            }
            // Reached for X1 with the list file X1.PRI: the list file is made under the very name
            // of the missing library and must be gone after the run.
            e.list_file_goes = true;
        }
        auto found = setting.files.find(path);
        if (found == setting.files.end()) {
            e.failed_path = path;
            e.missing = true;
            return e;
        }
        ModelLibrary library = read_model(path, found->second);
        // Added before the validity test, because the rows ahead of the fault are shown too.
        e.catalogue += library.listing;
        if (!library.valid) {
            e.failed_path = path;
            return e;
        }
    }
    return e;
}

void check_listing(const Expected& e, const RunSetting& setting, const Outcome& outcome) {
    // With a list file the console gets no more than the banner and a newline, even when the run
    // fails.
    const std::string where = e.to_file ? banner + "\n" : banner + "\n" + e.catalogue;
    require(outcome.output == where, "the catalogue is the one the libraries hold", outcome);
    if (e.failed_path.empty()) {
        require(outcome.status == 0, "valid libraries list", outcome);
    } else {
        const std::string found = "\nFile " + e.failed_path + " not found\n";
        const std::string bad = "\nBad format of " + e.failed_path + "\n";
        const std::string cut = "\nEOF encountered in file " + e.failed_path + "\n";
        // The model does not tell a damaged library from one cut short, so either message will do;
        // a missing library has exactly one.
        require(outcome.status == 1 &&
                    (e.missing ? outcome.errors == found : outcome.errors == bad || outcome.errors == cut),
                "the first library that breaks the layout ends the run with its message", outcome);
    }
    for (const auto& [path, bytes] : outcome.files) {
        if (e.to_file && path == e.list_path) {
            require(!e.list_file_goes, "a list file made for a missing library of its name goes again", outcome);
            require(bytes == e.catalogue, "the list file holds the catalogue", outcome);
        } else {
            require(setting.files.count(path) && setting.files.at(path) == bytes, "no library is changed", outcome);
        }
    }
    // The loop above sees just the files that are left, so a deleted one would escape it.
    for (const auto& [path, bytes] : setting.files) {
        require(outcome.files.count(path), "no file goes missing", outcome);
    }
}

// A failed host call ends the run with a message, or sends the catalogue to
// the console when the list file cannot be opened or told from a library.
void check_disturbed(const Expected& e, const RunSetting& setting, const Outcome& reference, const Outcome& outcome) {
    for (const auto& [path, bytes] : outcome.files) {
        // The contents of the list file are not compared, since a failed call may have cut it
        // short.
        bool list_file = e.to_file && path == e.list_path;
        require(list_file || (setting.files.count(path) && setting.files.at(path) == bytes), "no library is changed",
                outcome);
    }
    for (const auto& [path, bytes] : setting.files) {
        require(outcome.files.count(path), "no file goes missing", outcome);
    }
    // run_with_fault comes here only when the runs differ, so success must mean that the catalogue
    // went to the console instead. to_file is tested first because at throws for a path that is
    // not there.
    if (outcome.status == 0) {
        require(e.to_file && outcome.output == banner + "\n" + reference.files.at(e.list_path),
                "a list file that cannot be used gives the catalogue on the console", outcome);
        return;
    }
    // The second case is a run diverted to the console that failed later: its output goes beyond
    // the reference, which has the banner alone.
    require(reference.output.starts_with(outcome.output) ||
                (e.to_file && outcome.output.starts_with(banner + "\n" + catalogue_heading)),
            "a failed listing shows part of the catalogue", outcome);
}

}  // namespace
}  // namespace primlib::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace primlib::fuzzing;
    // The order of reading is the input format; make_seeds.cc writes the same order and must
    // change along with it.
    test_support::FuzzReader reader(data, size);
    const Fault fault = decode_fault(reader);
    ListCase c;
    c.name = reader.byte();
    c.list_file = reader.byte();
    RunSetting setting;
    for (int i = 0; i < library_count; ++i) {
        c.libraries[i] = decode_library(reader);
        if (c.libraries[i]) {
            setting.files[path_of(i)] = *c.libraries[i];
        }
    }
    // One byte makes two choices: 6 gives list file 6 % 5 = 1, CON, and command 6 / 5 % 3 = 1, the
    // small t.
    setting.arguments = {name_choices[c.name % name_choice_count].argument,
                         list_commands[c.list_file / list_file_count % 3]};
    if (const char* list_file = list_files[c.list_file % list_file_count]) {
        setting.arguments.push_back(list_file);
    }
    const Expected expected = expected_of(c, setting);
    run_with_fault(
        setting, fault, [&](const Outcome& outcome) { check_listing(expected, setting, outcome); },
        [&](const Outcome& reference, const Outcome& outcome, Operation) {
            check_disturbed(expected, setting, reference, outcome);
        });
    return 0;
}
