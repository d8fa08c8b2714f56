// Property-list values: the data every stored byte of the system passes through.
//
// Values have value semantics: copying a Value, a Dictionary or an Array makes
// an independent copy, so a copy handed to another owner never sees later
// changes made to the original. Moves are cheap, and so are copies of
// dictionaries, which share their entries until one side changes.
#pragma once

#include <atomic>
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

/// `UnsignedInteger` holds only integers above the largest signed 64-bit one
/// (up to 2^64 - 1), which other Foundations write for unsigned numbers: any
/// integer that fits the signed range is an `Integer`, however it was made,
/// so one number never has two forms.
enum class Kind { None, String, Data, Array, Dictionary, Integer, Real, Boolean, Date, Opaque, UnsignedInteger };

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

    /// Makes room for `n` entries in all, exactly, so that a caller that
    /// knows or estimates the count can keep the storage from growing (and
    /// holding its entries twice while it moves them) more than it must.
    void reserve(std::size_t n);
    /// Moves `entries` in at the end, as setObject would one by one: a key
    /// already present keeps its place and takes the later value. The
    /// entries are left moved-from. A reader can add a large container's
    /// entries in batches this way without holding them twice.
    void appendEntries(std::span<Entry> entries);
    /// How many entries fit before the storage must grow.
    std::size_t capacity() const { return m_storage ? m_storage->capacity : 0; }

    /// A dictionary holding `entries` in their order. A key that appears more
    /// than once keeps the place of its first appearance and the value of its
    /// last, as when the entries are stored one by one; linear in the count.
    static Dictionary fromEntries(std::vector<Entry> entries);
    /// The same, moving the entries out of `entries` (a reader's scratch
    /// stack, say), which are left moved-from.
    static Dictionary fromEntries(std::span<Entry> entries);

    bool operator==(const Dictionary& other) const;
    /// True when both are copies of one dictionary that neither has changed
    /// since: they are then equal, and this says so without comparing a
    /// single entry. False says nothing about equality.
    bool sharesContentsWith(const Dictionary& other) const { return m_storage == other.m_storage; }

    class Filler;

private:
    // Open addressing over positions into the entries: a slot holds a
    // position plus one, 0 meaning empty, and the table is kept at most half
    // full. Positions stay valid when the entries move to larger storage,
    // unlike views of their keys would, and cost a few bytes per entry.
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

    // The entries live in one block with this header in front, which copies
    // of the dictionary share until one of them changes: handing a large
    // dictionary to another owner costs a counter increment instead of a
    // walk over every value in the tree. Keeping the count of owners and the
    // entries in one allocation makes a record cost no more blocks than a
    // plain vector of entries would; a parsed file holds many small records.
    struct Storage {
        std::atomic<std::uint32_t> owners{1};
        std::uint32_t count = 0;
        std::uint32_t capacity = 0;
        // Set when a non-const pointer into the entries was handed out. Such
        // a pointer could write behind the back of a copy, so storage with
        // this flag is never shared: a copy clones it instead. Cleared when
        // the entries move, which invalidates every such pointer.
        bool mutablyExposed = false;
        // Built as soon as a dictionary holds more than a few entries, so
        // small records cost no hash table while a million keys still look
        // up in O(1). Kept up to date by every change and never built from a
        // const path, so copies sharing the storage may be read concurrently.
        std::unique_ptr<Index> index;

        Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
        const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
    };

    static Storage* allocate(std::size_t capacity);
    static Storage* clone(const Storage& s, std::size_t capacity);
    static void destroy(Storage* s) noexcept;
    static void release(Storage* s) noexcept;
    // The entries of `s`, moved into a new block of `capacity` with its
    // index; `s` is freed.
    static Storage* resized(Storage* s, std::size_t capacity);
    // Destroys the entries of `s` from position `count` on.
    static void destroyFrom(Storage& s, std::uint32_t count) noexcept;
    // Rebuilds the index of `s` with room for `expected` entries.
    static void buildIndex(Storage& s, std::size_t expected);
    static void placeInIndex(Storage& s, std::size_t position);

    // The storage, made private to this dictionary first (cloned while it is
    // shared) and grown to hold at least `capacity` entries; every change
    // goes through here.
    Storage& ownStorage(std::size_t capacity);
    std::size_t indexOf(std::string_view key) const;  // npos when missing

    // Null for a dictionary that holds no entry, which keeps empty
    // dictionaries free of any allocation.
    Storage* m_storage = nullptr;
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
    /// An `Integer` when `u` fits the signed range, else an `UnsignedInteger`.
    static Value unsignedInteger(std::uint64_t u);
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
    const std::uint64_t* unsignedInteger() const { return m_kind == Kind::UnsignedInteger ? &m_unsigned : nullptr; }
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
        return k == Kind::None || k == Kind::Integer || k == Kind::Real || k == Kind::Boolean || k == Kind::Date ||
               k == Kind::UnsignedInteger;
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
        std::uint64_t m_unsigned;
        double m_real;
        bool m_boolean;
        Date m_date;
        std::shared_ptr<const Opaque> m_opaque;
    };
    Kind m_kind = Kind::None;
};

