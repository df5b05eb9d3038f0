// The background loader's object road with a fake asset source and a real loader thread: per-frame bounds, level
// objects with their map files, removals racing loads, failures, and a randomised run of adds, removals, completions
// and resets in which every model is freed exactly once by the removal queue (the sanitizers check the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"
#include "game/world/resource_mgr.h"
#include "platform/os/temp_dir.h"

namespace {

std::atomic<double> g_now{0.0};
double Clock() { return g_now.load(); }

std::atomic<bool> g_gate{true};        // loads wait while false
std::atomic<int> g_jitter{0};          // yields per load
std::mutex g_placedLock;
std::multiset<std::pair<uint32_t, uint16_t>> g_placed;  // (UID low, model id)
int g_levelStorage = 0;
std::vector<std::unique_ptr<ObjectModel>> g_levelModels;

bool HasDef(int32_t id) { return id > 0; }
ObjectModel* Cached(int32_t id) { return id >= 1000 ? new ObjectModel : nullptr; }
ObjectModel* Load(int32_t id) {
    while (!g_gate.load())
        std::this_thread::yield();
    for (int i = g_jitter.load(); i > 0; --i)
        std::this_thread::yield();
    if (id == 900) {  // level objects' models stay with the cache (the removal queue takes plain objects' only)
        std::lock_guard<std::mutex> lock(g_placedLock);
        return g_levelModels.emplace_back(std::make_unique<ObjectModel>()).get();
    }
    return id == 13 ? nullptr : new ObjectModel;  // model 13 fails to load
}
V3DLEVEL* LoadLevel(const char* name, WorldObject*) {
    return std::strcmp(name, "nowhere") ? reinterpret_cast<V3DLEVEL*>(&g_levelStorage) : nullptr;
}
void Place(WorldObject* object, V3DSCENE*) {
    std::lock_guard<std::mutex> lock(g_placedLock);
    g_placed.insert({object->uid.low, uint16_t(object->modelId)});
}

class ResourceMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        g_now = 1000.0;
        g_gate = true;
        g_jitter = 0;
        g_placed.clear();
        ResetEntityLinks();
        ResetAssetHooks();
        ResetLoaderHooks();
        LoaderSource source;
        source.hasDefinition = &HasDef;
        source.cachedModel = &Cached;
        source.loadModel = &Load;
        source.loadLevel = &LoadLevel;
        source.place = &Place;
        mgr_ = new ResourceMgr(&Clock, source);
        RegisterLoaderHooks();
        ASSERT_TRUE(mgr_->StartLoaderThread());
        WaitFor([&] { return mgr_->Running(); });
    }
    void TearDown() override {
        mgr_->RequestLoaderStop();
        EXPECT_TRUE(mgr_->JoinLoaderThread(5000));
        mgr_->Reset();
        // Every model dropped by now sits in the removal queue: past its 300 s it is freed (once).
        g_now = g_now.load() + 301.0;
        mgr_->LoaderPass();
        mgr_->Removals().FreePending();
        EXPECT_EQ(mgr_->Removals().PendingCount(), 0u);
        ResourceMgr::DeleteInstance();
        g_levelModels.clear();
        ResetEntityLinks();
        ResetAssetHooks();
        ResetLoaderHooks();
        MapHooks() = MapObjectHooks{};
        LogSetLevel(logLevel_);
    }
    // Bounded wait for the loader thread (it sleeps 25 ms when idle).
    template <class F>
    static void WaitFor(F done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(done());
    }
    void Add(uint32_t low, int32_t model, uint32_t flags = 0, const char* level = "") {
        ObjectAddRequest r;
        r.modelId = model;
        r.flags = flags;
        r.levelName = level;
        mgr_->AddObject(UID{low, 1}, r);
    }
    void Frame() {
        mgr_->CompleteLoads(scene_);
        mgr_->ProcessRemovals();
    }

    ResourceMgr* mgr_ = nullptr;
    V3DSCENE* scene_ = reinterpret_cast<V3DSCENE*>(&g_levelStorage);  // the fake placement never reads it
    int logLevel_ = 0;
};

