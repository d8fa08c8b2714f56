/*
 * Parses POSIX TZ strings into a Rule and works out the offset the rule gives at a moment.
 * parseRule drives a RuleParser from left to right through names, offsets and change days, and
 * gives up at the first part that does not fit. offsetAt finds the local year of the moment, turns
 * the two change days into UTC seconds with the calendar helpers, and tests which side of them the
 * moment lies on. Offsets are negated once, in parseRule; from there on they count seconds east of
 * GMT.
 */
#include "platform/foundation/time_zone_rule_p.h"

#include <cctype>

namespace ns::tz {

namespace {

constexpr int kSecondsPerDay = 86400;

// A cursor over text it does not own, so the text must outlive the parser. A method that returns
// nullopt may leave the cursor in the middle of a part; there is no way back, and the caller has
// to abandon the parse.
class RuleParser {
public:
    explicit RuleParser(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    bool peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++m_pos;
        return true;
    }

    // "<...>" quoted, or three or more letters.
    std::optional<std::string> name() {
        std::size_t begin = m_pos;
        if (take('<')) {
            while (m_pos < m_text.size() && m_text[m_pos] != '>') {
                char c = m_text[m_pos];
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return std::nullopt;
                ++m_pos;
            }
            if (!take('>')) return std::nullopt;
            // The cursor is past '>' here, so two brackets come off the length: for "<+03>" at 0
            // it stands at 5, giving the 3 characters "+03".
            std::string quoted(m_text.substr(begin + 1, m_pos - begin - 2));
            if (quoted.size() < 3) return std::nullopt;
            return quoted;
        }
        while (m_pos < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        if (m_pos - begin < 3) return std::nullopt;
        return std::string(m_text.substr(begin, m_pos - begin));
    }

    std::optional<int> number(int maximum) {
        std::size_t begin = m_pos;
        long value = 0;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + (m_text[m_pos] - '0');
            // Checked after each digit, so a long run of digits fails before `value` can overflow.
            if (value > maximum) return std::nullopt;
            ++m_pos;
        }
        // No digit at all is a failure, not a zero.
        if (m_pos == begin) return std::nullopt;
        return static_cast<int>(value);
    }

    // [+-]hh[:mm[:ss]] in seconds, signed as written.
    std::optional<int> clockTime(int maximumHours) {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        auto hours = number(maximumHours);
        if (!hours) return std::nullopt;
        int seconds = *hours * 3600;
        if (take(':')) {
            auto minutes = number(59);
            if (!minutes) return std::nullopt;
            seconds += *minutes * 60;
            if (take(':')) {
                auto secs = number(59);
                if (!secs) return std::nullopt;
                seconds += *secs;
            }
        }
        // The sign covers the whole time, not just the hours: "-5:30" is -(18000 + 1800) = -19800.
        return sign * seconds;
    }

