// POSIX TZ rules ("UTC0", "GMT+2", "<+03>-3", "CET-1CEST,M3.5.0,M10.5.0/3"):
// parsing, and the offset from GMT they give at a point in time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns::tz {

/// A day of the year on which daylight saving time starts or ends.
struct RuleDay {
    enum class Form { JulianNoLeap, ZeroBased, MonthWeekDay };  // "Jn", "n", "Mm.w.d"
    Form form = Form::MonthWeekDay;
    int day = 0;    // Jn: 1..365; n: 0..365; Mm.w.d: weekday 0 (Sunday)..6
    int week = 0;   // Mm.w.d: 1..5, 5 meaning the last
    int month = 0;  // Mm.w.d: 1..12
    int secondsIntoDay = 7200;  // local time of the change, default 02:00
};

struct Rule {
    std::string standardName;
    int standardOffset = 0;  // seconds east of GMT (the POSIX sign is the other way)
    bool hasDaylightTime = false;
    std::string daylightName;
    int daylightOffset = 0;
    RuleDay start, end;
};

/// Parses a whole POSIX TZ string; none when any part of it is malformed.
std::optional<Rule> parseRule(std::string_view text);

/// Seconds east of GMT that `rule` gives at `utcSeconds` since 1970.
int offsetAt(const Rule& rule, std::int64_t utcSeconds);

}  // namespace ns::tz
