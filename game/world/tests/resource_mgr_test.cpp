// The background loader's object road with a fake asset source and a real loader thread: per-frame bounds, level
// objects with their map files, removals racing loads, failures, and a randomised run of adds, removals, completions
// and resets in which every model is freed exactly once by the removal queue (the sanitizers check the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/event_listener.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"
#include "game/world/resource_mgr.h"
#include "platform/os/temp_dir.h"
#include "scene/v3d_object.h"

namespace {

std::atomic<double> g_mgrNow{0.0};
double MgrClock() { return g_mgrNow.load(); }

std::atomic<bool> g_gate{true};        // loads wait while false
std::atomic<int> g_jitter{0};          // yields per load
std::atomic<int> g_loadsBegun{0};
std::mutex g_placedLock;
std::multiset<std::pair<uint32_t, uint16_t>> g_placed;  // (UID low, model id)
int g_levelStorage = 0;
std::vector<std::unique_ptr<ObjectModel>> g_levelModels;

bool HasDef(int32_t id) { return id > 0; }
ObjectModel* Cached(int32_t id) { return id >= 1000 ? new ObjectModel : nullptr; }
ObjectModel* Load(int32_t id) {
    ++g_loadsBegun;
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
// Actors: definitions 1-99 exist ("hmm" pinned for 20-29, "crits" for 30, a rigged vehicle of "vehicles" for 32,
// animations missing for 66); character
// models stay with the cache (only object models go to the removal queue); bolt-on 13 is missing.
std::atomic<bool> g_boltonGate{true};
std::vector<std::unique_ptr<ObjectModel>> g_actorModels;
std::multiset<uint32_t> g_mgrPlacedActors;
ObjectDef g_defs[100];
const ObjectDef* ActorDefinition(int32_t id) {
    if (id <= 0 || id >= 100)
        return nullptr;
    ObjectDef& d = g_defs[id];
    std::snprintf(d.type, sizeof d.type, "%s", id >= 20 && id < 30 ? "hmm" : "orc");
    std::snprintf(d.category, sizeof d.category, "%s", id == 30 ? "crits" : id == 32 ? "vehicles" : "people");
    if (id == 32)
        std::snprintf(d.fileName, sizeof d.fileName, "%s", "vehicles\\cart\\cart.v3c");
    return &d;
}
bool Pinned(const char* name) { return std::strcmp(name, "hmm") == 0; }
ObjectModel* LoadActorModel(int32_t) {
    while (!g_gate.load())
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(g_placedLock);
    return g_actorModels.emplace_back(std::make_unique<ObjectModel>()).get();
}
bool ActorAnimations(const char*, int32_t id, bool, ObjectModel*, AnimationSet** out) {
    *out = nullptr;
    return id != 66;
}
void PlaceActor(Actor* actor, AnimationSet*, V3DSCENE*) { g_mgrPlacedActors.insert(actor->uid.low); }
ObjectModel* LoadBolton(int32_t id, const char*, bool, ObjectDef* data) {
    while (!g_boltonGate.load())
        std::this_thread::yield();
    data->id = id;
    return id == 13 ? nullptr : new ObjectModel;
}

// A character that records what it is equipped with.
class EquippedActor : public Actor {
public:
    explicit EquippedActor(const UID& uid) : Actor(uid, kEntityCharacter, true) {}
    void SetEquipment(int slot, const ObjectDef* def, ObjectModel* record) override {
        equipped.push_back({slot, def ? def->id : 0});
        (void)record;
    }
    std::vector<std::pair<int, int32_t>> equipped;
};
int g_charactersMade = 0;

V3DLEVEL* LoadLevel(const char* name, WorldObject*) {
    return std::strcmp(name, "nowhere") ? reinterpret_cast<V3DLEVEL*>(&g_levelStorage) : nullptr;
}
// The scene object the fake placement gives (none when null), and the objects it gave it to.
V3DOBJECT* g_sceneObject = nullptr;
std::vector<WorldObject*> g_given;
void Place(WorldObject* object, V3DSCENE*) {
    std::lock_guard<std::mutex> lock(g_placedLock);
    g_placed.insert({object->uid.low, uint16_t(object->modelId)});
    if (g_sceneObject) {
        object->sceneObject = g_sceneObject;
        g_given.push_back(object);
    }
}

class ResourceMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        g_mgrNow = 1000.0;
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
        source.actorDefinition = &ActorDefinition;
        source.pinnedSkeleton = &Pinned;
        source.loadActorModel = &LoadActorModel;
        source.animationSet = &ActorAnimations;
        source.placeActor = &PlaceActor;
        source.loadBolton = &LoadBolton;
        g_boltonGate = true;
        g_mgrPlacedActors.clear();
        g_charactersMade = 0;
        mgr_ = new ResourceMgr(&MgrClock, source);
        RegisterLoaderHooks();
        ASSERT_TRUE(mgr_->StartLoaderThread());
        WaitFor([&] { return mgr_->Running(); });
    }
    void TearDown() override {
        mgr_->RequestLoaderStop();
        EXPECT_TRUE(mgr_->JoinLoaderThread(5000));
        mgr_->Reset();
        if (world_) {
            // The world's own reset keeps models in the cache; the fakes have none, so they go the removal way.
            std::vector<WorldObject*> objects;
            world_->objects.ForEach([&](WorldObject* o) { objects.push_back(o); });
            for (WorldObject* o : objects)
                world_->RemoveObject(o);
            std::vector<Actor*> actors;
            world_->characters.ForEachWithPlayer(nullptr, [&](Actor* a) { actors.push_back(a); });
            for (Actor* a : actors)
                world_->RemoveCharacter(a);
            world_.reset();
            SetGameWorld(nullptr);
        }
        // Every model dropped by now sits in the removal queue: past its 300 s it is freed (once).
        g_mgrNow = g_mgrNow.load() + 301.0;
        mgr_->LoaderPass();
        mgr_->Removals().FreePending();
        EXPECT_EQ(mgr_->Removals().PendingCount(), 0u);
        ResourceMgr::DeleteInstance();
        g_levelModels.clear();
        g_actorModels.clear();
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

    void MakeWorld() {
        world_ = std::make_unique<GameWorld>();
        SetGameWorld(world_.get());
    }
    Actor* AddActor(uint32_t low, int32_t definition, uint32_t flags = 0, int16_t slot = -1) {
        CharacterAddRequest r;
        r.definitionId = definition;
        r.flags = flags;
        r.slot = slot;
        return mgr_->AddCharacter(UID{low, 7}, r);
    }
    // The log lines written while fn runs.
    template <class F>
    std::string Logged(F fn) {
        os::TempDir dir("loaderlog");
        const std::string path = dir.path() + "/log.txt";
        LogSetLevel(12);
        LogOpenFile(path.c_str());
        fn();
        LogCloseFile();
        LogSetLevel(0);
        return dir.Read("log.txt");
    }

    std::unique_ptr<GameWorld> world_;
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

// An object placed in the world with a scene object is announced to the world's listeners (a level object's map loads
// then); one placed without a scene object is not.
TEST_F(ResourceMgrTest, PlacedSceneObjectsAreAnnouncedToTheWorldsListeners) {
    struct Heard : EventListener {
        std::vector<void*> objects;
        bool OnEvent(ListenerEvent*& event) override {
            if (event && event->source == EventSource::World && event->kind == kListenerEventSceneObjectReady)
                objects.push_back(event->object);
            return false;
        }
    } heard;
    MakeWorld();
    V3DOBJECT sceneObject{};
    Add(1, 1001);
    Frame();
    g_sceneObject = &sceneObject;
    Add(2, 1002);
    Frame();
    g_sceneObject = nullptr;
    EXPECT_EQ(heard.objects, std::vector<void*>{&sceneObject});
    // Not a real scene's: the objects must not delete it.
    for (WorldObject* o : g_given)
        o->sceneObject = nullptr;
    g_given.clear();
}

// Built at once: a plain object with a definition gets its model (cached, or loaded on the calling thread) and is
// placed before the call returns, named as asked and queued nowhere; a level object, a model id without a definition
// and a model that does not load give nothing.
TEST_F(ResourceMgrTest, ObjectsBuiltAtOnceArePlacedBeforeTheCallReturns) {
    struct Row {
        uint32_t low;
        int32_t model;
        uint32_t flags;
        bool built;
    };
    const Row rows[] = {{1, 1001, 0, true}, {2, 5, 0, true}, {3, 0, 0, false}, {4, 13, 0, false}, {5, 900, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        g_placed.clear();
        ObjectAddRequest r;
        r.modelId = row.model;
        r.flags = row.flags;
        r.name = "Chair";
        r.position[0] = 7.0;
        WorldObject* object = mgr_->BuildObjectNow(UID{row.low, 1}, r, scene_);
        EXPECT_EQ(object != nullptr, row.built);
        EXPECT_EQ(mgr_->ObjectsToLoad() + mgr_->ObjectsLoaded(), 0);
        if (!object) {
            EXPECT_TRUE(g_placed.empty());
            continue;
        }
        EXPECT_EQ(g_placed, (std::multiset<std::pair<uint32_t, uint16_t>>{{row.low, uint16_t(row.model)}}));
        EXPECT_STREQ(object->name, "Chair");
        EXPECT_NE(object->model, nullptr);
        EXPECT_EQ(object->kind, kEntityObject);
        object->SetModelRecord(nullptr);  // the model goes the removal way, as the world's removal sends it
        delete object;
    }
}

// Random frames of adds, removals, completions and resets against jittered loads, without a world and with one
// (characters, creatures and bolt-ons too): each object is placed at most once and deleted once, each model freed
// once (the leak and address checks fail otherwise).
TEST_F(ResourceMgrTest, RandomisedFramesAgainstTheLoaderThread) {
    for (const bool withWorld : {false, true}) {
        SCOPED_TRACE(withWorld ? "with a world" : "without a world");
        if (withWorld)
            MakeWorld();
        g_placed.clear();
        std::mt19937 random(62);
        uint32_t next = 1;
        for (int frame = 0; frame < 300; ++frame) {
            g_jitter = int(random() % 200);
            for (int k = int(random() % 4); k > 0; --k)
                Add(next++, (random() % 3 == 0) ? 1000 + int32_t(random() % 50) : 1 + int32_t(random() % 20));
            for (int k = int(random() % 3); k > 0 && next > 1; --k)
                mgr_->RemoveObject(UID{1 + uint32_t(random() % (next - 1)), 1});
            if (withWorld) {
                const uint32_t actor = 1 + uint32_t(random() % 40);
                if (random() % 2)
                    AddActor(actor, random() % 4 == 0 ? 1031 : int32_t(1 + random() % 40),
                             random() % 4 == 0 ? 0x200 : 0);
                else
                    mgr_->RemoveCharacter(UID{1 + uint32_t(random() % 40), 7});
                if (Actor* a = world_->FindCharacter(UID{actor, 7}))
                    a->SetBolton(int(random() % 32), int32_t(random() % 20));
            }
            Frame();
            if (frame % 97 == 96)
                mgr_->Reset();
            g_mgrNow = g_mgrNow.load() + 2.0;
        }
        for (const auto& placed : g_placed)
            EXPECT_EQ(g_placed.count(placed), 1u) << "UID low " << placed.first;
    }
}


// Characters enter the world when added and get their models on the main thread, ten a frame; the factory makes a
// Character for pinned skeletons and the local player; an unknown definition makes nothing; a UID the world holds
// comes back as it is.
TEST_F(ResourceMgrTest, CharactersRegisterAtOnceAndCompleteTenAFrame) {
    MakeWorld();
    LoaderHookTable().createCharacter = [](const UID& uid) -> Actor* {
        ++g_charactersMade;
        return new EquippedActor(uid);
    };
    LoaderHookTable().playerUid = [](UID* out) {
        *out = UID{5, 7};
        return true;
    };
    EXPECT_EQ(AddActor(100, 0), nullptr);  // no definition
    g_gate = false;
    std::vector<Actor*> added;
    for (uint32_t i = 1; i <= 11; ++i)
        added.push_back(AddActor(i, i == 3 ? 21 : int32_t(i), 0, int16_t(i)));
    ASSERT_EQ(added.size(), 11u);
    for (Actor* a : added) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(world_->FindCharacter(a->uid), a);
        EXPECT_EQ(a->model, nullptr);
    }
    EXPECT_EQ(world_->FindCharacterBySlot(4), added[3]);
    // The skeleton (the definition's type) names the ragdoll description a death looks for.
    EXPECT_EQ(added[0]->skeletonName, "orc");
    EXPECT_EQ(added[2]->skeletonName, "hmm");
    EXPECT_EQ(g_charactersMade, 2) << "the pinned skeleton (UID 3) and the local player (UID 5)";
    EXPECT_NE(dynamic_cast<EquippedActor*>(added[2]), nullptr);
    EXPECT_FALSE(mgr_->IsLoadingDone());
    const std::string log = Logged([&] { EXPECT_EQ(AddActor(4, 4, 0, 40), added[3]); });
    EXPECT_NE(log.find("Char already exists!"), std::string::npos);
    EXPECT_EQ(world_->FindCharacterBySlot(40), added[3]);
    EXPECT_EQ(world_->FindCharacterBySlot(4), nullptr);
    g_gate = true;
    WaitFor([&] { return mgr_->ActorsToLoad() == 0 && mgr_->ActorsLoaded() == 11; });
    EXPECT_TRUE(mgr_->IsLoadingDone());
    Frame();
    EXPECT_EQ(g_mgrPlacedActors.size(), 10u);
    Frame();
    EXPECT_EQ(g_mgrPlacedActors.size(), 11u);
    for (Actor* a : added)
        EXPECT_NE(a->model, nullptr);

    // A definition whose animations must be rebuilt but cannot be drops its actor; a creature of "crits" is
    // class 1; an object-model actor with a cached model skips the loader.
    Actor* dropped = AddActor(66, 66);
    Actor* crit = AddActor(30, 30, 0x100);
    Actor* cached = AddActor(31, 1031, 0x200);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(crit->actorClass, 1u);
    // A rigged vehicle ("vehicles", class 2) is set up with its definition: its suspension clips come from the
    // definition's folder.
    static std::vector<std::string> clips;
    clips.clear();
    const auto savedClips = ActorLink().loadSuspensionAnimation;
    ActorLink().loadSuspensionAnimation = [](const char* path) -> V3DANIM* {
        clips.emplace_back(path);
        return nullptr;
    };
    Actor* rig = AddActor(32, 32, 0x100);
    ActorLink().loadSuspensionAnimation = savedClips;
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->actorClass, 2u);
    EXPECT_NE(rig->suspension, nullptr);
    EXPECT_EQ(clips,
              (std::vector<std::string>{"vehicles\\cart\\anim\\susp_fl.v3b", "vehicles\\cart\\anim\\susp_fr.v3b",
                                        "vehicles\\cart\\anim\\susp_rl.v3b", "vehicles\\cart\\anim\\susp_rr.v3b"}));
    EXPECT_EQ(cached->kind, kEntityObject);
    EXPECT_EQ(cached->skeletonName, "") << "a model-only actor has no skeleton";
    (void)dropped;
    WaitFor([&] { return mgr_->ActorsToLoad() == 0; });
    Frame();
    EXPECT_EQ(world_->FindCharacter(UID{66, 7}), nullptr);
    EXPECT_EQ(g_mgrPlacedActors.count(30), 1u);
    EXPECT_EQ(g_mgrPlacedActors.count(31), 1u);
    EXPECT_EQ(g_mgrPlacedActors.count(32), 1u);
}

// Removal: out of the registry at once, deleted only while no actor loads and after its pending bolt-on; a re-add
// while it waits takes it back. Bolt-ons are attached on the main thread to the character their UID names; a
// missing model drops its request.
TEST_F(ResourceMgrTest, CharacterRemovalWaitsForLoadsAndBoltons) {
    MakeWorld();
    LoaderHookTable().createCharacter = [](const UID& uid) -> Actor* { return new EquippedActor(uid); };
    auto* a = dynamic_cast<EquippedActor*>(AddActor(1, 20));
    ASSERT_NE(a, nullptr);
    WaitFor([&] { return mgr_->ActorsToLoad() == 0; });
    Frame();
    ASSERT_NE(a->model, nullptr);

    a->SetBolton(27, 500);  // not cached: queued
    a->SetBolton(28, 13);   // missing: dropped
    WaitFor([&] { return mgr_->BoltonsQueued() == 1; });
    Frame();
    EXPECT_EQ(a->equipped, (std::vector<std::pair<int, int32_t>>{{27, 500}}));

    g_gate = false;
    AddActor(2, 2);  // the loader holds it
    mgr_->RemoveCharacter(a->uid);
    EXPECT_EQ(world_->FindCharacter(a->uid), nullptr);
    Frame();
    EXPECT_EQ(mgr_->ActorsAwaitingRemoval(), 1) << "no actor is removed while one loads";
    std::string log = Logged([&] { EXPECT_EQ(AddActor(1, 20, 0, 9), a); });
    EXPECT_NE(log.find("Char was in DeQueue!"), std::string::npos);
    EXPECT_EQ(world_->FindCharacterBySlot(9), a);
    EXPECT_EQ(mgr_->ActorsAwaitingRemoval(), 0);

    g_boltonGate = false;
    a->SetBolton(26, 501);
    mgr_->RemoveCharacter(a->uid);
    g_gate = true;
    WaitFor([&] { return mgr_->ActorsToLoad() == 0; });
    Frame();  // actor 2 completes; a waits for its bolt-on
    Frame();
    EXPECT_EQ(mgr_->ActorsAwaitingRemoval(), 1) << "a pending bolt-on delays the removal";
    EXPECT_EQ(a->equipped.size(), 1u);
    g_boltonGate = true;
    log = Logged([&] {
        WaitFor([&] {
            Frame();
            return mgr_->ActorsAwaitingRemoval() == 0;
        });
    });
    EXPECT_EQ(mgr_->BoltonsQueued(), 0);
    EXPECT_NE(log.find("Removing Actor ID Low=1"), std::string::npos);
    EXPECT_EQ(world_->characters.Count(), 1u);
}

// The local player is not in the world's registry, yet wears the bolt-ons its slot's messages list; an actor that is
// neither registered nor the player gets nothing.
EquippedActor* g_localPlayer = nullptr;
TEST_F(ResourceMgrTest, TheLocalPlayerWearsItsLoadedBoltons) {
    MakeWorld();
    EquippedActor player(UID{5, 7});
    EquippedActor stranger(UID{6, 7});
    g_localPlayer = &player;
    PlayerLink().instance = [] { return static_cast<Actor*>(g_localPlayer); };
    player.SetBolton(27, 500);
    stranger.SetBolton(27, 501);
    WaitFor([&] {
        Frame();
        return mgr_->BoltonsQueued() == 0;
    });
    EXPECT_EQ(player.equipped, (std::vector<std::pair<int, int32_t>>{{27, 500}}));
    EXPECT_TRUE(stranger.equipped.empty());
    g_localPlayer = nullptr;
}

// Objects: one in loading state 2 stays queued for removal until the state changes; a requeued level object loads
// again and stays registered; the dump lists every registered object.
TEST_F(ResourceMgrTest, ObjectsKeptFromRemovalRequeuedAndDumped) {
    MakeWorld();
    Add(1, 1001);
    Add(2, 900, 1, "town:2");
    WaitFor([&] { return mgr_->ObjectsToLoad() == 0; });
    Frame();
    Frame();
    WorldObject* plain = world_->FindObject(UID{1, 1});
    WorldObject* level = world_->FindObject(UID{2, 1});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->levelName, "town");
    EXPECT_EQ(level->levelNumber, 2);

