/*
 * Stands in for the operating system behind the `host` table, so that the manager can run inside a
 * test with its files, console and printer held in memory. Constructing a MemoryHost saves the
 * current table and installs the static functions of Operations, which reach the object through
 * `active`; destroying it puts both back. Each operation counts its call through fails(), so a
 * test can make the nth call of a kind fail and later read the order of calls. Files are entries
 * of one map from path to bytes, and handles are indexes into a list of opened paths. An output
 * file passes through begin, create, and then commit or abandon, which share one Replacement
 * record.
 */
#include "testing/memory_host.h"

#include <algorithm>
#include <cstring>

#include "checked_io.h"
#include "command_driver.h"

namespace primlib::testing {
namespace {

// The table holds plain functions that are given no object, so they find the current host here; it
// is null while no MemoryHost exists.
MemoryHost* active = nullptr;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// '?' one character, '*' any run.
bool matches(const char* pattern, const char* name) {
    if (*pattern == '\0') {
        return *name == '\0';
    }
    if (*pattern == '*') {
        // The star first stands for nothing, then swallows one character and tries again. For "A*"
        // and "AB" the star fails to end at "B", takes it, and then matches the empty rest.
        return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
    }
    // The test of *name comes first so that '?' can't match the terminating NUL and step past the
    // end of the name.
    return *name && (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

}  // namespace

// Nested in MemoryHost, so it may use that class's members, and made of static functions, so that
// their addresses fit the table.
struct MemoryHost::Operations {
    // Counts the call; true when it is one that is to fail.
    static bool fails(Operation operation) {
        // Recorded before the outcome is known, so calls that fail are in the order and the count
        // too. Counting starts at 1: after fail(Operation::read, 2) the first read goes through
        // and the second fails.
        active->order.push_back(operation);
        int n = ++active->calls_[operation];
        return active->failing_[operation].count(n) > 0;
    }
    // Gives null for a handle that is negative, out of range or closed, or whose file has gone
    // from the map. Closed entries keep their slot, so an old handle never comes to mean a file
    // opened later.
    static MemoryHost::OpenEntry* entry(std::intptr_t handle) {
        if (handle < 0 || static_cast<std::size_t>(handle) >= active->open_.size()) {
            return nullptr;
        }
        MemoryHost::OpenEntry& e = active->open_[static_cast<std::size_t>(handle)];
        // A handle on a temporary goes dead when replace() moves that file to its target, so it
        // has to be closed before the commit for the close to succeed.
        return e.open && active->files.count(e.path) ? &e : nullptr;
    }
    static MemoryHost::OpenEntry* entry(FileHandle file) { return entry(static_cast<std::intptr_t>(file)); }
    static std::intptr_t open_entry(const std::string& path) {
        active->open_.push_back({path});
        return static_cast<std::intptr_t>(active->open_.size() - 1);
    }

    static Opened open_read(const char* path, FileHandle& file) {
        // A planned failure goes before absence, and absence before refusal: a path listed in
        // `unreadable` but not in `files` is absent. The handle is set only on success.
        if (fails(Operation::open_read)) {
            return Opened::failed;
        }
        if (!active->files.count(path)) {
            return Opened::absent;
        }
        if (active->unreadable.count(path)) {
            return Opened::refused;
        }
        file = FileHandle{open_entry(path)};
        return Opened::opened;
    }
    static bool read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
        // The size asked for is noted even if the transfer then fails.
        active->transfers.push_back(count);
        OpenEntry* e = entry(file);
        // fails() stands first in the condition so that a call on a bad handle is counted as well.
        if (fails(Operation::read) || !e) {
            return false;
        }
        const std::string& bytes = active->files[e->path];
        // A read that meets the end is short but succeeds: at position 8 of 10 bytes, a request
        // for 16 gets 2. Comparing first keeps the unsigned subtraction from wrapping.
        got = e->position < bytes.size() ? std::min(count, bytes.size() - e->position) : 0;
        std::memcpy(buffer, bytes.data() + e->position, got);
        e->position += got;
        return true;
    }
    static bool write(FileHandle file, const void* bytes, std::size_t count) {
        active->transfers.push_back(count);
        OpenEntry* e = entry(file);
        if (fails(Operation::write) || !e) {
            return false;
        }
        std::string& stored = active->files[e->path];
        // Writing past the end fills the gap with zero bytes: 2 bytes at position 6 of a 4-byte
        // file make it 8 long, with bytes 4 and 5 zero. A write inside the file leaves its length
        // alone.
        if (stored.size() < e->position + count) {
            stored.resize(e->position + count, '\0');
        }
        stored.replace(e->position, count, static_cast<const char*>(bytes), count);
        e->position += count;
        return true;
    }
    static bool seek(FileHandle file, std::int32_t position) {
        OpenEntry* e = entry(file);
        // A position past the end is accepted and doesn't change the file; only a later write
        // makes it grow.
        if (fails(Operation::seek) || !e || position < 0) {
            return false;
        }
        e->position = static_cast<std::size_t>(position);
        return true;
    }
    static bool position(FileHandle file, std::int32_t& position) {
        OpenEntry* e = entry(file);
        if (fails(Operation::position) || !e) {
            return false;
        }
        position = static_cast<std::int32_t>(e->position);
        return true;
    }
    static bool length(FileHandle file, std::int64_t& length) {
        OpenEntry* e = entry(file);
        if (fails(Operation::length) || !e) {
            return false;
        }
        length = static_cast<std::int64_t>(active->files[e->path].size());
        return true;
    }
    static bool sync(FileHandle file) { return !fails(Operation::sync) && entry(file); }
    // A handle closed twice is a failure, so that a test sees it.
    static bool close(FileHandle file) {
        OpenEntry* e = entry(file);
        // The handle is given up even when the call is planned to fail, so trying the close again
        // fails as well.
        if (e) {
            e->open = false;
        }
        return !fails(Operation::close) && e;
    }

    static bool open_text(const char* path, TextStream& stream) {
        if (fails(Operation::open_text)) {
            return false;
        }
        // Only this exact spelling means the console; its text goes to `output` and no file is
        // made.
        if (std::strcmp(path, "CON") == 0) {
            stream = standard_output;
            return true;
        }
        // Indexing the map creates a missing file, and clear() empties an existing one.
        active->files[path].clear();
        stream = TextStream{open_entry(path)};
        return true;
    }
    static bool write_text(TextStream stream, const char* text, std::size_t length) {
        if (fails(Operation::write_text)) {
            return false;
        }
        if (stream == standard_output) {
            active->output.append(text, length);
        } else if (stream == standard_error) {
            active->errors.append(text, length);
        } else if (OpenEntry* e = entry(static_cast<std::intptr_t>(stream))) {
            // Text goes to the end of the file; the entry's position, which write() uses, plays no
            // part.
            active->files[e->path].append(text, length);
        } else {
            return false;
        }
        return true;
    }
    static bool close_text(TextStream stream) {
        // The standard streams have no entry in `open_`, so they can be closed more than once
        // without an error.
        if (stream == standard_output || stream == standard_error) {
            return !fails(Operation::close_text);
        }
        OpenEntry* e = entry(static_cast<std::intptr_t>(stream));
        if (e) {
            e->open = false;
        }
        return !fails(Operation::close_text) && e;
    }

    static Presence exists(const char* path) {
        if (fails(Operation::exists)) {
            return Presence::failed;
        }
        return active->files.count(path) ? Presence::present : Presence::absent;
    }
    static bool same_file(const char* path_a, const char* path_b, bool& same) {
        if (fails(Operation::same_file)) {
            return false;
        }
        // Paths are compared as text, so "A.PRI" and "./A.PRI" count as two files, and a path that
        // isn't in the map is not even the same as itself.
        same = std::strcmp(path_a, path_b) == 0 && active->files.count(path_a);
        return true;
    }
    static bool remove(const char* path) { return !fails(Operation::remove) && active->files.erase(path) == 1; }
    static bool resolve_link(const char* path, char* resolved, std::size_t capacity) {
        // There are no links here, so a path resolves to itself. The buffer needs room for the
        // NUL: a path of 12 characters takes a capacity of 13.
        if (fails(Operation::resolve_link) || std::strlen(path) >= capacity) {
            return false;
        }
        std::strcpy(resolved, path);
        return true;
    }

    // The files directly in the pattern's directory whose name, in front of
    // ".PRI", the pattern's name part matches; a directory that holds no
    // file does not exist, unless it is the current one.
    static Presence find_first(const char* pattern, SearchHandle& search) {
        if (fails(Operation::find_first)) {
            return Presence::failed;
        }
        std::string text = pattern;
        std::size_t name_at = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The name begins after the last separator, or after a drive's colon, which counts
            // only as the second character. "C:LIB/G*.PRI" splits into the directory "C:LIB/" and
            // the name "G*.PRI", of which "G*" is left to match.
            if (is_separator(text[i]) || (i == 1 && text[i] == ':')) {
                name_at = i + 1;
            }
        }
        const std::string directory = text.substr(0, name_at);
        std::string name_pattern = text.substr(name_at);
        name_pattern = name_pattern.substr(0, name_pattern.rfind('.'));
        // The whole result is gathered now and handed out by find_next, so files made or removed
        // during the search don't affect it. A new search discards the one before; names come in
        // the map's ascending order.
        active->found_.clear();
        active->next_found_ = 0;
        bool directory_exists = directory.empty();
        for (const auto& [path, bytes] : active->files) {
            if (path.compare(0, directory.size(), directory) != 0) {
                continue;
            }
            // Set before the name is examined, so a directory with only other files, or only
            // subdirectories, still exists.
            directory_exists = true;
            std::string name = path.substr(directory.size());
            // The first dot decides: "ABCDEFGH.PRI" passes with its dot at 8, a ninth character in
            // front shuts a name out, and "A.B.PRI" fails because ".B.PRI" is not the extension.
            std::size_t dot = name.find('.');
            if (dot == std::string::npos || dot > 8 || name.substr(dot) != ".PRI") {
                continue;
            }
            // A separator still in the name means that the file lies in a deeper directory.
            if (std::any_of(name.begin(), name.end(), is_separator)) {
                continue;
            }
            if (matches(name_pattern.c_str(), name.substr(0, dot).c_str())) {
                active->found_.push_back(name);
            }
        }
        // An existing directory without a match is still present; the first find_next then reports
        // absent.
        if (!directory_exists) {
            return Presence::absent;
        }
        search = SearchHandle{0};
        return Presence::present;
    }
    static Presence find_next(SearchHandle, char (&file_name)[found_name_size]) {
        if (fails(Operation::find_next)) {
            return Presence::failed;
        }
        if (active->next_found_ == active->found_.size()) {
            return Presence::absent;
        }
        // The name comes without its directory. find_first admits at most 8 characters and ".PRI",
        // so 13 bytes hold it with its NUL.
        std::strcpy(file_name, active->found_[active->next_found_++].c_str());
        return Presence::present;
    }
    static bool find_close(SearchHandle) { return !fails(Operation::find_close); }

