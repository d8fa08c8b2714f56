// Template files: exporting the whole set to a property-list file and
// importing a set from one, with the errors a user can meet.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel_test_support.h"
#include "platform/foundation/tests/other_user.h"
#include "platform/plist/plist.h"

namespace signbox::test {
namespace {

namespace fs = std::filesystem;
using ns::Dictionary;
using ns::Value;
using ns::toolkit::AlertRequest;
using ns::toolkit::FilePanelRequest;

// Tests export and import of the template set through the panel's file dialogs. The fixture stores
// this two-record set in the DQModeler domain, creates the panel from it, and offers step lists
// that click a button and answer the dialog it opens; play() runs them. The tests then compare the
// file on disk, the stored domain, and the alerts or log lines. Export writes the set held in the
// panel and leaves the domain alone, while a successful import replaces both the panel's set and
// the stored one. First fills the seven template fields, Second leaves five of them out.
constexpr const char* kSaved = R"({
    First = {username = u1; password = "p w"; protocol = jdbc; subprotocol = one; JDBCDriverName = d1;
             subname = s1; extraClasspath = "/lib/one.jar";};
    Second = {username = u2; password = p2;};
})";

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates, so nothing of a longer earlier file is left behind, and closes the stream on return,
// so the bytes are there when the panel reads the path.
void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

AlertRequest errorAlert(const std::string& message) {
    AlertRequest alert;
    alert.title = "ERROR";
    alert.message = message;
    return alert;
}

class TemplateFilesTest : public PanelTest {
protected:
    // The order matters: the base class prepares the surroundings, the domain is written into
    // them, and the panel reads it when created. HostKey is a neighbouring setting that a save has
    // to leave in place.
    void SetUp() override {
        PanelTest::SetUp();
        storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}, {"HostKey", "kept"}});
        createPanel();
    }
    // A click followed by the answer to the dialog it opens. The 1 accepts the dialog; the tests
    // that cancel queue the same pair with 0.
    static Steps exportTo(const std::string& path) {
        return {UserStep::click("exportButton"), UserStep::answerSavePanel(1, path)};
    }
    static Steps importFrom(const std::string& path) {
        return {UserStep::click("importButton"), UserStep::answerOpenPanel(1, {path})};
    }
    static Steps concat(Steps a, const Steps& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // A file that cannot be read is recorded as a failure and comes back as an empty dictionary,
    // so a test that expects an empty set still fails when the file is missing.
    Dictionary fileSet(const std::string& path) const {
        auto set = ns::plist::dictionaryWithContentsOfFile(path);
        EXPECT_TRUE(set) << set.error.message;
        return set.value.value_or(Dictionary());
    }
    std::string domainBytes() const { return fileBytes(domainPath("DQModeler")); }
};

TEST_F(TemplateFilesTest, ExportWritesTheWholeSetReadableByItsOwnerOnly) {
    const std::string path = m_home / "out.plist";
    play(exportTo(path));
    EXPECT_EQ(fileSet(path), plistDictionary(kSaved));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves read and write to the owner and nothing to
    // group or others. The file holds the templates' passwords in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(alerts().empty());

    ASSERT_EQ(filePanels().size(), 1u);
    FilePanelRequest expected;
    expected.type = FilePanelRequest::Type::Save;
    expected.file = "JDBCTemplates";
    expected.requiredFileType = "plist";
    EXPECT_EQ(filePanels()[0], expected);
}

TEST_F(TemplateFilesTest, ExportGetsThePlistExtensionAndIncludesUnsavedTemplates) {
    const std::string before = domainBytes();
    // The path is given without an extension and the file is read back with .plist, so the panel
    // has to add it.
    play(concat({UserStep::click("newButton")}, exportTo(m_home / "JDBCTemplates")));
    Dictionary written = fileSet(m_home / "JDBCTemplates.plist");
    EXPECT_TRUE(written.contains("UNTITLED"));
    // First, Second and the new UNTITLED, which exists in the panel but not yet in the domain.
    EXPECT_EQ(written.count(), 3u);
    // An export saves nothing.
    EXPECT_EQ(domainBytes(), before);
}

