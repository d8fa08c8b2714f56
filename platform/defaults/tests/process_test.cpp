// Real processes against real files: concurrent writers, writers killed
// mid-save, a full disk and a directory that cannot be written.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "platform/defaults/domain_lock.h"
#include "platform/defaults/tests/defaults_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/plist/plist.h"

using namespace defaults_test;
using ns::Dictionary;
using ns::UserDefaults;
using ns::Value;

namespace {

// The paths in the tests spell this name out as DQModeler.plist and DQModeler.plist.lock, so they
// have to change along with it.
constexpr const char* kDomain = "DQModeler";

// One save shaped like the panel's: read the domain, set one key, store it.
bool saveKey(UserDefaults& defaults, const std::string& key, const Value& value) {
    // A domain that is not stored yet counts as empty, so the first save creates it. Reading and
    // storing are two separate steps, and another process may save in between; the tests with two
    // writers require that its keys survive this.
    Dictionary domain = defaults.persistentDomainForName(kDomain).value_or(Dictionary{});
    domain.setObject(value, key);
    return defaults.setPersistentDomain(domain, kDomain);
}

// Reads the file directly, past any UserDefaults and its memory. Text that does not parse and a
// root that is not a dictionary both give nullopt.
std::optional<Dictionary> parsedDomain(const std::string& path) {
    auto parsed = ns::plist::parse(readBytes(path));
    if (!parsed || !parsed.value->isDictionary()) return std::nullopt;
    return *parsed.value->dictionary();
}

}  // namespace

TEST(DefaultsProcesses, TwoWritersOfOneDomainLoseNoKey) {
    TemporaryFolder dir;
    constexpr int kSavesEach = 500;
    // Builds the function a child runs. The prefix is captured by copy because the parameter is
    // gone once writer returns. The UserDefaults is created inside the child, so the two processes
    // share nothing but the files.
    auto writer = [&](std::string prefix) {
        return [&dir, prefix] {
            UserDefaults defaults(dir.path(), {"writer"}, kDomain);
            // Stops at the first failed save and returns its description; an empty string stands
            // for success, and wait() hands it to the parent.
            for (int i = 0; i < kSavesEach; ++i)
                if (!saveKey(defaults, prefix + std::to_string(i), Value(std::to_string(i))))
                    return "save " + std::to_string(i) + " of " + prefix + " failed";
            return std::string();
        };
    };
    // Both children are started before either is waited for, so that their saves overlap.
    ChildProcess a(writer("a")), b(writer("b"));
    EXPECT_EQ(a.wait(), "");
    EXPECT_EQ(b.wait(), "");

    auto domain = parsedDomain(dir / "DQModeler.plist");
    ASSERT_TRUE(domain);
    // The prefixes keep the key sets apart, so 500 saves each must leave exactly 1000 keys.
    EXPECT_EQ(domain->count(), 2u * kSavesEach);
    for (int i = 0; i < kSavesEach; ++i) {
        EXPECT_EQ(domain->objectForKey("a" + std::to_string(i)), Value(std::to_string(i)));
        EXPECT_EQ(domain->objectForKey("b" + std::to_string(i)), Value(std::to_string(i)));
    }
}

