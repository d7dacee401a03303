#include "component_scanner.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace thermconv {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_sign(int c) { return c == '+' || c == '-'; }

void skip_blanks(TextInput& input) {
    while (is_blank(peek_char(input))) {
        take_char(input);
    }
}

void scan_name(TextInput& input, ComponentName& name) {
    for (int i = 0; i < name_length_limit; ++i) {
        int c = peek_char(input);
        if (c == end_of_text || is_blank(c)) {
            return;
        }
        name.bytes[i] = static_cast<unsigned char>(take_char(input));
    }
}

// True when a sign (optional) and then a digit come next.
bool digits_follow(TextInput& input) {
    int skip = is_sign(peek_char(input)) ? 1 : 0;
    return is_digit(peek_char(input, skip));
}

bool scan_c_number(TextInput& input, std::int16_t& c_number) {
    skip_blanks(input);
    if (!digits_follow(input)) {
        return false;
    }
    bool negative = is_sign(peek_char(input)) && take_char(input) == '-';
    // 10^16 is a multiple of 2^16, so the last 16 digits decide the low 16
    // bits however many digits there are.
    constexpr int kept_digits = 16;
    char digits[kept_digits];
    int count = 0;
    while (is_digit(peek_char(input))) {
        if (count == kept_digits) {
            std::memmove(digits, digits + 1, kept_digits - 1);
            --count;
        }
        digits[count++] = static_cast<char>(take_char(input));
    }
    std::uint64_t value = 0;
    std::from_chars(digits, digits + count, value);
    auto low_bits = static_cast<std::uint16_t>(value);
    if (negative) {
        low_bits = static_cast<std::uint16_t>(0u - low_bits);
    }
    c_number = static_cast<std::int16_t>(low_bits);
    return true;
}

// The digits of a real as value = digits x 10^scale, with leading zeros
// dropped. More significant digits than any double needs for correct
// rounding are not kept; a nonzero one among them leaves a sticky digit.
constexpr int significant_digit_limit = 800;
constexpr int exponent_digit_limit = 9;

struct RealText {
    bool negative;
    char digits[significant_digit_limit + 1];
    int digit_count;
    bool dropped_nonzero;
    long long scale;
    long long exponent;
};

void add_digit(RealText& real, char digit, bool in_fraction) {
    if (real.digit_count > 0 || digit != '0') {
        if (real.digit_count == significant_digit_limit) {
            real.dropped_nonzero = real.dropped_nonzero || digit != '0';
            real.scale += in_fraction ? 0 : 1;
            return;
        }
        real.digits[real.digit_count++] = digit;
    }
    real.scale -= in_fraction ? 1 : 0;
}

// True when an exponent with at least one digit comes next.
bool exponent_follows(TextInput& input) {
    int c = peek_char(input);
    if (c != 'e' && c != 'E') {
        return false;
    }
    int skip = is_sign(peek_char(input, 1)) ? 2 : 1;
    return is_digit(peek_char(input, skip));
}

void scan_exponent(TextInput& input, RealText& real) {
    take_char(input);
    bool negative = is_sign(peek_char(input)) && take_char(input) == '-';
    char digits[exponent_digit_limit];
    int count = 0;
    bool saturated = false;
    while (is_digit(peek_char(input))) {
        char digit = static_cast<char>(take_char(input));
        if (count == 0 && digit == '0') {
            continue;
        }
        if (count == exponent_digit_limit) {
            saturated = true;
        } else {
            digits[count++] = digit;
        }
    }
    long long value = 0;
    std::from_chars(digits, digits + count, value);
    if (saturated) {
        value = 1'000'000'000;
    }
    real.exponent = negative ? -value : value;
}

double real_value(RealText& real) {
    if (real.digit_count == 0) {
        return real.negative ? -0.0 : 0.0;
    }
    char text[1 + significant_digit_limit + 1 + 1 + 24];
    char* end = text;
    *end++ = real.negative ? '-' : '+';
    std::memcpy(end, real.digits, static_cast<std::size_t>(real.digit_count));
    end += real.digit_count;
    long long scale = real.scale + real.exponent;
    if (real.dropped_nonzero) {
        *end++ = '1';
        --scale;
    }
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text - 1, scale).ptr;
    *end = '\0';
    // Only digits and a decimal exponent reach strtod, so the locale and its
    // other accepted forms do not matter. It gives the IEEE result for values
    // out of range: infinity with its sign, or zero or a subnormal.
    return std::strtod(text, nullptr);
}

bool scan_real(TextInput& input, float& value) {
    skip_blanks(input);
    int skip = is_sign(peek_char(input)) ? 1 : 0;
    bool point_first = peek_char(input, skip) == '.' && is_digit(peek_char(input, skip + 1));
    if (!point_first && !is_digit(peek_char(input, skip))) {
        return false;
    }
    // Only the digits taken are ever read, so the digit array is left as it is.
    RealText real;
    real.negative = is_sign(peek_char(input)) && take_char(input) == '-';
    real.digit_count = 0;
    real.dropped_nonzero = false;
    real.scale = 0;
    real.exponent = 0;
    while (is_digit(peek_char(input))) {
        add_digit(real, static_cast<char>(take_char(input)), false);
    }
    if (peek_char(input) == '.') {
        take_char(input);
        while (is_digit(peek_char(input))) {
            add_digit(real, static_cast<char>(take_char(input)), true);
        }
    }
    if (exponent_follows(input)) {
        scan_exponent(input, real);
    }
    value = round_to_single(real_value(real));
    return true;
}

}  // namespace

bool is_name_byte(unsigned char c) { return !is_blank(c) && c != ctrl_z; }

// A finite double beyond the largest single has no defined conversion in
// C++; IEEE rounding to nearest gives the largest single below the halfway
// point to 2^128 and infinity from it on.
float round_to_single(double value) {
    constexpr double halfway_to_overflow = 0x1.ffffffp127;
    double magnitude = std::fabs(value);
    if (std::isfinite(value) && magnitude > FLT_MAX) {
        float single = magnitude >= halfway_to_overflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return std::signbit(value) ? -single : single;
    }
    return static_cast<float>(value);
}

ScanResult scan_component_entry(TextInput& input, ComponentName& name, ComponentRecord& record) {
    skip_blanks(input);
    if (peek_char(input) == end_of_text) {
        return ScanResult::end_of_input;
    }
    scan_name(input, name);
    skip_blanks(input);
    if (peek_char(input) != 'C') {
        return ScanResult::entry;
    }
    take_char(input);
    if (!scan_c_number(input, record.c_number)) {
        return ScanResult::entry;
    }
    for (float* value : {&record.value_1, &record.value_2, &record.value_3, &record.value_4}) {
        if (!scan_real(input, *value)) {
            return ScanResult::entry;
        }
    }
    return ScanResult::entry;
}

void read_components(TextInput& input) {
    ComponentTable& table = component_table;
    table.count = 0;
    while (table.count < component_capacity) {
        std::int16_t slot = table.count;
        table.names[slot] = {};
        table.records[slot] = {};
        if (scan_component_entry(input, table.names[slot], table.records[slot]) == ScanResult::end_of_input) {
            return;
        }
        table.sort_order[slot] = slot;
        ++table.count;
    }
}

}  // namespace thermconv
