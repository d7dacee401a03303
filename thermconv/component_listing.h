// The printed listing of the component names, offered after the conversion.
//
// A page is `lines` rows of `columns` cells and then a form feed; every row
// begins with a line end. A cell is 15 characters: the name left-justified
// in 10, then 5 blanks, or 15 blanks where no name is left. Names run down
// the columns: page p holds the sorted positions p x columns x lines onward.
// There are count / (columns x lines) + 1 pages, so an exact multiple of a
// page, and an empty table, end with a page of blank cells.
#pragma once

namespace thermconv {

constexpr int cell_width = 15;
constexpr int page_cell_limit = 32767;

// Asks whether to print and, on y or Y (eighth bit ignored) as the very first
// character of standard input, asks for the columns and the page lines and
// prints the names of component_table in sort_order. End of input before the
// answer declines. Numbers that are not positive, or a page of more than
// page_cell_limit cells, end the run before the printer is opened; so does
// standard input that cannot be read. A printer that does not take a write
// stops the listing: the printer is closed and the run ends.
void print_component_listing();

}  // namespace thermconv
