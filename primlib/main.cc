/*
 * Sets the process policy first, then returns the status of either the usage text or the run.
 */
#include "command_driver.h"
#include "host.h"
#include "usage.h"

int main(int argc, char** argv) {
    primlib::set_process_policy();
    primlib::UsageRequest request = primlib::usage_request(argc, argv);
    if (request != primlib::UsageRequest::none) {
        return primlib::show_usage(request);
    }
    return primlib::run(argc, argv);
}
