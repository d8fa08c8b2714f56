#include "platform/appkit/qt/qt_long_text_p.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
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

QString elideLongWords(const QString& text, const QFontMetrics& metrics, int width, bool* elided) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    auto takeWord = [&](qsizetype end) {
        const QString word = text.mid(at, end - at);
        if (metrics.horizontalAdvance(word) > width) {
            out += metrics.elidedText(word, Qt::ElideMiddle, width);
            if (elided) *elided = true;
        } else {
            out += word;
        }
    };
    for (QRegularExpressionMatchIterator it = blanks.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch blank = it.next();
        takeWord(blank.capturedStart());
        out += blank.captured();
        at = blank.capturedEnd();
    }
    takeWord(text.size());
    return out;
}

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
    const QString shortened = words.join(u' ');
    return metrics.horizontalAdvance(shortened) <= width ? shortened
                                                         : metrics.elidedText(shortened, Qt::ElideMiddle, width);
}

void setAlertMessage(QMessageBox& box, const QString& message, bool titled) {
    const QFontMetrics metrics(box.font());
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int narrowest = metrics.averageCharWidth() * kNarrowestCharacters;
    const int widest = std::max(narrowest, static_cast<int>(screenWidth * kWidestShareOfScreen));

    bool elided = false;
    // Elided a little short of the widest line, so that the label, narrower
    // than the box by its margins, never wraps an elided word again.
    const QString shown = elideLongWords(message, metrics, widest * 9 / 10, &elided);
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
