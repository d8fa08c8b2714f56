// Rebuilding the template pop-up on Qt, drawn offscreen: the panel made from
// its module with 10 and with 10,000 templates in the defaults, then New
// clicked over and over. New adds a blank template and rebuilds the pop-up's
// items from the set (as Import and a rename do) and selects the new item;
// it writes nothing. The set grows by one template per click, which the
// names of the new templates ("Untitled 2", "Untitled 3", ...) barely feel.
//
// Run from a Release build: build/release/bench/panel_rebuild_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/appkit/interface.h"
#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/toolkit/toolkit_registry.h"
#include "platform/appkit/view.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dqaccess/signbox.h"
#include "platform/foundation/bundle.h"
#include "platform/runtime/class.h"
#include "template_domain.h"
#include "scratch_folder.h"


namespace {

// A private defaults directory for the whole run; the standard defaults read
// it from the environment at their first use.
struct Defaults {
    std::filesystem::path path;
    Defaults() {
        path = bench::makeScratchFolder("rebuild-bench");
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("GNUSTEP_USER_DEFAULTS_DIR", (path / "Defaults").c_str(), 1);
        std::filesystem::create_directories(path / "Defaults");
        // Qt's runtime folder too, which it would otherwise make in TMPDIR
        // and leave there.
        std::filesystem::create_directory(path / "runtime");
        std::filesystem::permissions(path / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (path / "runtime").c_str(), 1);
    }
    ~Defaults() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    void holdTemplates(int templates) const {
        bench::writeTemplateDomain(path / "Defaults/DQModeler.plist", templates);
    }
};

Defaults& defaults() {
    static Defaults d;
    return d;
}

void BM_NewTemplate(benchmark::State& state) {
    defaults().holdTemplates(static_cast<int>(state.range(0)));
    // A panel of its own for each size, which reads the templates as it is made.
    const ns::Class* cls = ns::ClassRegistry::classNamed("JDBCSignbox");
    std::unique_ptr<ns::Object> panel = cls ? cls->create() : nullptr;
    auto* owner = dynamic_cast<ns::InterfaceOwner*>(panel.get());
    auto* signbox = dynamic_cast<dq::Signbox*>(panel.get());
    if (!owner || !signbox) {
        state.SkipWithError("the panel cannot be made");
        return;
    }
    if (auto why = signbox->unavailableReason()) {
        state.SkipWithError(("the panel has no window: " + *why).c_str());
        return;
    }
    const ns::View sender;
    for (auto _ : state) owner->performAction("newTemplate:", sender);
    state.counters["templates"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_NewTemplate)->Arg(10)->Arg(10000)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    defaults();
    // The host's domain, where the panel keeps its templates.
    ns::UserDefaults::setApplicationDomainName("DQModeler");
    for (const char* module : {"QtToolkit", "Signbox"}) {
        ns::Bundle* bundle = ns::Bundle::bundleWithPath(std::string(SIGNBOX_BUNDLE_DIR) + "/" + module + ".bundle");
        if (!bundle || !bundle->load()) {
            std::fprintf(stderr, "panel_rebuild_bench: cannot load %s.bundle\n", module);
            return 1;
        }
    }
    const ns::toolkit::ToolkitKind* qt = ns::toolkit::toolkitNamed("qt");
    if (!qt) {
        std::fprintf(stderr, "panel_rebuild_bench: QtToolkit.bundle registered no toolkit named qt\n");
        return 1;
    }
    ns::toolkit::setBackend(qt->makeBackend(argc, argv));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ns::toolkit::setBackend(nullptr);
    if (qt->end) qt->end();
    return 0;
}
