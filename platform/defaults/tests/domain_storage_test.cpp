// How persistent domains sit in their files: modes, formats, freshness,
// merging with other writers, damaged files, links and ownership.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "platform/defaults/tests/defaults_test_support.h"
#include "platform/foundation/tests/other_user.h"
#include "platform/defaults/user_defaults.h"
#include "platform/plist/plist.h"

using namespace defaults_test;
using ns::Dictionary;
using ns::UserDefaults;
using ns::Value;

namespace {

// Each call gives an independent object on the directory, so two of them on one folder act as two
// programs sharing a domain. DQModeler is the application's domain, where stringForKey() and
// objectForKey() find the keys these tests store.
UserDefaults makeDefaults(const std::string& directory) { return UserDefaults(directory, {"test"}, "DQModeler"); }

// A missing domain starts as an empty dictionary. The result is a changed copy; nothing is stored
// until the caller hands it to setPersistentDomain().
Dictionary withKey(std::optional<Dictionary> domain, std::string_view key, Value value) {
    Dictionary d = domain.value_or(Dictionary{});
    d.setObject(std::move(value), key);
    return d;
}

// Points HOME elsewhere while alive.
class HomeFor {
public:
    explicit HomeFor(const std::string& home) {
        // Copied into a string before the setenv() below, which may invalidate the pointer
        // getenv() returned.
        if (const char* old = std::getenv("HOME")) m_old = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeFor() {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty when HOME was not set, which the destructor restores with unsetenv() rather than by
    // setting an empty value.
    std::optional<std::string> m_old;
};

// Clears the umask of the whole process while alive, so files created meanwhile keep exactly the
// mode bits asked for.
class UmaskZero {
public:
    UmaskZero() : m_old(::umask(0)) {}
    ~UmaskZero() { ::umask(m_old); }

private:
    mode_t m_old;
};

}  // namespace

TEST(DomainStorage, CreatesPrivateDirectoriesAndFilesInOpenStepText) {
    TemporaryFolder home;
    const std::string directory = home / "GNUstep/Defaults";
    UmaskZero permissive;  // modes must come from the code, not from the umask
    UserDefaults defaults = makeDefaults(directory);
    ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"password", "s3cret"}}, "DQModeler"));

    EXPECT_EQ(modeOf(home / "GNUstep"), 0700u);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(directory + "/DQModeler.plist"), 0600u);
    // The lock file outlives the save. It sits beside the domain with a name ending in .lock, and
    // the listing below must not count it as a domain.
    EXPECT_EQ(modeOf(directory + "/DQModeler.plist.lock"), 0600u);
    // Parsed as OpenStep text by name, because the format written is part of what is checked.
    auto parsed = ns::plist::parseOpenStep(readBytes(directory + "/DQModeler.plist"));
    ASSERT_TRUE(parsed) << parsed.error.text();
    EXPECT_EQ(*parsed.value, Value(Dictionary{{"password", "s3cret"}}));
    EXPECT_EQ(defaults.persistentDomainNames(), std::vector<std::string>{"DQModeler"});
}

TEST(DomainStorage, ReadsXmlDomainFiles) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>host</key><string>kept</string></dict></plist>)");
    UserDefaults defaults = makeDefaults(dir.path());
    EXPECT_EQ(defaults.stringForKey("host"), "kept");
    ASSERT_TRUE(defaults.setPersistentDomain(withKey(defaults.persistentDomainForName("DQModeler"), "new", "v"),
                                             "DQModeler"));
    UserDefaults reader = makeDefaults(dir.path());
    EXPECT_EQ(reader.persistentDomainForName("DQModeler"), (Dictionary{{"host", "kept"}, {"new", "v"}}));
}

