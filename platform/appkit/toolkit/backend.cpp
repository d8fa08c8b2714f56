/*
 * Holds the process-wide state behind the toolkit's free functions, namely the installed backend,
 * the loaded interfaces and the transcript, each in a function-local static made on first use.
 */
#include "platform/appkit/toolkit/backend.h"

#include <stdexcept>

namespace ns::toolkit {

namespace {

std::unique_ptr<Backend>& installed() {
    static std::unique_ptr<Backend> b;
    return b;
}

std::vector<LoadedInterface>& interfaces() {
    static std::vector<LoadedInterface> loaded;
    return loaded;
}

}  // namespace

Backend& backend() {
    auto& b = installed();
    if (!b) throw std::logic_error("no window toolkit is installed");
    return *b;
}

bool hasBackend() { return static_cast<bool>(installed()); }

void setBackend(std::unique_ptr<Backend> b) {
    // The record holds handles on the old backend's views.
    interfaces().clear();
    // The assignment stores the new pointer before it deletes the old backend, whose destructor
    // therefore no longer finds itself through backend().
    installed() = std::move(b);
}

const std::vector<LoadedInterface>& loadedInterfaces() { return interfaces(); }

void noteLoadedInterface(const LoadedInterface& loaded) { interfaces().push_back(loaded); }

Transcript& transcript() {
    static Transcript t;
    return t;
}

}  // namespace ns::toolkit