    static ConsoleLine read_line(char* line, std::size_t capacity) {
        if (fails(Operation::read_line)) {
            return ConsoleLine::failed;
        }
        std::string& input = active->input;
        if (input.empty()) {
            return ConsoleLine::end_of_input;
        }
        std::size_t end = input.find('\n');
        std::string typed = input.substr(0, end);
        // The whole line is consumed before it is cut to capacity - 1 characters, so the tail of a
        // long answer doesn't become the next one. A last line without a newline counts as an
        // answer: "A\nB" gives "A", "B", then end_of_input.
        input.erase(0, end == std::string::npos ? input.size() : end + 1);
        typed = typed.substr(0, capacity - 1);
        std::memcpy(line, typed.c_str(), typed.size() + 1);
        return ConsoleLine::answer;
    }

    // A run that has to wait is told of each path another run holds.
    static bool begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char*)) {
        if (fails(Operation::begin_replacement)) {
            return false;
        }
        Replacement& r = active->replacement_;
        // An empty backup name stands for "no backup" in the later steps.
        r = {plan.target, plan.temporary, plan.backup ? plan.backup : "",
             plan.backup_temporary ? plan.backup_temporary : ""};
        // The order of this list is the order in `locked`. Nothing really waits: a busy path is
        // only reported, if there is a callback, and the call goes on.
        for (const char* path : {plan.also_held, plan.target}) {
            if (path) {
                active->locked.push_back(path);
                if (waiting && active->busy.count(path)) {
                    waiting(path);
                }
            }
        }
        return true;
    }
    static bool create_replacement(FileHandle& file, ReplacementStep& failed) {
        if (fails(Operation::create_replacement)) {
            // The test chooses the step to report through `create_failure`; no file has been made
            // at this point.
            failed = active->create_failure;
            return false;
        }
        Replacement& r = active->replacement_;
        active->files[r.temporary].clear();
        r.temporary_made = true;
        // A backup is prepared only if there is an old file to keep. The two flags tell
        // drop_temporaries what it has to delete.
        if (!r.backup.empty() && active->files.count(r.target)) {
            active->files[r.backup_temporary].clear();
            r.backup_temporary_made = true;
        }
        file = FileHandle{open_entry(r.temporary)};
        return true;
    }
    static void replace(Replacement& r) {
        std::map<std::string, std::string>& files = active->files;
        // The old contents must move to the backup before the new ones take over the target, or
        // the backup would receive the new file.
        if (!r.backup.empty() && files.count(r.target)) {
            files[r.backup] = std::move(files[r.target]);
        }
        files[r.target] = std::move(files[r.temporary]);
        files.erase(r.temporary);
        // The new file is no longer a temporary, so the call below has only the empty backup
        // temporary left to remove.
        r.temporary_made = false;
        drop_temporaries(r);
    }
    static bool commit_replacement(ReplacementFailure& failure) {
        Replacement& r = active->replacement_;
        if (!fails(Operation::commit_replacement)) {
            replace(r);
            return true;
        }
        failure = active->commit_failure;
        // A failure at the directory step comes after the files have changed places, so the new
        // file is in position although the call reports failure.
        if (failure.step == ReplacementStep::directory) {
            replace(r);
            return false;
        }
        // Leaves the state between the two moves: the old file is under the backup name and
        // nothing is at the target.
        if (failure.old_file_in_backup) {
            active->files[r.backup] = std::move(active->files[r.target]);
            active->files.erase(r.target);
        }
        // Only a temporary that holds the new file stays.
        if (failure.new_file_left) {
            // With the flag cleared, a later abandon_replacement leaves this file alone. Other
            // temporaries stay in the map until that call.
            r.temporary_made = false;
        }
        return false;
    }
    static void abandon_replacement() {
        // The result is dropped because this operation can't report failure; the call is counted
        // and the cleanup happens in any case.
        fails(Operation::abandon_replacement);
        drop_temporaries(active->replacement_);
    }
    static void drop_temporaries(Replacement& r) {
        if (r.backup_temporary_made) {
            active->files.erase(r.backup_temporary);
        }
        if (r.temporary_made) {
            active->files.erase(r.temporary);
        }
        // Clearing the flags makes a second call harmless, for example an abandon after a
        // successful commit.
        r.backup_temporary_made = false;
        r.temporary_made = false;
    }

    static Access may_write(const char* path) {
        if (fails(Operation::may_write)) {
            return Access::failed;
        }
        // Absence is tested first, so a path in `read_only` without a file is absent, not refused.
        if (!active->files.count(path)) {
            return Access::absent;
        }
        return active->read_only.count(path) ? Access::refused : Access::writable;
    }

    // One printer job at a time; what it took is `printed`.
    static bool open_printer(const PrintJob& job, PrinterHandle& printer) {
        if (fails(Operation::open_printer) || active->printing) {
            return false;
        }
        active->printing = true;
        active->print_title = job.title;
        // Cleared at the start of a job and not at its end, so a test can read the text after the
        // printer is closed.
        active->printed.clear();
        printer = PrinterHandle{1};
        return true;
    }
    static bool write_printer(PrinterHandle printer, const char* text, std::size_t length) {
        if (fails(Operation::write_printer) || !active->printing || printer != PrinterHandle{1}) {
            return false;
        }
        active->printed.append(text, length);
        return true;
    }
    static bool close_printer(PrinterHandle printer) {
        // Taken before the flag is reset. The job ends even if the close is planned to fail, so
        // another can be opened.
        bool was_open = active->printing && printer == PrinterHandle{1};
        active->printing = false;
        return !fails(Operation::close_printer) && was_open;
    }
};