TEST(DomainStorage, PersistentDomainIsReadAfreshWhenTheFileChanges) {
    TemporaryFolder dir;
    UserDefaults first = makeDefaults(dir.path());
    UserDefaults second = makeDefaults(dir.path());
    // These reads find no file, so first now holds the answer that the domain is missing, and the
    // save by second has to displace it.
    EXPECT_FALSE(first.persistentDomainForName("DQModeler"));
    EXPECT_FALSE(first.stringForKey("k"));

    ASSERT_TRUE(second.setPersistentDomain(Dictionary{{"k", "1"}}, "DQModeler"));
    EXPECT_EQ(first.persistentDomainForName("DQModeler"), (Dictionary{{"k", "1"}}));
    EXPECT_EQ(first.stringForKey("k"), "1");

    // An editor rewriting the file in place, not by rename.
    writeBytes(dir / "DQModeler.plist", "{ k = 22; }");
    // Above, persistentDomainForName() met the new file first; here stringForKey() does, so both
    // ways in have to notice a change by themselves.
    EXPECT_EQ(first.stringForKey("k"), "22");
    EXPECT_EQ(first.persistentDomainForName("DQModeler"), (Dictionary{{"k", "22"}}));
}

TEST(DomainStorage, AReadAheadNeverShowsADomainOlderThanItsFile) {
    // Whatever the thread read, early or late, the first use checks the
    // file against it; the pause lets it read the file as it was before.
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::optional<std::string> after;  // none: the file is removed
        // None: the domain is missing, which differs from an empty dictionary.
        std::optional<Dictionary> expected;
    };
    const Case cases[] = {
        {"unchanged", "{ k = 1; }", "{ k = 1; }", Dictionary{{"k", "1"}}},
        {"rewritten in place", "{ k = 1; }", "{ k = 22; other = x; }", Dictionary{{"k", "22"}, {"other", "x"}}},
        {"removed", "{ k = 1; }", std::nullopt, std::nullopt},
        {"made after the read", std::nullopt, "{ k = 3; }", Dictionary{{"k", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const std::string file = dir / "DQModeler.plist";
        if (c.before) writeBytes(file, *c.before);
        UserDefaults defaults = makeDefaults(dir.path());
        defaults.readPersistentDomainAhead("DQModeler");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // In the unchanged case the file is not written again, even with the same bytes, so what
        // was read ahead can still be current.
        if (c.after != c.before) {
            if (c.after)
                writeBytes(file, *c.after);
            else
                fs::remove(file);
        }
        EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), c.expected);
        EXPECT_EQ(defaults.objectForKey("k"), c.expected ? c.expected->objectForKey("k") : Value());
    }
}

TEST(DomainStorage, ADamagedFileReadAheadIsReportedOnceAtItsFirstUse) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", "{ k = ");
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());
    defaults.readPersistentDomainAhead("DQModeler");
    EXPECT_FALSE(defaults.stringForKey("k"));
    EXPECT_FALSE(defaults.stringForKey("k"));
    // A read ahead and two lookups give one line in total. ASSERT, since the next check indexes
    // the first line.
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_NE(log.lines()[0].find("Defaults domain DQModeler in " + (dir / "DQModeler.plist") +
                                  " does not parse at line 1"),
              std::string::npos)
        << log.all();
}

TEST(DomainStorage, SavesApplyOnlyThisProcessesChangesOntoWhatOthersStored) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", "{ shared = old; doomed = x; contested = old; }");
    UserDefaults mine = makeDefaults(dir.path());
    UserDefaults theirs = makeDefaults(dir.path());

    // Both objects read before either saves, so the original file is the base for both.
    Dictionary myDomain = mine.persistentDomainForName("DQModeler").value();
    Dictionary theirDomain = theirs.persistentDomainForName("DQModeler").value();
    // setObject() takes the value first and the key second, so this stores theirs under shared.
    theirDomain.setObject("theirs", "shared");
    theirDomain.setObject("theirs", "contested");
    theirDomain.setObject("added", "theirNew");
    ASSERT_TRUE(theirs.setPersistentDomain(theirDomain, "DQModeler"));

    // Built from the read before their save.
    myDomain.removeObjectForKey("doomed");
    myDomain.setObject("mine", "contested");
    myDomain.setObject("added", "myNew");
    ASSERT_TRUE(mine.setPersistentDomain(myDomain, "DQModeler"));

    UserDefaults reader = makeDefaults(dir.path());
    // Entry by entry: shared keeps their value since mine left it as read; doomed goes since mine
    // removed it and they did not change it; contested was changed by both and the later save,
    // mine, wins; the two new keys stand side by side.
    EXPECT_EQ(reader.persistentDomainForName("DQModeler"),
              (Dictionary{{"shared", "theirs"}, {"contested", "mine"}, {"theirNew", "added"}, {"myNew", "added"}}));
}

