// The background loader's characters, creatures and bolt-ons, and the object dump. Actors enter the world's registry
// when they are added; the loader thread loads their models into records, and the main thread gives each actor its
// model, animation set and scene object, a few per frame.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/concert_animations.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource_mgr.h"
#include "render/texture_manager.h"

namespace {

constexpr uint32_t kActorCategories = 0x100;
constexpr uint32_t kActorVehicle = 0x40000000;

// Slots 24, 26 and 28 take their bolt-on through the special-slot rule.
bool SpecialSlot(int32_t slot) { return slot >= 0 && slot < 32 && ((0x15000000u >> slot) & 1); }

bool IsLocalPlayer(const UID& uid) {
    UID player;
    return LoaderHookTable().playerUid && LoaderHookTable().playerUid(&player) && player == uid;
}

// The actor of a record while the world still holds it under its UID (never dereferenced otherwise).
Actor* LiveActor(GameWorld* world, const UID& uid, const Actor* expected) {
    Actor* found = world ? world->FindCharacter(uid) : nullptr;
    return found == expected ? found : nullptr;
}

// The owner of a loaded bolt-on: a character the world holds, or the local player, who is not in the registry but
// wears what the server lists for its slot like everyone else.
Actor* LiveBoltonOwner(GameWorld* world, const UID& uid, const Actor* expected) {
    if (Actor* found = LiveActor(world, uid, expected))
        return found;
    Actor* player = world && PlayerLink().instance ? PlayerLink().instance() : nullptr;
    return player && player == expected && player->uid == uid ? player : nullptr;
}

int32_t ConfigInt(const char* key) {
    const char* value = EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
    return value ? int32_t(std::strtol(value, nullptr, 10)) : 0;
}

}  // namespace

// ---- Adding and removing ------------------------------------------------------------------------------------------

Actor* ResourceMgr::AddCharacter(const UID& uid, const CharacterAddRequest& r) {
    const bool modelOnly = r.flags & kActorModelOnly;
    GameWorld* world = TheGameWorld();
    // A slot names one character: another character still holding it leaves the world, as its removal would
    // (kept, it would stay there with no slot that any message can name).
    auto takeSlot = [&] {
        Actor* holder = world->FindCharacterBySlot(r.slot);
        if (holder && !(holder->uid == uid)) {
            LogPrintf(10, "Slot %d taken by Char ID Low=%d: Char ID Low=%d removed", int(r.slot), int(uid.low),
                      int(holder->uid.low));
            RemoveCharacter(holder->uid);
        }
    };
    if (world && uid.low != 0) {
        Actor* existing = world->FindCharacter(uid);
        if (existing) {
            LogPrintf(5, "Char already exists!");
            world->characters.Remove(existing);  // registered again below under the new slot
        } else if (const auto back = actorsAwaitingRemoval_.TakeIf([&](Actor* a) { return a->uid == uid; }, 1);
                   !back.empty()) {
            // Its removal is still pending: it comes back as it is.
            existing = back.front();
            LogPrintf(10, "Char was in DeQueue!");
            bool loading = false;
            auto mine = [&](ActorLoad* a) { loading |= a->actor == existing; };
            actorsToLoad_.ForEach(mine);
            actorsLoaded_.ForEach(mine);
            if (!existing->model && !loading)
                QueueActorLoad(existing, nullptr);  // its loaded model was dropped with the removal
        }
        if (existing) {
            takeSlot();
            existing->slot = r.slot;
            world->characters.Add(existing);
            existing->SetStateFlags(uint32_t(r.stateValue), false, false);
            return existing;
        }
    }

    const ObjectDef* def = nullptr;
    ObjectModel* cached = nullptr;
    if (modelOnly) {
        if (!source_.hasDefinition || !source_.hasDefinition(r.definitionId))
            return nullptr;
        cached = source_.cachedModel ? source_.cachedModel(r.definitionId) : nullptr;
    } else {
        def = source_.actorDefinition ? source_.actorDefinition(r.definitionId) : nullptr;
        if (!def)
            return nullptr;
    }
    const bool pinned = def && source_.pinnedSkeleton && source_.pinnedSkeleton(def->type);
    Actor* actor = NewActor(uid, r, def, cached, pinned || IsLocalPlayer(uid), pinned);

    QueueActorLoad(actor, cached);

    if (world) {
        const LoaderHooks& hooks = LoaderHookTable();
        takeSlot();
        world->characters.Add(actor);
        if (uid.high < 0xA0000000u && hooks.linkTeamMember)
            hooks.linkTeamMember(uid, actor);
    }
    return actor;
}