// A writer that lets go of the lock and takes it again at once, as one saving
// in a loop does, must not get it ahead of one that was waiting: on a busy
// machine the waiter would otherwise miss every turn until its bound ran out.
TEST(DefaultsProcesses, AWriterThatLetGoDoesNotTakeTheLockAheadOfOneWaiting) {
    TemporaryFolder dir;
    const std::string lockPath = dir / "DQModeler.plist.lock";
    constexpr std::chrono::milliseconds kPatient{20000};
    // Through held the parent tells the waiter that the lock is taken. Into order each side writes
    // one letter once it has the lock.
    int order[2], held[2];
    ASSERT_EQ(::pipe(order), 0);
    ASSERT_EQ(::pipe(held), 0);
    // The waiter is started before the lock is taken, so that it does not
    // share the holder's descriptor (and with it the lock).
    ChildProcess waiter([&]() -> std::string {
        char byte;
        // Blocks until the parent holds the lock; without this the waiter could take it first and
        // the test would show nothing.
        if (::read(held[0], &byte, 1) != 1) return "the lock was never taken";
        // The lock lives until the function returns, so the letter is written while it is held and
        // the letters appear in the order of the holders.
        ns::defaults::DomainLock lock(lockPath, kPatient);
        if (!lock.isHeld()) return lock.error();
        (void)!::write(order[1], "w", 1);
        return "";
    });
    // Held through a pointer so that reset() can release it at a chosen moment in the middle of
    // the test.
    auto first = std::make_unique<ns::defaults::DomainLock>(lockPath, kPatient);
    ASSERT_TRUE(first->isHeld()) << first->error();
    ASSERT_EQ(::write(held[1], "h", 1), 1);
    ::close(held[0]);
    ::close(held[1]);
    // The waiter is waiting once it holds its place in line: a lock on the
    // lock file's first byte, which another descriptor can see.
    int probe = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    bool lined = false;
    // Sleeps at most 2000 times 5 ms, about 10 s, which is within the 20 s the waiter is prepared
    // to wait.
    for (int i = 0; i < 2000 && !lined; ++i) {
        // F_OFD_GETLK takes no lock; it asks whether this one could be placed. If so, the kernel
        // sets l_type to F_UNLCK, otherwise it describes the lock in the way. The empty braces
        // matter because l_pid has to be zero for this call.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_len = 1;
        lined = ::fcntl(probe, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
        if (!lined) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(probe);
    EXPECT_TRUE(lined) << "the waiter never lined up";

    // Releasing and asking again with nothing in between is the pattern of a process that saves in
    // a loop.
    first.reset();
    ns::defaults::DomainLock again(lockPath, kPatient);
    ASSERT_TRUE(again.isHeld()) << again.error();
    (void)!::write(order[1], "p", 1);
    EXPECT_EQ(waiter.wait(), "");
    ::close(order[1]);
    // One byte more than is read, so the two letters stay terminated for the string comparison.
    char taken[3] = {};
    // Both letters are in the pipe by now, the parent's own and that of the waiter, which has
    // ended, so a single read gets them both.
    EXPECT_EQ(::read(order[0], taken, 2), 2);
    ::close(order[0]);
    EXPECT_STREQ(taken, "wp") << "the writer that let go took the lock again ahead of the waiter";
}

// Some libraries block every signal in the threads they start; a wait for
// the lock there is bounded all the same.
TEST(DefaultsProcesses, AWaitForTheLockIsBoundedInAThreadThatBlocksEverySignal) {
    TemporaryFolder dir;
    const std::string lockPath = dir / "DQModeler.plist.lock";
    int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so a fresh open of the same path conflicts
    // with it, even in a child that inherited this descriptor.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(runInChild([&]() -> std::string {
                  // A wait that is not bounded ends the child without a report.
                  ::alarm(60);
                  std::string error;
                  // The mask is set inside the new thread before the lock is requested, so the
                  // wait runs with every blockable signal blocked. The error is read only after
                  // join, so the two threads do not touch it at the same time.
                  std::thread([&] {
                      sigset_t all;
                      sigfillset(&all);
                      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
                      ns::defaults::DomainLock lock(lockPath, std::chrono::milliseconds(200));
                      error = lock.isHeld() ? "taken while another held it" : lock.error();
                  }).join();
                  // Only the timeout message counts as success. Any other text, including a lock
                  // that was obtained, is returned and shows up in the failure.
                  return error == "cannot lock " + lockPath + ": one process held it for all of the 200 ms this one waited"
                             ? ""
                             : error;
              }),
              "");
    ::close(holder);
}

