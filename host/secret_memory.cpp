#include "host/secret_memory.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

void protectSecretsInMemory() {
    const char* allow = std::getenv(kAllowCoreDumpsVariable);
    if (allow && std::strcmp(allow, "1") == 0) return;
    // The flag survives the threads and the JVM started later; only an exec
    // or a change of credentials would reset it, and the host does neither.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        std::fprintf(stderr, "signbox-host: cannot keep core files from holding passwords: %s\n",
                     std::strerror(errno));
}

}  // namespace host
