// The length of a text before it is written. A walk over the whole tree
// costs a third of writing a large file once the tree no longer fits in the
// caches, since it reads every node the writer reads again; but the large
// containers of a file are lists of like items (templates, groups, records),
// and a sample of their items gives their length within a few percent. The
// writer grows the text in the rare case the sample falls short.
#include "platform/plist/openstep_text_length.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/openstep_quoting.h"
#include "platform/plist/openstep_reals.h"
#include "platform/plist/openstep_typed_text.h"
#include "platform/plist/plist.h"

namespace ns::plist::detail::writing {

namespace {

using namespace quoting;

// Containers of up to kSampled items are walked whole; larger ones are
// judged from kSampled of them, in kRuns runs of items next to each other:
// neighbours are stored near each other, so that a run costs about one wait
// for memory, where items taken one by one across a large tree would each
// cost one.
constexpr std::size_t kRuns = 16, kRunLength = 8, kSampled = kRuns * kRunLength;
// Strings up to a block long, most of which std::string keeps in place, are
// measured; a longer one, whose bytes are elsewhere, is taken to be quoted
// and to need no escapes, which holds for nearly every one.
constexpr std::size_t kMeasured = kBlockSize;

// The bytes a byte adds inside quotes: one for the escapes by letter, three
// for those in octal. Text outside ASCII is written as `\U` escapes of six
// bytes a UTF-16 unit: a sequence of two bytes adds four, of three adds
// three, of four (two units) adds eight, shared between its lead and its
// continuation bytes, one each.
constexpr auto kEscapeExtra = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0x80; c < 0xC0; ++c) t[c] = 1;
    for (int c = 0xC0; c < 0xE0; ++c) t[c] = 3;
    for (int c = 0xE0; c < 0xF0; ++c) t[c] = 1;
    for (int c = 0xF0; c < 0x100; ++c) t[c] = 5;
    for (int c = 0; c < 0x20; ++c) t[c] = 3;
    t[0x7F] = 3;
    for (char c : {'"', '\\', '\a', '\b', '\f', '\n', '\r', '\t', '\v'}) t[static_cast<unsigned char>(c)] = 1;
    return t;
}();

std::size_t stringLength(const std::string& s) {
    const std::size_t n = s.size();
    if (n == 0) return 2;
    if (n > kMeasured) return n + 2;
    // Classified as the writer classifies it; only a string with escapes is
    // walked.
    switch (quoting::kernels::shortForm(s)) {
    case ShortForm::Bare: return n;
    case ShortForm::Quoted: return n + 2;
    case ShortForm::Escaped: break;
    }
    std::size_t extra = 0;
    bool plain = true;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        extra += kEscapeExtra[b];
        plain &= (kClasses[b] & kPlain) != 0;
    }
    return plain ? n : n + 2 + extra;
}

// "<*I-5>", "<*R0.5>": the tag and '>' around the text.
constexpr std::size_t kTyped = 4;
// What a fraction of a second usually adds to a date.
constexpr std::size_t kDateFraction = 20;

std::size_t leafLength(const Value& value, bool pretty) {
    switch (value.kind()) {
    case Kind::String: return stringLength(*value.string());
    case Kind::Data: {
        std::size_t n = value.data()->bytes.size();
        return 2 + 2 * n + (pretty && n > 0 ? (n - 1) / 4 : 0);
    }
    case Kind::Integer: {
        std::int64_t i = *value.integer();
        auto magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
        return kTyped + (i < 0) + decimalLength(magnitude);
    }
    case Kind::UnsignedInteger: return kTyped + decimalLength(*value.unsignedInteger());
    case Kind::Real: {
        WholeReal whole;
        return kTyped + (whole.of(*value.real()) ? whole.textLength() : kLongestReal);
    }
    case Kind::Boolean: return 5;
    case Kind::Date: {
        double seconds = value.date()->secondsSince1970;
        return kTyped + WholeDate::kLength + (seconds == std::floor(seconds) ? 0 : kDateFraction);
    }
    default: return 0;
    }
}

