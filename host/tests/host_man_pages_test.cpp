// The manual pages say what the programs do: each page lists the options
// and commands its program's --help lists, no more and no fewer, so that a
// new option cannot go undocumented; and each page renders without a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host_process.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

struct Names {
    std::set<std::string> options, commands;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "-x" and "--long" where a word starts, as usage lines and option tags write them.
void addOptions(const std::string& text, std::set<std::string>& into) {
    static const std::regex option(R"((?:^|[\s,\[|])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) into.insert((*it)[1]);
}

// From --help: the options in the usage lines and the option rows (two
// blanks, then the option; the rows' wrapped lines are indented further),
// and the word after the program's name in each usage line.
Names namesInHelp(const std::string& help, const std::string& program) {
    Names names;
    static const std::regex row(R"(^  (-[^\s,]+)(?:, (-[^\s,]+))?)");
    const std::regex usage("^(?:[Uu]sage: +| +)" + program + R"( +(.*)$)");
    for (const std::string& line : linesOf(help)) {
        std::smatch match;
        if (std::regex_search(line, match, usage)) {
            const std::string rest = match[1];
            addOptions(rest, names.options);
            const std::string first = rest.substr(0, rest.find(' '));
            if (!first.empty() && first[0] != '-' && first[0] != '[') names.commands.insert(first);
        } else if (std::regex_search(line, match, row)) {
            for (std::size_t group = 1; group < match.size(); ++group)
                if (match[group].matched) names.options.insert(match[group]);
        }
    }
    return names;
}

// A line of roff source as plain text: no font changes, no macro name, no
// quotes, "\-" as "-".
std::string plainText(std::string line) {
    line = std::regex_replace(line, std::regex(R"(^\.(?:B|I|BR|BI|IR|RB)\s+)"), "");
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex("\""), "");
    return line;
}

// From the page: the tags of the OPTIONS section's items, and the first
// word of the COMMANDS section's.
Names namesInPage(const std::string& page) {
    Names names;
    std::string section;
    bool tagNext = false;
    for (const std::string& line : linesOf(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            tagNext = false;
        } else if (line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            const std::string tag = plainText(line);
            if (section == "OPTIONS") addOptions(tag, names.options);
            if (section == "COMMANDS") names.commands.insert(tag.substr(0, tag.find(' ')));
        }
    }
    return names;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

const char* const kPrograms[] = {"signbox-host", "pltool", "dqdefaults"};

fs::path programPath(const std::string& program) {
    return fs::path(SIGNBOX_BINARY_DIR) / SIGNBOX_INSTALL_BINDIR / program;
}

fs::path pagePath(const std::string& program) { return fs::path(SIGNBOX_BINARY_DIR) / "man" / (program + ".1"); }

TEST(ManPages, ListTheOptionsAndCommandsOfTheirProgramsHelp) {
    TemporaryHome home;
    for (const std::string program : kPrograms) {
        SCOPED_TRACE(program);
        HostRun help = runHost(home, {"--help"}, {}, 60, programPath(program).string());
        ASSERT_EQ(help.status, 0) << help.err;
        const std::string page = readText(pagePath(program));
        ASSERT_FALSE(page.empty()) << pagePath(program);
        const Names fromHelp = namesInHelp(help.out, program), fromPage = namesInPage(page);
        EXPECT_FALSE(fromHelp.options.empty() && fromHelp.commands.empty()) << "nothing read from:\n" << help.out;
        EXPECT_EQ(joined(fromPage.options), joined(fromHelp.options)) << "options of the page, then of --help";
        EXPECT_EQ(joined(fromPage.commands), joined(fromHelp.commands)) << "commands of the page, then of --help";
        for (const char* section : {".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO"})
            EXPECT_NE(page.find(section), std::string::npos) << section;
        EXPECT_NE(page.find("\"Signbox " SIGNBOX_VERSION "\""), std::string::npos) << "the product's version";
    }
}

TEST(ManPages, RenderWithoutWarnings) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed (the Debian package man-db)";
    TemporaryHome home;
    for (const std::string program : kPrograms) {
        SCOPED_TRACE(program);
        HostRun shown = runHost(home, {"--warnings", "-l", pagePath(program).string()}, {{"MANWIDTH", "80"}}, 60,
                                "/usr/bin/man");
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.err, "");
        EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos) << shown.out;
    }
}

}  // namespace
}  // namespace hosttest
