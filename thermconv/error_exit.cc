/*
 * Joins three pieces into a thrown ErrorExit, cutting the message at 159 characters.
 */
#include "error_exit.h"

#include <cstdio>

namespace thermconv {

void error_exit(const char* part1, const char* part2, const char* part3) {
    ErrorExit error;
    std::snprintf(error.message, sizeof error.message, "%s%s%s", part1, part2, part3);
    throw error;
}

}  // namespace thermconv
