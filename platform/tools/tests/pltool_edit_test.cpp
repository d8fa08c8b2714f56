// pltool's key paths as a shell uses them: extract reads one value back,
// replace, insert and remove change a file in place or write another, in
// the file's own notation, binary included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/plist/plist.h"

namespace {

namespace fs = std::filesystem;

// SIGNBOX_BINARY_DIR has to be a string literal, since the compiler joins it to the rest. The tool
// must be built before these tests run.
const std::string kTool = SIGNBOX_BINARY_DIR "/bin/pltool";

using ns::testing::ToolRun;

// The program's path goes in front as argv[0], so callers give only the command and its operands;
// `input` is what the tool finds on standard input.
ToolRun pltool(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), kTool);
    return ns::testing::runTool(std::move(args), {input, {}, ns::testing::ToolOutput::Pipe});
}

// Binary mode gives the bytes exactly as stored, which the comparisons of binary files need. A
// file that cannot be opened gives an empty string, so only the caller's own comparison can tell.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// EXPECT_TRUE, because the ASSERT macros return without a value, which a function returning a
// Value cannot do. Bytes that do not parse are reported, and the caller goes on with a default
// Value.
ns::Value parsed(const std::string& bytes) {
    auto result = ns::plist::parse(bytes);
    EXPECT_TRUE(result) << result.error.text() << "\n" << bytes;
    return result ? *result.value : ns::Value();
}

// Here <*I1521> is an integer, <*R2.5> a real, <*BY> true, <*D...> a date and <00ff10> data. Two
// keys need escapes in a key path: one holds a dot, the other, once its own escape is read, one
// backslash. Expected messages below count on `servers` having exactly two elements.
constexpr const char* kDocument = R"({
    templates = {
        Oracle = { username = scott; "host.name" = "db.example.com"; port = <*I1521>; };
    };
    servers = ( alpha, beta );
    ratio = <*R2.5>;
    on = <*BY>;
    since = <*D2001-01-01 00:00:00 +0000>;
    blob = <00ff10>;
    "a\\b" = backslash;
})";