TEST(DomainStorage, DomainNeverReadIsMergedWithoutRemovingKeys) {
    TemporaryFolder dir;
    writeBytes(dir / "Other.plist", "{ existing = 1; }");
    UserDefaults defaults = makeDefaults(dir.path());
    // Other was not read by this object, so leaving out existing says nothing about it and the key
    // stays. The read on the next line supplies the base that turns the same dictionary, saved
    // again, into a removal.
    ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"new", "2"}}, "Other"));
    EXPECT_EQ(defaults.persistentDomainForName("Other"), (Dictionary{{"existing", "1"}, {"new", "2"}}));
    // Once read, a key left out is a key removed.
    ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"new", "2"}}, "Other"));
    EXPECT_EQ(defaults.persistentDomainForName("Other"), (Dictionary{{"new", "2"}}));
}

TEST(DomainStorage, DamagedFileIsReadAsEmptyAndKeptAsideBeforeItIsReplaced) {
    // bytes is a std::string because one case starts with a NUL byte, where a C string would end;
    // its length of 10 is given by hand for the same reason.
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"unterminated dictionary", "{ password = s3cret; user = "},
        {"array at the top", "( s3cret, b )"},
        {"string at the top", "\"s3cret\""},
        {"binary junk", std::string("\x00\x01s3cret\xff{", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const std::string path = dir / "DQModeler.plist";
        writeBytes(path, c.bytes);
        LogCapture log;
        UserDefaults defaults = makeDefaults(dir.path());

        // A damaged file gives an empty dictionary, whereas a missing one gives no value.
        EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), Dictionary{});
        EXPECT_TRUE(defaults.objectForKey("password").isNone());
        EXPECT_EQ(readBytes(path), c.bytes);
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_NE(log.lines()[0].find(path), std::string::npos);

        // The first save copies the damaged file aside and replaces it; the second finds a good
        // file there, so the count of copies stays at one.
        ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"k", "v"}}, "DQModeler"));
        ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"k", "w"}}, "DQModeler"));
        auto kept = filesContaining(dir.path(), "DQModeler.plist.corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readBytes(dir / kept[0]), c.bytes);
        EXPECT_EQ(modeOf(dir / kept[0]), 0600u);
        EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), (Dictionary{{"k", "w"}}));

        // One line from the reads and one from the first save. The second save adds none.
        ASSERT_EQ(log.lines().size(), 2u) << log.all();
        EXPECT_NE(log.lines()[1].find("kept it aside as " + (dir / kept[0])), std::string::npos) << log.all();
        EXPECT_EQ(log.all().find("s3cret"), std::string::npos) << log.all();
    }
}

TEST(DomainStorage, EmptyFileIsAnEmptyDomain) {
    TemporaryFolder dir;
    writeBytes(dir / "DQModeler.plist", "");
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());
    EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), Dictionary{});
    ASSERT_TRUE(defaults.setPersistentDomain(Dictionary{{"k", "v"}}, "DQModeler"));
    EXPECT_TRUE(filesContaining(dir.path(), "corrupt").empty());
    EXPECT_EQ(log.all(), "");
}

TEST(DomainStorage, LinkedDomainFileIsReplacedAtItsTargetAndTheLinkKept) {
    TemporaryFolder dir, elsewhere;
    // As root a link is followed only into the home directory.
    HomeFor home(elsewhere.path());
    const std::string target = elsewhere / "real.plist";
    writeBytes(target, "{ old = 1; }");
    // The domain's name is a link; the save has to resolve it and replace real.plist, since a
    // rename onto the link's own name would destroy the link.
    ASSERT_EQ(::symlink(target.c_str(), (dir / "DQModeler.plist").c_str()), 0);
    UserDefaults defaults = makeDefaults(dir.path());
    ASSERT_TRUE(defaults.setPersistentDomain(withKey(defaults.persistentDomainForName("DQModeler"), "new", "2"),
                                             "DQModeler"));

    EXPECT_TRUE(fs::is_symlink(dir / "DQModeler.plist"));
    EXPECT_EQ(ns::plist::parse(readBytes(target)).value, Value(Dictionary{{"old", "1"}, {"new", "2"}}));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(filesContaining(elsewhere.path(), ".tmp-").empty());

    // Removing the domain removes the name, not the user's file elsewhere.
    ASSERT_TRUE(defaults.removePersistentDomainForName("DQModeler"));
    // symlink_status() looks at the name itself. Following the link would report on the target,
    // which is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "DQModeler.plist")));
    EXPECT_TRUE(fs::exists(target));
}

