// The removal queue on a stepped clock: when entries fall due, what a new reference does at each stage, levels and
// animation entries, Clear, and the loader-thread pass racing the main thread's references.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "game/entities/animation_set.h"
#include "game/entities/object_model.h"
#include "game/world/asset_hooks.h"
#include "game/world/removal_queue.h"
#include "game/world/resource.h"

namespace {

double g_queueNow = 0.0;
double SteppedClock() { return g_queueNow; }

int g_queueLevelsFreed = 0;
int32_t g_levelRefs = 0;

class RemovalQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_queueNow = 1000.0;
        g_queueLevelsFreed = 0;
        g_levelRefs = 0;
        ResetAssetHooks();
        logLevel_ = LogGetLevel();
        LogSetLevel(0);  // the queue's lines are levels 9-20
        cache_ = Resource::Instance();
    }
    void TearDown() override {
        queue_.reset();
        Resource::DeleteInstance();
        ResetAssetHooks();
        LogSetLevel(logLevel_);
    }
    // A bare cached model listed in the object table under name, with no references.
    ObjectModel* CachedModel(const char* name) {
        auto* model = new ObjectModel;
        cache_->objectModels.Add(name, model);
        return model;
    }
    // A bare animation set listed under its name, with no references.
    AnimationSet* CachedSet(const char* name) {
        auto* set = new AnimationSet(nullptr, nullptr, "anims", name);
        cache_->animationSets.Add(name, set);
        return set;
    }
    static void AddRef(ObjectModel* m) { m->refWord += 4; }
    static void DropRef(ObjectModel* m) { m->refWord -= 4; }
    static bool Queued(const ObjectModel* m) { return m->refWord & kRefQueued; }
    bool Listed(void* data) {
        bool found = false;
        cache_->objectModels.ForEach([&](const char*, int32_t, void* d) { found |= d == data; });
        return found;
    }

    Resource* cache_ = nullptr;
    int logLevel_ = 0;
    std::unique_ptr<RemovalQueue> queue_ = std::make_unique<RemovalQueue>(&SteppedClock);
};

TEST_F(RemovalQueueTest, UnreferencedModelIsUnlistedAfterStrictlyMoreThan300SecondsThenFreedOnTheMainThread) {
    ObjectModel* model = CachedModel("a");
    queue_->QueueModel(model);
    EXPECT_TRUE(Queued(model));
    queue_->QueueModel(model);  // already queued: refused
    EXPECT_EQ(queue_->PendingCount(), 1u);

    g_queueNow += 300.0;  // exactly 300 s: not yet due
    queue_->Update();
    queue_->FreePending();
    EXPECT_EQ(queue_->PendingCount(), 1u);
    EXPECT_TRUE(Listed(model));

    g_queueNow += 0.001;
    queue_->Update();
    EXPECT_EQ(queue_->PendingCount(), 0u);
    EXPECT_EQ(queue_->ToFreeCount(), 1u);
    EXPECT_FALSE(Listed(model)) << "a loader must no longer find it";
    queue_->FreePending();  // frees the record (the leak check sees it otherwise)
    EXPECT_EQ(queue_->ToFreeCount(), 0u);
    EXPECT_EQ(cache_->objectModels.Count(), 0);
}

TEST_F(RemovalQueueTest, ANewerDueEntryPassesAnOlderOneThatIsNotDue) {
    ObjectModel* older = CachedModel("older");
    ObjectModel* newer = CachedModel("newer");
    queue_->QueueModel(older);
    g_queueNow += 100.0;
    queue_->QueueModel(newer);
    AddRef(newer);  // the newer one got a reference: due at once
    queue_->Update();
    EXPECT_EQ(queue_->PendingCount(), 1u);
    EXPECT_FALSE(Queued(newer)) << "popped with its mark cleared";
    EXPECT_TRUE(Queued(older));
    EXPECT_TRUE(Listed(newer));

    // Released again, it queues anew (its mark was cleared) behind the older one; both expire in queue order.
    DropRef(newer);
    queue_->QueueModel(newer);
    EXPECT_EQ(queue_->PendingCount(), 2u);
    g_queueNow += 250.0;  // older 350 s, newer 250 s
    queue_->Update();
    EXPECT_EQ(queue_->PendingCount(), 1u);
    EXPECT_FALSE(Listed(older));
    EXPECT_TRUE(Listed(newer));
    g_queueNow += 100.0;
    queue_->Update();
    queue_->FreePending();
    EXPECT_EQ(cache_->objectModels.Count(), 0);
}

TEST_F(RemovalQueueTest, AReferenceTakenBetweenThePassAndTheFreeKeepsTheModelCached) {
    ObjectModel* model = CachedModel("kept");
    queue_->QueueModel(model);
    g_queueNow += 301.0;
    queue_->Update();
    ASSERT_EQ(queue_->ToFreeCount(), 1u);
    AddRef(model);  // an entity still holding the pointer took a reference
    queue_->FreePending();
    EXPECT_TRUE(Listed(model)) << "filed back under its name";
    EXPECT_FALSE(Queued(model));
    EXPECT_EQ(cache_->objectModels.Find("kept"), model);
    // Its next release goes through the whole road again.
    DropRef(model);
    queue_->QueueModel(model);
    g_queueNow += 301.0;
    queue_->Update();
    queue_->FreePending();
    EXPECT_EQ(cache_->objectModels.Count(), 0);
}

