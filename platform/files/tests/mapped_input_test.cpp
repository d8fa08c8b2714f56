// An input's bytes mapped where it is a regular file, and read as readInput
// reads them everywhere else, with the same errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/mapped_input.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace fs = std::filesystem;
using namespace ns::files;
using ns::testing::TemporaryFolder;

namespace {

TEST(MappedInput, MapsRegularFilesAndReadsEverythingElse) {
    TemporaryFolder dir;
    const std::string text(200000, 'x');
    std::ofstream(dir / "file") << text;
    std::ofstream(dir / "empty");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_EQ(::write(pipe[1], "(1, 2)", 6), 6);
    ::close(pipe[1]);
    const std::string pipePath = "/dev/fd/" + std::to_string(pipe[0]);

    struct Case {
        const char* name;
        std::string path;
        bool mapped;
        std::string bytes;
    };
    const Case cases[] = {
        {"a regular file", dir / "file", true, text},
        {"an empty file", dir / "empty", false, ""},
        {"a device", "/dev/null", false, ""},
        {"a pipe", pipePath, false, "(1, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = mapInput(c.path);
        ASSERT_TRUE(input) << input.error.message;
        // Moved, as a caller keeps it: a short read's bytes move with it.
        MappedInput kept = std::move(*input);
        EXPECT_EQ(kept.isMapped(), c.mapped);
        EXPECT_EQ(kept.bytes(), c.bytes);
    }
    ::close(pipe[0]);
}

TEST(MappedInput, RefusesWhatReadInputRefuses) {
    TemporaryFolder dir;
    // A file of a terabyte that takes no space: a hole from start to end.
    const std::string huge = dir / "huge.plist";
    std::ofstream(huge).put('{');
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0) << std::strerror(errno);

    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"a directory", dir.path(), std::strerror(EISDIR)},
        {"a missing file", dir / "missing", std::strerror(ENOENT)},
        {"a file past the cap", huge, "larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = mapInput(c.path);
        ASSERT_FALSE(input);
        EXPECT_EQ(input.error.message, c.message);
    }
}

}  // namespace
