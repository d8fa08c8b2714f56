// Time zones: the process's default zone, or none when it has none.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ns {

namespace tz {
struct ZoneRules;
}

class TimeZone {
public:
    /// The process's default zone: one made default with setDefaultTimeZone,
    /// else the zone that a valid TZ names (a zone of the system's database,
    /// a zone file, or a POSIX rule such as "UTC0" or "<+03>-3"), else the
    /// system zone (/etc/localtime); none when there is none of these. An
    /// invalid TZ counts as not set.
    ///
    /// SIGNBOX_SYSTEM_TIMEZONE_FILE, when set, names the system zone file in
    /// place of /etc/localtime; tests use it to run without a system zone.
    static std::optional<TimeZone> defaultTimeZone();
    /// Makes `zone` the default, also for code that reads the process
    /// environment: TZ is set to the zone's environment form and the C
    /// library's zone is reset. Not safe while other threads read the
    /// environment.
    static void setDefaultTimeZone(const TimeZone& zone);
    /// A zone with a fixed offset, named "GMT" for 0 and "GMT+0130" or
    /// "GMT-0500" otherwise. Throws NSInvalidArgumentException for an offset
    /// beyond 18 hours.
    static TimeZone timeZoneForSecondsFromGMT(int seconds);
    /// A named zone from the system's zone database (TZDIR, else
    /// /usr/share/zoneinfo); none when unknown or not a zone file.
    static std::optional<TimeZone> timeZoneWithName(const std::string& name);
    /// The zone a TZ value names; none when the value is not valid.
    static std::optional<TimeZone> timeZoneForEnvironmentValue(const std::string& value);

    const std::string& name() const { return m_name; }
    /// The offset from GMT now: a zone with daylight saving time changes it
    /// during the life of the object.
    int secondsFromGMT() const;
    /// The TZ value that names this zone: "GMT", "<+0130>-1:30",
    /// "Europe/Berlin", or a POSIX rule.
    const std::string& environmentValue() const { return m_environmentValue; }
    std::string description() const { return m_name; }
    /// Zones are equal when their names and their offsets now are.
    bool operator==(const TimeZone& other) const {
        return m_name == other.m_name && secondsFromGMT() == other.secondsFromGMT();
    }

private:
    TimeZone(std::string name, int fixedSeconds, std::shared_ptr<const tz::ZoneRules> rules,
             std::string environmentValue)
        : m_name(std::move(name)),
          m_fixedSeconds(fixedSeconds),
          m_rules(std::move(rules)),
          m_environmentValue(std::move(environmentValue)) {}
    static std::optional<TimeZone> zoneFromFile(const std::string& path, std::string name, std::string environmentValue);

    std::string m_name;
    int m_fixedSeconds = 0;                      // the offset when there are no rules
    std::shared_ptr<const tz::ZoneRules> m_rules;  // a zone file's or a POSIX rule's changes
    std::string m_environmentValue;
};

}  // namespace ns