// Picks runs of items spread over a container: one run in each of kRuns
// equal stretches, starting at a place that varies from stretch to
// stretch. A run covers items that repeat with a short period (every fifth
// record has a field the others lack) as they come.
class Sample {
public:
    explicit Sample(std::size_t count) : m_count(count), m_state(count * 0x9E3779B97F4A7C15u | 1) {}

    /// The first item of the run in stretch `stretch`.
    std::size_t runAt(std::size_t stretch) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        std::size_t begin = stretch * m_count / kRuns, end = (stretch + 1) * m_count / kRuns;
        return begin + static_cast<std::size_t>(m_state % (end - begin - kRunLength + 1));
    }

private:
    std::size_t m_count;
    std::uint64_t m_state;
};

class Measure {
public:
    explicit Measure(bool pretty) : m_pretty(pretty) {}

    /// Whether some container was judged from a sample.
    bool sampled() const { return m_sampled; }

    std::size_t length(const Value& value, std::size_t depth) const {
        if (const Dictionary* d = value.dictionary()) return dictionaryLength(*d, depth);
        if (const Array* a = value.array()) return arrayLength(*a, depth);
        return leafLength(value, m_pretty);
    }

private:
    // The text of the items (each with what comes before and after it in
    // the container) of `count` items, from all of them or from a sample.
    template <class ItemLength>
    std::size_t itemsLength(std::size_t count, ItemLength itemLength) const {
        std::size_t sum = 0;
        if (count <= kSampled) {
            for (std::size_t i = 0; i < count; ++i) sum += itemLength(i);
            return sum;
        }
        m_sampled = true;
        Sample sample(count);
        for (std::size_t run = 0; run < kRuns; ++run)
            for (std::size_t i = sample.runAt(run), end = i + kRunLength; i < end; ++i) sum += itemLength(i);
        return static_cast<std::size_t>(static_cast<double>(sum) / kSampled * static_cast<double>(count));
    }

    // A container's brackets, and in pretty text the line that closes it.
    std::size_t bracketsLength(std::size_t count, std::size_t depth) const {
        return 2 + (m_pretty && count > 0 ? depth + 1 : 0);
    }

    std::size_t dictionaryLength(const Dictionary& d, std::size_t depth) const {
        // The writer refuses anything deeper, so there is no need to look.
        if (depth >= kMaxNestingDepth) return 0;
        const Dictionary::Entry* entries = d.begin();
        // "\n\t\tkey = value;" or "key=value;"
        const std::size_t around = m_pretty ? depth + 2 + 3 + 1 : 2;
        return bracketsLength(d.count(), depth) + itemsLength(d.count(), [&](std::size_t i) {
                   return around + stringLength(entries[i].first) + length(entries[i].second, depth + 1);
               });
    }

    std::size_t arrayLength(const Array& a, std::size_t depth) const {
        if (depth >= kMaxNestingDepth) return 0;
        // "\n\t\titem," or "item,"; the last item has no comma, which the
        // brackets' count leaves out.
        const std::size_t around = (m_pretty ? depth + 2 : 0) + 1;
        std::size_t n = bracketsLength(a.size(), depth) + itemsLength(a.size(), [&](std::size_t i) {
                            return around + length(a[i], depth + 1);
                        });
        return a.empty() ? n : n - 1;
    }

    bool m_pretty;
    mutable bool m_sampled = false;
};

}  // namespace

std::size_t expectedLength(const Value& value, bool pretty) {
    Measure measure(pretty);
    std::size_t n = measure.length(value, 0) + (pretty ? 1 : 0);
    // A sample is seldom off by more than this, and running short costs a
    // copy of the text written so far.
    return measure.sampled() ? n + n / 32 : n;
}

}  // namespace ns::plist::detail::writing
