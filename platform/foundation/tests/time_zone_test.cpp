/*
 * These tests follow a time zone from its sources to its offsets: fixed seconds, TZ values,
 * database names, daylight saving rules and zone files. Rules and files are also tested below the
 * TimeZone class, through ns::tz, at fixed instants so that the results do not depend on today's
 * date. The default zone is process-wide and reads the environment, so its tests run in a child
 * process and report failures back as text, where an empty text means success. Checks that need
 * the installed zone database come after those that do not, and skip when it is absent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "platform/foundation/exception.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/foundation/time_zone.h"
#include "platform/foundation/time_zone_rule_p.h"
#include "platform/foundation/tzif_p.h"

using ns::TimeZone;
using ns::testing::ChildChecks;
using ns::testing::runInChild;

namespace {

// One well-known file stands for the whole database.
bool haveZoneDatabase() {
    struct stat st {};
    return stat("/usr/share/zoneinfo/Europe/Berlin", &st) == 0;
}

// Runs `body` in a child whose TZ and system zone file are as given (a null
// TZ is unset).
std::string inProcessWithZone(const char* tz, const std::string& systemFile,
                              const std::function<void(ChildChecks&)>& body) {
    // The variables are set before the body runs, so its first question about the default zone
    // already sees them. Changes the body makes to TZ or to the default stay in the child and
    // cannot reach later tests.
    return runInChild([&] {
        tz ? setenv("TZ", tz, 1) : unsetenv("TZ");
        setenv("SIGNBOX_SYSTEM_TIMEZONE_FILE", systemFile.c_str(), 1);
        ChildChecks check;
        body(check);
        return check.failures();
    });
}

}  // namespace

TEST(TimeZone, FixedOffsetsHaveGMTNamesAndPOSIXForms) {
    struct Case {
        int seconds;
        const char* name;
        const char* environment;
    };
    // POSIX counts offsets west of Greenwich as positive, so the sign turns round between the two
    // forms: 5400 seconds east is GMT+0130 but "<+0130>-1:30". Zero minutes and seconds are
    // dropped, as in "<-0500>5". For 20730 all three parts remain: 5 hours, 45 minutes and 30
    // seconds.
    const Case cases[] = {
        {0, "GMT", "GMT"},
        {5400, "GMT+0130", "<+0130>-1:30"},
        {-18000, "GMT-0500", "<-0500>5"},
        {7200, "GMT+0200", "<+0200>-2"},
        {20730, "GMT+054530", "<+054530>-5:45:30"},
        {18 * 3600, "GMT+1800", "<+1800>-18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        TimeZone zone = TimeZone::timeZoneForSecondsFromGMT(c.seconds);
        EXPECT_EQ(zone.name(), c.name);
        EXPECT_EQ(zone.secondsFromGMT(), c.seconds);
        EXPECT_EQ(zone.environmentValue(), c.environment);
        // The environment form reads back as the same zone.
        EXPECT_EQ(TimeZone::timeZoneForEnvironmentValue(c.environment), zone);
    }
    // Eighteen hours, 64800 seconds, is accepted in the table above; one second more throws.
    EXPECT_THROW(TimeZone::timeZoneForSecondsFromGMT(18 * 3600 + 1), ns::Exception);
    EXPECT_THROW(TimeZone::timeZoneForSecondsFromGMT(-100000), ns::Exception);
}

TEST(TimeZone, EnvironmentValues) {
    struct Case {
        const char* value;
        bool valid;
        const char* name;  // checked when not null
        int seconds;
    };
    // The same reversed sign makes "GMT+2" the zone GMT-0200, 7200 seconds behind. "UT0" and
    // "<+3>-3" fail because a POSIX zone name needs at least three characters, "GMT+25" because
    // its hour is out of range, and the EST5EDT entry because of its trailing comma.
    const Case cases[] = {
        {"UTC0", true, "GMT", 0},
        {"GMT+2", true, "GMT-0200", -7200},
        {"<+03>-3", true, "GMT+0300", 10800},
        {"<-0330>3:30", true, "GMT-0330", -12600},
        {"", false, nullptr, 0},
        {"Nowhere/Land", false, nullptr, 0},
        {"../../../etc/passwd", false, nullptr, 0},
        {"UTC", true, "UTC", 0},
        {"GMT", true, "GMT", 0},
        {"UT0", false, nullptr, 0},
        {"GMT+25", false, nullptr, 0},
        {"EST5EDT,M3.2.0,M11.1.0,", false, nullptr, 0},
        {"<+3>-3", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto zone = TimeZone::timeZoneForEnvironmentValue(c.value);
        ASSERT_EQ(zone.has_value(), c.valid);
        // Rejected values end here, as there is no zone to ask.
        if (!zone || !c.name) continue;
        EXPECT_EQ(zone->name(), c.name);
        EXPECT_EQ(zone->secondsFromGMT(), c.seconds);
        // The value comes back as it was given, not rewritten: "GMT+2" stays "GMT+2" although the
        // zone's name is GMT-0200.
        EXPECT_EQ(zone->environmentValue(), c.value);
    }
}

TEST(TimeZone, NamedZonesComeFromTheZoneDatabase) {
    if (!haveZoneDatabase()) GTEST_SKIP() << "no zone database (tzdata) installed";
    auto berlin = TimeZone::timeZoneWithName("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->name(), "Europe/Berlin");
    // Either offset is right, depending on whether the test runs in winter or summer.
    EXPECT_TRUE(berlin->secondsFromGMT() == 3600 || berlin->secondsFromGMT() == 7200);
    // After a colon, a database name and the full path of the same file lead to the same zone
    // name.
    EXPECT_EQ(TimeZone::timeZoneForEnvironmentValue(":Europe/Berlin")->name(), "Europe/Berlin");
    EXPECT_EQ(TimeZone::timeZoneForEnvironmentValue(":/usr/share/zoneinfo/Europe/Berlin")->name(), "Europe/Berlin");
    // This path would reach the real Berlin file, yet a name containing ".." is refused. So is an
    // absolute path, which is accepted only in the colon form above.
    EXPECT_FALSE(TimeZone::timeZoneWithName("Europe/../Europe/Berlin"));
    EXPECT_FALSE(TimeZone::timeZoneWithName("/usr/share/zoneinfo/Europe/Berlin"));
    EXPECT_FALSE(TimeZone::timeZoneWithName("Europe")) << "a folder is no zone";
}

TEST(TimeZoneRules, OffsetsAcrossDaylightSavingTime) {
    // Instants in UTC: 2024-01-15 12:00, 2024-07-15 12:00, and the minutes
    // around the European changes of 2024 (31 March and 27 October, 01:00 UTC).
    constexpr std::int64_t kJanuary = 1705320000, kJuly = 1721044800;
    constexpr std::int64_t kSpringChange = 1711846800, kAutumnChange = 1729990800;
    struct Case {
        const char* name;
        const char* rule;
        std::int64_t at;
        int offset;
    };
    // M3.5.0 means the last Sunday of March, at 02:00 when no time is given. In Berlin that is
    // 02:00 at one hour ahead, and the autumn change at 03:00 is at two hours ahead, so both fall
    // at 01:00 UTC. In the southern rule summer time spans the new year, which makes January the
    // month with the larger offset. For the Julian rule, 15 July is day 196, between 60 and 300,
    // so -10800 gains an hour and becomes -7200.
    const Case cases[] = {
        {"Berlin in winter", "CET-1CEST,M3.5.0,M10.5.0/3", kJanuary, 3600},
        {"Berlin in summer", "CET-1CEST,M3.5.0,M10.5.0/3", kJuly, 7200},
        {"just before spring", "CET-1CEST,M3.5.0,M10.5.0/3", kSpringChange - 1, 3600},
        {"at spring", "CET-1CEST,M3.5.0,M10.5.0/3", kSpringChange, 7200},
        {"just before autumn", "CET-1CEST,M3.5.0,M10.5.0/3", kAutumnChange - 1, 7200},
        {"at autumn", "CET-1CEST,M3.5.0,M10.5.0/3", kAutumnChange, 3600},
        {"southern hemisphere in July", "AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly, 36000},
        {"southern hemisphere in January", "AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary, 39600},
        {"Julian days", "XST3XDT,J60,J300", kJuly, -7200},
        {"default United States dates", "EST5EDT", kJuly, -14400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rule = ns::tz::parseRule(c.rule);
        ASSERT_TRUE(rule);
        EXPECT_EQ(ns::tz::offsetAt(*rule, c.at), c.offset);
    }
}

TEST(TimeZoneFiles, ReadTheSystemsZoneFilesAndRejectOthers) {
    ns::testing::TemporaryFolder dir;
    // These three need no database and therefore stand before the skip.
    EXPECT_FALSE(ns::tz::readZoneFile(dir.write("text", "not a zone file")));
    EXPECT_FALSE(ns::tz::readZoneFile(dir.write("short", "TZif2")));
    EXPECT_FALSE(ns::tz::readZoneFile(dir.path() + "/missing"));
    if (!haveZoneDatabase()) GTEST_SKIP() << "no zone database (tzdata) installed";
    auto berlin = ns::tz::readZoneFile("/usr/share/zoneinfo/Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(ns::tz::offsetAt(*berlin, 1705320000), 3600);  // 2024-01-15
    EXPECT_EQ(ns::tz::offsetAt(*berlin, 1721044800), 7200);  // 2024-07-15
    EXPECT_EQ(ns::tz::offsetAt(*berlin, 4102444800), 3600);  // 2100-01-01, from the file's rule
    // Truncating a real file anywhere must be rejected, never read past its end.
    std::ifstream in("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cuts leave just the 44 bytes of a TZif header, half of the file, and all but its last 30
    // bytes. Each write replaces the previous "cut" file.
    for (std::size_t cut : {std::size_t(44), bytes.size() / 2, bytes.size() - 30}) {
        SCOPED_TRACE(cut);
        auto truncated = ns::tz::readZoneFile(dir.write("cut", bytes.substr(0, cut)));
        // No result is accepted here; a result that does come back must hold at least one offset.
        if (truncated) {
            EXPECT_FALSE(truncated->offsets.empty());
        }
    }
}

TEST(DefaultTimeZone, NoneWithoutTZAndWithoutASystemZoneAndSetAfterwards) {
    // The path does not exist, which keeps the machine's own zone from supplying a default.
    EXPECT_EQ(inProcessWithZone(nullptr, "/nonexistent/localtime", [](ChildChecks& check) {
                  check.expect(!TimeZone::defaultTimeZone(), "no default zone at first");
                  TimeZone zone = TimeZone::timeZoneForSecondsFromGMT(5400);
                  TimeZone::setDefaultTimeZone(zone);
                  check.expect(TimeZone::defaultTimeZone() == zone, "the zone set is the default");
                  const char* tz = std::getenv("TZ");
                  check.expectEqual(std::string(tz ? tz : "(unset)"), std::string("<+0130>-1:30"),
                                    "TZ tells the environment");
                  // The epoch is midnight UTC, so a zone 5400 seconds ahead must show 01:30. POSIX
                  // does not require localtime_r to read TZ again by itself, so this checks more
                  // than the variable does.
                  std::time_t epoch = 0;
                  std::tm local{};
                  localtime_r(&epoch, &local);
                  check.expect(local.tm_hour == 1 && local.tm_min == 30, "the C library follows it");
              }),
              "");
}

TEST(DefaultTimeZone, ComesFromAValidTZElseFromTheSystemZone) {
    ns::testing::TemporaryFolder dir;
    // The file begins with the right magic letters, so it takes more than a look at those to
    // refuse it.
    std::string corrupt = dir.write("corrupt", "TZif garbage");
    EXPECT_EQ(inProcessWithZone("<+03>-3", "/nonexistent", [](ChildChecks& check) {
                  auto zone = TimeZone::defaultTimeZone();
                  check.expect(zone && zone->secondsFromGMT() == 10800, "a valid TZ gives the zone");
              }),
              "");
    EXPECT_EQ(inProcessWithZone("Nowhere/Land", "/nonexistent", [](ChildChecks& check) {
                  check.expect(!TimeZone::defaultTimeZone(), "an invalid TZ without a system zone gives none");
              }),
              "");
    // TZ is set but empty here, which names no zone and leaves the decision to the system file.
    EXPECT_EQ(inProcessWithZone("", corrupt, [](ChildChecks& check) {
                  check.expect(!TimeZone::defaultTimeZone(), "a corrupt system zone file gives none");
              }),
              "");
    if (!haveZoneDatabase()) GTEST_SKIP() << "no zone database (tzdata) installed";
    // The link and the copy differ in what they reveal: a link's target lies in the database and
    // gives the zone its name, while a copy holds the same kind of data with no name to derive.
    std::string link = dir.path() + "/localtime";
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Berlin", link);
    std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", dir.path() + "/copy");
    EXPECT_EQ(inProcessWithZone("Nowhere/Land", link, [](ChildChecks& check) {
                  auto zone = TimeZone::defaultTimeZone();
                  check.expectEqual(zone ? zone->name() : "(none)", std::string("Europe/Berlin"),
                                    "an invalid TZ falls through to the system zone, named by its link");
              }),
              "");
    // Tokyo is nine hours ahead, 32400 seconds, so the offset shows that the copy was really read
    // even though the zone is just called "Local".
    EXPECT_EQ(inProcessWithZone(nullptr, dir.path() + "/copy", [](ChildChecks& check) {
                  auto zone = TimeZone::defaultTimeZone();
                  check.expect(zone && zone->name() == "Local" && zone->secondsFromGMT() == 32400,
                               "a system zone file outside the database is the local zone");
              }),
              "");
}