TEST(DomainStorage, RefusesFilesItMustNotReplace) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    // arrange returns void because the ASSERT_ macros return from the function they are in without
    // a value.
    struct Case { const char* name; std::function<void(const TemporaryFolder&, const std::string& path)> arrange; };
    const Case cases[] = {
        {"file of another user",
         [](const TemporaryFolder&, const std::string& path) {
             writeBytes(path, "{ theirs = 1; }");
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         }},
        {"link to a file of another user",
         [](const TemporaryFolder& dir, const std::string& path) {
             writeBytes(dir / "target", "{ theirs = 1; }");
             ASSERT_EQ(::chown((dir / "target").c_str(), 65534, 65534), 0);
             ASSERT_EQ(::symlink((dir / "target").c_str(), path.c_str()), 0);
         }},
        {"link loop",
         [](const TemporaryFolder& dir, const std::string& path) {
             // path leads to loop and loop leads back to path, so resolving either one ends in an
             // error instead of a file.
             ASSERT_EQ(::symlink((dir / "loop").c_str(), path.c_str()), 0);
             ASSERT_EQ(::symlink(path.c_str(), (dir / "loop").c_str()), 0);
         }},
        {"directory in its place", [](const TemporaryFolder&, const std::string& path) { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const std::string path = dir / "DQModeler.plist";
        c.arrange(dir, path);
        std::error_code ec;
        // The error_code form is needed because asking about the link loop fails, and the other
        // form would throw. The check follows links, so for the link to another user's file the
        // target is what is compared.
        const bool regular = fs::is_regular_file(path, ec);
        const std::string before = regular ? readBytes(path) : "";
        LogCapture log;
        UserDefaults defaults = makeDefaults(dir.path());
        EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"mine", "s3cret"}}, "DQModeler"));
        if (regular) {
            EXPECT_EQ(readBytes(path), before);
        }
        EXPECT_NE(log.all().find("Defaults domain DQModeler not saved: "), std::string::npos) << log.all();
        EXPECT_EQ(log.all().find("s3cret"), std::string::npos);
    }
}

TEST(DomainStorage, RejectsNamesThatAreNotPersistentDomains) {
    TemporaryFolder dir;
    // The domains go one level down, so that a file made by the name ../escape would land in dir,
    // where the check below looks.
    fs::create_directory(dir.folder() / "inner");
    UserDefaults defaults = makeDefaults(dir / "inner");
    LogCapture log;
    // The first four break the rules for a file name: empty, containing a slash or starting with a
    // dot. The last two are well formed but are refused as persistent domains all the same.
    for (const char* name : {"", "../escape", "a/b", ".hidden", "NSArgumentDomain", "NSRegistrationDomain"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"k", "v"}}, name));
        EXPECT_FALSE(defaults.persistentDomainForName(name));
    }
    EXPECT_EQ(filesContaining(dir.path(), "escape").size(), 0u);
    EXPECT_EQ(filesContaining(dir.folder() / "inner", "plist").size(), 0u);
}

TEST(DomainStorage, DirectoryComesFromTheEnvironment) {
    struct Case { const char* configured; std::string expected; };
    // An unset and an empty variable both give the default under HOME, an absolute path is taken
    // as it is, and a relative one is placed under HOME.
    const Case cases[] = {
        {nullptr, "/home/someone/GNUstep/Defaults"},
        {"", "/home/someone/GNUstep/Defaults"},
        {"/elsewhere/Defaults", "/elsewhere/Defaults"},
        {"Library/Defaults", "/home/someone/Library/Defaults"},
    };
    const char* oldHome = std::getenv("HOME");
    const char* oldDir = std::getenv("GNUSTEP_USER_DEFAULTS_DIR");
    // The values are copied before the environment changes. Afterwards the old pointers are tested
    // for null alone, to tell a variable that was unset from one that was empty.
    const std::string savedHome = oldHome ? oldHome : "", savedDir = oldDir ? oldDir : "";
    ::setenv("HOME", "/home/someone", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "(unset)");
        if (c.configured)
            ::setenv("GNUSTEP_USER_DEFAULTS_DIR", c.configured, 1);
        else
            ::unsetenv("GNUSTEP_USER_DEFAULTS_DIR");
        EXPECT_EQ(UserDefaults::defaultDirectory(), c.expected);
    }
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    oldDir ? ::setenv("GNUSTEP_USER_DEFAULTS_DIR", savedDir.c_str(), 1) : ::unsetenv("GNUSTEP_USER_DEFAULTS_DIR");
}

