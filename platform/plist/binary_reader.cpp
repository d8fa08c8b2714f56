// The binary property-list format ("bplist00"), read into values.
//
// The file is outside input: every offset, count and reference is checked
// against the file before it is followed, a container that holds itself is
// refused, and so is a file whose shared containers would unfold into far
// more values than its size could hold as a tree.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plist/binary_format.h"
#include "platform/plist/plist.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

using namespace detail::binary;

// No more values than this come out of one file, however its containers
// are shared.
constexpr std::size_t kMaxValues = std::size_t{1} << 26;

// read() checks the trailer and sets the widths, the object count and the bounds that the other
// methods rely on; readObject() then descends from the top object, calling itself through
// readArray() and readDictionary(). Decoded objects are not kept by number, so an object referred
// to twice is decoded twice. A bool method that returns false has left its message in m_error, and
// its callers pass the false straight up, so the first failure ends the read.
class BinaryReader {
public:
    // Keeps a view and no copy, so the caller's bytes must outlive the reader.
    explicit BinaryReader(std::string_view bytes) : m_bytes(bytes) {}

    Result<Value> read() {
        // At least 40 bytes, 8 of header and 32 of trailer, so that the subtraction below can't
        // wrap and the two can't overlap.
        if (m_bytes.size() < kHeader.size() + kTrailerSize || m_bytes.substr(0, kHeader.size()) != kHeader)
            return fail("too short to be a binary property list, or not one");
        const std::size_t trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = byte(trailer + 6);
        m_refSize = byte(trailer + 7);
        const std::uint64_t objects = unsignedAt(trailer + 8, 8);
        const std::uint64_t top = unsignedAt(trailer + 16, 8);
        const std::uint64_t table = unsignedAt(trailer + 24, 8);
        // Must come before the divisions by m_offsetSize here and by m_refSize in the container
        // readers, which a width of 0 would break. A width above 8 would lose its upper bytes in
        // unsignedAt().
        if (!validWidth(m_offsetSize) || !validWidth(m_refSize))
            return fail("the trailer gives offsets of " + std::to_string(m_offsetSize) + " and references of " +
                        std::to_string(m_refSize) + " bytes; 1 to 8 expected");
        if (objects == 0 || top >= objects) return fail("the trailer names no top object among its objects");
        // The order matters: `table > trailer` is ruled out before the subtraction. Dividing the
        // room, not multiplying the count, avoids overflow: 10 bytes of room with 3-byte offsets
        // allow 10 / 3 = 3 objects. Once this passes, the count fits a size_t and every table
        // entry can be read without another check.
        if (table < kHeader.size() || table > trailer || (trailer - table) / m_offsetSize < objects)
            return fail("the offset table lies outside the file");
        m_objectCount = static_cast<std::size_t>(objects);
        m_table = static_cast<std::size_t>(table);
        m_objectsEnd = m_table;
        // A tree of the file's objects holds at most one value per
        // reference. Writers that store equal containers once make more of
        // a file's bytes, so the margin is wide; the cap is about what the
        // largest text file read (256 MiB) could hold.
        m_budget = std::min<std::size_t>(32 * m_bytes.size() + (std::size_t{1} << 20), kMaxValues);
        m_open.assign(m_objectCount, false);
        Value value;
        if (!readObject(static_cast<std::size_t>(top), value, 0)) return m_error;
        return value;
    }

private:
    // Other writers use any width that holds their numbers (libplist three
    // bytes for offsets, say).
    static bool validWidth(unsigned width) { return width >= 1 && width <= 8; }