    plain->loadingState = ResourceMgr::kKeepFromRemoval;
    mgr_->RemoveObject(UID{1, 1});
    Frame();
    Frame();
    EXPECT_EQ(world_->FindObject(UID{1, 1}), plain);
    EXPECT_EQ(mgr_->ObjectsAwaitingRemoval(), 1);
    plain->loadingState = 0;
    Frame();
    EXPECT_EQ(world_->FindObject(UID{1, 1}), nullptr);

    g_placed.clear();
    mgr_->RequeueObject(level, 1);
    WaitFor([&] { return mgr_->ObjectsToLoad() == 0; });
    Frame();
    EXPECT_EQ(g_placed.count({2, 900}), 1u);
    EXPECT_EQ(world_->FindObject(UID{2, 1}), level);
    EXPECT_FALSE(level->IsBuiltInPlace());
    EXPECT_EQ(world_->objects.Count(), 1u) << "reloaded in place, not registered twice";

    const std::string log = Logged([&] { mgr_->DumpObjects(); });
    EXPECT_NE(log.find("Object[  900] UID(     1,       2) refcount|"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(113, '+')), std::string::npos);
}

// A slot names one character: a newcomer in a held slot removes the previous holder from the world (left there, it
// would be a character no message can name), also when the newcomer is one coming back from its removal.
TEST_F(ResourceMgrTest, ACharacterTakingAHeldSlotRemovesItsHolder) {
    MakeWorld();
    Actor* first = AddActor(1, 1, 0, 40);
    Actor* second = AddActor(2, 2, 0, 40);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(world_->FindCharacterBySlot(40), second);
    EXPECT_EQ(world_->FindCharacter(first->uid), nullptr);
    EXPECT_EQ(mgr_->ActorsAwaitingRemoval(), 1);
    EXPECT_EQ(AddActor(2, 2, 0, 40), second) << "the holder itself keeps its slot";
    EXPECT_EQ(mgr_->ActorsAwaitingRemoval(), 1);

    Actor* third = AddActor(3, 3, 0, 41);
    EXPECT_EQ(AddActor(1, 1, 0, 41), first);  // back from its removal, into a held slot
    EXPECT_EQ(world_->FindCharacterBySlot(41), first);
    EXPECT_EQ(world_->FindCharacter(third->uid), nullptr);
    mgr_->RemoveCharacter(second->uid);
    WaitFor([&] {
        Frame();
        return mgr_->ActorsAwaitingRemoval() == 0;
    });
    EXPECT_EQ(world_->characters.Count(), 1u) << "only the character in slot 41 is left";
}

