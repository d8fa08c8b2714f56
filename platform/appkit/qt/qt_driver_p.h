// The user of the Qt backend: plays queued steps on the real widgets, through
// Qt's test facilities, whenever the program waits for the user, and refuses
// with a UserStepError every step a person at the screen could not take.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/automation/user_step.h"

class QWidget;

namespace ns::toolkit::qt {

class QtBackend;
struct ModalWait;

class QtDriver final : public UserDriver, public QtUser {
public:
    explicit QtDriver(QtBackend& backend);
    ~QtDriver() override;

    using UserDriver::enqueue;
    void enqueue(UserStep step) override { m_steps.push_back(std::move(step)); }
    std::size_t pendingSteps() const override { return m_steps.size(); }
    void clear() override { m_steps.clear(); }

    /// Hands the program's waits to the driver for good: each is played from
    /// the queue, and one that finds no step left fails. Until then a person
    /// operates the windows and the queue is not looked at.
    void engage() { m_engaged = true; }
    bool isEngaged() const { return m_engaged; }

    /// The program has begun to wait in `wait`: its steps are played from
    /// the event loop that the wait runs.
    void waitBegan(const ModalWait& wait) override;
    /// When the next step of the user (after any callbacks) cancels the
    /// notice, plays the steps up to it and clicks Cancel. Otherwise leaves
    /// the queue alone: the work may end on its own before the user acts.
    void progressShown(QWidget& cancel) override;

private:
    void schedule(std::uint64_t serial);
    void play(std::uint64_t serial);
    /// Whether the steps of `wait` wait for its window to become active; if
    /// so, they play again once it is.
    bool awaitActivation(const ModalWait& wait);
    void perform(const UserStep& step, ModalWait& wait);
    void operateControl(const UserStep& step, QWidget& window);
    void answerAlert(const UserStep& step, ModalWait& wait);
    void answerFilePanel(const UserStep& step, ModalWait& wait);

    QtBackend& m_backend;
    std::deque<UserStep> m_steps;
    bool m_engaged = false;
    /// The serial of the wait whose window the steps wait to be active; 0
    /// when they wait for none.
    std::uint64_t m_activationAwaited = 0;
    QMetaObject::Connection m_activation;
    /// Set when the window system did not make the window active in time:
    /// the next step plays without waiting.
    bool m_activationGivenUp = false;
    /// Set once no window has become active on a Wayland compositor: it has
    /// no keyboard, and the steps wait for no window to be active.
    bool m_noKeyboard = false;
    // Receiver of the driver's timers, so none fires after the driver is gone.
    std::unique_ptr<QObject> m_timers;
};

}  // namespace ns::toolkit::qt