TEST(DefaultsProcesses, WriterKilledMidSaveLosesNothingAcknowledged) {
    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    const std::string lockPath = dir / "DQModeler.plist.lock";
    // A payload of some size makes the kill land inside a write often.
    const Value payload(std::string(16 * 1024, 'p'));
    constexpr long kSaves = 1000;
    // The fixed seed repeats the same sequence of delays on each run, though where a kill lands
    // still depends on the machine.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> delayMicros(500, 50000);

    // next is the counter value the coming writer starts with, and acknowledged is the total over
    // all rounds, which ends the loop.
    long next = 0, acknowledged = 0, kills = 0, roundsWithOrphans = 0;
    while (acknowledged < kSaves) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(acks[0]);
            UserDefaults defaults(dir.path(), {"writer"}, kDomain);
            // The child has no regular end: it saves until it is killed. Exit codes 3 and 4 tell a
            // failed save from a failed acknowledgement when the parent reports the status.
            for (long i = next;; ++i) {
                Dictionary domain = defaults.persistentDomainForName(kDomain).value_or(Dictionary{});
                domain.setObject(Value(std::to_string(i)), "counter");
                domain.setObject(payload, "payload");
                if (!defaults.setPersistentDomain(domain, kDomain)) ::_exit(3);
                // The number is sent only after the save has returned true, so whatever the parent
                // reads was claimed as stored. A pipe write this small is atomic, so the kill
                // cannot leave half a number behind.
                if (::write(acks[1], &i, sizeof i) != sizeof i) ::_exit(4);
            }
        }
        ::close(acks[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Any exit other than by the signal means a save or an acknowledgement failed in the
        // child.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        ++kills;
        long last = -1, value;
        // Numbers already written stay in the pipe after the child's death. The parent has closed
        // its own write end, so the loop ends at end of file instead of blocking.
        while (::read(acks[0], &value, sizeof value) == sizeof value) {
            last = value;
            ++acknowledged;
        }
        ::close(acks[0]);

        // The dead writer's lock is free at once.
        int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        // An early kill can come before the lock file exists, and then there is nothing to check.
        if (lockFd >= 0) {
            // The kernel drops a flock with the last descriptor of its holder, so a lock that does
            // not block must succeed at once.
            EXPECT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0) << "the lock outlived its writer";
            ::close(lockFd);
        }
        // No file is acceptable only if no save was acknowledged, as when the kill comes before
        // the first save is through. The next round then starts from the same number.
        if (!fs::exists(path)) {
            ASSERT_EQ(last, -1) << "a save was acknowledged but no file exists";
            continue;
        }
        auto domain = parsedDomain(path);
        ASSERT_TRUE(domain) << "the domain file does not parse after kill " << kills;
        const long stored = std::stol(std::string(domain->objectForKey("counter").stringOrEmpty()));
        if (last >= 0) {
            // The file may be ahead of the acknowledgements, since the kill can fall between the
            // save and its report: with 41 acknowledged, 42 in the file is right and 40 is a lost
            // save.
            ASSERT_GE(stored, last) << "an acknowledged save was lost";
        }
        if (!filesContaining(dir.path(), ".tmp-").empty()) ++roundsWithOrphans;

        // The next save, by another process, goes through and clears what the
        // dead writer left behind.
        UserDefaults survivor(dir.path(), {"survivor"}, kDomain);
        ASSERT_TRUE(saveKey(survivor, "survivor", Value(std::to_string(kills))));
        EXPECT_EQ(filesContaining(dir.path(), ".tmp-"), std::vector<std::string>{});
        // The survivor set a different key, so the dead writer's counter must come through its
        // save unchanged.
        EXPECT_EQ(parsedDomain(path)->objectForKey("counter"), Value(std::to_string(stored)));
        // Continues from what the file holds and not from the last acknowledgement, so the counter
        // grows across rounds and the comparison with last stays meaningful.
        next = stored + 1;
    }
    // Both counts go into the test report. How many kills landed in the middle of a write varies,
    // so it is recorded and not asserted.
    RecordProperty("kills", std::to_string(kills));
    RecordProperty("rounds_with_orphaned_temporaries", std::to_string(roundsWithOrphans));
}

TEST(DefaultsProcesses, FullDiskLeavesTheOldFileAndALaterSaveSucceeds) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TemporaryFolder dir;
    const std::string mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    // Being root is not always enough to mount, in a container for instance, so a refusal skips
    // the test.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Unmounts on every way out, a failed ASSERT included. It is declared after dir and so
    // destroyed before it. MNT_DETACH lets the unmount go through even while something there is
    // still in use.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    // The test does not create this directory; the first save has to.
    const std::string directory = mountPoint + "/Defaults";
    const std::string path = directory + "/DQModeler.plist";
    UserDefaults defaults(directory, {"host"}, kDomain);
    ASSERT_TRUE(saveKey(defaults, "password", Value("s3cret")));
    const std::string before = readBytes(path);

    // Fill the disk to its last byte.
    const std::string filler = mountPoint + "/filler";
    {
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string chunk(4096, 'f');
        // Whole chunks until the disk takes no more, then single bytes for any rest smaller than a
        // chunk.
        while (::write(fd, chunk.data(), chunk.size()) > 0) {}
        while (::write(fd, chunk.data(), 1) > 0) {}
        ::close(fd);
    }

    const std::string big(64 * 1024, 'B');
    LogCapture log;
    // Saved twice on purpose: the same failure repeated may add only one line to the log.
    EXPECT_FALSE(saveKey(defaults, "big", Value(big)));
    EXPECT_FALSE(saveKey(defaults, "big", Value(big)));
    EXPECT_EQ(readBytes(path), before);
    // A save that ran out of space also has to remove its own temporary file, which would
    // otherwise go on taking up room.
    EXPECT_EQ(filesContaining(directory, ".tmp-"), std::vector<std::string>{});
    ASSERT_EQ(log.lines().size(), 1u) << "one failure, one line:\n" << log.all();
    EXPECT_NE(log.lines()[0].find("Defaults domain DQModeler not saved: "), std::string::npos);
    EXPECT_NE(log.lines()[0].find(std::strerror(ENOSPC)), std::string::npos) << log.all();
    // Neither the stored value nor the one that failed may show up in the log.
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos);
    EXPECT_EQ(log.all().find("BBBB"), std::string::npos);
    // The values are kept in memory meanwhile.
    EXPECT_EQ(defaults.stringForKey("big"), big);
    EXPECT_EQ(defaults.persistentDomainForName(kDomain)->objectForKey("big"), Value(big));

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    // No key is set again here: synchronize has to store what the failed saves left in memory.
    EXPECT_TRUE(defaults.synchronize());
    // A fresh instance has to take its values from the file, so this shows that they reached the
    // disk.
    UserDefaults reader(directory, {"reader"}, kDomain);
    EXPECT_EQ(reader.persistentDomainForName(kDomain),
              (Dictionary{{"password", "s3cret"}, {"big", big}}));
    EXPECT_TRUE(saveKey(defaults, "after", Value("1")));
}

