// The engine on the recording runtime: life cycle, refusals, the frame, the event queue and its threads, the add
// events' outcomes, the switches and the visualisation setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/tests/test_objects.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

// A scene manager that only writes down what the engine asks of it.
std::vector<std::string>* g_calls = nullptr;
class RecordingSceneMgr final : public IPhysicsSceneMgr {
public:
    void FetchAndVisualize(float dt, IPhysicsRender*, bool simulate) override {
        g_calls->push_back("fetch " + std::to_string(dt) + (simulate ? " on" : " off"));
    }
    void SimulateScenes(float dt, IPhysicsRender*, bool simulate) override {
        g_calls->push_back("simulate " + std::to_string(dt) + (simulate ? " on" : " off"));
    }
    bool UpdatePaging() override {
        g_calls->push_back("paging");
        return false;
    }
    void StepScenes(float dt) override { g_calls->push_back("step " + std::to_string(dt)); }
    IPhysicsScene* CreateScene(const double*, V3DSCENE*, uint32_t) override { return nullptr; }
    void DetachScene(IPhysicsScene*) override {}
    uint32_t GetSceneCount() const override { return 0; }
    IPhysicsScene* GetScene(uint32_t) const override { return nullptr; }
};

// A scene manager whose destruction (inside the engine's shutdown) posts an event.
std::vector<std::string>* g_shutdownPosts = nullptr;
class PostingSceneMgr final : public IPhysicsSceneMgr {
public:
    ~PostingSceneMgr() override {
        IPhysicsEngine::Instance()->PostEvent(new FnEvent(
            [](bool discard) { g_shutdownPosts->push_back(discard ? "discarded at once" : "run at once"); }));
    }
    void FetchAndVisualize(float, IPhysicsRender*, bool) override {}
    void SimulateScenes(float, IPhysicsRender*, bool) override {}
    bool UpdatePaging() override { return false; }
    void StepScenes(float) override {}
    IPhysicsScene* CreateScene(const double*, V3DSCENE*, uint32_t) override { return nullptr; }
    void DetachScene(IPhysicsScene*) override {}
    uint32_t GetSceneCount() const override { return 0; }
    IPhysicsScene* GetScene(uint32_t) const override { return nullptr; }
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        g_calls = &calls_;
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsSceneMgrFactory(nullptr);
        nx::SelectBackend("bullet");
        g_calls = nullptr;
    }
    static PhysicsEngineImpl* Impl() { return static_cast<PhysicsEngineImpl*>(IPhysicsEngine::Instance()); }
    static bool Init() { return IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false); }
    static void Post(std::function<void(bool)> fn) { IPhysicsEngine::Instance()->PostEvent(new FnEvent(fn)); }

    std::vector<std::string> calls_;
};

TEST_F(Engine, InitializeCreatesTheRuntimeOnceAndShutdownGivesAFreshEngine) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    EXPECT_EQ(IPhysicsEngine::Instance(), engine);
    EXPECT_FALSE(engine->IsInitialized());
    ASSERT_TRUE(Init());
    EXPECT_TRUE(engine->IsInitialized());
    EXPECT_FALSE(engine->HasHardware());
    EXPECT_FALSE(engine->IsSoftwareForced());
    EXPECT_EQ(nx::record::LogTexts({"CreatePhysicsSDK", "GetCookingLib", "initCooking"}),
              (std::vector<std::string>{
                  "CreatePhysicsSDK 0x02080100 hwPageSize 65536 hwPageMax 256 hwConvexMax 2048 flags 0x0",
                  "GetCookingLib 0x02080100", "initCooking"}));
    engine->SetTimeScale(0.5f);
    // A second call keeps the runtime (live scenes stay valid) and answers true.
    const double origin[3] = {0, 0, 0};
    IPhysicsScene* scene = engine->CreateScene(origin, nullptr, 0);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(engine->Initialize(nullptr, "", 10000.0f, true));
    EXPECT_EQ(nx::record::LogTexts({"CreatePhysicsSDK"}).size(), 1u);
    EXPECT_EQ(engine->GetScene(0), scene);
    EXPECT_FALSE(engine->IsSoftwareForced());

    engine->Shutdown();
    EXPECT_EQ(nx::record::LogTexts({"closeCooking", "releaseScene", "ReleasePhysicsSDK"}),
              (std::vector<std::string>{"releaseScene", "closeCooking", "ReleasePhysicsSDK"}));
    IPhysicsEngine* fresh = IPhysicsEngine::Instance();
    EXPECT_FALSE(fresh->IsInitialized());
    EXPECT_EQ(fresh->GetTimeScale(), 1.0f);
    EXPECT_EQ(fresh->GetSceneCount(), 0u);
    // Initialised again, on a new runtime.
    ASSERT_TRUE(Init());
    EXPECT_EQ(nx::record::LogTexts({"CreatePhysicsSDK"}).size(), 2u);
}

