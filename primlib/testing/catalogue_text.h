// The fixed texts of the manager's dialogue and catalogue, for expected
// outputs. Rows are written out by each test.
#pragma once

#include <string>

namespace primlib::testing {

inline const std::string banner = "\nMorvel Norlane Primitive Library Manager.\n";
inline const std::string library_question = "\nLibrary name [.PRI]: ";
inline const std::string command_question = "\nCommand: ";
inline const std::string list_file_question = "\nList file [CON]: ";
inline const std::string source_question = "\nAdd from Library [.PRI]: ";
inline const std::string output_question = "\nNew Library file [.PRI]: ";
inline const std::string usage_line = "\nUse: T or Dp1[,p2] or A[p1[,p2]]";
inline const std::string catalogue_heading = "\nList content of the Morvel Primitive Librairies:\n";
inline const std::string table_heading =
    "\n ID:     PRIMITIVE NAME:"
    "\n----------------------------------------------------------------\n";

inline std::string library_heading(const std::string& path) { return "\nLibrary " + path + " with modules:\n"; }

inline std::string total_line(int total) { return "\nTotal " + std::to_string(total) + " primitives\n"; }

// One library's part of the catalogue.
inline std::string library_listing(const std::string& path, const std::string& rows, int total) {
    return library_heading(path) + table_heading + rows + total_line(total);
}

// What precedes the catalogue when library and command are arguments and no
// list file is asked for.
inline const std::string listing_start = banner + "\n";

}  // namespace primlib::testing
