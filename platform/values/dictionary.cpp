#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/values/value.h"

namespace ns {

namespace {
// Below this many entries a linear scan beats hashing and costs no memory.
constexpr std::size_t kIndexThreshold = 12;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Chosen once per process, so that no file can be made in advance whose keys
// all fall into one run of the index and make reading it quadratic. The
// index is never written anywhere and enumeration order does not depend on
// it, so nothing else sees the difference from one process to the next.
std::uint64_t hashSeed() {
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0x9E3779B97F4A7C15u ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            s ^= static_cast<std::uint64_t>(device()) << 32 | device();
        } catch (...) {
            // No entropy source: the clock alone still varies the seed.
        }
        return s;
    }();
    return seed;
}

std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint64_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The two halves of a 128-bit product folded together: every bit of either
// word reaches the low bits, which pick the slot.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Keys are mostly short: up to 16 bytes are read as two words, at most
// overlapping, and folded once; longer keys fold 16 bytes at a time first.
std::size_t hashKey(std::string_view key) {
    constexpr std::uint64_t kOdd1 = 0xA0761D6478BD642Fu, kOdd2 = 0xE7037ED1A0B428DBu;
    const char* p = key.data();
    const std::size_t n = key.size();
    std::uint64_t state = hashSeed();
    std::uint64_t a = 0, b = 0;
    if (n <= 16) {
        if (n >= 8) {
            a = load64(p);
            b = load64(p + n - 8);
        } else if (n >= 4) {
            a = load32(p);
            b = load32(p + n - 4);
        } else if (n > 0) {
            a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                static_cast<unsigned char>(p[n - 1]);
        }
    } else {
        std::size_t i = 0;
        for (; n - i > 16; i += 16) state = fold(load64(p + i) ^ kOdd1, load64(p + i + 8) ^ state);
        a = load64(p + n - 16);
        b = load64(p + n - 8);
    }
    return fold(kOdd1 ^ n, fold(a ^ kOdd2, b ^ state));
}

// Whether two keys are equal, telling most unequal ones apart by their
// length and their two ends before any call to compare the rest: the keys
// of a record often share a length.
inline bool sameKey(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n == 0) return true;
    if (a[0] != b[0] || a[n - 1] != b[n - 1]) return false;
    return n <= 2 || std::memcmp(a.data() + 1, b.data() + 1, n - 2) == 0;
}

// A key's length and its two ends in one word, so that telling two keys
// apart there takes one comparison and no look at their storage.
inline std::uint32_t keyPrint(const std::string& key) {
    const std::size_t n = key.size();
    if (n == 0) return 0;
    return static_cast<std::uint32_t>(n) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(key[0])) << 8 |
           static_cast<unsigned char>(key[n - 1]);
}

// Whether two of the first `n` (fewer than the index threshold) entries might
// share a key: false when no two keys agree in length and both ends. Each
// key first marks one bit of 256 picked by its print, and only when a bit is
// marked twice are the prints compared, so a record without repeats costs a
// few instructions a key.
bool mayRepeatKey(const Dictionary::Entry* entries, std::uint32_t n) {
    std::uint32_t prints[kIndexThreshold];
    std::uint64_t marks[4] = {};
    bool clash = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t p = keyPrint(entries[i].first);
        prints[i] = p;
        const std::uint32_t bit = (p * 0x9E3779B1u) >> 24;
        std::uint64_t& word = marks[bit >> 6];
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
        clash |= (word & mask) != 0;
        word |= mask;
    }
    if (!clash) return false;
    for (std::uint32_t i = 1; i < n; ++i)
        for (std::uint32_t j = 0; j < i; ++j)
            if (prints[j] == prints[i]) return true;
    return false;
}

// Repeated keys fold as when the entries are stored one by one: each entry
// either moves down to the next free place or hands its value to the first
// entry with its key. Both folds return how many entries they keep, in
// front; those after them are left moved-from.

// For fewer entries than the index threshold, by comparing keys. Files
// rarely repeat a key, so the common case only checks.
std::uint32_t foldRepeatsInOrder(Dictionary::Entry* entries, std::uint32_t n) {
    if (!mayRepeatKey(entries, n)) return n;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t j = 0;
        while (j < kept && !sameKey(entries[j].first, entries[i].first)) ++j;
        if (j < kept) {
            entries[j].second = std::move(entries[i].second);
        } else if (kept++ != i) {
            entries[kept - 1] = std::move(entries[i]);
        }
    }
    return kept;
}

