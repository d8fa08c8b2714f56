#include "platform/appkit/qt/qt_long_text_p.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace ns::toolkit::qt {

namespace {

// Of the screen's width, the share an alert's text may take before it wraps.
constexpr double kWidestShareOfScreen = 0.5;
// Wide enough for a sentence and a short path at the least, in characters.
constexpr int kNarrowestCharacters = 44;
// Room beside the title for the window manager's icon and buttons.
constexpr int kTitleBarExtras = 160;
// What the box keeps beside its text: its margins and the column of the
// icon, which stays even when the alert shows none.
constexpr int kTextInset = 48;

}  // namespace

QString elideWidestWord(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    QStringList words = text.split(u' ');
    qsizetype widest = 0;
    for (qsizetype i = 1; i < words.size(); ++i)
        if (metrics.horizontalAdvance(words[i]) > metrics.horizontalAdvance(words[widest])) widest = i;
    const int rest = metrics.horizontalAdvance(text) - metrics.horizontalAdvance(words[widest]);
    // The word keeps a few characters of each end at the least.
    const int budget = std::max(width - rest, metrics.averageCharWidth() * 12);
    words[widest] = metrics.elidedText(words[widest], Qt::ElideMiddle, budget);
    return words.join(u' ');
}

void setAlertMessage(QMessageBox& box, const QString& message, bool titled) {
    const QFontMetrics metrics(box.font());
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int narrowest = metrics.averageCharWidth() * kNarrowestCharacters;
    const int widest = std::max(narrowest, static_cast<int>(screenWidth * kWidestShareOfScreen));

    // A line with a word wider than the alert may be keeps that word to the
    // room the rest of the line leaves, a little short of the widest line,
    // so that the label, narrower than the box by its margins, shows the
    // line whole; the label wraps what is long for other reasons.
    const int room = widest * 9 / 10;
    bool elided = false;
    QStringList lines = message.split(u'\n');
    for (QString& line : lines) {
        auto widestWord = [&] {
            int w = 0;
            for (const QString& word : line.split(u' ')) w = std::max(w, metrics.horizontalAdvance(word));
            return w;
        };
        if (widestWord() <= room) continue;
        elided = true;
        // Another word as long is shortened on its own, to the whole room.
        QStringList words = elideWidestWord(line, metrics, room).split(u' ');
        for (QString& word : words)
            if (metrics.horizontalAdvance(word) > room) word = metrics.elidedText(word, Qt::ElideMiddle, room);
        line = words.join(u' ');
    }
    const QString shown = lines.join(u'\n');
    if (titled)
        box.setInformativeText(shown);
    else
        box.setText(shown);
    if (elided) box.setDetailedText(message);

    int longestLine = 0;
    for (const QString& line : shown.split(u'\n')) longestLine = std::max(longestLine, metrics.horizontalAdvance(line));
    const QFontMetrics titleMetrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int title = titleMetrics.horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    const int width = std::clamp(std::max(longestLine, title), narrowest, widest);
    // A message box takes no minimum width of its own; a spacer across its
    // grid does the same, and it still wraps the text beyond it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width + kTextInset, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.setAccessibleDescription(message);
}

}  // namespace ns::toolkit::qt
