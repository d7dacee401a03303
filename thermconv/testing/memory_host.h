// An in-memory host for unit tests: files as byte strings, the console fed
// from a string and recorded, a printer that records what it was sent. A
// replacement writes its temporary among the files, as the real host does
// beside the file it replaces.
//
// Constructing a MemoryHost puts its operations into `host`; destroying it
// puts back the table it found. Names are looked up as the real host does:
// the exact name first, then ignoring ASCII case.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "host.h"

namespace thermconv::testing {

enum class Operation {
    open_read,
    read,
    write,
    sync,
    close,
    same_file,
    begin_replacement,
    create_replacement,
    // The steps of commit_replacement: the rename into place, then the sync
    // of the directory.
    rename_into_place,
    sync_directory,
    // Fails by leaving the temporary where it is.
    abandon_replacement,
    write_console,
    write_standard_error,
    read_console,
    open_printer,
    write_printer,
    close_printer,
};
constexpr int operation_count = static_cast<int>(Operation::close_printer) + 1;

class MemoryHost {
public:
    MemoryHost();
    ~MemoryHost();
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    // The n-th call (counted from 1) of `operation` fails and changes
    // nothing, except that a file or printer is closed even so, as on the
    // real host; the other calls succeed.
    void fail(Operation operation, int n);
    // How often `operation` was called since construction.
    int calls(Operation operation) const;

    std::map<std::string, std::string> files;
    // Handed out one line at a time, as a terminal does.
    std::string console_input;
    std::string console_output;
    std::string standard_error;
    // Another run holds the directory: a replacement begun waits for it.
    bool another_run_holds_lock = false;
    // The text as the program sent it; the host's line-end translation is
    // the real printer's business.
    std::string printed;
    // What closing the printer reports.
    bool printer_takes_listing = true;
    int printer_opens = 0;
    bool printer_open = false;
    // The job of the last opening, its title copied.
    std::string job_title;
    PrintJob job{};

    int open_file_count() const;

private:
    struct OpenFile {
        bool in_use = false;
        std::string name;
        std::size_t position = 0;
    };
    static constexpr int file_slots = 8;

    bool fails(Operation operation);
    const std::string* find(const std::string& name) const;
    OpenFile* open_file(FileHandle file);

    static bool open_read(const char* name, FileHandle& file);
    static bool read(FileHandle file, void* buffer, std::size_t capacity, std::size_t& got);
    static bool write(FileHandle file, const void* bytes, std::size_t size);
    static bool sync(FileHandle file);
    static bool close(FileHandle file);
    static bool same_file(const char* name_a, const char* name_b, bool& same);
    static bool begin_replacement(const ReplacementPlan& plan, void (*waiting)(const char* name));
    static bool create_replacement(FileHandle& file);
    static bool commit_replacement();
    static void abandon_replacement();
    static bool write_console(const char* text, std::size_t length);
    static bool write_standard_error(const char* text, std::size_t length);
    static bool read_console(void* buffer, std::size_t capacity, std::size_t& got);
    static bool open_printer(const PrintJob& job, PrinterHandle& printer);
    static bool write_printer(PrinterHandle printer, const char* text, std::size_t length);
    static bool close_printer(PrinterHandle printer);

    static bool open_slot(const std::string& name, FileHandle& file);

    static MemoryHost* current;
    MemoryHost* previous_;
    Host previous_host_;
    OpenFile open_files_[file_slots];
    // The replacement under way: the file replaced and its temporary, the
    // name with its last character replaced by '$', where it was made.
    bool replacing_ = false;
    bool temporary_made_ = false;
    std::string target_;
    std::string temporary_;
    std::size_t console_position_ = 0;
    int calls_[operation_count] = {};
    int failing_call_[operation_count] = {};
};

}  // namespace thermconv::testing
