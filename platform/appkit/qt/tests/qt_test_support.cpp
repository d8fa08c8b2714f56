#include "qt_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <QString>
#include <QtGlobal>

#include "platform/foundation/tests/temporary_folder.h"

namespace qttest {

namespace {

QtMessageHandler g_previous = nullptr;

// The offscreen platform notes every window feature it lacks (raising,
// grabbing the keyboard); that says nothing about the tests.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (g_previous) g_previous(type, context, message);
}

// Qt keeps its runtime files in XDG_RUNTIME_DIR, or else in a folder it
// makes in TMPDIR and leaves there, and its file dialog keeps the last
// folder in the user's configuration (QtProject.conf). The tests give Qt a
// folder of their own for both, so that nothing is left in TMPDIR or in the
// developer's home.
class PrivateQtFolders final : public ::testing::Environment {
public:
    void SetUp() override {
        m_folder = std::make_unique<ns::testing::TemporaryFolder>("qt-session");
        // A runtime folder must be its owner's alone, or Qt refuses it.
        const std::string runtime = *m_folder / "runtime";
        if (::mkdir(runtime.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make the runtime folder " + runtime + ": " + std::strerror(errno));
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_folder->mkdir("config").c_str(), 1);
    }
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<ns::testing::TemporaryFolder> m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_privateQtFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateQtFolders);

}  // namespace

std::unique_ptr<ns::toolkit::Backend> makeBackend() {
    static int argc = 1;
    static char name[] = "qt_tests";
    static char* argv[] = {name, nullptr};
    static const bool quiet = [] {
        // Run from a desktop shell too, the tests draw offscreen: no window
        // pops up and nothing depends on the desktop's settings.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        g_previous = qInstallMessageHandler(quietOffscreenNotes);
        return true;
    }();
    (void)quiet;
    return ns::toolkit::makeQtBackend(argc, argv);
}

}  // namespace qttest

// Read by LeakSanitizer at start-up in the sanitizer build: fontconfig, which
// Qt uses to find fonts, keeps a cache for the life of the process that it
// never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
