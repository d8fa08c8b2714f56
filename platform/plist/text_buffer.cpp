#include "platform/plist/text_buffer.h"

#include <algorithm>

namespace ns::plist::detail {

namespace {

// The block a text handed to a sink is written in: a few hundred writes for
// a large file, and small enough to stay in the caches between them. It
// starts small and doubles each time it is handed on, so that a short text
// costs no more than a short block.
constexpr std::size_t kFirstSinkBlock = std::size_t{8} << 10;
constexpr std::size_t kSinkBlock = std::size_t{256} << 10;

}  // namespace

// The text is faulted in four kilobytes at a time: huge pages were measured
// and left out (DESIGN.md, "pltool as a process").
TextBuffer::TextBuffer(std::string& text, std::size_t expected) : m_text(text) {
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
