// The text a writer produces, written through a cursor into a string sized
// ahead, or into a block handed on whenever it fills. A file is written in
// many short pieces: appending each to a std::string would check and grow
// its capacity every time, and growing a large text copies what was written
// and touches fresh pages again.
#pragma once

#include <cstddef>
#include <string>

#include "platform/plist/plist.h"

namespace ns::plist::detail {

class TextBuffer {
public:
    /// Sizes `text` to `expected` bytes, the writer's estimate of the whole.
    TextBuffer(std::string& text, std::size_t expected);
    /// Writes into a block of its own, handed to `sink` each time it fills
    /// and once more by finish(). After the sink has answered false, what
    /// is written is dropped.
    explicit TextBuffer(const TextSink& sink);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    char* begin() { return m_text.data(); }

    /// `w` with room for `n` bytes from it; the text moves when it grows,
    /// and a block handed on starts again from its beginning, so only the
    /// returned cursor stays valid.
    char* ensure(char* w, std::size_t n) {
        if (static_cast<std::size_t>(m_end - w) < n) [[unlikely]]
            return grow(w, n);
        return w;
    }

    /// Trims the text to what was written before `w`, or hands that on.
    void finish(char* w);

private:
    char* grow(char* w, std::size_t n);
    void handOn(char* w);

    std::string m_block;  // the text, when it goes to a sink
    std::string& m_text;
    char* m_end;
    const TextSink* m_sink = nullptr;
    bool m_sinkTakesMore = true;
};

}  // namespace ns::plist::detail
