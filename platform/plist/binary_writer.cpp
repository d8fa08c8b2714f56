// Values written as a binary property list ("bplist00").
//
// Equal strings, numbers, dates and data are written once and referred to
// wherever they occur, as other writers of the format do: the keys of a
// template set's ten thousand records are then eight objects, not eighty
// thousand. Containers are written once each, in the order a walk from the
// top meets them, the top first.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/plist/binary_format.h"
#include "platform/plist/plist.h"

namespace ns::plist {

namespace {

using namespace detail::binary;

// Gives only the widths 1, 2, 4 and 8, because integer markers store a width as a power of two.
// 255 needs one byte, 256 two.
std::size_t widthFor(std::uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFF) return 4;
    return 8;
}

// Writes the highest byte first: 300 at width 2 becomes 01 2C. Bytes above `width` are dropped
// silently, so callers choose the width with widthFor() or use a fixed one that holds the value.
void appendUnsigned(std::string& out, std::uint64_t v, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out += static_cast<char>(v >> (8 * i));
}

// A nibble of 15 is the sign that the count follows, so 14 is the largest count held in the
// marker. A string of 14 characters starts with 5E, one of 15 with 5F 10 0F, one of 300 with 5F 11
// 01 2C.
void appendMarker(std::string& out, unsigned type, std::size_t count) {
    if (count < 15) {
        out += static_cast<char>(type | count);
        return;
    }
    out += static_cast<char>(type | 0x0F);
    const std::size_t width = widthFor(count);
    out += static_cast<char>(kInteger | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    appendUnsigned(out, count, width);
}

// Always writes eight bytes, so `marker` must announce that width, as 0x23 and 0x33 do.
void appendReal(std::string& out, unsigned marker, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out += static_cast<char>(marker);
    appendUnsigned(out, bits, 8);
}

// UTF-16 units of a UTF-8 text; false when the text is not UTF-8.
bool toUtf16(std::string_view text, std::vector<std::uint16_t>& units) {
    // The caller's buffer is used again from string to string, so old units have to go first.
    units.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell the length; 0 marks a continuation byte or another byte
        // that can't start a character.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = c << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses characters written longer than necessary, such as C0 80 (0, below the 0x80 that
        // two bytes must reach), as well as surrogates and codes beyond Unicode's range.
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        if (c >= 0x10000) {
            // Beyond 16 bits a character becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper ten bits give D83D and lower ten DE00.
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
        i += length;
    }
    return true;
}

class BinaryWriter {
public:
    // Works in two passes: collect() numbers all objects, and only then is the count known that
    // sets the width of a reference. m_objects is not cleared, so a writer serves one call.
    Result<std::string> write(const Value& top) {
        if (!collect(top, 0)) return m_error;
        // The largest reference is the last index, so 256 objects still get one-byte references.
        // collect() has added at least one object, so the subtraction can't wrap.
        const std::size_t refSize = widthFor(m_objects.size() - 1);
        std::string out(kHeader);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(out.size());
            // An empty array or dictionary has no members either, so its type must be tested too;
            // it still needs a marker with count 0.
            if (object.members.empty() && object.container == 0) {
                out += object.bytes;
                continue;
            }
            // A dictionary's count is of pairs, while `members` holds a key and a value for each.
            const std::size_t count = object.container == kDictionary ? object.members.size() / 2 : object.members.size();
            appendMarker(out, object.container, count);
            for (std::size_t member : object.members) appendUnsigned(out, member, refSize);
        }
        const std::uint64_t table = out.size();
        // The table starts after the last object, so a width that holds its position holds every
        // offset.
        const std::size_t offsetSize = widthFor(table);
        for (std::uint64_t offset : offsets) appendUnsigned(out, offset, offsetSize);
        // The trailer's 32 bytes: six zeros, the two widths, then three eight-byte numbers. The
        // top object is number 0, because collect() gives the top value its object first.
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        appendUnsigned(out, m_objects.size(), 8);
        appendUnsigned(out, 0, 8);
        appendUnsigned(out, table, 8);
        return out;
    }

private:
    // A leaf holds its encoded bytes; a container its type and the indexes
    // of its members (a dictionary's keys, then its values).
    struct Object {
        // 0 marks a leaf; containers carry kArray or kDictionary.
        unsigned container = 0;
        std::string bytes;
        std::vector<std::size_t> members;
    };

    bool failed(std::string message) {
        m_error = ns::failure(std::move(message));
        return false;
    }

    // Equality is that of the encoded bytes, marker included, so the integer 1 (10 01), the real
    // 1.0 and true (09) stay three objects. The map gets its own copy of `bytes`, which can then
    // be moved into the new object.
    std::size_t leaf(std::string bytes) {
        auto [it, added] = m_leaves.try_emplace(bytes, m_objects.size());
        if (added) m_objects.push_back(Object{0, std::move(bytes), {}});
        return it->second;
    }

    // Serves string values and dictionary keys alike, so the two can share an object. The count of
    // a UTF-16 string is in units: a character beyond 0xFFFF counts as two.
    bool stringLeaf(std::string_view text, std::size_t& index) {
        std::string bytes;
        bool ascii = true;
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            appendMarker(bytes, kAsciiString, text.size());
            bytes += text;
        } else {
            if (!toUtf16(text, m_units)) return failed("a string that is not UTF-8 has no binary form");
            appendMarker(bytes, kUtf16String, m_units.size());
            for (std::uint16_t unit : m_units) appendUnsigned(bytes, unit, 2);
        }
        index = leaf(std::move(bytes));
        return true;
    }