    std::optional<RuleDay> ruleDay() {
        RuleDay day;
        if (take('M')) {
            auto month = number(12);
            if (!month || *month < 1 || !take('.')) return std::nullopt;
            auto week = number(5);
            if (!week || *week < 1 || !take('.')) return std::nullopt;
            auto weekday = number(6);
            if (!weekday) return std::nullopt;
            // The initializer leaves out secondsIntoDay, which therefore keeps its default of
            // 02:00 unless a "/time" follows. The same holds for the other two forms.
            day = {RuleDay::Form::MonthWeekDay, *weekday, *week, *month};
        } else if (take('J')) {
            auto n = number(365);
            if (!n || *n < 1) return std::nullopt;
            day = {RuleDay::Form::JulianNoLeap, *n, 0, 0};
        } else {
            // Zero is valid in this form, unlike in "Jn". Day 365 exists only in leap years; in
            // other years dayInYear lands on January 1 of the next year.
            auto n = number(365);
            if (!n) return std::nullopt;
            day = {RuleDay::Form::ZeroBased, *n, 0, 0};
        }
        if (take('/')) {
            // The extended form allows -167..167 hours, for rules like "J365/25".
            auto time = clockTime(167);
            if (!time) return std::nullopt;
            day.secondsIntoDay = *time;
        }
        return day;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year, where it does not shift the other months.
    year -= month <= 2;
    // Rounds down for negative years too, so yearOfEra stays within 0..399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Days before the month, counted from March: 0 for March, (153 + 2) / 5 = 31 for April, (306 +
    // 2) / 5 = 61 for May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
    // so that date gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// Plain division rounds toward zero, which would put moments before 1970 on the wrong day: -1 /
// 86400 is 0, while floorDiv gives -1. Callers pass a positive `b`.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t yearOfDay(std::int64_t days) {
    // Start from an estimate and correct it; the estimate is off by at most one.
    std::int64_t year = 1970 + floorDiv(days * 400, 146097);
    while (daysFromCivil(year, 1, 1) > days) --year;
    while (daysFromCivil(year + 1, 1, 1) <= days) ++year;
    return year;
}

// Days since 1970 of the rule's day in `year`.
std::int64_t dayInYear(const RuleDay& day, std::int64_t year) {
    const std::int64_t jan1 = daysFromCivil(year, 1, 1);
    switch (day.form) {
        case RuleDay::Form::JulianNoLeap: {
            std::int64_t d = jan1 + day.day - 1;
            // J60 is March 1 in any year: 59 days after January 1 normally, and 60 in a leap year.
            if (isLeapYear(year) && day.day >= 60) ++d;  // Jn never counts February 29
            return d;
        }
        case RuleDay::Form::ZeroBased:
            return jan1 + day.day;
        case RuleDay::Form::MonthWeekDay: {
            const std::int64_t first = daysFromCivil(year, day.month, 1);
            const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
            // Goes to the first such weekday of the month, then on by whole weeks. For M10.5.0 in
            // 2024, October 1 is a Tuesday (2), so (0 - 2 + 7) % 7 = 5 gives October 6, and four
            // more weeks give November 3; the loop below steps back to October 27.
            std::int64_t d = first + (day.day - firstWeekday + 7) % 7 + (day.week - 1) * 7;
            const int nextMonth = day.month == 12 ? 1 : day.month + 1;
            const std::int64_t nextFirst = daysFromCivil(day.month == 12 ? year + 1 : year, nextMonth, 1);
            while (d >= nextFirst) d -= 7;  // week 5 means the last such weekday
            return d;
        }
    }
    return jan1;
}

}  // namespace

// Takes "CET-1CEST,M3.5.0,M10.5.0/3" apart as name, offset, daylight name, optional daylight
// offset, then two days after commas. A string that ends after the first offset is a fixed zone.
std::optional<Rule> parseRule(std::string_view text) {
    RuleParser p(text);
    Rule rule;
    auto standardName = p.name();
    if (!standardName) return std::nullopt;
    rule.standardName = *standardName;
    auto standardOffset = p.clockTime(24);
    if (!standardOffset) return std::nullopt;
    // POSIX counts west as positive, so "CET-1" is read as -3600 and stored as 3600.
    rule.standardOffset = -*standardOffset;
    if (p.atEnd()) return rule;

    auto daylightName = p.name();
    if (!daylightName) return std::nullopt;
    rule.hasDaylightTime = true;
    rule.daylightName = *daylightName;
    // One hour ahead of standard time, unless the string gives an offset of its own after the
    // daylight name.
    rule.daylightOffset = rule.standardOffset + 3600;
    if (!p.atEnd() && !p.peek(',')) {
        auto daylightOffset = p.clockTime(24);
        if (!daylightOffset) return std::nullopt;
        rule.daylightOffset = -*daylightOffset;
    }
    if (p.atEnd()) {
        // Without dates the C library applies the United States' rules.
        rule.start = {RuleDay::Form::MonthWeekDay, 0, 2, 3};
        rule.end = {RuleDay::Form::MonthWeekDay, 0, 1, 11};
        return rule;
    }
    if (!p.take(',')) return std::nullopt;
    auto start = p.ruleDay();
    if (!start || !p.take(',')) return std::nullopt;
    auto end = p.ruleDay();
    // Text left over after the second day makes the whole string invalid.
    if (!end || !p.atEnd()) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
}

int offsetAt(const Rule& rule, std::int64_t utcSeconds) {
    if (!rule.hasDaylightTime) return rule.standardOffset;
    // The year is taken in local standard time, since near New Year it can differ from the UTC
    // year.
    const std::int64_t localDays = floorDiv(utcSeconds + rule.standardOffset, kSecondsPerDay);
    const std::int64_t year = yearOfDay(localDays);
    // The start is given in standard time, the end in daylight time.
    const std::int64_t start =
        dayInYear(rule.start, year) * kSecondsPerDay + rule.start.secondsIntoDay - rule.standardOffset;
    const std::int64_t end = dayInYear(rule.end, year) * kSecondsPerDay + rule.end.secondsIntoDay - rule.daylightOffset;
    // For "CET-1CEST,M3.5.0,M10.5.0/3" both changes fall at 01:00 UTC: 7200 - 3600 and 10800 -
    // 7200. The start belongs to daylight time, the end no longer does. When the start comes later
    // in the year than the end, daylight time is everything outside the stretch from end to start.
    const bool daylight = start < end ? (utcSeconds >= start && utcSeconds < end)
                                      : !(utcSeconds >= end && utcSeconds < start);  // southern hemisphere
    return daylight ? rule.daylightOffset : rule.standardOffset;
}

}  // namespace ns::tz
