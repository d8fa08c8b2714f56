// Reading compiled time zone files (the TZif format of the system's zone
// database, /usr/share/zoneinfo and /etc/localtime).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/time_zone_rule_p.h"

namespace ns::tz {

struct ZoneFile {
    std::vector<std::int64_t> transitions;  // UTC seconds, ascending
    std::vector<std::uint8_t> typeOfTransition;
    std::vector<int> offsets;  // seconds east of GMT, one per local time type
    std::vector<bool> isDaylight;
    std::optional<Rule> footer;  // the rule after the last transition
};

/// Reads the zone file at `path`; none when it is missing, not a TZif file, or
/// inconsistent.
std::optional<ZoneFile> readZoneFile(const std::string& path);

/// Seconds east of GMT that the zone gives at `utcSeconds` since 1970.
int offsetAt(const ZoneFile& zone, std::int64_t utcSeconds);

}  // namespace ns::tz