TEST_F(Engine, RefusedRuntimeOrCookingFailsAndTheNextCallStartsClean) {
    nx::record::RefuseCalls("CreatePhysicsSDK", 1);
    EXPECT_FALSE(Init());
    EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());
    EXPECT_EQ(IPhysicsEngine::Instance()->GetSDK(), nullptr);
    ASSERT_TRUE(Init());
    IPhysicsEngine::Instance()->Shutdown();

    nx::record::ClearLog();
    nx::record::RefuseCalls("GetCookingLib", 1);
    EXPECT_FALSE(Init());
    EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());
    // The runtime the failed call made goes first.
    nx::record::ClearLog();
    ASSERT_TRUE(Init());
    const auto log = nx::record::LogTexts({"CreatePhysicsSDK", "ReleasePhysicsSDK"});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "ReleasePhysicsSDK");

    // A scene the runtime refuses is no scene.
    nx::record::RefuseCalls("createScene", 1);
    const double origin[3] = {0, 0, 0};
    EXPECT_EQ(IPhysicsEngine::Instance()->CreateScene(origin, nullptr, 0), nullptr);
    EXPECT_EQ(IPhysicsEngine::Instance()->GetSceneCount(), 0u);
}

TEST_F(Engine, FrameOrderPauseAndTimeScale) {
    SetPhysicsSceneMgrFactory([](double) -> IPhysicsSceneMgr* { return new RecordingSceneMgr; });
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(Init());
    Post([&](bool) { calls_.push_back("event"); });
    engine->SetTimeScale(0.5f);
    engine->Update(0.25f);
    engine->UpdateScenesOnly(0.25f);
    EXPECT_EQ(calls_, (std::vector<std::string>{"fetch 0.125000 on", "event", "paging", "step 0.125000",
                                                "simulate 0.125000 on"}));
    EXPECT_EQ(engine->GetUpdateCount(), 1u);

    // Paused: neither simulated nor fetched, but the events drain, the paging runs and the objects step.
    calls_.clear();
    EXPECT_FALSE(engine->SetSimulationPaused(true));
    Post([&](bool) { calls_.push_back("event"); });
    engine->SetTimeScale(1.0f);
    engine->Update(0.5f);
    engine->UpdateScenesOnly(0.5f);
    EXPECT_EQ(calls_, (std::vector<std::string>{"fetch 0.500000 off", "event", "paging", "step 0.500000",
                                                "simulate 0.500000 off"}));
    EXPECT_EQ(engine->GetUpdateCount(), 2u);
    EXPECT_TRUE(engine->ToggleSimulation());
    EXPECT_FALSE(engine->ToggleSimulation());
}

