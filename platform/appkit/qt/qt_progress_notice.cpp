#include "platform/appkit/qt/qt_progress_notice_p.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ns::toolkit::qt {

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
    m_text->setMinimumWidth(320);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no end is known: the bar just shows that work goes on
    bar->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("progressCancelButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_text);
    layout->addWidget(bar);
    layout->addWidget(buttons);
}

void ProgressNotice::setText(const QString& text) {
    m_text->setText(text);
    setAccessibleName(text);
}

}  // namespace ns::toolkit::qt
