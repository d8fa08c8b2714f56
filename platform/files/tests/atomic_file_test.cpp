// Atomic replacement of files: modes, links, and the sweep of orphans.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/file_bytes.h"
#include "platform/foundation/tests/other_user.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace fs = std::filesystem;
using namespace ns::files;
using ns::testing::TemporaryFolder;
using ns::testing::entriesIn;
using ns::testing::modeOf;
using ns::testing::readBytes;
using ns::testing::writeBytes;

// The old file is 0644 and 0644 is asked for, yet the result must be 0600, so neither the old mode
// nor the requested one may carry over.
TEST(AtomicFile, ReplacesContentsPrivatelyAndLeavesNothingBehind) {
    TemporaryFolder dir;
    const std::string path = dir / "file";
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0644);
    // With the umask cleared, nothing but the writer can have dropped the group and other bits; a
    // umask of 077 would give 0600 by itself. The mask belongs to the whole process, so it is put
    // back before an ASSERT can leave the test.
    const mode_t oldMask = ::umask(0);
    const auto written = writeFileAtomically(path, "new contents", 0644, Durability::Sync);
    ::umask(oldMask);
    ASSERT_TRUE(written) << written.error.message;
    EXPECT_EQ(readBytes(path), "new contents");
    EXPECT_EQ(modeOf(path), 0600u) << "asked-for modes are narrowed to 0600, never widened";
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The chain goes link, hop, real/target. The text must land at its end while both links stay
// links, as a rename over either of them would turn it into a plain file.
TEST(AtomicFile, FollowsLinksToTheirTargetAndRefusesLoops) {
    TemporaryFolder dir;
    fs::create_directory(dir / "real");
    writeBytes(dir / "real/target", "old");
    // The link's text is relative, so it is read from the folder that holds the link, not from the
    // working directory of the test.
    ASSERT_EQ(::symlink("real/target", (dir / "hop").c_str()), 0);
    ASSERT_EQ(::symlink("hop", (dir / "link").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(dir / "link", "new", 0600, Durability::NoSync));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(readBytes(dir / "real/target"), "new");

    ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
    auto looped = writeFileAtomically(dir / "loop-a", "x", 0600, Durability::NoSync);
    EXPECT_FALSE(looped);
    EXPECT_NE(looped.error.message.find(dir / "loop-a"), std::string::npos) << looped.error.message;
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a")) << "a loop must not be cut by a plain file";
}

TEST(AtomicFile, SweepRemovesOnlyTheTargetsOwnTemporaries) {
    TemporaryFolder dir;
    const std::string path = dir / "Domain.plist";
    struct Case { const char* name; bool orphan; };
    // A match needs the target's whole name, then ".tmp-", then six characters: the rows with
    // three and seven stand on either side of that length. The two rows marked true are the count
    // expected from the sweep below, so a new orphan row changes that number too.
    const Case cases[] = {
        {"Domain.plist.tmp-a1B2c3", true},   {"Domain.plist.tmp-zzzzzz", true},
        {"Domain.plist.tmp-abc", false},     {"Domain.plist.tmp-abcdefg", false},
        {"Other.plist.tmp-a1B2c3", false},   {"Domain.plist", false},
        {"Domain.plist.lock", false},
        // The file of a domain named "Domain.plist.tmp-": as long as a temporary, but not one.
        {"Domain.plist.tmp-.plist", false},
    };
    for (const auto& c : cases) writeBytes(dir / c.name, "x");
    EXPECT_EQ(removeOrphanedTemporaries(path), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir / c.name), !c.orphan);
    }
}

