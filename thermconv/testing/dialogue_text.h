// The fixed texts of the converter's dialogue, for expected outputs.
#pragma once

#include <string>

namespace thermconv::testing {

inline const std::string conversion_heading = "\nConversion of components library: THERMLIB.DAT --> THERMLIB.LIB\n";
inline const std::string conversion_steps = "Reading THERMLIB.DAT...Sorting...Writing THERMLIB.LIB...";
inline const std::string printer_question = "Output component listing to printer ? ";
inline const std::string columns_question = "Number of columns (4-8) - ";
inline const std::string lines_question = "Number of page lines (50-80) - ";

// The console up to the first question of the listing, after a conversion
// of `count` records.
inline std::string console_after_conversion(int count) {
    return conversion_heading + conversion_steps + "Done.\n\n" + std::to_string(count) + " records converted.\n" +
           printer_question;
}

}  // namespace thermconv::testing
