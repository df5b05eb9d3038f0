// The character and object registries.
#include "game/entities/registries.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "models/v3d_model.h"
#include "scene/v3d_object.h"

// Keeps characters and objects in UID-ordered maps for the walks, with a separate index for
// lookups by UID. A change to a map updates its index under the same lock, so the two agree.
// Characters are unique by UID and can also be reached by slot, while objects may share a UID and
// the index then names the first. The lock must be recursive because methods call one another
// while holding it. The player is not filed by these walks: callers pass it in, and it is handled
// after the lock is released.
void DeleteEntity(SceneInstance* entity) {
    if (!entity)
        return;
    // Must come before the delete: SetModelRecord queues the model for removal when this was its
    // last reference, while the base destructor only lowers the count.
    entity->SetModelRecord(nullptr);
    delete entity;
}

// ---- Characters ----

CharacterRegistry::~CharacterRegistry() {
    Clear();
}

void CharacterRegistry::Add(Actor* character) {
    if (!character)
        return;
    os::ScopedLock guard(lock_);
    // A character whose slot is outside 0..511, such as -1, is left out of the table and is found
    // by UID or name only.
    if (character->slot >= 0 && character->slot < kSlots)
        slots_[size_t(character->slot)] = character;
    // A second character of the same UID is not filed (the map keeps the first, and so does the index).
    if (map_.emplace(character->uid, character).second)
        index_.Set(character->uid, character);
}

Actor* CharacterRegistry::Find(const UID& uid) {
    os::ScopedLock guard(lock_);
    return index_.Find(uid);
}

Actor* CharacterRegistry::FindBySlot(int slot) {
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    os::ScopedLock guard(lock_);
    return slots_[size_t(slot)];
}

Actor* CharacterRegistry::FindByName(const char* name) {
    if (!name)
        return nullptr;
    os::ScopedLock guard(lock_);
    for (auto& [uid, character] : map_)
        if (character->name && strncasecmp(character->name, name, 128) == 0)
            return character;
    return nullptr;
}

Actor* CharacterRegistry::RemoveBySlot(int slot) {
    // Held across both calls, so no other thread can change the slot between the lookup and the
    // removal.
    os::ScopedLock guard(lock_);
    Actor* character = FindBySlot(slot);
    if (character)
        Remove(character);
    return character;
}

void CharacterRegistry::Remove(Actor* character) {
    if (!character)
        return;
    os::ScopedLock guard(lock_);
    // The slot may have been given to another character since, so it is cleared only while it
    // still names this one.
    if (character->slot >= 0 && character->slot < kSlots && slots_[size_t(character->slot)] == character)
        slots_[size_t(character->slot)] = nullptr;
    auto it = map_.find(character->uid);
    // A character refused by Add as a duplicate must not take out the one filed under the same
    // UID.
    if (it != map_.end() && it->second == character) {
        map_.erase(it);
        index_.Erase(character->uid);
    }
    // Reset last, because the table check above needs the old slot.
    character->slot = -1;
}

void CharacterRegistry::Clear() {
    os::ScopedLock guard(lock_);
    std::map<UID, Actor*> doomed;
    doomed.swap(map_);
    index_.Clear();
    slots_.fill(nullptr);
    // Deleted after the tables are empty, so nothing reachable from them dangles while a destructor runs.
    for (auto& [uid, character] : doomed)
        DeleteEntity(character);
}

bool CharacterRegistry::UpdateAll(float dt, int updateFlags, Actor* player) {
    bool any = false;
    {
        os::ScopedLock guard(lock_);
        // Update must not add or remove characters carelessly: the recursive lock does not stop
        // the same thread, and erasing the current entry would break this walk. Update also stands
        // left of the ||, since short-circuiting would otherwise skip the characters after the
        // first true.
        for (auto& [uid, character] : map_)
            any = character->Update(dt, updateFlags) || any;
    }
    if (player)
        any = player->Update(dt, updateFlags) || any;
    return any;
}