TEST(DefaultsProcesses, UnwritableDirectoryLeavesTheOldFileAndALaterSaveSucceeds) {
    // Permission bits do not stop root, so the saves have to run under another account, and only
    // root can arrange that.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to an unprivileged account";
    TemporaryFolder dir;
    // The unprivileged child creates Defaults in here, so the folder has to change owner first.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    const std::string directory = dir / "Defaults";
    // Privileges are given up in a child so that the test process keeps its own. Failures come
    // back as text, because an assertion that fails in the child would not be counted by the
    // parent.
    const std::string report = runInChild([&]() -> std::string {
        if (!dropPrivileges()) return "cannot drop privileges";
        const std::string path = directory + "/DQModeler.plist";
        UserDefaults defaults(directory, {"host"}, kDomain);
        if (!saveKey(defaults, "k", Value("1"))) return "the first save failed";
        const std::string before = readBytes(path);
        // With mode 0500 the directory can be listed and entered but takes no new files, so the
        // save fails with EACCES.
        if (::chmod(directory.c_str(), 0500) != 0) return "chmod failed";

        LogCapture log;
        if (saveKey(defaults, "password", Value("s3cret"))) return "a save into a read-only directory succeeded";
        if (readBytes(path) != before) return "the old file changed";
        if (log.lines().size() != 1 || log.lines()[0].find(std::strerror(EACCES)) == std::string::npos)
            return "expected one line naming the cause, got:\n" + log.all();
        if (log.all().find("s3cret") != std::string::npos) return "the log shows a value";

        if (::chmod(directory.c_str(), 0700) != 0) return "chmod back failed";
        if (!defaults.synchronize()) return "the retry failed";
        UserDefaults reader(directory, {"reader"}, kDomain);
        // The password was set only by the save that failed, so finding it here means that
        // synchronize stored it.
        if (reader.persistentDomainForName(kDomain) != Dictionary{{"k", "1"}, {"password", "s3cret"}})
            return "the retried save is not stored";
        if (!filesContaining(directory, ".tmp-").empty()) return "temporary files remain";
        return "";
    });
    EXPECT_EQ(report, "");
}

