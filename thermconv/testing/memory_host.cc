/*
 * Stands in for the operating system in tests by filling the global host table with static
 * functions that work on strings and a map. Those functions carry no object pointer, so they reach
 * their state through `current`, which the constructor sets and the destructor restores. A file
 * handle is an index into a small slot array; the slot keeps a name and a position, while the
 * bytes stay in `files`. A replacement runs begin, create, commit or abandon in that order, with
 * flags recording how far it got.
 */
#include "memory_host.h"

#include <algorithm>
#include <cstring>

namespace thermconv::testing {

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

MemoryHost* MemoryHost::current = nullptr;

// The old pointer and table are saved before the body overwrites them. Hosts may nest, but must be
// destroyed in reverse order, or a restored pointer could name a dead host.
MemoryHost::MemoryHost() : previous_(current), previous_host_(host) {
    current = this;
    host = Host{
        .open_read = open_read,
        .read = read,
        .write = write,
        .sync = sync,
        .close = close,
        .same_file = same_file,
        .begin_replacement = begin_replacement,
        .create_replacement = create_replacement,
        .commit_replacement = commit_replacement,
        .abandon_replacement = abandon_replacement,
        .write_console = write_console,
        .write_standard_error = write_standard_error,
        .read_console = read_console,
        .open_printer = open_printer,
        .write_printer = write_printer,
        .close_printer = close_printer,
    };
}

MemoryHost::~MemoryHost() {
    host = previous_host_;
    current = previous_;
}

void MemoryHost::fail(Operation operation, int n) { failing_call_[static_cast<int>(operation)] = n; }

int MemoryHost::calls(Operation operation) const { return calls_[static_cast<int>(operation)]; }

// Counts the call, then compares. With fail(Operation::write, 2) the counts 1, 2, 3 give false,
// true, false. An unset entry is 0 and never matches, since the count is already 1 at the first
// comparison. Counting starts at construction, so an n already passed has no effect.
bool MemoryHost::fails(Operation operation) {
    int index = static_cast<int>(operation);
    return ++calls_[index] == failing_call_[index];
}

int MemoryHost::open_file_count() const {
    return static_cast<int>(
        std::count_if(open_files_, open_files_ + file_slots, [](const OpenFile& file) { return file.in_use; }));
}

// The key a name finds: exact first, then ignoring case; nullptr for none.
const std::string* MemoryHost::find(const std::string& name) const {
    auto exact = files.find(name);
    if (exact != files.end()) {
        return &exact->first;
    }
    // When several keys differ only in case, the first in the map's byte order wins.
    for (const auto& [key, bytes] : files) {
        if (same_ignoring_case(key, name)) {
            return &key;
        }
    }
    return nullptr;
}

MemoryHost::OpenFile* MemoryHost::open_file(FileHandle file) {
    // The handle is the slot index; a closed or out-of-range one yields nullptr.
    auto slot = static_cast<std::intptr_t>(file);
    if (slot < 0 || slot >= file_slots || !open_files_[slot].in_use) {
        return nullptr;
    }
    return &open_files_[slot];
}

bool MemoryHost::open_slot(const std::string& name, FileHandle& file) {
    for (int slot = 0; slot < file_slots; ++slot) {
        OpenFile& open = current->open_files_[slot];
        if (!open.in_use) {
            // Takes the lowest free slot, so the number of a closed handle is used again. With all
            // eight slots taken the opening fails.
            open = OpenFile{true, name, 0};
            file = FileHandle{slot};
            return true;
        }
    }
    return false;
}

bool MemoryHost::open_read(const char* name, FileHandle& file) {
    if (current->fails(Operation::open_read)) {
        return false;
    }
    const std::string* key = current->find(name);
    // The slot stores the key as spelled in `files`, so later reads find the entry exactly,
    // whatever case the caller used.
    return key != nullptr && open_slot(*key, file);
}

bool MemoryHost::read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got) {
    OpenFile* open = current->open_file(file);
    // The failure check comes first so that a call with a bad handle is counted too.
    if (current->fails(Operation::read) || open == nullptr) {
        return false;
    }
    const std::string& bytes = current->files[open->name];
    // Clamping keeps the subtraction below from wrapping if the file has become shorter than the
    // position. With 10 bytes, position 8 and capacity 4, got is 2; the next read succeeds with
    // got 0, which marks the end.
    std::size_t start = std::min(open->position, bytes.size());
    got = std::min(capacity, bytes.size() - start);
    std::memcpy(buffer, bytes.data() + start, got);
    open->position += got;
    return true;
}

bool MemoryHost::write(FileHandle file, const void* bytes, std::size_t size) {
    OpenFile* open = current->open_file(file);
    if (current->fails(Operation::write) || open == nullptr) {
        return false;
    }
    std::string& stored = current->files[open->name];
    // Grows the file to hold the new bytes but never shrinks it: 3 bytes at position 5 of a 5-byte
    // file make it 8, while 2 bytes at position 2 leave it 5. The replace then overwrites within
    // the string.
    stored.resize(std::max(stored.size(), open->position + size));
    stored.replace(open->position, size, static_cast<const char*>(bytes), size);
    open->position += size;
    return true;
}

bool MemoryHost::sync(FileHandle file) {
    return !current->fails(Operation::sync) && current->open_file(file) != nullptr;
}

