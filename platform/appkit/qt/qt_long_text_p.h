// Texts too long for the window that shows them, and the width of an
// alert. Qt sizes a message box after its first line alone: an alert titled
// "ERROR" came out some 170 pixels wide, a path in it broke at every "/",
// and the window manager cut the title short. A word wider than the screen
// (a URL of thousands of characters) was cut off at the right edge, in the
// alert and in the progress notice, whose count of seconds then never showed.
#pragma once

#include <QString>

class QFontMetrics;
class QMessageBox;

namespace ns::toolkit::qt {

/// `text` whole when it fits in `width` pixels, else with its widest word (a
/// URL) elided in the middle to the room the other words leave it, a dozen
/// characters at the least: the words around it (what goes on, a count at
/// the end) stay whole. Wider than `width` only when those words are.
QString elideWidestWord(const QString& text, const QFontMetrics& metrics, int width);

/// Shows `message` in `box` (as its text, or under the title when `titled`)
/// at a width that holds the window title and the message's longest line up
/// to a share of the screen, beyond which lines wrap; words wider than that
/// are elided in the middle, and the whole message is then the box's
/// details, where it wraps anywhere and can be read and copied.
void setAlertMessage(QMessageBox& box, const QString& message, bool titled);

}  // namespace ns::toolkit::qt