Actor* ResourceMgr::NewActor(const UID& uid, const CharacterAddRequest& r, const ObjectDef* def, ObjectModel* cached,
                             bool character, bool pinned) {
    const bool modelOnly = r.flags & kActorModelOnly;
    const LoaderHooks& hooks = LoaderHookTable();
    Actor* actor = nullptr;
    if (!modelOnly) {
        if (character && hooks.createCharacter)
            actor = hooks.createCharacter(uid);
        else if (!pinned && (r.flags & kActorVehicle)) {
            if (hooks.createVehicleActor)
                actor = hooks.createVehicleActor(uid, r.definitionId);
            if (!actor)
                LogPrintf(5, "No vehicle actor for definition %d: a plain actor stands in", int(r.definitionId));
        }
    }
    if (!actor)
        actor = new Actor(uid, modelOnly ? kEntityObject : kEntityCharacter);
    if (def && (r.flags & kActorCategories)) {
        if (std::strcmp(def->category, "crits") == 0) {
            actor->actorClass = 1;
        } else if (std::strcmp(def->category, "vehicles") == 0) {
            actor->actorClass = 2;
        }
    }

    // The definition first: a vehicle's set-up in Initialize loads its suspension clips from the definition's folder.
    actor->definition = def;
    actor->Initialize(r.slot, r.name, nullptr, def ? def->type : "", r.definitionId, cached);
    // The skeleton names the actor's ragdoll description and death sound (none for a model-only actor).
    actor->skeletonName = def ? def->type : "";
    actor->flags = r.flags;
    actor->SetStateFlags(uint32_t(r.stateValue), false, false);
    actor->SetPosition(r.position);
    actor->SetOrientation(r.orientation[0], r.orientation[1], r.orientation[2]);
    if (def)
        actor->materialSet = def->material;
    if (!modelOnly && r.appearance) {
        // The head byte follows the definition's body type (three heads to a body).
        uint8_t appearance[40];
        std::memcpy(appearance, r.appearance, sizeof appearance);
        if (def->skin < 3 && appearance[0] / 3 != def->skin)
            appearance[0] = uint8_t(def->skin * 3);
        actor->SetAppearance(appearance);
        actor->SetBodyLayers(r.bodyLayers);
    }
    return actor;
}

Actor* ResourceMgr::BuildCharacterNow(const UID& uid, const CharacterAddRequest& r, V3DSCENE* scene) {
    if (r.flags & kActorModelOnly)
        return nullptr;
    const ObjectDef* def = nullptr;
    ObjectModel* model = LoadActorModelNow(r.definitionId, &def);
    if (!model)
        return nullptr;
    Actor* actor = NewActor(uid, r, def, nullptr, true, true);
    actor->SetModelRecord(model);
    AnimationSet* set = nullptr;
    if (source_.animationSet)
        source_.animationSet(actor->animationSetName, r.definitionId, false, actor->model, &set);
    actor->SetAnimationSetName(actor->animationSetName, false);  // the parts now that the model is there
    if (scene && source_.placeActor)
        source_.placeActor(actor, set, scene);
    return actor;
}

void ResourceMgr::QueueActorLoad(Actor* actor, ObjectModel* cached) {
    auto* record = new ActorLoad;
    record->actor = actor;
    record->uid = actor->uid;
    record->definitionId = actor->modelId;
    record->modelOnly = actor->flags & kActorModelOnly;
    if (cached) {
        AddModelReference(cached);
        record->model = cached;
        actorsLoaded_.PushBack(record);
    } else {
        actorsToLoad_.PushBack(record);
        Wake();
    }
}

