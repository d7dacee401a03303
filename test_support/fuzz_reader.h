// Takes a fuzz input apart from the front: bytes, words, text up to a
// separator, the rest. Past the end every read gives zero or nothing, so
// that any input decodes to some case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

class FuzzReader {
public:
    FuzzReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }

    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    // Little-endian.
    std::uint16_t word() {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }

    std::uint32_t double_word() {
        std::uint32_t low = word();
        return low | static_cast<std::uint32_t>(word()) << 16;
    }

    // The text in front of the first `separator`, which is taken too; all
    // the rest when there is none.
    std::string until(char separator) {
        std::size_t end = rest_.find(separator);
        std::string text(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return text;
    }

    std::string rest() {
        std::string text(rest_);
        rest_ = {};
        return text;
    }

private:
    std::string_view rest_;
};

// The writing side, for the seed encoders.
inline void put_word(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

inline void put_double_word(std::string& out, std::uint32_t value) {
    put_word(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_word(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace test_support
