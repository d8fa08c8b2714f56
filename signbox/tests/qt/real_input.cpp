#include "signbox/tests/qt/real_input.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace qttest {

namespace {

constexpr int kPatienceMs = 10000;

QWindow* focusWindow() {
    // An open list holds the keyboard, as it does on an X11 desktop: the keys
    // go to its window, and pass Qt's shortcuts on their way to it.
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->windowHandle();
    // The window in front: the innermost modal one. A window manager makes
    // a window that opens the active one; the offscreen platform does not
    // always, so it is done here as the window manager would.
    QWidget* front = QApplication::activeModalWidget();
    if (!front) front = QApplication::activeWindow();
    if (!front) return QGuiApplication::focusWindow();
    if (!front->isActiveWindow()) {
        front->activateWindow();
        if (!QTest::qWaitForWindowActive(front)) return nullptr;
    }
    return front->windowHandle();
}

}  // namespace

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = focusWindow();
    ASSERT_NE(window, nullptr) << "no window has the keyboard focus";
    QTest::keyClick(window, key, modifiers);
}

void typeKeys(const QString& text) {
    for (QChar c : text) {
        QWindow* window = focusWindow();
        ASSERT_NE(window, nullptr) << "no window has the keyboard focus";
        QTest::keyClick(window, c.toLatin1());
    }
}

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kPatienceMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QWidget* shownTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName)) return w;
    return nullptr;
}

}  // namespace qttest
