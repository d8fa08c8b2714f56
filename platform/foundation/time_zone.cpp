/*
 * Resolves time zones from names, TZ values, zone files and fixed offsets, and keeps the zone made
 * default for the process. A TZ value is sorted into a file, a named zone or a POSIX rule; file
 * lookups end in zoneFromFile, which wraps what readZoneFile returns. A zone holds either shared
 * rules or, with a null rules pointer, a fixed number of seconds, and secondsFromGMT picks between
 * them at the time of the call. A stored default, guarded by a mutex, takes precedence over TZ and
 * the system file.
 */
#include "platform/foundation/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/foundation/exception.h"
#include "platform/foundation/time_zone_rule_p.h"
#include "platform/foundation/tzif_p.h"

namespace ns {

namespace tz {
// The code below fills one of the two: zoneFromFile sets `file`, timeZoneForEnvironmentValue sets
// `rule`. Copies of a TimeZone share the object, so it stays const once built.
struct ZoneRules {
    std::optional<ZoneFile> file;
    std::optional<Rule> rule;
};
}  // namespace tz

namespace fs = std::filesystem;

namespace {

constexpr int kMaxOffset = 18 * 3600;

struct DefaultZone {
    std::mutex mutex;
    std::optional<TimeZone> zone;  // set by setDefaultTimeZone
};

// Allocated once and never deleted, so the mutex and the zone stay usable for code that runs while
// static objects are destroyed.
DefaultZone& defaultZone() {
    static DefaultZone* d = new DefaultZone;
    return *d;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string zoneDirectory() {
    std::string dir = environment("TZDIR");
    return dir.empty() ? std::string("/usr/share/zoneinfo") : dir;
}

// "+0130", "-0500", "+013005": sign, hours and minutes, seconds when not zero.
std::string offsetDigits(int seconds) {
    char sign = seconds < 0 ? '-' : '+';
    // Splitting the magnitude keeps the minus sign out of the single fields: -19800 gives '-', 5
    // and 30, so "-0530".
    int magnitude = seconds < 0 ? -seconds : seconds;
    char text[16];
    if (magnitude % 60)
        std::snprintf(text, sizeof text, "%c%02d%02d%02d", sign, magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
    else
        std::snprintf(text, sizeof text, "%c%02d%02d", sign, magnitude / 3600, magnitude / 60 % 60);
    return text;
}

// The POSIX form of a fixed offset: "<+0130>-1:30" (POSIX counts west as positive).
std::string posixFixedOffset(int seconds) {
    int magnitude = seconds < 0 ? -seconds : seconds;
    // For 5400 the name is "+0130" and the offset "-1"; for -18000 the result is "<-0500>5", with
    // no sign because west is positive.
    std::string text = "<" + offsetDigits(seconds) + ">" + (seconds > 0 ? "-" : "") + std::to_string(magnitude / 3600);
    if (magnitude % 3600) {
        char rest[16];
        std::snprintf(rest, sizeof rest, ":%02d", magnitude / 60 % 60);
        text += rest;
        // Seconds can only follow minutes, so 3605 gives "<+010005>-1:00:05" with the zero minutes
        // written out.
        if (magnitude % 60) {
            std::snprintf(rest, sizeof rest, ":%02d", magnitude % 60);
            text += rest;
        }
    }
    return text;
}

// A zone name that stays inside the zone directory.
bool isSafeZoneName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    // Whole path components are compared, so "Europe/../x" is refused while a name such as "a..b"
    // passes.
    for (const auto& part : fs::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}

// "Europe/Berlin" for a file inside the zone directory (following links, as
// /etc/localtime usually is one); empty otherwise.
std::string zoneNameOfFile(const std::string& path) {
    std::error_code ec;
    fs::path file = fs::canonical(path, ec);
    if (ec) return {};
    // Both paths must be canonical, because lexically_relative compares them as text and a link in
    // either would hide the match.
    fs::path dir = fs::canonical(zoneDirectory(), ec);
    if (ec) return {};
    fs::path relative = file.lexically_relative(dir);
    if (relative.empty() || relative.begin()->string() == "..") return {};
    return relative.string();
}

}  // namespace

// The fixed offset passed on is 0 and goes unused, since secondsFromGMT asks the file first.
std::optional<TimeZone> TimeZone::zoneFromFile(const std::string& path, std::string name,
                                               std::string environmentValue) {
    auto zone = tz::readZoneFile(path);
    if (!zone) return std::nullopt;
    auto rules = std::make_shared<tz::ZoneRules>();
    rules->file = std::move(*zone);
    return TimeZone(std::move(name), 0, std::move(rules), std::move(environmentValue));
}

int TimeZone::secondsFromGMT() const {
    if (!m_rules) return m_fixedSeconds;
    if (m_rules->file) return tz::offsetAt(*m_rules->file, now());
    if (m_rules->rule) return tz::offsetAt(*m_rules->rule, now());
    return m_fixedSeconds;
}

TimeZone TimeZone::timeZoneForSecondsFromGMT(int seconds) {
    if (seconds < -kMaxOffset || seconds > kMaxOffset)
        throw Exception("NSInvalidArgumentException",
                        "offset of " + std::to_string(seconds) + " seconds from GMT is beyond 18 hours");
    // Zero needs its own case: offsetDigits would name it "GMT+0000".
    if (seconds == 0) return TimeZone("GMT", 0, nullptr, "GMT");
    return TimeZone("GMT" + offsetDigits(seconds), seconds, nullptr, posixFixedOffset(seconds));
}

std::optional<TimeZone> TimeZone::timeZoneWithName(const std::string& name) {
    if (!isSafeZoneName(name)) return std::nullopt;
    if (auto zone = zoneFromFile(zoneDirectory() + "/" + name, name, name)) return zone;
    // Without a zone database the C library still takes these as GMT.
    if (name == "GMT" || name == "UTC") return TimeZone(name, 0, nullptr, name);
    return std::nullopt;
}

std::optional<TimeZone> TimeZone::timeZoneForEnvironmentValue(const std::string& value) {
    if (value.empty()) return std::nullopt;
    // A leading colon means a file or a zone name, so such a value is never tried as a POSIX rule.
    if (value.front() == ':') {
        std::string file = value.substr(1);
        if (!file.empty() && file.front() == '/') {
            std::string name = zoneNameOfFile(file);
            return zoneFromFile(file, name.empty() ? file : name, value);
        }
        return timeZoneWithName(file);
    }
    // The database comes before the rule parser, so a value that is valid as both, such as
    // "EST5EDT", uses the zone file when there is one.
    if (auto named = timeZoneWithName(value)) return named;
    auto rule = tz::parseRule(value);
    if (!rule) return std::nullopt;
    if (!rule->hasDaylightTime) {
        // The parser accepts offsets up to 24 hours, but timeZoneForSecondsFromGMT throws beyond
        // 18; checking here turns that into no zone.
        if (rule->standardOffset < -kMaxOffset || rule->standardOffset > kMaxOffset) return std::nullopt;
        TimeZone fixed = timeZoneForSecondsFromGMT(rule->standardOffset);
        // The name is the normalized one but the caller's text is kept: "<+03>-3" gives a zone
        // named "GMT+0300" whose environment value is still "<+03>-3".
        fixed.m_environmentValue = value;
        return fixed;
    }
    auto rules = std::make_shared<tz::ZoneRules>();
    rules->rule = std::move(*rule);
    return TimeZone(value, 0, std::move(rules), value);
}

std::optional<TimeZone> TimeZone::defaultTimeZone() {
    {
        DefaultZone& d = defaultZone();
        std::lock_guard lock(d.mutex);
        if (d.zone) return d.zone;
    }
    // Reached with the lock released. The result is not stored, so until a default is set each
    // call reads the environment and the file again.
    if (auto fromEnvironment = timeZoneForEnvironmentValue(environment("TZ"))) return fromEnvironment;
    std::string systemFile = environment("SIGNBOX_SYSTEM_TIMEZONE_FILE");
    if (systemFile.empty()) systemFile = "/etc/localtime";
    std::string name = zoneNameOfFile(systemFile);
    return zoneFromFile(systemFile, name.empty() ? std::string("Local") : name,
                        name.empty() ? ":" + systemFile : name);
}

void TimeZone::setDefaultTimeZone(const TimeZone& zone) {
    DefaultZone& d = defaultZone();
    // Held through setenv and tzset, so that two concurrent callers cannot leave the stored zone
    // and TZ naming different zones.
    std::lock_guard lock(d.mutex);
    d.zone = zone;
    setenv("TZ", zone.m_environmentValue.c_str(), 1);
    tzset();
}

}  // namespace ns