// A loader thread that does not end within the stop bound (stuck in a load) keeps its manager: the teardown frees
// nothing it still uses, and says so.
TEST_F(ResourceMgrTest, ALoaderThatDoesNotStopKeepsItsManager) {
    const uint32_t bound = ResourceMgr::loaderStopBoundMs;
    ResourceMgr::loaderStopBoundMs = 1;
    g_gate = false;
    const int begun = g_loadsBegun.load();
    Add(1, 5);
    WaitFor([&] { return g_loadsBegun.load() > begun; });
    const std::string log = Logged([] { ResourceMgr::DeleteInstance(); });
    EXPECT_EQ(ResourceMgr::Existing(), mgr_);
    EXPECT_NE(log.find("The loader thread did not stop"), std::string::npos) << log;
    EXPECT_EQ(mgr_->ObjectsToLoad(), 1) << "its queues are whole";
    g_gate = true;
    ResourceMgr::loaderStopBoundMs = bound;  // the tear-down's delete waits for the thread, then frees everything
}

// The server's mode byte fills the state bits below the pending-reload bit (bit 1 is the object's own): a mode of
// 128 or more must not leave a new object marked for rebuilding in place, which its removal would then do instead
// of removing it.
TEST_F(ResourceMgrTest, ModeBytesSetTheStateBitsButNeverThePendingReload) {
    MakeWorld();
    struct Row {
        int32_t mode;
        uint16_t stateWord;
    };
    const Row rows[] = {{0x85, 0x05}, {0xFF, 0x7D}, {0x80, 0x00}, {0x41, 0x41}, {-1, 0x00}};
    uint32_t low = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const UID uid{low++, 1};
        ObjectAddRequest r;
        r.modelId = 1000 + int32_t(uid.low);
        r.mode = row.mode;
        mgr_->AddObject(uid, r);
        Frame();
        WorldObject* object = world_->FindObject(uid);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->stateWord, row.stateWord);
        EXPECT_FALSE(object->IsBuiltInPlace());
        mgr_->RemoveObject(uid);
        Frame();
        EXPECT_EQ(world_->FindObject(uid), nullptr) << "removed, not rebuilt in place";
    }
}

}  // namespace

