// signbox-host: plays the modeling tool's part for the JDBC connection panel.
// It loads the two modules, opens the panel for a JDBC adaptor and prints the
// connection dictionary the user confirmed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/adaptor_factory.h"
#include "host/exit_status.h"
#include "host/host_options.h"
#include "host/malloc_choices.h"
#include "host/output_writing.h"
#include "host/plugins.h"
#include "host/run_output.h"
#include "host/script.h"
#include "host/script_player.h"
#include "host/secret_memory.h"
#include "host/toolkit/toolkit.h"
#include "platform/appkit/toolkit/backend.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dqaccess/host_domain.h"
#include "platform/dqcontrol/panel_controller.h"
#include "platform/files/bounded_read.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/process_info.h"
#include "platform/plist/plist.h"

namespace {

using namespace host;

constexpr const char* kProgram = "signbox-host";
constexpr const char* kPanelClass = "JDBCSignbox";

// Returns the status it was given, so that a failing step can print and leave in one statement.
// Messages go to standard error, which keeps standard output for the dictionary, the help text and
// the script's output.
int report(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return status;
}

// A message that starts with a file's position ("steps.script:3:7: ...")
// stands alone, as a compiler's does, so that editors and CI can jump to it.
int reportLocated(int status, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

ns::Result<std::string> readWholeFile(const std::string& path) {
    auto text = ns::files::readInput(path);
    if (text) return text;
    return ns::failure("cannot read " + (path == "-" ? std::string("standard input") : path) + ": " +
                       text.error.message);
}

// A step of the run that may end it: the exit status, once the step has
// said why; none when the run goes on.
using Stop = std::optional<int>;

void startReadingDefaults() {
    ns::UserDefaults::setApplicationDomainName(std::string(dq::kHostDomainName));
    // The panel looks its templates up in this domain as it opens. Read while
    // the toolkit starts and the modules load, a large domain is ready by then.
    ns::UserDefaults::standardUserDefaults().readPersistentDomainAhead(dq::kHostDomainName);
}

// The adaptor's first dictionary: the --connection file's, else none.
Stop readConnection(const HostOptions& options, std::optional<ns::Dictionary>& connection) {
    if (!options.connectionFile) return std::nullopt;
    auto read = ns::plist::dictionaryWithContentsOfFile(*options.connectionFile);
    // The reason names the file already; one that does not parse starts
    // with its position.
    if (!read) {
        const std::string& reason = read.error.message;
        if (reason.starts_with(*options.connectionFile + ":")) return reportLocated(kExitUsage, reason);
        return report(kExitUsage,
                      "cannot read the connection dictionary: " + (reason.empty() ? *options.connectionFile : reason));
    }
    connection = std::move(read.value);
    return std::nullopt;
}

// The user's steps from the --script file, read and parsed before any
// window opens, so that a broken script shows nothing.
Stop readScript(const HostOptions& options, std::vector<ScriptStep>& steps) {
    if (!options.scriptFile) return std::nullopt;
    const std::string& scriptName = *options.scriptFile;
    auto text = readWholeFile(scriptName);
    if (!text) return report(kExitUsage, text.error.message);
    auto parsed = parseScript(*text);
    if (!parsed) return reportLocated(kExitUsage, parsed.error.locatedIn(scriptName));
    steps = std::move(*parsed);
    return std::nullopt;
}

// What a run shows the panel with. The toolkit comes first, so that it goes
// last, after everything that may hold a window.
struct Stage {
    std::unique_ptr<ToolkitSession> toolkit;
    std::unique_ptr<dq::Adaptor> adaptor;
    dq::Signbox* panel = nullptr;
};

// Starts the toolkit, loads the modules and creates the adaptor and the
// panel, in that order: the modules register their classes on the toolkit.
Stop openPanel(const HostOptions& options, std::optional<ns::Dictionary> connection, int& argc, char** argv,
               Stage& stage) {
    if (auto started = ToolkitSession::start(options.toolkit, options.scriptFile.has_value(), argc, argv))
        stage.toolkit = std::move(*started);
    else
        return report(kExitStartup, started.error.message);

    if (auto loaded = loadPlugins(options.pluginDirectory.value_or(defaultPluginDirectory())); !loaded)
        return report(kExitStartup, loaded.error.message);

    stage.adaptor = makeJDBCAdaptor(stage.toolkit->backend());
    stage.adaptor->setConnectionDictionary(connection ? std::move(connection) : defaultConnectionDictionary());

    auto created = dq::PanelController::shared().panelOfClass(kPanelClass);
    if (!created)
        return report(kExitStartup, "cannot create the panel " + std::string(kPanelClass) + ": " + created.error.message);
    stage.panel = *created;
    if (auto why = stage.panel->unavailableReason())
        return report(kExitStartup, "cannot open the panel " + std::string(kPanelClass) + ": " + *why);
    return std::nullopt;
}

// Runs the panel as many times as asked, with the script playing the user
// when there is one, and prints what the last run handed back.
int runPanel(const HostOptions& options, Stage& stage, std::vector<ScriptStep> steps) {
    RunOutput output(stdout, options.json ? OutputFormat::JsonLines : OutputFormat::OpenStep);
    std::optional<ScriptPlayer> player;
    if (options.scriptFile) {
        player.emplace(stage.toolkit->backend(), *stage.toolkit->driver(), std::move(steps), *options.scriptFile,
                       output);
        player->start();
    }
    // However the run ends, what was printed is closed into one whole.
    auto ended = [&](int status, const std::optional<ns::Dictionary>& connection = std::nullopt) {
        if (auto failure = output.finish(connection)) return report(kExitRunFailed, *failure);
        return status;
    };

    // Each run starts from what the run before handed back, as the modeling
    // tool keeps the adaptor's dictionary between the times it asks.
    std::optional<ns::Dictionary> result;
    try {
        for (int run = 0; run < options.runs; ++run) {
            if (run > 0 && result) stage.adaptor->setConnectionDictionary(*result);
            result = stage.panel->runPanelForAdaptor(stage.adaptor.get(), options.validate, options.allowsCreation);
        }
        if (player) {
            if (auto leftover = player->finish()) return ended(reportLocated(kExitScriptStep, *leftover));
        }
    } catch (const ns::toolkit::UserStepError& e) {
        if (player) return ended(reportLocated(kExitScriptStep, player->failureMessage(e)));
        return ended(report(kExitScriptStep, e.what()));
    } catch (const OutputError& e) {
        return ended(report(kExitRunFailed, e.what()));
    } catch (...) {
        return ended(report(kExitRunFailed, "the panel's run failed: " + ns::reasonOfCurrentException()));
    }
    if (!result) return ended(kExitCancelled);
    return ended(kExitConfirmed, result);
}

// The run proper, once the options are known.
int run(const HostOptions& options, int& argc, char** argv) {
    startReadingDefaults();
    std::optional<ns::Dictionary> connection;
    if (Stop stop = readConnection(options, connection)) return *stop;
    std::vector<ScriptStep> steps;
    if (Stop stop = readScript(options, steps)) return *stop;
    Stage stage;
    if (Stop stop = openPanel(options, std::move(connection), argc, argv, stage)) return *stop;
    return runPanel(options, stage, std::move(steps));
}

}  // namespace

int main(int argc, char** argv) {
    chooseMallocArenas();
    protectSecretsInMemory();
    occupyClosedStandardStreams();
    ns::ProcessInfo::setArguments(argc, argv);

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parseHostOptions(arguments, environmentHasDisplay());
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, parsed.error.message.c_str(), kProgram);
        return kExitUsage;
    }
    if (parsed->help) {
        if (auto failure = writeAll(stdout, usageText(kProgram)))
            return report(kExitRunFailed, "cannot write the help text: " + *failure);
        return kExitConfirmed;
    }
    if (parsed->version) {
        if (auto failure = writeAll(stdout, std::string(kProgram) + " " SIGNBOX_VERSION "\n"))
            return report(kExitRunFailed, "cannot write the version: " + *failure);
        return kExitConfirmed;
    }
    int status = kExitRunFailed;
    try {
        status = run(*parsed, argc, argv);
    } catch (...) {
        status = report(kExitRunFailed, ns::reasonOfCurrentException());
    }
    ns::UserDefaults::synchronizeBeforeExit(kProgram);
    return endProcess(status);
}
