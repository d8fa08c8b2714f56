// The tests' own temporary folder: private, gone afterwards, and loud when
// it cannot be made, since a test that writes into an empty or shared path
// instead passes or fails for the wrong reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/foundation/tests/scoped_environment.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using ns::testing::ScopedEnvironment;
using ns::testing::TemporaryFolder;

TEST(TemporaryFolder, IsANewFolderOfItsOwnerAloneInTmpdirAndGoesWithEverythingInIt) {
    TemporaryFolder outer;
    ScopedEnvironment tmpdir("TMPDIR", outer.path().c_str());
    std::string path;
    {
        TemporaryFolder folder("probe");
        TemporaryFolder other("probe");
        path = folder.path();
        EXPECT_NE(path, other.path());
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(outer.path()));
        EXPECT_EQ(fs::path(path).filename().string().rfind("signbox-probe-", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A test may take its own rights from what it made.
        folder.write("locked/inner/file", "x");
        fs::permissions(folder / "locked/inner", fs::perms::none);
        fs::permissions(folder / "locked", fs::perms::owner_read);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(outer.path()));
}

TEST(TemporaryFolder, ThatCannotBeMadeFailsNamingTheFolderAndTheReason) {
    TemporaryFolder outer;
    const std::string file = outer.write("plain", "x");
    struct Case {
        const char* name;
        std::string tmpdir;
        std::string expected;
    };
    const Case cases[] = {
        {"TMPDIR is a file", file, "cannot make a temporary folder in TMPDIR " + file + ": Not a directory"},
        {"TMPDIR is missing", outer / "missing",
         "cannot make a temporary folder in TMPDIR " + (outer / "missing") + ": No such file or directory"},
        // Even root cannot make a folder there.
        {"TMPDIR takes no folders", "/proc/self",
         "cannot make a temporary folder /proc/self/signbox-test-XXXXXX: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment tmpdir("TMPDIR", c.tmpdir.c_str());
        try {
            TemporaryFolder folder;
            ADD_FAILURE() << "made " << folder.path();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

}  // namespace
