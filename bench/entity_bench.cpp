// Entity lookups by UID: ObjectRegistry::Find and CharacterRegistry::Find over 10,000 entities (under their locks),
// against the same std::multimap / std::map lookups without a lock. Keys are looked up in a shuffled order so that
// neither side walks its tree in key order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "game/entities/actor.h"
#include "game/entities/registries.h"
#include "game/entities/world_object.h"

namespace {

constexpr int kEntities = 10000;

// Builds the registries and the baseline maps over the same entity pointers, so a difference in
// time comes from the lookup and not from the data. The registries own the entities; the maps
// borrow them.
struct Worlds {
    ObjectRegistry objects;
    CharacterRegistry characters;
    std::multimap<UID, WorldObject*> objectMap;
    std::map<UID, Actor*> characterMap;
    std::vector<UID> keys;

    Worlds() {
        // A fixed seed gives the same UIDs and the same shuffled order on each run.
        std::mt19937 random(57);
        for (int i = 0; i < kEntities; ++i) {
            // The first part is random, which scatters the keys. The second is different for each
            // i (the largest is 9999 * 7919 = 79,182,081), so no two UIDs are equal even if a
            // random value repeats.
            const UID uid{random(), uint32_t(i) * 7919u};
            keys.push_back(uid);
            auto* object = new WorldObject(uid, kEntityObject);
            objects.Add(object);
            objectMap.emplace(uid, object);
            auto* actor = new Actor(uid, kEntityCharacter);
            // The slot is set before Add sees the actor, and the remainder keeps it between 0 and
            // kSlots - 1.
            actor->slot = int16_t(i % CharacterRegistry::kSlots);
            characters.Add(actor);
            characterMap.emplace(uid, actor);
        }
        std::shuffle(keys.begin(), keys.end(), random);
    }
};

// The benchmark functions receive nothing but their state, so they reach the data through this
// pointer. main must set it before the run and delete it after; the four functions only look
// things up.
Worlds* g_worlds = nullptr;

// One iteration looks up all 10,000 keys, and the items processed count single lookups. Adding up
// the hits makes each result matter, so no lookup can be optimised away.
void ObjectFind(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state)
        for (const UID& uid : g_worlds->keys)
            found += g_worlds->objects.Find(uid) != nullptr;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void ObjectMapFind(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state)
        for (const UID& uid : g_worlds->keys) {
            auto it = g_worlds->objectMap.find(uid);
            // Testing both the end and the stored pointer yields the same hit count as the null
            // test in ObjectFind.
            found += it != g_worlds->objectMap.end() && it->second;
        }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// Has the same shape as ObjectFind and runs over the same keys, so the two registries can be
// compared too.
void CharacterFind(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state)
        for (const UID& uid : g_worlds->keys)
            found += g_worlds->characters.Find(uid) != nullptr;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void CharacterMapFind(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state)
        for (const UID& uid : g_worlds->keys) {
            // A plain find without a lock: the ratio against it includes what the registry's
            // locking costs.
            auto it = g_worlds->characterMap.find(uid);
            found += it != g_worlds->characterMap.end() && it->second;
        }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kEntities);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Filling the containers here, before the run, keeps 10,000 allocations and insertions out of
    // the timings.
    g_worlds = new Worlds;
    benchmark::RegisterBenchmark("Entities/ObjectRegistryFind", ObjectFind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Entities/MultimapFind", ObjectMapFind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Entities/CharacterRegistryFind", CharacterFind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Entities/MapFind", CharacterMapFind)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These are time ratios made from rates, so the baseline comes first: 10 million map lookups
    // per second against 8 million in the registry give 1.25, under the limit of 1.3.
    RatioTable()
        .AtMost("ObjectRegistry::Find / std::multimap find, 10,000 objects (time)",
                Ratio(reporter.Rate("Entities/MultimapFind"), reporter.Rate("Entities/ObjectRegistryFind")), 1.3)
        .AtMost("CharacterRegistry::Find / std::map find, 10,000 characters (time)",
                Ratio(reporter.Rate("Entities/MapFind"), reporter.Rate("Entities/CharacterRegistryFind")), 1.3)
        .Print();
    // The registries delete their entities; the baseline maps only pointed at them.
    delete g_worlds;
    benchmark::Shutdown();
    return 0;
}