TEST_F(Engine, EventsRunInOrderAndANestedPostRunsInside) {
    std::vector<std::string> order;
    Post([&](bool) { order.push_back("A"); });
    Post([&](bool) {
        order.push_back("B begins");
        Post([&](bool discard) { order.push_back(discard ? "nested discarded" : "nested"); });
        order.push_back("B ends");
    });
    Post([&](bool) { order.push_back("C"); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Impl()->QueuedEventCount(), 3u);
    IPhysicsEngine::Instance()->Update(1.0f / 60.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B begins", "nested", "B ends", "C"}));
    EXPECT_EQ(Impl()->QueuedEventCount(), 0u);
}

// An event may drain the queue itself (the release path drains from inside a running event): the events it runs
// there are not run again by the outer drain, and the queue takes and runs new posts afterwards. Clearing drops
// what is queued without running it.
TEST_F(Engine, ADrainFromInsideAnEventRunsEachEventOnce) {
    std::vector<std::string> order;
    Post([&](bool) { order.push_back("A"); });
    Post([&](bool) {
        order.push_back("B drains");
        Impl()->DrainEvents(false);
        order.push_back("B ends");
    });
    Post([&](bool) { order.push_back("C"); });
    Post([&](bool) { order.push_back("D"); });
    Impl()->DrainEvents(false);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B drains", "C", "D", "B ends"}));
    EXPECT_EQ(Impl()->QueuedEventCount(), 0u);

    order.clear();
    Post([&](bool) { order.push_back("E"); });
    Post([&](bool) { order.push_back("F"); });
    EXPECT_EQ(Impl()->QueuedEventCount(), 2u);
    Impl()->DrainEvents(false);
    EXPECT_EQ(order, (std::vector<std::string>{"E", "F"}));

    order.clear();
    Post([&](bool) { order.push_back("dropped"); });
    Post([&](bool) { order.push_back("dropped too"); });
    Impl()->ClearEventQueue();
    EXPECT_EQ(Impl()->QueuedEventCount(), 0u);
    Post([&](bool) { order.push_back("G"); });
    Impl()->DrainEvents(false);
    EXPECT_EQ(order, (std::vector<std::string>{"G"}));
}

TEST_F(Engine, PostsFromFourThreadsDuringDrainsRunOnceEachInOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // written by the draining (main) thread only
    std::atomic<int> running{kThreads};
    // The engine is made on the main thread (Instance is not for a first use from several threads).
    IPhysicsEngine::Instance();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                Post([&seen, t, i](bool discard) {
                    if (!discard)
                        seen[t].push_back(i);
                });
            --running;
        });
    while (running > 0)
        IPhysicsEngine::Instance()->Update(1.0f / 60.0f);
    for (std::thread& thread : threads)
        thread.join();
    IPhysicsEngine::Instance()->Update(1.0f / 60.0f);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << t;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

// The world posts while it holds its own locks (the object registry deletes an object, which posts its removal), and
// an event may take such a lock while it runs: no event runs under the queue's lock, so another thread can post
// while an event runs. (Under the queue's lock, an event waiting for a lock whose holder posts would wait for good.)
TEST_F(Engine, AnotherThreadPostsWhileAnEventRuns) {
    IPhysicsEngine::Instance();
    std::atomic<bool> posted{false};
    bool postedWhileRunning = false, laterRan = false;
    std::thread poster;
    Post([&](bool) {
        poster = std::thread([&] {
            Post([&](bool) { laterRan = true; });
            posted.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!posted.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        postedWhileRunning = posted.load();
    });
    Impl()->DrainEvents(false);
    poster.join();
    Impl()->DrainEvents(false);
    EXPECT_TRUE(postedWhileRunning) << "the post waited for the running event";
    EXPECT_TRUE(laterRan);
    EXPECT_EQ(Impl()->QueuedEventCount(), 0u);
}

TEST_F(Engine, ShutdownDiscardsQueuedEventsAndThenRunsPostsAtOnce) {
    SetPhysicsSceneMgrFactory([](double) -> IPhysicsSceneMgr* { return new PostingSceneMgr; });
    ASSERT_TRUE(Init());
    std::vector<std::string> order;
    g_shutdownPosts = &order;
    Post([&](bool discard) { order.push_back(discard ? "discarded" : "run"); });
    // The debugger connection is queued and connects nothing in the shutdown drain.
    EXPECT_FALSE(IPhysicsEngine::Instance()->ConnectVRD(""));
    IPhysicsEngine::Instance()->Shutdown();
    g_shutdownPosts = nullptr;
    // Queued: discarded by the first drain; posted while the scene manager goes (the runtime still up): run at once.
    EXPECT_EQ(order, (std::vector<std::string>{"discarded", "run at once"}));
    EXPECT_TRUE(nx::record::LogTexts({"debugger."}).empty());
}

// ---- Add events --------------------------------------------------------------------------------------------------

class Outcomes final : public IPhysicsHandleNotify<IPhysicsTrigger> {
public:
    void Notify(uint32_t* handle, uint32_t outcome) override {
        handles.push_back(*handle);
        outcomes.push_back(outcome);
    }
    std::vector<uint32_t> handles;
    std::vector<uint32_t> outcomes;
};

struct AddCase {
    const char* name;
    bool accept;
    bool withSink;
    bool discard;
    bool stale;
    int outcome;  // -1: no notification
    bool survives;
};

// One row; a missing notification stops that row only.
void OutcomeAndOwnership(const AddCase& c) {
    int deaths = 0;
    auto* trigger = new TestTrigger(3, c.accept, &deaths);
    const uint32_t handle = PhysicsHandleMgr<IPhysicsTrigger>::Add(trigger);
    if (c.stale)
        PhysicsHandleMgr<IPhysicsTrigger>::Release(handle);
    Outcomes sink;
    auto record = std::make_unique<CreationRecord>();
    CreationRecord* raw = record.get();
    AddHandleEvent<IPhysicsTrigger> event(handle, std::move(record), c.withSink ? &sink : nullptr);
    event.SetScene(reinterpret_cast<IPhysicsScene*>(0x40));
    EXPECT_EQ(raw->scene, reinterpret_cast<IPhysicsScene*>(0x40));
    event.Execute(c.discard);
    if (c.outcome < 0) {
        EXPECT_TRUE(sink.outcomes.empty());
    } else {
        ASSERT_EQ(sink.outcomes.size(), 1u);
        EXPECT_EQ(sink.outcomes[0], static_cast<uint32_t>(c.outcome));
    }
    EXPECT_EQ(deaths, c.survives ? 0 : 1);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsTrigger>::IsValid(handle), c.survives && !c.stale);
    if (c.survives) {
        EXPECT_EQ(trigger->adds, c.discard || c.stale ? 0 : 1);
    }
    if (c.survives) {
        if (!c.stale)
            PhysicsHandleMgr<IPhysicsTrigger>::Release(handle);
        delete trigger;
    }
}

const AddCase kAddCases[] = {
    {"AddedWithSink", true, true, false, false, kEventAdded, true},
    {"AddedWithoutSink", true, false, false, false, -1, true},
    {"RefusedWithSinkKeepsTheObject", false, true, false, false, kEventRefused, true},
    {"RefusedWithoutSinkDestroys", false, false, false, false, -1, false},
    {"StaleHandleCountsAsAdded", true, true, false, true, kEventAdded, true},
    {"DiscardedWithSink", true, true, true, false, kEventDiscarded, true},
    {"DiscardedWithoutSinkDestroys", true, false, true, false, -1, false},
};

TEST(AddEvents, OutcomeAndOwnership) {
    for (const AddCase& c : kAddCases) {
        SCOPED_TRACE(c.name);
        OutcomeAndOwnership(c);
    }
}

TEST(PointerAddEvent, RefusedObjectIsDeletedDiscardedOneToo) {
    int deaths = 0;
    AddEvent<IPhysicsVehicleInstance> refused(new TestVehicle(10, false, &deaths), nullptr, nullptr);
    refused.Execute(false);
    EXPECT_EQ(deaths, 1);
    auto* kept = new TestVehicle(10, true, &deaths);
    AddEvent<IPhysicsVehicleInstance> added(kept, nullptr, nullptr);
    added.Execute(false);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(kept->IsInScene());
    RemoveEvent<IPhysicsVehicleInstance> discardedRemove(kept);
    discardedRemove.Execute(true);
    EXPECT_EQ(deaths, 1);
    RemoveEvent<IPhysicsVehicleInstance> remove(kept);
    remove.Execute(false);
    EXPECT_EQ(deaths, 2);
    AddEvent<IPhysicsVehicleInstance> discarded(new TestVehicle(10, true, &deaths), nullptr, nullptr);
    discarded.Execute(true);
    EXPECT_EQ(deaths, 3);
}

// ---- Switches and setters ----------------------------------------------------------------------------------------

struct SetterCase {
    void (IPhysicsEngine::*setter)(float);
    int parameter;  // -1: none
};

TEST_F(Engine, VisualizationSettersPostTheirParameter) {
    ASSERT_TRUE(Init());
    IPhysicsEngine* e = IPhysicsEngine::Instance();
    const SetterCase cases[] = {
        {&IPhysicsEngine::SetVisualizeWorldAxes, 10},          {&IPhysicsEngine::SetVisualizeActorAxes, 37},
        {&IPhysicsEngine::SetVisualizeBodyAxes, 11},           {&IPhysicsEngine::SetVisualizeBodyMassAxes, 12},
        {&IPhysicsEngine::SetVisualizeJointLocalAxes, 27},     {&IPhysicsEngine::SetVisualizeJointWorldAxes, 28},
        {&IPhysicsEngine::SetVisualizeCollisionAxes, 40},      {&IPhysicsEngine::SetVisualizeBodyLinVelocity, 13},
        {&IPhysicsEngine::SetVisualizeBodyAngVelocity, 14},    {&IPhysicsEngine::SetVisualizeBodyJointGroups, 22},
        {&IPhysicsEngine::SetVisualizeJointLimits, 29},        {&IPhysicsEngine::SetVisualizeFluidEmitters, 52},
        {&IPhysicsEngine::SetVisualizeFluidPosition, 53},      {&IPhysicsEngine::SetVisualizeFluidPackets, 57},
        {&IPhysicsEngine::SetVisualizeContactPoint, 33},       {&IPhysicsEngine::SetVisualizeContactNormal, 34},
        {&IPhysicsEngine::SetVisualizeContactError, 35},       {&IPhysicsEngine::SetVisualizeContactForce, 36},
        {&IPhysicsEngine::SetVisualizeCollisionAabbs, 38},     {&IPhysicsEngine::SetVisualizeCollisionShapes, 39},
        {&IPhysicsEngine::SetVisualizeCollisionCompounds, 41}, {&IPhysicsEngine::SetVisualizeCollisionVNormals, 42},
        {&IPhysicsEngine::SetVisualizeCollisionFNormals, 43},  {&IPhysicsEngine::SetVisualizeCollisionEdges, 44},
        {&IPhysicsEngine::SetVisualizeCollisionSpheres, 45},   {&IPhysicsEngine::SetVisualizeNothing, -1},
        {&IPhysicsEngine::SetVisualizeCollisionCcd, 50},       {&IPhysicsEngine::SetVisualizeCollisionSkeletons, 51},
        {&IPhysicsEngine::SetVisualizeClothMesh, 63},          {&IPhysicsEngine::SetVisualizeClothSleep, 67},
        {&IPhysicsEngine::SetVisualizeClothTearing, 81},       {&IPhysicsEngine::SetVisualizeClothAttachment, 82},
        {&IPhysicsEngine::SetVisualizeSoftBodyMesh, 83},       {&IPhysicsEngine::SetVisualizeSoftBodySleep, 86},
    };
    for (const SetterCase& c : cases) {
        nx::record::ClearLog();
        (e->*c.setter)(1.5f);
        EXPECT_TRUE(nx::record::LogTexts({"setParameter"}).empty());  // posted, not run
        e->Update(1.0f / 60.0f);
        const auto log = nx::record::LogTexts({"setParameter"});
        if (c.parameter < 0) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u) << c.parameter;
            EXPECT_EQ(log[0], "setParameter " + std::to_string(c.parameter) + " 1.5");
        }
    }
    // The scale also switches debug drawing.
    EXPECT_FALSE(e->IsDebugRenderEnabled());
    EXPECT_TRUE(e->GetDebugRenderMethod());
    e->SetVisualizationScale(2.0f);
    EXPECT_TRUE(e->IsDebugRenderEnabled());
    nx::record::ClearLog();
    e->Update(1.0f / 60.0f);
    EXPECT_EQ(nx::record::LogTexts({"setParameter"}), (std::vector<std::string>{"setParameter 9 2"}));
    e->SetVisualizationScale(0.0f);
    EXPECT_FALSE(e->IsDebugRenderEnabled());
    e->SetDebugRenderMethod(false);
    EXPECT_FALSE(e->GetDebugRenderMethod());
}

