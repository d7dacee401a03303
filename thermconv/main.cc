#include <cstdio>

#include "conversion.h"
#include "error_exit.h"
#include "usage.h"

int main(int argc, char** argv) {
    thermconv::UsageRequest request = thermconv::usage_request(argc, argv);
    if (request != thermconv::UsageRequest::none) return thermconv::show_usage(request);
    try {
        thermconv::convert_component_library();
        return 0;
    } catch (const thermconv::ErrorExit& error) {
        std::fputs(error.message, stdout);
        std::fflush(stdout);
        return 1;
    }
}
