// The outcome of a call whose failure is ordinary: reading a file that may be
// broken, loading a module that may be missing, parsing a text a user wrote.
// Every fallible call of the platform answers with it, so that a caller
// handles failure one way wherever it comes from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace ns {

/// Why a call failed: the message a user reads and, when a text was being
/// read, where in it the fault lies.
struct Error {
    std::size_t line = 0;    // 1-based; 0 when the error has no position
    std::size_t column = 0;  // 1-based, counted in characters of the line
    std::string message;     // "expected ';' after value, saw '}'"

    /// The message behind its position, as far as there is one:
    /// "line 3, column 14: expected ';' after value, saw '}'".
    std::string text() const {
        if (line == 0) return message;
        if (column == 0) return "line " + std::to_string(line) + ": " + message;
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
    }

    /// The error as compilers write it, for the file it was read from, so
    /// that editors and CI can jump to it: "FILE:LINE:COLUMN: message",
    /// "FILE:LINE: message", or "FILE: message" as far as there is a position.
    std::string locatedIn(const std::string& file) const {
        if (line == 0) return file + ": " + message;
        std::string where = file + ":" + std::to_string(line);
        if (column > 0) where += ":" + std::to_string(column);
        return where + ": " + message;
    }
};

/// An error with a message and no position, which is what most calls outside
/// a parser have to say: `return ns::failure("cannot open " + path);`.
inline Error failure(std::string message) {
    Error error;
    error.message = std::move(message);
    return error;
}

/// A value, or the error that prevented it. A default-made result holds
/// neither, which reads as a failure with no message; producers fill in
/// `value` or `error` as they go, or return a value or an Error directly.
/// A result must be looked at: the compiler warns where one is dropped, since
/// a dropped result is a failure nobody hears of. A caller that truly has
/// nothing to do on failure says why beside a `(void)`.
template <class T>
struct [[nodiscard]] Result {
    std::optional<T> value;
    Error error;

    Result() = default;
    Result(T v) : value(std::move(v)) {}
    Result(Error e) : error(std::move(e)) {}

    explicit operator bool() const { return value.has_value(); }
    /// The value; only for a result that holds one.
    T& operator*() { return *value; }
    const T& operator*() const { return *value; }
    T* operator->() { return &*value; }
    const T* operator->() const { return &*value; }
};

/// The result of a call that gives nothing back when it succeeds. Unlike the
/// valued form, a default-made one is a success, so that `return {};` reads
/// as "done"; it fails only when made from an Error.
template <>
struct [[nodiscard]] Result<void> {
    Error error;

    Result() = default;
    Result(Error e) : error(std::move(e)), m_failed(true) {}

    explicit operator bool() const { return !m_failed; }

private:
    bool m_failed = false;
};

}  // namespace ns