TEST(DomainStorage, StandardDefaultsFollowTheEnvironmentAfterAReset) {
    TemporaryFolder dir;
    const char* oldDir = std::getenv("GNUSTEP_USER_DEFAULTS_DIR");
    const std::string savedDir = oldDir ? oldDir : "";
    ::setenv("GNUSTEP_USER_DEFAULTS_DIR", dir.path().c_str(), 1);
    UserDefaults::setApplicationDomainName("DQModeler");
    // Drops the shared object that an earlier test may have left, so that the next call of
    // standardUserDefaults() makes one with the directory and domain name set just above.
    UserDefaults::resetStandardUserDefaults();
    writeBytes(dir / "DQModeler.plist", "{ JDBC_LOGIN_TEMPLATES = { A = { username = a; }; }; }");

    UserDefaults& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
    EXPECT_EQ(standard.directory(), dir.path());
    EXPECT_TRUE(standard.dictionaryForKey("JDBC_LOGIN_TEMPLATES"));

    // Reset again before the folder goes away, so that a later test does not get a shared object
    // that points into it.
    UserDefaults::resetStandardUserDefaults();
    oldDir ? ::setenv("GNUSTEP_USER_DEFAULTS_DIR", savedDir.c_str(), 1) : ::unsetenv("GNUSTEP_USER_DEFAULTS_DIR");
}

TEST(DomainStorage, ADomainLargerThanTheCapIsUnreadableAndKept) {
    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    writeBytes(path, "{ password = s3cret; }");
    // 2 to the power 40 bytes, 4096 times the cap of 256 MiB. truncate() just extends the length,
    // and file systems with sparse files use no blocks for the gap.
    const off_t terabyte = off_t{1} << 40;
    ASSERT_EQ(::truncate(path.c_str(), terabyte), 0);
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());
    EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), Dictionary{});
    // Unlike a damaged file, which is copied aside and replaced, one that is too large stops the
    // save, as its contents were not read.
    EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"k", "v"}}, "DQModeler"));
    EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(terabyte));
    EXPECT_TRUE(filesContaining(dir.path(), "corrupt").empty());
    EXPECT_NE(log.all().find("Defaults domain DQModeler in " + path +
                             " cannot be read (larger than 256 MiB); it reads as empty and is not saved"),
              std::string::npos)
        << log.all();
    EXPECT_NE(log.all().find("Defaults domain DQModeler not saved: cannot read " + path + ": larger than 256 MiB"),
              std::string::npos)
        << log.all();
}

TEST(DomainStorage, FollowsLinksOnlyToFilesTheUserCouldReplaceAnyway) {
    struct Case {
        const char* name;
        std::function<void(const std::string& target)> arrange;
        // Chooses which folder becomes HOME: the target's own, so that the home rule is met and
        // another reason must refuse it, or an unrelated one.
        bool homeHoldsTarget;
        std::string why;
    };
    const Case cases[] = {
        {"a second hard link", [](const std::string& t) { ASSERT_EQ(::link(t.c_str(), (t + ".other").c_str()), 0); },
         true, "it has other hard links, which a replacement would cut off"},
        {"a file of another user", [](const std::string& t) { ASSERT_EQ(::chown(t.c_str(), 65534, 65534), 0); },
         true, "it belongs to another user"},
        {"as root, a file outside the home", [](const std::string&) {}, false,
         "outside the home directory, and running as root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0) GTEST_SKIP() << "handing files to others and the root rule need root";
        TemporaryFolder dir, elsewhere, home;
        HomeFor homeFor(c.homeHoldsTarget ? elsewhere.path() : home.path());
        const std::string target = elsewhere / "passwd";
        writeBytes(target, "root:x:0:0::/root:/bin/sh\n");
        c.arrange(target);
        const std::string link = dir / "DQModeler.plist";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

        LogCapture log;
        UserDefaults defaults = makeDefaults(dir.path());
        EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), Dictionary{});
        EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"k", "v"}}, "DQModeler"));
        EXPECT_EQ(readBytes(target), "root:x:0:0::/root:/bin/sh\n");
        EXPECT_NE(log.all().find("will not follow the link " + link + " to " + target + ": " + c.why),
                  std::string::npos)
            << log.all();

        // Deleting the domain removes the link and leaves the file.
        EXPECT_TRUE(defaults.removePersistentDomainForName("DQModeler"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(readBytes(target), "root:x:0:0::/root:/bin/sh\n");
    }
}

