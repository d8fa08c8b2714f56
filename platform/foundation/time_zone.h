// Time zones: the process's default zone, or none when it has none.
#pragma once

#include <optional>
#include <string>

namespace ns {

class TimeZone {
public:
    /// The process's default zone: one made default with setDefaultTimeZone,
    /// else the zone that a valid TZ names, else the system zone
    /// (/etc/localtime); none when there is none of these.
    static std::optional<TimeZone> defaultTimeZone();
    /// Makes `zone` the default, also for code that reads the process
    /// environment (TZ), such as a JVM started later.
    static void setDefaultTimeZone(const TimeZone& zone);
    /// A zone with a fixed offset; offset 0 is named "GMT".
    static TimeZone timeZoneForSecondsFromGMT(int seconds);
    /// A named zone from the system's zone database; none when unknown.
    static std::optional<TimeZone> timeZoneWithName(const std::string& name);

    const std::string& name() const { return m_name; }
    int secondsFromGMT() const { return m_secondsFromGMT; }
    std::string description() const { return m_name; }
    bool operator==(const TimeZone&) const = default;

private:
    TimeZone(std::string name, int seconds) : m_name(std::move(name)), m_secondsFromGMT(seconds) {}
    std::string m_name;
    int m_secondsFromGMT = 0;
};

}  // namespace ns