// Defined here, where Value is complete, as the move of the entries needs.
inline Dictionary::Dictionary(Dictionary&& other) noexcept : m_storage(other.m_storage) { other.m_storage = nullptr; }

inline Value::Value(Dictionary d) noexcept : m_kind(Kind::Dictionary) {
    new (&m_dictionary) Dictionary(std::move(d));
}

inline void Value::moveDictionary(Value&& other) noexcept {
    new (&m_dictionary) Dictionary(std::move(other.m_dictionary));
}

inline std::size_t Dictionary::count() const { return m_storage ? m_storage->count : 0; }
inline bool Dictionary::isEmpty() const { return count() == 0; }
inline const Dictionary::Entry* Dictionary::begin() const { return m_storage ? m_storage->entries() : nullptr; }
inline const Dictionary::Entry* Dictionary::end() const { return m_storage ? m_storage->entries() + m_storage->count : nullptr; }
inline std::span<const Dictionary::Entry> Dictionary::entries() const { return {begin(), end()}; }

/// Builds a new dictionary entry by entry, each constructed where it stays:
/// for a reader, which learns the entries one at a time and rarely repeats a
/// key. Given a good guess of the count (the size of the previous sibling,
/// say), no entry is ever moved.
class Dictionary::Filler {
public:
    explicit Filler(std::size_t expected) : m_expected(expected ? expected : 1) {}
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler() {
        if (m_storage) destroy(m_storage);
    }

    /// Adds an entry under `key` whose value is built from `value`, and
    /// returns that value, which stays in place until the next add. A
    /// repeated key is folded by finish().
    template <class... Args>
    Value& add(std::string_view key, Args&&... value) {
        if (!m_storage || m_storage->count == m_storage->capacity) grow();
        Entry* e = new (m_storage->entries() + m_storage->count)
            Entry(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(value)...));
        ++m_storage->count;
        return e->second;
    }

    std::size_t count() const { return m_storage ? m_storage->count : 0; }
    std::size_t capacity() const { return m_storage ? m_storage->capacity : 0; }
    /// Makes room for `n` entries in all, exactly, for a caller with a
    /// better estimate than doubling.
    void reserve(std::size_t n) {
        if (n > capacity()) grow(n);
    }

    /// The dictionary, as if the entries had been stored one by one with
    /// setObject: a repeated key keeps the place of its first appearance and
    /// the value of its last. Storage with more than `slack` entries to
    /// spare is cut to the count.
    Dictionary finish(std::size_t slack = 0);

private:
    void grow(std::size_t capacity = 0);

    Storage* m_storage = nullptr;
    std::size_t m_expected;
};

}  // namespace ns