void ResourceMgr::RemoveCharacter(const UID& uid) {
    GameWorld* world = TheGameWorld();
    Actor* actor = world ? world->FindCharacter(uid) : nullptr;
    if (!actor)
        return;
    world->characters.Remove(actor);
    // Its loaded record stays where it is (the loader may still hold it): completion passes over an actor the world
    // no longer holds.
    actorsAwaitingRemoval_.PushBack(actor);
}

void ResourceMgr::AddBolton(Actor* character, int32_t slot, int32_t modelId) {
    if (!character)
        return;
    const bool special = SpecialSlot(slot);
    auto* request = new BoltonRequest;
    std::snprintf(request->skeleton, sizeof request->skeleton, "%s", character->animationSetName);
    ObjectModel* cached =
        source_.cachedBolton ? source_.cachedBolton(modelId, request->skeleton, special, &request->data) : nullptr;
    if (cached) {
        character->SetEquipment(slot, &request->data, cached);
        delete request;
        return;
    }
    request->character = character->uid;
    request->tag = character;
    request->slot = slot;
    request->modelId = modelId;
    boltons_.PushBack(request);
    Wake();
}

void ResourceMgr::AddBoltonNow(Actor* character, int32_t slot, int32_t modelId) {
    if (!character)
        return;
    const bool special = SpecialSlot(slot);
    char skeleton[sizeof BoltonRequest::skeleton];
    std::snprintf(skeleton, sizeof skeleton, "%s", character->animationSetName);
    ObjectDef data;
    if (ObjectModel* cached =
            source_.cachedBolton ? source_.cachedBolton(modelId, skeleton, special, &data) : nullptr) {
        character->SetEquipment(slot, &data, cached);
        return;
    }
    ObjectModel* model = nullptr;
    {
        std::lock_guard<std::mutex> lock(mainLock_);  // the loader thread's pass loads through the same cache
        model = source_.loadBolton ? source_.loadBolton(modelId, skeleton, special, &data) : nullptr;
        AddModelReference(model);  // held across the attach, as a queued request holds it
    }
    if (!model)
        return;  // a missing model leaves the slot as it was, as a dropped request does
    character->SetEquipment(slot, &data, model);
    if (DropModelReference(model))
        removals_.QueueBolton(model);
}

ObjectModel* ResourceMgr::LoadActorModelNow(int32_t modelId, const ObjectDef** def) {
    std::lock_guard<std::mutex> lock(mainLock_);  // the loader thread's pass loads through the same cache
    const ObjectDef* found = source_.actorDefinition ? source_.actorDefinition(modelId) : nullptr;
    ObjectModel* model = found && source_.loadActorModel ? source_.loadActorModel(modelId) : nullptr;
    AnimationSet* set = nullptr;
    if (model && source_.animationSet)
        source_.animationSet(found->type, modelId, false, model, &set);
    if (def)
        *def = model ? found : nullptr;
    return model;
}

// ---- Loader thread -------------------------------------------------------------------------------------------------

void ResourceMgr::LoadNextActor() {
    ActorLoad* record = actorsToLoad_.Front();
    if (!record)
        return;
    ObjectModel* model = nullptr;
    if (record->modelOnly)
        model = source_.loadModel ? source_.loadModel(record->definitionId) : nullptr;
    else
        model = source_.loadActorModel ? source_.loadActorModel(record->definitionId) : nullptr;
    AddModelReference(model);  // before the removal pass can run again
    record->model = model;
    record->failed.store(!model);
    record->textures = V3D_TexMgr_PublishStaged();  // made by the main thread before the actor is completed
    actorsLoaded_.PushBack(record);
    actorsToLoad_.RemoveIfPresent(record);
}

