#include "platform/values/value.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace ns {

std::string_view kindName(Kind kind) {
    switch (kind) {
    case Kind::None: return "none";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::Boolean: return "boolean";
    case Kind::Date: return "date";
    case Kind::Opaque: return "object";
    }
    return "unknown";
}

// ---- Dictionary -------------------------------------------------------------

namespace {
// Below this many entries a linear scan beats hashing and costs no memory.
constexpr std::size_t kIndexThreshold = 12;
constexpr std::size_t npos = static_cast<std::size_t>(-1);
}  // namespace

struct Dictionary::Index {
    std::unordered_map<std::string_view, std::size_t> positions;
};

Dictionary::Dictionary() = default;
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) setObject(e.second, e.first);
}
Dictionary::Dictionary(const Dictionary& other) : m_entries(other.m_entries) {}
Dictionary::Dictionary(Dictionary&& other) noexcept
    : m_entries(std::move(other.m_entries)), m_index(std::move(other.m_index)) {}
Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        m_entries = other.m_entries;
        m_index.reset();
    }
    return *this;
}
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
    m_entries = std::move(other.m_entries);
    m_index = std::move(other.m_index);
    return *this;
}
Dictionary::~Dictionary() = default;

void Dictionary::rebuildIndex() const {
    m_index = std::make_unique<Index>();
    m_index->positions.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_index->positions.emplace(m_entries[i].first, i);
}

std::size_t Dictionary::indexOf(std::string_view key) const {
    if (m_entries.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key) return i;
        return npos;
    }
    if (!m_index) rebuildIndex();
    auto it = m_index->positions.find(key);
    return it == m_index->positions.end() ? npos : it->second;
}

const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i == npos ? nullptr : &m_entries[i].second;
}
Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    return i == npos ? nullptr : &m_entries[i].second;
}
Value Dictionary::objectForKey(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}
const std::string* Dictionary::stringForKey(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->string() : nullptr;
}
const Dictionary* Dictionary::dictionaryForKey(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->dictionary() : nullptr;
}

void Dictionary::setObject(Value value, std::string_view key) {
    auto i = indexOf(key);
    if (i != npos) {
        m_entries[i].second = std::move(value);
        return;
    }
    // Growing the vector may move the key strings, and with them the views
    // the index holds; drop the index rather than keep dangling views.
    bool willReallocate = m_entries.size() == m_entries.capacity();
    m_entries.emplace_back(std::string(key), std::move(value));
    if (m_index) {
        if (willReallocate)
            m_index.reset();
        else
            m_index->positions.emplace(m_entries.back().first, m_entries.size() - 1);
    }
}

bool Dictionary::removeObjectForKey(std::string_view key) {
    auto i = indexOf(key);
    if (i == npos) return false;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    m_index.reset();
    return true;
}

void Dictionary::removeAllObjects() {
    m_entries.clear();
    m_index.reset();
}

std::vector<std::string> Dictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const auto& e : m_entries) keys.push_back(e.first);
    return keys;
}

void Dictionary::reserve(std::size_t n) {
    if (n > m_entries.capacity()) {
        m_entries.reserve(n);
        m_index.reset();
    }
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (count() != other.count()) return false;
    for (const auto& [key, value] : m_entries) {
        const Value* v = other.find(key);
        if (!v || !(*v == value)) return false;
    }
    return true;
}

// ---- Value ------------------------------------------------------------------

Value::Value(std::string s) : m_kind(Kind::String), m_string(new std::string(std::move(s))) {}
Value::Value(std::string_view s) : m_kind(Kind::String), m_string(new std::string(s)) {}
Value::Value(const char* s) : m_kind(Kind::String), m_string(new std::string(s ? s : "")) {}
Value::Value(Data d) : m_kind(Kind::Data), m_data(new Data(std::move(d))) {}
Value::Value(Array a) : m_kind(Kind::Array), m_array(new Array(std::move(a))) {}
Value::Value(Dictionary d) : m_kind(Kind::Dictionary), m_dictionary(new Dictionary(std::move(d))) {}
Value::Value(Date d) : m_kind(Kind::Date), m_date(d.secondsSince1970) {}
Value::Value(std::shared_ptr<const Opaque> o) : m_kind(Kind::Opaque) {
    if (!o) {
        m_kind = Kind::None;
        return;
    }
    m_opaque = new std::shared_ptr<const Opaque>(std::move(o));
}

Value Value::integer(std::int64_t i) {
    Value v;
    v.m_kind = Kind::Integer;
    v.m_integer = i;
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

Value::Value(const Value& other) { copyFrom(other); }
Value::Value(Value&& other) noexcept { moveFrom(std::move(other)); }
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        destroy();
        moveFrom(std::move(copy));
    }
    return *this;
}
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        destroy();
        moveFrom(std::move(other));
    }
    return *this;
}
Value::~Value() { destroy(); }

