// Hot paths of the engine foundation against standard baselines: V3DLIST name lookup against
// std::unordered_map, and V3DPOOL alloc/free against malloc/free; the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/alloc.h"
#include "core/list.h"

namespace {

// Names shaped like the engine's (asset and object names of mixed length).
std::vector<std::string> MakeNames(int count) {
    // Both lookup benchmarks use these names. The multiplier varies their length: i = 1 gives
    // object_7919 and i = 8191 gives object_64864529, still well within an int. The common
    // 20-character prefix means a comparison from the front must pass it before finding a
    // difference.
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.push_back("models/props/object_" + std::to_string(i * 7919) + ".v3c");
    return names;
}

// Measures successful lookups, since the names searched for are the ones inserted. The list system
// is started before the list exists and shut down after the list is destroyed.
void BM_ListFind(benchmark::State& state, int count) {
    V3D_ListSystemInit();
    const std::vector<std::string> names = MakeNames(count);
    V3DLIST* list = V3D_ListCreate();
    for (size_t i = 0; i < names.size(); ++i)
        V3D_ListAddTail(list, names[i].c_str(), static_cast<int32_t>(i), nullptr);
    size_t i = 0;
    for (auto _ : state) {
        int32_t value = 0;
        benchmark::DoNotOptimize(V3D_ListFind(names[i].c_str(), list, &value, nullptr));
        benchmark::DoNotOptimize(value);
        // Walking through the names in turn spreads the lookups evenly over the list's positions.
        // Wrapping by comparison avoids a division in the timed loop.
        if (++i == names.size())
            i = 0;
    }
    // One iteration is one lookup, so the reported rate is lookups per second, which PrintRatios
    // turns into nanoseconds.
    state.SetItemsProcessed(state.iterations());
    V3D_ListDestroy(list);
    V3D_ListSystemShutdown();
}

// Uses the same names and the same cyclic order as BM_ListFind, so the container is what differs.
void BM_UnorderedMapFind(benchmark::State& state, int count) {
    const std::vector<std::string> names = MakeNames(count);
    std::unordered_map<std::string, int32_t> map;
    for (size_t i = 0; i < names.size(); ++i)
        map.emplace(names[i], static_cast<int32_t>(i));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(names[i]);
        // The iterator is read without a test against end, which holds because the map contains
        // each name searched for.
        benchmark::DoNotOptimize(it->second);
        if (++i == names.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Holding 256 blocks at once makes the allocator supply distinct addresses instead of handing one
// block back and forth. Both allocation benchmarks share these two sizes.
constexpr int kBlocksHeld = 256;
constexpr int kBlockSize = 64;

// Creating the pool stays outside the loop, so allocation and freeing alone are timed. The pool
// lock is set up before the pool and torn down after it.
void BM_PoolAllocFree(benchmark::State& state) {
    V3D_PoolLockInit();
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 1024, kBlockSize);
    void* held[kBlocksHeld];
    for (auto _ : state) {
        for (void*& block : held)
            block = V3D_PoolAlloc(pool);
        benchmark::DoNotOptimize(held);
        // Blocks go back in the order they were taken, as in BM_MallocFree, so both allocators see
        // the same pattern.
        for (void* block : held)
            V3D_PoolFree(pool, block);
    }
    // An item is one allocation together with its free, 256 per iteration.
    state.SetItemsProcessed(state.iterations() * kBlocksHeld);
    V3D_PoolDestroy(pool);
    V3D_PoolLockShutdown();
}

void BM_MallocFree(benchmark::State& state) {
    void* held[kBlocksHeld];
    for (auto _ : state) {
        for (void*& block : held)
            block = std::malloc(kBlockSize);
        // Exposing the pointers stops the compiler from removing the malloc and free pairs, which
        // it may do when a block is never used.
        benchmark::DoNotOptimize(held);
        for (void* block : held)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBlocksHeld);
}

// Registration, the printed lines and the limits loop over these sizes, so a new size appears in
// all three.
constexpr int kListSizes[] = {64, 1024, 8192};

// Builds names such as "BM_ListFind/64", used for registration and for looking up the rate, so
// both sides must go through it.
std::string FindName(const char* what, int names) {
    return std::string(what) + "/" + std::to_string(names);
}

// The reporter holds rates, where higher is faster, while the report shows times. A time ratio is
// therefore the baseline's rate over the measured one: 20 million list lookups per second are 50
// ns, 40 million map lookups 25 ns, and map / list gives 2.00.
void PrintRatios(const RateReporter& reporter) {
    std::printf(
        "\nNanoseconds per operation and ratios to the standard baseline in the same run (1.00 is as fast, 2.00 "
        "twice as slow):\n");
    for (int names : kListSizes) {
        const double list = reporter.Rate(FindName("BM_ListFind", names));
        const double map = reporter.Rate(FindName("BM_UnorderedMapFind", names));
        std::printf("  V3D_ListFind, %5d names  %8s ns  std::unordered_map %8s ns  list/map %6s\n", names,
                    RateText(list > 0 ? 1e9 / list : 0, "%.1f").c_str(),
                    RateText(map > 0 ? 1e9 / map : 0, "%.1f").c_str(),
                    RateText(list > 0 && map > 0 ? map / list : 0, "%.2f").c_str());
    }
    const double pool = reporter.Rate("BM_PoolAllocFree");
    const double heap = reporter.Rate("BM_MallocFree");
    std::printf("  V3D_PoolAlloc + Free       %8s ns  malloc + free      %8s ns  pool/malloc %6s\n",
                RateText(pool > 0 ? 1e9 / pool : 0, "%.1f").c_str(),
                RateText(heap > 0 ? 1e9 / heap : 0, "%.1f").c_str(),
                RateText(pool > 0 && heap > 0 ? heap / pool : 0, "%.2f").c_str());
    // Ratio gets the baseline's rate first for the same inversion. List lookups have a ceiling of
    // 2.0 at each size; the pool's ratio is listed without one.
    RatioTable table;
    for (int names : kListSizes)
        table.AtMost(
            "V3D_ListFind / std::unordered_map, " + std::to_string(names) + " names (time)",
            Ratio(reporter.Rate(FindName("BM_UnorderedMapFind", names)), reporter.Rate(FindName("BM_ListFind", names))),
            2.0);
    table.Add("V3D_PoolAlloc + Free / malloc + free (time)", Ratio(heap, pool)).Print();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The name, the function and its extra argument are bound here, so each size becomes a
    // benchmark of its own.
    for (int names : kListSizes)
        benchmark::RegisterBenchmark(FindName("BM_ListFind", names).c_str(), BM_ListFind, names);
    for (int names : kListSizes)
        benchmark::RegisterBenchmark(FindName("BM_UnorderedMapFind", names).c_str(), BM_UnorderedMapFind, names);
    benchmark::RegisterBenchmark("BM_PoolAllocFree", BM_PoolAllocFree);
    benchmark::RegisterBenchmark("BM_MallocFree", BM_MallocFree);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