TEST_F(TemplateFilesTest, CancelledExportWritesNothing) {
    // A path comes with the cancel too, so the test shows that the answer 0 decides and not the
    // lack of a path.
    play({UserStep::click("exportButton"), UserStep::answerSavePanel(0, m_home / "never.plist")});
    EXPECT_FALSE(fs::exists(m_home / "never.plist"));
    EXPECT_TRUE(alerts().empty());
}

TEST_F(TemplateFilesTest, ExportOfAnEmptySetWritesAnEmptyDictionary) {
    const std::string path = m_home / "empty.plist";
    play(concat({choose("First"), UserStep::click("deleteButton"), choose("Second"), UserStep::click("deleteButton")},
                exportTo(path)));
    EXPECT_EQ(fileSet(path), Dictionary());
}

TEST_F(TemplateFilesTest, ExportThenImportGivesTheSameSet) {
    const std::string path = m_home / "round.plist";
    // UNTITLED is unsaved when exported; it gets into the domain by way of the file, since the
    // import saves what it read.
    play(concat(concat({UserStep::click("newButton")}, exportTo(path)), importFrom(path)));
    Dictionary expected = plistDictionary(kSaved);
    // The blank record keeps its empty extraClasspath here, because export and import carry
    // records over unchanged; writing the form with the update button would drop it.
    expected.setObject(plistDictionary(R"({protocol = ""; subprotocol = ""; username = ""; password = "";
        JDBCDriverName = ""; subname = ""; extraClasspath = "";})"),
                       "UNTITLED");
    std::optional<Value> saved = savedTemplates();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, Value(expected));
}

TEST_F(TemplateFilesTest, ImportReplacesTheSetResetsThePanelAndSaves) {
    const std::string path = m_home / "in.plist";
    // XML as another Foundation writes it; records as they come: a missing
    // key, an extra key, a value of another kind, and no dictionary at all.
    writeBytes(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>Second</key><dict><key>username</key><string>imported</string><key>Port</key><integer>1521</integer></dict>
  <key>Odd</key><dict><key>username</key><integer>7</integer></dict>
  <key>Flat</key><string>not a record</string>
</dict></plist>)");
    play(concat({choose("First"), typeInto("passwordField", "typed"), typeInto("templateNameField", "typed")},
                concat(importFrom(path),
                       {check([&] {
                            EXPECT_EQ(templateNames(), (std::vector<std::string>{"Flat", "Odd", "Second"}));
                            EXPECT_EQ(popup().indexOfSelectedItem(), 0);
                            EXPECT_EQ(field("templateNameField").stringValue(), "");
                            for (const auto& [key, text] : formTexts()) EXPECT_EQ(text, Value("")) << key;
                            EXPECT_FALSE(button("deleteButton").isEnabled());
                            EXPECT_FALSE(button("updateConntDictButton").isEnabled());
                        }),
                        choose("Second"),
                        check([&] {
                            EXPECT_EQ(field("usernameField").stringValue(), "imported");
                            // The imported record has no password, and the field shows that as
                            // empty rather than keeping the text typed before the import.
                            EXPECT_EQ(field("passwordField").stringValue(), "");
                        }),
                        choose("Odd"), check([&] { EXPECT_EQ(field("usernameField").stringValue(), "7"); }),
                        choose("Flat"), check([&] {
                            EXPECT_EQ(field("usernameField").stringValue(), "");
                            EXPECT_EQ(field("templateNameField").stringValue(), "Flat");
                        })})));

    std::optional<Dictionary> domain = storedDomain("DQModeler");
    ASSERT_TRUE(domain);
    // The file is parsed again and compared with the domain, so the integer 1521 and the string
    // under Flat must have been stored as they came, not as the form shows them.
    EXPECT_EQ(domain->objectForKey("JDBC_LOGIN_TEMPLATES"), Value(fileSet(path)));
    EXPECT_EQ(domain->objectForKey("HostKey"), Value("kept"));
    EXPECT_TRUE(alerts().empty());

    ASSERT_EQ(filePanels().size(), 1u);
    FilePanelRequest expected;
    expected.type = FilePanelRequest::Type::Open;
    expected.file = "JDBCTemplates.plist";
    expected.types = {"plist"};
    expected.allowsMultipleSelection = false;
    expected.canChooseDirectories = false;
    expected.canChooseFiles = true;
    EXPECT_EQ(filePanels()[0], expected);
}