void Value::destroy() noexcept {
    switch (m_kind) {
    case Kind::String: delete m_string; break;
    case Kind::Data: delete m_data; break;
    case Kind::Array: delete m_array; break;
    case Kind::Dictionary: delete m_dictionary; break;
    case Kind::Opaque: delete m_opaque; break;
    default: break;
    }
    m_kind = Kind::None;
}

void Value::copyFrom(const Value& other) {
    m_kind = Kind::None;
    switch (other.m_kind) {
    case Kind::None: return;
    case Kind::String: m_string = new std::string(*other.m_string); break;
    case Kind::Data: m_data = new Data(*other.m_data); break;
    case Kind::Array: m_array = new Array(*other.m_array); break;
    case Kind::Dictionary: m_dictionary = new Dictionary(*other.m_dictionary); break;
    case Kind::Opaque: m_opaque = new std::shared_ptr<const Opaque>(*other.m_opaque); break;
    case Kind::Integer: m_integer = other.m_integer; break;
    case Kind::Real: m_real = other.m_real; break;
    case Kind::Boolean: m_boolean = other.m_boolean; break;
    case Kind::Date: m_date = other.m_date; break;
    }
    m_kind = other.m_kind;
}

void Value::moveFrom(Value&& other) noexcept {
    m_kind = other.m_kind;
    switch (m_kind) {
    case Kind::String: m_string = other.m_string; break;
    case Kind::Data: m_data = other.m_data; break;
    case Kind::Array: m_array = other.m_array; break;
    case Kind::Dictionary: m_dictionary = other.m_dictionary; break;
    case Kind::Opaque: m_opaque = other.m_opaque; break;
    case Kind::Integer: m_integer = other.m_integer; break;
    case Kind::Real: m_real = other.m_real; break;
    case Kind::Boolean: m_boolean = other.m_boolean; break;
    case Kind::Date: m_date = other.m_date; break;
    case Kind::None: break;
    }
    other.m_kind = Kind::None;
}

const std::string* Value::string() const { return m_kind == Kind::String ? m_string : nullptr; }
const Data* Value::data() const { return m_kind == Kind::Data ? m_data : nullptr; }
const Array* Value::array() const { return m_kind == Kind::Array ? m_array : nullptr; }
Array* Value::array() { return m_kind == Kind::Array ? m_array : nullptr; }
const Dictionary* Value::dictionary() const { return m_kind == Kind::Dictionary ? m_dictionary : nullptr; }
Dictionary* Value::dictionary() { return m_kind == Kind::Dictionary ? m_dictionary : nullptr; }
const std::int64_t* Value::integer() const { return m_kind == Kind::Integer ? &m_integer : nullptr; }
const double* Value::real() const { return m_kind == Kind::Real ? &m_real : nullptr; }
const bool* Value::boolean() const { return m_kind == Kind::Boolean ? &m_boolean : nullptr; }
const Date* Value::date() const {
    static_assert(sizeof(Date) == sizeof(double));
    return m_kind == Kind::Date ? reinterpret_cast<const Date*>(&m_date) : nullptr;
}
const Opaque* Value::opaque() const { return m_kind == Kind::Opaque ? m_opaque->get() : nullptr; }

std::string_view Value::stringOrEmpty() const {
    return m_kind == Kind::String ? std::string_view(*m_string) : std::string_view();
}

std::string Value::description() const {
    switch (m_kind) {
    case Kind::None: return "(none)";
    case Kind::String: return *m_string;
    case Kind::Integer: return std::to_string(m_integer);
    case Kind::Real: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", m_real);
        return buf;
    }
    case Kind::Boolean: return m_boolean ? "YES" : "NO";
    case Kind::Date: return "<date " + std::to_string(m_date) + ">";
    case Kind::Data: return "<data, " + std::to_string(m_data->bytes.size()) + " bytes>";
    case Kind::Array: return "(array of " + std::to_string(m_array->size()) + ")";
    case Kind::Dictionary: return "{dictionary of " + std::to_string(m_dictionary->count()) + "}";
    case Kind::Opaque: return (*m_opaque)->description();
    }
    return {};
}

bool Value::operator==(const Value& other) const {
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
    case Kind::None: return true;
    case Kind::String: return *m_string == *other.m_string;
    case Kind::Data: return *m_data == *other.m_data;
    case Kind::Array: return *m_array == *other.m_array;
    case Kind::Dictionary: return *m_dictionary == *other.m_dictionary;
    case Kind::Integer: return m_integer == other.m_integer;
    case Kind::Real:
        // Two NaNs are the same stored value; a round trip must compare equal.
        return m_real == other.m_real || (std::isnan(m_real) && std::isnan(other.m_real));
    case Kind::Boolean: return m_boolean == other.m_boolean;
    case Kind::Date: return m_date == other.m_date;
    case Kind::Opaque:
        return m_opaque->get() == other.m_opaque->get() || (*m_opaque)->isEqual(**other.m_opaque);
    }
    return false;
}

}  // namespace ns
