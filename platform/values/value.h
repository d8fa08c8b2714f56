// Property-list values: the data every stored byte of the system passes through.
//
// Values have value semantics: copying a Value, a Dictionary or an Array makes
// an independent deep copy, so a copy handed to another owner never sees later
// changes made to the original. Moves are cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

class Value;
class Dictionary;

using Array = std::vector<Value>;

/// Raw bytes (`<0fbd 77>` in the text notation).
struct Data {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Data&) const = default;
};

/// A point in time, as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
};

/// A value of a kind that has no property-list text form (an object a host put
/// into a connection dictionary). It travels through copies unchanged; writing
/// it as text is an error.
class Opaque {
public:
    virtual ~Opaque() = default;
    virtual std::string description() const = 0;
    /// Identity by default: two opaque values are equal when they are the same object.
    virtual bool isEqual(const Opaque& other) const { return this == &other; }
};

enum class Kind { None, String, Data, Array, Dictionary, Integer, Real, Boolean, Date, Opaque };

/// Name of a kind, for messages ("string", "dictionary", ...).
std::string_view kindName(Kind kind);

/// A dictionary with string keys, unique by exact match. Enumeration order is
/// the dictionary's own: insertion order, with a replaced key keeping its place.
/// Equality does not depend on order.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary();
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary&);
    inline Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

    std::size_t count() const;
    bool isEmpty() const;

    /// The value under `key`, or nullptr when the key is missing.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    /// The value under `key`; a value of kind None when the key is missing.
    Value objectForKey(std::string_view key) const;
    /// The string under `key`, or nullptr when missing or not a string.
    const std::string* stringForKey(std::string_view key) const;
    /// The dictionary under `key`, or nullptr when missing or not a dictionary.
    const Dictionary* dictionaryForKey(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// Stores `value` under `key`, replacing the value of an existing key in place.
    void setObject(Value value, std::string_view key);
    /// Removes `key`; returns whether it was there.
    bool removeObjectForKey(std::string_view key);
    void removeAllObjects();

    /// Keys in enumeration order.
    std::vector<std::string> allKeys() const;

    /// Entries in enumeration order.
    const Entry* begin() const;
    const Entry* end() const;
    std::span<const Entry> entries() const;

    void reserve(std::size_t n);

    /// A dictionary holding `entries` in their order. A key that appears more
    /// than once keeps the place of its first appearance and the value of its
    /// last, as when the entries are stored one by one; linear in the count.
    static Dictionary fromEntries(std::vector<Entry> entries);
    /// The same, moving the entries out of `entries` (a reader's scratch
    /// stack, say), which are left moved-from.
    static Dictionary fromEntries(std::span<Entry> entries);

    bool operator==(const Dictionary& other) const;

private:
    void rebuildIndex() const;
    std::size_t indexOf(std::string_view key) const;  // npos when missing

    std::vector<Entry> m_entries;
    // Built lazily once a dictionary grows past a few entries, so small
    // records cost no hash table while a million keys still look up in O(1).
    // It holds positions only (a few bytes per entry), never copies of keys.
    // Open addressing over positions into m_entries: a slot holds a position
    // plus one, 0 meaning empty, and the table is kept at most half full.
    // Positions stay valid when the entry vector grows, unlike views of its
    // keys would.
    struct Index {
        std::vector<std::uint32_t> positions;
        std::size_t mask = 0;

        void reset(std::size_t count) {
            std::size_t capacity = 16;
            while (capacity < count * 2) capacity *= 2;
            positions.assign(capacity, 0);
            mask = capacity - 1;
        }
        bool needsGrowth(std::size_t count) const { return (count + 1) * 2 > positions.size(); }
    };
    mutable std::unique_ptr<Index> m_index;
};

/// One property-list value, or none. A none value is distinct from an empty
/// string and from an empty dictionary. Operations on a value of another kind
/// answer with nothing (nullptr, none, zero), never with an error.
class Value {
public:
    Value() noexcept : m_integer(0) {}
    Value(std::string s) noexcept : m_kind(Kind::String) { new (&m_string) std::string(std::move(s)); }
    Value(std::string_view s) : m_kind(Kind::String) { new (&m_string) std::string(s); }
    Value(const char* s);
    Value(Data d) noexcept : m_kind(Kind::Data) { new (&m_data) ns::Data(std::move(d)); }
    Value(Array a) noexcept : m_kind(Kind::Array) { new (&m_array) Array(std::move(a)); }
    inline Value(Dictionary d) noexcept;
    Value(Date d);
    Value(std::shared_ptr<const Opaque> o);
    static Value integer(std::int64_t i);
    static Value real(double r);
    static Value boolean(bool b);

