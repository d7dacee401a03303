// The library as text, of arbitrary THERMLIB.LIB bytes, of libraries the
// conversion writes, and of the libraries of arbitrary THERMLIB.DAT text; the
// library is read once undisturbed and once with one host call failing.
// Each run is held to what --text promises: a library that the conversion
// could have written (by a reading of the file layout) gives one line an
// entry, and that text converts back to the same bytes; any other library is
// refused with its fault; a failed read is "not found" or "cannot be read";
// no file is changed and every file is closed. A broken promise aborts with
// what was seen.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "component_table.h"
#include "conversion.h"
#include "error_exit.h"
#include "fuzz/library_model.h"
#include "fuzz/text_case.h"
#include "library_text.h"
#include "run_context.h"
#include "testing/memory_host.h"

namespace thermconv::fuzzing {
namespace {

using testing::MemoryHost;
using testing::Operation;

struct Outcome {
    std::string text;
    std::string refusal;  // empty when the text was written
    std::map<std::string, std::string> files;
    int reads = 0;
    int opens = 0;
    int closes = 0;
};

[[noreturn]] void broken(const char* promise, const std::string& library, const Outcome& outcome) {
    std::fprintf(stderr, "\nbroken promise: %s\nlibrary of %zu bytes\nrefusal: [%s]\ntext: [%s]\n", promise,
                 library.size(), outcome.refusal.c_str(), outcome.text.c_str());
    std::abort();
}

void require(bool kept, const char* promise, const std::string& library, const Outcome& outcome) {
    if (!kept) {
        broken(promise, library, outcome);
    }
}

char text[library_text_limit];

Outcome text_of(const std::string& library, Operation failing, int call) {
    start_run();
    MemoryHost memory;
    memory.files["THERMLIB.LIB"] = library;
    if (call > 0) {
        memory.fail(failing, call);
    }
    Outcome outcome;
    try {
        outcome.text.assign(text, library_text("THERMLIB.LIB", text));
    } catch (const ErrorExit& error) {
        outcome.refusal = error.message;
        require(outcome.refusal != "", "a refusal says what is wrong", library, outcome);
    }
    outcome.files = memory.files;
    outcome.opens = memory.calls(Operation::open_read);
    outcome.reads = memory.calls(Operation::read);
    outcome.closes = memory.calls(Operation::close);
    require(memory.open_file_count() == 0, "every file is closed", library, outcome);
    require(memory.console_output.empty(), "nothing goes to the console", library, outcome);
    return outcome;
}

// THERMLIB.LIB as the conversion writes it from `dat`, or nothing where
// the run fails.
std::string converted(const std::string& dat) {
    start_run();
    MemoryHost memory;
    memory.files["THERMLIB.DAT"] = dat;
    memory.console_input = "n\n";
    return run_program() == 0 ? memory.files["THERMLIB.LIB"] : std::string("none");
}

void check_undisturbed(const std::string& library, const Outcome& outcome) {
    require(outcome.files.size() == 1 && outcome.files.at("THERMLIB.LIB") == library, "no file is changed", library,
            outcome);
    if (!writable_library(library)) {
        require(outcome.refusal != "" && outcome.refusal != "not found" && outcome.refusal != "cannot be read",
                "a library the conversion cannot write is refused with its fault", library, outcome);
        require(outcome.text.empty(), "nothing of a refused library is written", library, outcome);
        return;
    }
    require(outcome.refusal.empty(), "a library the conversion writes is written out", library, outcome);
    std::size_t lines = 0;
    for (char c : outcome.text) {
        lines += c == '\n';
    }
    require(lines == static_cast<std::size_t>(count_of(library)) && (lines == 0 || outcome.text.back() == '\n'),
            "one line an entry", library, outcome);
    require(converted(outcome.text) == library, "the text converts back to the same bytes", library, outcome);
}

void check_disturbed(const std::string& library, Operation failing, const Outcome& outcome) {
    const char* want = failing == Operation::open_read ? "not found" : "cannot be read";
    require(outcome.refusal == want && outcome.text.empty(), "a failed read is refused as such", library, outcome);
    require(outcome.files.size() == 1 && outcome.files.at("THERMLIB.LIB") == library, "no file is changed", library,
            outcome);
}

}  // namespace
}  // namespace thermconv::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thermconv::fuzzing;
    using thermconv::testing::Operation;
    const TextCase c = decode_text_case(data, size);
    std::string library = c.body;
    if (c.form == TextForm::entries) {
        library = library_of_entries(c.body);
    } else if (c.form == TextForm::dat) {
        library = converted(c.body);
    }
    const Outcome reference = text_of(library, Operation::open_read, 0);
    if (c.form != TextForm::library) {
        require(writable_library(library), "the library made is one the conversion writes", library, reference);
    }
    check_undisturbed(library, reference);
    const Operation operations[] = {Operation::open_read, Operation::read, Operation::close};
    const int calls[] = {reference.opens, reference.reads, reference.closes};
    if (c.failing_operation < 3 && calls[c.failing_operation] > 0) {
        Operation failing = operations[c.failing_operation];
        int call = 1 + c.failing_call % calls[c.failing_operation];
        check_disturbed(library, failing, text_of(library, failing, call));
    }
    return 0;
}