TEST(PltoolExtract, ReadsOneValueBackInTheFormAsked) {
    ns::testing::TemporaryFolder dir{"pltool-edit"};
    const std::string file = dir.write("doc.plist", kDocument);
    // `args` leaves out the command, which the loop puts in front, and the file, which it puts
    // last. FILE in `err` stands for the file's path, known only at run time.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Key paths are unescaped twice: the literal "a\\\\b" hands the tool a\\b, which names the key
    // a\b. The bytes 00 ff 10 regroup into the six-bit values 0, 15, 60 and 16, which base64
    // writes as AP8Q. Status 1 is for what the file cannot give, 2 for a wrong command line.
    const Case cases[] = {
        {"a string, bare", {"templates.Oracle.username"}, 0, "scott\n", ""},
        {"a key holding a dot", {"templates.Oracle.host\\.name"}, 0, "db.example.com\n", ""},
        {"a key holding a backslash", {"a\\\\b"}, 0, "backslash\n", ""},
        {"an array's element", {"servers.1"}, 0, "beta\n", ""},
        {"an integer", {"templates.Oracle.port"}, 0, "1521\n", ""},
        {"a real", {"ratio"}, 0, "2.5\n", ""},
        {"a boolean", {"on"}, 0, "true\n", ""},
        {"a date", {"since"}, 0, "2001-01-01T00:00:00Z\n", ""},
        {"data in base64", {"blob"}, 0, "AP8Q\n", ""},
        {"--raw said", {"--raw", "servers.0"}, 0, "alpha\n", ""},
        {"a dictionary as JSON", {"templates.Oracle", "--json"}, 0,
         "{\n  \"username\": \"scott\",\n  \"host.name\": \"db.example.com\",\n  \"port\": 1521\n}\n", ""},
        {"an array as OpenStep text", {"servers", "--openstep"}, 0, "(\n\talpha,\n\tbeta\n)\n", ""},
        {"a string as XML", {"--xml", "servers.0"}, 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<string>alpha</string>\n"
         "</plist>\n",
         ""},
        {"a container has no raw form", {"servers"}, 1, "",
         "FILE: the value at servers is an array, which has no raw form; use --openstep, --json or --xml\n"},
        {"a missing key", {"templates.Sybase.username"}, 1, "",
         "FILE: no key \"Sybase\" in the dictionary at templates\n"},
        {"an index past the end", {"servers.2"}, 1, "", "FILE: no element 2 in the array at servers of 2\n"},
        {"a key into an array", {"servers.first"}, 1, "", "FILE: \"first\" is no index of the array at servers\n"},
        {"a key into a string", {"servers.0.x"}, 1, "", "FILE: the string at servers.0 holds no \"x\"\n"},
        {"a dot as the key", {"templates.Oracle.host.name"}, 1, "",
         "FILE: no key \"host\" in the dictionary at templates.Oracle\n"},
        {"a stray backslash", {"a\\b"}, 2, "",
         "pltool: the key path a\\b has a backslash before 'b'; \\. stands for a dot in a key, \\\\ for a backslash\n"},
        {"two formats", {"--json", "--xml", "ratio"}, 2, "",
         "pltool: extract takes one of --raw, --openstep, --json and --xml\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"extract"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        ToolRun run = pltool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        std::string err = c.err;
        if (auto at = err.find("FILE"); at != std::string::npos) err.replace(at, 4, file);
        // For a wrong command line only the start of the message is compared, so more text may
        // follow it; in the other cases standard error must match to the last byte.
        if (c.status == 2)
            EXPECT_TRUE(run.err.starts_with(err)) << run.err;
        else
            EXPECT_EQ(run.err, err);
    }
}

TEST(PltoolChange, ReplacesInsertsAndRemovesWithTypedValues) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string path;     // the key path read back
        std::string value;    // what it holds afterwards, as OpenStep text; empty when gone
        int status = 0;
        std::string err = "";
    };
    // The values -15 and -x- show that the word after a type option is its value, even with a dash
    // in front. 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer. AAEC stands
    // for the six-bit values 0, 0, 4 and 2, hence the bytes 00 01 02. With two elements in
    // `servers`, insert at 2 appends while replace at 2 is refused. Some refusals read back
    // `ratio` because their own path leads nowhere.
    const Case cases[] = {
        {"replace a string", {"replace", "templates.Oracle.username", "--string", "system"},
         "templates.Oracle.username", "system"},
        {"replace adds a missing key", {"replace", "templates.Oracle.password", "--string", "-x-"},
         "templates.Oracle.password", "\"-x-\""},
        {"an integer, negative", {"replace", "templates.Oracle.port", "--integer", "-15"}, "templates.Oracle.port",
         "<*I-15>"},
        {"an integer past the signed range", {"replace", "big", "--integer", "18446744073709551615"}, "big",
         "<*I18446744073709551615>"},
        {"a real", {"replace", "ratio", "--real", "0.125"}, "ratio", "<*R0.125>"},
        {"a boolean", {"replace", "on", "--bool", "NO"}, "on", "<*BN>"},
        {"a date", {"replace", "since", "--date", "2024-02-29T12:30:00Z"}, "since",
         "<*D2024-02-29 12:30:00 +0000>"},
        {"data", {"replace", "blob", "--data", "AAEC"}, "blob", "<000102>"},
        {"a JSON value", {"replace", "templates.Oracle", "--json", R"({"username": "u", "port": 5})"},
         "templates.Oracle", "{\n\tusername = u;\n\tport = <*I5>;\n}"},
        {"an OpenStep value", {"replace", "servers.1", "--openstep", "(x, { k = v; })"}, "servers.1",
         "(\n\tx,\n\t{\n\t\tk = v;\n\t}\n)"},
        {"a key holding a dot", {"replace", "templates.Oracle.host\\.name", "--string", "h"},
         "templates.Oracle.host\\.name", "h"},
        {"insert a new key", {"insert", "templates.Sybase", "--json", "{}"}, "templates.Sybase", "{}"},
        {"insert before an element", {"insert", "servers.0", "--string", "first"}, "servers",
         "(\n\tfirst,\n\talpha,\n\tbeta\n)"},
        {"insert at the count appends", {"insert", "servers.2", "--string", "last"}, "servers",
         "(\n\talpha,\n\tbeta,\n\tlast\n)"},
        {"remove a key", {"remove", "templates.Oracle.port"}, "templates.Oracle.port", ""},
        {"remove an element", {"remove", "servers.0"}, "servers", "(\n\tbeta\n)"},
        // Refusals leave the file as it was.
        {"insert over a key", {"insert", "ratio", "--real", "1"}, "ratio", "<*R2.5>", 1,
         "FILE: the dictionary at the top holds \"ratio\" already; replace changes it\n"},
        {"replace past an array's end", {"replace", "servers.2", "--string", "x"}, "servers",
         "(\n\talpha,\n\tbeta\n)", 1, "FILE: no element 2 in the array at servers of 2; insert adds one\n"},
        {"remove a missing key", {"remove", "nothing"}, "ratio", "<*R2.5>", 1,
         "FILE: no key \"nothing\" in the dictionary at the top\n"},
        {"a container on the way missing", {"replace", "templates.Sybase.username", "--string", "x"}, "ratio",
         "<*R2.5>", 1, "FILE: no key \"Sybase\" in the dictionary at templates\n"},
        {"an integer that is not one", {"replace", "ratio", "--integer", "12abc"}, "ratio", "<*R2.5>", 2,
         "pltool: expected a decimal integer of at most 64 bits, saw \"12abc\"\n"},
        {"a boolean that is not one", {"replace", "on", "--bool", "maybe"}, "on", "<*BY>", 2,
         "pltool: expected YES, NO, true, false, yes, no, 1 or 0, saw \"maybe\"\n"},
        {"JSON that does not parse", {"replace", "on", "--json", "[1,"}, "on", "<*BY>", 2,
         "pltool: the json value does not parse: line 1, column 4: expected a value, saw end of input\n"},
        {"JSON null", {"replace", "on", "--json", "null"}, "on", "<*BY>", 2,
         "pltool: the json value does not parse: line 1, column 1: null has no property-list value\n"},
        {"no value", {"replace", "on"}, "on", "<*BY>", 2, "pltool: replace needs a value with its type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no case sees another's change and the count of entries
        // below starts from one file.
        ns::testing::TemporaryFolder dir{"pltool-edit"};
        const std::string file = dir.write("doc.plist", kDocument);
        ::chmod(file.c_str(), 0640);
        std::vector<std::string> args = c.args;
        args.push_back(file);
        ToolRun run = pltool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        std::string err = c.err;
        if (auto at = err.find("FILE"); at != std::string::npos) err.replace(at, 4, file);
        if (c.status == 2)
            EXPECT_TRUE(run.err.starts_with(err)) << run.err;
        else
            EXPECT_EQ(run.err, err);
        // Compared as bytes and not as parsed values, so that even a rewrite that altered only the
        // layout would fail.
        if (c.status != 0) { EXPECT_EQ(readAll(file), kDocument); }

        // Read back as OpenStep text so that the type shows too: <*I-15> can only be an integer,
        // while the raw form would be a bare -15.
        ToolRun back = pltool({"extract", c.path, "--openstep", file});
        // An empty `value` means the key must be gone, which extract answers with status 1. An
        // empty dictionary is written {} and so is not mistaken for it.
        if (c.value.empty()) {
            EXPECT_EQ(back.status, 1) << back.out;
        } else {
            EXPECT_EQ(back.out, c.value + "\n") << back.err;
        }
        // Written in place by rename: nothing is left beside it, and it is
        // never more open than it was.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        struct stat st {};
        ::stat(file.c_str(), &st);
        // The file had mode 0640 before the run so that the two outcomes differ: a change puts a
        // new file in its place with mode 0600, the default of writeOutput, while a refusal leaves
        // the old file and its 0640. The mask drops the file type from st_mode.
        EXPECT_EQ(st.st_mode & 0777, c.status == 0 ? 0600u : 0640u);
    }
}

