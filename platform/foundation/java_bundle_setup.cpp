// The bundles' Java set-up: which loaded bundles' Java archives a JVM started
// in this process puts on its class path.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/foundation/bundle.h"

namespace ns {

namespace {
std::atomic<bool>& fastJavaBundleSetup() {
    static std::atomic<bool> flag{true};
    return flag;
}
}  // namespace

void Bundle::_setUsesFastJavaBundleSetup(bool flag) { fastJavaBundleSetup().store(flag); }

bool Bundle::usesFastJavaBundleSetup() { return static_cast<bool>(fastJavaBundleSetup().load()); }

std::vector<std::string> Bundle::javaClassPathOfLoadedBundles() {
    std::vector<std::string> jars;
    if (usesFastJavaBundleSetup()) return jars;
    for (Bundle* bundle : loadedBundles()) {
        std::error_code ec;
        std::vector<std::string> own;
        for (const auto& entry : std::filesystem::directory_iterator(bundle->resourcePath() + "/Java", ec)) {
            if (entry.path().extension() == ".jar" && entry.is_regular_file(ec)) own.push_back(entry.path().string());
        }
        // Directory order is arbitrary; a class path must be the same on every run.
        std::sort(own.begin(), own.end());
        jars.insert(jars.end(), own.begin(), own.end());
    }
    return jars;
}

}  // namespace ns
