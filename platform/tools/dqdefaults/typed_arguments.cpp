#include "platform/tools/dqdefaults/typed_arguments.h"

#include <optional>
#include <string_view>

#include "platform/plist/plist.h"
#include "platform/tools/common/typed_text.h"

namespace dqdefaults {

namespace {

struct ScalarFlag {
    std::string_view flag;
    tools::TextType type;
};
// The type flags of a single value; -integer, -boolean and -real are the
// long forms some users type.
constexpr ScalarFlag kScalarFlags[] = {
    {"-string", tools::TextType::String}, {"-int", tools::TextType::Integer},  {"-integer", tools::TextType::Integer},
    {"-float", tools::TextType::Real},    {"-real", tools::TextType::Real},    {"-bool", tools::TextType::Boolean},
    {"-boolean", tools::TextType::Boolean}, {"-date", tools::TextType::Date}, {"-data", tools::TextType::Data},
};

std::optional<tools::TextType> scalarFlag(std::string_view word) {
    for (const ScalarFlag& f : kScalarFlags)
        if (f.flag == word) return f.type;
    return std::nullopt;
}

// -data takes hexadecimal digits, as other defaults tools do ("0aff").
ns::Result<ns::Value> hexData(const std::string& text) {
    ns::Data data;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    bool ok = digits.size() % 2 == 0;
    for (std::size_t i = 0; ok && i < digits.size(); i += 2) {
        const int high = value(digits[i]), low = value(digits[i + 1]);
        ok = high >= 0 && low >= 0;
        if (ok) data.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    if (!ok) return ns::failure("-data expects pairs of hexadecimal digits, saw \"" + text + "\"");
    return ns::Value(std::move(data));
}

ns::Result<ns::Value> scalar(tools::TextType type, const std::string& text) {
    if (type == tools::TextType::Data) return hexData(text);
    return tools::valueOfText(type, text);
}

// A word as a property list. Text that starts like one (a list, a
// dictionary, data or a quoted string) must parse, since storing "(a, b" as
// a string would hide the typing error; any other text that does not parse
// is the string it reads as.
ns::Result<ns::Value> untyped(const std::string& text) {
    auto parsed = ns::plist::parse(text);
    if (parsed) return parsed;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool structured = first != std::string::npos && std::string_view("({<\"").find(text[first]) != std::string_view::npos;
    if (!structured) return ns::Value(text);
    ns::Error error = parsed.error;
    error.message = "the value does not parse: " + error.message + "; -string stores it as text";
    ns::Error shown = ns::failure(error.locatedIn("VALUE"));
    shown.line = 1;  // the message starts with its position
    return shown;
}

// The elements after -array or the pairs after -dict: strings, or values
// after a type flag each.
ns::Result<std::vector<ns::Value>> elements(const std::vector<std::string>& words, std::size_t from) {
    std::vector<ns::Value> values;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (auto type = scalarFlag(words[i])) {
            if (i + 1 >= words.size()) return ns::failure(words[i] + " needs a value");
            auto value = scalar(*type, words[++i]);
            if (!value) return value.error;
            values.push_back(std::move(*value.value));
        } else {
            values.emplace_back(words[i]);
        }
    }
    return values;
}

}  // namespace

ns::Result<ns::Value> valueOfArguments(const std::vector<std::string>& words, const ns::Value* current) {
    const std::string& first = words.front();
    if (auto type = scalarFlag(first)) {
        if (words.size() != 2) return ns::failure(first + " takes one value");
        return scalar(*type, words[1]);
    }
    const bool array = first == "-array" || first == "-array-add";
    const bool dictionary = first == "-dict" || first == "-dict-add";
    if (!array && !dictionary) {
        if (words.size() != 1) return ns::failure("write takes one value, or a type flag and its values");
        return untyped(first);
    }
    auto values = elements(words, 1);
    if (!values) return values.error;
    const bool adding = first.ends_with("-add");
    if (array) {
        ns::Array items;
        if (adding && current) {
            if (!current->array()) return ns::failure("-array-add adds to an array, but the key holds " +
                                                      std::string(ns::kindName(current->kind())));
            items = *current->array();
        }
        for (ns::Value& v : *values.value) items.push_back(std::move(v));
        return ns::Value(std::move(items));
    }
    if (values.value->size() % 2 != 0) return ns::failure(first + " takes pairs of a key and a value");
    ns::Dictionary entries;
    if (adding && current) {
        if (!current->dictionary()) return ns::failure("-dict-add adds to a dictionary, but the key holds " +
                                                       std::string(ns::kindName(current->kind())));
        entries = *current->dictionary();
    }
    for (std::size_t i = 0; i < values.value->size(); i += 2) {
        const std::string* key = (*values.value)[i].string();
        if (!key) return ns::failure(first + " takes keys as plain text");
        entries.setObject(std::move((*values.value)[i + 1]), *key);
    }
    return ns::Value(std::move(entries));
}

}  // namespace dqdefaults
