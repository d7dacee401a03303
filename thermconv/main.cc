#include "conversion.h"
#include "host.h"

int main() {
    thermconv::set_process_policy();
    return thermconv::run_program();
}
