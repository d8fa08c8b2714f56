// What an open panel offers, the rule both toolkits' dialogs and drivers take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/toolkit/open_panel_choice.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace ns::toolkit {

namespace {

// Checks the open panel's rule against real files and directories in a temporary folder. A table
// pairs a request and a path with the expected answer, and one loop runs every row through
// openChoiceOf; listsFiles is then checked directly for the two requests that choose no files.
// This helper fills in only the fields the rule reads.
FilePanelRequest openPanel(std::vector<std::string> types, bool files, bool directories) {
    FilePanelRequest r;
    r.types = std::move(types);
    r.canChooseFiles = files;
    r.canChooseDirectories = directories;
    return r;
}

TEST(OpenPanelChoice, OffersWhatIsThereOfAKindAndTypeThePanelLists) {
    ns::testing::TemporaryFolder dir;
    // The content is irrelevant, as the rule looks only at the name and at what kind of entry it
    // is.
    for (const char* name : {"a.plist", "b.PLIST", "c.tar.plist", ".plist", "plain", "d.plist.bak"})
        std::ofstream(dir / name) << "x";
    // Carries a listed extension on purpose: a directory is refused or offered as a directory,
    // whatever its name ends in.
    std::filesystem::create_directory(dir / "folder.plist");
    struct Case {
        const char* name;
        FilePanelRequest request;
        std::string path;
        OpenChoice expected;
    };
    // Only the last dot counts: "c.tar.plist" has type "plist", but "d.plist.bak" has type "bak"
    // and is refused. The final row allows neither files nor directories, which still lists files.
    const Case cases[] = {
        {"a listed type", openPanel({"plist"}, true, false), dir / "a.plist", OpenChoice::Offered},
        {"a type in capitals", openPanel({"plist"}, true, false), dir / "b.PLIST", OpenChoice::Offered},
        {"the last extension counts", openPanel({"plist"}, true, false), dir / "c.tar.plist", OpenChoice::Offered},
        {"a name that is only an extension", openPanel({"plist"}, true, false), dir / ".plist", OpenChoice::Offered},
        {"no extension", openPanel({"plist"}, true, false), dir / "plain", OpenChoice::TypeNotOffered},
        {"another last extension", openPanel({"plist"}, true, false), dir / "d.plist.bak",
         OpenChoice::TypeNotOffered},
        {"any type", openPanel({}, true, false), dir / "plain", OpenChoice::Offered},
        {"nothing there", openPanel({}, true, false), dir / "missing.plist", OpenChoice::NothingThere},
        {"a directory, to a panel of files", openPanel({"plist"}, true, false), dir / "folder.plist",
         OpenChoice::DirectoryNotChosen},
        {"a directory, to a panel of directories", openPanel({}, false, true), dir / "folder.plist",
         OpenChoice::Offered},
        {"a file, to a panel of directories", openPanel({}, false, true), dir / "a.plist",
         OpenChoice::FileNotChosen},
        {"a file, to a panel that may choose neither", openPanel({"plist"}, false, false), dir / "a.plist",
         OpenChoice::Offered},
    };
    for (const Case& c : cases) {
        // Names the failing row, since every row shares one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openChoiceOf(c.request, c.path), c.expected);
    }
    EXPECT_TRUE(listsFiles(openPanel({}, false, false)));
    EXPECT_FALSE(listsFiles(openPanel({}, false, true)));
}

}  // namespace

}  // namespace ns::toolkit
