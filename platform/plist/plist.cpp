/*
 * Picks a reader for property list bytes from how they begin. The binary prefix is tested on the
 * raw bytes; other input is decoded to UTF-8 first, then goes to the XML reader if it starts like
 * XML and to the OpenStep reader otherwise. The decoded `text` may be a view of the input or of
 * the local `storage`, so both have to outlive the call that reads it.
 */
#include "platform/plist/plist.h"

#include "platform/plist/openstep_reader.h"
#include "platform/plist/source_text.h"

namespace ns::plist {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool looksLikeXml(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\r\n");
    // Text that is empty or all whitespace is not XML, so parse() leaves it to the OpenStep
    // reader.
    if (i == std::string_view::npos) return false;
    text.remove_prefix(i);
    return startsWith(text, "<?xml") || startsWith(text, "<!DOCTYPE") || startsWith(text, "<plist") ||
           startsWith(text, "<!--");
}

template <class T>
Result<T> decodeFailure(const ParseError& error) {
    Result<T> result;
    result.error = error;
    return result;
}

}  // namespace

Format formatOf(std::string_view bytes) {
    if (startsWith(bytes, "bplist")) return Format::Binary;
    std::string storage;
    std::string_view text;
    ParseError error;
    // Bytes that cannot be decoded fall through to OpenStep here, where parse() would answer with
    // the decoding error.
    if (detail::decodeText(bytes, storage, text, error) && looksLikeXml(text)) return Format::Xml;
    return Format::OpenStep;
}

Result<Value> parse(std::string_view bytes) {
    if (startsWith(bytes, "bplist")) {
        // formatOf() calls any "bplist" prefix binary; only version 00 gets as far as
        // parseBinary().
        if (!startsWith(bytes, "bplist00")) {
            Result<Value> result;
            result.error.message = "a binary property list of a version other than bplist00";
            return result;
        }
        return parseBinary(bytes);
    }
    std::string storage;
    std::string_view text;
    ParseError error;
    if (!detail::decodeText(bytes, storage, text, error)) return decodeFailure<Value>(error);
    // libxml2 reads the encoding from the bytes themselves, so XML gets them
    // as they came.
    if (looksLikeXml(text)) return parseXml(bytes);
    return detail::readOpenStep(text);
}

Result<Value> parseOpenStep(std::string_view bytes) {
    std::string storage;
    std::string_view text;
    ParseError error;
    if (!detail::decodeText(bytes, storage, text, error)) return decodeFailure<Value>(error);
    return detail::readOpenStep(text);
}

Result<Dictionary> parseStringsFile(std::string_view bytes) {
    std::string storage;
    std::string_view text;
    ParseError error;
    if (!detail::decodeText(bytes, storage, text, error)) return decodeFailure<Dictionary>(error);
    return detail::readStringsFile(text);
}

Value propertyList(std::string_view text) {
    auto result = parse(text);
    return result.value ? std::move(*result.value) : Value();
}

}  // namespace ns::plist