namespace {

void ApplyActorDistance(Actor* actor, float zoom, int option) {
    if (!actor->sceneObject || actor->sceneObject == &V3D_NullObject)
        return;
    // Option 0 keeps this huge squared distance, and the model is not looked at.
    float squared = 1e38f;
    if (option != 0) {
        float d = 0;
        if (actor->model) {
            const char* value = nullptr;
            if (actor->model->baseNode && V3D_GetNodeProperty(actor->model->baseNode, "forcerender", &value)) {
                d = 1e38f;
            } else {
                d = LargestExtent(actor->model) * 0.5f * 75.0f;
                // The floor applies before zoom and option, so the final distance can be below
                // 10000. An extent of 100 gives 3750, raised to 10000; with zoom 1 and option 50
                // that becomes 5000, stored as 25000000.
                if (d < 10000.0f)
                    d = 10000.0f;
            }
        }
        const float scaled = d * zoom * float(option) / 100.0f;
        squared = scaled * scaled;
    }
    V3D_SetObjectVisibleDistance(actor->sceneObject, squared);
}

}  // namespace

void CharacterRegistry::ApplyDrawDistances(float zoom, Actor* player) {
    // Without the hook the option is 100 percent, leaving the distance scaled by zoom alone.
    const int option = EntityShell().actorViewDistance ? EntityShell().actorViewDistance() : 100;
    {
        os::ScopedLock guard(lock_);
        for (auto& [uid, character] : map_)
            ApplyActorDistance(character, zoom, option);
    }
    if (player)
        ApplyActorDistance(player, zoom, option);
}

size_t CharacterRegistry::Count() {
    os::ScopedLock guard(lock_);
    return map_.size();
}

// ---- Objects ----

ObjectRegistry::~ObjectRegistry() {
    Clear();
}

void ObjectRegistry::Add(WorldObject* object) {
    if (!object)
        return;
    os::ScopedLock guard(lock_);
    map_.emplace_hint(map_.upper_bound(object->uid), object->uid, object);
    // Added after the equal keys: the first of them stays the one Find answers.
    if (!index_.Find(object->uid))
        index_.Set(object->uid, object);
}

void ObjectRegistry::Reindex(const UID& uid) {
    // lower_bound gives the first entry of the UID or, when there is none, the next larger key,
    // hence the equality test. The caller holds the lock and has already changed the map.
    auto it = map_.lower_bound(uid);
    if (it == map_.end() || !(it->first == uid))
        index_.Erase(uid);
    else
        index_.Set(uid, it->second);
}

void ObjectRegistry::ChangeUid(WorldObject* object, const UID& uid) {
    if (!object)
        return;
    os::ScopedLock guard(lock_);
    // The search goes by the object's own uid, so that field must match the key it is filed under;
    // change it through this method only.
    auto [first, last] = map_.equal_range(object->uid);
    for (auto it = first; it != last; ++it)
        if (it->second == object) {
            // Copied because the field is overwritten before the old key is reindexed.
            const UID old = object->uid;
            map_.erase(it);
            object->uid = uid;
            map_.emplace_hint(map_.upper_bound(uid), uid, object);
            // Both keys can get a new first object. If A and B share UID 5 and A moves to 7, the
            // index names B for 5, and A for 7 unless another object was already there.
            Reindex(old);
            Reindex(uid);
            return;
        }
}

WorldObject* ObjectRegistry::Find(const UID& uid) {
    os::ScopedLock guard(lock_);
    return index_.Find(uid);
}

void ObjectRegistry::Erase(WorldObject* object) {
    if (!object)
        return;
    os::ScopedLock guard(lock_);
    auto [first, last] = map_.equal_range(object->uid);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            map_.erase(it);
            // Done before the delete below, so the index never names a freed object.
            Reindex(object->uid);
            break;
        }
    }
    DeleteEntity(object);
}

void ObjectRegistry::Clear() {
    os::ScopedLock guard(lock_);
    valid_ = false;
    std::multimap<UID, WorldObject*> doomed;
    doomed.swap(map_);
    index_.Clear();
    // The SetModelRecord(nullptr) step of DeleteEntity is not taken here, so dropping the model
    // reference is left to the destructor.
    for (auto& [uid, object] : doomed)
        delete object;
    valid_ = true;
}