TEST(PltoolChange, WritesTheFilesOwnNotationOrElsewhere) {
    ns::testing::TemporaryFolder dir{"pltool-edit"};
    const std::string text = dir.write("doc.plist", kDocument);
    const std::string binary = (dir / "doc.bin");
    const std::string xml = (dir / "doc.xml");
    ASSERT_EQ(pltool({"convert", "--to", "binary", text, "-o", binary}).status, 0);
    ASSERT_EQ(pltool({"convert", "--to", "xml", text, "-o", xml}).status, 0);
    EXPECT_EQ(readAll(binary).substr(0, 8), "bplist00");
    ns::Value expected = parsed(kDocument);

    // A binary file stays binary, an XML file XML.
    for (const std::string& file : {binary, xml}) {
        SCOPED_TRACE(file);
        // Eight bytes tell the notations apart: bplist00 for binary, <?xml ve for XML. They are
        // read now because the run below rewrites the file under the same name.
        const std::string before = readAll(file).substr(0, 8);
        ToolRun run = pltool({"replace", "servers.0", "--string", "gamma", file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAll(file).substr(0, 8), before);
        EXPECT_EQ(pltool({"extract", "servers.0", file}).out, "gamma\n");
    }
    // The same change is made through the library and whole documents are compared, so damage to
    // any other value in the binary file would show.
    ns::Value changed = expected;
    (*changed.dictionary()->find("servers")->array())[0] = ns::Value("gamma");
    EXPECT_EQ(parsed(readAll(binary)), changed);

    // -o leaves the input alone; "-" writes standard output, and standard
    // input in gives standard output out.
    const std::string out = (dir / "out.plist");
    ASSERT_EQ(pltool({"remove", "blob", text, "-o", out}).status, 0);
    EXPECT_EQ(readAll(text), kDocument);
    EXPECT_FALSE(parsed(readAll(out)).dictionary()->contains("blob"));
    // As the FILE, - is standard input; the new key comes after those already there.
    ToolRun piped = pltool({"insert", "extra", "--integer", "1", "-"}, "{ a = b; }");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "{\n\ta = b;\n\textra = <*I1>;\n}\n");
    // The document has no key that is just a, so replace adds it. With -o - the result goes to
    // standard output although the input is a file, which must stay as it was.
    ToolRun toStandardOutput = pltool({"replace", "a", "--string", "c", text, "-o", "-"});
    EXPECT_EQ(parsed(toStandardOutput.out).dictionary()->objectForKey("a"), ns::Value("c"));
    EXPECT_EQ(readAll(text), kDocument);
}

