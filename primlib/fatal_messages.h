// Every fatal message of the manager, each built in this one place on
// fatal_error (checked_io.h), which ends the run with it.
#pragma once

namespace primlib {

[[noreturn]] void bad_parameter(const char* text);
[[noreturn]] void delete_all_ignored();
[[noreturn]] void file_not_found(const char* path);
// The file is there, but the run may not read it.
[[noreturn]] void cannot_be_read(const char* path);
[[noreturn]] void null_or_bad(const char* path);
[[noreturn]] void primitives_not_found(const char* path);
[[noreturn]] void bad_format(const char* path);
[[noreturn]] void too_many_primitives(int limit);
// `reason`, when given, follows the path.
[[noreturn]] void unable_to_create(const char* path, const char* reason = "");
[[noreturn]] void eof_error(const char* path);
[[noreturn]] void no_space_error(const char* path, const char* reason = "");
[[noreturn]] void no_answer();
[[noreturn]] void printer_not_started();
[[noreturn]] void printing_failed();

}  // namespace primlib