// Both old values are saved before the body overwrites them, so hosts can be nested; they have to
// be destroyed in reverse order for each to restore the right one.
MemoryHost::MemoryHost() : replaced_(host), replaced_active_(active) {
    active = this;
    // Designated initializers must follow the order in which the table declares its fields.
    host = {
        .open_read = Operations::open_read,
        .read = Operations::read,
        .write = Operations::write,
        .seek = Operations::seek,
        .position = Operations::position,
        .length = Operations::length,
        .sync = Operations::sync,
        .close = Operations::close,
        .open_text = Operations::open_text,
        .write_text = Operations::write_text,
        .close_text = Operations::close_text,
        .exists = Operations::exists,
        .same_file = Operations::same_file,
        .remove = Operations::remove,
        .resolve_link = Operations::resolve_link,
        .find_first = Operations::find_first,
        .find_next = Operations::find_next,
        .find_close = Operations::find_close,
        .read_line = Operations::read_line,
        .begin_replacement = Operations::begin_replacement,
        .create_replacement = Operations::create_replacement,
        .commit_replacement = Operations::commit_replacement,
        .abandon_replacement = Operations::abandon_replacement,
        .may_write = Operations::may_write,
        .open_printer = Operations::open_printer,
        .write_printer = Operations::write_printer,
        .close_printer = Operations::close_printer,
    };
}

