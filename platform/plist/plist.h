// Reading and writing property lists: the OpenStep text notation (with the
// typed forms other Foundations write), strings files, and XML property lists.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace ns::plist {

// Keep nesting bounded so a hostile file cannot overflow the call stack.
inline constexpr std::size_t kMaxNestingDepth = 512;

// A parse error is the platform's error with the position filled in; a
// property list call answers with the platform's result type.
using ParseError = ns::Error;
template <class T>
using Result = ns::Result<T>;

/// Parses a whole property list: OpenStep text, XML or the binary format
/// (each recognised by its start), text in UTF-8 with or without a
/// byte-order mark, or UTF-16 with one.
Result<Value> parse(std::string_view bytes);

/// The notations a property list is stored in.
enum class Format { OpenStep, Xml, Binary };
/// The notation `parse` would read `bytes` as.
Format formatOf(std::string_view bytes);
/// OpenStep text only.
Result<Value> parseOpenStep(std::string_view bytes);
/// XML property list only.
Result<Value> parseXml(std::string_view bytes);
/// The binary format ("bplist00"). Errors have no line; the message names
/// the object and its byte offset.
Result<Value> parseBinary(std::string_view bytes);
/// JSON (RFC 8259): objects read as dictionaries, numbers as integers (when
/// they have no fraction or exponent and fit 64 bits) or reals; `null`,
/// which no property list holds, is an error.
Result<Value> parseJson(std::string_view text);
/// A strings file: `"key" = "value";` entries without outer braces (a file
/// that is one braced dictionary reads too).
Result<Dictionary> parseStringsFile(std::string_view bytes);

/// `propertyList` of a text: the value, or none when the text does not parse.
Value propertyList(std::string_view text);

enum class Style { Pretty, Compact };

/// OpenStep text; fails for a none value and for values with no text form.
/// Byte-for-byte the same text for equal values with the same order.
Result<std::string> writeOpenStep(const Value& value, Style style = Style::Pretty);

/// Takes a text in the pieces it is written in. It answers false when it can
/// take no more (its output failed, say), and is then handed nothing further.
using TextSink = std::function<bool(std::string_view piece)>;

/// The same text handed to `sink` in blocks (up to a few hundred kilobytes)
/// as it is written, for an output too large to be worth holding whole (a large
/// file printed): the pieces joined are byte for byte what writeOpenStep
/// returns. Fails as writeOpenStep does, and `sink` may by then have taken
/// the text before the value that cannot be written. A sink that answered
/// false says itself why; the result answers for the value only.
Result<void> writeOpenStep(const Value& value, Style style, const TextSink& sink);
/// XML property list (with the usual DOCTYPE line).
Result<std::string> writeXml(const Value& value);
/// The binary format, with equal strings, numbers and data stored once.
/// Fails for a none value, an opaque one and a string that is not UTF-8.
Result<std::string> writeBinary(const Value& value);
/// JSON text ending in a newline; Compact puts it on one line. Data becomes
/// a base64 string, a date an ISO 8601 UTC string, an opaque value its
/// description, none `null`, and so do the reals JSON cannot hold
/// (infinities, NaN); bytes that are not UTF-8 are written as U+FFFD. So
/// the text is always valid JSON, and never fails.
std::string writeJson(const Value& value, Style style = Style::Pretty);

/// `dictionaryWithContentsOfFile:`: the dictionary a file holds, or an error
/// saying why not when it is missing, unreadable, not a property list, or not
/// a dictionary at its top level. The message starts with the path.
Result<Dictionary> dictionaryWithContentsOfFile(const std::string& path);
Result<Value> readFile(const std::string& path);

enum class Atomicity { Atomic, InPlace };

/// `writeToFile:atomically:` for a property list as OpenStep text. Files are
/// created with mode 0600 (they hold passwords). Atomic: the path holds the
/// complete new file or what it held before, and nothing is left behind on
/// failure. The error names the path and the cause.
Result<void> writeToFile(const Value& value, const std::string& path, Atomicity atomicity);

}  // namespace ns::plist