// Through an empty index of `positions` (a slot holds a position plus one),
// where `homeSlot(i)` is the slot entry i's key hashes to, asked for in
// order.
template <class HomeSlot>
std::uint32_t foldRepeatsInIndex(Dictionary::Entry* entries, std::uint32_t n, std::vector<std::uint32_t>& positions,
                                 HomeSlot homeSlot) {
    const std::size_t mask = positions.size() - 1;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t slot = homeSlot(i);
        std::uint32_t p;
        while ((p = positions[slot]) != 0 && entries[p - 1].first != entries[i].first) slot = (slot + 1) & mask;
        if (p != 0) {
            entries[p - 1].second = std::move(entries[i].second);
            continue;
        }
        if (kept != i) entries[kept] = std::move(entries[i]);
        positions[slot] = ++kept;
    }
    return kept;
}

// Past this many entries an index lies out of cache, and its slots are
// asked for ahead.
constexpr std::size_t kPrefetchedFrom = 4096;

// The home slots of the keys of a large index, in order: each key lands at
// random in it, so the slots of the keys a few places ahead are asked for
// from memory while this one goes in, and their waits overlap.
class SlotsAhead {
public:
    SlotsAhead(const Dictionary::Entry* entries, std::uint32_t n, const std::uint32_t* slots, std::size_t mask)
        : m_entries(entries), m_n(n), m_slots(slots), m_mask(mask) {
        for (std::uint32_t i = 0; i < kAhead && i < n; ++i) m_ahead[i] = slotOf(i);
    }

    /// The home slot of entry `i`; called for 0, 1, 2 and on.
    std::size_t operator()(std::uint32_t i) {
        const std::size_t slot = m_ahead[i % kAhead];
        if (i + kAhead < m_n) {
            const std::size_t next = slotOf(i + kAhead);
            __builtin_prefetch(m_slots + next);
            m_ahead[i % kAhead] = next;
        }
        return slot;
    }

private:
    static constexpr std::uint32_t kAhead = 8;

    std::size_t slotOf(std::uint32_t i) const { return hashKey(m_entries[i].first) & m_mask; }

    const Dictionary::Entry* m_entries;
    std::uint32_t m_n;
    const std::uint32_t* m_slots;
    std::size_t m_mask;
    std::size_t m_ahead[kAhead];
};
}  // namespace

static_assert(sizeof(Dictionary::Entry) % alignof(Dictionary::Entry) == 0);

// ---- storage ------------------------------------------------------------------

Dictionary::Storage* Dictionary::allocate(std::size_t capacity) {
    static_assert(sizeof(Storage) % alignof(Entry) == 0, "entries follow the header unpadded");
    // Positions in the index are 32-bit.
    if (capacity >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("dictionary too large");
    void* block = ::operator new(sizeof(Storage) + capacity * sizeof(Entry));
    Storage* s = new (block) Storage();
    s->capacity = static_cast<std::uint32_t>(capacity);
    return s;
}

Dictionary::Storage* Dictionary::clone(const Storage& from, std::size_t capacity) {
    Storage* s = allocate(std::max<std::size_t>(capacity, from.count));
    try {
        const Entry* in = from.entries();
        Entry* out = s->entries();
        for (; s->count < from.count; ++s->count) new (out + s->count) Entry(in[s->count]);
        if (from.index) s->index = std::make_unique<Index>(*from.index);
    } catch (...) {
        destroy(s);
        throw;
    }
    return s;
}

void Dictionary::destroy(Storage* s) noexcept {
    Entry* e = s->entries();
    for (std::uint32_t i = 0; i < s->count; ++i) e[i].~Entry();
    s->~Storage();
    ::operator delete(s);
}

void Dictionary::release(Storage* s) noexcept {
    if (!s) return;
    // A sole owner needs no atomic decrement: nobody else can reach the
    // storage to take a share of it. The acquire load pairs with the release
    // of an owner on another thread that dropped its share, so its reads of
    // the entries happen before they are destroyed here.
    if (s->owners.load(std::memory_order_acquire) == 1 || s->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(s);
}

Dictionary::Storage& Dictionary::ownStorage(std::size_t capacity) {
    Storage* s = m_storage;
    if (!s) {
        m_storage = allocate(capacity);
        return *m_storage;
    }
    if (s->owners.load(std::memory_order_acquire) > 1) {
        m_storage = clone(*s, capacity);
        release(s);
        return *m_storage;
    }
    if (capacity > s->capacity) m_storage = resized(s, capacity);
    return *m_storage;
}

Dictionary::Storage* Dictionary::resized(Storage* s, std::size_t capacity) {
    // Moves of strings and values do not throw: once the new block is
    // allocated, nothing can fail half way.
    Storage* moved = allocate(capacity);
    Entry* from = s->entries();
    Entry* to = moved->entries();
    for (std::uint32_t i = 0; i < s->count; ++i) {
        new (to + i) Entry(std::move(from[i]));
        from[i].~Entry();
    }
    moved->count = s->count;
    moved->index = std::move(s->index);
    s->count = 0;
    destroy(s);
    return moved;
}

void Dictionary::buildIndex(Storage& s, std::size_t expected) {
    if (!s.index) s.index = std::make_unique<Index>();
    s.index->reset(std::max<std::size_t>(s.count, expected));
    for (std::size_t i = 0; i < s.count; ++i) placeInIndex(s, i);
}

void Dictionary::placeInIndex(Storage& s, std::size_t position) {
    Index& index = *s.index;
    std::size_t slot = hashKey(s.entries()[position].first) & index.mask;
    while (index.positions[slot] != 0) slot = (slot + 1) & index.mask;
    index.positions[slot] = static_cast<std::uint32_t>(position + 1);
}

// ---- copies -------------------------------------------------------------------

Dictionary::Dictionary() = default;
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) setObject(e.second, e.first);
}
Dictionary::Dictionary(const Dictionary& other) {
    Storage* s = other.m_storage;
    if (!s) return;
    if (s->mutablyExposed) {
        m_storage = clone(*s, s->count);
    } else {
        // A new share needs no ordering: it is taken from a live owner.
        s->owners.fetch_add(1, std::memory_order_relaxed);
        m_storage = s;
    }
}
Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        Dictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
    // Release our storage only after taking the other's: `other` may live in it.
    Storage* taken = other.m_storage;
    other.m_storage = nullptr;
    Storage* old = m_storage;
    m_storage = taken;
    release(old);
    return *this;
}
Dictionary::~Dictionary() { release(m_storage); }

