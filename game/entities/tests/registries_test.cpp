// The character and object registries, and the world's lookups, explosions and fixed cameras without a scene.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/registries.h"
#include "game/entities/world_object.h"

namespace {

// Checks the character and object registries, and the world's explosion effects, fixed cameras,
// playlist workers, contact states and physics release, with hooks in place of a real scene.
// Registry tests work on raw pointers and compare lookups by UID, slot or name with what was added
// and removed; one runs against a reference multimap, another against a second thread. The later
// tests replace process-wide links and static members of WorldObject, so each puts them back
// before it ends and the next test starts from defaults.
Actor* MakeActor(uint32_t low, int slot, const char* name = nullptr) {
    auto* actor = new Actor(UID{low, 1}, kEntityCharacter);
    actor->slot = int16_t(slot);
    actor->SetName(name);
    return actor;
}

// Counts its own updates. It is never added to a registry, so each count comes from the pointer
// handed to UpdateAll.
class Updating : public Actor {
public:
    Updating() : Actor(UID{99, 99}, kEntityCharacter) {}
    bool Update(float, int) override {
        ++updates;
        return true;
    }
    int updates = 0;
};

}  // namespace

TEST(Registries, CharacterSlotsNamesAndRemoval) {
    CharacterRegistry registry;
    // 511 is the last slot the table answers for and 512 the first beyond it, so the pair brackets
    // the bound.
    Actor* last = MakeActor(1, 511, "Aldric");
    Actor* outside = MakeActor(2, 512);
    registry.Add(last);
    registry.Add(outside);
    EXPECT_EQ(registry.FindBySlot(511), last);
    EXPECT_EQ(registry.FindBySlot(512), nullptr);
    EXPECT_EQ(registry.FindBySlot(-1), nullptr);
    EXPECT_EQ(registry.Find(UID{2, 1}), outside);  // in the map only
    EXPECT_EQ(registry.FindByName("aLDRIC"), last);
    EXPECT_EQ(registry.RemoveBySlot(511), last);
    // Removal by slot resets the actor's own slot and also drops it from the UID map, as the next
    // lookup shows.
    EXPECT_EQ(last->slot, -1);
    EXPECT_EQ(registry.Find(UID{1, 1}), nullptr);
    DeleteEntity(last);  // removal does not delete
    Updating player;
    EXPECT_TRUE(registry.UpdateAll(0.1f, 0, &player));
    EXPECT_EQ(player.updates, 1);
    CharacterRegistry empty;
    EXPECT_TRUE(empty.UpdateAll(0.1f, 0, &player));  // the player alone still updates
    EXPECT_EQ(player.updates, 2);
    std::vector<Actor*> visited;
    registry.ForEachWithPlayer(&player, [&](Actor* a) { visited.push_back(a); });
    // Registered actors are visited first and the player last. Only the actor with slot 512 is
    // still registered, so having no table slot does not keep it out of the walk.
    EXPECT_EQ(visited, (std::vector<Actor*>{outside, &player}));
}

TEST(Registries, ObjectsUnderOneUidFindTheFirstAndEraseOnlyTheOne) {
    ObjectRegistry registry;
    auto* first = new WorldObject(UID{7, 7}, kEntityObject);
    auto* second = new WorldObject(UID{7, 7}, kEntityObject);
    registry.Add(first);
    registry.Add(second);
    EXPECT_EQ(registry.Find(UID{7, 7}), first);
    // Erase goes by pointer, not by UID: erasing the second object must leave the first one
    // findable under the UID they share.
    registry.Erase(second);
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.Find(UID{7, 7}), first);
    bool applied = false;
    EXPECT_TRUE(registry.Trigger(UID{8, 8}, 1, true, &applied));  // none: true
    EXPECT_FALSE(applied);
    // The return value is not a success flag: an object that is found and switched on gives false,
    // while an unknown UID gives true. Only the out parameter tells whether anything was applied.
    EXPECT_FALSE(registry.Trigger(UID{7, 7}, 1, true, &applied));
    EXPECT_TRUE(applied);
    EXPECT_EQ(first->stateWord & kObjStateOn, kObjStateOn);
    EXPECT_TRUE(registry.SetTransform(UID{8, 8}, 1, 2, 3, 0, 0, 0));
    // SetTransform answers the same way, false for a found object. The heading is stored as given,
    // so 900 stays 900 and is not wrapped into one turn.
    EXPECT_FALSE(registry.SetTransform(UID{7, 7}, 1, 2, 3, 900, 0, 0));
    EXPECT_DOUBLE_EQ(first->Pos.z, 3.0);
    EXPECT_FLOAT_EQ(first->heading, 900.0f);
}

