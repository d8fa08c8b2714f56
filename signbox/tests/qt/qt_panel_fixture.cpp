/*
 * Prepares and clears the process-wide state a panel test runs in: environment variables, process
 * arguments, user defaults, the toolkit backend and its transcript. SetUp loads the bundle before
 * panel() looks the panel's class up by name. The panel is made only on first use, so a test can
 * still choose its language after SetUp, and window() then finds the widget by its object name.
 */
#include "signbox/tests/qt/qt_panel_fixture.h"

#include <stdlib.h>

#include <QApplication>

#include <filesystem>

#include "platform/appkit/toolkit/backend.h"
#include "platform/defaults/user_defaults.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/process_info.h"
#include "platform/runtime/class.h"
#include "platform/appkit/qt/tests/qt_test_support.h"

namespace qttest {

namespace fs = std::filesystem;

void ScriptedAdaptor::assertConnectionDictionaryIsValid() {
    // Rejected calls count too: after one thenReject, the first call throws, the second returns,
    // and assertions is 2.
    ++assertions;
    if (m_rejections.empty()) return;
    std::string reason = std::move(m_rejections.front());
    m_rejections.pop_front();
    throw ns::Exception("JDBCAdaptorException", reason);
}

void QtPanelTest::SetUp() {
    setenv("HOME", m_home.path().c_str(), 1);
    setenv("GNUSTEP_USER_DEFAULTS_DIR", (m_home.path() + "/Defaults").c_str(), 1);
    setLanguage("");
    static const char* argv[] = {"qt_tests"};
    ns::ProcessInfo::setArguments(1, argv);
    ns::UserDefaults::setApplicationDomainName("DQModeler");
    ns::UserDefaults::resetStandardUserDefaults();

    std::unique_ptr<ns::toolkit::Backend> backend = makeBackend();
    // Taken while the local pointer still owns the backend, as the move below empties it. The
    // fixture does not own the driver.
    m_driver = ns::toolkit::qtDriverOf(*backend);
    ns::toolkit::setBackend(std::move(backend));
    ns::toolkit::transcript().clear();

    const std::string bundlePath = std::string(SIGNBOX_BUNDLE_DIR) + "/Signbox.bundle";
    ns::Bundle* bundle = ns::Bundle::bundleWithPath(bundlePath);
    ASSERT_NE(bundle, nullptr) << bundlePath;
    auto loaded = bundle->load();
    ASSERT_TRUE(loaded) << loaded.error.message;
}

void QtPanelTest::TearDown() {
    // Checked before clear(), which would hide the steps left over.
    EXPECT_EQ(m_driver->pendingSteps(), 0u) << "steps left unplayed";
    m_driver->clear();
    // The panel goes while its backend is still installed.
    m_panel.reset();
    ns::toolkit::setBackend(nullptr);
    ns::toolkit::transcript().clear();
    ns::ProcessInfo::setArguments(0, nullptr);
    setLanguage("");
}

void QtPanelTest::setLanguage(const std::string& language) {
    // Either variable would override LANG if inherited from the shell.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
    if (language.empty())
        unsetenv("LANGUAGE");
    else
        setenv("LANGUAGE", language.c_str(), 1);
}

dq::Signbox& QtPanelTest::panel() {
    if (!m_panel) {
        const ns::Class* cls = ns::ClassRegistry::classNamed("JDBCSignbox");
        if (!cls) throw std::runtime_error("JDBCSignbox is not registered");
        m_panel = cls->create();
        if (!dynamic_cast<dq::Signbox*>(m_panel.get())) throw std::runtime_error("JDBCSignbox made no panel");
    }
    return dynamic_cast<dq::Signbox&>(*m_panel);
}

QWidget* QtPanelTest::window() const {
    // The panel's window is the top-level widget its interface file made;
    // the one made last belongs to this test's panel.
    QWidget* found = nullptr;
    // There is no break, so the last match in the list wins; without a match the result stays
    // null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("jdbcPanel")) found = w;
    return found;
}

}  // namespace qttest
