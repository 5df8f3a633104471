// A server or mirror rig that a test needs and that did not start.
//
// Thrown by a fixture's start helper, it ends the test body at once:
// GoogleTest catches what a test body throws and reports the test failed
// with this one reason, and no later step of the body reads what was never
// started. TearDown still runs. Test code only; never thrown from a thread
// of the test's own.
#pragma once

#include <stdexcept>
#include <string>

namespace testsupport {

class StartFailure : public std::runtime_error {
public:
    explicit StartFailure(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace testsupport