void ResourceMgr::LoadNextBolton() {
    BoltonRequest* request = boltons_.Front();
    if (!request)
        return;
    LogPrintf(10, "Adding Bolton: Char[0x%08x, % 7d](0x%p) Model: %d (%d)", request->character.high,
              int(request->character.low), request->tag, int(request->modelId), int(boltons_.Count()));
    ObjectModel* model = source_.loadBolton ? source_.loadBolton(request->modelId, request->skeleton,
                                                                 SpecialSlot(request->slot), &request->data)
                                            : nullptr;
    if (model) {
        AddModelReference(model);
        request->model = model;
        LogPrintf(12, " Bolton model(slot: % 3d): [0x%p][0x%p]", int(request->slot), static_cast<void*>(model),
                  static_cast<void*>(model->model));
        request->textures = V3D_TexMgr_PublishStaged();
        boltonsLoaded_.PushBack(request);  // attached by the main thread
        boltons_.RemoveIfPresent(request);
    } else {
        boltons_.RemoveIfPresent(request);
        delete request;  // a missing model drops the request silently
    }
}

// ---- Main thread ---------------------------------------------------------------------------------------------------

void ResourceMgr::DropActorLoad(ActorLoad* record) {
    ReleaseModel(record->model, record->modelOnly);
    delete record;
}

void ResourceMgr::DropBolton(BoltonRequest* request) {
    if (request->model && DropModelReference(request->model))
        removals_.QueueBolton(request->model);
    delete request;
}

void ResourceMgr::CompleteActors(V3DSCENE* scene) {
    GameWorld* world = TheGameWorld();
    for (int i = 0; i < kCompletePerFrame; ++i) {
        ActorLoad* record = actorsLoaded_.PopFront();
        if (!record)
            break;
        if (actorsToLoad_.Contains(record) || record->textures > V3D_TexMgr_AdoptedSerial()) {
            actorsLoaded_.PushFront(record);  // the loader has not let go of it yet, or its textures are not made
            break;
        }
        // Only an actor the world still holds under its UID is completed; without a world the caller owns it.
        Actor* actor = LiveActor(world, record->uid, record->actor);
        if (!actor || record->failed.load()) {
            DropActorLoad(record);
            continue;
        }
        // An actor given another model while this one loaded (Actor::SetModel) keeps that one.
        if (actor->modelId == record->definitionId || !actor->model)
            actor->SetModelRecord(record->model);
        ReleaseModel(record->model, record->modelOnly);  // the actor holds it now
        record->model = nullptr;
        const bool modelOnly = record->modelOnly;
        const int32_t definitionId = record->definitionId;
        delete record;
        AnimationSet* set = nullptr;
        if (source_.animationSet &&
            !source_.animationSet(actor->animationSetName, definitionId, modelOnly, actor->model, &set)) {
            // No definition to rebuild its animations from: the actor is dropped.
            world->characters.Remove(actor);
            DeleteEntity(actor);
            continue;
        }
        if (!modelOnly)
            actor->SetAnimationSetName(actor->animationSetName, false);  // the parts now that the model is there
        LogPrintf(10, "Adding Actor ID Low=%d, Slot=%d", int(actor->uid.low), int(actor->slot));
        if (source_.placeActor)
            source_.placeActor(actor, set, scene);
        StartConcertActor(actor);
    }
}

void ResourceMgr::StartConcertActor(Actor* actor) {
    if (!EntityShell().configValue)
        return;
    const int32_t singer = ConfigInt(concert::kSingerKey);
    if (singer > 0 && (actor->modelId == singer || actor->modelId == ConfigInt("DancerID")) &&
        actor->LoadPrimaryAnimation(concert::kFemaleIdle, 127))
        actor->holdLastFrame = 1;
    const int32_t guitar = ConfigInt(concert::kGuitarKey);
    if (guitar > 0 && actor->IsRockingStance())
        actor->SetBolton(27, guitar);
}

void ResourceMgr::CompleteBoltons() {
    GameWorld* world = TheGameWorld();
    for (int i = 0; i < kCompletePerFrame; ++i) {
        BoltonRequest* request = boltonsLoaded_.PopFront();
        if (!request)
            break;
        if (boltons_.Contains(request) || request->textures > V3D_TexMgr_AdoptedSerial()) {
            boltonsLoaded_.PushFront(request);
            break;
        }
        if (Actor* actor = LiveBoltonOwner(world, request->character, static_cast<const Actor*>(request->tag)))
            actor->SetEquipment(request->slot, &request->data, request->model);
        DropBolton(request);  // the equipment took its own reference
    }
}

