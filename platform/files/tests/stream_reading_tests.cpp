/*
 * Checks readStream on a pipe whose content is empty, exactly at the limit or one byte past it.
 */
#include "platform/files/stream_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(StreamReading, APipeIsReadToItsEndWithinTheLimit) {
    struct Case {
        const char* name;
        std::string written;
        std::size_t limit;
        bool read;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", 4, true, ""},
        {"exactly the limit", "abcd", 4, true, ""},
        {"one byte over", "abcde", 4, false, "cannot read the pipe: it holds more than 4 bytes, the most a stream may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // These few bytes fit in the pipe's buffer, so the write returns with nobody reading yet.
        ASSERT_EQ(::write(fds[1], c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
        ::close(fds[1]);
        // Starts non-empty, so the check below proves that a success replaces old contents and a
        // failure empties them.
        std::string contents = "stale", error;
        EXPECT_EQ(ns::files::readStream(fds[0], "the pipe", contents, c.limit, &error), c.read);
        ::close(fds[0]);
        EXPECT_EQ(contents, c.read ? c.written : "");
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
