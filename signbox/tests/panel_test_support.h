// What the panel's tests share: a temporary home with its own defaults, the
// real Signbox bundle, the panel created by name as the framework creates it,
// an adaptor that accepts or rejects as a test says, and the headless toolkit
// playing the user.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/automation/user_step.h"
#include "platform/appkit/view.h"
#include "platform/dqaccess/adaptor.h"
#include "platform/dqaccess/signbox.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/values/value.h"

namespace ns {
// Readable failure messages for property-list values.
void PrintTo(const Value& value, std::ostream* os);
void PrintTo(const Dictionary& dictionary, std::ostream* os);
}  // namespace ns

namespace signbox::test {

using ns::toolkit::UserStep;
using Steps = std::vector<UserStep>;

using TempDir = ns::testing::TemporaryFolder;

/// An adaptor of the tests' own: each assertion takes the next verdict, and
/// accepts when none is left.
class TestAdaptor : public dq::Adaptor {
public:
    using Verdict = std::function<void()>;  // returns to accept, throws to reject

    std::string adaptorName() const override { return "JDBC"; }
    void assertConnectionDictionaryIsValid() override;

    void thenReject(Verdict verdict) { m_verdicts.push_back(std::move(verdict)); }
    void thenAccept() { m_verdicts.push_back([] {}); }

    /// The dictionary the adaptor held at each assertion.
    std::vector<std::optional<ns::Dictionary>> asserted;

private:
    std::deque<Verdict> m_verdicts;
};

/// Every log line of the process since the tests started.
const std::vector<std::string>& capturedLogLines();
/// The log lines since the last call of this function.
std::vector<std::string> takeLogLines();

/// The path of the Signbox bundle in the build tree.
std::string signboxBundlePath();

/// Parses OpenStep or XML text; fails the test when it does not parse.
ns::Value plistValue(std::string_view text);
ns::Dictionary plistDictionary(std::string_view text);

/// The panel's tests: a fresh home and defaults directory, a fresh headless
/// toolkit, the bundle loaded, and the panel created on demand.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Stores a persistent domain as the defaults keep it, before the panel
    /// reads it (or between two panels, as another run of the host would).
    void storeDomain(const std::string& name, const ns::Dictionary& domain);
    /// The domain as its file holds it now; none when there is no file.
    std::optional<ns::Dictionary> storedDomain(const std::string& name) const;
    /// The saved template set; none when nothing was saved.
    std::optional<ns::Value> savedTemplates() const;
    std::string domainPath(const std::string& name) const;
    /// Starts the defaults afresh from their files, as a new process does.
    void restartDefaults(const std::vector<std::string>& arguments = {});

    /// Creates a panel by class name through the registry, as the framework
    /// does, and makes it the one the helpers below work on.
    dq::Signbox& createPanel();
    dq::Signbox& panel();
    ns::InterfaceOwner& owner();

    /// Runs the panel for `adaptor` while the user plays `steps`; the steps
    /// must all be used.
    std::optional<ns::Dictionary> run(TestAdaptor& adaptor, Steps steps, bool validate = false,
                                      bool allowsCreation = false);

    ns::toolkit::headless::HeadlessBackend& toolkit() { return *m_backend; }
    ns::View view(const std::string& name) const;
    ns::TextField field(const std::string& name) const { return ns::TextField(view(name)); }
    ns::Button button(const std::string& name) const { return ns::Button(view(name)); }
    ns::PopUpButton popup() const { return ns::PopUpButton(view("templatePopup")); }
    ns::Window window() const { return ns::Window(view("jdbcPanel")); }
    /// The texts of the seven form fields, keyed by their connection keys.
    ns::Dictionary formTexts() const;
    std::vector<std::string> popupTitles() const { return popup().itemTitles(); }
    /// The template items after the placeholder item, sorted, since the set's
    /// order is its own.
    std::vector<std::string> templateNames() const;
    const std::vector<ns::toolkit::AlertRequest>& alerts() const;
    const std::vector<ns::toolkit::FilePanelRequest>& filePanels() const;

    static UserStep confirm() { return UserStep::click("connectButton"); }
    static UserStep cancel() { return UserStep::click("cancelButton"); }
    /// Runs the panel with `steps`, as the user works in it, and cancels at
    /// the end.
    void play(Steps steps) {
        steps.push_back(cancel());
        TestAdaptor adaptor;
        run(adaptor, std::move(steps));
    }
    static UserStep choose(const std::string& title) { return UserStep::chooseItemTitled("templatePopup", title); }
    static UserStep typeInto(const std::string& field, const std::string& text) {
        return UserStep::type(field, text);
    }
    static UserStep check(std::function<void()> f) { return UserStep::run(std::move(f)); }

    TempDir m_home;
    std::string m_defaultsDir;

private:
    ns::toolkit::headless::HeadlessBackend* m_backend = nullptr;
    std::vector<std::unique_ptr<ns::Object>> m_panels;
};

}  // namespace signbox::test
