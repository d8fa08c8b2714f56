/*
 * Reads TZif files into a ZoneFile and looks up the offset at a moment. readZoneFile loads the
 * bytes, and header and block then consume them through one Reader whose position carries over
 * from step to step, so the order of the calls is the order of the file. The checks made while
 * reading (sorted times, type indexes in range, at least one type) are what lets offsetAt index
 * its vectors without checks of its own. Moments from the last transition on go to the footer rule
 * when there is one.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/foundation/tzif_p.h"

namespace ns::tz {

namespace {

// Real zone files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;
// Four bytes of magic, one of version, 15 skipped and six 4-byte counts: 4 + 1 + 15 + 24 = 44.
constexpr std::size_t kHeaderSize = 44;

// Keeps a reference, so the bytes must outlive it. byte, bigEndian and skip do not test the
// bounds; callers ask has() first for all they are about to read.
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
    // Subtracts instead of adding `n` to the position, because that sum could wrap around for a
    // huge `n`.
    bool has(std::size_t n) const { return m_pos <= m_bytes.size() && m_bytes.size() - m_pos >= n; }
    std::size_t position() const { return m_pos; }
    void skip(std::size_t n) { m_pos += n; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(m_bytes[m_pos++]); }
    std::int64_t bigEndian(int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | byte();
        // Four-byte values are sign-extended: FF FF FF FF becomes -1. The header casts its counts
        // back to unsigned.
        if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }
    std::string rest() const { return m_bytes.substr(std::min(m_pos, m_bytes.size())); }

private:
    const std::string& m_bytes;
    std::size_t m_pos = 0;
};

struct Counts {
    // Declared in the order in which the header stores them.
    std::uint32_t isUt, isStd, leap, time, type, chars;
};

// `allowEmpty`: the 32-bit block of a newer file may be left empty.
std::optional<Counts> header(Reader& r, char* version, bool allowEmpty = false) {
    if (!r.has(kHeaderSize)) return std::nullopt;
    const char magic[4] = {static_cast<char>(r.byte()), static_cast<char>(r.byte()), static_cast<char>(r.byte()),
                           static_cast<char>(r.byte())};
    if (std::string_view(magic, 4) != "TZif") return std::nullopt;
    *version = static_cast<char>(r.byte());
    r.skip(15);
    Counts c{};
    c.isUt = static_cast<std::uint32_t>(r.bigEndian(4));
    c.isStd = static_cast<std::uint32_t>(r.bigEndian(4));
    c.leap = static_cast<std::uint32_t>(r.bigEndian(4));
    c.time = static_cast<std::uint32_t>(r.bigEndian(4));
    c.type = static_cast<std::uint32_t>(r.bigEndian(4));
    c.chars = static_cast<std::uint32_t>(r.bigEndian(4));
    // A type index is one byte, hence at most 256 types. The two indicator arrays are either
    // absent or hold one entry per type.
    if ((c.type == 0 && !allowEmpty) || c.type > 256 || (c.isUt && c.isUt != c.type) || (c.isStd && c.isStd != c.type))
        return std::nullopt;
    return c;
}

// A transition takes its time plus a one-byte type index, a type 6 bytes, a leap second its time
// plus 4. With 8-byte times, 2 transitions, 2 types and 8 characters need 18 + 12 + 8 = 38 bytes.
// The sum is 64-bit so that large counts cannot wrap it.
std::uint64_t dataSize(const Counts& c, int timeWidth) {
    return std::uint64_t(c.time) * (timeWidth + 1) + std::uint64_t(c.type) * 6 + c.chars +
           std::uint64_t(c.leap) * (timeWidth + 4) + c.isStd + c.isUt;
}

std::optional<ZoneFile> block(Reader& r, const Counts& c, int timeWidth) {
    // This one test covers all the reads and skips below.
    if (!r.has(dataSize(c, timeWidth))) return std::nullopt;
    ZoneFile zone;
    for (std::uint32_t i = 0; i < c.time; ++i) zone.transitions.push_back(r.bigEndian(timeWidth));
    // offsetAt searches the times with upper_bound, which needs them in order. Equal times pass.
    if (!std::is_sorted(zone.transitions.begin(), zone.transitions.end())) return std::nullopt;
    for (std::uint32_t i = 0; i < c.time; ++i) {
        std::uint8_t type = r.byte();
        if (type >= c.type) return std::nullopt;
        zone.typeOfTransition.push_back(type);
    }
    for (std::uint32_t i = 0; i < c.type; ++i) {
        std::int64_t offset = r.bigEndian(4);
        if (offset < -25 * 3600 || offset > 26 * 3600) return std::nullopt;
        zone.offsets.push_back(static_cast<int>(offset));
        zone.isDaylight.push_back(r.byte() != 0);
        r.skip(1);  // abbreviation index
    }
    // Steps over the parts not kept, which leaves the reader at the footer.
    r.skip(c.chars + std::size_t(c.leap) * (timeWidth + 4) + c.isStd + c.isUt);
    return zone;
}

}  // namespace

std::optional<ZoneFile> readZoneFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    // One byte more than the limit, so that a file that is too large shows itself by filling the
    // buffer. A shorter file ends the read early, and gcount gives its real size.
    bytes.resize(kMaxZoneFileSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxZoneFileSize) return std::nullopt;

    Reader r(bytes);
    char version = 0;
    auto first = header(r, &version, true);
    if (!first) return std::nullopt;
    // header was told to allow a block without types, but here it is the only data, and offsetAt
    // needs at least one offset.
    if (version == 0) return first->type ? block(r, *first, 4) : std::nullopt;

    // Version 2 and later repeat the data with 64-bit times, then a footer rule.
    if (!r.has(dataSize(*first, 4))) return std::nullopt;
    r.skip(dataSize(*first, 4));
    char version2 = 0;
    auto second = header(r, &version2);
    if (!second) return std::nullopt;
    auto zone = block(r, *second, 8);
    if (!zone) return std::nullopt;
    std::string footer = r.rest();
    // The footer is a rule between two newlines. An empty or malformed one leaves the zone without
    // a rule and does not fail the file.
    if (footer.size() >= 2 && footer.front() == '\n') {
        std::size_t end = footer.find('\n', 1);
        if (end != std::string::npos && end > 1) zone->footer = parseRule(std::string_view(footer).substr(1, end - 1));
    }
    return zone;
}

int offsetAt(const ZoneFile& zone, std::int64_t utcSeconds) {
    if (zone.transitions.empty() || utcSeconds >= zone.transitions.back()) {
        if (zone.footer) return offsetAt(*zone.footer, utcSeconds);
        if (zone.transitions.empty()) return zone.offsets.front();
        return zone.offsets[zone.typeOfTransition.back()];
    }
    if (utcSeconds < zone.transitions.front()) {
        // Before the first transition the first standard-time type applies.
        for (std::size_t i = 0; i < zone.offsets.size(); ++i)
            if (!zone.isDaylight[i]) return zone.offsets[i];
        return zone.offsets.front();
    }
    auto it = std::upper_bound(zone.transitions.begin(), zone.transitions.end(), utcSeconds);
    // upper_bound finds the first transition after the moment, so the one before it applies: with
    // times 100, 200, 300, the moment 200 gives 2 - 1 = 1. The index cannot go below 0, as earlier
    // moments returned above.
    std::size_t index = static_cast<std::size_t>(it - zone.transitions.begin()) - 1;
    return zone.offsets[zone.typeOfTransition[index]];
}

}  // namespace ns::tz
