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

// The run proper, once the options are known.
int run(const HostOptions& options, int& argc, char** argv) {
    ns::UserDefaults::setApplicationDomainName(std::string(dq::kHostDomainName));
    // The panel looks its templates up in this domain as it opens. Read while
    // the toolkit starts and the modules load, a large domain is ready by then.
    ns::UserDefaults::standardUserDefaults().readPersistentDomainAhead(dq::kHostDomainName);

    std::optional<ns::Dictionary> connection;
    if (options.connectionFile) {
        auto read = ns::plist::dictionaryWithContentsOfFile(*options.connectionFile);
        // The reason names the file already; one that does not parse starts
        // with its position.
        if (!read) {
            const std::string& reason = read.error.message;
            if (reason.starts_with(*options.connectionFile + ":"))
                return reportLocated(kExitUsage, reason);
            return report(kExitUsage, "cannot read the connection dictionary: " +
                                          (reason.empty() ? *options.connectionFile : reason));
        }
        connection = std::move(read.value);
    }

    std::vector<ScriptStep> steps;
    const std::string scriptName = options.scriptFile.value_or("");
    if (options.scriptFile) {
        auto text = readWholeFile(scriptName);
        if (!text) return report(kExitUsage, text.error.message);
        auto parsed = parseScript(*text);
        if (!parsed) return reportLocated(kExitUsage, parsed.error.locatedIn(scriptName));
        steps = std::move(*parsed);
    }

    // Declared before everything that may hold a window, so that it goes last.
    std::unique_ptr<ToolkitSession> toolkit;
    if (auto started = ToolkitSession::start(options.toolkit, options.scriptFile.has_value(), argc, argv))
        toolkit = std::move(*started);
    else
        return report(kExitStartup, started.error.message);

    if (auto loaded = loadPlugins(options.pluginDirectory.value_or(defaultPluginDirectory())); !loaded)
        return report(kExitStartup, loaded.error.message);

    std::unique_ptr<dq::Adaptor> adaptor = makeJDBCAdaptor(toolkit->backend());
    adaptor->setConnectionDictionary(connection ? std::move(connection) : defaultConnectionDictionary());

    auto created = dq::PanelController::shared().panelOfClass(kPanelClass);
    if (!created)
        return report(kExitStartup, "cannot create the panel " + std::string(kPanelClass) + ": " + created.error.message);
    dq::Signbox* panel = *created;
    if (auto why = panel->unavailableReason())
        return report(kExitStartup, "cannot open the panel " + std::string(kPanelClass) + ": " + *why);

    RunOutput output(stdout, options.json ? OutputFormat::JsonLines : OutputFormat::OpenStep);
    std::optional<ScriptPlayer> player;
    if (options.scriptFile) {
        player.emplace(toolkit->backend(), *toolkit->driver(), std::move(steps), scriptName, output);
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
            if (run > 0 && result) adaptor->setConnectionDictionary(*result);
            result = panel->runPanelForAdaptor(adaptor.get(), options.validate, options.allowsCreation);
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

}  // namespace

int main(int argc, char** argv) {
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
