#include <cstdint>
#include <functional>
#include <iterator>

#include "platform/values/value.h"

namespace ns {

namespace {
// Below this many entries a linear scan beats hashing and costs no memory.
constexpr std::size_t kIndexThreshold = 12;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }
}  // namespace

Dictionary::Dictionary() = default;
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) setObject(e.second, e.first);
}
// The index holds positions only, so it is as valid for the copy as for the
// original; copying it spares the copy a rehash of every key.
Dictionary::Dictionary(const Dictionary& other)
    : m_entries(other.m_entries), m_index(other.m_index ? std::make_unique<Index>(*other.m_index) : nullptr) {}
Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        Dictionary copy(other);
        *this = std::move(copy);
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
    if (!m_index) m_index = std::make_unique<Index>();
    m_index->reset(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = hashKey(m_entries[i].first) & m_index->mask;
        while (m_index->positions[slot] != 0) slot = (slot + 1) & m_index->mask;
        m_index->positions[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

std::size_t Dictionary::indexOf(std::string_view key) const {
    if (m_entries.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key) return i;
        return npos;
    }
    if (!m_index) rebuildIndex();
    for (std::size_t slot = hashKey(key) & m_index->mask;; slot = (slot + 1) & m_index->mask) {
        std::uint32_t p = m_index->positions[slot];
        if (p == 0) return npos;
        if (m_entries[p - 1].first == key) return p - 1;
    }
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
    m_entries.emplace_back(std::string(key), std::move(value));
    if (!m_index) return;
    if (m_index->needsGrowth(m_entries.size())) {
        rebuildIndex();
        return;
    }
    std::size_t slot = hashKey(m_entries.back().first) & m_index->mask;
    while (m_index->positions[slot] != 0) slot = (slot + 1) & m_index->mask;
    m_index->positions[slot] = static_cast<std::uint32_t>(m_entries.size());
}

bool Dictionary::removeObjectForKey(std::string_view key) {
    auto i = indexOf(key);
    if (i == npos) return false;
    if (m_index) {
        // Empty the key's slot and close the gap behind it (backward-shift
        // deletion), then renumber the positions after the erased entry, so
        // that a run of removals costs no rehashing of every key.
        std::vector<std::uint32_t>& positions = m_index->positions;
        const std::size_t mask = m_index->mask;
        std::size_t hole = hashKey(key) & mask;
        while (positions[hole] != i + 1) hole = (hole + 1) & mask;
        positions[hole] = 0;
        for (std::size_t next = (hole + 1) & mask; positions[next] != 0; next = (next + 1) & mask) {
            std::size_t home = hashKey(m_entries[positions[next] - 1].first) & mask;
            bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
            if (movable) {
                positions[hole] = positions[next];
                positions[next] = 0;
                hole = next;
            }
        }
        for (auto& p : positions)
            if (p > i + 1) --p;
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_entries.size() < kIndexThreshold) m_index.reset();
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

void Dictionary::reserve(std::size_t n) { m_entries.reserve(n); }

Dictionary Dictionary::fromEntries(std::span<Entry> entries) {
    return fromEntries(std::vector<Entry>(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())));
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
    Dictionary d;
    d.m_entries = std::move(entries);
    if (d.m_entries.size() < 2) return d;

    // Fold repeated keys onto their first place. Files rarely repeat a key, so
    // the common case is one pass that finds none and moves nothing.
    std::size_t out = 0;
    if (d.m_entries.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < d.m_entries.size(); ++i) {
            std::size_t j = 0;
            while (j < out && d.m_entries[j].first != d.m_entries[i].first) ++j;
            if (j < out) {
                d.m_entries[j].second = std::move(d.m_entries[i].second);
            } else {
                if (out != i) d.m_entries[out] = std::move(d.m_entries[i]);
                ++out;
            }
        }
        d.m_entries.resize(out);
        return d;
    }

    d.m_index = std::make_unique<Index>();
    d.m_index->reset(d.m_entries.size());
    for (std::size_t i = 0; i < d.m_entries.size(); ++i) {
        std::size_t slot = hashKey(d.m_entries[i].first) & d.m_index->mask;
        bool repeated = false;
        for (;; slot = (slot + 1) & d.m_index->mask) {
            std::uint32_t p = d.m_index->positions[slot];
            if (p == 0) break;
            if (d.m_entries[p - 1].first == d.m_entries[i].first) {
                d.m_entries[p - 1].second = std::move(d.m_entries[i].second);
                repeated = true;
                break;
            }
        }
        if (repeated) continue;
        if (out != i) d.m_entries[out] = std::move(d.m_entries[i]);
        d.m_index->positions[slot] = static_cast<std::uint32_t>(++out);
    }
    if (out != d.m_entries.size()) {
        d.m_entries.resize(out);
        d.m_entries.shrink_to_fit();
    }
    return d;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (count() != other.count()) return false;
    for (const auto& [key, value] : m_entries) {
        const Value* v = other.find(key);
        if (!v || !(*v == value)) return false;
    }
    return true;
}

}  // namespace ns
