// The toolkit contract, run against the headless backend.
#include "platform/appkit/contract/toolkit_contract.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"

namespace {

// Supplies the shared contract tests with fresh headless backends and with the driver that plays
// user steps on them.
class HeadlessHarness : public ns::toolkit::contract::Harness {
public:
    std::unique_ptr<ns::toolkit::Backend> makeBackend() override {
        return std::make_unique<ns::toolkit::headless::HeadlessBackend>();
    }
    // The cast is valid only for a backend that came from makeBackend above, which is what a
    // harness is handed.
    ns::toolkit::UserDriver& driverOf(ns::toolkit::Backend& backend) override {
        return ns::toolkit::headless::driverOf(static_cast<ns::toolkit::headless::HeadlessBackend&>(backend));
    }
};

}  // namespace

SIGNBOX_TOOLKIT_CONTRACT(Headless, [] { return std::make_unique<HeadlessHarness>(); });
