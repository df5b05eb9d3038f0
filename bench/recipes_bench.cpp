// Recipe craftability cost: a forced recount of a 120-item pack into the held-items map and the craftability of 500
// recipes (the work of the recipes window's refresh of every recipe), against a plain pass that sums the pack's
// stack counts per item id into a hash map. The goal is the floor of the work the refresh must do, plus 10% (below).
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/log.h"
#include "ui/economy/recipe_book.h"

namespace {

constexpr int kRecipes = 500;
constexpr int kPackItems = 120;
constexpr int kItemKinds = 60;

class Pack final : public RecipeSources {
public:
    Pack() {
        for (int i = 0; i < kPackItems; ++i) {
            ItemRecord r(1000 + i, 2000 + i % kItemKinds);
            r.count = uint16_t(1 + i % 7);
            r.category = i % 3 == 0 ? 90 + i % 5 : 0;
            r.grade = i % 4;
            items.push_back(r);
        }
    }
    int32_t PackSlotCount() override { return kPackItems; }
    const ItemRecord* PackItem(int32_t slot) override { return &items[size_t(slot)]; }
    int32_t Reserved(int32_t, bool) override { return 0; }
    int32_t DataVersion() override { return 30; }
    std::vector<ItemRecord> items;
};

// 500 recipes of two to four components (some named by group) and a tool on every fifth.
void Learn(RecipeBook& book) {
    for (int id = 1; id <= kRecipes; ++id) {
        auto r = std::make_unique<RecipeRecord>();
        r->id = id;
        r->product.grade = 1 + id % 3;
        const int components = 2 + id % 3;
        for (int c = 0; c < components; ++c) {
            r->slots[c].item.baseId = c == 0 && id % 4 == 0 ? 90 + id % 5 : 2000 + (id * 7 + c * 13) % (kItemKinds + 10);
            r->slots[c].needed = 1 + (id + c) % 4;
        }
        if (id % 5 == 0)
            r->slots[5].item.baseId = 2000 + id % kItemKinds;
        r->slots[5].tool = r->slots[6].tool = 1;
        book.RegisterSlots(*r, true);
        book.Insert(r);
    }
}

void BM_RefreshAllCraftability(benchmark::State& state) {
    Pack pack;
    RecipeBook book(&pack);
    Learn(book);
    int64_t crafts = 0;
    for (auto _ : state) {
        book.RecountFromPack({}, true);
        book.ForEach([&](RecipeRecord& r) {
            book.UpdateCraftability(r, true, nullptr);
            crafts += r.crafts;
        });
    }
    benchmark::DoNotOptimize(crafts);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecipes);
}
BENCHMARK(BM_RefreshAllCraftability)->Unit(benchmark::kMicrosecond);

void BM_PackCountsPerId(benchmark::State& state) {
    Pack pack;
    for (auto _ : state) {
        std::unordered_map<int32_t, int32_t> counts;
        for (const ItemRecord& r : pack.items)
            counts[r.baseId] += r.count ? r.count : 1;
        benchmark::DoNotOptimize(counts.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecipes);
}
BENCHMARK(BM_PackCountsPerId)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    LogSetLevel(0);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The plain pass only counts the pack (120 hash-map updates, about 24,000 instructions under callgrind); the
    // refresh also works out 500 recipes' craftability, which the window must do for each recipe: every slot's held
    // count from its entry, the group shares, the pending crafts' reservation of each component (one call each), the
    // quotients and both tools. That costs about 205,000 instructions (the recount 10,000 of them, the 1,500
    // reservation calls 30,000), a floor of about 8.6; the goal is that floor plus 10%.
    RatioTable()
        .AtMost(
            "recount of a 120-item pack and 500 recipes' craftability / pack counts per id into a hash map (time; "
            "goal: the craftability of every recipe, floor + 10%)",
            Ratio(reporter.Time("BM_RefreshAllCraftability"), reporter.Time("BM_PackCountsPerId")), 9.5)
        .Print();
    benchmark::Shutdown();
    return 0;
}