    // The cast keeps bytes from 0x80 up positive where char is signed. There is no range check, so
    // callers must have checked `at`.
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(m_bytes[at]); }

    // Reads big-endian: the bytes 01 2C at width 2 give 1 * 256 + 44 = 300. The caller must have
    // checked that the bytes exist and that the width is at most 8.
    std::uint64_t unsignedAt(std::size_t at, std::size_t width) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | byte(at + i);
        return v;
    }

    // Returns false so that a bool method can record its message and leave in one statement.
    bool failed(std::string message) {
        m_error = ns::failure("binary property list: " + std::move(message));
        return false;
    }
    // The counterpart of failed() for read(), which returns a Result and so needs the error
    // itself.
    Error fail(std::string message) {
        failed(std::move(message));
        return m_error;
    }
    bool failedAt(std::size_t object, std::size_t offset, const std::string& message) {
        return failed("object " + std::to_string(object) + " at byte " + std::to_string(offset) + ": " + message);
    }

    // The object's bytes run from `offset` to the end of the object area;
    // each read below asks for the bytes it needs first.
    bool need(std::size_t object, std::size_t offset, std::uint64_t length) {
        // Testing `offset` first keeps the subtraction from wrapping. Comparing `length` with what
        // remains, where a sum could overflow, makes any 64-bit length from the file acceptable as
        // input.
        if (offset <= m_objectsEnd && length <= m_objectsEnd - offset) return true;
        return failedAt(object, offset, "runs past the end of the objects");
    }

    // `object` must be below m_objectCount, which read() checks for the top object and
    // readReference() for the others.
    bool offsetOf(std::size_t object, std::size_t& offset) {
        const std::uint64_t at = unsignedAt(m_table + object * m_offsetSize, m_offsetSize);
        // Refusing m_objectsEnd itself leaves at least one byte at the offset, which readObject()
        // takes as the marker without calling need().
        if (at < kHeader.size() || at >= m_objectsEnd)
            return failed("object " + std::to_string(object) + " lies outside the objects (byte " +
                          std::to_string(at) + ")");
        offset = static_cast<std::size_t>(at);
        return true;
    }

    // The count in a marker's low nibble, or, at 15, in the integer that follows.
    bool countOf(std::size_t object, std::size_t& at, unsigned marker, std::uint64_t& count) {
        count = marker & 0x0F;
        if (count != 0x0F) return true;
        if (!need(object, at, 1)) return false;
        const unsigned intMarker = byte(at);
        // The low nibble is an exponent. After marker 0x5F, the bytes 10 14 mean width 1 and count
        // 0x14 = 20, and `at` moves two bytes on, to the first byte of the contents.
        const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        if ((intMarker & 0xF0) != kInteger || width > 8) return failedAt(object, at, "a count that is no integer");
        if (!need(object, at + 1, width)) return false;
        count = unsignedAt(at + 1, width);
        at += 1 + width;
        return true;
    }

    // Tests the number but not the bytes it is read from: the caller has already passed the whole
    // list of references to need().
    bool readReference(std::size_t object, std::size_t at, std::size_t& reference) {
        const std::uint64_t r = unsignedAt(at, m_refSize);
        if (r >= m_objectCount)
            return failedAt(object, at, "refers to object " + std::to_string(r) + " of " +
                                            std::to_string(m_objectCount));
        reference = static_cast<std::size_t>(r);
        return true;
    }

    bool readObject(std::size_t object, Value& value, std::size_t depth) {
        // Bounds the recursion, and with it the stack. m_open can't do that, as it catches a
        // container inside itself but not a long chain of different ones.
        if (depth > kMaxNestingDepth)
            return failed("nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        // Each call costs one, keys and repeated visits to a shared object included. Arrays that
        // each list the next one twice double the values at every level, 2^20 after twenty levels,
        // from very few bytes. At zero the decrement wraps, but the failure ends the read at once.
        if (m_budget-- == 0)
            return failed("its shared containers unfold into more values than a file of its size can hold");
        std::size_t at = 0;
        if (!offsetOf(object, at)) return false;
        // `start` stays on the marker for messages, while `at` moves on through the contents.
        const std::size_t start = at;
        const unsigned marker = byte(at++);
        switch (marker & 0xF0) {
        case kSingleton:
            if (marker == kFalse || marker == kTrue) {
                value = Value::boolean(marker == kTrue);
                return true;
            }
            return failedAt(object, start, marker == kNull ? "null has no property-list value" : badMarker(marker));
        case kInteger: {
            // The low nibble is an exponent here too: 0x12 announces 4 bytes, 0x14 announces 16.
            const std::size_t width = std::size_t{1} << (marker & 0x0F);
            if (width > 16) return failedAt(object, start, badMarker(marker));
            if (!need(object, at, width)) return false;
            if (width == 16) {
                // The number is taken as two halves. An upper half of all ones is the sign
                // extension of a negative 64-bit number only if the lower half's top bit is set as
                // well: sixteen bytes of FF give -1. With that bit clear the number lies below
                // -2^63 and is refused.
                const std::uint64_t high = unsignedAt(at, 8), low = unsignedAt(at + 8, 8);
                if (high == 0)
                    value = Value::unsignedInteger(low);
                else if (high == ~std::uint64_t{0} && (low >> 63) != 0)
                    value = Value::integer(static_cast<std::int64_t>(low));
                else
                    return failedAt(object, start, "an integer beyond 64 bits");
                return true;
            }
            // Eight bytes hold a signed number; narrower ones are unsigned,
            // and so fit the signed range.
            value = Value::integer(static_cast<std::int64_t>(unsignedAt(at, width)));
            return true;
        }
        case kReal: {
            // realAt() handles just these two widths, so the others have to be turned away here.
            const std::size_t width = std::size_t{1} << (marker & 0x0F);
            if (width != 4 && width != 8) return failedAt(object, start, badMarker(marker));
            if (!need(object, at, width)) return false;
            value = Value::real(realAt(at, width));
            return true;
        }
        case kDate & 0xF0:
            if (marker != kDate) return failedAt(object, start, badMarker(marker));
            if (!need(object, at, 8)) return false;
            {
                // Only dates that the text notations can hold are read, as
                // the XML reader reads them.
                const double seconds = realAt(at, 8) + kSecondsFrom1970To2001;
                // The text is thrown away; appendDate() is called for its verdict on the range.
                std::string text;
                if (!detail::appendDate(text, seconds, detail::DateStyle::Xml))
                    return failedAt(object, start, "a date outside the years 1 to 9999");
                value = Value(Date{seconds});
            }
            return true;
        case kData: {
            std::uint64_t count;
            // need() runs before the copy, so the vector can't grow beyond the object area,
            // whatever count the file claims.
            if (!countOf(object, at, marker, count) || !need(object, at, count)) return false;
            const auto* begin = reinterpret_cast<const std::uint8_t*>(m_bytes.data() + at);
            value = Value(Data{std::vector<std::uint8_t>(begin, begin + count)});
            return true;
        }
        case kAsciiString: {
            std::uint64_t count;
            if (!countOf(object, at, marker, count) || !need(object, at, count)) return false;
            // Bytes from 0x80 up are not refused in an ASCII string but taken as Latin-1.
            value = Value(latin1(m_bytes.substr(at, static_cast<std::size_t>(count))));
            return true;
        }
        case kUtf16String: {
            std::uint64_t count;
            if (!countOf(object, at, marker, count)) return false;
            // Has to precede the doubling: a count of 2^63 times 2 wraps to 0, which need() would
            // accept.
            if (count > m_objectsEnd / 2) return failedAt(object, start, "runs past the end of the objects");
            if (!need(object, at, count * 2)) return false;
            std::string text;
            if (!utf16(at, static_cast<std::size_t>(count), text))
                return failedAt(object, start, "a string with a lone surrogate");
            value = Value(std::move(text));
            return true;
        }
        case kUid: {
            // A keyed archive's reference, read as the dictionary XML gives it.
            const std::size_t width = (marker & 0x0F) + 1;
            // Unlike in the number types, the nibble is the width less one: 0x80 has one byte,
            // 0x87 eight. More would not fit the 64 bits that unsignedAt() returns.
            if (width > 8) return failedAt(object, start, badMarker(marker));
            if (!need(object, at, width)) return false;
            value = Value(Dictionary{{"CF$UID", Value::unsignedInteger(unsignedAt(at, width))}});
            return true;
        }
        // Sets lose their kind: all three become an Array in the file's order, with repeated
        // members kept.
        case kArray:
        case kSet:
        case kOrderedSet:
            return readArray(object, start, at, marker, value, depth);
        case kDictionary:
            return readDictionary(object, start, at, marker, value, depth);
        default:
            return failedAt(object, start, badMarker(marker));
        }
    }

    // A container is open while its members are read; meeting it again
    // then means it holds itself.
    class Opening {
    public:
        Opening(std::vector<bool>& open, std::size_t object) : m_open(open), m_object(object) { m_open[object] = true; }
        // Clearing the flag on every way out lets a container that is shared, but not nested in
        // itself, be read again at its next reference.
        ~Opening() { m_open[m_object] = false; }
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

    private:
        std::vector<bool>& m_open;
        std::size_t m_object;
    };

    // Only tests the flag; the caller sets it by creating an Opening right afterwards. In the
    // other order each container would meet its own flag and be refused.
    bool openContainer(std::size_t object, std::size_t start) {
        if (m_open[object]) return failedAt(object, start, "a container that holds itself");
        return true;
    }

    bool readArray(std::size_t object, std::size_t start, std::size_t at, unsigned marker, Value& value,
                   std::size_t depth) {
        std::uint64_t count;
        if (!countOf(object, at, marker, count)) return false;
        // Keeps the product in the next line from overflowing; need() then makes the exact check.
        if (count > m_objectsEnd / m_refSize) return failedAt(object, start, "runs past the end of the objects");
        if (!need(object, at, count * m_refSize)) return false;
        if (!openContainer(object, start)) return false;
        Opening opening(m_open, object);
        // Allocated only after need(), so the file holds m_refSize bytes for each item and a false
        // count can't demand a huge array.
        Array items(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t member;
            if (!readReference(object, at + i * m_refSize, member) || !readObject(member, items[i], depth + 1))
                return false;
        }
        value = Value(std::move(items));
        return true;
    }

    bool readDictionary(std::size_t object, std::size_t start, std::size_t at, unsigned marker, Value& value,
                        std::size_t depth) {
        std::uint64_t count;
        if (!countOf(object, at, marker, count)) return false;
        if (count > m_objectsEnd / (2 * m_refSize)) return failedAt(object, start, "runs past the end of the objects");
        if (!need(object, at, 2 * count * m_refSize)) return false;
        if (!openContainer(object, start)) return false;
        Opening opening(m_open, object);
        // Keys and values are two parallel lists. With 3 entries and 2-byte references the keys
        // are at `at`, `at` + 2 and `at` + 4, and the values start at `at` + 6.
        const std::size_t values = at + static_cast<std::size_t>(count) * m_refSize;
        Dictionary::Filler filler(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t keyObject, valueObject;
            if (!readReference(object, at + i * m_refSize, keyObject) ||
                !readReference(object, values + i * m_refSize, valueObject))
                return false;
            // A key is an object like any other, so it is read in full, at the cost of one or more
            // from the budget, before its kind can be judged.
            Value key;
            if (!readObject(keyObject, key, depth + 1)) return false;
            if (!key.isString())
                return failedAt(object, start, "a key that is " + std::string(kindName(key.kind())) + ", not a string");
            // The value is read directly into the place that the filler returns for its key.
            if (!readObject(valueObject, filler.add(*key.string()), depth + 1)) return false;
        }
        value = Value(filler.finish());
        return true;
    }

    // unsignedAt() has already turned the bytes into a number, so copying its bits works in either
    // host byte order. A four-byte real widens to double without loss.
    double realAt(std::size_t at, std::size_t width) const {
        const std::uint64_t bits = unsignedAt(at, width);
        if (width == 4) {
            float f;
            const auto narrow = static_cast<std::uint32_t>(bits);
            std::memcpy(&f, &narrow, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    static std::string latin1(std::string_view bytes) {
        std::string text;
        text.reserve(bytes.size());
        for (char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                text += c;
            } else {
                // Latin-1 codes equal the code points, so two UTF-8 bytes are enough: 0xE9 becomes
                // C3 A9.
                text += static_cast<char>(0xC0 | u >> 6);
                text += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return text;
    }

    bool utf16(std::size_t at, std::size_t count, std::string& text) const {
        text.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t c = static_cast<std::uint32_t>(unsignedAt(at + 2 * i, 2));
            // A high surrogate must be followed by a low one, and the pair makes one character:
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips the
            // second unit.
            if (c >= 0xD800 && c < 0xDC00) {
                if (i + 1 >= count) return false;
                const auto low = static_cast<std::uint32_t>(unsignedAt(at + 2 * (i + 1), 2));
                if (low < 0xDC00 || low >= 0xE000) return false;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else if (c >= 0xDC00 && c < 0xE000) {
                return false;
            }
            appendUtf8(text, c);
        }
        return true;
    }

    static std::string badMarker(unsigned marker) {
        static const char digits[] = "0123456789abcdef";
        return std::string("an object of unknown type 0x") + digits[marker >> 4] + digits[marker & 0x0F];
    }

    std::string_view m_bytes;
    unsigned m_offsetSize = 0, m_refSize = 0;
    // m_objectsEnd equals m_table, so an object can't run on into the offset table.
    std::size_t m_objectCount = 0, m_table = 0, m_objectsEnd = 0;
    std::size_t m_budget = 0;
    // One flag per object, set while an Opening for it exists.
    std::vector<bool> m_open;
    Error m_error;
};

}  // namespace

Result<Value> parseBinary(std::string_view bytes) { return BinaryReader(bytes).read(); }

}  // namespace ns::plist
