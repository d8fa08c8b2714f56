/*
 * Checks how an Error renders its position, in prose and in compiler style, and when a Result
 * counts as success. The two Error tests run tables of positions through one loop each; the Result
 * tests build outcomes by implicit conversion from a value or an Error.
 */
#include "platform/result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ns {
namespace {

TEST(Error, TextPutsThePositionBeforeTheMessageAsFarAsThereIsOne) {
    struct Case { const char* name; std::size_t line, column; const char* text; };
    const Case cases[] = {
        {"no position", 0, 0, "cannot open x: No such file or directory"},
        {"a line only", 3, 0, "line 3: cannot open x: No such file or directory"},
        {"line and column", 3, 14, "line 3, column 14: cannot open x: No such file or directory"},
        // A column without a line says nothing a reader can find.
        {"a column only", 0, 14, "cannot open x: No such file or directory"},
    };
    for (const auto& c : cases) {
        // Every row shares the same expectation line, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        Error error = failure("cannot open x: No such file or directory");
        // failure() leaves line and column at 0, so the position is filled in afterwards.
        error.line = c.line;
        error.column = c.column;
        EXPECT_EQ(error.text(), c.text);
    }
}

TEST(Error, LocatedInAFileAsCompilersWriteIt) {
    struct Case { const char* name; std::size_t line, column; const char* text; };
    const Case cases[] = {
        {"no position", 0, 0, "a.plist: expected ';'"},
        {"a line only", 3, 0, "a.plist:3: expected ';'"},
        {"line and column", 3, 14, "a.plist:3:14: expected ';'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error = failure("expected ';'");
        error.line = c.line;
        error.column = c.column;
        EXPECT_EQ(error.locatedIn("a.plist"), c.text);
    }
}

TEST(Result, HoldsAValueOrTheErrorThatPreventedIt) {
    // The std::string is spelled out because a bare literal would need two user-defined
    // conversions, which copy-initialisation does not allow.
    Result<std::string> made = std::string("text");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, "text");
    EXPECT_EQ(made->size(), 4u);

    Result<std::string> failed = failure("cannot read x");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error.message, "cannot read x");

    // Producers that fill a result as they go start from one that holds nothing.
    EXPECT_FALSE(Result<std::string>());

    // A value that can only be moved travels too.
    Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    // Stops the test here on failure, since dereferencing an empty result is undefined.
    ASSERT_TRUE(owned);
    // The first star unwraps the Result, the second the unique_ptr.
    EXPECT_EQ(**owned, 7);
}

TEST(Result, OfNothingIsASuccessUntilMadeFromAnError) {
    EXPECT_TRUE(Result<void>());
    Result<void> failed = failure("will not replace x: a directory");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error.message, "will not replace x: a directory");
}

}  // namespace
}  // namespace ns