// ---- lookup -------------------------------------------------------------------

std::size_t Dictionary::indexOf(std::string_view key) const {
    const Storage* s = m_storage;
    if (!s) return npos;
    const Entry* entries = s->entries();
    const Index* index = s->index.get();
    if (!index) {
        for (std::size_t i = 0; i < s->count; ++i)
            if (entries[i].first == key) return i;
        return npos;
    }
    for (std::size_t slot = hashKey(key) & index->mask;; slot = (slot + 1) & index->mask) {
        std::uint32_t p = index->positions[slot];
        if (p == 0) return npos;
        if (entries[p - 1].first == key) return p - 1;
    }
}

const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i == npos ? nullptr : &m_storage->entries()[i].second;
}
Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    if (i == npos) return nullptr;
    Storage& s = ownStorage(0);
    s.mutablyExposed = true;
    return &s.entries()[i].second;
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

// ---- changes ------------------------------------------------------------------

void Dictionary::setObject(Value value, std::string_view key) {
    auto i = indexOf(key);
    if (i != npos) {
        ownStorage(0).entries()[i].second = std::move(value);
        return;
    }
    // Made before the storage may move: `key` may view a key inside it.
    Entry entry(std::string(key), std::move(value));
    appendEntries(std::span<Entry>(&entry, 1));
}

bool Dictionary::removeObjectForKey(std::string_view key) {
    auto i = indexOf(key);
    if (i == npos) return false;
    // Hashed before the storage may be cloned: `key` may view a key inside it.
    const std::size_t home = hashKey(key);
    Storage& s = ownStorage(0);
    Entry* entries = s.entries();
    if (s.index) {
        // Empty the key's slot and close the gap behind it (backward-shift
        // deletion), then renumber the positions after the erased entry, so
        // that a run of removals costs no rehashing of every key.
        std::vector<std::uint32_t>& positions = s.index->positions;
        const std::size_t mask = s.index->mask;
        std::size_t hole = home & mask;
        while (positions[hole] != i + 1) hole = (hole + 1) & mask;
        positions[hole] = 0;
        for (std::size_t next = (hole + 1) & mask; positions[next] != 0; next = (next + 1) & mask) {
            std::size_t want = hashKey(entries[positions[next] - 1].first) & mask;
            bool movable = hole <= next ? (want <= hole || want > next) : (want <= hole && want > next);
            if (movable) {
                positions[hole] = positions[next];
                positions[next] = 0;
                hole = next;
            }
        }
        for (auto& p : positions)
            if (p > i + 1) --p;
    }
    std::move(entries + i + 1, entries + s.count, entries + i);
    entries[s.count - 1].~Entry();
    --s.count;
    if (s.count < kIndexThreshold) s.index.reset();
    return true;
}

void Dictionary::removeAllObjects() {
    // Dropping our share leaves copies untouched and invalidates every
    // pointer handed out into our entries, exactly as clearing them would.
    Storage* old = m_storage;
    m_storage = nullptr;
    release(old);
}

