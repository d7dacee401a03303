// THERMLIB.DAT text for unit tests: the bytes in an in-memory file, read
// through a TextInput from its start.
#pragma once

#include <stdexcept>
#include <string>

#include "testing/memory_host.h"
#include "text_input.h"

namespace thermconv::testing {

class TextFile {
public:
    explicit TextFile(const std::string& bytes) {
        memory.files["THERMLIB.DAT"] = bytes;
        FileHandle file = no_file;
        if (!host.open_read("THERMLIB.DAT", file)) {
            throw std::logic_error("the in-memory text does not open");
        }
        start_text_input(input, file);
    }

    MemoryHost memory;
    TextInput input;
};

}  // namespace thermconv::testing
