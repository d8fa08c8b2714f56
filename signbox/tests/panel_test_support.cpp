/*
 * Gives each test a private home, a headless toolkit and the loaded bundle, then plays queued user
 * steps against a panel made through the class registry. SetUp points the environment at the
 * temporary home before the defaults are read, and run queues the steps before the panel starts,
 * since the panel's run consumes them. Log lines, the toolkit's transcript and the process
 * arguments are shared by the whole process, so SetUp and TearDown reset what one test could leave
 * to the next. Stored domains are written and read as files, with the defaults restarted after a
 * write.
 */
#include "panel_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/appkit/toolkit/backend.h"
#include "platform/dqaccess/connection_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_info.h"
#include "platform/plist/plist.h"
#include "platform/runtime/class.h"

namespace ns {
// GoogleTest finds these printers by argument-dependent lookup, so they must stay in the namespace
// of the types they print.
void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
void PrintTo(const Dictionary& dictionary, std::ostream* os) { *os << Value(dictionary).description(); }
}  // namespace ns

namespace signbox::test {

namespace fs = std::filesystem;

// Records the dictionary before any verdict, so rejected attempts are listed too. After a single
// thenReject, the first call throws and the second accepts, as the queue is then empty.
void TestAdaptor::assertConnectionDictionaryIsValid() {
    asserted.push_back(connectionDictionary());
    if (m_verdicts.empty()) return;
    // Taken off the queue before it is called, because a verdict may throw; left in place, it
    // would reject the next attempt as well.
    Verdict verdict = std::move(m_verdicts.front());
    m_verdicts.pop_front();
    verdict();
}

namespace {

// Lines are not removed once read; taken is the index of the first one takeLogLines has yet to
// hand out.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t taken = 0;
};

// Created on first use, so the initializer below can log before main, and never deleted, so lines
// logged while the process shuts down still have a place to go.
LogCapture& logCapture() {
    static LogCapture* capture = new LogCapture;
    return *capture;
}

// Installed before main, so that the class hook's line is seen whichever
// test first touches the class.
const bool logCaptureInstalled = [] {
    ns::setLogSink([](std::string_view message) {
        std::lock_guard lock(logCapture().mutex);
        logCapture().lines.emplace_back(message);
    });
    return true;
}();

}  // namespace

const std::vector<std::string>& capturedLogLines() { return logCapture().lines; }

// With five lines logged and taken at 3, it returns the last two and moves taken to 5; a second
// call right after returns none.
std::vector<std::string> takeLogLines() {
    LogCapture& c = logCapture();
    std::lock_guard lock(c.mutex);
    std::vector<std::string> lines(c.lines.begin() + static_cast<std::ptrdiff_t>(c.taken), c.lines.end());
    c.taken = c.lines.size();
    return lines;
}

std::string signboxBundlePath() { return std::string(SIGNBOX_BUNDLE_DIR) + "/Signbox.bundle"; }

// Uses EXPECT because the fatal ASSERT macros need a function returning void. The caller therefore
// goes on with an empty value after the failure is noted.
ns::Value plistValue(std::string_view text) {
    ns::plist::Result<ns::Value> result = ns::plist::parse(text);
    EXPECT_TRUE(result) << result.error.text();
    return result ? *result.value : ns::Value();
}

ns::Dictionary plistDictionary(std::string_view text) {
    ns::Value v = plistValue(text);
    EXPECT_TRUE(v.isDictionary()) << text;
    return v.dictionary() ? *v.dictionary() : ns::Dictionary();
}

void PanelTest::SetUp() {
    m_defaultsDir = m_home / "Defaults";
    setenv("HOME", m_home.path().c_str(), 1);
    setenv("GNUSTEP_USER_DEFAULTS_DIR", m_defaultsDir.c_str(), 1);
    // English texts unless a test asks for another language.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
    // Has to follow the environment changes, so that the defaults start from the temporary folder.
    restartDefaults();

    auto backend = std::make_unique<ns::toolkit::headless::HeadlessBackend>();
    // The plain pointer is taken before ownership moves to the toolkit; the helpers use it to
    // reach the driver and the views.
    m_backend = backend.get();
    ns::toolkit::setBackend(std::move(backend));
    ns::toolkit::transcript().clear();

    ns::Bundle* bundle = ns::Bundle::bundleWithPath(signboxBundlePath());
    // A fatal failure in SetUp makes GoogleTest skip the test body, though TearDown still runs;
    // m_backend is already set by then.
    ASSERT_NE(bundle, nullptr) << signboxBundlePath();
    auto loaded = bundle->load();
    ASSERT_TRUE(loaded) << loaded.error.message;
    // Drops what loading logged, so a test's first call sees only lines of its own.
    takeLogLines();
}

void PanelTest::TearDown() {
    // Every step a test queued must have been played.
    EXPECT_EQ(ns::toolkit::headless::driverOf(*m_backend).pendingSteps(), 0u);
    // Clears steps left by a failed test.
    ns::toolkit::headless::driverOf(*m_backend).clear();
    m_panels.clear();
    ns::ProcessInfo::setArguments(0, nullptr);
}

std::string PanelTest::domainPath(const std::string& name) const { return m_defaultsDir + "/" + name + ".plist"; }

