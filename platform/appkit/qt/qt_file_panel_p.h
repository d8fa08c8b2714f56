// The open and save panels on Qt's own file dialog. One dialog of each kind
// serves every run, so the folder and the view the user left stay for the
// next run, as the shared panels of the toolkit promise.
#pragma once

#include <QFileDialog>
#include <QStringList>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit::qt {

class FilePanelDialog final : public QFileDialog {
public:
    explicit FilePanelDialog(FilePanelRequest::Type type);

    /// Sets the dialog up for one run.
    void configure(const FilePanelRequest& request);
    const FilePanelRequest& request() const { return m_request; }
    /// What the user chose in the last run; empty unless it ended with OK.
    const QStringList& chosenPaths() const { return m_chosen; }

    /// Whether `path` is something this run lets the user choose.
    bool offers(const QString& path) const;

    void accept() override;
    void done(int result) override;

private:
    void clearChoice();
    void dropStaleSelection();
    void hideCompletions();

    FilePanelRequest m_request;
    QStringList m_chosen;
};

}  // namespace ns::toolkit::qt
