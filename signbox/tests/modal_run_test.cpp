// The modal run: confirm and cancel, validation by the adaptor with its
// failures shown and the panel shown again, and the codes that end a session.
#include "panel_test_support.h"
#include "platform/appkit/application.h"
#include "platform/foundation/exception.h"

namespace signbox::test {
namespace {

using ns::Dictionary;

// HostKey has no field in the form, so finding it in a result shows that keys the panel does not
// edit are carried over. There is no extraClasspath here, so the exact comparisons below also
// require that the untouched class path field adds no key.
const Dictionary kGiven{{"username", "sa"},     {"password", "hunter2"},       {"protocol", "jdbc"},
                        {"subprotocol", "test"}, {"JDBCDriverName", "t.Driver"}, {"subname", "db"},
                        {"HostKey", "kept"}};

// Takes the dictionary by value, so the shared constant stays as it is: with(kGiven, "username",
// "scott") is a copy that differs in that one entry.
Dictionary with(Dictionary d, std::string_view key, std::string value) {
    d.setObject(std::move(value), key);
    return d;
}

// Call this after the run. The description follows the dictionary the adaptor holds, and a
// validated run replaces that dictionary.
std::string logLineFor(const TestAdaptor& adaptor) {
    return "[" + adaptor.description() + " assertConnectionDictionaryIsValid]";
}

TEST_F(PanelTest, CancelReturnsNoneAndTouchesNothing) {
    createPanel();
    TestAdaptor adaptor;
    adaptor.setConnectionDictionary(kGiven);
    // Drops what creating the panel and setting the dictionary may have logged, so that the check
    // for no lines after the loop covers the two runs alone.
    takeLogLines();
    for (bool validate : {false, true}) {
        EXPECT_FALSE(run(adaptor, {typeInto("usernameField", "other"), cancel()}, validate));
        EXPECT_EQ(adaptor.connectionDictionary(), kGiven);
    }
    EXPECT_TRUE(adaptor.asserted.empty());
    EXPECT_TRUE(takeLogLines().empty());
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(window().isVisible());
}

TEST_F(PanelTest, ConfirmReturnsTheFormAndOnlyAValidationSetsTheAdaptor) {
    createPanel();
    for (bool validate : {false, true}) {
        for (bool allowsCreation : {false, true}) {
            SCOPED_TRACE(std::string(validate ? "validated" : "not validated") +
                         (allowsCreation ? ", creation allowed" : ""));
            // A new adaptor for each combination, because its recorded assertions and its
            // dictionary would otherwise carry over. The panel itself is reused for all four runs.
            TestAdaptor adaptor;
            adaptor.setConnectionDictionary(kGiven);
            takeLogLines();
            std::optional<Dictionary> result =
                run(adaptor, {typeInto("usernameField", "scott"), confirm()}, validate, allowsCreation);
            EXPECT_EQ(result, with(kGiven, "username", "scott"));
            EXPECT_FALSE(window().isVisible());
            EXPECT_TRUE(alerts().empty());
            std::vector<std::string> lines = takeLogLines();
            // Without validation the edited dictionary reaches the caller only through the return
            // value; the adaptor is neither changed nor asked, and nothing is logged.
            if (!validate) {
                EXPECT_EQ(adaptor.connectionDictionary(), kGiven);
                EXPECT_TRUE(adaptor.asserted.empty());
                EXPECT_TRUE(lines.empty());
                continue;
            }
            // The adaptor must already hold the new dictionary when it is asked to validate, which
            // is why the recorded copy equals the result too.
            EXPECT_EQ(adaptor.connectionDictionary(), result);
            ASSERT_EQ(adaptor.asserted.size(), 1u);
            EXPECT_EQ(adaptor.asserted[0], result);
            EXPECT_EQ(lines, std::vector<std::string>{logLineFor(adaptor)});
            // The adaptor's description identifies the connection, never its password.
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].find("scott"), std::string::npos);
            EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
        }
    }
}

