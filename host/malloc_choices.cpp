#include "host/malloc_choices.h"

// Any C library header says whether it is glibc's.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

void chooseMallocArenas() {
#if defined(__GLIBC__)
    // The defaults are read ahead on a thread of their own while the toolkit
    // starts (UserDefaults::readPersistentDomainAhead). In a thread's own
    // arena glibc grows the heap one mprotect at a time: for 100,000
    // templates some 15,500 calls, half of the read. Grown 64 MiB at a time,
    // the heap takes some 20 calls, and one arena for all threads saves a
    // little more: a headless start at that size went from 97 to 102 ms down
    // to 75 ms (51 ms for `pltool lint` of the same file; 83 ms with the
    // padding alone). A validation, whose JVM threads share the arena, stayed
    // within its run-to-run spread (medians of 191 and 202 ms over 155 to
    // 215). The padding is address space: only the pages written take memory.
    constexpr int kTopPad = 64 << 20;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, kTopPad);
#endif
}

}  // namespace host