TEST(AtomicFile, ReplacesNothingButARegularFile) {
    TemporaryFolder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir / "to-null").c_str()), 0);
    // `target` is the file once links are followed. For to-null it is /dev/null, and the message
    // must name that rather than the link.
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
        // A rename over the target would bring in another inode, and the type bits of st_mode
        // would no longer be those of a device, FIFO or directory.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, RefusesFilesAReplacementWouldHarm) {
    TemporaryFolder dir;
    const std::string linked = dir / "linked", readOnly = dir / "read-only";
    writeBytes(linked, "old");
    // Both names share one inode. A rename would move only `linked` to the new text and leave
    // other-name with the old.
    ASSERT_EQ(::link(linked.c_str(), (dir / "other-name").c_str()), 0);
    writeBytes(readOnly, "old");
    // Renaming over a file takes write permission on its folder, not on the file, so mode 0444
    // alone would not stop a replacement; the writer has to check for it.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    struct Case { const char* name; std::string path, why; };
    const Case cases[] = {
        {"a file with another hard link", linked, "it has other hard links, which a replacement would cut off"},
        {"a read-only file", readOnly, "it is read-only (mode 0444)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = writeFileAtomically(c.path, "new", 0600, Durability::Sync);
        EXPECT_FALSE(written);
        EXPECT_EQ(written.error.message, "will not replace " + c.path + ": " + c.why);
        EXPECT_EQ(readBytes(c.path), "old");
    }
    EXPECT_EQ(readBytes(dir / "other-name"), "old");
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

namespace {

// The scene of a link attack. `victim` is the user who writes, `attacker`
// another user who may put links into the sticky, world-writable folder
// "sticky" (as /tmp is). "private/file" is the victim's own, in a folder
// only the victim may enter: what the attacker would have overwritten.
struct LinkScene {
    // Declared first because members are initialized in this order and the paths below are built
    // from it.
    TemporaryFolder dir;
    std::string sticky = dir / "sticky", shared = dir / "shared", secret = dir / "private/file";
    uid_t victim, attacker;

    LinkScene(uid_t victimUid, uid_t attackerUid) : victim(victimUid), attacker(attackerUid) {
        fs::create_directories(dir / "private");
        writeBytes(secret, "secret");
        fs::create_directories(sticky);
        fs::create_directories(shared);
        ::chmod(sticky.c_str(), 01777);
        ::chmod(shared.c_str(), 0777);
        ::chmod((dir / "private").c_str(), 0700);
        ::chmod(dir.path().c_str(), 0755);
        // The sticky and shared folders are left out and so stay with the user running the test;
        // one case below changes the sticky folder's owner for itself.
        for (const std::string& p : {dir.path(), dir / "private", secret}) (void)!::chown(p.c_str(), victim, victim);
    }
    /// A link at `at` to `to`, owned by `owner`.
    void link(const std::string& at, const std::string& to, uid_t owner) const {
        // A new link belongs to whoever made it, so its owner is set in a second step, with
        // lchown: chown would follow the link and change the owner of the file it leads to.
        if (::symlink(to.c_str(), at.c_str()) != 0) std::abort();
        (void)!::lchown(at.c_str(), owner, owner);
    }
};

// Runs the write as `victim` in a child and tells what happened: "written",
// or the error's message.
std::string writeAs(uid_t victim, const std::string& path) {
    std::string report;
    // The child's whole answer comes back here, "written" included, so text in this string does
    // not by itself mean an error. A child is used because a process that gave up root could not
    // arrange the next case.
    std::string failure = ns::testing::runInChild([&]() -> std::string {
        // The group is changed first: once setuid has given up root, setgid would no longer be
        // permitted. Uid 0 skips both and writes as root.
        if (victim != 0 && (::setgid(victim) != 0 || ::setuid(victim) != 0)) return "cannot become the victim";
        auto written = writeFileAtomically(path, "overwritten", 0600, Durability::Sync);
        return written ? "written" : written.error.message;
    });
    return failure;
}

// The attacks, each walked as root and as an ordinary user.
void walkLinkAttacks(uid_t victim, uid_t attacker) {
    struct Case {
        const char* name;
        std::function<std::string(const LinkScene&)> arrange;  // gives the path written to
        std::function<std::string(const LinkScene&)> refusedLink;  // the link named, or empty when followed
    };
    // The part of the message shared by the refused cases; the folder of the refused link follows
    // it. For uid 1001 it reads ": it belongs to another user (uid 1001) and lies in ".
    const std::string why = ": it belongs to another user (uid " + std::to_string(attacker) + ") and lies in ";
    const Case cases[] = {
        {"another user's link in a sticky folder",
         [](const LinkScene& s) {
             s.link(s.sticky + "/JDBCTemplates.plist", s.secret, s.attacker);
             return s.sticky + "/JDBCTemplates.plist";
         },
         [](const LinkScene& s) { return s.sticky + "/JDBCTemplates.plist"; }},
        {"the victim's own link to another user's link in a sticky folder",
         [](const LinkScene& s) {
             s.link(s.sticky + "/dq.plist", s.secret, s.attacker);
             // The first link is the writer's own and may be followed; the refusal has to come at
             // the second and name that one, though it is not the path given.
             s.link(s.dir / "private/DQModeler.plist", s.sticky + "/dq.plist", s.victim);
             return s.dir / "private/DQModeler.plist";
         },
         [](const LinkScene& s) { return s.sticky + "/dq.plist"; }},
        {"a chain whose second link is another user's in a sticky folder",
         [](const LinkScene& s) {
             s.link(s.sticky + "/second", s.secret, s.attacker);
             s.link(s.sticky + "/first", "second", s.victim);
             return s.sticky + "/first";
         },
         [](const LinkScene& s) { return s.sticky + "/second"; }},
        {"another user's link to a folder, in a sticky folder",
         [](const LinkScene& s) {
             // Here the last name, file, is no link at all. The link is a folder on the way, so
             // checking only the end of the path would miss it.
             s.link(s.sticky + "/folder", s.dir / "private", s.attacker);
             return s.sticky + "/folder/file";
         },
         [](const LinkScene& s) { return s.sticky + "/folder"; }},
        {"the victim's own link in a sticky folder",
         [](const LinkScene& s) {
             s.link(s.sticky + "/mine", s.secret, s.victim);
             return s.sticky + "/mine";
         },
         [](const LinkScene&) { return std::string(); }},
        {"another user's link in a folder that is not sticky",
         [](const LinkScene& s) {
             // The folder is open to all but lacks the sticky bit, and the rule for links applies
             // only where both hold, so this one is followed.
             s.link(s.shared + "/theirs", s.secret, s.attacker);
             return s.shared + "/theirs";
         },
         [](const LinkScene&) { return std::string(); }},
        {"a link of the sticky folder's owner",
         [](const LinkScene& s) {
             (void)!::chown(s.sticky.c_str(), s.attacker, s.attacker);
             // Link and folder now have the same owner, which lifts the refusal even though the
             // writer is somebody else.
             s.link(s.sticky + "/owners", s.secret, s.attacker);
             return s.sticky + "/owners";
         },
         [](const LinkScene&) { return std::string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkScene scene(victim, attacker);
        const std::string path = c.arrange(scene);
        const std::string refused = c.refusedLink(scene);
        const std::string outcome = writeAs(victim, path);
        if (refused.empty()) {
            EXPECT_EQ(outcome, "written");
            EXPECT_EQ(readBytes(scene.secret), "overwritten");
            continue;
        }
        EXPECT_EQ(outcome, "will not follow the link " + refused + why + directoryOf(refused) +
                               ", a sticky folder that others may write to and that user does not own");
        EXPECT_EQ(readBytes(scene.secret), "secret");
        EXPECT_TRUE(fs::is_symlink(refused));
    }
}

}  // namespace

// The rule is that of Linux's protected_symlinks: in a sticky, world-writable folder a link is
// followed only if it belongs to the one following it or to the folder's owner. Giving links to
// other users and changing uid take root, hence the skip.
TEST(AtomicFile, FollowsALinkOnlyWhereTheKernelWould) {
    ns::testing::OtherUser attacker;
    if (!attacker.exists()) GTEST_SKIP() << "another user to put links in place needs root (and useradd)";
    {
        SCOPED_TRACE("as root");
        walkLinkAttacks(0, attacker.uid());
    }
    {
        SCOPED_TRACE("as an ordinary user");
        ns::testing::OtherUser victim;
        ASSERT_TRUE(victim.exists());
        walkLinkAttacks(victim.uid(), attacker.uid());
    }
}

TEST(AtomicFile, ResolvesEveryNameOfThePath) {
    TemporaryFolder dir;
    fs::create_directories(dir / "real/sub");
    writeBytes(dir / "real/sub/target", "old");
    ASSERT_EQ(::symlink("real", (dir / "folder").c_str()), 0);
    // Relative to real/sub, where the link lies: folder/sub/up becomes real/sub/up, then
    // real/sub/../sub/target, then real/sub/target.
    ASSERT_EQ(::symlink("../sub/target", (dir / "real/sub/up").c_str()), 0);
    struct Case { const char* name; std::string path, resolved; };
    // In the last two rows the names that do not exist are kept as given after the resolved part,
    // so a missing file or folder is no error at this stage.
    const Case cases[] = {
        {"a plain path", dir / "real/sub/target", dir / "real/sub/target"},
        {"a link to a folder on the way", dir / "folder/sub/target", dir / "real/sub/target"},
        {"a link that climbs up", dir / "folder/sub/up", dir / "real/sub/target"},
        {"dots on the way", dir / "real/./sub/../sub/target", dir / "real/sub/target"},
        {"a name not made yet", dir / "folder/sub/new", dir / "real/sub/new"},
        {"a folder not made yet", dir / "folder/none/new", dir / "real/none/new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = resolveSymbolicLinks(c.path);
        ASSERT_TRUE(resolved) << resolved.error.message;
        EXPECT_EQ(*resolved, c.resolved);
    }
    ASSERT_TRUE(writeFileAtomically(dir / "folder/sub/up", "new", 0600, Durability::NoSync));
    EXPECT_EQ(readBytes(dir / "real/sub/target"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "real/sub/up"));
}

TEST(AtomicFile, FollowsAFewLinksAtMost) {
    TemporaryFolder dir;
    writeBytes(dir / "target", "old");
    std::string next = "target";
    // link0 leads to target and each later link to the one before, so link7 takes eight steps to
    // reach the file and link8, added below, takes nine.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "link" + std::to_string(i);
        ASSERT_EQ(::symlink(next.c_str(), (dir / name).c_str()), 0);
        next = name;
    }
    EXPECT_TRUE(writeFileAtomically(dir / "link7", "eight links", 0600, Durability::NoSync));
    EXPECT_EQ(readBytes(dir / "target"), "eight links");
    ASSERT_EQ(::symlink("link7", (dir / "link8").c_str()), 0);
    auto written = writeFileAtomically(dir / "link8", "nine links", 0600, Durability::NoSync);
    EXPECT_FALSE(written);
    // The message names the link the path began with, not the one at which the count ran out.
    EXPECT_EQ(written.error.message,
              "cannot follow the symbolic link " + (dir / "link8") + ": Too many levels of symbolic links (more than 8 links)");
    EXPECT_EQ(readBytes(dir / "target"), "eight links");
}