TEST_F(PanelTest, RejectionsAreShownAndThePanelComesBackAsItWasLeft) {
    createPanel();
    TestAdaptor adaptor;
    adaptor.setConnectionDictionary(kGiven);
    // The verdict runs inside the adaptor's assertion, in the middle of the modal run, so it can
    // observe the window at that moment. Two verdicts are queued for three confirmations; the
    // third finds the queue empty and is accepted.
    adaptor.thenReject([&] {
        // The window is hidden before the failure is shown.
        EXPECT_FALSE(window().isVisible());
        throw ns::Exception("JDBCAdaptorException", "Login failed for user 'first'");
    });
    adaptor.thenReject([] { throw std::runtime_error("Network adapter could not establish the connection"); });
    takeLogLines();

    // Each rejected confirm must be followed by an answer to its alert before the form can be used
    // again. The user name goes first, second, third: two rejections, then the value that is
    // returned.
    std::optional<Dictionary> result = run(
        adaptor,
        {choose("Sybase"), typeInto("usernameField", "first"), confirm(), UserStep::answerAlert(1),
         check([&] {
             // Shown again exactly as confirmed: the form, the template and its buttons.
             EXPECT_TRUE(window().isVisible());
             EXPECT_EQ(field("usernameField").stringValue(), "first");
             EXPECT_EQ(popup().titleOfSelectedItem(), "Sybase");
             EXPECT_TRUE(button("deleteButton").isEnabled());
         }),
         typeInto("usernameField", "second"), confirm(), UserStep::answerAlert(1), typeInto("usernameField", "third"),
         confirm()},
        true);

    ASSERT_TRUE(result);
    EXPECT_EQ(*result->stringForKey("username"), "third");
    // Every attempt starts from the adaptor's dictionary as it was when the run began.
    EXPECT_EQ(*result->stringForKey("HostKey"), "kept");
    EXPECT_EQ(adaptor.connectionDictionary(), result);
    ASSERT_EQ(adaptor.asserted.size(), 3u);
    EXPECT_EQ(*adaptor.asserted[0]->stringForKey("username"), "first");
    EXPECT_EQ(*adaptor.asserted[1]->stringForKey("username"), "second");

    // Rejected attempts log their line as well, so three confirmations give three lines but only
    // two alerts.
    ASSERT_EQ(takeLogLines().size(), 3u);
    ASSERT_EQ(alerts().size(), 2u);
    // Whole requests are compared, so apart from the message each field of the alert must have its
    // default value.
    ns::toolkit::AlertRequest expected;
    expected.message = "Login failed for user 'first'";
    EXPECT_EQ(alerts()[0], expected);
    expected.message = "Network adapter could not establish the connection";
    EXPECT_EQ(alerts()[1], expected);
}

TEST_F(PanelTest, CancelAfterARejectionReturnsNoneWhileTheAdaptorKeepsTheRejectedDictionary) {
    createPanel();
    TestAdaptor adaptor;
    adaptor.setConnectionDictionary(kGiven);
    adaptor.thenReject([] { throw ns::Exception("JDBCAdaptorException", "bad password"); });
    std::optional<Dictionary> result =
        run(adaptor, {typeInto("passwordField", "wrong"), confirm(), UserStep::answerAlert(1), cancel()}, true);
    EXPECT_FALSE(result);
    // A rejection does not roll the adaptor back: its dictionary is set before the assertion and
    // stays set, even though the caller gets none.
    EXPECT_EQ(adaptor.connectionDictionary(), with(kGiven, "password", "wrong"));
    EXPECT_EQ(adaptor.asserted.size(), 1u);
}

TEST_F(PanelTest, FailureReasonsAreShownLiterally) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string shown;
    };
    // A reason used as a format string would lose its placeholders and turn "%%" into "%". An
    // empty reason stays empty and does not fall back to the text for unknown errors.
    const Case cases[] = {
        {"placeholders in the reason", [] { throw ns::Exception("E", "100% sure: %@ %d %s %%"); },
         "100% sure: %@ %d %s %%"},
        {"a standard exception", [] { throw std::invalid_argument("no suitable driver"); }, "no suitable driver"},
        {"something that is no exception", [] { throw 42; }, "An unknown error occurred."},
        {"an empty reason", [] { throw ns::Exception("E", ""); }, ""},
    };
    createPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript is shared by the runs of one test and SetUp clears it only once, so
        // without this the count of one alert would fail from the second case on.
        ns::toolkit::transcript().clear();
        TestAdaptor adaptor;
        adaptor.thenReject(c.raise);
        // The single verdict rejects the first confirm; the second meets an empty queue, so the
        // run still ends with a dictionary.
        EXPECT_TRUE(run(adaptor, {confirm(), UserStep::answerAlert(1), confirm()}, true));
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0].message, c.shown);
        EXPECT_FALSE(alerts()[0].title);
        EXPECT_FALSE(alerts()[0].defaultButton);
    }
}

TEST_F(PanelTest, AnyCodeButContinueCancels) {
    createPanel();
    for (int code : {-1001, 0, 1, -1000, -1003, 1002}) {
        SCOPED_TRACE(code);
        TestAdaptor adaptor;
        adaptor.setConnectionDictionary(kGiven);
        // The step runs inside the modal session and ends it directly, without a button.
        // Validation is on, so a code wrongly taken as a confirmation would show up in the
        // adaptor's assertions.
        EXPECT_FALSE(run(adaptor, {check([code] { ns::NSApp().stopModalWithCode(code); })}, true));
        EXPECT_EQ(adaptor.connectionDictionary(), kGiven);
        EXPECT_TRUE(adaptor.asserted.empty());
    }
}

TEST_F(PanelTest, OffersNoAdministrativeConnection) {
    createPanel();
    TestAdaptor adaptor;
    adaptor.setConnectionDictionary(kGiven);
    EXPECT_FALSE(panel().administrativeConnectionDictionaryForAdaptor(&adaptor));
    // A null adaptor must get the same answer as a real one.
    EXPECT_FALSE(panel().administrativeConnectionDictionaryForAdaptor(nullptr));
    EXPECT_EQ(adaptor.connectionDictionary(), kGiven);
    EXPECT_TRUE(alerts().empty());
}

}  // namespace
}  // namespace signbox::test
