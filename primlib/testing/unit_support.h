// Helpers for unit tests of the manager's library: observing a fatal error,
// and putting test operations into the host table.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "checked_io.h"
#include "platform.h"

namespace primlib::testing {

// The message of the fatal error that `failing` ends in.
inline std::string message_of(const std::function<void()>& failing) {
    try {
        failing();
    } catch (const FatalError& error) {
        return error.message;
    }
    return "(no fatal error)";
}

// Restores the real host operations when the test ends.
class HostOverride : public ::testing::Test {
protected:
    void TearDown() override { host = saved_; }

private:
    Platform saved_ = host;
};

// The sizes of the transfers handed to the host, for tests that count them.
inline std::vector<std::size_t> transfers;

}  // namespace primlib::testing
