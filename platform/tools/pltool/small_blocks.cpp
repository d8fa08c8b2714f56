// pltool's own operator new and delete, for the small blocks a document is
// made of.
//
// A parsed file is some hundred thousand small blocks (a record's entries,
// its longer strings) allocated one after another, and in this tool seldom
// freed: the last document is left for the exit to give back (main.cpp).
// malloc spends a good part of a large file's parse on them, finding room
// and keeping a header for each. Here a block of up to kLargest bytes is cut
// from a page of kPage bytes that serves one size only (a multiple of
// kGranule), so it needs no header, and a freed block goes on a list for
// its size, which the next block of that size takes: lint over many files
// still holds no more than its largest document. Larger blocks go to malloc.
//
// The tool runs on one thread. Should another thread ever allocate, it is
// served by malloc; a small block it frees that came from here is left
// unused rather than taken onto a list that only the first thread may touch.
//
// Built without the address sanitizer only: its own operator new puts guards
// around every block, which is what its builds are for.
#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kGranule = 16;  // the alignment operator new promises
constexpr std::size_t kLargest = 4096;
constexpr std::size_t kSizes = kLargest / kGranule;
constexpr unsigned kPageShift = 16;
constexpr std::size_t kPage = std::size_t{1} << kPageShift;
// Address space for the pages, taken once and filled from the start: space,
// not memory, as only the pages written to are ever backed. No input of the
// tool's (at most 256 MiB) makes a document of small blocks this large.
constexpr std::size_t kReserved = std::size_t{16} << 30;
constexpr std::size_t kPages = kReserved >> kPageShift;

struct FreeBlock {
    FreeBlock* next;
};

// Constant-initialized, so that it is ready for the first allocation,
// which comes before main.
struct Pages {
    char* base = nullptr;
    std::size_t used = 0;  // pages handed to a size so far
    bool unavailable = false;
    // By size, in granules: the freed blocks, and the page blocks are cut from.
    FreeBlock* freed[kSizes + 1] = {};
    char* next[kSizes + 1] = {};
    char* end[kSizes + 1] = {};
    // The size, in granules, that each page serves.
    std::uint16_t granules[kPages] = {};
};
Pages g_pages;

enum class Role : unsigned char { Unknown, Owner, Other };
thread_local Role t_role = Role::Unknown;
std::atomic<bool> g_claimed{false};

bool ownsPages() {
    if (t_role == Role::Unknown) [[unlikely]]
        t_role = g_claimed.exchange(true) ? Role::Other : Role::Owner;
    return t_role == Role::Owner;
}

// Every first write to a page of memory is a fault, which costs here more
// than filling the page does; backing a page's memory in one call costs far
// less than faulting it in four kilobytes at a time. A size's first page is
// left to fault in, since a small document (and the start-up of every run)
// writes only a little of it; a size that fills a page and takes another
// is a document's, and its further pages are backed whole when taken. A
// kernel without the call (before Linux 5.14) faults them in as they are
// written.
void populate(char* page) { ::madvise(page, kPage, MADV_POPULATE_WRITE); }

// A fresh page for blocks of `granules`, or false when there are no pages
// (the address space could not be had, or is used up).
[[gnu::noinline]] bool takePage(std::size_t granules) {
    Pages& g = g_pages;
    if (!g.base) {
        if (g.unavailable) return false;
        void* p = ::mmap(nullptr, kReserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
        if (p == MAP_FAILED) {
            g.unavailable = true;
            return false;
        }
        g.base = static_cast<char*>(p);
    }
    if (g.used == kPages) return false;
    const bool second = g.end[granules] != nullptr;
    g.granules[g.used] = static_cast<std::uint16_t>(granules);
    g.next[granules] = g.base + (g.used << kPageShift);
    if (second) populate(g.next[granules]);
    g.end[granules] = g.next[granules] + kPage;
    ++g.used;
    return true;
}

void* allocate(std::size_t n) {
    if (n <= kLargest && ownsPages()) [[likely]] {
        Pages& g = g_pages;
        const std::size_t granules = n == 0 ? 1 : (n + kGranule - 1) / kGranule;
        if (FreeBlock* b = g.freed[granules]) {
            g.freed[granules] = b->next;
            return b;
        }
        const std::size_t size = granules * kGranule;
        if (static_cast<std::size_t>(g.end[granules] - g.next[granules]) >= size || takePage(granules)) {
            void* p = g.next[granules];
            g.next[granules] += size;
            return p;
        }
    }
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    Pages& g = g_pages;
    // Addresses compared as numbers: a block of malloc's lies outside the
    // pages, where comparing pointers into different objects is undefined.
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g.base);
    if (g.base && offset < (g.used << kPageShift)) {
        if (ownsPages()) {
            const std::size_t granules = g.granules[offset >> kPageShift];
            auto* b = static_cast<FreeBlock*>(p);
            b->next = g.freed[granules];
            g.freed[granules] = b;
        }
        return;
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

#endif