TEST_F(ResourceMgrTest, CharacterPartLinksReachTheRemovalQueueAndTheInstanceCounters) {
    ASSERT_EQ(ResourceMgr::Existing(), mgr_);
    ASSERT_TRUE(ResourceLink().countPartInstance && ResourceLink().queueBoltonForRemoval);
    const struct {
        int counter, delta;
    } steps[] = {{1, +1}, {1, +1}, {0, +1}, {1, -1}, {3, +1}, {4, +1}, {4, +1}, {5, +1}, {-1, +1}};
    for (const auto& s : steps)
        ResourceLink().countPartInstance(s.counter, s.delta);
    EXPECT_EQ(mgr_->PartInstances(0), 1);
    EXPECT_EQ(mgr_->PartInstances(1), 1);
    EXPECT_EQ(mgr_->PartInstances(2), 0);
    EXPECT_EQ(mgr_->PartInstances(3), 1);
    // 4 counts the equipment bolt-ons; 5 is no counter.
    EXPECT_EQ(mgr_->PartInstances(4), 2);
    EXPECT_EQ(mgr_->instanced[ResourceMgr::kInstGear].load(), 2);
    EXPECT_EQ(mgr_->PartInstances(5), 0);
    // A part whose last reference went waits in the queue (freed by the tear-down's pass past its time).
    const size_t before = mgr_->Removals().PendingCount();
    ResourceLink().queueBoltonForRemoval(new ObjectModel);
    ResourceLink().queueBoltonForRemoval(nullptr);
    EXPECT_EQ(mgr_->Removals().PendingCount(), before + 1);
    // An animation of a set goes the same way once; the same request again is dropped.
    ASSERT_TRUE(ResourceLink().queueAnimationForRemoval);
    ResourceLink().queueAnimationForRemoval(nullptr, nullptr);
    ResourceLink().queueAnimationForRemoval(nullptr, nullptr);
    EXPECT_EQ(mgr_->Removals().PendingCount(), before + 2);
}
