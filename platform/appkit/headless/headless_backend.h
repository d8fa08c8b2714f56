// The headless toolkit: complete and in memory, for tests and scripted use.
// Interface files build HeadlessWindow and its controls; modal sessions,
// alerts and file panels are played by the backend's user (the automation's
// driver, automation/headless_driver.h), which stands in
// for the user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/headless/headless_views.h"
#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit::headless {

struct UiWidget;

/// Whoever plays the user of the headless toolkit: the automation's driver.
/// Without one every wait for the user fails, since nobody could answer it.
class HeadlessUser {
public:
    virtual ~HeadlessUser() = default;
    /// Plays steps in the modal session on `window` until `stopped` turns true.
    virtual void playSession(HeadlessWindow& window, const bool& stopped) = 0;
    virtual int answerAlert(const AlertRequest& request) = 0;
    virtual FilePanelResponse answerFilePanel(const FilePanelRequest& request) = 0;
    /// Whether the user cancels the progress notice that shows now.
    virtual bool takeProgressCancel() = 0;
};

class HeadlessBackend : public Backend {
public:
    std::string name() const override { return "headless"; }

    Result<LoadedInterface> loadInterface(const std::string& path) override;

    int runModalForWindow(WindowImpl& window) override;
    void stopModalWithCode(int code) override;
    int modalDepth() const override { return static_cast<int>(m_sessions.size()); }

    int runAlert(const AlertRequest& request) override;
    FilePanelResponse runFilePanel(const FilePanelRequest& request) override;

    ProgressReply showProgress(const std::string& text) override;

    /// The user installed with setUser; null when there is none.
    HeadlessUser* user() const { return m_user.get(); }
    void setUser(std::unique_ptr<HeadlessUser> user) { m_user = std::move(user); }

    /// Every window this backend made, in the order they were loaded.
    const std::vector<std::shared_ptr<HeadlessWindow>>& windows() const { return m_windows; }
    /// Every window and control this backend made: each window followed by
    /// its controls.
    std::vector<std::shared_ptr<HeadlessView>> allViews() const;
    /// The window or control named `name`: looked up first in the window of
    /// the innermost modal session, then in the windows from the latest
    /// loaded back. Null when there is none.
    std::shared_ptr<HeadlessView> viewNamed(const std::string& name) const;
    /// The window of the innermost modal session; null when none runs.
    HeadlessWindow* modalWindow() const;

    /// What happened on screen, in order: windows shown and hidden, modal
    /// sessions begun and ended, alerts and panels run, progress notices.
    const std::vector<std::string>& events() const { return *m_events; }
    void clearEvents() { m_events->clear(); }
    /// The progress notice showing now; empty when none.
    const std::string& progressText() const { return m_progress; }

private:
    struct Session {
        HeadlessWindow* window;
        bool stopped = false;
        int code = 0;
    };

    void buildChildren(const UiWidget& widget, LoadedInterface& out, const std::shared_ptr<HeadlessWindow>& window);

    /// The user, which nobody else can be.
    HeadlessUser& requireUser() const;

    std::unique_ptr<HeadlessUser> m_user;
    std::vector<std::shared_ptr<HeadlessWindow>> m_windows;
    // Innermost last; each points into the frame of its runModalForWindow.
    std::vector<Session*> m_sessions;
    // Shared with the windows, which note their own showing and hiding.
    std::shared_ptr<std::vector<std::string>> m_events = std::make_shared<std::vector<std::string>>();
    std::string m_progress;
    bool m_progressCancelled = false;
};

}  // namespace ns::toolkit::headless
