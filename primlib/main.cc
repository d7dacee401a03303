#include "command_driver.h"
#include "host.h"

int main(int argc, char** argv) {
    primlib::set_process_policy();
    return primlib::run(argc, argv);
}