bool MemoryHost::close(FileHandle file) {
    OpenFile* open = current->open_file(file);
    if (open == nullptr) {
        return false;
    }
    // The slot is freed before the failure check, so a close that reports failure still releases
    // it.
    open->in_use = false;
    return !current->fails(Operation::close);
}

bool MemoryHost::same_file(const char* name_a, const char* name_b, bool& same) {
    if (current->fails(Operation::same_file)) {
        return false;
    }
    const std::string* a = current->find(name_a);
    // Names are the same file when both lookups end at the same map key; two missing names are not
    // the same.
    same = a != nullptr && a == current->find(name_b);
    return true;
}

bool MemoryHost::begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* name)) {
    MemoryHost& memory = *current;
    if (memory.fails(Operation::begin_replacement) || memory.replacing_) {
        return false;
    }
    const std::string* key = memory.find(plan.target);
    std::string target = key != nullptr ? *key : plan.target;
    // A target ending in '$' would be its own temporary. Otherwise THERMLIB.LIB gets THERMLIB.LI$.
    if (target.back() == '$') {
        return false;
    }
    // Nothing blocks here: the wait is only announced through the callback, and the replacement
    // goes ahead.
    if (memory.another_run_holds_lock) {
        waiting(plan.target);
    }
    memory.replacing_ = true;
    memory.temporary_made_ = false;
    memory.target_ = target;
    memory.temporary_ = target;
    memory.temporary_.back() = '$';
    return true;
}

bool MemoryHost::create_replacement(FileHandle& file) {
    MemoryHost& memory = *current;
    if (memory.fails(Operation::create_replacement) || !memory.replacing_ || memory.temporary_made_ ||
        !open_slot(memory.temporary_, file)) {
        return false;
    }
    // Creates the entry, or empties one left by an earlier replacement.
    memory.files[memory.temporary_].clear();
    memory.temporary_made_ = true;
    return true;
}

// Once the temporary has the target's name the replacement has ended,
// whether or not the directory is synced.
bool MemoryHost::commit_replacement() {
    MemoryHost& memory = *current;
    // A failed rename leaves the flags set, so abandon_replacement can still remove the temporary.
    if (!memory.replacing_ || !memory.temporary_made_ || memory.fails(Operation::rename_into_place)) {
        return false;
    }
    memory.files[memory.target_] = memory.files[memory.temporary_];
    memory.files.erase(memory.temporary_);
    memory.replacing_ = false;
    memory.temporary_made_ = false;
    // A failure here is reported although the target already holds the new bytes; a later abandon
    // finds nothing to remove.
    return !memory.fails(Operation::sync_directory);
}

void MemoryHost::abandon_replacement() {
    MemoryHost& memory = *current;
    // Remembered before the flags are cleared, because the removal below depends on it.
    bool remove = memory.temporary_made_;
    memory.replacing_ = false;
    memory.temporary_made_ = false;
    if (!memory.fails(Operation::abandon_replacement) && remove) {
        memory.files.erase(memory.temporary_);
    }
}

bool MemoryHost::write_console(const char* text, std::size_t length) {
    if (current->fails(Operation::write_console)) {
        return false;
    }
    current->console_output.append(text, length);
    return true;
}

bool MemoryHost::write_standard_error(const char* text, std::size_t length) {
    if (current->fails(Operation::write_standard_error)) {
        return false;
    }
    current->standard_error.append(text, length);
    return true;
}

bool MemoryHost::read_console(void* buffer, std::size_t capacity, std::size_t& got) {
    if (current->fails(Operation::read_console)) {
        return false;
    }
    const std::string& input = current->console_input;
    std::size_t start = std::min(current->console_position_, input.size());
    std::size_t line_end = input.find('\n', start);
    // The newline belongs to the line. Input "ab\ncd" is handed out as 3 bytes, then 2, then 0 at
    // the end. A line longer than the capacity continues in the next call.
    std::size_t line = line_end == std::string::npos ? input.size() - start : line_end + 1 - start;
    got = std::min(capacity, line);
    std::memcpy(buffer, input.data() + start, got);
    current->console_position_ = start + got;
    return true;
}

bool MemoryHost::open_printer(const PrintJob& job, PrinterHandle& printer) {
    if (current->fails(Operation::open_printer) || current->printer_open || job.title == nullptr) {
        return false;
    }
    current->job_title = job.title;
    current->job = job;
    // The title lives on in job_title; the caller's pointer is dropped because it may not outlive
    // the call.
    current->job.title = nullptr;
    current->printer_open = true;
    ++current->printer_opens;
    printer = PrinterHandle{1};
    return true;
}

bool MemoryHost::write_printer(PrinterHandle printer, const char* text, std::size_t length) {
    if (current->fails(Operation::write_printer) || !current->printer_open || printer != PrinterHandle{1}) {
        return false;
    }
    current->printed.append(text, length);
    return true;
}

bool MemoryHost::close_printer(PrinterHandle printer) {
    if (!current->printer_open || printer != PrinterHandle{1}) {
        return false;
    }
    current->printer_open = false;
    // The printer is already closed, whichever result is returned.
    return !current->fails(Operation::close_printer) && current->printer_takes_listing;
}

}  // namespace thermconv::testing
