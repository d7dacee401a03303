// The conversion and the listing of arbitrary text and console answers on
// the in-memory host, once undisturbed and once with one host call failing.
// Each run is held to what the program promises: status 0 or 1, one known
// message on failure, THERMLIB.DAT untouched, THERMLIB.LIB in the file
// layout with the names in order (exactly the library of the text where the
// text is encoded entries), the dialogue and the pages as a model of them
// gives; after a host failure nothing but a prefix of the undisturbed run,
// THERMLIB.LIB the old library until the new one took its name and the
// complete new one after, and no temporary left; on standard error at most
// the notice of a wait for another run, which changes nothing when it cannot
// be written. A broken promise aborts with what was seen.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "component_table.h"
#include "conversion.h"
#include "fuzz/conversion_case.h"
#include "fuzz/library_model.h"
#include "run_context.h"
#include "testing/dialogue_text.h"
#include "testing/memory_host.h"

namespace thermconv::fuzzing {
namespace {

using testing::MemoryHost;
using testing::Operation;
using testing::operation_count;

const std::string library_name = "THERMLIB.LIB";
// Allowed to remain only when the failing operation is the removal of the temporary itself.
const std::string temporary_name = "THERMLIB.LI$";
using testing::columns_question;
using testing::conversion_heading;
using testing::lines_question;

const std::string wait_notice = "Waiting for another run on THERMLIB.LIB\n";
const std::string not_found = "\nFile THERMLIB.DAT not found.\n";
const std::string not_created = "\nError creating file THERMLIB.LIB.\n";
const std::string not_read = "\nError reading file THERMLIB.DAT.\n";
const std::string not_written = "\nError writing file THERMLIB.LIB.\n";
const std::string input_error = "\nError reading standard input.\n";
const std::string bad_columns = "\nNo listing: the number of columns must be a positive number.\n";
const std::string bad_lines = "\nNo listing: the number of page lines must be a positive number.\n";
const std::string page_too_large = "\nNo listing: a page may hold at most 32767 names.\n";
const std::string no_lp = "\nCannot start lp to print the listing.\n";
const std::string print_failed = "\nPrinting failed: lp did not take the listing.\n";
// Copies of the strings above, so it has to stay below them: objects in one source file are
// initialized from top to bottom. A new error message must be added here too, or check_disturbed
// cannot take it off the end of the undisturbed dialogue.
const std::string messages[] = {not_found,   not_created, not_read,       not_written, input_error,
                                bad_columns, bad_lines,   page_too_large, no_lp,       print_failed};

// What a run left behind, copied out of the memory host before that goes away at the end of
// run_case. The call counts decide which failing call can be chosen and whether the rename was
// reached.
struct Outcome {
    int status = -1;
    std::string console;
    std::string standard_error;
    std::map<std::string, std::string> files;
    std::string printed;
    int printer_opens = 0;
    std::array<int, operation_count> calls = {};
};

// Worked out once from the case and shared by the undisturbed and the disturbed run. An empty
// old_library means that there was none before the run. With raw text entries_known stays false,
// and the library is checked for its layout and order only.
struct Expected {
    std::string text_name;
    std::string text;  // THERMLIB.DAT as the run finds it
    std::optional<std::string> old_library;
    bool entries_known = false;
    std::vector<testing::Component> components;  // in reading order
};

// The abort is what tells the fuzzer to keep the input. Files are shown by size only, since their
// bytes may be unprintable.
[[noreturn]] void broken(const char* promise, const Outcome& outcome) {
    std::fprintf(stderr, "\nbroken promise: %s\nstatus %d\nconsole: [%s]\n", promise, outcome.status,
                 outcome.console.c_str());
    for (const auto& [name, bytes] : outcome.files) {
        std::fprintf(stderr, "file %s: %zu bytes\n", name.c_str(), bytes.size());
    }
    std::abort();
}

void require(bool kept, const char* promise, const Outcome& outcome) {
    if (!kept) {
        broken(promise, outcome);
    }
}

bool starts_with(const std::string& text, const std::string& start) {
    // compare clips the range to the text, so a text shorter than the start is simply unequal.
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Expected expected_of(const ConversionCase& c) {
    Expected expected;
    expected.text_name = (c.flags & lower_case_name) ? "thermlib.dat" : "THERMLIB.DAT";
    if (c.flags & entries) {
        // Fills in both the text and the components it must give, so for encoded entries the exact
        // library is known.
        decode_entries(c.text, expected.text, expected.components);
        expected.entries_known = true;
    } else {
        expected.text = c.text;
    }
    if (c.flags & old_library) {
        // One well-formed component, so the old library is a valid one that differs from most new
        // ones.
        expected.old_library = testing::library_bytes({{"OLD", 7, 1, 2, 3, 4}});
    }
    return expected;
}

// A negative failing_operation leaves the host undisturbed. The host is built here for each run,
// so nothing in its files or call counts carries over from the reference run to the disturbed one.
Outcome run_case(const ConversionCase& c, const Expected& expected, int failing_operation, int failing_call) {
    start_run();
    MemoryHost memory;
    if (!(c.flags & no_text)) {
        // Stored under the name the flags chose, which may be in lower case; the checks look it up
        // under the same name.
        memory.files[expected.text_name] = expected.text;
    }
    if (expected.old_library) {
        memory.files[library_name] = *expected.old_library;
    }
    memory.console_input = c.console;
    memory.another_run_holds_lock = c.flags & lock_held;
    if (failing_operation >= 0) {
        memory.fail(static_cast<Operation>(failing_operation), failing_call);
    }
    Outcome outcome;
    outcome.status = run_program();
    outcome.console = memory.console_output;
    outcome.standard_error = memory.standard_error;
    outcome.files = memory.files;
    outcome.printed = memory.printed;
    outcome.printer_opens = memory.printer_opens;
    for (int op = 0; op < operation_count; ++op) {
        outcome.calls[op] = memory.calls(static_cast<Operation>(op));
    }
    // A process that ends on an error has its files closed by the host.
    require(outcome.status != 0 || memory.open_file_count() == 0, "every file is closed", outcome);
    // Unlike the files, the printer must be closed after a failed run too.
    require(!memory.printer_open, "the printer is closed", outcome);
    return outcome;
}

// --- THERMLIB.LIB -----------------------------------------------------------

void check_library(const std::string& library, const Expected& expected, const Outcome& outcome) {
    // Comes before count_of, which needs the two bytes of the count.
    require(library.size() >= 2, "the library has its count", outcome);
    int count = count_of(library);
    // The range is settled before the count is converted to an unsigned size below.
    require(count >= 0 && count <= component_capacity, "the count is 0 to 2000", outcome);
    // With 3 components, for example, the size is 2 + 28 x 3 = 86.
    require(library.size() == 2 + entry_size * static_cast<std::size_t>(count), "the size is 2 + 28 x count", outcome);
    for (int i = 0; i < count; ++i) {
        // The names stand together right behind the count, so the one before is name_size bytes
        // back.
        const char* name = library.data() + 2 + name_size * i;
        require(field_from_text(name), "a name is 1 to 9 bytes of a text name token", outcome);
        // The first name has none before it. Asking that a name is not below the last one lets
        // equal names pass.
        require(i == 0 || !name_below(name, name - name_size), "the names are in order", outcome);
    }
    require(writable_library(library), "no real is a NaN", outcome);
    if (!expected.entries_known) {
        return;
    }
    std::vector<testing::Component> kept = expected.components;
    // Cut before sorting: the library keeps the first 2000 components of the text, not the 2000
    // lowest names.
    if (kept.size() > static_cast<std::size_t>(component_capacity)) {
        kept.resize(component_capacity);
    }
    // Equal names keep the order of the text.
    std::stable_sort(kept.begin(), kept.end(), component_below);
    require(library == testing::library_bytes(kept), "the library holds exactly the components of the text", outcome);
}

// --- The dialogue and the pages --------------------------------------------------

bool is_yes(unsigned char answer) {
    // The top bit of the answer is ignored: 0xF9 becomes 0x79, which is y.
    int low = answer & 0x7F;
    return low == 'y' || low == 'Y';
}

// A number as typed from `at` on: blanks, a sign, digits. 0 when it is not
// positive; large values saturate.
long long typed_number(const std::string& console, std::size_t& at) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    // Line ends are skipped as blanks, so both numbers may stand on one line or on several.
    while (at < console.size() && blank(console[at])) {
        ++at;
    }
    bool negative = at < console.size() && console[at] == '-';
    // One sign at most. After "+-5" the minus is no digit, so the number is 0.
    if (at < console.size() && (console[at] == '-' || console[at] == '+')) {
        ++at;
    }
    long long value = 0;
    for (; at < console.size() && console[at] >= '0' && console[at] <= '9'; ++at) {
        // The cap keeps the sums in range: 1,000,000,000 x 10 + 9 fits, and so does the product of
        // two capped numbers in check_undisturbed.
        value = std::min(value * 10 + (console[at] - '0'), 1'000'000'000LL);
    }
    // A negative number is reported as 0, like a missing one. The position is left behind the
    // digits, where the next number is looked for.
    return negative ? 0 : value;
}

// Needs columns and lines above 0, with a product of at most 32767; check_undisturbed turns away
// everything else before it calls this.
std::string pages_of(const std::string& library, int columns, int lines) {
    int count = count_of(library);
    std::string pages;
    // The page after the last full one is always printed, even when empty. With 2 columns of 3
    // lines, 12 names give pages 0, 1 and 2, the last one blank; no names at all give one blank
    // page.
    for (int page = 0; page <= count / (columns * lines); ++page) {
        for (int row = 0; row < lines; ++row) {
            // The line feed comes before each row, so a page begins with one and its last row ends
            // without.
            pages += '\n';
            for (int column = 0; column < columns; ++column) {
                // Names run down a column before the next begins. With 2 columns of 3 lines, the
                // top of the second column on page 0 is name (0 x 2 + 1) x 3 + 0 = 3.
                int position = (page * columns + column) * lines + row;
                std::string cell;
                if (position < count) {
                    const char* name = library.data() + 2 + name_size * position;
                    // The name ends at its first zero byte, so a name with a zero byte inside is
                    // printed only up to there.
                    cell.assign(name, strnlen(name, name_size));
                }
                // Cells past the last name are filled with blanks as well, so every row has its
                // full width.
                cell.resize(15, ' ');
                pages += cell;
            }
        }
        pages += '\f';
    }
    return pages;
}

// The undisturbed run, step by step as the dialogue goes.
void check_undisturbed(const ConversionCase& c, const Expected& expected, const Outcome& outcome) {
    // A run without a text ends before it comes to the lock, so it has nothing to wait for and
    // gives no notice.
    const bool waited = (c.flags & lock_held) && outcome.calls[static_cast<int>(Operation::begin_replacement)] > 0;
    require(outcome.standard_error == (waited ? wait_notice : ""),
            "standard error holds the notice of a wait, and nothing else", outcome);
    // The file is looked up only when there should be one, and the count is compared first, so
    // at() is not reached for a missing file.
    require(outcome.files.count(expected.text_name) == !(c.flags & no_text) &&
                (c.flags & no_text || outcome.files.at(expected.text_name) == expected.text),
            "THERMLIB.DAT is not changed", outcome);
    if (c.flags & no_text) {
        require(outcome.status == 1 && outcome.console == conversion_heading + not_found, "a missing text is not found",
                outcome);
        require(outcome.files.size() == (expected.old_library ? 1u : 0u) &&
                    (!expected.old_library || outcome.files.at(library_name) == *expected.old_library),
                "THERMLIB.LIB stays when there is no text", outcome);
        return;
    }
    // The text and the library, so a temporary left by a successful run would show here.
    require(outcome.files.size() == 2 && outcome.files.count(library_name), "only THERMLIB.LIB is written", outcome);
    const std::string& library = outcome.files.at(library_name);
    check_library(library, expected, outcome);
    // The count comes from the library itself, which check_library has just tested.
    std::string dialogue = testing::console_after_conversion(count_of(library));
    // No input at all counts as a no.
    if (c.console.empty() || !is_yes(static_cast<unsigned char>(c.console[0]))) {
        require(outcome.status == 0 && outcome.console == dialogue && outcome.printer_opens == 0,
                "a declined listing ends the run", outcome);
        return;
    }
    // The rest of a word like "yes" belongs to the answer.
    std::size_t at = 1;
    auto letter = [](char l) { return (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'); };
    // With "yes 3 60" this stops behind the s, and the two numbers are then read as 3 columns and
    // 60 lines.
    while (at < c.console.size() && letter(c.console[at])) {
        ++at;
    }
    long long columns = typed_number(c.console, at);
    dialogue += columns_question;
    // The question for the lines is not asked once the columns are refused, so it is added only
    // further down.
    if (columns == 0) {
        require(outcome.status == 1 && outcome.console == dialogue + bad_columns && outcome.printer_opens == 0,
                "columns that are not positive are refused", outcome);
        return;
    }
    long long lines = typed_number(c.console, at);
    dialogue += lines_question;
    // Zero lines are refused before the page size is looked at. 181 x 181 = 32761 names still fit
    // a page, 182 x 181 = 32942 do not.
    const std::string* refusal = lines == 0 ? &bad_lines : columns * lines > 32767 ? &page_too_large : nullptr;
    if (refusal != nullptr) {
        require(outcome.status == 1 && outcome.console == dialogue + *refusal && outcome.printer_opens == 0,
                "page lines that are not positive, or too large a page, are refused", outcome);
        return;
    }
    require(outcome.status == 0 && outcome.console == dialogue && outcome.printer_opens == 1, "the listing is printed",
            outcome);
    // The product is at most 32767 here, so both numbers fit an int.
    require(outcome.printed == pages_of(library, static_cast<int>(columns), static_cast<int>(lines)),
            "the pages hold the names down the columns", outcome);
}

// The message a failure of `operation` at call `call` must end the run with.
bool message_fits(int operation, int call, const std::string& message) {
    switch (static_cast<Operation>(operation)) {
        case Operation::open_read: return message == not_found;
        case Operation::same_file:
        case Operation::begin_replacement:
        case Operation::create_replacement: return message == not_created;
        case Operation::read: return message == not_read;
        // The text is closed first and the library second, so the call number tells which message
        // is due.
        case Operation::close: return message == (call == 1 ? not_read : not_written);
        case Operation::write:
        case Operation::sync:
        case Operation::rename_into_place:
        case Operation::sync_directory: return message == not_written;
        // The message would go to the console that has just failed, so none can be seen.
        case Operation::write_console: return message.empty();
        case Operation::read_console: return message == input_error;
        case Operation::open_printer: return message == no_lp;
        case Operation::write_printer:
        case Operation::close_printer: return message == print_failed;
        default:
            // For the remaining operations, such as removing the temporary, the message may be
            // that of another error or missing.
            return message.empty() ||
                   std::find(std::begin(messages), std::end(messages), message) != std::end(messages);
    }
}

// Before the temporary took the library's name a failure leaves the old
// library (or none); after that, the complete new one.
bool library_after_failure_kept(const std::optional<std::string>& old_library, const Outcome& outcome, int operation,
                                const std::string& complete) {
    // A failed call is counted as well, so a rename that itself failed has to be taken out by its
    // operation.
    bool renamed = outcome.calls[static_cast<int>(Operation::rename_into_place)] > 0 &&
                   operation != static_cast<int>(Operation::rename_into_place);
    auto found = outcome.files.find(library_name);
    if (renamed) {
        return found != outcome.files.end() && found->second == complete;
    }
    if (found == outcome.files.end()) {
        // No library is right only if there was none before the run.
        return !old_library;
    }
    return old_library && found->second == *old_library;
}

// The run with one host call failing: the undisturbed result, or status 1
// with the operation's message behind part of the undisturbed dialogue.
void check_disturbed(const ConversionCase& c, const Expected& expected, const Outcome& reference, int operation,
                     int call, const Outcome& outcome) {
    require(outcome.status == 0 || outcome.status == 1, "the status is 0 or 1", outcome);
    require(outcome.standard_error.empty() || outcome.standard_error == wait_notice,
            "standard error holds at most the notice of a wait", outcome);
    // Settled first, since this is the one failure that must leave the whole result as it was.
    if (operation == static_cast<int>(Operation::write_standard_error)) {
        require(outcome.status == reference.status && outcome.console == reference.console &&
                    outcome.files == reference.files && outcome.printed == reference.printed,
                "a notice that cannot be written changes nothing of the run", outcome);
        return;
    }
    // Only a temporary that could not be removed stays.
    for (const auto& [name, bytes] : outcome.files) {
        require(name == expected.text_name || name == library_name ||
                    (name == temporary_name && operation == static_cast<int>(Operation::abandon_replacement)),
                "no other file is left, no temporary", outcome);
    }
    require(c.flags & no_text || outcome.files.at(expected.text_name) == expected.text, "THERMLIB.DAT is not changed",
            outcome);
    // Not every failed call ends the run, but one that gets by must leave no trace in the console,
    // the files or the pages.
    if (outcome.status == 0) {
        require(reference.status == 0 && outcome.console == reference.console && outcome.files == reference.files &&
                    outcome.printed == reference.printed,
                "a run that succeeds despite the failure gives the undisturbed result", outcome);
        return;
    }
    // The undisturbed run may itself end in an error, such as a refused number of columns. Its
    // message is taken off, because a run that failed earlier does not come to it.
    std::string said = reference.console;
    for (const std::string& message : messages) {
        if (reference.status == 1 && ends_with(said, message)) {
            said.resize(said.size() - message.size());
        }
    }
    std::size_t common = 0;
    // Finds how far the failed run followed the dialogue; what it wrote beyond that should be the
    // error message.
    while (common < said.size() && common < outcome.console.size() && said[common] == outcome.console[common]) {
        ++common;
    }
    std::string message = outcome.console.substr(common);
    // A message may begin like the text it replaces.
    while (common > 0 && !message_fits(operation, call, message)) {
        // If the dialogue goes on with a line feed and the message begins with one, the common
        // part has swallowed it and the rest fits no message. Giving back one character at a time
        // restores it.
        message = outcome.console.substr(--common);
    }
    require(message_fits(operation, call, message), "one message of the failed operation, behind the dialogue",
            outcome);
    // Empty when the undisturbed run left no library; such a run did not come to the rename, so
    // the value is not used.
    const std::string complete = reference.files.count(library_name) ? reference.files.at(library_name) : "";
    require(library_after_failure_kept(expected.old_library, outcome, operation, complete),
            "THERMLIB.LIB is the old library or the complete new one", outcome);
    // The printer may have taken some of the listing before the failure, but nothing that differs
    // from it.
    require(starts_with(reference.printed, outcome.printed), "the printer got part of the listing", outcome);
}

}  // namespace
}  // namespace thermconv::fuzzing

// The undisturbed run comes first because the second depends on it: its call counts choose the
// call that fails, and its result is what the disturbed run is measured against.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thermconv::fuzzing;
    const ConversionCase c = decode_case(data, size);
    const Expected expected = expected_of(c);
    const Outcome reference = run_case(c, expected, -1, 0);
    check_undisturbed(c, expected, reference);
    int operation = c.failing_operation;
    // A number from operation_count up means that nothing is to fail. An operation the undisturbed
    // run did not use is passed over too, which also keeps the remainder below from dividing by 0.
    if (operation < operation_count && reference.calls[operation] > 0) {
        // With 5 calls in the undisturbed run, a failing_call of 7 gives 1 + 7 % 5 = 3, so the
        // chosen call is one the run comes to.
        int call = 1 + c.failing_call % reference.calls[operation];
        check_disturbed(c, expected, reference, operation, call, run_case(c, expected, operation, call));
    }
    return 0;
}