void PanelTest::storeDomain(const std::string& name, const ns::Dictionary& domain) {
    fs::create_directories(m_defaultsDir);
    auto written = ns::plist::writeToFile(ns::Value(domain), domainPath(name), ns::plist::Atomicity::Atomic);
    ASSERT_TRUE(written) << written.error.message;
    // The file was written behind the defaults' back, so they are started again to read it.
    restartDefaults();
}

std::optional<ns::Dictionary> PanelTest::storedDomain(const std::string& name) const {
    // A missing file is an ordinary answer; one that exists but does not parse fails the test.
    if (!fs::exists(domainPath(name))) return std::nullopt;
    auto domain = ns::plist::dictionaryWithContentsOfFile(domainPath(name));
    EXPECT_TRUE(domain) << domain.error.message;
    return std::move(domain.value);
}

// None covers both a missing domain file and a file without the key. It reads the file, so it
// shows what was really stored.
std::optional<ns::Value> PanelTest::savedTemplates() const {
    std::optional<ns::Dictionary> domain = storedDomain("DQModeler");
    if (!domain || !domain->contains("JDBC_LOGIN_TEMPLATES")) return std::nullopt;
    return domain->objectForKey("JDBC_LOGIN_TEMPLATES");
}

void PanelTest::restartDefaults(const std::vector<std::string>& arguments) {
    // The program name takes the first place, as in a real argument list: two arguments make a
    // count of three.
    std::vector<const char*> argv{"signbox_tests"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    ns::ProcessInfo::setArguments(static_cast<int>(argv.size()), argv.data());
    ns::UserDefaults::setApplicationDomainName("DQModeler");
    ns::UserDefaults::resetStandardUserDefaults();
}

dq::Signbox& PanelTest::createPanel() {
    const ns::Class* cls = ns::ClassRegistry::classNamed("JDBCSignbox");
    if (!cls) throw std::runtime_error("JDBCSignbox is not registered");
    std::unique_ptr<ns::Object> object = cls->create();
    // Both casts are checked here, so the reference casts in panel and owner can rely on them.
    if (!dynamic_cast<dq::Signbox*>(object.get()) || !dynamic_cast<ns::InterfaceOwner*>(object.get()))
        throw std::runtime_error("JDBCSignbox did not create a panel");
    // Earlier panels stay alive until TearDown; the helpers work on the newest. Adding it before
    // calling panel also keeps the two functions from calling each other forever.
    m_panels.push_back(std::move(object));
    return panel();
}

dq::Signbox& PanelTest::panel() {
    if (m_panels.empty()) createPanel();
    return dynamic_cast<dq::Signbox&>(*m_panels.back());
}

ns::InterfaceOwner& PanelTest::owner() { return dynamic_cast<ns::InterfaceOwner&>(panel()); }

std::optional<ns::Dictionary> PanelTest::run(TestAdaptor& adaptor, Steps steps, bool validate,
                                             bool allowsCreation) {
    dq::Signbox& p = panel();
    // Queued first because the next call returns only when the panel has ended, which takes a step
    // that confirms or cancels.
    ns::toolkit::headless::driverOf(*m_backend).enqueue(std::move(steps));
    std::optional<ns::Dictionary> result = p.runPanelForAdaptor(&adaptor, validate, allowsCreation);
    EXPECT_EQ(ns::toolkit::headless::driverOf(*m_backend).pendingSteps(), 0u) << "steps left unplayed";
    return result;
}

ns::View PanelTest::view(const std::string& name) const {
    std::shared_ptr<ns::toolkit::headless::HeadlessView> v = m_backend->viewNamed(name);
    EXPECT_TRUE(v) << "no view named " << name;
    // The new pointer shares ownership with v while pointing at its ViewImpl base.
    return ns::View(std::shared_ptr<ns::toolkit::ViewImpl>(v, static_cast<ns::toolkit::ViewImpl*>(v.get())));
}

ns::Dictionary PanelTest::formTexts() const {
    // The keys are the framework's; the fields, the interface file's names,
    // which InterfaceFileNamesEveryReferenceAndAction holds to the panel's.
    const std::pair<std::string_view, const char*> fields[] = {
        {dq::kUsernameKey, "usernameField"},       {dq::kPasswordKey, "passwordField"},
        {dq::kProtocolKey, "protocolField"},       {dq::kSubprotocolKey, "subprotocolField"},
        {dq::kDriverNameKey, "jdbcDriverField"},   {dq::kSubnameKey, "parametersField"},
        {dq::kExtraClasspathKey, "classpathField"},
    };
    ns::Dictionary texts;
    for (const auto& [key, name] : fields) texts.setObject(ns::Value(field(name).stringValue()), key);
    return texts;
}

std::vector<std::string> PanelTest::templateNames() const {
    std::vector<std::string> titles = popupTitles();
    // The placeholder is removed while it is still first; sorting earlier could move it. "Pick
    // Template", "Sybase", "Oracle" becomes "Oracle", "Sybase".
    if (!titles.empty()) titles.erase(titles.begin());
    std::sort(titles.begin(), titles.end());
    return titles;
}

const std::vector<ns::toolkit::AlertRequest>& PanelTest::alerts() const { return ns::toolkit::transcript().alerts; }
const std::vector<ns::toolkit::FilePanelRequest>& PanelTest::filePanels() const {
    return ns::toolkit::transcript().panels;
}

}  // namespace signbox::test
