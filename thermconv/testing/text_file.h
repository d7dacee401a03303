// THERMLIB.DAT text for unit tests: the bytes in an unnamed temporary file,
// read through a TextInput from its start.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "text_input.h"

namespace thermconv::testing {

class TextFile {
public:
    explicit TextFile(const std::string& bytes) : file_(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::fflush(file_);
        lseek(fileno(file_), 0, SEEK_SET);
        start_text_input(input, fileno(file_));
    }
    ~TextFile() { std::fclose(file_); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    TextInput input;

private:
    std::FILE* file_;
};

}  // namespace thermconv::testing
