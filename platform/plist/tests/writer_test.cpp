#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

std::string compact(const Value& v) {
    auto r = writeOpenStep(v, Style::Compact);
    EXPECT_TRUE(r.value) << r.error.message;
    return r.value.value_or("");
}

TEST(OpenStepWriter, QuotesEverythingButLettersAndDigits) {
    struct Case { const char* name; std::string value; std::string_view written; };
    const Case cases[] = {
        {"letters and digits", "Oracle11g", "Oracle11g"},
        {"empty", "", R"("")"},
        {"punctuation a reader takes bare", "a.b/c:d-e_f$", R"("a.b/c:d-e_f$")"},
        {"comment opener", "a//b", R"("a//b")"},
        {"semicolon", "a;b", R"("a;b")"},
        {"space", "a b", R"("a b")"},
        {"quote and backslash", "say \"\\\"", R"("say \"\\\"")"},
        {"control characters", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {"other controls as octal", std::string("\x01\x1f\x7f\0", 4), R"("\001\037\177\000")"},
        {"non-ASCII as UTF-8", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact(Value(c.value)), c.written);
        EXPECT_EQ(*parse(c.written).value, Value(c.value));
        // Keys follow the same rule.
        EXPECT_EQ(compact(Value(Dictionary{{c.value, "v"}})), "{" + std::string(c.written) + "=v;}");
    }
}

TEST(OpenStepWriter, PrettyAndCompactLayouts) {
    Value v(Dictionary{{"name", "x"},
                       {"record", Value(Dictionary{{"a", "1"}})},
                       {"list", Value(Array{"p", Value(Array{})})},
                       {"empty", Value(Dictionary{})},
                       {"data", Value(Data{{0, 1, 2, 3, 0xfe, 0xff}})}});
    EXPECT_EQ(*writeOpenStep(v).value,
              "{\n\tname = x;\n\trecord = {\n\t\ta = 1;\n\t};\n\tlist = (\n\t\tp,\n\t\t()\n\t);\n"
              "\tempty = {};\n\tdata = <00010203 feff>;\n}\n");
    EXPECT_EQ(compact(v), "{name=x;record={a=1;};list=(p,());empty={};data=<00010203feff>;}");
}

TEST(OpenStepWriter, TypedValuesReadBackExactly) {
    const Value values[] = {
        Value::integer(INT64_MIN), Value::integer(0), Value::real(0.1 + 0.2), Value::real(-0.0),
        Value::real(1e-310), Value::real(std::numeric_limits<double>::max()), Value::real(INFINITY),
        Value::real(NAN), Value::boolean(true), Value::boolean(false), Value(Date{978307200}),
        Value(Date{978307200.123456789}), Value(Date{-62135596800.0}), Value(Date{-0.75}),
    };
    for (const auto& v : values) {
        std::string text = compact(v);
        SCOPED_TRACE(text);
        auto back = parse(text);
        ASSERT_TRUE(back.value) << back.error.text();
        EXPECT_EQ(*back.value, v);
    }
    EXPECT_EQ(compact(Value::real(0.1 + 0.2)), "<*R0.30000000000000004>");
    EXPECT_EQ(compact(Value(Date{978307200.5})), "<*D2001-01-01 00:00:00.5 +0000>");
    EXPECT_EQ(compact(Value::boolean(true)), "<*BY>");
}

struct Handle : Opaque {
    std::string description() const override { return "<JDBC handle>"; }
};

TEST(OpenStepWriter, RefusesValuesWithNoTextForm) {
    Value opaque(std::shared_ptr<const Opaque>(std::make_shared<Handle>()));
    Value nested(Dictionary{{"conn", Value(Dictionary{{"drivers", Value(Array{"a", opaque})}})}});
    auto r = writeOpenStep(nested);
    ASSERT_FALSE(r.value);
    EXPECT_EQ(r.error.message,
              "cannot write the value at conn.drivers[1]: an object (<JDBC handle>) has no property-list text form");
    EXPECT_EQ(writeOpenStep(Value()).error.message, "cannot write the value: a none value cannot be written");
    EXPECT_FALSE(writeOpenStep(Value(std::string("\xE9"))).value);  // not UTF-8: would not read back
    EXPECT_FALSE(writeOpenStep(Value(Date{1e300})).value);
    EXPECT_FALSE(writeXml(nested).value);

    Value deep("leaf");
    for (std::size_t i = 0; i < kMaxNestingDepth + 1; ++i) deep = Value(Array{std::move(deep)});
    EXPECT_FALSE(writeOpenStep(deep).value);
}

TEST(OpenStepWriter, SameValueSameBytes) {
    Dictionary d;
    for (int i = 0; i < 50; ++i) d.setObject(Value(Dictionary{{"k", std::to_string(i)}}), "t" + std::to_string(i));
    Value v(d);
    Value copy = *parse(*writeOpenStep(v).value).value;
    EXPECT_EQ(*writeOpenStep(copy).value, *writeOpenStep(v).value);
}

}  // namespace
}  // namespace ns::plist
