#include <cstdio>

#include "checked_io.h"
#include "command_driver.h"
#include "platform.h"

int main(int argc, char** argv) {
    primlib::set_process_policy();
    try {
        return primlib::run_manager(argc, argv);
    } catch (const primlib::FatalError& error) {
        std::fflush(stdout);
        std::fputs(error.message, stderr);
        return 1;
    }
}
