#include "conversion.h"
#include "host.h"
#include "usage.h"

int main(int argc, char** argv) {
    thermconv::set_process_policy();
    thermconv::UsageRequest request = thermconv::usage_request(argc, argv);
    if (request != thermconv::UsageRequest::none) {
        return thermconv::show_usage(request);
    }
    return thermconv::run_program();
}
