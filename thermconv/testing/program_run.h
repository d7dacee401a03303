// Runs the built thermconv in a fresh directory, and builds the bytes the
// tests expect from the file layouts, independent of the program's writers.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace thermconv::testing {

// A fresh directory tree, removed at the end of the test: `work` is the
// program's working directory, `bin` is put first on its PATH, `aside`
// holds what the program must not see in its directory.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path root;
    std::filesystem::path work;
    std::filesystem::path bin;
    std::filesystem::path aside;

    void write_work_file(const std::string& name, const std::string& bytes) const;
    std::string read_work_file(const std::string& name) const;

    // An `lp` in bin that writes its arguments, one a line, to aside/lp.args,
    // its standard input to aside/lp.input, and exits with `status`; or one
    // that exits without reading its input.
    void install_stand_in_lp(int status = 0, bool reads_input = true) const;
    bool lp_was_started() const;
    std::string lp_arguments() const;
    std::string lp_input() const;
};

struct RunOptions {
    rlim_t file_size_limit = RLIM_INFINITY;
    // Replaces PATH when set, instead of putting bin first.
    std::string path;
    // Starts the program with child exits ignored, as some parents leave it.
    bool child_exits_ignored = false;
    // Starts the program with standard input and output closed.
    bool standard_streams_closed = false;
    // Starts the program with standard output on /dev/full, or on a pipe
    // that nobody reads; the run then captures no standard output.
    bool standard_output_full = false;
    bool standard_output_unread = false;
};

struct ProgramRun {
    std::string standard_output;
    std::string standard_error;
    int exit_status;  // -1 when ended by a signal
};

ProgramRun run_thermconv(const Scratch& scratch, const std::string& input = "", const RunOptions& options = {});

std::string read_file(const std::filesystem::path& path);

struct Component {
    std::string name;  // at most 9 bytes, may hold a zero byte
    std::int16_t c_number = 0;
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
};

// THERMLIB.LIB for these components, in this order.
std::string library_bytes(const std::vector<Component>& components);

// The console up to the first question of the listing, after a conversion
// of `count` records.
std::string console_after_conversion(int count);

}  // namespace thermconv::testing
