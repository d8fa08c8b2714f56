// libFuzzer target for the property-list readers. Besides never crashing,
// every value that is read must survive a round trip: written as OpenStep
// text (both layouts), as XML where XML can hold it, and in the binary
// format where its strings are UTF-8, then read again, it must compare equal
// to what was read first; its JSON must read back as JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/plist/plist.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "round trip failed: %s\n", what);
        std::abort();
    }
}

void roundTrip(const ns::Value& value) {
    using namespace ns::plist;
    for (Style style : {Style::Pretty, Style::Compact}) {
        auto text = writeOpenStep(value, style);
        check(text.value.has_value(), "a value that was read could not be written");
        auto again = parseOpenStep(*text.value);
        check(again.value.has_value(), "written text does not read back");
        check(*again.value == value, "written text reads back as another value");
        auto twice = writeOpenStep(*again.value, style);
        check(twice.value && *twice.value == *text.value, "writing is not deterministic");
    }
    // XML cannot hold some strings (control characters); those are refused
    // with an error, which is fine, but what is written must read back.
    if (auto xml = writeXml(value); xml.value) {
        auto again = parseXml(*xml.value);
        check(again.value.has_value(), "written XML does not read back");
        check(*again.value == value, "written XML reads back as another value");
    }
    if (auto binary = writeBinary(value); binary.value) {
        auto again = parseBinary(*binary.value);
        check(again.value.has_value(), "a written binary file does not read back");
        check(*again.value == value, "a written binary file reads back as another value");
    }
    // JSON keeps neither dates nor data as such, so only its reading back is
    // checked; infinities and NaN, which JSON cannot hold, become null, which
    // no property list holds.
    auto json = writeJson(value, Style::Compact);
    check(parseJson(json).value.has_value() || json.find("null") != std::string::npos,
          "written JSON does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto result = ns::plist::parse(bytes); result.value) roundTrip(*result.value);
    if (auto strings = ns::plist::parseStringsFile(bytes); strings.value) roundTrip(ns::Value(*strings.value));
    if (auto json = ns::plist::parseJson(bytes); json.value) roundTrip(*json.value);
    // Binary files start with their header, which a fuzzer finds only by
    // chance; the bytes are also read as a file's objects behind it.
    std::string binary = "bplist00";
    binary += bytes;
    if (auto result = ns::plist::parseBinary(binary); result.value) roundTrip(*result.value);
    return 0;
}
