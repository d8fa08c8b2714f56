// The progress notice as a person meets it: the real JDBC adaptor, its JVM
// in the process, validates against a server that takes the connection and
// never answers, while the person presses keys on the notice. Enter, pressed
// again after Connect, must not cancel the attempt; Esc and the Cancel
// button do. A URL of 5,000 characters must leave the count of seconds in
// sight, in the notice and in the alert after it.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <chrono>
#include <memory>
#include <filesystem>

#include "host/jdbc/jdbc_adaptor.h"
#include "host/tests/test_connections.h"
#include "platform/appkit/toolkit/backend.h"
#include "signbox/tests/qt/qt_panel_fixture.h"
#include "signbox/tests/qt/real_input.h"

namespace qttest {
namespace {

using namespace std::chrono_literals;
using ns::toolkit::UserStep;

// Progress reports come about every tenth of a second; this many of them
// after the keys were pressed shows the attempt going on.
constexpr int kTicksThatShowItGoesOn = 5;

struct NoticeRun {
    int ticks = 0;             // progress reports while the notice showed
    int ticksAfterEnter = -1;  // reports after Enter was pressed on the notice
    bool cancelled = false;    // the reply the adaptor got at the end
    std::string noticeText;    // the text the adaptor gave the notice
    std::string alert;         // the alert's message after the attempt
    bool alertOnScreen = false;
    QImage alertImage;
};

class PanelValidationKeys : public QtPanelTest {
protected:
    /// A JDBC adaptor whose progress shows on the Qt notice, as the host
    /// wires it; `onTick` is called after each report.
    std::unique_ptr<jdbc::JDBCAdaptor> adaptor(const std::function<void(const std::string&)>& onTick) {
        jdbc::JDBCAdaptor::Settings settings;
        settings.timeout = 60s;  // a bound for a loaded machine: the keys end the attempt long before
        settings.progress = [onTick](const std::string& notice) {
            ns::toolkit::Backend& toolkit = ns::toolkit::backend();
            if (toolkit.showProgress(notice) == ns::toolkit::ProgressReply::Cancel) return false;
            if (notice.empty()) return true;
            toolkit.processEvents();
            onTick(notice);
            return toolkit.showProgress(notice) != ns::toolkit::ProgressReply::Cancel;
        };
        return std::make_unique<jdbc::JDBCAdaptor>(std::move(settings));
    }

    static ns::Dictionary silentConnection(const hosttest::SilentListener& server, const std::string& database) {
        return ns::Dictionary{{"protocol", "jdbc"},
                              {"subprotocol", "postgresql"},
                              {"subname", "//127.0.0.1:" + std::to_string(server.port()) + "/" + database},
                              {"JDBCDriverName", "org.postgresql.Driver"},
                              {"username", "sa"},
                              {"password", "secret"}};
    }

