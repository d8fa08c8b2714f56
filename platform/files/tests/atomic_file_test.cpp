// Atomic replacement of files: modes, links, and the sweep of orphans.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/foundation/tests/temp_dir.h"

namespace fs = std::filesystem;
using namespace ns::files;
using ns::testing::TempDir;

namespace {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The mask drops the file type and keeps the permission, set-id and sticky bits, so the result
// compares directly with an octal mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts direct entries without "." and "..", so a temporary file left behind shows up as one too
// many.
std::size_t entriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFile, ReplacesContentsPrivatelyAndLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir / "file";
    put(path, "old");
    ::chmod(path.c_str(), 0644);
    // With the umask cleared, the mode found below is the writer's own doing and not the
    // environment's. The old mask is put back before the first ASSERT, which would leave the test
    // early and let the cleared mask leak into later ones.
    const mode_t oldMask = ::umask(0);
    const auto written = writeFileAtomically(path, "new contents", 0644, Durability::Sync);
    ::umask(oldMask);
    ASSERT_TRUE(written) << written.error.message;
    EXPECT_EQ(contentsOf(path), "new contents");
    // 0644 & 0600 is 0600, which mkostemp already gave the file, so no fchmod is needed. The old
    // file's 0644 is not carried over, because the rename brings in a new file.
    EXPECT_EQ(modeOf(path), 0600u) << "asked-for modes are narrowed to 0600, never widened";
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, FollowsLinksToTheirTargetAndRefusesLoops) {
    TempDir dir;
    fs::create_directory(dir / "real");
    put(dir / "real/target", "old");
    // Both links are relative, so each hop must be joined to the directory of the link it was read
    // from: link leads to hop, and hop to real/target, all below the temporary directory and not
    // the working directory.
    ASSERT_EQ(::symlink("real/target", (dir / "hop").c_str()), 0);
    ASSERT_EQ(::symlink("hop", (dir / "link").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(dir / "link", "new", 0600, Durability::NoSync));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(contentsOf(dir / "real/target"), "new");

    // Neither name ever leads to a real file, so resolving runs out of hops and fails before
    // anything is created. The message must name the path the caller gave, not whichever link the
    // walk stopped at.
    ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
    auto looped = writeFileAtomically(dir / "loop-a", "x", 0600, Durability::NoSync);
    EXPECT_FALSE(looped);
    EXPECT_NE(looped.error.message.find(dir / "loop-a"), std::string::npos) << looped.error.message;
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a")) << "a loop must not be cut by a plain file";
}

TEST(AtomicFile, SweepRemovesOnlyTheTargetsOwnTemporaries) {
    TempDir dir;
    const std::string path = dir / "Domain.plist";
    struct Case { const char* name; bool orphan; };
    // A temporary name is the target's base name, ".tmp-" and exactly six letters or digits. The
    // cases miss that by one rule at a time: three or seven characters at the end, another file's
    // prefix, or no such suffix at all.
    const Case cases[] = {
        {"Domain.plist.tmp-a1B2c3", true},   {"Domain.plist.tmp-zzzzzz", true},
        {"Domain.plist.tmp-abc", false},     {"Domain.plist.tmp-abcdefg", false},
        {"Other.plist.tmp-a1B2c3", false},   {"Domain.plist", false},
        {"Domain.plist.lock", false},
        // The file of a domain named "Domain.plist.tmp-": as long as a temporary, but not one.
        {"Domain.plist.tmp-.plist", false},
    };
    for (const auto& c : cases) put(dir / c.name, "x");
    // The count and the names are both checked, since removing two wrong files would give the same
    // count.
    EXPECT_EQ(removeOrphanedTemporaries(path), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir / c.name), !c.orphan);
    }
}

TEST(AtomicFile, ReplacesNothingButARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir / "to-null").c_str()), 0);
    // `target` is the path the message must name once links are resolved, so the link to a device
    // expects /dev/null and not its own name.
    struct Case { const char* name; std::string path, target, why; };
    const Case cases[] = {
        {"a character device", "/dev/null", "/dev/null", "not a regular file"},
        {"a link to a device", dir / "to-null", "/dev/null", "not a regular file"},
        {"a FIFO", dir / "fifo", dir / "fifo", "not a regular file"},
        {"a directory", dir.path(), dir.path(), "a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
        auto written = writeFileAtomically(c.path, "{ k = v; }\n", 0600, Durability::Sync);
        EXPECT_FALSE(written);
        EXPECT_EQ(written.error.message, "will not replace " + c.target + ": " + c.why);
        struct stat after {};
        ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
        // A rename over the target would leave a different inode under the name, even if the mode
        // happened to match.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // Just the FIFO and the link remain: the refusal comes before mkostemp, so there is no
    // temporary file to clean up.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}
