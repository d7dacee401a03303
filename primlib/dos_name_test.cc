/*
 * Checks device recognition and library name normalization with tables of cases, and path building
 * with parts filled in by hand. The table tests use EXPECT macros under a SCOPED_TRACE, so a
 * failing row is named and the remaining rows still run. The last test pins the exact length at
 * which a path is refused.
 */
#include "dos_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/memory_host.h"

namespace primlib::testing {
namespace {

// A device name is the name part alone: any directory, drive or extension.
TEST(DeviceNamed, NamePartAloneIsTheDevice) {
    struct Case {
        const char* name;
        DosDevice device;
    };
    // The rows with DosDevice::none are near misses: a number just past the range (LPT4, COM5), a
    // name too short or too long (LPT, NULL), and a device name standing as directory (CON\X) or
    // extension (X.CON).
    const Case cases[] = {
        {"CON", DosDevice::console},  {"CON.LST", DosDevice::console},  {"C:\\DIR\\CON", DosDevice::console},
        {"NUL", DosDevice::null},     {"SUB/NUL.TXT", DosDevice::null}, {"PRN", DosDevice::printer},
        {"LPT1", DosDevice::printer}, {"LPT3.X", DosDevice::printer},   {"AUX", DosDevice::serial},
        {"COM1", DosDevice::serial},  {"COM4", DosDevice::serial},      {"LPT4", DosDevice::none},
        {"COM5", DosDevice::none},    {"LPT", DosDevice::none},         {"PRNX", DosDevice::none},
        {"NULL", DosDevice::none},    {"CON\\X", DosDevice::none},      {"X.CON", DosDevice::none},
        {"", DosDevice::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device_named(c.name), c.device);
    }
}

TEST(NormalizeLibraryName, SplitsAndRebuildsThePath) {
    struct Case {
        std::string text;
        std::string path, drive, directory, name_part;
        std::string extension;  // as split_name finds it in the uppercased text
    };
    // Besides plain names, the rows cover a dot in the directory, an empty name part, mixed
    // separators, wildcards passed through unchanged, a colon in first place that makes no drive,
    // and a byte above ASCII that uppercasing leaves alone.
    const Case cases[] = {
        {"gates", "GATES.PRI", "", "", "GATES", ""},
        {"GATES.LIB", "GATES.PRI", "", "", "GATES", ".LIB"},
        {"C:\\LIBS\\GATES", "C:\\LIBS\\GATES.PRI", "C:", "\\LIBS\\", "GATES", ""},
        {"c:\\dir.x\\gates", "C:\\DIR.X\\GATES.PRI", "C:", "\\DIR.X\\", "GATES", ""},
        {"C:\\DIR.X\\", "C:\\DIR.X\\.PRI", "C:", "\\DIR.X\\", "", ""},
        {"VERYLONGNAME", "VERYLONG.PRI", "", "", "VERYLONG", ""},
        {"VERYLONGNAME.X.Y", "VERYLONG.PRI", "", "", "VERYLONG", ".Y"},
        {"", ".PRI", "", "", "", ""},
        {"C:", "C:.PRI", "C:", "", "", ""},
        {"a:b", "A:B.PRI", "A:", "", "B", ""},
        {"sub/lib.*", "SUB/LIB.PRI", "", "SUB/", "LIB", ".*"},
        {"a/b\\c", "A/B\\C.PRI", "", "A/B\\", "C", ""},
        {".lib", ".PRI", "", "", "", ".LIB"},
        {"g?t*", "G?T*.PRI", "", "", "G?T*", ""},
        {":x", ":X.PRI", "", "", ":X", ""},
        {"\xE4x", "\xE4X.PRI", "", "", "\xE4X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Field text, path;
        // The name is uppercased in place, so each case needs a writable copy.
        std::strcpy(text, c.text.c_str());
        NameParts parts;
        normalize_library_name(text, parts, path);
        EXPECT_STREQ(path, c.path.c_str());
        EXPECT_STREQ(parts.drive, c.drive.c_str());
        EXPECT_STREQ(parts.directory, c.directory.c_str());
        EXPECT_STREQ(parts.name_part, c.name_part.c_str());
        EXPECT_STREQ(parts.extension, c.extension.c_str());
    }
}

TEST(MakePath, AddsASeparatorBehindTheDirectory) {
    NameParts parts;
    std::strcpy(parts.drive, "C:");
    // split_name leaves a directory either empty or ending in a separator, so one without it has
    // to be set by hand to reach the added '\'.
    std::strcpy(parts.directory, "LIBS");
    Field path;
    make_path(parts, "GATES", ".PR$", "C:LIBS", path);
    EXPECT_STREQ(path, "C:LIBS\\GATES.PR$");
}

// 79 characters fit the field with the NUL; 80 do not.
TEST(MakePath, RefusesAPathThatDoesNotFitItsField) {
    NameParts parts;
    // 66 + 1 characters of directory, 8 of name and 4 of extension make 79. The extension .PRIX
    // below adds one more and makes 80.
    std::strcpy(parts.directory, (std::string(66, 'D') + "\\").c_str());
    Field path;
    make_path(parts, "GATESXXX", ".PRI", "text", path);
    EXPECT_EQ(std::string(path), std::string(66, 'D') + "\\GATESXXX.PRI");
    // The message shows the text handed in, not the path that was being built.
    EXPECT_EQ(message_of([&] { make_path(parts, "GATESXXX", ".PRIX", "the text", path); }),
              "\nBad parameter the text\n");
}

}  // namespace
}  // namespace primlib::testing
