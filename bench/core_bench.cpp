// Hot paths of the engine foundation against standard baselines: V3DLIST name lookup against
// std::unordered_map, and V3DPOOL alloc/free against malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"

namespace {

// Names shaped like the engine's (asset and object names of mixed length).
std::vector<std::string> MakeNames(int count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.push_back("models/props/object_" + std::to_string(i * 7919) + ".v3c");
    return names;
}

void BM_ListFind(benchmark::State& state) {
    V3D_ListSystemInit();
    const std::vector<std::string> names = MakeNames(static_cast<int>(state.range(0)));
    V3DLIST* list = V3D_ListCreate();
    for (size_t i = 0; i < names.size(); ++i)
        V3D_ListAddTail(list, names[i].c_str(), static_cast<int32_t>(i), nullptr);
    size_t i = 0;
    for (auto _ : state) {
        int32_t value = 0;
        benchmark::DoNotOptimize(V3D_ListFind(names[i].c_str(), list, &value, nullptr));
        benchmark::DoNotOptimize(value);
        if (++i == names.size())
            i = 0;
    }
    V3D_ListDestroy(list);
    V3D_ListSystemShutdown();
}
BENCHMARK(BM_ListFind)->Arg(64)->Arg(1024)->Arg(8192);

void BM_UnorderedMapFind(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, int32_t> map;
    for (size_t i = 0; i < names.size(); ++i)
        map.emplace(names[i], static_cast<int32_t>(i));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(names[i]);
        benchmark::DoNotOptimize(it->second);
        if (++i == names.size())
            i = 0;
    }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(64)->Arg(1024)->Arg(8192);

constexpr int kBlocksHeld = 256;
constexpr int kBlockSize = 64;

void BM_PoolAllocFree(benchmark::State& state) {
    V3D_PoolLockInit();
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 1024, kBlockSize);
    void* held[kBlocksHeld];
    for (auto _ : state) {
        for (void*& block : held)
            block = V3D_PoolAlloc(pool);
        benchmark::DoNotOptimize(held);
        for (void* block : held)
            V3D_PoolFree(pool, block);
    }
    state.SetItemsProcessed(state.iterations() * kBlocksHeld);
    V3D_PoolDestroy(pool);
    V3D_PoolLockShutdown();
}
BENCHMARK(BM_PoolAllocFree);

void BM_MallocFree(benchmark::State& state) {
    void* held[kBlocksHeld];
    for (auto _ : state) {
        for (void*& block : held)
            block = std::malloc(kBlockSize);
        benchmark::DoNotOptimize(held);
        for (void* block : held)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBlocksHeld);
}
BENCHMARK(BM_MallocFree);

}  // namespace

BENCHMARK_MAIN();