TEST(DomainStorage, AReadOnlyDomainIsNotReplaced) {
    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    writeBytes(path, "{ kept = 1; }");
    // A rename needs write permission on the folder, not on the file, and root passes permission
    // checks anyway, so the refusal has to come from looking at the file's mode.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());
    EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), (Dictionary{{"kept", "1"}}));
    EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"kept", "1"}, {"k", "v"}}, "DQModeler"));
    // Deleting is refused as well, for unlink() would also succeed on a read-only file.
    EXPECT_FALSE(defaults.removePersistentDomainForName("DQModeler"));
    EXPECT_EQ(readBytes(path), "{ kept = 1; }");
    EXPECT_EQ(modeOf(path), 0400u);
    EXPECT_NE(log.all().find("Defaults domain DQModeler not saved: will not replace " + path + ": it is read-only"),
              std::string::npos)
        << log.all();
    // The change waits in memory until the user makes the file writable again.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // No new change is given here: synchronize() stores the one left over from the failed save,
    // and k appears in the file beside kept.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(ns::plist::parse(readBytes(path)).value, Value(Dictionary{{"kept", "1"}, {"k", "v"}}));
}

// The user's domain file is a link, dangling, to a name in a sticky folder
// that others write to (as /tmp is); another user then puts a link of their
// own there, to a file of the user's. No save may follow that second link,
// whoever the user is.
TEST(DomainStorage, ALinkAnotherUserPutInAStickyFolderIsNotFollowed) {
    // One account owns the link in the sticky folder, the other plays the user whose domain it is;
    // that second one has its turn in the second round, after root.
    ns::testing::OtherUser attacker, ordinary;
    if (!attacker.exists() || !ordinary.exists()) GTEST_SKIP() << "other users to own the files need root (and useradd)";
    for (uid_t victim : {uid_t(0), ordinary.uid()}) {
        SCOPED_TRACE(victim == 0 ? "as root" : "as an ordinary user");
        TemporaryFolder dir;
        // The finished chain is DQModeler.plist in defaultsDir, then dq.plist in sticky, then
        // .profile_test in home.
        const std::string home = dir / "home", defaultsDir = dir / "home/Defaults", sticky = dir / "sticky";
        fs::create_directories(defaultsDir);
        fs::create_directories(sticky);
        ::chmod(sticky.c_str(), 01777);
        ::chmod(dir.path().c_str(), 0755);
        const std::string profile = home + "/.profile_test", link = sticky + "/dq.plist";
        writeBytes(profile, "export PATH=/usr/bin\n");
        ASSERT_EQ(::symlink(link.c_str(), (defaultsDir + "/DQModeler.plist").c_str()), 0);
        // lchown() changes the owner of a link itself. chown() would follow DQModeler.plist, whose
        // target does not exist yet.
        for (const std::string& p : {home, defaultsDir, profile, defaultsDir + "/DQModeler.plist"})
            ASSERT_EQ(::lchown(p.c_str(), victim, victim), 0);
        ASSERT_EQ(::symlink(profile.c_str(), link.c_str()), 0);
        // The link alone goes to the other user. The profile at the end of the chain still belongs
        // to the victim, so checking the owner of the final file would not be enough.
        ASSERT_EQ(::lchown(link.c_str(), attacker.uid(), attacker.gid()), 0);

        // A child, because setuid() to an ordinary user cannot be undone and the parent must keep
        // its rights for what follows. Problems come back as text, since a gtest failure recorded
        // in the child would be lost.
        EXPECT_EQ(runInChild([&]() -> std::string {
                      // The group goes first: after setuid() the process no longer has the right
                      // to change it.
                      if (victim != 0 && (::setgid(victim) != 0 || ::setuid(victim) != 0)) return "cannot become the user";
                      HomeFor homeFor(home);
                      LogCapture log;
                      UserDefaults defaults = makeDefaults(defaultsDir);
                      if (defaults.setPersistentDomain(Dictionary{{"k", "v"}}, "DQModeler")) return "saved";
                      const std::string why = "will not follow the link " + link + ": it belongs to another user";
                      if (log.all().find(why) == std::string::npos) return "logged: " + log.all();
                      return "";
                  }),
                  "");
        EXPECT_EQ(readBytes(profile), "export PATH=/usr/bin\n");
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A domain file with a second hard link is not replaced, since the rename
// would cut the link off: the save fails and says why, as it does for a
// symbolic link to such a file.
TEST(DomainStorage, AHardLinkedDomainFileIsNotReplaced) {
    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    writeBytes(path, "{ kept = 1; }");
    // Raises the link count of the file to 2, which the save must notice. Renaming a new file onto
    // path would leave other-name with the old contents, and the two names would part.
    ASSERT_EQ(::link(path.c_str(), (dir / "other-name").c_str()), 0);
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());
    EXPECT_EQ(defaults.persistentDomainForName("DQModeler"), (Dictionary{{"kept", "1"}}));
    EXPECT_FALSE(defaults.setPersistentDomain(Dictionary{{"kept", "2"}}, "DQModeler"));
    EXPECT_NE(log.all().find("Defaults domain DQModeler not saved: will not replace " + path +
                             ": it has other hard links, which a replacement would cut off"),
              std::string::npos)
        << log.all();
    EXPECT_EQ(readBytes(path), "{ kept = 1; }");
    EXPECT_EQ(readBytes(dir / "other-name"), "{ kept = 1; }");
}

TEST(DomainStorage, ALargeDomainIsWrittenAsItsTextAndNothingIsReplacedWhenPartOfItHasNone) {
    // Several megabytes, so that the text goes to the file while it is made.
    struct Handle : ns::Opaque {
        // The description does not help: a value of this kind has no property-list form, so the
        // domain that holds it cannot be written.
        std::string description() const override { return "handle"; }
    };
    Dictionary large;
    // The padding runs from 0 to 96 characters, so entries differ in length and fall unevenly on
    // buffer boundaries, and the quotes in the passwords need escaping.
    for (int i = 0; i < 30000; ++i)
        large.setObject(Dictionary{{"subname", "thin:@db" + std::to_string(i) + ".example.com:1521:ORCL" +
                                                   std::string(static_cast<std::size_t>(i % 97), 'x')},
                                   {"password", "pw \"" + std::to_string(i) + "\""}},
                        "Template " + std::to_string(i));
    Dictionary unwritable = large;
    // The key comes last both by insertion and by byte order, as z sorts after T, so a writer
    // going through the keys in either order meets the handle after 30000 good entries, when much
    // of the text is already out.
    unwritable.setObject(Value(std::shared_ptr<const ns::Opaque>(std::make_shared<Handle>())), "zz handle");

    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    const std::string damaged = "{ password = s3cret; user = ";
    writeBytes(path, damaged);
    LogCapture log;
    UserDefaults defaults = makeDefaults(dir.path());

    EXPECT_FALSE(defaults.setPersistentDomain(unwritable, "DQModeler"));
    EXPECT_EQ(readBytes(path), damaged) << "the damaged file stays in its place";
    EXPECT_EQ(filesContaining(dir.path(), "DQModeler.plist."), std::vector<std::string>{"DQModeler.plist.lock"})
        << "neither a copy of the damaged file nor a temporary file is left";
    EXPECT_NE(log.all().find("no property-list form"), std::string::npos) << log.all();

    ASSERT_TRUE(defaults.setPersistentDomain(large, "DQModeler"));
    auto text = ns::plist::writeOpenStep(Value(large));
    ASSERT_TRUE(text);
    // Compared with EXPECT_TRUE, as EXPECT_EQ would print megabytes of text on failure. The file
    // has one newline more than the text.
    EXPECT_TRUE(readBytes(path) == *text + "\n") << "the file is not the domain's text";
    EXPECT_EQ(filesContaining(dir.path(), "DQModeler.plist.corrupt-").size(), 1u);
}
