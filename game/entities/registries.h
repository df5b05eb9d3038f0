// The character and object registries of the game world: locked, keyed by UID, owning their entities. The loader
// thread adds; everything else, deletion included, runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "game/entities/uid.h"
#include "game/entities/uid_index.h"
#include "platform/os/lock.h"

class Actor;
class SceneInstance;
class WorldObject;

class CharacterRegistry {
public:
    static constexpr int kSlots = 512;

    CharacterRegistry() { slots_.fill(nullptr); }
    ~CharacterRegistry();
    CharacterRegistry(const CharacterRegistry&) = delete;
    CharacterRegistry& operator=(const CharacterRegistry&) = delete;

    // Any thread. A slot 0..511 also goes into the table.
    void Add(Actor* character);
    Actor* Find(const UID& uid);
    Actor* FindBySlot(int slot);
    // Case-insensitive over at most 128 characters, first in UID order.
    Actor* FindByName(const char* name);
    // Takes it out (not deleted); its slot becomes -1.
    Actor* RemoveBySlot(int slot);
    void Remove(Actor* character);
    // Deletes every character.
    void Clear();
    // Every character in UID order, then the player; true when any update did.
    bool UpdateAll(float dt, int flags, Actor* player);
    // An operation of the in-world services on every character, then the player.
    template <typename Operation>
    void ForEachWithPlayer(Actor* player, Operation operation) {
        {
            os::ScopedLock guard(lock_);
            for (auto& [uid, character] : map_)
                operation(character);
        }
        if (player)
            operation(player);
    }
    // Squared draw distances of every character and then the player.
    void ApplyDrawDistances(float zoom, Actor* player);
    size_t Count();

private:
    os::RecursiveLock lock_;
    std::array<Actor*, kSlots> slots_;
    std::map<UID, Actor*> map_;  // UID order, for the walks
    UidIndex<Actor> index_;      // the same entries, for Find
};

class ObjectRegistry {
public:
    ObjectRegistry() = default;
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    // Any thread: after the equal keys already present.
    void Add(WorldObject* object);
    // The first object of the UID.
    WorldObject* Find(const UID& uid);
    // Erases this object's entry (only that one), drops its model reference and deletes it, found or not.
    void Erase(WorldObject* object);
    // Gives the object a new UID and files it under it (nothing when it is not registered).
    void ChangeUid(WorldObject* object, const UID& uid);
    void Clear();
    // On the first object of the UID; true when there is none.
    bool SetTransform(const UID& uid, float x, float y, float z, float heading, float pitch, float bank);
    // Starts the first object's animation to its next stop and appends it to the list; true when there is none.
    bool PlayAnimation(const UID& uid, std::vector<WorldObject*>* animating, bool* applied);
    void ClearTints();
    bool Trigger(const UID& uid, int32_t value, bool animate, bool* applied);
    // animate: the game is in the world. True when no object qualified.
    bool SetDoorState(const UID& uid, uint16_t door, int32_t state, bool animate, bool* applied);
    void ApplyDrawDistances(float zoom);
    size_t Count();
    // Calls operation(object) for every object, under the registry's lock.
    template <typename Operation>
    void ForEach(Operation operation) {
        os::ScopedLock guard(lock_);
        for (auto& entry : map_)
            operation(entry.second);
    }
    // 0 while Clear replaces the map.
    bool Valid() const { return valid_; }

private:
    // After the UID's entries changed: the index names the UID's first object again, or nothing.
    void Reindex(const UID& uid);

    os::RecursiveLock lock_;
    std::multimap<UID, WorldObject*> map_;  // UID order, for the walks
    UidIndex<WorldObject> index_;           // the first object of each UID, for Find
    bool valid_ = true;
};

// Deletes an entity after dropping its model reference (QueueForRemoval on the last one).
void DeleteEntity(SceneInstance* entity);