// Find answers the first object of each UID through every add, erase and change of UID, as an ordered multimap of the
// same entries does: many objects share few UIDs, so erasing a UID's first object hands Find to the next, and the
// lookup's runs of neighbouring entries are broken up and closed again all the time.
TEST(Registries, ObjectFindFollowsEveryChangeOfItsUids) {
    ObjectRegistry registry;
    std::multimap<UID, WorldObject*> reference;
    std::vector<WorldObject*> live;
    // The fixed seed makes each run take the same steps, so the step and UID in a failure message
    // can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    // 40 low values times 3 high values give 120 possible UIDs, few enough for the live objects to
    // share them often. Braces evaluate left to right, so the order of the draws is fixed.
    auto randomUid = [&] { return UID{next(40), next(3)}; };
    // Removes exactly this object from the reference, matching the pointer among the entries of
    // its UID. It reads the UID from the object, so it has to run before ChangeUid.
    auto forget = [&](WorldObject* object) {
        auto [first, last] = reference.equal_range(object->uid);
        for (auto it = first; it != last; ++it)
            if (it->second == object) {
                reference.erase(it);
                return;
            }
    };
    for (int step = 0; step < 3000; ++step) {
        // 0 adds, 1 erases and 2 changes a UID. With nothing live, only adding is possible.
        const uint32_t action = live.empty() ? 0 : next(3);
        if (action == 0) {
            auto* object = new WorldObject(randomUid(), kEntityObject);
            registry.Add(object);
            // The hint places the new entry behind those with an equal UID, so the oldest stays
            // first, which is the order Find is held to.
            reference.emplace_hint(reference.upper_bound(object->uid), object->uid, object);
            live.push_back(object);
        } else {
            const size_t pick = next(uint32_t(live.size()));
            WorldObject* object = live[pick];
            forget(object);
            if (action == 1) {
                live.erase(live.begin() + long(pick));
                registry.Erase(object);
            } else {
                const UID uid = randomUid();
                registry.ChangeUid(object, uid);
                // An object that changes UID queues behind those already there, even when it draws
                // the UID it had.
                reference.emplace_hint(reference.upper_bound(uid), uid, object);
            }
        }
        for (uint32_t high = 0; high < 3; ++high)
            for (uint32_t low = 0; low < 40; ++low) {
                const UID uid{low, high};
                // lower_bound gives the first entry of the UID or, if there is none, the next
                // greater key, hence the key comparison before its object is expected.
                auto it = reference.lower_bound(uid);
                ASSERT_EQ(registry.Find(uid), it == reference.end() || !(it->first == uid) ? nullptr : it->second)
                    << "step " << step << " uid " << low << "," << high;
            }
    }
    EXPECT_EQ(registry.Count(), reference.size());
}

