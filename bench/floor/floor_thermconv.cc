// The floor of the conversion: reads THERMLIB.DAT, sorts its entries by
// name and writes THERMLIB.LIB through THERMLIB.LI$ in the locked
// directory, then asks the printer question and reads its answer.
#include <sys/file.h>

#include <algorithm>
#include <cstdlib>

#include "floor.h"

using namespace bench_floor;

namespace {

// Text becomes one binary image: a count, all names in sorted order, then all records in that same
// order. scan fills names and records in parallel, and only the indices in order are sorted, so a
// name and its record stay paired by index. The image goes to a temporary name, is synced and then
// renamed, so THERMLIB.LIB never appears half written.
constexpr int capacity = 2000;
constexpr std::size_t name_size = 10;
constexpr std::size_t record_size = 18;

unsigned char text[1 << 20];
unsigned char names[capacity][name_size];
unsigned char records[capacity][record_size];
short order[capacity];
unsigned char library[2 + (name_size + record_size) * capacity];

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Narrows to a float and stores its bits low byte first whatever the host's byte order: 1.5 is
// 0x3FC00000 and becomes 00 00 C0 3F.
void put_single(unsigned char* at, double value) {
    float single = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &single, 4);
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<unsigned char>(bits >> (8 * k));
    }
}

// Entries of the benchmark's text: NAME C NUMBER REAL REAL REAL REAL.
int scan(char* at) {
    int count = 0;
    for (;;) {
        while (is_blank(static_cast<unsigned char>(*at))) {
            ++at;
        }
        // Ctrl-Z ends the text as NUL does.
        if (*at == '\0' || *at == '\x1a' || count == capacity) {
            return count;
        }
        std::size_t length = 0;
        // Stopping at nine characters leaves the tenth byte zero, and the static array zero-pads
        // shorter names, so comparing all ten bytes sorts them correctly.
        while (length < name_size - 1 && *at && !is_blank(static_cast<unsigned char>(*at))) {
            names[count][length++] = static_cast<unsigned char>(*at++);
        }
        while (is_blank(static_cast<unsigned char>(*at))) {
            ++at;
        }
        // Without this, fail could report a stale system error instead of "bad input".
        errno = 0;
        if (*at++ != 'C') {
            fail("THERMLIB.DAT");
        }
        unsigned char* record = records[count];
        put_word(record, 0, static_cast<int>(std::strtol(at, &at, 10)));
        for (int k = 0; k < 4; ++k) {
            // strtod skips blanks and moves at past each number; the four values fill bytes 2 to
            // 17 of the record.
            put_single(record + 2 + 4 * k, std::strtod(at, &at));
        }
        order[count] = static_cast<short>(count);
        ++count;
    }
}

}  // namespace

int main() {
    const char start[] = "\nConversion of components library: THERMLIB.DAT --> THERMLIB.LIB\n";
    write_all(1, start, sizeof start - 1, "standard output");
    int text_fd = open("THERMLIB.DAT", O_RDONLY | O_CLOEXEC);
    if (text_fd < 0) {
        fail("THERMLIB.DAT");
    }
    // The byte held back leaves room for the NUL that stops scan.
    std::size_t size = read_all(text_fd, text, sizeof text - 1, "THERMLIB.DAT");
    text[size] = '\0';
    if (close(text_fd) != 0) {
        fail("THERMLIB.DAT");
    }
    int dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || flock(dir_fd, LOCK_EX) != 0) {
        fail("the directory");
    }
    int fd = openat(dir_fd, "THERMLIB.LI$", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("THERMLIB.LI$");
    }
    int count = scan(reinterpret_cast<char*>(text));
    std::sort(order, order + count, [](short a, short b) { return std::memcmp(names[a], names[b], name_size) < 0; });
    put_word(library, 0, count);
    for (int k = 0; k < count; ++k) {
        std::memcpy(library + 2 + name_size * k, names[order[k]], name_size);
        // Records start after all the names: with three entries, names lie at 2, 12 and 22,
        // records at 32, 50 and 68.
        std::memcpy(library + 2 + name_size * count + record_size * k, records[order[k]], record_size);
    }
    write_all(fd, library, 2 + (name_size + record_size) * count, "THERMLIB.LI$");
    sync_and_close(fd, "THERMLIB.LI$");
    if (renameat(dir_fd, "THERMLIB.LI$", dir_fd, "THERMLIB.LIB") != 0) {
        fail("THERMLIB.LIB");
    }
    // Syncing the directory makes the rename durable, and closing it releases the lock.
    sync_and_close(dir_fd, "the directory");
    static Output console{1, "standard output", 0, {}};
    put(console, "Reading THERMLIB.DAT...Sorting...Writing THERMLIB.LIB...Done.\n\n");
    put_number(console, count);
    put(console, " records converted.\nOutput component listing to printer ? ");
    flush(console);
    char answer;
    // The answer is not used, and end of input is accepted; only a read error fails.
    if (read(0, &answer, 1) < 0) {
        fail("standard input");
    }
    return 0;
}