TEST(PltoolConvert, BinaryAndJsonRoundTrip) {
    ns::testing::TemporaryFolder dir{"pltool-edit"};
    const std::string text = dir.write("doc.plist", kDocument);
    const std::string binary = (dir / "doc.bin");
    ASSERT_EQ(pltool({"convert", "--to", "binary", text, "-o", binary}).status, 0);
    ToolRun lint = pltool({"lint", binary});
    EXPECT_EQ(lint.out, binary + ": OK\n");
    // print gives OpenStep text, so values are compared and not bytes; equality shows that each
    // type survived the way through binary and back.
    EXPECT_EQ(parsed(pltool({"print", binary}).out), parsed(kDocument));
    ToolRun toBinaryOnStandardOutput = pltool({"convert", "--to", "binary", text});
    EXPECT_EQ(toBinaryOnStandardOutput.out, readAll(binary));

    ToolRun json = pltool({"convert", "--to", "json", "--compact", binary});
    EXPECT_EQ(json.status, 0) << json.err;
    // The first newline must be the last character: compact JSON is a single line, and the tool
    // ends it.
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
    auto back = ns::plist::parseJson(json.out);
    ASSERT_TRUE(back) << back.error.text();
    // Only this array of strings is compared: JSON has no type for dates or data, so the whole
    // document need not come back equal.
    EXPECT_EQ(back.value->dictionary()->objectForKey("servers"), parsed(kDocument).dictionary()->objectForKey("servers"));

    // The first 40 bytes keep the bplist00 that marks the file as binary, but lose the trailer at
    // its end, without which a reader cannot find the objects.
    const std::string broken = dir.write("broken.bin", readAll(binary).substr(0, 40));
    ToolRun refused = pltool({"lint", broken});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with(broken + ": binary property list: ")) << refused.err;
}

TEST(PltoolOptions, QuietLintEndOfOptionsAndVersion) {
    ns::testing::TemporaryFolder dir{"pltool-edit"};
    const std::string good = dir.write("good.plist", "{ a = b; }");
    // A file whose name reads as lint's quiet option; element 0 of its array is the 1 that extract
    // prints below.
    const std::string dashed = dir.write("-s", "(1)");
    const std::string bad = dir.write("bad.plist", "{ a = ");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Before -- the word -s is the option, after it a file's name. Alone and without --, it leaves
    // lint with no file, which is a usage error.
    const Case cases[] = {
        {"quiet lint of good files", {"lint", "-s", good, good}, 0, "", ""},
        {"quiet lint still names the bad one", {"lint", "-s", good, bad}, 1, "",
         bad + ":1:7: expected a value after '=', saw end of input\n"},
        {"a file named like an option after --", {"lint", "--", "-s"}, 0, "-s: OK\n", ""},
        {"-- before operands", {"extract", "--", "0", "-s"}, 0, "1\n", ""},
        {"without --, -s is an option", {"lint", "-s"}, 2, "", "pltool: lint needs at least one FILE\n"},
        {"version", {"--version"}, 0, "pltool " SIGNBOX_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the folder, so that "-s" names the file there.
        std::string command = "cd '" + dir.path() + "' && exec '" + kTool + "'";
        // Single quotes keep the shell from reading anything into an argument, so none in the
        // table may hold one itself. With exec the shell becomes the tool, so the status and
        // streams are the tool's own.
        for (const std::string& a : c.args) command += " '" + a + "'";
        ToolRun run = ns::testing::runTool({"/bin/sh", "-c", command}, {"", {}, ns::testing::ToolOutput::Pipe});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        if (c.status == 2)
            EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        else
            EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