TEST(Registries, ALoaderThreadAddsWhileTheMainThreadFindsAndRemoves) {
    CharacterRegistry registry;
    std::atomic<int> added{0};
    std::thread loader([&] {
        for (int i = 0; i < 1000; ++i) {
            // 1000 actors share 600 slots, so 0 and 600 both ask for slot 0, and slots 0 to 399
            // are each requested twice.
            registry.Add(MakeActor(uint32_t(i + 1), i % 600));
            // Stored only after Add returns, so the main thread can count on every UID up to this
            // number having been registered.
            added.store(i + 1);
        }
    });
    int removed = 0;
    std::vector<Actor*> taken;
    while (added.load() < 1000 || removed < 1000) {
        for (uint32_t low = 1; low <= uint32_t(added.load()); ++low) {
            if (Actor* actor = registry.Find(UID{low, 1})) {
                registry.Remove(actor);
                taken.push_back(actor);
                ++removed;
            }
        }
        // Ends the loop once the registry is empty even if fewer than 1000 were taken, so a lost
        // actor fails the check below instead of spinning forever.
        if (added.load() == 1000 && registry.Count() == 0)
            break;
    }
    loader.join();
    EXPECT_EQ(removed, 1000);
    EXPECT_EQ(registry.Count(), 0u);
    // A slot still pointing at a removed actor would show here, before the actors are deleted.
    for (int slot = 0; slot < CharacterRegistry::kSlots; ++slot)
        EXPECT_EQ(registry.FindBySlot(slot), nullptr);
    for (Actor* actor : taken)
        DeleteEntity(actor);
}

namespace {

// The effect hook captures nothing, so it reaches its record and the name to refuse through these
// globals.
std::vector<std::string> g_registryEffects;
std::string g_refuse;

}  // namespace

