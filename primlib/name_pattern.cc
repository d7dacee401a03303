/*
 * Compares and checks file names with ASCII case ignored. The library check yields the length of
 * the part before the dot, and the pattern match reads its name by length, so that part needs no
 * terminator of its own.
 */
#include "name_pattern.h"

#include <cstring>

namespace primlib {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_library_name(const char* name, std::size_t& name_length) {
    if (name[0] == '.') {
        return false;
    }
    const char* dot = std::strchr(name, '.');
    if (!dot) {
        return false;
    }
    name_length = static_cast<std::size_t>(dot - name);
    // A ':' or '\\', which a host name may hold, would read as a drive or a
    // directory when the name is opened again; a '*' or '?' as a pattern.
    for (std::size_t i = 0; i < name_length; ++i) {
        if (name[i] == ':' || is_separator(name[i]) || name[i] == '*' || name[i] == '?') {
            return false;
        }
    }
    // The length test comes first, so the comparison stays within the string; it also refuses
    // A.B.PRI, whose first dot starts six characters.
    return name_length <= 8 && std::strlen(dot) == 4 && same_ignoring_case(dot, ".PRI", 4);
}

bool pattern_matches(const char* pattern, const char* name, std::size_t name_length) {
    const char* star = nullptr;
    std::size_t star_name = 0, n = 0;
    while (n < name_length) {
        if (*pattern == '*') {
            star = pattern++;
            star_name = n;
        } else if (*pattern && (*pattern == '?' || ascii_upper(*pattern) == ascii_upper(name[n]))) {
            ++pattern;
            ++n;
        } else if (star) {
            // The last star takes one more character and matching resumes behind it: for *AB
            // against AAB, B fails on the second A, the star takes the first, and AB then fits.
            pattern = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

}  // namespace primlib