    // Gives `value` its object, and its members theirs; `index` is the object's.
    bool collect(const Value& value, std::size_t depth, std::size_t* index = nullptr) {
        // The same limit as in the reader, counted the same way from 0 at the top, so nesting
        // accepted here is accepted there.
        if (depth > kMaxNestingDepth)
            return failed("nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        std::size_t own = 0;
        std::string bytes;
        switch (value.kind()) {
        case Kind::String:
            if (!stringLeaf(*value.string(), own)) return false;
            break;
        case Kind::Data:
            appendMarker(bytes, kData, value.data()->bytes.size());
            bytes.append(value.data()->bytes.begin(), value.data()->bytes.end());
            own = leaf(std::move(bytes));
            break;
        case Kind::Integer: {
            const std::int64_t i = *value.integer();
            // Narrower integers are read as unsigned, so a negative one needs all eight bytes: 200
            // becomes 10 C8, but -1 becomes 13 and eight bytes of FF.
            const std::size_t width = i < 0 ? 8 : widthFor(static_cast<std::uint64_t>(i));
            bytes += static_cast<char>(kInteger | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
            appendUnsigned(bytes, static_cast<std::uint64_t>(i), width);
            own = leaf(std::move(bytes));
            break;
        }
        case Kind::UnsignedInteger:
            // Beyond the signed range only sixteen bytes hold it, the upper eight zero.
            bytes += static_cast<char>(kInteger | 4);
            appendUnsigned(bytes, 0, 8);
            appendUnsigned(bytes, *value.unsignedInteger(), 8);
            own = leaf(std::move(bytes));
            break;
        case Kind::Real:
            appendReal(bytes, kReal | 3, *value.real());
            own = leaf(std::move(bytes));
            break;
        case Kind::Boolean:
            own = leaf(std::string(1, static_cast<char>(*value.boolean() ? kTrue : kFalse)));
            break;
        case Kind::Date:
            appendReal(bytes, kDate, value.date()->secondsSince1970 - kSecondsFrom1970To2001);
            own = leaf(std::move(bytes));
            break;
        case Kind::Array: {
            // The index is taken before the members are collected, which puts a container ahead of
            // its contents and the top at 0.
            own = m_objects.size();
            m_objects.push_back(Object{kArray, {}, {}});
            std::vector<std::size_t> members;
            members.reserve(value.array()->size());
            for (const Value& item : *value.array()) {
                std::size_t member;
                if (!collect(item, depth + 1, &member)) return false;
                members.push_back(member);
            }
            // Looked up again by index: collecting the members may have grown m_objects and moved
            // its elements, so a reference taken earlier would dangle.
            m_objects[own].members = std::move(members);
            break;
        }
        case Kind::Dictionary: {
            own = m_objects.size();
            m_objects.push_back(Object{kDictionary, {}, {}});
            const Dictionary& dictionary = *value.dictionary();
            // Sized in full at the start, so that keys fill the first half and values the second,
            // and the pointer handed to collect() stays valid while it recurses.
            std::vector<std::size_t> members(2 * dictionary.count());
            std::size_t i = 0;
            for (const auto& [key, item] : dictionary) {
                if (!stringLeaf(key, members[i])) return false;
                if (!collect(item, depth + 1, &members[dictionary.count() + i])) return false;
                ++i;
            }
            m_objects[own].members = std::move(members);
            break;
        }
        case Kind::None:
            return failed("an absent value has no binary form");
        case Kind::Opaque:
            return failed("the value " + value.description() + " has no property-list form");
        }
        // write() passes no `index` for the top value, whose number is known to be 0.
        if (index) *index = own;
        return true;
    }

    std::vector<Object> m_objects;
    // From a leaf's encoded bytes to its index in m_objects; containers are not entered, so equal
    // ones are written separately.
    std::unordered_map<std::string, std::size_t> m_leaves;
    std::vector<std::uint16_t> m_units;
    Error m_error;
};

}  // namespace

Result<std::string> writeBinary(const Value& value) { return BinaryWriter().write(value); }

}  // namespace ns::plist
