// The toolkit contract: the promises every backend keeps, written once as a
// GoogleTest suite and run against each backend.
//
// A backend's test executable links `toolkit_contract` and instantiates the
// suite with a harness of its own:
//
//     class HeadlessHarness : public ns::toolkit::contract::Harness { ... };
//     SIGNBOX_TOOLKIT_CONTRACT(Headless, [] { return std::make_unique<HeadlessHarness>(); });
//
// The suite installs the backend that the harness makes for every test (with
// setBackend), plays the user through the harness's driver and observes only
// through the common layer: the handles of view.h, NSApp(), the alert and
// file panel functions, interface loading and the transcript. It knows no
// backend's own types.
//
// The driver must play each queued step when the program waits for the user,
// as user_step.h describes, and resolve a step's control by name among the
// controls of the window of the innermost modal session (a modal session
// takes every event, so no other window's control can be operated). Every
// step that cannot be carried out throws UserStepError, which must pass out
// of runModalForWindow, runAlert and runFilePanel with the sessions unwound.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/automation/user_step.h"

namespace ns::toolkit::contract {

class Harness {
public:
    virtual ~Harness() = default;

    /// A fresh backend for one test; the suite installs it with setBackend.
    virtual std::unique_ptr<Backend> makeBackend() = 0;
    /// The driver that plays the user on `backend`, one that makeBackend made.
    virtual UserDriver& driverOf(Backend& backend) = 0;
    /// Delivers whatever the backend has queued (posted events, deferred
    /// signals), so that an action sent late by a program change would be
    /// seen before the suite checks that none was sent.
    virtual void processPendingEvents(Backend& backend) { backend.processEvents(); }
    /// The interface file the suite loads; by default the suite's own
    /// contract.ui from the source tree.
    virtual std::string interfacePath() const;
};

/// One instantiation's parameter: a name for messages and the factory of its
/// harness, called once per test.
struct HarnessFactory {
    std::string name;
    std::function<std::unique_ptr<Harness>()> make;
};
inline void PrintTo(const HarnessFactory& f, std::ostream* os) { *os << f.name; }

/// The suite's fixture. Tests see the backend installed and an empty
/// transcript, and the backend is dropped again after each test.
class ToolkitContract : public ::testing::TestWithParam<HarnessFactory> {
protected:
    void SetUp() override;
    void TearDown() override;

    Harness& harness() { return *m_harness; }
    Backend& installedBackend() { return *m_backend; }
    UserDriver& driver() { return harness().driverOf(*m_backend); }
    void processPendingEvents() { harness().processPendingEvents(*m_backend); }

private:
    std::unique_ptr<Harness> m_harness;
    Backend* m_backend = nullptr;
};

/// Referenced by SIGNBOX_TOOLKIT_CONTRACT so that the linker keeps the suite's
/// tests, which live in a static library and are reached by nothing else.
int toolkitContractLinkAnchor();

}  // namespace ns::toolkit::contract

/// Runs the toolkit contract suite for one backend: `Name` labels the
/// instantiation, `factory` is a callable returning unique_ptr<Harness>.
#define SIGNBOX_TOOLKIT_CONTRACT(Name, factory)                                                    \
    [[maybe_unused]] static const int Name##_toolkitContractAnchor =                               \
        ::ns::toolkit::contract::toolkitContractLinkAnchor();                                      \
    using ::ns::toolkit::contract::ToolkitContract;                                                \
    INSTANTIATE_TEST_SUITE_P(Name, ToolkitContract,                                                \
                             ::testing::Values(::ns::toolkit::contract::HarnessFactory{#Name, factory}), \
                             [](const auto& info) { return info.param.name; })
