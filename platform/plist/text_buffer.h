// The text a writer produces, written through a cursor into a string sized
// ahead. A file is written in many short pieces: appending each to a
// std::string would check and grow its capacity every time, and growing a
// large text copies what was written and touches fresh pages again.
#pragma once

#include <cstddef>
#include <string>

namespace ns::plist::detail {

class TextBuffer {
public:
    /// Sizes `text` to `expected` bytes, the writer's estimate of the whole.
    TextBuffer(std::string& text, std::size_t expected);

    char* begin() { return m_text.data(); }

    /// `w` with room for `n` bytes from it; the text moves when it grows, so
    /// only the returned cursor stays valid.
    char* ensure(char* w, std::size_t n) {
        if (static_cast<std::size_t>(m_end - w) < n) [[unlikely]]
            return grow(w, n);
        return w;
    }

    /// Trims the text to what was written before `w`.
    void finish(char* w) { m_text.resize(static_cast<std::size_t>(w - m_text.data())); }

private:
    char* grow(char* w, std::size_t n);

    std::string& m_text;
    char* m_end;
};

}  // namespace ns::plist::detail
