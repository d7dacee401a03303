// Files by handle: the only code besides the printer that knows the host.
// Bytes pass through untranslated.
#pragma once

#include <cstddef>

namespace thermconv {

using FileHandle = int;
constexpr FileHandle no_file = -1;

// no_file when the path is missing, unreadable or a directory.
FileHandle open_for_reading(const char* path);

// Creates the file or cuts it to zero length, for reading and writing, with
// ordinary write permission. no_file when that fails.
// A write past the file-size limit then comes back short.
FileHandle create_file(const char* path);

// The number of bytes read, 0 at the end of the file, -1 on a read error.
long read_bytes(FileHandle file, void* buffer, std::size_t size);

// True when both paths name one existing file.
bool same_file(const char* path_a, const char* path_b);

// True when every byte was stored.
bool write_bytes(FileHandle file, const void* bytes, std::size_t size);

// True when the file system reported no error.
bool close_file(FileHandle file);

}  // namespace thermconv
