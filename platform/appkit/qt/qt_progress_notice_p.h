// The notice shown while long work runs: its text, a busy bar, and Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace ns::toolkit::qt {

/// A modal dialog that is shown, never executed: the work it stands for runs
/// on the main thread and lets the events through. Cancel and Esc reject it;
/// Enter does nothing, since the notice asks nothing to confirm.
class ProgressNotice final : public QDialog {
public:
    ProgressNotice();

    /// Shows `text` whole, or, when it is wider than the notice may be,
    /// with its middle elided: its start and its end (the seconds counted)
    /// stay in sight. Assistive tools get the whole text.
    void setText(const QString& text);
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_text;
    QPushButton* m_cancel;
};

}  // namespace ns::toolkit::qt
