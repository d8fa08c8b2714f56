// The OpenStep reader's place in the text, and what every part of the
// grammar needs of it: the first error and where it stands, the white space
// and comments between elements, and bare strings. The parts of the grammar
// build on it (openstep_read_strings.h, openstep_read_typed.h and the
// containers in openstep_reader.cpp); all of them are one class in the end,
// inlined into one another, and split only to be read one concern at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/openstep_lexing.h"
#include "platform/plist/plist.h"
#include "platform/plist/source_text.h"

// These headers are parts of one source file, openstep_reader.cpp, and
// included by it alone: their classes have internal linkage, as they had
// there, so that the compiler inlines the grammar into itself as freely as
// one class of one file.
namespace ns::plist::detail::reading {
namespace {

using namespace lexing;

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text), m_p(text.data()), m_end(text.data() + text.size()) {}

protected:
    // ---- errors -------------------------------------------------------------

    bool fail(const char* at, std::string message) {
        if (!m_failed) {
            m_failed = true;
            m_errorOffset = static_cast<std::size_t>(at - m_text.data());
            m_errorMessage = std::move(message);
        }
        return false;
    }
    bool failSaw(const char* at, const char* expected) {
        return fail(at, std::string(expected) + ", saw " + describeAt(m_text, static_cast<std::size_t>(at - m_text.data())));
    }
    template <class T>
    Result<T>& failed(Result<T>& result) {
        result.value.reset();
        locate(m_text, m_errorOffset, result.error);
        result.error.message = m_errorMessage;
        return result;
    }

    // ---- white space and comments -------------------------------------------

    // Elements stand a short run of white space apart, or none: a byte at a
    // time, as a loop the processor predicts lets it run ahead, while the end
    // of a classified block is a result the next element has to wait for.
    // Comments, rarer, take the longer way.
    bool skipSpace() {
        while (m_p < m_end && (classOf(*m_p) & kSpace)) ++m_p;
        if (m_p == m_end || *m_p != '/') return true;
        return skipComments();
    }

    // From a '/' after white space: the comments there and the white space
    // between and after them. Kept out of line, so that skipSpace is small
    // enough to be inlined everywhere.
    [[gnu::noinline]] bool skipComments() {
        for (;;) {
            if (m_end - m_p < 2 || *m_p != '/') return true;
            if (m_p[1] == '/') {
                m_p += 2;
                while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
            } else if (m_p[1] == '*') {
                const char* start = m_p;
                m_p += 2;
                for (;;) {
                    const void* star = std::memchr(m_p, '*', static_cast<std::size_t>(m_end - m_p));
                    if (!star) {
                        m_p = m_end;
                        return fail(start, "unterminated comment");
                    }
                    m_p = static_cast<const char*>(star) + 1;
                    if (m_p < m_end && *m_p == '/') {
                        ++m_p;
                        break;
                    }
                }
            } else {
                return true;
            }
            m_p = kernels::skipSpaceRun(m_p, m_end);
        }
    }

    // ---- bare strings -------------------------------------------------------

    bool isBareStart() const {
        // A '/' that opens a comment was skipped already, so any bare
        // character here starts a string.
        return m_p < m_end && (classOf(*m_p) & kBare);
    }

    // A comment starts only where an element or a separator may start: '/'
    // is a bare character, so inside a bare string "//" and "/*" are part of
    // it, as in `jdbc://host/x`, which a user typing a URL writes unquoted
    // and the other Foundation reads as one string. The runs the scanner
    // steps over end at each '/', which is rare.
    std::string_view readBare() {
        const char* start = m_p;
        for (;;) {
            m_p = kernels::skipBareRun(m_p, m_end);
            if (m_p == m_end || *m_p != '/') break;
            ++m_p;
        }
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    std::string_view m_text;
    const char* m_p;
    const char* m_end;

    bool m_failed = false;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
};

}  // namespace
}  // namespace ns::plist::detail::reading