TEST_F(TemplateFilesTest, ImportForbidsDirectoriesAgainAfterTheClassPathChooser) {
    const std::string path = m_home / "in.plist";
    writeBytes(path, "{A = {username = a;};}");
    // The class path chooser is cancelled and has done its part once it has been shown: a setting
    // it left on a shared open panel would reach the import that follows.
    play(concat({UserStep::click("classpathButton"), UserStep::answerOpenPanel(0)}, importFrom(path)));
    ASSERT_EQ(filePanels().size(), 2u);
    EXPECT_TRUE(filePanels()[0].canChooseDirectories);
    EXPECT_FALSE(filePanels()[1].canChooseDirectories);
    EXPECT_EQ(filePanels()[1].types, std::vector<std::string>{"plist"});
}

TEST_F(TemplateFilesTest, ImportOfAnEmptySetLeavesThePlaceholderAndTheNextStartFallsBack) {
    const std::string path = m_home / "empty.plist";
    writeBytes(path, "{}");
    play(concat(importFrom(path),
                {check([&] { EXPECT_EQ(popupTitles(), std::vector<std::string>{"Pick Template"}); })}));
    // Saved as an empty dictionary, which is not the same as no saved value: the optional has to
    // be filled.
    EXPECT_EQ(savedTemplates(), Value(Dictionary()));

    restartDefaults();
    createPanel();
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"Oracle", "Sybase"}));
}

TEST_F(TemplateFilesTest, UnreadableFilesChangeNothing) {
    struct Case {
        const char* name;
        std::optional<const char*> contents;  // none: a link to a file that cannot be read
        off_t sparseSize = 0;                  // made that large with a hole, when not 0
    };
    const Case cases[] = {
        // An open panel offers only files that exist; this one exists, and
        // every read of it fails (EIO), as a file gone bad on its disk does.
        {"a file whose reads fail", std::nullopt},
        {"not a property list", "{ First = {username = u1;"},
        {"a list at the top", "(First, Second)"},
        {"a string at the top", "\"just text\""},
        {"binary noise", "\x01\x02\xff\xfe garbage"},
        {"a terabyte, more than memory holds", "{", off_t{1} << 40},
    };
    const std::string before = domainBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript is emptied per case, so the count of one alert below does not include
        // earlier ones.
        ns::toolkit::transcript().clear();
        const std::string path = m_home / "bad.plist";
        // Removes the link left by the first case before the next one writes; writeBytes would
        // otherwise open /proc/self/mem through it.
        fs::remove(path);
        if (c.contents)
            writeBytes(path, *c.contents);
        else
            fs::create_symlink("/proc/self/mem", path);
        if (c.sparseSize) {
            // Extends the one-byte file to 2^40 bytes, 1,099,511,627,776, without writing them, so
            // the size is far beyond memory while hardly any disk is used.
            ASSERT_EQ(truncate(path.c_str(), c.sparseSize), 0);
        }
        // The typed user name is not saved, so its survival shows that a failed import leaves the
        // form alone and does not just reload First.
        play(concat({choose("First"), typeInto("usernameField", "typed")},
                    concat(importFrom(path), {UserStep::answerAlert(1), check([&] {
                               EXPECT_EQ(templateNames(), (std::vector<std::string>{"First", "Second"}));
                               EXPECT_EQ(popup().titleOfSelectedItem(), "First");
                               EXPECT_EQ(field("usernameField").stringValue(), "typed");
                               EXPECT_EQ(field("templateNameField").stringValue(), "First");
                               EXPECT_TRUE(button("deleteButton").isEnabled());
                           })})));
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0], errorAlert("Error reading file " + path));
        EXPECT_EQ(domainBytes(), before);
    }
}

TEST_F(TemplateFilesTest, CancelledOpenPanelChangesNothing) {
    const std::string before = domainBytes();
    writeBytes(m_home / "x.plist", "{A = {username = a;};}");
    play({UserStep::click("importButton"), UserStep::answerOpenPanel(0, {m_home / "x.plist"}),
          check([&] { EXPECT_EQ(templateNames(), (std::vector<std::string>{"First", "Second"})); })});
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(domainBytes(), before);
}