TEST_F(Engine, SmallSwitchesAndCounters) {
    ASSERT_TRUE(Init());
    IPhysicsEngine* e = IPhysicsEngine::Instance();
    EXPECT_EQ(e->NextPreloadedId(), -1);
    EXPECT_EQ(e->NextPreloadedId(), -2);
    EXPECT_EQ(e->NextPreloadedId(), -3);
    auto* object = reinterpret_cast<V3DOBJECT*>(0x1000);
    EXPECT_FALSE(e->IsSceneObjectRegistered(object));
    e->RegisterSceneObject(object);
    EXPECT_TRUE(e->IsSceneObjectRegistered(object));
    e->UnregisterSceneObject(object);
    EXPECT_FALSE(e->IsSceneObjectRegistered(object));

    e->PostVisualize(5, true);
    EXPECT_FALSE(Impl()->GroupVisualized(5));
    e->Update(1.0f / 60.0f);
    EXPECT_TRUE(Impl()->GroupVisualized(5));

    // The debugger never connects; the debug camera goes to the first scene's space.
    EXPECT_FALSE(e->ConnectVRD(""));
    e->Update(1.0f / 60.0f);
    EXPECT_EQ(nx::record::LogTexts({"debugger."}),
              (std::vector<std::string>{"debugger.connect localhost 5425 0xffffffff"}));
    EXPECT_FALSE(e->IsVRDConnected());
    const double origin[3] = {100.7, 200.2, -300.5};
    ASSERT_NE(e->CreateScene(origin, nullptr, 2), nullptr);
    const float from[3] = {1100, 200, -301};
    const float to[3] = {100, 300, -301};
    const float up[3] = {0, 0, 1};
    e->SetDebugCamera(from, to, up);
    const DebugCamera& camera = Impl()->DebugCameraRecord();
    EXPECT_NEAR(camera.origin.x, 10.0f, 1e-4f);  // (1100 - floor(100.7)) x 0.01
    EXPECT_NEAR(camera.origin.y, 0.0f, 1e-4f);
    EXPECT_NEAR(camera.target.y, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.origin.z, 0.0f, 1e-4f);
}

}  // namespace

