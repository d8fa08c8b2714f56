// The host's command line, its scripted mode and its output, on runs that
// need no JVM (validation off).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

// A connection that names h2 and user sa, so that a test can tell a value taken from this file
// from one typed by a script or filled in by a template.
const char* kConnection = R"({
    protocol = jdbc;
    subprotocol = h2;
    subname = "mem:cli";
    JDBCDriverName = org.h2.Driver;
    username = sa;
    password = "p@ss";
    extraClasspath = "";
    modelName = "Sales model";
})";

// Status 2 stands for a fault in what the caller gave: options, script file or connection file.
// Nothing may reach standard output in these cases, because a caller would read that as a
// connection dictionary.
TEST(HostCommandLine, RejectsBadUsageWithStatus2) {
    TemporaryHome home;
    // A valid script, passed along in the cases about other arguments, so that the fault under
    // test is the one the host meets.
    std::string script = home.writeFile("ok.script", "click cancelButton\n");
    // Parses as a property list, but its top level is an array, which tells a wrong type apart
    // from a syntax error.
    std::string list = home.writeFile("list.plist", "(a, b)");
    // The semicolon after b is missing. The parser notices only at the closing brace, the first
    // character of the second line, hence 2:1 in the expected message.
    std::string broken = home.writeFile("broken.plist", "{ a = b\n}");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Messages are matched as substrings, so a case may give just the telling part. Those that
    // begin with a newline also require the text to start a line of the error output. The time
    // bounds cover text, a negative number and 1e308, which is a valid double but far above 3600.
    const Case cases[] = {
        {"unknown option", {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"unknown toolkit", {"--toolkit", "gtk"}, "unknown toolkit 'gtk'; expected qt or headless"},
        {"option without its value", {"--script"}, "'--script' needs a value"},
        {"flag given a value", {"--json=yes"}, "'--json' takes no value"},
        {"stray argument", {"extra"}, "unexpected argument 'extra'"},
        {"defaults pair without a value", {"-JDBCValidationTimeout"}, "'-JDBCValidationTimeout' needs a value"},
        {"headless without a script", {"--toolkit", "headless"}, "the headless toolkit has no user"},
        {"no display and no script", {}, "no display"},
        {"missing script file", {"--script", home.path() + "/none.script"}, "cannot read " + home.path() + "/none.script"},
        {"a folder as the script", {"--script", home.path()}, "cannot read " + home.path() + ": Is a directory"},
        {"unreadable connection file", {"--connection", home.path() + "/none.plist", "--script", script},
         "signbox-host: cannot read the connection dictionary: cannot open " + home.path() +
             "/none.plist: No such file or directory\n"},
        // A file's own faults are told as compilers tell them, at the start of the line.
        {"a connection file that is not a dictionary", {"--connection", list, "--script", script},
         "\n" + list + ": the property list is array, not a dictionary\n"},
        {"a connection file that does not parse", {"--connection", broken, "--script", script},
         "\n" + broken + ":2:1: expected ';' after value, saw '}'\n"},
        {"a time bound that is not a number", {"-JDBCValidationTimeout", "abc", "--script", script},
         "'-JDBCValidationTimeout abc' is not a time bound: give seconds, more than 0 and at most 3600"},
        {"a negative time bound", {"-JDBCValidationTimeout", "-5", "--script", script},
         "'-JDBCValidationTimeout -5' is not a time bound"},
        {"a time bound past the longest", {"-JDBCValidationTimeout", "1e308", "--script", script},
         "'-JDBCValidationTimeout 1e308' is not a time bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run = runHost(home, c.arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        // The newline put in front lets a message that must start a line match on the very first
        // line too.
        EXPECT_NE(("\n" + run.err).find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A script with a syntax error is refused with status 2, while a well-formed step that cannot be
// carried out gives status 4, as the last test here checks. Lines and columns count from 1.
TEST(HostCommandLine, ReportsScriptSyntaxErrorsByLineAndColumn) {
    TemporaryHome home;
    struct Case {
        const char* name;
        const char* script;
        std::string message;
    };
    // A column names the first character at fault, or the line's end where something is missing.
    // In the unterminated quote, "type " takes columns 1 to 5, the field name 6 to 18 and a space
    // 19, so the quote stands at 20. Without any text, the line ends at 19. The encoding cases
    // point to the first byte of the bad sequence: c0 af is an overlong slash, ed a0 80 a
    // surrogate, and e2 82 lacks its third byte. Comments in a script are checked too.
    const Case cases[] = {
        {"unknown step", "print\n  clik connectButton\n",
         "2:3: unknown step 'clik'; expected choose, type, enter, click, answer, cancel or print"},
        {"unterminated quote", "type usernameField \"scott\n", "1:20: unterminated quoted word"},
        {"missing text", "type usernameField\n", "1:19: type takes a field name and the text to type"},
        {"bad alert answer", "answer alert yes\n", "1:14: expected default, alternate, other or a number; saw 'yes'"},
        {"ok without a path", "answer open ok\n", "1:15: answering a panel with ok needs a path"},
        {"negative index", "choose templatePopup -1\n", "1:22: an item index counts from 0; saw -1"},
        {"Latin-1 in a typed text", "# ok\ntype usernameField \"M\xfcller\"\n",
         "2:22: the script is not valid UTF-8 here"},
        {"a stray byte in a comment", "click cancelButton # \x80\n", "1:22: the script is not valid UTF-8 here"},
        {"an overlong form", "type usernameField \xc0\xaf\n", "1:20: the script is not valid UTF-8 here"},
        {"an encoded surrogate", "type passwordField \xed\xa0\x80\n", "1:20: the script is not valid UTF-8 here"},
        {"a sequence cut short", "type usernameField \xe2\x82", "1:20: the script is not valid UTF-8 here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // runScript's text is reported under the name steps.script in the home folder, which the
        // expected position is built from.
        HostRun run = runScript(home, c.script);
        EXPECT_EQ(run.status, 2) << run.err;
        // The position starts the line, as a compiler writes it.
        EXPECT_NE(("\n" + run.err).find("\n" + home.path() + "/steps.script:" + c.message + "\n"), std::string::npos)
            << run.err;
    }
}

// Both options must succeed without a script or a connection. Help is also compared with the
// README, so a change to the option list has to be made in both places.
TEST(HostCommandLine, HelpAndVersionSucceed) {
    TemporaryHome home;
    HostRun help = runHost(home, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
    // The README lists the options as --help prints them.
    const std::size_t from = help.out.find("Options:\n");
    // The option list ends at the first blank line after its heading.
    const std::size_t to = help.out.find("\n\n", from);
    ASSERT_NE(from, std::string::npos);
    // Skips the 9 characters of "Options:" and its newline, and keeps the newline that ends the
    // last option. With the heading at 100 and the blank line found at 500, it takes 392
    // characters from 109, the last being the newline at 500.
    const std::string options = help.out.substr(from + 9, to - from - 8);
    // A README that cannot be opened reads as empty text, so the search below fails and does not
    // pass unnoticed.
    std::ifstream readme(SIGNBOX_SOURCE_DIR "/README.md");
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    // The fences on both sides make the options the whole of the code block: an extra line in the
    // README fails as well as a missing one.
    EXPECT_NE(text.find("```text\n" + options + "```"), std::string::npos) << "README.md lacks:\n" << options;
    HostRun version = runHost(home, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "signbox-host " SIGNBOX_VERSION "\n");  // the project's version, from CMake
}

// A copy of the built modules whose interface file loads but names its
// window otherwise, so that the panel has no window to show.
std::string pluginsWithoutWindow(const TemporaryHome& home) {
    namespace fs = std::filesystem;
    // The copy lies in the test's own home, so the edit below never touches the built modules
    // other tests load.
    const std::string plugins = home.path() + "/plugins-without-window";
    fs::copy(SIGNBOX_BUNDLE_DIR, plugins, fs::copy_options::recursive);
    const std::string ui = plugins + "/Signbox.bundle/Resources/JDBCSignbox.ui";
    std::ifstream in(ui, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same file is opened again and truncated for writing.
    in.close();
    const std::string window = "name=\"jdbcPanel\"";
    // Replaces the first occurrence. If the attribute is not found, the file keeps its window, and
    // the case that uses the copy fails for want of its message.
    if (auto at = text.find(window); at != std::string::npos) text.replace(at, window.size(), "name=\"otherPanel\"");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the host is started on it.
    std::ofstream(ui, std::ios::binary | std::ios::trunc) << text;
    return plugins;
}

// Status 3 stands for a host that understood its arguments but could not start.
TEST(HostStartup, FailuresNameWhatIsMissingWithStatus3) {
    TemporaryHome home;
    // An existing but empty folder: the failure has to name the module that was looked for, not
    // the folder.
    std::filesystem::create_directories(home.path() + "/plugins");
    std::string script = home.writeFile("ok.script", "click cancelButton\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Asking for the qt toolkit without a display gives status 3, while no arguments at all give
    // status 2 in the usage test, though both messages say "no display". The last case's message
    // comes from the copy made by pluginsWithoutWindow, which is built while this array is filled.
    const Case cases[] = {
        {"no modules", {"--plugins", home.path() + "/plugins", "--script", script},
         "no module at " + home.path() + "/plugins/Hostmend.bundle"},
        {"no display", {"--toolkit", "qt"}, "no display"},
        {"an interface file without the window", {"--plugins", pluginsWithoutWindow(home), "--script", script},
         "signbox-host: cannot open the panel JDBCSignbox: the interface file JDBCSignbox.ui holds no window named "
         "jdbcPanel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run = runHost(home, c.arguments);
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Output that cannot be written must not look like success. Status 5 also takes precedence over
// the outcome of the run: the two scripts that print also cancel, which would otherwise give
// status 1.
TEST(HostOutput, LostOutputIsSaidWithStatus5) {
    TemporaryHome home;
    std::string printThenCancel = home.writeFile("print.script", "print\nclick cancelButton\n");
    std::string confirm = home.writeFile("confirm.script", "click connectButton\n");
    // Prints after the panel has closed, so that a failed write is noticed there as well as during
    // the session.
    std::string cancelThenPrint = home.writeFile("late.script", "click cancelButton\nprint\n");
    struct Case {
        const char* name;
        std::string redirection;  // of the host's standard output, in the shell's words
        std::vector<std::string> arguments;
        std::string message;
    };
    // Two ways to lose output: >&- starts the host with its standard output closed, so a write
    // fails with a bad descriptor, and /dev/full opens normally but refuses each write for want of
    // space. The second can show up as late as the flush of a buffer.
    const Case cases[] = {
        {"print to a closed output", ">&-", {"--script", printThenCancel},
         "signbox-host: cannot print the panel's state: Bad file descriptor\n"},
        {"print after the run to a full device", ">/dev/full", {"--script", cancelThenPrint},
         "signbox-host: cannot print the panel's state: No space left on device\n"},
        {"the dictionary to a full device", ">/dev/full", {"--script", confirm},
         "signbox-host: cannot write the connection dictionary: No space left on device\n"},
        {"the dictionary to a closed output", ">&-", {"--script", confirm},
         "signbox-host: cannot write the connection dictionary: Bad file descriptor\n"},
        {"the help text to a full device", ">/dev/full", {"--help"},
         "signbox-host: cannot write the help text: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The word after the command text becomes $0, the host's path, and the words after that
        // become "$@", so paths need no quoting of their own. exec replaces the shell, which
        // leaves the host's exit status as the one seen. The redirection is part of the command
        // text because the shell has to interpret it.
        std::vector<std::string> arguments{"-c", "exec \"$0\" --no-validate \"$@\" " + c.redirection,
                                           SIGNBOX_HOST_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The shell is run in the host's place and becomes the host through exec.
        HostRun run = runHost(home, arguments, {}, 120, "/bin/sh");
        EXPECT_EQ(run.status, 5) << run.err;
        // The message has to be the last thing on the error output, with nothing reported after
        // it.
        EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    }
}

// Follows values from the file through the form to the output: typed ones replace the file's, and
// untouched ones come back as they were.
TEST(HostScriptedRun, ConfirmWithoutValidationPrintsTheFormsDictionary) {
    TemporaryHome home;
    std::string connection = home.writeFile("connection.plist", kConnection);
    // The script gives no password step, so the one expected below can come only from the
    // connection file. parametersField is the control whose text ends up under subname.
    HostRun run = runScript(home, R"(
        type usernameField "scott"   # replaces "sa"
        type parametersField "mem:other db"
        click connectButton
    )", {"--no-validate", "--connection", connection});
    // Stops the test here on failure, since the output of a failed run is no dictionary to parse.
    ASSERT_EQ(run.status, 0) << run.err;
    ns::Dictionary result = parseDictionary(run.out);
    EXPECT_EQ(stringAt(result, {"username"}), "scott");
    EXPECT_EQ(stringAt(result, {"subname"}), "mem:other db");
    EXPECT_EQ(stringAt(result, {"password"}), "p@ss");
    EXPECT_EQ(stringAt(result, {"modelName"}), "Sales model");  // a key the form does not show
    // With validation off, the error output must hold no line of the validation call.
    EXPECT_EQ(run.countErrLines("assertConnectionDictionaryIsValid]"), 0);
}

TEST(HostScriptedRun, JsonOutputHoldsTheSameDictionary) {
    TemporaryHome home;
    // In a raw literal the backslashes reach the file as written. The property list reads the name
    // as quote"and\back, and JSON has to escape the same two characters again, so input and
    // expected output look alike. <*I3> is a typed integer, which must come out as the number 3
    // and not as a string.
    std::string connection = home.writeFile("connection.plist", R"({
        username = "quote\"and\\back";
        password = "";
        retries = <*I3>;
        protocol = jdbc;
    })");
    HostRun run = runScript(home, "click connectButton\n", {"--no-validate", "--json", "--connection", connection});
    ASSERT_EQ(run.status, 0) << run.err;
    // One line, JSON Lines.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    // Also catches empty output, for which the newline check above compares npos with npos.
    // username is expected first, as in the file, though it would come last in alphabetical order.
    EXPECT_TRUE(run.out.starts_with(R"({"formatVersion":1,"connection":{"username":"quote\"and\\back",)")) << run.out;
    EXPECT_NE(run.out.find(R"("retries":3)"), std::string::npos) << run.out;
}

// A cancelled run has a status of its own, 1, so a caller can tell it from a confirmed one. The
// text typed before the cancel must not leak into the output.
TEST(HostScriptedRun, CancelPrintsNothingAndExits1) {
    TemporaryHome home;
    HostRun run = runScript(home, "type usernameField \"scott\"\nclick cancelButton\n", {"--no-validate"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
}

// The same step is run twice, once with the panel open and once after the cancel has closed it. A
// print is allowed after the run has ended, whereas a click or typing there ends with status 4.
TEST(HostScriptedRun, PrintShowsThePanelAsTheUserSeesIt) {
    TemporaryHome home;
    std::string connection = home.writeFile("connection.plist", kConnection);
    HostRun run = runScript(home, R"(
        choose templatePopup "Oracle"
        print
        click cancelButton
        print
    )", {"--no-validate", "--connection", connection});
    // The outcome is the cancel's, even though two states were printed.
    ASSERT_EQ(run.status, 1) << run.err;
    std::vector<ns::Dictionary> states = printedDictionaries(run.out);
    // Just the two printed states: a cancelled run adds no connection dictionary after them.
    ASSERT_EQ(states.size(), 2u) << run.out;
    const ns::Dictionary& during = states[0];
    const ns::Dictionary& after = states[1];

    EXPECT_EQ(stringAt(during, {"windows", "jdbcPanel", "visible"}), "YES");
    EXPECT_EQ(stringAt(during, {"windows", "jdbcPanel", "controls", "templatePopup", "title"}), "Oracle");
    // Enabled because a template has been chosen; on a panel where none is, a click on this button
    // is refused as disabled.
    EXPECT_EQ(stringAt(during, {"windows", "jdbcPanel", "controls", "deleteButton", "enabled"}), "YES");
    // The file says h2, so this value shows that choosing the template filled in the field.
    EXPECT_EQ(stringAt(during, {"windows", "jdbcPanel", "controls", "subprotocolField", "text"}), "oracle");
    EXPECT_EQ(stringAt(during, {"windows", "jdbcPanel", "controls", "passwordField", "secure"}), "YES");
    EXPECT_EQ(run.out.find("quill"), std::string::npos) << "a password shown in the clear";
    const ns::Dictionary* popup = during.dictionaryForKey("windows")
                                      ->dictionaryForKey("jdbcPanel")
                                      ->dictionaryForKey("controls")
                                      ->dictionaryForKey("templatePopup");
    // Each pointer is checked before the size is read, so a missing list fails the test and does
    // not crash it.
    ASSERT_TRUE(popup && popup->find("items") && popup->find("items")->array());
    // The count relies on a fresh home, since templates changed by an earlier run are kept there.
    EXPECT_EQ(popup->find("items")->array()->size(), 3u);
    // One modal session runs while the panel is open, and none after it has closed.
    EXPECT_EQ(stringAt(during, {"modalDepth"}), "1");
    EXPECT_EQ(stringAt(after, {"windows", "jdbcPanel", "visible"}), "NO");
    EXPECT_EQ(stringAt(after, {"modalDepth"}), "0");
}

// Each panel is opened by a click and answered by the step right after it. The print comes once
// both have been answered, so it shows that the state keeps a record of them.
TEST(HostScriptedRun, OpenAndSavePanelsAreAnsweredWithPaths) {
    TemporaryHome home;
    // An empty file is enough here, as the test checks only that its path arrives in the
    // dictionary.
    const std::string jar = home.writeFile("drivers/vendor.jar", "");
    HostRun run = runScript(home, "click classpathButton\n"
                                  "answer open ok \"" + jar + "\"\n"
                                  "click exportButton\n"
                                  "answer save ok \"" + home.path() + "/exported\"\n"
                                  "print\n"
                                  "click connectButton\n",
                            {"--no-validate"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    // The first is the state from the print step, the second the connection dictionary that the
    // confirmed run writes at its end.
    ASSERT_EQ(printed.size(), 2u) << run.out;
    const ns::Value* panels = printed[0].find("panels");
    ASSERT_TRUE(panels && panels->array());
    ASSERT_EQ(panels->array()->size(), 2u);
    // Panels are listed in the order they were opened: the open panel first, then the save panel.
    EXPECT_EQ(stringAt(*(*panels->array())[0].dictionary(), {"type"}), "open");
    EXPECT_EQ(stringAt(*(*panels->array())[1].dictionary(), {"requiredFileType"}), "plist");
    // The script answered with "exported"; the required file type, plist, was added to the name.
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/exported.plist"));
    EXPECT_EQ(stringAt(printed[1], {"extraClasspath"}), jar);
}

// Two separate host processes share one home, so what the second one shows can have come only from
// files the first one left.
TEST(HostScriptedRun, TemplatesPersistInTheDQModelerDomainAcrossRuns) {
    TemporaryHome home;
    // The new name takes effect on enter and is confirmed in an alert. Cancelling the panel
    // afterwards must not undo it, as the second run shows.
    HostRun rename = runScript(home, R"(
        choose templatePopup Oracle
        type templateNameField "Oracle 2"
        enter templateNameField
        answer alert default      # the rename confirmation
        click cancelButton
    )", {"--no-validate"});
    // Status 1 is the expected end of a cancelled run; a step that failed on the way would have
    // given 4.
    ASSERT_EQ(rename.status, 1) << rename.err;
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/Defaults/DQModeler.plist"));

    HostRun next = runScript(home, "print\nclick cancelButton\n", {"--no-validate"});
    ASSERT_EQ(next.status, 1) << next.err;
    std::vector<ns::Dictionary> states = printedDictionaries(next.out);
    ASSERT_EQ(states.size(), 1u);
    const ns::Value* items = states[0].dictionaryForKey("windows")
                                 ->dictionaryForKey("jdbcPanel")
                                 ->dictionaryForKey("controls")
                                 ->dictionaryForKey("templatePopup")
                                 ->find("items");
    ASSERT_TRUE(items && items->array());
    std::vector<std::string> titles;
    // An item that is not a string becomes an empty title, which matches neither name below.
    for (const auto& item : *items->array()) titles.emplace_back(item.stringOrEmpty());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Oracle 2"), titles.end());
    // Titles are compared whole, so "Oracle 2" does not count as "Oracle". The old name being gone
    // shows that the template was renamed and not copied.
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Oracle"), titles.end());
}

// Covers steps that are well formed but impossible at the moment they run, as well as a script too
// short or too long for the panel's session.
TEST(HostScriptedRun, AStepThatCannotBeCarriedOutEndsTheRunWithStatus4) {
    TemporaryHome home;
    struct Case {
        const char* name;
        const char* script;
        std::string message;
    };
    // Each message starts with the script's name, followed by the position of the step at fault;
    // "click fooButton" is indented by two, hence 2:3. A script that runs out has no such step, so
    // its message carries no position. On this fresh panel no template is chosen, which is why
    // deleteButton is disabled.
    const Case cases[] = {
        {"no such control", "print\n  click fooButton\n", "/steps.script:2:3: cannot click fooButton: no control named 'fooButton'"},
        {"a disabled button", "click deleteButton\n", "/steps.script:1:1: cannot click deleteButton: 'deleteButton' is disabled"},
        {"no alert to answer", "answer alert default\n", "/steps.script:1:1: cannot answer alert default: no alert is showing"},
                // Said once: the script's end is the cause.
        {"the script runs out", "type usernameField x\n",
         "/steps.script: the script ended while the program waits for the user (a modal session runs on "
         "'jdbcPanel')\n"},
        {"steps left after the run", "click cancelButton\nclick connectButton\n",
         "/steps.script:2:1: the panel's run ended before the step 'click connectButton'"},
        // What was typed may be a password: the messages name the field only.
        {"typing into no such field", "type passField \"hunter22\"\n",
         "/steps.script:1:1: cannot type into passField: no control named 'passField'"},
        {"typing left after the run", "click cancelButton\ntype passwordField \"hunter22\"\n",
         "/steps.script:2:1: the panel's run ended before the step 'type into passwordField'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run = runScript(home, c.script, {"--no-validate"});
        EXPECT_EQ(run.status, 4) << run.err;
        // The home's path is put in front here, as it differs from run to run, and the newline
        // requires the message to start its line.
        EXPECT_NE(("\n" + run.err).find("\n" + home.path() + c.message), std::string::npos) << run.err;
        // Checked for every case, though only the two typing cases hold this text: what a script
        // types must not show in an error message, even when the step is never carried out.
        EXPECT_EQ(run.err.find("hunter22"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace hosttest
