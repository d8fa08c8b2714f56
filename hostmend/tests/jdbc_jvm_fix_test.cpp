// JDBCJVMFix, loaded from the real Hostmend.bundle in child processes: its
// settings are process-wide and must not reach other tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/time_zone.h"
#include "platform/runtime/class.h"

using ns::testing::ChildChecks;

namespace {

const char* const kLogLine = "JDBCJVMFix initialize, _setUsesFastJavaBundleSetup:NO";

// Tells an unset TZ from an empty one, which would both read as an empty string otherwise.
std::string environmentTZ() {
    const char* tz = std::getenv("TZ");
    return tz ? tz : "(unset)";
}

// Gives name and offset in seconds as one string, such as "GMT 0", so that a missing zone and a
// changed one both show in a plain text comparison.
std::string zoneText(const std::optional<ns::TimeZone>& zone) {
    return zone ? zone->name() + " " + std::to_string(zone->secondsFromGMT()) : "(none)";
}

// Loads Hostmend.bundle in a process whose TZ and system zone file are as
// given (a null TZ is unset), checks that loading changed nothing, then lets
// `afterLoad` use the class or not and check the outcome.
std::string withLoadedFix(const char* tz, const char* systemFile,
                          const std::function<void(ChildChecks&, const ns::Class&, const std::vector<std::string>&)>&
                              afterLoad) {
    return ns::testing::runInChild([=] {
        // Set before the first question about the default zone, so that the zone found below comes
        // from these values and not from the environment of the test run.
        tz ? setenv("TZ", tz, 1) : unsetenv("TZ");
        setenv("SIGNBOX_SYSTEM_TIMEZONE_FILE", systemFile, 1);
        ChildChecks check;
        std::vector<std::string> lines;
        // The sink stays in place while `afterLoad` runs. `lines` is handed on by reference, so
        // what the class logs on its first use shows up there.
        ns::setLogSink([&](std::string_view line) { lines.emplace_back(line); });

        // Taken before the bundle loads, as the values the checks after loading compare with.
        std::string zoneBefore = zoneText(ns::TimeZone::defaultTimeZone());
        std::string tzBefore = environmentTZ();
        ns::Bundle* bundle = ns::Bundle::bundleWithPath(SIGNBOX_BUNDLE_DIR "/Hostmend.bundle");
        // A missing bundle becomes a failed result, so the next check reports it and nothing is
        // called on a null pointer.
        auto loaded = bundle ? bundle->load() : ns::Result<void>(ns::failure("no bundle"));
        check.expect(static_cast<bool>(loaded), "Hostmend.bundle loads: " + loaded.error.message);
        const ns::Class* fix = ns::ClassRegistry::classNamed("JDBCJVMFix");
        check.expect(fix != nullptr, "JDBCJVMFix is registered by name");
        // The checks below dereference the class, so the child reports what it has gathered and
        // stops here.
        if (!fix) return check.failures();
        check.expect(fix->superclass() == ns::ClassRegistry::classNamed("NSObject"), "it derives from NSObject");
        check.expect(bundle && ns::Bundle::bundleForClass(*fix) == bundle, "it belongs to its bundle");

        check.expect(lines.empty(), "loading logs nothing");
        // This comes after the lookups by name, superclass and bundle, so it also shows that those
        // do not count as a use of the class.
        check.expect(!fix->isInitialized(), "loading runs no hook");
        check.expect(ns::Bundle::usesFastJavaBundleSetup(), "loading leaves the fast Java set-up on");
        check.expectEqual(zoneText(ns::TimeZone::defaultTimeZone()), zoneBefore, "loading leaves the zone");
        check.expectEqual(environmentTZ(), tzBefore, "loading leaves TZ");

        afterLoad(check, *fix, lines);
        return check.failures();
    });
}

// Uses the class three times, once by making an instance. Only the first may run the hook, which
// the caller sees as a single log line.
void useRepeatedly(const ns::Class& fix) {
    fix.ensureInitialized();
    fix.create();
    fix.ensureInitialized();
}

// Lets the system zone case be left out on a machine without zone files, where it could not pass.
bool haveZoneDatabase() {
    struct stat st {};
    return stat("/usr/share/zoneinfo/Europe/Berlin", &st) == 0;
}

}  // namespace

