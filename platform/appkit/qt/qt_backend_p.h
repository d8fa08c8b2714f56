// The Qt backend's inner types, shared by its sources and its tests.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit::qt {

/// The dynamic property that tells which answer an alert's button gives.
inline constexpr char kAlertReturnProperty[] = "nsAlertReturn";

class FilePanelDialog;
class ProgressNotice;

/// One call of the program that waits for the user: a modal session on a
/// window, an alert, or a file panel. They nest, innermost last.
struct ModalWait {
    enum class Kind { Session, Alert, OpenPanel, SavePanel };
    Kind kind = Kind::Session;
    std::uint64_t serial = 0;
    QPointer<QWidget> widget;  // the session's window, the message box or the file dialog
    int code = kModalAbortCode;
    bool ended = false;
    /// Ends the wait at once; its call then returns.
    std::function<void()> end;
};

/// Whoever plays the user on the real widgets instead of a person: the
/// automation's driver. The backend tells it when the program starts to wait.
class QtUser {
public:
    virtual ~QtUser() = default;
    /// The program has begun to wait in `wait`.
    virtual void waitBegan(const ModalWait& wait) = 0;
    /// The progress notice is showing, with `cancel` as its Cancel button.
    virtual void progressShown(QWidget& cancel) = 0;
};

class QtBackend final : public Backend {
public:
    QtBackend();
    ~QtBackend() override;

    std::string name() const override { return "qt"; }
    Result<LoadedInterface> loadInterface(const std::string& path) override;
    int runModalForWindow(WindowImpl& window) override;
    void stopModalWithCode(int code) override;
    int modalDepth() const override;
    int runAlert(const AlertRequest& request) override;
    FilePanelResponse runFilePanel(const FilePanelRequest& request) override;
    ProgressReply showProgress(const std::string& text) override;
    void processEvents() override;

    /// The user installed with setUser; null while a person operates the
    /// windows.
    QtUser* user() const { return m_user.get(); }
    void setUser(std::unique_ptr<QtUser> user) { m_user = std::move(user); }

    /// The backend made last and not yet destroyed; null when there is none.
    static QtBackend* current();

    /// The innermost wait; null when the program waits for nothing.
    ModalWait* innermostWait() const { return m_waits.empty() ? nullptr : m_waits.back(); }
    /// Whether `window` runs one of the sessions under way.
    bool isSessionWindow(const QWidget* window) const;
    /// Keeps an exception raised inside Qt's event dispatch and ends the
    /// innermost wait, which rethrows it to its caller. Only the first of
    /// several is kept: the rest follow from it.
    void deferException(std::exception_ptr error);
    bool hasDeferredException() const { return static_cast<bool>(m_deferred); }

private:
    /// Runs `exec` as the wait `wait`, innermost while it runs, and rethrows
    /// an exception deferred meanwhile.
    void runWait(ModalWait& wait, const std::function<void()>& exec);
    /// The window alerts and file panels are shown over: the window of the
    /// innermost session while it is on screen.
    QWidget* dialogParent() const;
    FilePanelDialog& filePanel(FilePanelRequest::Type type);

    /// A loaded interface file: its widgets and the handles of its objects.
    struct LoadedTree {
        std::unique_ptr<QWidget> root;
        std::vector<std::shared_ptr<ViewImpl>> views;
    };

    // Declared first, so they go last: the file panels and the progress
    // window may sit over these windows.
    std::vector<LoadedTree> m_trees;
    std::vector<ModalWait*> m_waits;
    std::uint64_t m_nextSerial = 1;
    std::exception_ptr m_deferred;
    std::unique_ptr<QtUser> m_user;
    std::unique_ptr<FilePanelDialog> m_openPanel;
    std::unique_ptr<FilePanelDialog> m_savePanel;
    std::unique_ptr<ProgressNotice> m_progress;
    bool m_progressCancelled = false;
};

}  // namespace ns::toolkit::qt
