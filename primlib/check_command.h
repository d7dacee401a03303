// The check of libraries: primlib --check NAME... tests each library named
// against every rule of the layout in library_format.h, the ones the
// commands pass over included. A name is taken as the dialogue takes a
// library name (upper case, extension .PRI); one whose name part is empty or
// holds '*' or '?' stands for every library it matches, as in the listing.
//
// One line per library on standard output, then the next one:
//   PATH: N primitives       sound
//   PATH: byte P: FAULT      the first fault, P the byte position of the
//                            field at fault (a cut-short field: where it
//                            begins)
//   PATH: not found          no file of that name
//   PATH: cannot be read     no ordinary file the user may read (a
//                            directory, a FIFO), or reading it failed
// and for a name that stands for no library:
//   NAME: name too long      a name whose path would not fit 80 bytes
//   PATTERN: no library found, PATTERN: search failed
// What the check tests, in this order (N the count, each entry i in turn):
// the count word is there and 0 to 1000; the tables are there; the IDs
// ascend strictly; offset 0 is header_paragraphs(N), the others ascend, and
// every record starts inside the file; the header's zero fill is there and
// zero; then per record: its length word is there, 21 to 5000, the record
// ends inside the file and in front of the next record, its name's NUL lies
// inside it, and behind it lie at most 15 bytes, all zero, up to the next
// record or the end of the file. An empty library is exactly 16 bytes.
//
// The check reads only: it writes no file and takes no lock.
#pragma once

namespace primlib {

// Checks the libraries `names[0]` to `names[count - 1]`; returns the exit
// status: 0 when every one is sound, 1 otherwise and for no name at all.
int check_command(int count, char** names);

}  // namespace primlib