TEST(JDBCJVMFix, LoadedButUnusedChangesNothing) {
    EXPECT_EQ(withLoadedFix(nullptr, "/nonexistent", [](ChildChecks& check, const ns::Class&, const auto& lines) {
                  check.expect(!ns::TimeZone::defaultTimeZone(), "still no default zone");
                  check.expect(lines.empty(), "still nothing logged");
              }),
              "");
}

// Each case gets its own child, as a first use happens once per process. In "<+03>-3" the POSIX
// sign counts westwards, so -3 lies three hours east of GMT: 3 * 3600 = 10800 seconds. For "UTC0"
// the zone text is "GMT 0", the same as after the fallback, so only TZ tells them apart: it stays
// "UTC0", where the fallback leaves "GMT".
TEST(JDBCJVMFix, FirstUseLogsOnceSwitchesJavaSetUpAndGivesAZoneOnlyWhenThereIsNone) {
    struct Case {
        const char* name;
        const char* tz;
        const char* systemFile;
        std::string zoneAfter;  // name and offset of the default zone afterwards
        std::string tzAfter;
    };
    std::vector<Case> cases = {
        {"no TZ and no system zone", nullptr, "/nonexistent", "GMT 0", "GMT"},
        {"an invalid TZ and no system zone", "Nowhere/Land", "/nonexistent", "GMT 0", "GMT"},
        {"a zone from TZ, whatever its offset", "<+03>-3", "/nonexistent", "GMT+0300 10800", "<+03>-3"},
        {"a zone from TZ at offset zero", "UTC0", "/nonexistent", "GMT 0", "UTC0"},
    };
    // The expected text is worked out when the test runs, since Berlin's offset changes with
    // summer time. TZ must stay unset: a zone found through the system file is not written to the
    // environment.
    if (haveZoneDatabase())
        cases.push_back({"a system zone", nullptr, "/usr/share/zoneinfo/Europe/Berlin",
                         zoneText(ns::TimeZone::timeZoneWithName("Europe/Berlin")), "(unset)"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withLoadedFix(c.tz, c.systemFile,
                                [&](ChildChecks& check, const ns::Class& fix, const auto& lines) {
                                    useRepeatedly(fix);
                                    check.expectEqual(lines, std::vector<std::string>{kLogLine}, "one log line");
                                    check.expect(!ns::Bundle::usesFastJavaBundleSetup(), "fast Java set-up off");
                                    check.expectEqual(zoneText(ns::TimeZone::defaultTimeZone()), c.zoneAfter,
                                                      "default zone");
                                    check.expectEqual(environmentTZ(), c.tzAfter, "TZ");
                                }),
                  "");
    }
}

// Exit code 2 marks a bundle that did not load, so that failure shows in the code. The pattern is
// anchored at both ends, so other text before or after the line fails the match.
TEST(JDBCJVMFix, TheLogLineGoesToStandardErrorInNSLogForm) {
    // Without a sink the line reaches standard error with the date and
    // process prefix; the death-test child captures it.
    EXPECT_EXIT(
        {
            unsetenv("TZ");
            ns::Bundle* bundle = ns::Bundle::bundleWithPath(SIGNBOX_BUNDLE_DIR "/Hostmend.bundle");
            if (!bundle || !bundle->load()) std::_Exit(2);
            ns::ClassRegistry::classNamed("JDBCJVMFix")->ensureInitialized();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} [^ ]+\[[0-9]+\] )"
        R"(JDBCJVMFix initialize, _setUsesFastJavaBundleSetup:NO[[:space:]]*$)");
}
