#include <cstdio>

#include "conversion.h"
#include "error_exit.h"

int main() {
    try {
        thermconv::convert_component_library();
        return 0;
    } catch (const thermconv::ErrorExit& error) {
        std::fputs(error.message, stdout);
        std::fflush(stdout);
        return 1;
    }
}