bool ObjectRegistry::SetTransform(const UID& uid, float x, float y, float z, float h, float p, float b) {
    os::ScopedLock guard(lock_);
    WorldObject* object = Find(uid);
    if (!object)
        return true;
    object->SetPosition(double(x), double(y), double(z));
    object->SetOrientation(h, p, b);
    return false;
}

bool ObjectRegistry::PlayAnimation(const UID& uid, std::vector<WorldObject*>* animating, bool* applied) {
    os::ScopedLock guard(lock_);
    WorldObject* object = Find(uid);
    if (!object)
        return true;
    const int stops = object->model ? CountStopNotes(object->model->animation) : 0;
    // The object exists but has nothing to play, so the answer is false with the list and applied
    // untouched; applied is what tells the caller whether it started.
    if ((object->flags & (0x40 | 0x20000)) || stops <= 1)
        return false;
    V3D_PlayFromStop(object->sceneObject, stops - 1);
    V3D_PlayToNextStop(object->sceneObject);
    object->animState = 2;
    // The list gets a plain pointer and no duplicate check; the registry still owns the object,
    // and Erase does not take it off the list.
    if (animating)
        animating->push_back(object);
    if (applied)
        *applied = true;
    return false;
}

void ObjectRegistry::ClearTints() {
    os::ScopedLock guard(lock_);
    for (auto& [uid, object] : map_)
        if (object->altMaterial && std::strcmp(object->altMaterial, "tint") == 0 && object->sceneObject &&
            object->sceneObject != &V3D_NullObject)
            object->sceneObject->flags &= ~uint32_t(V3D_OBJF_TINT_MASK);
}

bool ObjectRegistry::Trigger(const UID& uid, int32_t value, bool animate, bool* applied) {
    os::ScopedLock guard(lock_);
    WorldObject* object = Find(uid);
    if (!object)
        return true;
    object->SetState(value, animate);
    // Set to true on success but not cleared on failure, so the caller must initialise it.
    if (applied)
        *applied = true;
    return false;
}

bool ObjectRegistry::SetDoorState(const UID& uid, uint16_t door, int32_t state, bool animate, bool* applied) {
    os::ScopedLock guard(lock_);
    // Walks the objects sharing the UID in the order they were filed, and stops at the first that
    // qualifies.
    auto [first, last] = map_.equal_range(uid);
    for (auto it = first; it != last; ++it) {
        WorldObject* object = it->second;
        if (!object->sceneObject)
            continue;
        // An object with a level accepts door numbers 0..255, others only their own doorId. Door
        // 300 therefore passes over level objects and needs an object whose doorId is 300.
        const bool qualifies = V3D_GetObjectLevel(object->sceneObject) ? door < 256 : door == object->doorId;
        if (!qualifies)
            continue;
        object->TriggerDoor(door, state, animate);
        if (applied)
            *applied = true;
        return false;
    }
    return true;
}

void ObjectRegistry::ApplyDrawDistances(float zoom) {
    const int option = EntityShell().objectViewDistance ? EntityShell().objectViewDistance() : 100;
    os::ScopedLock guard(lock_);
    for (auto& [uid, object] : map_) {
        if (!object->sceneObject || object->sceneObject == &V3D_NullObject || !object->model)
            continue;
        // The 1e19 for option 0 squares to 1e38, still within float range. Otherwise a model
        // distance of 2000 with zoom 1.5 and option 50 gives 1500, stored as 2250000; unlike for
        // characters, no floor is applied here.
        const float d =
            option == 0 ? 1e19f : GetModelDrawDistance(object->model, object->kind) * zoom * float(option) / 100.0f;
        V3D_SetObjectVisibleDistance(object->sceneObject, d * d);
    }
}

// Counts entries, so objects sharing a UID count separately.
size_t ObjectRegistry::Count() {
    os::ScopedLock guard(lock_);
    return map_.size();
}
