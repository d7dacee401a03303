#include "component_listing.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "component_table.h"
#include "console.h"
#include "error_exit.h"
#include "host.h"

namespace thermconv {

namespace {

bool is_yes(int answer) {
    int low_bits = answer & 0x7F;
    return low_bits == 'y' || low_bits == 'Y';
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skip_rest_of_word(ConsoleInput& input) {
    while (is_letter(peek_console(input))) {
        take_console(input);
    }
}

// A positive number as typed, or 0 for anything else. Values above the page
// limit all read as page_cell_limit + 1, which no page can hold.
int read_positive_number(ConsoleInput& input) {
    while (is_blank(peek_console(input))) {
        take_console(input);
    }
    int c = peek_console(input);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        take_console(input);
    }
    constexpr int kept_digits = 6;
    char digits[kept_digits];
    int count = 0;
    bool too_large = false;
    for (c = peek_console(input); c >= '0' && c <= '9'; c = peek_console(input)) {
        take_console(input);
        if (count == 0 && c == '0') {
            continue;
        }
        if (count == kept_digits) {
            too_large = true;
        } else {
            digits[count++] = static_cast<char>(c);
        }
    }
    int value = 0;
    std::from_chars(digits, digits + count, value);
    if (too_large || value > page_cell_limit) {
        value = page_cell_limit + 1;
    }
    return negative ? 0 : value;
}

constexpr int points_per_inch = 72;
// The narrower of the two sheets is A4 (210 mm), the shorter US Letter (11 in).
constexpr int sheet_width_points = 595;
constexpr int sheet_height_points = 792;

// The least whole pitch that sets `units` characters or lines in
// `printable_points`, between the usual and the finest legible one.
int least_pitch(long long units, int printable_points, int usual, int finest) {
    long long needed = (units * points_per_inch + printable_points - 1) / printable_points;
    return static_cast<int>(std::clamp<long long>(needed, usual, finest));
}

bool print_cell(PrinterHandle printer, const ComponentName* name) {
    char cell[cell_width];
    std::memset(cell, ' ', sizeof cell);
    if (name != nullptr) {
        const char* bytes = reinterpret_cast<const char*>(name->bytes);
        std::memcpy(cell, bytes, strnlen(bytes, name_field_size));
    }
    return host.write_printer(printer, cell, sizeof cell);
}

// False at the first write that the printer did not take.
bool print_pages(PrinterHandle printer, int columns, int lines) {
    const ComponentTable& table = component_table;
    int per_page = columns * lines;
    for (int page = 0; table.count / per_page >= page; ++page) {
        for (int row = 0; row < lines; ++row) {
            if (!host.write_printer(printer, "\n", 1)) {
                return false;
            }
            for (int column = 0; column < columns; ++column) {
                int position = (page * columns + column) * lines + row;
                if (!print_cell(printer, position < table.count ? &table.names[table.sort_order[position]] : nullptr)) {
                    return false;
                }
            }
        }
        if (!host.write_printer(printer, "\f", 1)) {
            return false;
        }
    }
    return true;
}

void print_listing(int columns, int lines) {
    PrinterHandle printer = no_printer;
    if (!host.open_printer(listing_print_job(columns, lines), printer)) {
        error_exit("\nCannot start lp to print the listing.\n");
    }
    bool printed = print_pages(printer, columns, lines);
    bool taken = host.close_printer(printer);
    if (!printed || !taken) {
        error_exit("\nPrinting failed: lp did not take the listing.\n");
    }
}

}  // namespace

PrintJob listing_print_job(int columns, int lines) {
    int printable_width = sheet_width_points - 2 * listing_margin_points;
    int printable_height = sheet_height_points - 2 * listing_margin_points;
    // Every row begins with its line end, so the first line of a sheet stays
    // empty and a page takes one line more than its rows.
    return PrintJob{listing_title, least_pitch(columns * static_cast<long long>(cell_width), printable_width, 10, 20),
                    least_pitch(lines + 1LL, printable_height, 6, 12), listing_margin_points};
}

void print_component_listing() {
    say("Output component listing to printer ? ");
    ConsoleInput input;
    start_console_input(input);
    int answer = take_console(input);
    if (answer == end_of_input || !is_yes(answer)) {
        return;
    }
    say("Number of columns (4-8) - ");
    skip_rest_of_word(input);
    int columns = read_positive_number(input);
    if (columns == 0) {
        error_exit("\nNo listing: the number of columns must be a positive number.\n");
    }
    say("Number of page lines (50-80) - ");
    int lines = read_positive_number(input);
    if (lines == 0) {
        error_exit("\nNo listing: the number of page lines must be a positive number.\n");
    }
    if (columns * lines > page_cell_limit) {
        error_exit("\nNo listing: a page may hold at most 32767 names.\n");
    }
    print_listing(columns, lines);
}

}  // namespace thermconv
