#include "platform/appkit/toolkit/backend.h"

#include "platform/appkit/headless/headless_backend.h"

namespace ns::toolkit {

namespace {

std::unique_ptr<Backend>& installed() {
    static std::unique_ptr<Backend> b;
    return b;
}

}  // namespace

Backend& backend() {
    auto& b = installed();
    // Without a window system installed, the program still runs: tests and
    // scripted use get the in-memory toolkit.
    if (!b) b = std::make_unique<headless::HeadlessBackend>();
    return *b;
}

void setBackend(std::unique_ptr<Backend> b) { installed() = std::move(b); }

Transcript& transcript() {
    static Transcript t;
    return t;
}

}  // namespace ns::toolkit
