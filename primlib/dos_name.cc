/*
 * Splits a path into its four parts and joins parts into a path again. normalize_library_name runs
 * the whole chain: it uppercases the caller's text in place, splits it, then rebuilds the path
 * with a fixed extension. No state is kept between calls, since results go to the caller's Field
 * buffers. split_name relies on text that fits a Field, while the length of a joined path is
 * checked in fit_path.
 */
#include "dos_name.h"

#include <cstdio>
#include <cstring>

#include "name_pattern.h"

namespace primlib {
namespace {

// `length` must be less than the size of the field, as the NUL goes in behind the copied
// characters; 0 gives an empty string.
void copy_piece(Field& field, const char* begin, std::size_t length) {
    std::memcpy(field, begin, length);
    field[length] = '\0';
}

}  // namespace

void uppercase(char* text) {
    for (; *text; ++text) {
        *text = ascii_upper(*text);
    }
}

void split_name(const char* text, NameParts& parts) {
    // text[0] is tested first so that an empty string is not read past its NUL.
    std::size_t drive_length = text[0] && text[1] == ':' ? 2 : 0;
    copy_piece(parts.drive, text, drive_length);
    const char* rest = text + drive_length;
    const char* file_name = rest;
    for (const char* p = rest; *p; ++p) {
        if (is_separator(*p)) {
            file_name = p + 1;
        }
    }
    copy_piece(parts.directory, rest, static_cast<std::size_t>(file_name - rest));
    // The search starts at the file name, so DIR.X\GATES has no extension. VERYLONGNAME.X.Y gives
    // .Y and a name of 14 characters, cut to 8 below.
    const char* dot = std::strrchr(file_name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - file_name) : std::strlen(file_name);
    std::strcpy(parts.extension, dot ? dot : "");
    copy_piece(parts.name_part, file_name, name_length < max_name_part_length ? name_length : max_name_part_length);
}

bool fit_path(const NameParts& parts, const char* name_part, const char* extension, Field& path) {
    std::size_t directory_length = std::strlen(parts.directory);
    // An empty directory gets no separator: C: and GATES would otherwise become C:\GATES, a path
    // from the root. The length test also keeps the index from going below 0.
    bool add_separator = directory_length > 0 && !is_separator(parts.directory[directory_length - 1]);
    int length = std::snprintf(path, sizeof path, "%s%s%s%s%s", parts.drive, parts.directory, add_separator ? "\\" : "",
                               name_part, extension);
    // snprintf returns the length the whole path needs without its NUL, so a length equal to the
    // field size already means a cut path.
    return length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

void make_path(const NameParts& parts, const char* name_part, const char* extension, const char* text, Field& path) {
    if (!fit_path(parts, name_part, extension, path)) {
        bad_parameter(text);
    }
}

void normalize_library_name(char* text, NameParts& parts, Field& path) {
    // Uppercasing comes first because split_name copies the characters; `parts` would otherwise
    // keep the lower case. parts.extension still holds the given extension, not .PRI.
    uppercase(text);
    split_name(text, parts);
    make_path(parts, parts.name_part, ".PRI", text, path);
}

DosDevice device_named(const char* name) {
    struct Device {
        const char* name;
        DosDevice device;
    };
    static const Device devices[] = {
        {"CON", DosDevice::console},  {"NUL", DosDevice::null},     {"PRN", DosDevice::printer},
        {"LPT1", DosDevice::printer}, {"LPT2", DosDevice::printer}, {"LPT3", DosDevice::printer},
        {"AUX", DosDevice::serial},   {"COM1", DosDevice::serial},  {"COM2", DosDevice::serial},
        {"COM3", DosDevice::serial},  {"COM4", DosDevice::serial},
    };
    NameParts parts;
    split_name(name, parts);
    for (const Device& device : devices) {
        // The comparison is case-sensitive, so lower-case names match no device. The cut to 8
        // characters cannot produce a false match, as the table's names have at most 4.
        if (std::strcmp(parts.name_part, device.name) == 0) {
            return device.device;
        }
    }
    return DosDevice::none;
}

bool holds_wildcard(const char* path) { return std::strpbrk(path, "*?") != nullptr; }

}  // namespace primlib
