// Property-list reading and writing throughput, next to memchr and memcpy over
// the same bytes, and peak heap while reading, per input byte.
//
// Peak heap is counted by replacing the global operator new and delete in this
// program: every allocation of the reader (strings, containers, the key
// index) goes through them. The input text itself is not counted. Counting
// costs a malloc_usable_size and an atomic update per block, several percent of
// a read, so it is switched on only for the one read that measures the peak
// and never inside the timed loops.
//
// With --write-inputs=DIR the program writes the generated inputs as files
// (templates-1MB.plist and so on) into DIR and exits, so that other readers
// can be timed on the same bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"

namespace {

// Heap held now less heap held when counting began: signed, since a read may
// free blocks allocated before it.
std::atomic<std::ptrdiff_t> g_current{0};
std::atomic<std::ptrdiff_t> g_peak{0};
std::atomic<bool> g_counting{false};

std::ptrdiff_t usableSize(void* p) { return static_cast<std::ptrdiff_t>(malloc_usable_size(p)); }

void noteAllocation(void* p) {
    std::ptrdiff_t now = g_current += usableSize(p);
    std::ptrdiff_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

// Counting runs from startCounting to stopCounting, which returns the largest
// amount of heap held at once in between, above what was held at the start.
//
// That is the figure a count of every block would give, taken as its peak
// less its value at the start, and the difference depends only on the blocks
// allocated and freed in between. A block allocated in between adds its size
// (and takes it off again if freed in between); a block allocated before and
// freed in between takes its size off, as it would from the full count; one
// allocated in between and freed after stays counted, as it would too. Blocks
// allocated before and freed after touch neither count. So nothing needs
// counting outside the measured read.
void startCounting() {
    g_current = 0;
    g_peak = 0;
    g_counting.store(true, std::memory_order_relaxed);
}

std::ptrdiff_t stopCounting() {
    g_counting.store(false, std::memory_order_relaxed);
    return g_peak.load();
}

}  // namespace

// Once these are inlined into a caller, GCC sees free() called on what
// operator new returned and warns, not knowing that this operator new is
// malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) noteAllocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    if (g_counting.load(std::memory_order_relaxed)) g_current -= usableSize(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using ns::Array;
using ns::Data;
using ns::Dictionary;
using ns::Value;

// A template set like the panel saves: records of the seven connection keys.
Value templateSet(std::size_t records) {
    Dictionary set;
    for (std::size_t i = 0; i < records; ++i) {
        Dictionary r;
        r.setObject("jdbc", "protocol");
        r.setObject(i % 2 ? "oracle" : "sybase:Tds", "subprotocol");
        r.setObject("user" + std::to_string(i), "username");
        r.setObject(i % 3 ? "quill" : "", "password");
        r.setObject("oracle.jdbc.driver.OracleDriver", "JDBCDriverName");
        r.setObject("thin:@db" + std::to_string(i % 97) + ".example.com:1521:ORCL", "subname");
        r.setObject(i % 5 ? "" : "/opt/jdbc/ojdbc8.jar:/opt/jdbc/extra.jar", "extraClasspath");
        set.setObject(Value(std::move(r)), "Template " + std::to_string(i));
    }
    return Value(std::move(set));
}

// A settings domain of other kinds: nested arrays, numbers, booleans, dates,
// data, escapes and text in other scripts.
Value mixedDomain(std::size_t groups) {
    Dictionary domain;
    for (std::size_t i = 0; i < groups; ++i) {
        Dictionary g;
        g.setObject(Value::integer(static_cast<std::int64_t>(i) * 7919), "count");
        g.setObject(Value::real(static_cast<double>(i) / 3.0), "ratio");
        g.setObject(Value::boolean(i % 2 == 0), "enabled");
        g.setObject(Value(ns::Date{978307200.0 + static_cast<double>(i)}), "modified");
        g.setObject("Line one\n\t\"quoted\" path C:\\dir\\file", "note");
        g.setObject("日本語のテキスト — ünïcödé", "title");
        Data d;
        for (std::size_t b = 0; b < 24; ++b) d.bytes.push_back(static_cast<std::uint8_t>(i * 31 + b));
        g.setObject(Value(std::move(d)), "blob");
        g.setObject(Value(Array{"alpha", "beta", Value(Array{"x", "y/z"}), Value(Dictionary{{"k", "v"}})}),
                    "list");
        domain.setObject(Value(std::move(g)), "NSGroup" + std::to_string(i));
    }
    return Value(std::move(domain));
}

// The text of `make(n)` grown to about `bytes`.
std::string textOfSize(Value (*make)(std::size_t), std::size_t bytes) {
    std::size_t n = 1;
    std::string text = *ns::plist::writeOpenStep(make(n)).value;
    std::size_t perItem = text.size();
    n = bytes / perItem + 1;
    return *ns::plist::writeOpenStep(make(n)).value;
}

const std::string& input(int kind, std::size_t bytes) {
    static std::map<std::pair<int, std::size_t>, std::string> cache;
    auto& text = cache[{kind, bytes}];
    if (text.empty()) {
        switch (kind) {
        case 0: text = textOfSize(templateSet, bytes); break;
        case 1: text = textOfSize(mixedDomain, bytes); break;
        case 2: {  // one dictionary with many keys
            Dictionary d;
            for (std::size_t i = 0; text.size() < bytes && d.count() < bytes / 20; ++i)
                d.setObject("v", "key" + std::to_string(i));
            text = *ns::plist::writeOpenStep(Value(std::move(d))).value;
            break;
        }
        case 3: {  // one string full of escapes
            std::string s;
            while (s.size() < bytes / 2) s += "a\"\\\n\t\x01";
            text = *ns::plist::writeOpenStep(Value(s)).value;
            break;
        }
        }
    }
    return text;
}

const char* kKindNames[] = {"templates", "mixed", "keys", "escapes"};

// The realistic inputs, templates and mixed, at these sizes; both the
// benchmarks and --write-inputs take them from here.
constexpr int kRealisticKinds[] = {0, 1};
struct Size {
    std::int64_t bytes;
    const char* name;
};
constexpr Size kRealisticSizes[] = {
    {1 << 10, "1KB"}, {100 << 10, "100KB"}, {10 << 20, "10MB"}, {100 << 20, "100MB"}};

void setLabel(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    state.SetLabel(std::string(kKindNames[state.range(0)]) + " " + std::to_string(text.size()) + " B");
}

void BM_Memchr(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(text.data(), '\xff', text.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

void BM_Memcpy(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

void BM_Parse(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    {
        // Peak heap of one read, above what was allocated before it. The
        // result is still held when counting stops, so it is part of the peak.
        startCounting();
        auto r = ns::plist::parse(text);
        std::ptrdiff_t peak = stopCounting();
        if (!r.value) state.SkipWithError(r.error.text().c_str());
        state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
    }
    // The read alone, as the other Foundation's reader is timed in
    // bench/peer: freeing the result happens after the clock stops, and
    // BM_ParseAndFree counts it too.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto r = ns::plist::parse(text);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

// The read as a fresh process's first read meets the heap: before each
// iteration, with the clock stopped, the last result is freed and every
// free page handed back to the kernel, so the read faults its pages in
// again. BM_Parse reuses the pages of the iteration before, which a process
// reading one file never can.
void BM_ParseFreshHeap(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        auto r = ns::plist::parse(text);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        { auto freed = std::move(r); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

void BM_ParseAndFree(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        auto r = ns::plist::parse(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

void BM_Write(benchmark::State& state) {
    const auto& text = input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    Value value = *ns::plist::parse(text).value;
    for (auto _ : state) {
        auto r = ns::plist::writeOpenStep(value);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    setLabel(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int kind : kRealisticKinds)
        for (const auto& size : kRealisticSizes) b->Args({kind, size.bytes});
    // Linear time where other readers go quadratic: compare 1/10 and 1/1.
    for (int kind : {2, 3})
        for (std::int64_t bytes : {2 << 20, 20 << 20}) b->Args({kind, bytes});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memchr)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Parse)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_ParseFreshHeap)->Apply(Sizes);
BENCHMARK(BM_ParseAndFree)->Apply(Sizes);
BENCHMARK(BM_Write)->Apply(Sizes);

// Writes each realistic input to DIR/KIND-SIZE.plist. Returns the exit status.
int writeInputs(const std::string& directory) {
    for (int kind : kRealisticKinds) {
        for (const auto& size : kRealisticSizes) {
            std::string path = directory + "/" + kKindNames[kind] + "-" + size.name + ".plist";
            ns::Result<void> written = ns::files::writeFileAtomically(
                path, input(kind, static_cast<std::size_t>(size.bytes)), 0600, ns::files::Durability::NoSync);
            if (!written) {
                std::cerr << "plist_bench: " << written.error.text() << "\n";
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each iteration frees the previous result before reading the next.
    // glibc then hands the freed heap back to the kernel whenever its top
    // grows past a threshold it adjusts as it goes, and the next read faults
    // every page in again; whether that happens depends on the order and
    // sizes of earlier blocks, not on the reader. Keeping the heap makes the
    // iterations measure the reader; a first read in a fresh process pays
    // for its pages either way.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    constexpr std::string_view kWriteInputs = "--write-inputs=";
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with(kWriteInputs)) {
            if (argument.size() == kWriteInputs.size()) {
                std::cerr << "plist_bench: --write-inputs needs a directory\n";
                return 2;
            }
            return writeInputs(std::string(argument.substr(kWriteInputs.size())));
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
