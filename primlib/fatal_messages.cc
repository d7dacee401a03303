/*
 * Turns each fatal condition into a call of fatal_error with a number and the pieces of the
 * message. Callers pass just the variable part, such as a path, and can rely on control not coming
 * back.
 */
#include "fatal_messages.h"

#include <cstdio>

#include "checked_io.h"

namespace primlib {

void bad_parameter(const char* text) { fatal_error(2, "Bad parameter ", text); }

void delete_all_ignored() { fatal_error(1, "Delete all library - ignored"); }

void file_not_found(const char* path) { fatal_error(3, "File ", path, " not found"); }

void cannot_be_read(const char* path) { fatal_error(3, "File ", path, " cannot be read"); }

void null_or_bad(const char* path) { fatal_error(3, "File ", path, " null or bad"); }

void primitives_not_found(const char* path) { fatal_error(3, "Primitives not found in ", path, " file"); }

void bad_format(const char* path) { fatal_error(2, "Bad format of ", path); }

void too_many_primitives(int limit) {
    char digits[12];
    // fatal_error is given text here, so the number is formatted first; 12 bytes hold the longest
    // 32-bit int, -2147483648, with its NUL.
    std::snprintf(digits, sizeof digits, "%d", limit);
    fatal_error(2, "Total number of primitives exceeds", digits);
}

// `reason` follows the path directly, so it must bring its own leading space or punctuation.
void unable_to_create(const char* path, const char* reason) { fatal_error(3, "Unable to create file ", path, reason); }

void eof_error(const char* path) { fatal_error(2, "EOF encountered in file ", path); }

void no_space_error(const char* path, const char* reason) { fatal_error(3, "No space to create file ", path, reason); }

void no_answer() { fatal_error(1, "End of input: no answer given"); }

void printer_not_started() { fatal_error(1, "Cannot start lp to print the listing."); }

void printing_failed() { fatal_error(1, "Printing failed: lp did not take the listing."); }

}  // namespace primlib
