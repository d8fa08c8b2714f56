#include "platform/appkit/qt/qt_progress_notice_p.h"
#include "platform/appkit/qt/qt_long_text_p.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ns::toolkit::qt {

namespace {

constexpr int kNarrowestText = 320;
// Of the screen's width, the share the notice's text may take at most.
constexpr double kWidestShareOfScreen = 0.6;

}  // namespace

ProgressNotice::ProgressNotice() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QApplication::applicationDisplayName());
    // Modal while it shows, so that nothing but Cancel can reach the program
    // while the work goes on.
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("progressText"));
    m_text->setTextFormat(Qt::PlainText);  // the text names a URL from outside the program
    m_text->setMinimumWidth(kNarrowestText);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no end is known: the bar just shows that work goes on
    bar->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("progressCancelButton"));
    // Cancel is the notice's only button, and in a dialog a focused button
    // takes Enter: a second Enter after Connect, typed before the notice
    // came up, would abandon the attempt the first one started.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_text);
    layout->addWidget(bar);
    layout->addWidget(buttons);
}

void ProgressNotice::setText(const QString& text) {
    const QFontMetrics metrics(m_text->font());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? static_cast<int>(screen->availableGeometry().width() * kWidestShareOfScreen) : 640;
    // The text keeps the width it took once while the notice shows, so that
    // the notice does not change its size as the count grows by a digit.
    if (!isVisible()) m_text->setMinimumWidth(kNarrowestText);
    const int width = std::clamp(metrics.horizontalAdvance(text) + 1, m_text->minimumWidth(),
                                 std::max(widest, kNarrowestText));
    m_text->setMinimumWidth(width);
    QString shown = elideWidestWord(text, metrics, width);
    if (metrics.horizontalAdvance(shown) > width) shown = metrics.elidedText(shown, Qt::ElideMiddle, width);
    m_text->setText(shown);
    m_text->setAccessibleName(text);
    setAccessibleName(text);
}

}  // namespace ns::toolkit::qt