    /// Confirms with Enter, then plays `atNotice` on each progress report
    /// until it ends the attempt; reads the alert and cancels the panel.
    NoticeRun confirmAndWatch(const ns::Dictionary& connection,
                              const std::function<void(NoticeRun&, QWidget& notice)>& atNotice) {
        NoticeRun run;
        std::unique_ptr<jdbc::JDBCAdaptor> jdbcAdaptor = adaptor([&](const std::string& text) {
            QWidget* notice = shownTopLevel("progressWindow");
            if (!notice) return;
            ++run.ticks;
            run.noticeText = text;
            atNotice(run, *notice);
        });
        jdbcAdaptor->setConnectionDictionary(connection);
        driver().enqueue({
            UserStep::run([] {
                auto* password = QApplication::activeModalWidget()->findChild<QWidget*>("passwordField");
                ASSERT_NE(password, nullptr);
                password->setFocus(Qt::OtherFocusReason);
                pressKey(Qt::Key_Return);
            }),
            UserStep::run([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr) << "no alert after the attempt";
                run.alert = (box->detailedText().isEmpty() ? box->text() : box->detailedText()).toStdString();
                run.alertOnScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
                run.alertImage = box->grab().toImage();
                pressKey(Qt::Key_Return);
            }),
            UserStep::click("cancelButton"),
        });
        EXPECT_EQ(panel().runPanelForAdaptor(jdbcAdaptor.get(), true, false), std::nullopt);
        return run;
    }
};

TEST_F(PanelValidationKeys, EnterOnTheNoticeGoesOnAndEscOrCancelEnds) {
    hosttest::SilentListener server;
    const ns::Dictionary connection = silentConnection(server, "db");
    const std::string url = "jdbc:postgresql://127.0.0.1:" + std::to_string(server.port()) + "/db";
    for (const char* how : {"Esc", "the Cancel button"}) {
        SCOPED_TRACE(how);
        const bool escape = std::string(how) == "Esc";
        NoticeRun run = confirmAndWatch(connection, [&](NoticeRun& r, QWidget& notice) {
            if (r.ticksAfterEnter < 0) {
                // Enter twice more, as a person does who thinks the first
                // did not take.
                pressKey(Qt::Key_Return);
                pressKey(Qt::Key_Return);
                r.ticksAfterEnter = 0;
                return;
            }
            if (++r.ticksAfterEnter < kTicksThatShowItGoesOn) return;
            if (r.ticksAfterEnter > kTicksThatShowItGoesOn) return;
            if (escape) {
                pressKey(Qt::Key_Escape);
            } else {
                auto* cancel = notice.findChild<QPushButton*>(QStringLiteral("progressCancelButton"));
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        EXPECT_GE(run.ticksAfterEnter, kTicksThatShowItGoesOn) << "Enter on the notice ended the attempt";
        EXPECT_EQ(run.alert, jdbc::cancelledReason(url));
    }
}

TEST_F(PanelValidationKeys, AVeryLongURLLeavesTheCountInSight) {
    hosttest::SilentListener server;
    const std::string database(5000, 'd');
    const ns::Dictionary connection = silentConnection(server, database);
    const std::string shots = std::string(getenv("HOME")) + "/shots";
    QDir().mkpath(QString::fromStdString(shots));
    QString shownText;
    QRect textGeometry, noticeGeometry;
    int neededWidth = 0;
    bool savedNotice = false;
    NoticeRun run = confirmAndWatch(connection, [&](NoticeRun& r, QWidget& notice) {
        if (r.ticks < 3) return;  // the count has moved on from 0 s by then
        if (r.ticks > 3) return;
        auto* text = notice.findChild<QLabel*>(QStringLiteral("progressText"));
        ASSERT_NE(text, nullptr);
        shownText = text->text();
        textGeometry = QRect(text->mapTo(&notice, QPoint()), text->size());
        noticeGeometry = notice.frameGeometry();
        neededWidth = text->fontMetrics().horizontalAdvance(shownText);
        const QImage image = notice.grab().toImage();
        savedNotice = !image.isNull() && image.save(QString::fromStdString(shots + "/notice.png"));
        pressKey(Qt::Key_Escape);
    });
    ASSERT_FALSE(run.noticeText.empty());
    EXPECT_TRUE(savedNotice) << "no screenshot of the notice";
    EXPECT_TRUE(QImage(QString::fromStdString(shots + "/notice.png")).width() > 0);
    // The count closes the text as the adaptor wrote it, and the notice
    // shows that end within the label, within the notice, within the screen.
    const std::string count = run.noticeText.substr(run.noticeText.rfind(" \u2014 "));
    EXPECT_TRUE(shownText.endsWith(QString::fromStdString(count))) << shownText.toStdString();
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Connecting to jdbc:postgresql:"))) << shownText.toStdString();
    EXPECT_LE(neededWidth, textGeometry.width()) << "the text is cut at the label's edge";
    EXPECT_LE(textGeometry.right(), noticeGeometry.width());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(noticeGeometry)) << "the notice leaves the screen";
    // The alert fits on the screen and has the whole reason in its details.
    EXPECT_TRUE(run.alertOnScreen) << "the alert leaves the screen";
    EXPECT_TRUE(run.alertImage.save(QString::fromStdString(shots + "/alert.png")));
    EXPECT_NE(run.alert.find(database), std::string::npos);
}

}  // namespace
}  // namespace qttest
