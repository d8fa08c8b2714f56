// The rule for two writers of one domain, entry by entry, one level down.

#include <gtest/gtest.h>

#include "platform/defaults/domain_merge.h"
#include "platform/plist/plist.h"

using ns::Dictionary;

namespace {

// A text that does not parse, or whose top is not a dictionary, is recorded as a failure with the
// text shown, and an empty dictionary comes back so that the caller can go on without touching a
// null result.
Dictionary dict(std::string_view text) {
    auto parsed = ns::plist::parse(text);
    EXPECT_TRUE(parsed && parsed.value->isDictionary()) << text;
    return parsed && parsed.value->dictionary() ? *parsed.value->dictionary() : Dictionary();
}

}  // namespace

TEST(DomainMerge, AppliesOnlyWhatChangedSinceTheBase) {
    struct Case { const char* name; const char* current; const char* base; const char* desired; const char* merged; };
    // In each row the expected result is current with the steps from base to desired applied. For
    // the renamed entry, base { x } to desired { y } means remove x and add y; theirs is in
    // neither of the two, so nothing touches it and the result is { theirs, y }.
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

// Nobody wrote over the base: whether the current domain is a copy of the
// base (the short way) or only equal to it (read again), the merge is this
// save's domain, with its keys in its own order.
TEST(DomainMerge, OntoAnUnchangedBaseIsTheDesiredDomain) {
    // Both levels hold a key kept, one removed and one added, and z inside T goes from 3 to 4, so
    // the merge has each kind of change to carry over.
    const Dictionary base = dict("{ T = { x = 1; y = 2; z = 3; }; keep = 1; gone = 2; }");
    const Dictionary desired = dict("{ T = { y = 2; z = 4; w = 5; }; keep = 1; added = 3; }");
    // A trip through text gives a dictionary equal to the base but built separately from it, which
    // is what a process gets when it reads the file again.
    auto text = ns::plist::writeOpenStep(ns::Value(base));
    ASSERT_TRUE(text);
    struct Case { const char* name; Dictionary current; };
    const Case cases[] = {{"a copy of the base", base}, {"the base read again", dict(*text)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dictionary merged = ns::defaults::mergeDomainChanges(c.current, base, desired);
        EXPECT_EQ(merged, desired);
        // Equality is not relied on for key order, so the order is compared separately, here and
        // inside T.
        EXPECT_EQ(merged.allKeys(), desired.allKeys());
        ASSERT_NE(merged.dictionaryForKey("T"), nullptr);
        EXPECT_EQ(merged.dictionaryForKey("T")->allKeys(), desired.dictionaryForKey("T")->allKeys());
    }
}
