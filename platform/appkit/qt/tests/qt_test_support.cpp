#include "qt_test_support.h"

#include <QString>
#include <QtGlobal>

namespace qttest {

namespace {

QtMessageHandler g_previous = nullptr;

// The offscreen platform notes every window feature it lacks (raising,
// grabbing the keyboard); that says nothing about the tests.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (g_previous) g_previous(type, context, message);
}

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
