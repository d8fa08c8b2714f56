// The search list: which domain answers a lookup, and what saving touches.

#include <gtest/gtest.h>

#include "platform/defaults/argument_domain.h"
#include "platform/defaults/tests/defaults_test_support.h"
#include "platform/defaults/user_defaults.h"

using defaults_test::readBytes;
using defaults_test::TemporaryFolder;
using defaults_test::writeBytes;
using ns::Dictionary;
using ns::UserDefaults;
using ns::Value;

// Runs UserDefaults over property list files written into a temporary folder, with the argument
// vector passed in by the test, so no real settings take part. The first three tests go through
// lookups, which try arguments, application, global and registered values in that order, and
// through whole-domain reads and saves, which concern one file. The last test calls the argument
// parser directly and inspects the dictionary it builds.
TEST(UserDefaultsSearchList, EarlierDomainsHideLaterOnes) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", R"({ inApp = app; inAll = app; inAppAndGlobal = app; })");
    writeBytes(dir / "NSGlobalDomain.plist", R"({ inAll = global; inAppAndGlobal = global; inGlobal = global; })");
    UserDefaults defaults(dir.path(), {"host", "-inAll", "argument", "-onlyArgument", "x"}, "DQModeler");
    // Every registered key but onlyRegistered also sits in an earlier domain, so a registered
    // value showing up elsewhere in the table means the order broke.
    defaults.registerDefaults(Dictionary{{"inAll", "registered"}, {"inGlobal", "registered"},
                                         {"onlyRegistered", "registered"}});

    EXPECT_EQ(defaults.searchList(),
              (std::vector<std::string>{"NSArgumentDomain", "DQModeler", "NSGlobalDomain", "NSRegistrationDomain"}));
    struct Case { const char* key; const char* expected; };
    const Case cases[] = {
        {"inAll", "argument"},        {"onlyArgument", "x"},           {"inApp", "app"},
        {"inAppAndGlobal", "app"},    {"inGlobal", "global"},          {"onlyRegistered", "registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.stringForKey(c.key), std::optional<std::string>(c.expected));
    }
    // A key that no domain holds gives a none Value, which the typed lookup turns into an empty
    // optional.
    EXPECT_TRUE(defaults.objectForKey("nowhere").isNone());
    EXPECT_FALSE(defaults.stringForKey("nowhere"));
}

TEST(UserDefaultsSearchList, ArgumentDomainHidesTheSavedTemplatesAndSavingLeavesItAlone) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", R"({ JDBC_LOGIN_TEMPLATES = { Saved = { username = u; }; }; hostKey = 1; })");
    UserDefaults defaults(dir.path(),
                          {"host", "-JDBC_LOGIN_TEMPLATES", "{ FromCommandLine = { username = c; }; }"}, "DQModeler");

    auto found = defaults.dictionaryForKey("JDBC_LOGIN_TEMPLATES");
    ASSERT_TRUE(found);
    // The first domain holding the key supplies the whole value; dictionaries from later domains
    // are not merged into it.
    EXPECT_TRUE(found->contains("FromCommandLine"));

    // A save of the application's domain, shaped like the panel's.
    Dictionary domain = defaults.persistentDomainForName("DQModeler").value();
    // Reading a domain by name bypasses the search list, so the file's own value appears although
    // the argument hides it from lookups.
    EXPECT_TRUE(domain.dictionaryForKey("JDBC_LOGIN_TEMPLATES")->contains("Saved"));
    // Replaces the whole value under the key, so Saved goes, while hostKey stays in the dictionary
    // and must survive the save.
    domain.setObject(Dictionary{{"New", Dictionary{{"username", "n"}}}}, "JDBC_LOGIN_TEMPLATES");
    ASSERT_TRUE(defaults.setPersistentDomain(domain, "DQModeler"));

    EXPECT_TRUE(defaults.dictionaryForKey("JDBC_LOGIN_TEMPLATES")->contains("FromCommandLine"));
    // A second instance shares no cache with the first and has no arguments, so it shows what
    // reached the file.
    UserDefaults reader(dir.path(), {"host"}, "DQModeler");
    auto stored = reader.persistentDomainForName("DQModeler").value();
    EXPECT_TRUE(stored.dictionaryForKey("JDBC_LOGIN_TEMPLATES")->contains("New"));
    EXPECT_EQ(*stored.stringForKey("hostKey"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir / "NSArgumentDomain.plist"));
}

// The kind is checked only after the search has ended: a value of another kind gives an empty
// optional, and later domains are not tried.
TEST(UserDefaultsSearchList, TypedLookupsAnswerNothingForOtherKinds) {
    TemporaryFolder dir;
    writeBytes(dir / "App.plist", R"({ text = "a b"; list = (a, b); dict = { k = v; }; })");
    UserDefaults defaults(dir.path(), {"app"}, "App");
    EXPECT_FALSE(defaults.dictionaryForKey("text"));
    EXPECT_FALSE(defaults.dictionaryForKey("list"));
    EXPECT_FALSE(defaults.stringForKey("dict"));
    EXPECT_EQ(defaults.dictionaryForKey("dict"), (Dictionary{{"k", "v"}}));
    EXPECT_EQ(defaults.stringForKey("text"), "a b");
}

TEST(ArgumentDomain, ReadsPairsAsPropertyListsOrStrings) {
    Dictionary domain = ns::defaults::argumentDomainFrom({
        "program",
        "-Plain", "hello world",        // does not parse as one value: a string
        "-Quoted", "\"q\"",             // parses: the string without quotes
        "-List", "(a, b)",
        "-Dict", "{ k = v; }",
        "--option", "ignored",          // two dashes: not a default
        "-Negative", "-1",              // the value is taken whatever it looks like
        "-Empty", "",
        "-Plain", "later wins",
        "-Dangling",
    });
    // Plain is given twice, and the later pair replaces "hello world".
    EXPECT_EQ(domain.objectForKey("Plain"), Value("later wins"));
    EXPECT_EQ(domain.objectForKey("Quoted"), Value("q"));
    EXPECT_EQ(domain.objectForKey("List"), Value(ns::Array{Value("a"), Value("b")}));
    EXPECT_EQ(domain.objectForKey("Dict"), Value(Dictionary{{"k", "v"}}));
    EXPECT_EQ(domain.objectForKey("Negative"), Value("-1"));
    EXPECT_EQ(domain.objectForKey("Empty"), Value(""));
    // Both spellings are checked, so the test fails whether one dash or two were stripped from
    // "--option".
    EXPECT_FALSE(domain.contains("-option"));
    EXPECT_FALSE(domain.contains("option"));
    // The last argument has no value after it, so it adds no key.
    EXPECT_FALSE(domain.contains("Dangling"));
    EXPECT_FALSE(domain.contains("program"));
}