    // Copies, moves and destruction are inline: a parsed file moves every
    // value a few times on its way into place, and most values are strings
    // or numbers whose handling is a few instructions.
    Value(const Value& other) : m_integer(0) {
        if (isScalar(other.m_kind))
            m_integer = other.m_integer;
        else if (other.m_kind == Kind::String)
            new (&m_string) std::string(other.m_string);
        else
            copyFrom(other);
        m_kind = other.m_kind;
    }
    Value(Value&& other) noexcept : m_integer(0) { moveFrom(std::move(other)); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this == &other) return *this;
        if (isTrivial(m_kind)) {
            moveFrom(std::move(other));
        } else {
            // Take the other value out before destroying ours, which may own it.
            Value taken(std::move(other));
            destroy();
            moveFrom(std::move(taken));
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const { return m_kind; }
    bool isNone() const { return m_kind == Kind::None; }
    bool isString() const { return m_kind == Kind::String; }
    bool isDictionary() const { return m_kind == Kind::Dictionary; }
    bool isArray() const { return m_kind == Kind::Array; }

    const std::string* string() const { return m_kind == Kind::String ? &m_string : nullptr; }
    const Data* data() const { return m_kind == Kind::Data ? &m_data : nullptr; }
    const Array* array() const { return m_kind == Kind::Array ? &m_array : nullptr; }
    Array* array() { return m_kind == Kind::Array ? &m_array : nullptr; }
    const Dictionary* dictionary() const { return m_kind == Kind::Dictionary ? &m_dictionary : nullptr; }
    Dictionary* dictionary() { return m_kind == Kind::Dictionary ? &m_dictionary : nullptr; }
    const std::int64_t* integer() const { return m_kind == Kind::Integer ? &m_integer : nullptr; }
    const double* real() const { return m_kind == Kind::Real ? &m_real : nullptr; }
    const bool* boolean() const { return m_kind == Kind::Boolean ? &m_boolean : nullptr; }
    const Date* date() const { return m_kind == Kind::Date ? &m_date : nullptr; }
    const Opaque* opaque() const { return m_kind == Kind::Opaque ? m_opaque.get() : nullptr; }

    /// The string, or the empty text for any other kind (the length of an
    /// absent string is 0).
    std::string_view stringOrEmpty() const {
        return m_kind == Kind::String ? std::string_view(m_string) : std::string_view();
    }

    /// A one-line human-readable form, for log lines and messages.
    std::string description() const;

    bool operator==(const Value& other) const;

private:
    // Kinds held in the eight bytes of m_integer, copied as those bytes.
    static constexpr bool isScalar(Kind k) {
        return k == Kind::None || k == Kind::Integer || k == Kind::Real || k == Kind::Boolean || k == Kind::Date;
    }
    // Kinds whose destruction does nothing.
    static constexpr bool isTrivial(Kind k) { return isScalar(k); }

    void destroy() noexcept {
        if (m_kind == Kind::String)
            m_string.~basic_string();
        else if (!isTrivial(m_kind))
            destroyContainer();
        m_kind = Kind::None;
    }
    void destroyContainer() noexcept;
    void copyFrom(const Value& other);
    // Expects this value to be none; leaves `other` none. A moved-from
    // string, vector or shared pointer owns nothing, so it is left to lapse
    // without its destructor, which would do nothing.
    void moveFrom(Value&& other) noexcept {
        switch (other.m_kind) {
        case Kind::String: new (&m_string) std::string(std::move(other.m_string)); break;
        case Kind::Data: new (&m_data) Data(std::move(other.m_data)); break;
        case Kind::Array: new (&m_array) Array(std::move(other.m_array)); break;
        case Kind::Dictionary: moveDictionary(std::move(other)); break;
        case Kind::Opaque: new (&m_opaque) std::shared_ptr<const Opaque>(std::move(other.m_opaque)); break;
        default: m_integer = other.m_integer; break;
        }
        m_kind = other.m_kind;
        other.m_kind = Kind::None;
    }
    inline void moveDictionary(Value&& other) noexcept;

    // Every kind is held in place: a short string, a record or a list costs no
    // allocation of its own, which keeps a parsed file small in memory.
    union {
        std::string m_string;
        Data m_data;
        Array m_array;
        Dictionary m_dictionary;
        std::int64_t m_integer;
        double m_real;
        bool m_boolean;
        Date m_date;
        std::shared_ptr<const Opaque> m_opaque;
    };
    Kind m_kind = Kind::None;
};

// Defined here, where Value is complete, as the move of the entries needs.
inline Dictionary::Dictionary(Dictionary&& other) noexcept
    : m_entries(std::move(other.m_entries)), m_index(std::move(other.m_index)) {}

inline Value::Value(Dictionary d) noexcept : m_kind(Kind::Dictionary) {
    new (&m_dictionary) Dictionary(std::move(d));
}

inline void Value::moveDictionary(Value&& other) noexcept {
    new (&m_dictionary) Dictionary(std::move(other.m_dictionary));
}

inline std::size_t Dictionary::count() const { return m_entries.size(); }
inline bool Dictionary::isEmpty() const { return m_entries.empty(); }
inline const Dictionary::Entry* Dictionary::begin() const { return m_entries.data(); }
inline const Dictionary::Entry* Dictionary::end() const { return m_entries.data() + m_entries.size(); }
inline std::span<const Dictionary::Entry> Dictionary::entries() const { return {begin(), end()}; }

}  // namespace ns