TEST(Registries, ExplosionsFallBackAndFixedCamerasList) {
    ResetEntityLinks();
    ResourceLink().addParticleEffectAt = [](V3DSCENE*, const char* name, const double*, const float*,
                                            V3DOBJECT*) -> void* {
        // Recorded before the refusal, so the expected lists include failed attempts. The address
        // returned on success only has to be non-null.
        g_registryEffects.push_back(name);
        return g_refuse == name ? nullptr : &g_registryEffects;
    };
    GameWorld world;
    const double at[3] = {0, 0, 0};
    struct Row {
        const char* material;
        const char* refuse;
        std::vector<std::string> expected;
    };
    // Size 2 becomes "exp02". The material variant is tried first, and if refused the plain name
    // follows. The companion ending in "s" is requested only after its base effect succeeded, so
    // the last row stops after one attempt.
    const Row rows[] = {{"metal", "", {"exp02_metal", "exp02_metals"}},
                        {"metal", "exp02_metal", {"exp02_metal", "exp02", "exp02s"}},
                        {nullptr, "", {"exp02", "exp02s"}},
                        {nullptr, "exp02", {"exp02"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refuse);
        g_registryEffects.clear();
        g_refuse = row.refuse;
        world.AddExplosionEffect(2, row.material, at, nullptr, nullptr);
        EXPECT_EQ(g_registryEffects, row.expected);
    }
    EXPECT_EQ(world.ListFixedCameras(), "");
    const float angles[3] = {0, 0, 0};
    world.AddFixedCamera("tower_iso", at, angles);
    world.AddFixedCamera("", at, angles);
    EXPECT_EQ(world.ListFixedCameras(), "tower_iso,_@@_");
    // Lookup ignores case, and the name the list shows for the second camera finds it too.
    EXPECT_NE(world.FindFixedCamera("TOWER_ISO"), nullptr);
    EXPECT_NE(world.FindFixedCamera("_@@_"), nullptr);
    ResetEntityLinks();
}

namespace {

// At file scope because the hung worker still polls it after its object is gone.
std::atomic<bool> g_release{false};

}  // namespace

TEST(Registries, PlaylistWorkersAreJoinedOrLeftWithTheirOwnShare) {
    // A worker that resolves at once: the playlist is there once ready is.
    WorldObject::resolvePlaylist = [](const std::vector<std::string>& entries, const std::atomic<bool>&) {
        std::vector<std::string> out = entries;
        out.push_back("extra.avi");
        return out;
    };
    auto* screen = new WorldObject(UID{1, 1}, kEntityObject);
    EXPECT_EQ(screen->PlaylistReady(), 1);  // no playlist: ready
    screen->StartPlaylistWorker({"intro.mov"});
    // This copy keeps the job alive past the object's deletion, so its result can still be read.
    std::shared_ptr<WorldObject::PlaylistJob> job = screen->playlistJob;
    delete screen;  // joined
    EXPECT_EQ(job->ready.load(), 1);
    EXPECT_EQ(job->playlist, (std::vector<std::string>{"intro.mov", "extra.avi"}));

    // A worker that watches the stop request ends when the object goes.
    WorldObject::resolvePlaylist = [](const std::vector<std::string>&, const std::atomic<bool>& stop) {
        // Ends only when stop is set, so ready being 1 after the delete shows that the destructor
        // requested it and waited.
        while (!stop.load())
            std::this_thread::yield();
        return std::vector<std::string>{};
    };
    screen = new WorldObject(UID{1, 2}, kEntityObject);
    screen->StartPlaylistWorker({"http://example.invalid/list.txt"});
    EXPECT_EQ(screen->PlaylistReady(), 0);
    job = screen->playlistJob;
    delete screen;
    EXPECT_EQ(job->ready.load(), 1);

    // A hung worker is given up after the bound: the object goes, the worker keeps its share of the job.
    g_release.store(false);  // a repeated run finds the last run's release
    WorldObject::resolvePlaylist = [](const std::vector<std::string>& entries, const std::atomic<bool>&) {
        while (!g_release.load())
            std::this_thread::yield();
        return entries;
    };
    const int bound = WorldObject::playlistJoinBoundMs;
    // Shortened so that giving up takes about 10 ms; the old bound is restored at the end.
    WorldObject::playlistJoinBoundMs = 10;
    screen = new WorldObject(UID{1, 3}, kEntityObject);
    screen->StartPlaylistWorker({"a.wmv"});
    job = screen->playlistJob;
    delete screen;
    EXPECT_EQ(job->ready.load(), 0);
    g_release.store(true);
    // The playlist is read once the ready flag says it is written (the share count orders nothing).
    while (!job->ready.load(std::memory_order_acquire))
        std::this_thread::yield();
    EXPECT_EQ(job->playlist, (std::vector<std::string>{"a.wmv"}));
    while (job.use_count() > 1)  // the worker lets go of its share as it ends
        std::this_thread::yield();
    // The statics are restored only after the worker has dropped its share of the job.
    WorldObject::playlistJoinBoundMs = bound;
    WorldObject::resolvePlaylist = nullptr;
}

TEST(Registries, OpenObjectsReportTheirContactsAsOpen) {
    WorldObject door(UID{1, 1}, kEntityObject);
    EXPECT_EQ(door.MapContactState(9), 9);  // not animated: as reported
    door.flags |= 0x40;
    door.stateWord = kObjStateOn;
    // With the 0x40 flag set, the state word picks between the pair 9 and 25: on turns 9 into 25,
    // off turns 25 into 9. A value already matching the state is kept, and 7 passes through.
    EXPECT_EQ(door.MapContactState(9), 25);
    EXPECT_EQ(door.MapContactState(25), 25);
    door.stateWord = 0;
    EXPECT_EQ(door.MapContactState(25), 9);
    EXPECT_EQ(door.MapContactState(7), 7);
}

TEST(Registries, ObjectsGiveBackTheirPhysicsInstances) {
    ResetEntityLinks();
    // Static so the captureless hook can reach it, and cleared because it outlives a repeated run.
    static std::vector<uint32_t> removed;
    removed.clear();
    PhysicsLink().removeInstance = [](uint32_t handle) { removed.push_back(handle); };
    {
        WorldObject plain(UID{1, 1}, kEntityObject);
        WorldObject held(UID{1, 2}, kEntityObject);
        held.physicsInstance = 0x20005;
    }
    // Both objects have been destroyed by now, with the hook still installed. Only the one holding
    // a handle reported a removal.
    EXPECT_EQ(removed, (std::vector<uint32_t>{0x20005}));
    ResetEntityLinks();
}
