/*
 * Writes property lists to disk and reads them back, in both atomicity modes, and checks what a
 * failed write leaves behind and what a failed read reports. Every test gets a new fixture and so
 * a temporary folder of its own, in which path() names the files. put() and get() bypass the
 * property-list functions, so the tests can plant and inspect raw text. Counting the folder's
 * entries shows whether a write left a stray file beside its target.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>

#include "platform/files/atomic_file.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

namespace fs = std::filesystem;

class PlistFiles : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (m_dir / name).string(); }
    static void put(const std::string& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
    // A failed read gives an empty string, the same as an empty file; the texts expected of it
    // here are not empty, so either one fails the comparison.
    static std::string get(const std::string& p) {
        auto s = files::readFile(p);
        return s ? *s : std::string();
    }
    ns::testing::TemporaryFolder m_folder{"plist-files"};
    // Must stay declared after m_folder: members are initialised in order of declaration, and this
    // one is taken from it.
    fs::path m_dir = m_folder.folder();
};

const Value kTemplates(Dictionary{{"Oracle", Value(Dictionary{{"password", "s3cret"}, {"subname", "thin:@h:1521"}})}});

TEST_F(PlistFiles, WritesPrivateFilesThatReadBack) {
    for (Atomicity atomicity : {Atomicity::Atomic, Atomicity::InPlace}) {
        std::string p = path(atomicity == Atomicity::Atomic ? "atomic.plist" : "inplace.plist");
        auto written = writeToFile(kTemplates, p, atomicity);
        ASSERT_TRUE(written) << written.error.message;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        auto d = dictionaryWithContentsOfFile(p);
        ASSERT_TRUE(d);
        EXPECT_EQ(Value(*d), kTemplates);
        // Writing again replaces the file whole.
        ASSERT_TRUE(writeToFile(Value(Dictionary{}), p, atomicity));
        EXPECT_EQ(get(p), "{}\n");
    }
    // Four writes to two names leave two entries; a temporary file left by either mode would make
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(PlistFiles, FailedWritesLeaveTheOldFileAndNothingElse) {
    const std::string p = path("JDBCTemplates.plist");
    put(p, "{ old = file; }");

    // A value with no text form, so the write fails on its content and not on the file system; its
    // description appears in the expected message.
    struct Handle : Opaque {
        std::string description() const override { return "handle"; }
    };
    Value unwritable(Dictionary{{"h", Value(std::shared_ptr<const Opaque>(std::make_shared<Handle>()))}});
    for (Atomicity atomicity : {Atomicity::Atomic, Atomicity::InPlace}) {
        auto written = writeToFile(unwritable, p, atomicity);
        EXPECT_FALSE(written);
        EXPECT_EQ(written.error.message, p + ": cannot write the value at h: an object (handle) has no property-list text form");
        EXPECT_EQ(get(p), "{ old = file; }");
    }

    // A directory the writer may not change. Root may change any, so as
    // root (CI) the write runs in a child that drops to an ordinary user and
    // the directory stays root's; an ordinary user loses the right to write
    // to a directory of their own.
    const bool root = ::geteuid() == 0;
    ::chmod(p.c_str(), 0444);
    if (root) {
        // The child will own the file but not the directory, so only the directory's mode, 0755
        // here, stands in its way.
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    } else {
        fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change its
        // group. Exit codes: 3 ids not dropped, 1 the write succeeded, 2 it failed without a
        // message, 0 it failed as expected. _exit keeps the child from running the parent's exit
        // handlers.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        auto written = writeToFile(kTemplates, p, Atomicity::Atomic);
        ::_exit(written ? 1 : written.error.message.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(get(p), "{ old = file; }");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(PlistFiles, DictionaryWithContentsOfFileSaysWhyThereIsNone) {
    put(path("list.plist"), "(a, b)");
    put(path("string.plist"), "\"just text\"");
    put(path("broken.plist"), "{\n a = b\n}");
    put(path("strings.strings"), "\"a\" = \"b\";");
    put(path("empty.plist"), "");
    struct Case { const char* file; std::string reason; };
    const Case cases[] = {
        {"missing.plist", "cannot open " + path("missing.plist") + ": No such file or directory"},
        {"list.plist", path("list.plist") + ": the property list is array, not a dictionary"},
        {"string.plist", path("string.plist") + ": the property list is string, not a dictionary"},
        {"broken.plist", path("broken.plist") + ":3:1: expected ';' after value, saw '}'"},
        {"empty.plist", path("empty.plist") + ":1:1: expected a property list, saw end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto read = dictionaryWithContentsOfFile(path(c.file));
        EXPECT_FALSE(read);
        EXPECT_EQ(read.error.message, c.reason);
    }
    EXPECT_EQ(*dictionaryWithContentsOfFile(path("strings.strings")), (Dictionary{{"a", "b"}}));
    // A path that names a directory must fail as well.
    EXPECT_FALSE(dictionaryWithContentsOfFile(m_dir.string()));
}

}  // namespace
}  // namespace ns::plist
