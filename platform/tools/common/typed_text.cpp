/*
 * Turns text given on a command line into a typed value. valueOfText picks one branch by type,
 * which hands the text to a parser or compares it with fixed words, and returns either the value
 * or a failure that quotes the text it saw. Locals filled by a parser are used only after that
 * parser reports success.
 */
#include "platform/tools/common/typed_text.h"

#include "platform/plist/base64.h"
#include "platform/plist/typed_values.h"

namespace tools {

namespace {

std::string seen(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

ns::Result<ns::Value> valueOfText(TextType type, std::string_view text) {
    namespace detail = ns::plist::detail;
    switch (type) {
    case TextType::String: return ns::Value(text);
    case TextType::Integer: {
        std::int64_t i;
        std::uint64_t u;
        // The signed parser goes first, so 42 becomes a signed integer, while 9223372036854775808
        // (2^63) is one past the signed range and is left to the unsigned parser.
        if (detail::parseInteger(text, i)) return ns::Value::integer(i);
        if (detail::parseLargeUnsigned(text, u)) return ns::Value::unsignedInteger(u);
        return ns::failure("expected a decimal integer of at most 64 bits, saw " + seen(text));
    }
    case TextType::Real: {
        double d;
        if (detail::parseReal(text, d)) return ns::Value::real(d);
        return ns::failure("expected a decimal number, saw " + seen(text));
    }
    case TextType::Boolean:
        for (std::string_view yes : {"YES", "true", "yes", "1"})
            if (text == yes) return ns::Value::boolean(true);
        for (std::string_view no : {"NO", "false", "no", "0"})
            if (text == no) return ns::Value::boolean(false);
        return ns::failure("expected YES, NO, true, false, yes, no, 1 or 0, saw " + seen(text));
    case TextType::Date: {
        double seconds;
        std::string why;
        if (detail::parseDate(text, detail::DateStyle::Xml, seconds, why)) return ns::Value(ns::Date{seconds});
        std::string openStepWhy;
        if (detail::parseDate(text, detail::DateStyle::OpenStep, seconds, openStepWhy))
            return ns::Value(ns::Date{seconds});
        // The reason in parentheses comes from the XML attempt; the one from the OpenStep attempt
        // is dropped.
        return ns::failure("expected a date as 2001-01-01T00:00:00Z or 2001-01-01 00:00:00 +0000, saw " + seen(text) +
                           (why.empty() ? "" : " (" + why + ")"));
    }
    case TextType::Data: {
        ns::Data data;
        if (detail::decodeBase64(text, data.bytes)) return ns::Value(std::move(data));
        return ns::failure("expected data in base64, saw " + seen(text));
    }
    }
    // Reached only when type holds a number that is no enumerator, as each case returns.
    return ns::failure("no such type");
}

}  // namespace tools
