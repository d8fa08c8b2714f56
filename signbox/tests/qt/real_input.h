// Keys and clicks as the window system delivers them: to the window that has
// the keyboard focus (or a list that is open over it), through Qt's own
// dispatch, so that a key meets whatever would meet it at the screen: an
// open list, a shortcut, a dialog's default button.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

namespace qttest {

/// Presses and releases `key` in the window that has the keyboard focus.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

/// Types `text` (ASCII) key by key into the window that has the focus.
void typeKeys(const QString& text);

/// Lets events through until `done` holds, for at most ten seconds (a
/// bound for a loaded machine, not a time anything is expected to take).
/// Answers whether it came to hold.
bool waitUntil(const std::function<bool()>& done);

/// The visible top-level window named `objectName`; null when none shows.
QWidget* shownTopLevel(const char* objectName);

}  // namespace qttest
