/*
 * Sets the process policy before anything else, then takes the first path that applies: usage, the
 * library's text or the ordinary run.
 */
#include "conversion.h"
#include "host.h"
#include "library_text.h"
#include "usage.h"

int main(int argc, char** argv) {
    thermconv::set_process_policy();
    thermconv::UsageRequest request = thermconv::usage_request(argc, argv);
    if (request != thermconv::UsageRequest::none) {
        return thermconv::show_usage(request);
    }
    if (thermconv::text_requested(argc, argv)) {
        return thermconv::print_library_text(argc, argv);
    }
    return thermconv::run_program();
}
