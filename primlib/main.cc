#include <cstdio>

#include "checked_io.h"
#include "command_driver.h"
#include "platform.h"
#include "usage.h"

int main(int argc, char** argv) {
    primlib::open_standard_streams();
    primlib::UsageRequest request = primlib::usage_request(argc, argv);
    if (request != primlib::UsageRequest::none) return primlib::show_usage(request);
    try {
        return primlib::run_manager(argc, argv);
    } catch (const primlib::FatalError& error) {
        std::fflush(stdout);
        std::fputs(error.message, stderr);
        return 1;
    }
}