// Two long-lived processes holding one template set, as two open panels do:
// each read the domain once, then saves the whole domain after every change.
TEST(DefaultsProcesses, TwoWritersOfOneSetLoseNoEntry) {
    TemporaryFolder dir;
    constexpr int kAddsEach = 200;
    const Dictionary record{{"username", "u"}};
    {
        UserDefaults setup(dir.path(), {"setup"}, kDomain);
        ASSERT_TRUE(setup.setPersistentDomain(
            Dictionary{{"Other", "kept"},
                       {"JDBC_LOGIN_TEMPLATES", Dictionary{{"renamed by a", record},
                                                           {"deleted by b", record},
                                                           {"changed by a", record},
                                                           {"untouched", record}}}},
            kDomain));
    }
    // Each writer arrives after its one read of the domain, so both start from the same contents
    // and neither has seen an entry of the other.
    StartingLine line(2);
    auto writer = [&](std::string prefix) {
        return [&, prefix] {
            UserDefaults defaults(dir.path(), {"writer"}, kDomain);
            Dictionary domain = defaults.persistentDomainForName(kDomain).value_or(Dictionary{});
            if (!line.arrive()) return std::string("the other writer never started");
            // A private copy that is not read again. It lacks whatever the other process adds, and
            // still every save passes the whole set, so storing it as it stands would wipe out the
            // other's entries.
            Dictionary set = *domain.dictionaryForKey("JDBC_LOGIN_TEMPLATES");
            auto save = [&] {
                domain.setObject(set, "JDBC_LOGIN_TEMPLATES");
                return defaults.setPersistentDomain(domain, kDomain);
            };
            for (int i = 0; i < kAddsEach; ++i) {
                set.setObject(Dictionary{{"username", prefix + std::to_string(i)}}, prefix + std::to_string(i));
                if (!save()) return "save " + std::to_string(i) + " of " + prefix + " failed";
                // At i = 100, halfway through, so that the edits fall among the other writer's
                // saves.
                if (i == kAddsEach / 2) {
                    if (prefix == "a") {
                        // A rename is a removal and an addition carried by one save; b's copy goes
                        // on holding the old name.
                        set.removeObjectForKey("renamed by a");
                        set.setObject(record, "renamed");
                        set.setObject(Dictionary{{"username", "a"}}, "changed by a");
                    } else {
                        set.removeObjectForKey("deleted by b");
                    }
                    if (!save()) return "the edit of " + prefix + " was not saved";
                }
            }
            return std::string();
        };
    };
    ChildProcess a(writer("a")), b(writer("b"));
    ASSERT_TRUE(line.release());
    EXPECT_EQ(a.wait(), "");
    EXPECT_EQ(b.wait(), "");

    auto domain = parsedDomain(dir / "DQModeler.plist");
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->objectForKey("Other"), Value("kept"));
    const Dictionary* set = domain->dictionaryForKey("JDBC_LOGIN_TEMPLATES");
    ASSERT_TRUE(set);
    // 400 added entries plus "renamed", "changed by a" and "untouched".
    EXPECT_EQ(set->count(), 2u * kAddsEach + 3);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kAddsEach; ++i) {
            const std::string name = prefix + std::to_string(i);
            EXPECT_EQ(set->objectForKey(name), Value(Dictionary{{"username", name}})) << name;
        }
    EXPECT_EQ(set->objectForKey("renamed"), Value(record));
    EXPECT_EQ(set->objectForKey("changed by a"), Value(Dictionary{{"username", "a"}}));
    EXPECT_EQ(set->objectForKey("untouched"), Value(record));
    // The removed entries must stay away although the other writer kept saving a copy that
    // contained them.
    EXPECT_FALSE(set->contains("renamed by a"));
    EXPECT_FALSE(set->contains("deleted by b"));
}

TEST(DefaultsProcesses, AHungLockHolderFailsTheSaveAndALaterSaveStoresIt) {
    TemporaryFolder dir;
    const std::string path = dir / "DQModeler.plist";
    UserDefaults defaults(dir.path(), {"host"}, kDomain);
    // This save also creates the lock file, which the open below expects to exist.
    ASSERT_TRUE(saveKey(defaults, "first", Value("1")));
    const std::string before = readBytes(path);

    // A holder that never lets go, as a stuck process would.
    int holder = ::open((dir / "DQModeler.plist.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Taken through a descriptor of its own, this lock conflicts with the one a save needs even
    // though both are in the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    LogCapture log;
    EXPECT_FALSE(saveKey(defaults, "password", Value("s3cret")));
    EXPECT_FALSE(defaults.removePersistentDomainForName(kDomain));
    EXPECT_EQ(readBytes(path), before);
    // The failed save keeps its value in memory, and the failed removal after it must not take it
    // away.
    EXPECT_EQ(defaults.stringForKey("password"), "s3cret");
    // One cause, one line: the removal fails for the same reason.
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    // The slash binds tighter than the plus, so the path is joined first and then placed into the
    // message.
    EXPECT_NE(log.lines()[0].find("Defaults domain DQModeler not saved: cannot lock " + dir / "DQModeler.plist.lock" +
                                  ": one process held it for all of the 2000 ms this one waited"),
              std::string::npos)
        << log.all();
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos);

    ::close(holder);
    ASSERT_TRUE(saveKey(defaults, "after", Value("2")));
    // The next save carries the password along with its own key. The removal that failed is not
    // made up for later: "first" is still there.
    EXPECT_EQ(parsedDomain(path), (Dictionary{{"first", "1"}, {"password", "s3cret"}, {"after", "2"}}));
}
