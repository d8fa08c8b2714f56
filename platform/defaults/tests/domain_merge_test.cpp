// The rule for two writers of one domain, entry by entry, one level down.

#include <gtest/gtest.h>

#include "platform/defaults/domain_merge.h"
#include "platform/plist/plist.h"

using ns::Dictionary;

namespace {

// Uses EXPECT_TRUE because a fatal ASSERT cannot stand in a function that returns a value. Text
// that does not parse, or whose top value is not a dictionary, therefore fails the test, prints
// itself and becomes an empty dictionary, and the remaining rows still run.
Dictionary dict(std::string_view text) {
    auto parsed = ns::plist::parse(text);
    EXPECT_TRUE(parsed && parsed.value->isDictionary()) << text;
    return parsed && parsed.value->dictionary() ? *parsed.value->dictionary() : Dictionary();
}

}  // namespace

TEST(DomainMerge, AppliesOnlyWhatChangedSinceTheBase) {
    // `base` is what this writer last read, `current` what the file holds by now and `desired`
    // what this writer saves. A key that differs between `base` and `desired` is this writer's
    // change; other keys follow `current`.
    struct Case { const char* name; const char* current; const char* base; const char* desired; const char* merged; };
    // The rename row shows the rule one level down: from `base` to `desired` x goes and y comes,
    // so x is removed from `current`, y is added, and `theirs` stays. Deeper than that nothing is
    // mixed: in the row with user and url, x is one entry and `desired` supplies all of it, so the
    // other writer's user is lost.
    const Case cases[] = {
        {"different keys", "{ a = 1; theirs = 2; }", "{ a = 1; }", "{ a = 1; mine = 3; }",
         "{ a = 1; theirs = 2; mine = 3; }"},
        {"a removed key stays removed", "{ a = 1; b = 2; }", "{ a = 1; b = 2; }", "{ a = 1; }", "{ a = 1; }"},
        {"a key both changed takes this save's value", "{ a = theirs; }", "{ a = old; }", "{ a = mine; }",
         "{ a = mine; }"},
        {"entries of a set added by each", "{ T = { x = 1; theirs = 2; }; }", "{ T = { x = 1; }; }",
         "{ T = { x = 1; mine = 3; }; }", "{ T = { x = 1; theirs = 2; mine = 3; }; }"},
        {"an entry renamed beside one added", "{ T = { x = 1; theirs = 2; }; }", "{ T = { x = 1; }; }",
         "{ T = { y = 1; }; }", "{ T = { theirs = 2; y = 1; }; }"},
        {"an entry deleted beside one changed", "{ T = { x = 1; y = theirs; }; }", "{ T = { x = 1; y = old; }; }",
         "{ T = { y = old; }; }", "{ T = { y = theirs; }; }"},
        {"one entry changed by both is this save's, whole",
         "{ T = { x = { user = theirs; url = old; }; }; }", "{ T = { x = { user = old; url = old; }; }; }",
         "{ T = { x = { user = old; url = mine; }; }; }", "{ T = { x = { user = old; url = mine; }; }; }"},
        {"a set another writer replaced by a string is replaced back", "{ T = junk; }", "{ T = { x = 1; }; }",
         "{ T = { x = 2; }; }", "{ T = { x = 2; }; }"},
        {"a set never read is joined, not replaced", "{ T = { theirs = 1; }; }", "{ }", "{ T = { mine = 2; }; }",
         "{ T = { theirs = 1; mine = 2; }; }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns::defaults::mergeDomainChanges(dict(c.current), dict(c.base), dict(c.desired)), dict(c.merged));
    }
}
