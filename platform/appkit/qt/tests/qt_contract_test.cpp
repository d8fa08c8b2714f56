// The toolkit contract, run against the Qt backend on real widgets.
#include "platform/appkit/contract/toolkit_contract.h"
#include "platform/appkit/qt/tests/qt_test_support.h"

namespace {

class QtHarness : public ns::toolkit::contract::Harness {
public:
    std::unique_ptr<ns::toolkit::Backend> makeBackend() override { return qttest::makeBackend(); }
    ns::toolkit::UserDriver& driverOf(ns::toolkit::Backend& backend) override {
        return *ns::toolkit::qtDriverOf(backend);
    }
};

}  // namespace

SIGNBOX_TOOLKIT_CONTRACT(Qt, [] { return std::make_unique<QtHarness>(); });