bool ResourceMgr::BoltonPending(const UID& uid) {
    bool pending = false;
    auto match = [&](BoltonRequest* r) { pending |= r->character == uid; };
    boltons_.ForEach(match);
    boltonsLoaded_.ForEach(match);
    return pending;
}

void ResourceMgr::RemoveActors() {
    if (actorsToLoad_.Count() != 0 || actorsLoaded_.Count() != 0)
        return;
    GameWorld* world = TheGameWorld();
    const int n = std::min<int32_t>(actorsAwaitingRemoval_.Count(), kRemovePerFrame);
    for (int i = 0; i < n; ++i) {
        Actor* actor = actorsAwaitingRemoval_.PopFront();
        if (!actor)
            break;
        if (world && BoltonPending(actor->uid)) {
            actorsAwaitingRemoval_.PushBack(actor);  // after its bolt-on
            continue;
        }
        LogPrintf(10, "Removing Actor ID Low=%d (%s)", int(actor->uid.low), actor->name ? actor->name : "");
        if (world)
            world->RemoveCharacter(actor);
        else
            DeleteEntity(actor);  // out of every list: nobody else deletes it
    }
}

namespace {
// The characters' counters: heads, hair, collars, face accessories; then the equipment bolt-ons.
constexpr ResourceMgr::InstanceCounter kPartCounters[] = {ResourceMgr::kInstHead, ResourceMgr::kInstHair,
                                                          ResourceMgr::kInstCollar, ResourceMgr::kInstFace,
                                                          ResourceMgr::kInstGear};
}  // namespace

void ResourceMgr::CountPartInstance(int counter, int delta) {
    if (counter >= 0 && counter < int(std::size(kPartCounters)))
        instanced[kPartCounters[counter]].fetch_add(delta);
}

int32_t ResourceMgr::PartInstances(int counter) const {
    return counter >= 0 && counter < int(std::size(kPartCounters)) ? instanced[kPartCounters[counter]].load() : 0;
}

void ResourceMgr::DumpObjects() {
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    struct Line {
        UID uid;
        int32_t modelId;
        int32_t refs;
        double distance;
        std::string name;
    };
    double origin[3] = {0, 0, 0};
    bool hasOrigin = false;
    if (UID player; LoaderHookTable().playerUid && LoaderHookTable().playerUid(&player) &&
                    PlayerLink().instance) {
        if (Actor* p = PlayerLink().instance()) {
            origin[0] = p->Pos.x, origin[1] = p->Pos.y, origin[2] = p->Pos.z;
            hasOrigin = true;
        }
    }
    std::multimap<int32_t, Line> byModel;
    std::multimap<UID, Line> byUid;
    world->objects.ForEach([&](WorldObject* o) {
        Line line{o->uid, o->modelId, 0, 0.0, o->name ? o->name : "(no name)"};
        if (o->kind == kEntityObject)
            line.refs = o->model ? int32_t(o->model->RefCount()) : -1;
        else
            line.refs = o->sceneObject ? 1 : -1;
        if (hasOrigin) {
            const double dx = o->Pos.x - origin[0], dy = o->Pos.y - origin[1], dz = o->Pos.z - origin[2];
            line.distance = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.01;
        }
        byModel.emplace(line.modelId, line);
        byUid.emplace(line.uid, line);
    });
    const std::string rule(113, '+');
    LogPrintf(10, "%s", rule.c_str());
    for (const auto& [id, l] : byModel)
        LogPrintf(10, "Object[% 5d] UID(% 6d, % 7d) refcount|% 3d| Dist{%5.2f m} %30s", int(id), int(l.uid.high),
                  int(l.uid.low), int(l.refs), l.distance, l.name.c_str());
    LogPrintf(10, "%s", rule.c_str());
    const UID* previous = nullptr;
    for (const auto& [uid, l] : byUid) {
        LogPrintf(10, "Object[% 6d, % 7d]%s modelid(% 5d) refcount|% 3d| %30s", int(uid.high), int(uid.low),
                  previous && *previous == uid ? "*" : " ", int(l.modelId), int(l.refs), l.name.c_str());
        previous = &uid;
    }
    LogPrintf(10, "%s", rule.c_str());
}
