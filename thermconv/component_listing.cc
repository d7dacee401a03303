#include "component_listing.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "component_table.h"
#include "error_exit.h"
#include "printer.h"

namespace thermconv {

namespace {

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool is_yes(int answer) {
    int low_bits = answer & 0x7F;
    return low_bits == 'y' || low_bits == 'Y';
}

int skip_blanks(std::FILE* input) {
    int c;
    do {
        c = std::getc(input);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    return c;
}

// A positive number as typed, or 0 for anything else. Values above the page
// limit all read as page_cell_limit + 1, which no page can hold.
int read_positive_number(std::FILE* input) {
    int c = skip_blanks(input);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        c = std::getc(input);
    }
    constexpr int kept_digits = 6;
    char digits[kept_digits];
    int count = 0;
    bool too_large = false;
    for (; c >= '0' && c <= '9'; c = std::getc(input)) {
        if (count == 0 && c == '0') {
            continue;
        }
        if (count == kept_digits) {
            too_large = true;
        } else {
            digits[count++] = static_cast<char>(c);
        }
    }
    if (c != EOF) {
        std::ungetc(c, input);
    }
    int value = 0;
    std::from_chars(digits, digits + count, value);
    if (too_large || value > page_cell_limit) {
        value = page_cell_limit + 1;
    }
    return negative ? 0 : value;
}

void print_cell(Printer& printer, const ComponentName* name) {
    char cell[cell_width];
    std::memset(cell, ' ', sizeof cell);
    if (name != nullptr) {
        const char* bytes = reinterpret_cast<const char*>(name->bytes);
        std::memcpy(cell, bytes, strnlen(bytes, name_field_size));
    }
    print_text(printer, cell, sizeof cell);
}

void print_pages(Printer& printer, int columns, int lines) {
    const ComponentTable& table = component_table;
    int per_page = columns * lines;
    for (int page = 0; table.count / per_page >= page; ++page) {
        for (int row = 0; row < lines; ++row) {
            print_text(printer, "\n", 1);
            for (int column = 0; column < columns; ++column) {
                int position = (page * columns + column) * lines + row;
                print_cell(printer, position < table.count ? &table.names[table.sort_order[position]] : nullptr);
            }
        }
        print_text(printer, "\f", 1);
    }
}

}  // namespace

void print_component_listing() {
    say("Output component listing to printer ? ");
    int answer = std::getchar();
    if (answer == EOF || !is_yes(answer)) {
        return;
    }
    say("Number of columns (4-8) - ");
    int columns = read_positive_number(stdin);
    if (columns == 0) {
        error_exit("\nNo listing: the number of columns must be a positive number.\n");
    }
    say("Number of page lines (50-80) - ");
    int lines = read_positive_number(stdin);
    if (lines == 0) {
        error_exit("\nNo listing: the number of page lines must be a positive number.\n");
    }
    if (columns * lines > page_cell_limit) {
        error_exit("\nNo listing: a page may hold at most 32767 names.\n");
    }
    static Printer printer;
    open_printer(printer);
    print_pages(printer, columns, lines);
    close_printer(printer);
}

}  // namespace thermconv
