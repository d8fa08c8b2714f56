// Masking what a driver says by comparison with what it says for decoys:
// its own words stay whole whatever the password is, and what it repeats of
// the secrets is masked whole.
#include "host/jdbc/driver_text.h"

#include <gtest/gtest.h>

#include "platform/dqaccess/url_secrets.h"

namespace {

// Each case pairs the driver's answer to the real secrets with its answer to decoys. A word that
// is the same in both is the driver's own and stays, even if it spells a secret; a word that
// differs and holds a secret or a piece of one is masked.
TEST(DriverTextComparison, KeepsTheDriversWordsAndMasksWhatItRepeats) {
    const std::string h2 = "Wrong user name or password [28000-214] (SQLState 28000)";
    struct Case {
        const char* name;
        std::string text, decoyText;
        std::vector<std::string> secrets;
        std::string shown;
    };
    // The first six cases pass the same message as both answers, so nothing may be masked although
    // every secret occurs in it. In "x user user y" against "x kqzt user y" the second word
    // differs and is masked, while the third matches and stays. "10:31:" differs from "10:31:05:"
    // but holds no secret, so it stays too. Answers without a common word give nothing to line up,
    // so there the secret is masked wherever it occurs.
    const Case cases[] = {
        {"the password user in H2's wording", h2, h2, {"user"}, h2},
        {"the password password", h2, h2, {"password"}, h2},
        {"the password name", h2, h2, {"name"}, h2},
        {"the password a, inside the driver's words", h2, h2, {"a"}, h2},
        {"the password Wrong", h2, h2, {"Wrong"}, h2},
        {"a number of the driver's own", h2, h2, {"214"}, h2},
        {"an echo beside the same word as wording", "bad password user for user bob",
         "bad password Kqzt for user bob", {"user"}, "bad password ******** for user bob"},
        {"an echo just before the same word", "x user user y", "x kqzt user y", {"user"}, "x ******** user y"},
        {"an echo in capitals", "User name: bad password USER", "User name: bad password KQZT", {"user"},
         "User name: bad password ********"},
        {"an echo glued to the driver's word, masked with it", "login pwsecret1 refused", "login pwkqzbwt8 refused",
         {"secret1"}, "login ******** refused"},
        {"a secret the driver cut into pieces", "host u port Sec, query UI4@h", "host u port Kqm, query WZ8@h",
         dq::secretsInURL("jdbc:mysql://u:Sec?UI4@h"), "host u port ********, query ********@h"},
        {"a secret with punctuation, masked whole", "at jdbc:x://u:Sec;UI3@h", "at jdbc:x://u:Kwz;QP7@h",
         dq::secretsInURL("jdbc:x://u:Sec;UI3@h"), "at jdbc:x://u:********@h"},
        {"the decoded spelling", "read as password=DecAPct", "read as password=KqzAWmr",
         dq::secretsInURL("jdbc:x://h/d?password=Dec%41Pct"), "read as password=********"},
        {"answers of different length lined up word by word", "Error 12 at 10:31: bad password user",
         "Error 12 at 10:31:05: bad password kqzt", {"user", "12"}, "Error 12 at 10:31: bad password ********"},
        {"a different answer altogether masks every secret", "Wrong user name or password", "Connection refused",
         {"user"}, "Wrong ******** name or password"},
        {"no secret", "plain", "plain", {}, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The secrets go between the two texts here, while Case lists them last. Both texts are
        // strings, so swapping them would still compile.
        EXPECT_EQ(jdbc::maskSecretsComparing(c.text, c.secrets, c.decoyText), c.shown);
    }
}

TEST(DriverTextComparison, DecoysKeepTheShapeAndChangeEveryLetterAndDigit) {
    // In UTF-8 the umlaut takes two bytes, so this password has ten and its decoy nine. Behind the
    // umlaut the decoy's positions are therefore one lower: "%41" starts at 5 and the z is at 8.
    const std::string password = "Ab1-\u00fc%41z";
    const std::string url = "jdbc:x://u:Sec;UI3@h/d?user=u&password=Dec%41Pct&x=1";
    // One round could pass by luck, as a wrong replacement may show only for some of the made-up
    // characters.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const jdbc::DecoyConnection decoy = jdbc::decoyConnection(password, url);
        EXPECT_TRUE(decoy.usable);
        // Letters stay letters of their case, digits digits; the rest stays,
        // the non-ASCII letter becomes one ASCII letter.
        ASSERT_EQ(decoy.password.size(), password.size() - 1) << decoy.password;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(decoy.password[0])) && decoy.password[0] != 'A');
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(decoy.password[1])) && decoy.password[1] != 'b');
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(decoy.password[2])) && decoy.password[2] != '1');
        EXPECT_EQ(decoy.password[3], '-');
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(decoy.password[4])));
        // A percent escape is kept as it stands, so its digits are exempt from the rule that
        // digits change.
        EXPECT_EQ(decoy.password.substr(5, 3), "%41");
        EXPECT_NE(decoy.password[8], 'z');
        // The URL keeps everything but its secrets, and they keep their places.
        EXPECT_EQ(dq::redactedURL(decoy.url), dq::redactedURL(url));
        EXPECT_EQ(decoy.url.size(), url.size());
        // Where the secrets stood: a made-up letter may spell "Sec" elsewhere.
        const std::size_t userinfo = url.find("Sec;UI3");
        EXPECT_NE(decoy.url.substr(userinfo, 3), "Sec");
        EXPECT_NE(decoy.url.substr(userinfo + 4, 3), "UI3");
        EXPECT_EQ(decoy.url.substr(url.find("%41"), 3), "%41");
    }
    // Nothing a decoy could change: a comparison would tell nothing.
    EXPECT_FALSE(jdbc::decoyConnection("!!!", "jdbc:h2:mem:x").usable);
    // Both characters are written as escapes, which a decoy keeps, so no letter or digit is left
    // to change.
    EXPECT_FALSE(jdbc::decoyConnection("", "jdbc:x://h/d?password=%41%42").usable);
    EXPECT_TRUE(jdbc::decoyConnection("", "jdbc:h2:mem:x").usable);
}

}  // namespace
