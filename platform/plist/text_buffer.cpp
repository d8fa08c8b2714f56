#include "platform/plist/text_buffer.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ns::plist::detail {

namespace {

// Below this, faulting in the text's pages is a small part of writing it.
constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;

// The block a text handed to a sink is written in: a few hundred writes for
// a large file, and small enough to stay in the caches between them. It
// starts small and doubles each time it is handed on, so that a short text
// costs no more than a short block.
constexpr std::size_t kFirstSinkBlock = std::size_t{8} << 10;
constexpr std::size_t kSinkBlock = std::size_t{256} << 10;

// A fresh text of tens of megabytes spends more time faulting in its pages,
// four kilobytes at a time, than being written: some 40 ms for 47 MB here.
// Asked for huge pages before the first touch, the kernel faults in two
// megabytes at a time, and the same text takes some 8 ms. The advice covers
// only whole pages inside the string's own block, and every byte of it is
// written, so it costs no memory; where the kernel has no huge pages to
// give, it is ignored.
void adviseHugePages(char* p, std::size_t n) {
#if defined(__linux__)
    if (n < kHugePageThreshold) return;
    constexpr std::uintptr_t kPage = 4096;
    auto first = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kPage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace

TextBuffer::TextBuffer(std::string& text, std::size_t expected) : m_text(text) {
    m_text.reserve(expected);
    adviseHugePages(m_text.data(), m_text.capacity());
    m_text.resize(expected);
    m_end = m_text.data() + m_text.size();
}

TextBuffer::TextBuffer(const TextSink& sink) : m_text(m_block), m_sink(&sink) {
    m_block.resize(kFirstSinkBlock);
    m_end = m_block.data() + m_block.size();
}

void TextBuffer::handOn(char* w) {
    const std::size_t used = static_cast<std::size_t>(w - m_text.data());
    if (used > 0 && m_sinkTakesMore) m_sinkTakesMore = (*m_sink)(std::string_view(m_text.data(), used));
}

char* TextBuffer::grow(char* w, std::size_t n) {
    if (m_sink) {
        // What stands before the cursor is final: it goes, and the block
        // is written again from its start, twice as large up to
        // kSinkBlock, and larger only for a piece that needs more (a long
        // string). What it held is not kept.
        handOn(w);
        const std::size_t size = std::max(std::min(m_text.size() * 2, kSinkBlock), n);
        if (size > m_text.size()) {
            m_text.clear();
            m_text.resize(size);
        }
        m_end = m_text.data() + m_text.size();
        return m_text.data();
    }
    std::size_t used = static_cast<std::size_t>(w - m_text.data());
    m_text.resize(std::max(m_text.size() * 2, used + n));
    m_end = m_text.data() + m_text.size();
    return m_text.data() + used;
}

void TextBuffer::finish(char* w) {
    if (m_sink) {
        handOn(w);
        m_end = m_text.data() + m_text.size();
        return;
    }
    m_text.resize(static_cast<std::size_t>(w - m_text.data()));
}

}  // namespace ns::plist::detail
