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

/// `text` with each word wider than `width` pixels elided in its middle,
/// its start and end kept; blanks and line breaks stay as they are. Sets
/// `elided` when a word was shortened.
QString elideLongWords(const QString& text, const QFontMetrics& metrics, int width, bool* elided = nullptr);

/// `text` within `width` pixels on one line: whole when it fits, else with
/// its widest word (a URL) elided in the middle, so that the words around it
/// (what goes on, and a count at the end) stay whole where there is room.
QString elideWidestWord(const QString& text, const QFontMetrics& metrics, int width);

/// Shows `message` in `box` (as its text, or under the title when `titled`)
/// at a width that holds the window title and the message's longest line up
/// to a share of the screen, beyond which lines wrap; words wider than that
/// are elided in the middle, and the whole message is then the box's
/// details, where it wraps anywhere and can be read and copied.
void setAlertMessage(QMessageBox& box, const QString& message, bool titled);

}  // namespace ns::toolkit::qt