// Root passes every permission check, so the failing write runs in a child
// that gives up its privileges first.
TEST_F(TemplateFilesTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    const std::string dir = m_home / "locked";
    fs::create_directory(dir);
    const std::string path = dir + "/JDBCTemplates.plist";
    writeBytes(path, "old contents\n");
    // Opened up so that the child can still reach the folder after it changes its user; the new
    // user may read there but not write.
    chmod(m_home.path().c_str(), 0755);
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0644);
    // Without root the child stays the same user, who owns the folder, so write permission is
    // taken from the folder itself.
    if (geteuid() != 0) chmod(dir.c_str(), 0555);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must never return into the test runner.
        try {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
            TestAdaptor adaptor;
            ns::toolkit::headless::driverOf(toolkit()).enqueue(exportTo(path));
            ns::toolkit::headless::driverOf(toolkit()).enqueue({UserStep::answerAlert(1), cancel()});
            panel().runPanelForAdaptor(&adaptor, false, false);
            const bool shown = alerts().size() == 1 && alerts()[0] == errorAlert("Error writing file " + path);
            // _Exit runs no destructors, so the child does not remove the temporary home, which
            // the parent examines afterwards.
            std::_Exit(shown ? 0 : 4);
        } catch (...) {
            std::_Exit(5);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop privileges; 4: no error alert; 5: a step failed";
    EXPECT_EQ(fileBytes(path), "old contents\n");
    std::vector<std::string> left;
    // The folder must hold the one old file, which also shows that no half-written file was left
    // beside it.
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"JDBCTemplates.plist"});
}

// A file its owner made read-only is refused as a read-only domain is, by
// root too, and the log says why.
TEST_F(TemplateFilesTest, ExportDoesNotReplaceAReadOnlyFile) {
    const std::string path = m_home / "JDBCTemplates.plist";
    writeBytes(path, "kept\n");
    // The folder stays writable, so replacing the file by a rename would succeed in spite of its
    // mode; the refusal has to come from a check of the mode.
    chmod(path.c_str(), 0444);
    Steps steps = exportTo(path);
    steps.push_back(check([&] { EXPECT_EQ(alerts().back(), errorAlert("Error writing file " + path)); }));
    steps.push_back(UserStep::answerAlert(1));
    play(std::move(steps));
    EXPECT_EQ(fileBytes(path), "kept\n");
    const std::vector<std::string> lines = takeLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Cannot export the templates: will not replace " + path + ": it is read-only (mode 0444)"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// Root exports into a sticky folder that others write to, where another user
// made "JDBCTemplates.plist" a link to a file only root may write.
TEST_F(TemplateFilesTest, ExportDoesNotFollowAnotherUsersLinkInAStickyFolder) {
    ns::testing::OtherUser attacker;
    if (!attacker.exists()) GTEST_SKIP() << "another user to put a link in place needs root (and useradd)";
    const std::string sticky = m_home / "sticky", guarded = m_home / "guarded";
    fs::create_directories(sticky);
    fs::create_directories(guarded);
    // Mode 01777 lets everyone create files, and the sticky bit keeps ordinary users from removing
    // or renaming those of others.
    chmod(sticky.c_str(), 01777);
    chmod(guarded.c_str(), 0700);
    const std::string secret = guarded + "/file", link = sticky + "/JDBCTemplates.plist";
    writeBytes(secret, "root only\n");
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link; chown would follow it and hand over the guarded file.
    ASSERT_EQ(lchown(link.c_str(), attacker.uid(), attacker.gid()), 0);

    Steps steps = exportTo(link);
    steps.push_back(check([&] { EXPECT_EQ(alerts().back(), errorAlert("Error writing file " + link)); }));
    steps.push_back(UserStep::answerAlert(1));
    play(std::move(steps));
    EXPECT_EQ(fileBytes(secret), "root only\n");
    EXPECT_TRUE(fs::is_symlink(link));
    const std::vector<std::string> lines = takeLogLines();
    const std::string why = "Cannot export the templates: will not follow the link " + link +
                            ": it belongs to another user (uid " + std::to_string(attacker.uid()) + ") and lies in " +
                            sticky + ", a sticky folder that others may write to and that user does not own";
    EXPECT_NE(std::find(lines.begin(), lines.end(), why), lines.end()) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace signbox::test