TEST_F(RemovalQueueTest, ClearDropsPendingEntriesUnmarkedSoTheyQueueAgain) {
    ObjectModel* model = CachedModel("cleared");
    queue_->QueueModel(model);
    queue_->QueueAnim(new AnimationEntry{});  // freed by Clear (the leak check sees it otherwise)
    queue_->Clear();
    EXPECT_EQ(queue_->PendingCount(), 0u);
    EXPECT_FALSE(Queued(model));
    EXPECT_TRUE(Listed(model)) << "Clear frees nothing that was still pending";
    queue_->QueueModel(model);
    EXPECT_EQ(queue_->PendingCount(), 1u);
    g_queueNow += 301.0;
    queue_->Update();
    queue_->FreePending();
    EXPECT_EQ(cache_->objectModels.Count(), 0);
}

// A creature type that despawns, respawns and despawns again before the pass drops its set's count to 0 twice: the
// set waits in the queue once and is freed once (a second entry freed it again). One revived by a reference queues
// again on its next drop, and so does one that Clear dropped.
TEST_F(RemovalQueueTest, AnAnimationSetDroppedTwiceWaitsAndIsFreedOnce) {
    AnimationSet* wolf = CachedSet("wolf");
    wolf->IncRefCount();
    wolf->DecRefCount();
    queue_->QueueAnimset(wolf);  // what the drop to 0 asks for
    wolf->IncRefCount();
    wolf->DecRefCount();
    queue_->QueueAnimset(wolf);
    EXPECT_EQ(queue_->PendingCount(), 1u);

    AnimationSet* bear = CachedSet("bear");
    queue_->QueueAnimset(bear);
    bear->IncRefCount();
    queue_->Update();  // popped: referenced again
    EXPECT_EQ(queue_->PendingCount(), 1u);
    bear->DecRefCount();
    queue_->QueueAnimset(bear);
    EXPECT_EQ(queue_->PendingCount(), 2u);

    AnimationSet* boar = CachedSet("boar");
    queue_->QueueAnimset(boar);
    queue_->Clear();
    queue_->QueueAnimset(wolf);
    queue_->QueueAnimset(bear);
    queue_->QueueAnimset(boar);
    EXPECT_EQ(queue_->PendingCount(), 3u);

    g_queueNow += 301.0;
    queue_->Update();
    queue_->FreePending();  // each set deleted once (the address checks see a second delete)
    EXPECT_EQ(cache_->animationSets.Count(), 0);
    EXPECT_EQ(queue_->PendingCount(), 0u);
}

TEST_F(RemovalQueueTest, LevelsAndAnimationEntries) {
    LevelLoaderHooks().refCount = [](V3DLEVEL*) { return g_levelRefs; };
    LevelLoaderHooks().free = [](V3DLEVEL*) { ++g_queueLevelsFreed; };
    int levelStorage = 0;
    auto* level = reinterpret_cast<V3DLEVEL*>(&levelStorage);
    cache_->levels.Add("lvl", level);
    queue_->QueueLevel(level);
    queue_->QueueLevel(level);  // the same level keeps one entry
    EXPECT_EQ(queue_->PendingCount(), 1u);

    // Two equal animation entries: the second is freed at once. A record without a clip counts as referenced and
    // is popped (and freed) by the next pass.
    queue_->QueueAnim(new AnimationEntry{});
    queue_->QueueAnim(new AnimationEntry{});
    EXPECT_EQ(queue_->PendingCount(), 2u);
    EXPECT_EQ(RemovalQueue::ReferenceCount({0.0, nullptr, 99}), 1) << "an unknown kind reads as referenced";

    g_queueNow += 301.0;
    queue_->Update();
    EXPECT_EQ(queue_->PendingCount(), 0u);
    EXPECT_EQ(cache_->levels.Count(), 0);
    queue_->FreePending();
    queue_->FreePending();
    EXPECT_EQ(g_queueLevelsFreed, 1);
}

// The loader thread's pass against the main thread taking and dropping references and freeing: a model that holds
// a reference is never freed (the sanitizers see a freed model touched), every model is freed exactly once.
TEST_F(RemovalQueueTest, PassRacingReferencesNeverFreesAReferencedModel) {
    static std::atomic<double> clock{0.0};
    queue_ = std::make_unique<RemovalQueue>([] { return clock.load(); });
    constexpr int kModels = 64;
    std::vector<ObjectModel*> models;
    for (int i = 0; i < kModels; ++i)
        models.push_back(CachedModel(("m" + std::to_string(i)).c_str()));
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load())
            queue_->Update();
    });
    // Each round: release every model, age them past the limit, take references back on half of them.
    for (int round = 0; round < 40; ++round) {
        for (ObjectModel* m : models)
            queue_->QueueModel(m);
        clock.store(clock.load() + 400.0);
        for (int i = round % 2; i < kModels; i += 2)
            std::atomic_ref<uint32_t>(models[i]->refWord).fetch_add(4);
        queue_->FreePending();
        // The referenced half is still alive (the sanitizers would see a freed one read here).
        for (int i = round % 2; i < kModels; i += 2) {
            EXPECT_GE(std::atomic_ref<uint32_t>(models[i]->refWord).load() >> 2, 1u);  // the loader writes it
            std::atomic_ref<uint32_t>(models[i]->refWord).fetch_sub(4);
        }
        // The other half may be freed by any later FreePending: not touched again, fresh models take their place.
        for (int i = (round + 1) % 2; i < kModels; i += 2)
            models[i] = CachedModel(("n" + std::to_string(round * kModels + i)).c_str());
    }
    stop.store(true);
    loader.join();
    clock.store(clock.load() + 400.0);
    for (ObjectModel* m : models)
        queue_->QueueModel(m);
    clock.store(clock.load() + 400.0);
    queue_->Update();
    queue_->FreePending();
    EXPECT_EQ(cache_->objectModels.Count(), 0) << "every model went through the queue and was freed once";
}

}  // namespace
