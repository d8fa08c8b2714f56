// The real panel on the Qt backend: a temporary home with its own defaults,
// the Signbox bundle from the build tree, the panel created by class name as
// the framework creates it, and Qt's driver playing the user.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/appkit/automation/user_step.h"
#include "platform/dqaccess/adaptor.h"
#include "platform/dqaccess/signbox.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/values/value.h"

namespace qttest {

/// An adaptor that takes the next verdict at each assertion and accepts when
/// none is left.
class ScriptedAdaptor : public dq::Adaptor {
public:
    std::string adaptorName() const override { return "JDBC"; }
    void assertConnectionDictionaryIsValid() override;
    /// The next assertion raises with `reason`.
    void thenReject(std::string reason) { m_rejections.push_back(std::move(reason)); }
    int assertions = 0;

private:
    std::deque<std::string> m_rejections;
};

class QtPanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Switches the user's language before the panel is created ("de", or
    /// empty for the default, English).
    void setLanguage(const std::string& language);
    /// The panel, created on first use.
    dq::Signbox& panel();
    ns::toolkit::UserDriver& driver() { return *m_driver; }
    /// The panel's window; null before the panel is created.
    QWidget* window() const;
    template <class W = QWidget>
    W* control(const char* name) const {
        QWidget* w = window();
        return w ? w->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }

private:
    ns::testing::TemporaryFolder m_home{"qt"};
    ns::toolkit::UserDriver* m_driver = nullptr;
    std::unique_ptr<ns::Object> m_panel;
};

}  // namespace qttest