TEST(LevelNameTest, NameAndNumberSplitAtTheLastColon) {
    struct Row {
        const char* text;
        const char* name;
        uint16_t number;
    };
    const Row rows[] = {{"town:3", "town", 3}, {"m:2", "m", 2},     {":0", "", 1},         {"town", "town", 1},
                        {"a:b:12", "a:b", 12}, {"town:", "town", 1}, {"town:x", "town", 1}, {"town:70000", "town", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string name;
        uint16_t number = 0;
        SplitLevelName(row.text, &name, &number);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(number, row.number);
    }
}

TEST_F(ResourceMgrTest, TenObjectsAFrameAndALevelObjectEndsThePhase) {
    for (uint32_t i = 1; i <= 11; ++i)
        Add(i, 1000 + int32_t(i));  // cached: straight to the loaded queue
    Add(99, 0);                     // no definition: nothing is created
    EXPECT_EQ(mgr_->ObjectsLoaded(), 11);
    EXPECT_FALSE(mgr_->IsLoadingDone());
    Frame();
    EXPECT_EQ(g_placed.size(), 10u);
    Frame();
    EXPECT_EQ(g_placed.size(), 11u);
    EXPECT_TRUE(mgr_->IsLoadingDone());

    // A level object with its map file: loaded on the loader thread, placed alone in its frame; its instances come
    // through the loader with the level's UID and their own sub-ids.
    os::TempDir dir("loader");
    dir.Write("Maps/town_03.mof", "version 2\ninstance 21 64 100 0 0 0 0 0 0\ninstance 22 0 0 0 0 0 0 0 0\n");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    g_placed.clear();
    Add(50, 900, 1, "town:3");
    WaitFor([&] { return mgr_->ObjectsLoaded() == 1; });
    Add(51, 1051);
    Frame();
    EXPECT_EQ(g_placed, (std::multiset<std::pair<uint32_t, uint16_t>>{{50, 900}})) << "the phase ended at the level";
    WaitFor([&] { return mgr_->ObjectsToLoad() == 0 && mgr_->ObjectsLoaded() == 3; });
    Frame();
    EXPECT_EQ(g_placed, (std::multiset<std::pair<uint32_t, uint16_t>>{{50, 900}, {51, 1051}, {50, 21}, {50, 22}}));
    VF_PopPath();
}

TEST_F(ResourceMgrTest, RemovalsBeforePlacementAndFailedLoadsNeverReachTheScene) {
    g_gate = false;  // the loader holds the first object
    Add(1, 5);
    Add(2, 13);  // fails
    mgr_->RemoveObject(UID{1, 1});
    g_gate = true;
    WaitFor([&] { return mgr_->ObjectsToLoad() == 0 && mgr_->ObjectsLoaded() == 2; });
    Frame();
    EXPECT_TRUE(g_placed.empty());
    EXPECT_EQ(mgr_->ObjectsLoaded(), 0);

    // Removed while loaded: moved to the removal list, a second removal is refused, never placed.
    Add(3, 1003);
    mgr_->RemoveObject(UID{3, 1});
    mgr_->RemoveObject(UID{3, 1});
    EXPECT_EQ(mgr_->ObjectsAwaitingRemoval(), 1);
    Frame();
    EXPECT_TRUE(g_placed.empty());
    EXPECT_EQ(mgr_->ObjectsAwaitingRemoval(), 0);

    // A level whose interior does not load is dropped like a failed model.
    Add(4, 900, 1, "nowhere");
    WaitFor([&] { return mgr_->ObjectsToLoad() == 0; });
    Frame();
    EXPECT_TRUE(g_placed.empty());
    EXPECT_TRUE(mgr_->IsLoadingDone());
}

// Random frames of adds, removals, completions and resets against jittered loads: each object is placed at most once
// and deleted once, each model freed once (the leak and address checks fail otherwise).
TEST_F(ResourceMgrTest, RandomisedFramesAgainstTheLoaderThread) {
    std::mt19937 random(62);
    uint32_t next = 1;
    for (int frame = 0; frame < 300; ++frame) {
        g_jitter = int(random() % 200);
        for (int k = int(random() % 4); k > 0; --k)
            Add(next++, (random() % 3 == 0) ? 1000 + int32_t(random() % 50) : 1 + int32_t(random() % 20));
        for (int k = int(random() % 3); k > 0 && next > 1; --k)
            mgr_->RemoveObject(UID{1 + uint32_t(random() % (next - 1)), 1});
        Frame();
        if (frame % 97 == 96)
            mgr_->Reset();
        g_now = g_now.load() + 2.0;
    }
    for (const auto& placed : g_placed)
        EXPECT_EQ(g_placed.count(placed), 1u) << "UID low " << placed.first;
}

}  // namespace

TEST_F(ResourceMgrTest, CharacterPartLinksReachTheRemovalQueueAndTheInstanceCounters) {
    ASSERT_EQ(ResourceMgr::Existing(), mgr_);
    ASSERT_TRUE(ResourceLink().countPartInstance && ResourceLink().queueBoltonForRemoval);
    const struct {
        int counter, delta;
    } steps[] = {{1, +1}, {1, +1}, {0, +1}, {1, -1}, {3, +1}, {4, +1}, {-1, +1}};
    for (const auto& s : steps)
        ResourceLink().countPartInstance(s.counter, s.delta);
    EXPECT_EQ(mgr_->PartInstances(0), 1);
    EXPECT_EQ(mgr_->PartInstances(1), 1);
    EXPECT_EQ(mgr_->PartInstances(2), 0);
    EXPECT_EQ(mgr_->PartInstances(3), 1);
    EXPECT_EQ(mgr_->PartInstances(4), 0);  // not a part counter
    // A part whose last reference went waits in the queue (freed by the tear-down's pass past its time).
    const size_t before = mgr_->Removals().PendingCount();
    ResourceLink().queueBoltonForRemoval(new ObjectModel);
    ResourceLink().queueBoltonForRemoval(nullptr);
    EXPECT_EQ(mgr_->Removals().PendingCount(), before + 1);
}
