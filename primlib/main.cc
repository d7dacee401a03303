#include <cstdio>

#include "checked_io.h"
#include "command_driver.h"

int main(int argc, char** argv) {
    try {
        return primlib::run_manager(argc, argv);
    } catch (const primlib::FatalError& error) {
        std::fflush(stdout);
        std::fputs(error.message, stderr);
        return 1;
    }
}