namespace {

// A small recycled event: Keep 2 blocks; each run adds its value to a sum.
class CountedEvent final : public IPhysicsEvent, public RecycledEvent<CountedEvent, 2> {
public:
    CountedEvent(int* sum, int value) : sum_(sum), value_(value) {}
    void Execute(bool discard) override {
        if (!discard)
            *sum_ += value_;
    }

private:
    int* sum_;
    int value_;
};

}  // namespace

// A recycled event class gives a deleted event's block to its next event (deleted through the interface, as the
// engine's drain deletes), keeps no more than its bound, and an event in a reused block runs as a fresh one.
TEST(RecycledEventTest, ReusesFreedBlocksUpToItsBound) {
    int sum = 0;
    // The class's store outlives the test (a repeated run finds the blocks the last one kept): take them out and
    // give them straight back to the heap (handed back under another size, which the store never keeps), so the
    // store starts empty.
    while (CountedEvent::KeptBlocks() > 0)
        CountedEvent::operator delete(CountedEvent::operator new(sizeof(CountedEvent)), 0);
    IPhysicsEvent* first = new CountedEvent(&sum, 1);
    void* const firstBlock = first;
    delete first;
    EXPECT_EQ(CountedEvent::KeptBlocks(), 1u);
    IPhysicsEvent* second = new CountedEvent(&sum, 10);
    EXPECT_EQ(static_cast<void*>(second), firstBlock) << "the freed block is reused";
    EXPECT_EQ(CountedEvent::KeptBlocks(), 0u);
    second->Execute(false);
    EXPECT_EQ(sum, 10);
    IPhysicsEvent* more[4] = {second, new CountedEvent(&sum, 0), new CountedEvent(&sum, 0), new CountedEvent(&sum, 0)};
    for (IPhysicsEvent* e : more)
        delete e;
    EXPECT_EQ(CountedEvent::KeptBlocks(), 2u) << "blocks past the bound go back to the heap";
    // The form that answers null instead of throwing takes kept blocks too, and gives them back alike.
    IPhysicsEvent* quiet = new (std::nothrow) CountedEvent(&sum, 100);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(CountedEvent::KeptBlocks(), 1u);
    quiet->Execute(false);
    EXPECT_EQ(sum, 110);
    delete quiet;
    EXPECT_EQ(CountedEvent::KeptBlocks(), 2u);
}
