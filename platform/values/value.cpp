/*
 * Implements the parts of a tagged union of property-list kinds that are not inline: construction,
 * copying, destruction, text output and equality. The kind tag says which union member is live, so
 * each operation switches on it before touching the storage. Members that own memory are built
 * with placement new and must be destroyed by hand before the storage takes another kind.
 * Assignment chains these steps: copy, destroy, then move into the emptied value.
 */
#include "platform/values/value.h"

#include <charconv>
#include <limits>
#include <cmath>
#include <new>

namespace ns {

std::string_view kindName(Kind kind) {
    switch (kind) {
    case Kind::None: return "none";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Integer: return "integer";
    case Kind::UnsignedInteger: return "unsigned integer";
    case Kind::Real: return "real";
    case Kind::Boolean: return "boolean";
    case Kind::Date: return "date";
    case Kind::Opaque: return "object";
    }
    // Reached only when the argument holds a number that matches no enumerator.
    return "unknown";
}

// A null pointer gives an empty string, not a none value.
Value::Value(const char* s) : m_kind(Kind::String) { new (&m_string) std::string(s ? s : ""); }
Value::Value(Date d) : m_date(d), m_kind(Kind::Date) {}
// Starts as none with a live scalar member, so a null pointer can return early. An Opaque value
// built here therefore always holds an object, which equality relies on when it dereferences.
Value::Value(std::shared_ptr<const Opaque> o) : m_integer(0) {
    if (!o) return;
    new (&m_opaque) std::shared_ptr<const Opaque>(std::move(o));
    m_kind = Kind::Opaque;
}

Value Value::integer(std::int64_t i) {
    Value v;
    v.m_kind = Kind::Integer;
    v.m_integer = i;
    return v;
}
Value Value::unsignedInteger(std::uint64_t u) {
    // Keeps one form per number: 2^63 - 1 still becomes an Integer, while 2^63 stays unsigned.
    // Equality compares kinds first, so without this the same number could compare unequal to
    // itself.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return integer(static_cast<std::int64_t>(u));
    Value v;
    v.m_kind = Kind::UnsignedInteger;
    v.m_unsigned = u;
    return v;
}
Value Value::real(double r) {
    Value v;
    v.m_kind = Kind::Real;
    v.m_real = r;
    return v;
}
Value Value::boolean(bool b) {
    Value v;
    v.m_kind = Kind::Boolean;
    v.m_boolean = b;
    return v;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copy first: `other` may live inside this value.
        Value copy(other);
        // If the copy throws, this line is not reached and the old value survives. destroy() also
        // resets the kind to none, which moveFrom() expects.
        destroy();
        moveFrom(std::move(copy));
    }
    return *this;
}

// Ends the lifetime of the live member but leaves the tag alone; destroy() resets it afterwards.
void Value::destroyContainer() noexcept {
    switch (m_kind) {
    case Kind::String: m_string.~basic_string(); break;
    case Kind::Data: m_data.~Data(); break;
    case Kind::Array: m_array.~vector(); break;
    case Kind::Dictionary: m_dictionary.~Dictionary(); break;
    case Kind::Opaque: m_opaque.~shared_ptr(); break;
    default: break;
    }
}

// Expects storage with no live owning member, since placement new would overwrite one without
// freeing it.
void Value::copyFrom(const Value& other) {
    switch (other.m_kind) {
    case Kind::None: break;
    case Kind::String: new (&m_string) std::string(other.m_string); break;
    case Kind::Data: new (&m_data) Data(other.m_data); break;
    case Kind::Array: new (&m_array) Array(other.m_array); break;
    case Kind::Dictionary: new (&m_dictionary) Dictionary(other.m_dictionary); break;
    case Kind::Opaque: new (&m_opaque) std::shared_ptr<const Opaque>(other.m_opaque); break;
    case Kind::Integer: m_integer = other.m_integer; break;
    case Kind::UnsignedInteger: m_unsigned = other.m_unsigned; break;
    case Kind::Real: m_real = other.m_real; break;
    case Kind::Boolean: m_boolean = other.m_boolean; break;
    case Kind::Date: m_date = other.m_date; break;
    }
    // Set last, so the tag never names a member whose construction threw.
    m_kind = other.m_kind;
}

std::string Value::description() const {
    switch (m_kind) {
    case Kind::None: return "(none)";
    case Kind::String: return m_string;
    case Kind::Integer: return std::to_string(m_integer);
    case Kind::UnsignedInteger: return std::to_string(m_unsigned);
    case Kind::Real: {
        char buf[64];
        // Writes the shortest text that reads back as the same double, so 0.1 gives "0.1". No
        // terminator is written, hence the end pointer below.
        auto r = std::to_chars(buf, buf + sizeof buf, m_real);
        return std::string(buf, r.ptr);
    }
    case Kind::Boolean: return m_boolean ? "YES" : "NO";
    case Kind::Date: return "<date " + std::to_string(m_date.secondsSince1970) + ">";
    case Kind::Data: return "<data, " + std::to_string(m_data.bytes.size()) + " bytes>";
    case Kind::Array: return "(array of " + std::to_string(m_array.size()) + ")";
    case Kind::Dictionary: return "{dictionary of " + std::to_string(m_dictionary.count()) + "}";
    case Kind::Opaque: return m_opaque ? m_opaque->description() : std::string();
    }
    return {};
}

bool Value::operator==(const Value& other) const {
    // No numeric conversion takes place: integer 1 and real 1.0 are unequal.
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
    case Kind::None: return true;
    case Kind::String: return m_string == other.m_string;
    case Kind::Data: return m_data == other.m_data;
    case Kind::Array: return m_array == other.m_array;
    case Kind::Dictionary: return m_dictionary == other.m_dictionary;
    case Kind::Integer: return m_integer == other.m_integer;
    case Kind::UnsignedInteger: return m_unsigned == other.m_unsigned;
    case Kind::Real:
        // Two NaNs are the same stored value; a round trip must compare equal.
        return m_real == other.m_real || (std::isnan(m_real) && std::isnan(other.m_real));
    case Kind::Boolean: return m_boolean == other.m_boolean;
    case Kind::Date: return m_date == other.m_date;
    case Kind::Opaque: return m_opaque.get() == other.m_opaque.get() || m_opaque->isEqual(*other.m_opaque);
    }
    return false;
}

}  // namespace ns