std::vector<std::string> Dictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(count());
    for (const auto& e : entries()) keys.push_back(e.first);
    return keys;
}

void Dictionary::reserve(std::size_t n) {
    if (n <= capacity()) return;
    Storage& s = ownStorage(n);
    // Sized for the count to come, the index need not be rebuilt on the way;
    // one that has room for it already stays as it is.
    if (n >= kIndexThreshold && (!s.index || s.index->positions.size() < 2 * n)) buildIndex(s, n);
}

void Dictionary::appendEntries(std::span<Entry> in) {
    if (in.empty()) return;
    // Grown twice as large when full, so that a run of additions costs
    // amortized constant time.
    std::size_t want = count() + in.size();
    if (want > capacity()) want = std::max({want, capacity() * 2, std::size_t{4}});
    Storage& s = ownStorage(want);
    Entry* entries = s.entries();
    for (Entry& e : in) {
        if (!s.index) {
            std::uint32_t j = 0;
            while (j < s.count && entries[j].first != e.first) ++j;
            if (j < s.count) {
                entries[j].second = std::move(e.second);
                continue;
            }
            new (entries + s.count++) Entry(std::move(e));
            if (s.count >= kIndexThreshold) buildIndex(s, s.count);
            continue;
        }
        if (s.index->needsGrowth(s.count)) buildIndex(s, s.count + 1);
        // One probe finds the key or the free slot it goes into.
        Index& index = *s.index;
        std::size_t slot = hashKey(e.first) & index.mask;
        std::uint32_t p;
        while ((p = index.positions[slot]) != 0 && entries[p - 1].first != e.first) slot = (slot + 1) & index.mask;
        if (p != 0) {
            entries[p - 1].second = std::move(e.second);
            continue;
        }
        new (entries + s.count) Entry(std::move(e));
        index.positions[slot] = ++s.count;
    }
}

// ---- building from entries ------------------------------------------------------

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) { return fromEntries(std::span<Entry>(entries)); }

Dictionary Dictionary::fromEntries(std::span<Entry> in) {
    Dictionary d;
    d.reserve(in.size());
    d.appendEntries(in);
    // Files rarely repeat a key; when folding them leaves fewer entries than
    // an index is kept for, it goes.
    if (d.m_storage && d.m_storage->count < kIndexThreshold) d.m_storage->index.reset();
    return d;
}

// ---- filling in place -----------------------------------------------------------

void Dictionary::Filler::grow(std::size_t capacity) {
    // The first block takes the expected count; beyond it, the storage
    // doubles, as the guess was wrong and the rest of the count is unknown.
    if (capacity == 0) capacity = m_storage ? std::max<std::size_t>(m_storage->capacity * 2, 4) : m_expected;
    m_storage = m_storage ? resized(m_storage, capacity) : allocate(capacity);
}

Dictionary Dictionary::Filler::finish(std::size_t slack) {
    Dictionary d;
    Storage* s = std::exchange(m_storage, nullptr);
    if (!s) return d;
    d.m_storage = s;
    const std::uint32_t n = s->count;
    std::uint32_t kept;
    if (n < kIndexThreshold) {
        kept = foldRepeatsInOrder(s->entries(), n);
    } else {
        s->index = std::make_unique<Index>();
        s->index->reset(n);
        std::vector<std::uint32_t>& positions = s->index->positions;
        const std::size_t mask = s->index->mask;
        // A large index lies far out of cache: its slots are asked for
        // ahead (see SlotsAhead).
        if (n > kPrefetchedFrom)
            kept = foldRepeatsInIndex(s->entries(), n, positions, SlotsAhead(s->entries(), n, positions.data(), mask));
        else
            kept = foldRepeatsInIndex(s->entries(), n, positions,
                                      [&](std::uint32_t i) { return hashKey(s->entries()[i].first) & mask; });
    }
    destroyFrom(*s, kept);
    if (kept < kIndexThreshold) s->index.reset();
    // A guess too large leaves room no change asked for: cut it, so that a
    // parsed file costs what its entries need.
    if (s->capacity - kept > slack) d.m_storage = resized(s, kept);
    return d;
}

void Dictionary::destroyFrom(Storage& s, std::uint32_t count) noexcept {
    Entry* entries = s.entries();
    for (std::uint32_t i = count; i < s.count; ++i) entries[i].~Entry();
    s.count = count;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (m_storage == other.m_storage) return true;
    if (count() != other.count()) return false;
    for (const auto& [key, value] : entries()) {
        const Value* v = other.find(key);
        if (!v || !(*v == value)) return false;
    }
    return true;
}

}  // namespace ns