MemoryHost::~MemoryHost() {
    host = replaced_;
    active = replaced_active_;
}

// Counts from 1 over the calls made since this host was constructed. Several numbers can be
// planned for one operation; one that has already passed has no effect.
void MemoryHost::fail(Operation operation, int n) { failing_[operation].insert(n); }

int MemoryHost::calls(Operation operation) const {
    // Uses find because indexing would insert an entry, which a const method can't do; an
    // operation not yet called gives 0.
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

int MemoryHost::run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"primlib"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so they are taken only once the list is
    // complete and can no longer move its elements.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // As for main, a null pointer ends the array and isn't counted: two arguments give a count of
    // 3 with the program's name.
    argv.push_back(nullptr);
    return primlib::run(static_cast<int>(words.size()), argv.data());
}

// GoogleTest finds this function by its name and uses it to show an operation in failure messages.
// The names are indexed by the enumerator's value, so they must keep the order of Operation.
void PrintTo(Operation operation, std::ostream* out) {
    static const char* const names[] = {
        "open_read",
        "read",
        "write",
        "seek",
        "position",
        "length",
        "sync",
        "close",
        "open_text",
        "write_text",
        "close_text",
        "exists",
        "same_file",
        "remove",
        "resolve_link",
        "find_first",
        "find_next",
        "find_close",
        "read_line",
        "begin_replacement",
        "create_replacement",
        "commit_replacement",
        "abandon_replacement",
        "may_write",
        "open_printer",
        "write_printer",
        "close_printer",
    };
    *out << names[static_cast<int>(operation)];
}

// Target and temporary are the same path and there is no backup, so the output is created directly
// under its own name. The replacement must have begun before create_output runs, which the &&
// ensures; the failed step is not passed on.
bool create_output_at(OutputFile& output) {
    ReplacementStep failed;
    return host.begin_replacement({.target = output.path,
                                   .temporary = output.path,
                                   .backup = nullptr,
                                   .backup_temporary = nullptr,
                                   .also_held = nullptr},
                                  nullptr) &&
           create_output(output, failed);
}

// Turns a fatal error into text that a test can compare. If nothing is thrown, the fixed text
// makes the comparison fail visibly; exceptions of other types pass through.
std::string message_of(const std::function<void()>& failing) {
    try {
        failing();
    } catch (const FatalError& error) {
        return error.message;
    }
    return "(no fatal error)";
}

}  // namespace primlib::testing
