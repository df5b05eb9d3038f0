// The game messages' character operations over the world core's actors, and the movement replicators of the
// characters the server moves (the update message's loop over the world's characters).
#include <cstring>

#include "app/game_ports_local.h"
#include "core/game_clock.h"
#include "game/entities/character.h"
#include "game/player/actor_movement.h"
#include "game/player/player.h"
#include "physics/engine/physics_engine.h"

namespace {

// The actor's replication holder and its sync state (null when it has none).
MovementSync* SyncOf(Actor* a) {
    auto* holder = static_cast<ActorMovement*>(a->jumpController);
    return holder ? holder->sync.get() : nullptr;
}

class AppCharacterOps final : public ICharacterOps {
public:
    // The server placing the local player moves its physics character too: the next frame's locomotion starts there.
    void SetPosition(GameChar* c, const Vec3d& p) override {
        Actor* a = AsActor(c);
        if (auto* player = a->localPlayer ? dynamic_cast<Player*>(a) : nullptr) {
            const double at[3] = {p.x, p.y, p.z};
            player->PlaceByServer(at, player->GetHeading());
            return;
        }
        a->SetPosition(p.x, p.y, p.z);
    }
    void GetPosition(GameChar* c, Vec3d* out) override {
        const EntityPos& p = AsActor(c)->Pos;
        *out = Vec3d{p.x, p.y, p.z};
    }
    void SetHeading(GameChar* c, float tenths) override { AsActor(c)->SetHeading(tenths); }
    float GetHeading(GameChar* c) override { return AsActor(c)->GetHeading(); }
    void SetPitch(GameChar* c, float tenths) override { AsActor(c)->SetPitch(tenths); }
    void SetBank(GameChar* c, float tenths) override { AsActor(c)->SetBank(tenths); }
    void SetMoving(GameChar* c, bool on) override {
        Actor* a = AsActor(c);
        a->animationFlags = on ? (a->animationFlags | kAnimMoving) : (a->animationFlags & ~uint32_t(kAnimMoving));
    }
    // Stored only: the messages that set it play the change themselves where they should.
    void SetStance(GameChar* c, uint8_t stance) override { AsActor(c)->stance = stance; }
    uint8_t GetStance(GameChar* c) override { return uint8_t(AsActor(c)->stance); }
    void SetAnimState(GameChar* c, uint8_t state, bool apply) override {
        Actor* a = AsActor(c);
        a->animationState = state;
        if (apply) {
            bool alternative = false;
            a->PlayStateAnimation(state, -1, &alternative);
        }
    }
    uint8_t GetAnimState(GameChar* c) override { return uint8_t(AsActor(c)->animationState); }
    bool RemoveRagdoll(GameChar* c) override {
        Actor* a = AsActor(c);
        if (a->ragdollInstance == 0)
            return false;
        IPhysicsEngine::Instance()->RemoveRagdollInstance(a->ragdollInstance);
        a->ragdollInstance = 0;
        return true;
    }
    void SetSlot(GameChar* c, uint16_t slot) override { AsActor(c)->slot = int16_t(slot); }
    void SetName(GameChar* c, const char* name) override { AsActor(c)->SetName(name); }
    const char* GetName(GameChar* c) override {
        const char* n = AsActor(c)->name;
        return n ? n : "";
    }
    void SetFlags(GameChar* c, int32_t flags) override { AsActor(c)->flags = uint32_t(flags); }
    int32_t GetFlags(GameChar* c) override { return int32_t(AsActor(c)->flags); }
    // The server's status word is the actor's state flags, set without sending them back.
    void SetStatusFlags(GameChar* c, int32_t status) override { AsActor(c)->SetStateFlags(uint32_t(status), false, false); }
    int32_t GetStatus(GameChar* c) override { return int32_t(AsActor(c)->stateFlags); }
    // Made as a character, or a character instance (the loader's factory makes those for humanoid definitions).
    bool IsHumanoid(GameChar* c) override {
        Actor* a = AsActor(c);
        return a->isCharacter != 0 || dynamic_cast<Character*>(a) != nullptr;
    }
    bool IsRidingStance(GameChar* c) override { return AsActor(c)->IsRidingStance(); }
    bool HasRider(GameChar* c) override { return AsActor(c)->rider != nullptr; }
    bool HasSceneObject(GameChar* c) override { return AsActor(c)->sceneObject != nullptr; }
    void FinishMount(GameChar* c, GameChar* mount) override {
        if (auto* rider = dynamic_cast<Character*>(AsActor(c)))
            rider->OnMountChanged(AsActor(mount));
    }
    void SetSpeed(GameChar* c, uint16_t v) override { AsActor(c)->speedPercent = v; }
    void SetModel(GameChar* c, int32_t model) override { AsActor(c)->SetModel(model); }
    void SetMountSlot(GameChar* c, int slot) override { AsActor(c)->mountId = int16_t(slot); }
    void SetGuildId(GameChar* c, int32_t v) override { AsActor(c)->SetGuildId(v); }
    // The server characters' value C is their role (auctioneer, garage or stable manager, ...) or county id.
    void SetValueC(GameChar* c, uint16_t v) override { AsActor(c)->role = v; }
    void SetBolton(GameChar* c, int32_t model, int slot) override { AsActor(c)->SetBolton(slot, model); }
    // The character update's 0x100 value is the bolt-on set mask a player toggled.
    void SetExtraValue(GameChar* c, int32_t v) override { AsActor(c)->SetHideFlags(uint32_t(v)); }
    // The inventory message lists every bolt-on: what it does not list goes.
    void ClearBoltons(GameChar* c) override {
        for (int slot = 0; slot < Actor::kEquipmentSlots; ++slot)
            AsActor(c)->SetEquipment(slot, nullptr, nullptr);
    }
    // A bolt-on's value is its tint: three palette indices.
    void SetBoltonValue(GameChar* c, int slot, int32_t value) override {
        Actor* a = AsActor(c);
        if (a->equipment && slot >= 0 && slot < Actor::kEquipmentSlots)
            a->equipment[slot].tint = uint32_t(value);
    }
    // A character's look is applied at once from the asset cache's data (hair, head, collar, accessories).
    void SetAppearance(GameChar* c, const uint8_t* bytes40) override {
        Actor* a = AsActor(c);
        a->SetAppearance(bytes40);
        if (auto* character = dynamic_cast<Character*>(a))
            character->ApplyAppearance(nullptr, false);
    }
    void SetLookTarget(GameChar* c, GameChar* target) override { AsActor(c)->SetLookTarget(AsActor(target)); }
    void PlaySpeech(GameChar* c, int32_t id, const char* name, bool positional) override {
        AsActor(c)->Speak(id, name, positional);
    }
    bool HasMovementSync(GameChar* c) override { return SyncOf(AsActor(c)) != nullptr; }
};

class AppMovementSync final : public IMovementSync {
public:
    void Init(GameChar* c, const MovementInit& init) override {
        MovementSync* sync = SyncOf(AsActor(c));
        if (!sync)
            return;
        const double position[3] = {init.position.x, init.position.y, init.position.z};
        sync->Reset(init.name ? init.name : "", position, init.yaw, init.animState, init.moveFlags, init.velocity,
                    init.time, init.stance);
    }
    void ReadUpdates(const uint8_t* payload, int size, int version, double gameTime, uint8_t gameState) override {
        if (size > 0)
            HandleMovementUpdate(payload, size_t(size), version, gameTime, gameState);
    }
    // The target and the previous stance take the new one; a rider still shown on its mount leaves the mount
    // where the rider is.
    void SetReplicatedStance(GameChar* c, uint8_t stance) override {
        Actor* a = AsActor(c);
        MovementSync* sync = SyncOf(a);
        if (!sync)
            return;
        sync->target.stance = stance;
        sync->previousStance = stance;
        Actor* mount = a->GetMount();
        if (!mount || (sync->current.stance != 4 && sync->current.stance != 5))
            return;
        const double at[3] = {a->Pos.x, a->Pos.y, a->Pos.z};
        if (MovementSync* mountSync = SyncOf(mount)) {
            const float still[3] = {0, 0, 0};
            mountSync->SetState(a->GetHeading(), 0, 0, 0, 2, GameClock::Instance()->GetGameTime(), at, still);
        } else {
            mount->MoveTo(at[0], at[1], at[2], false);
            mount->SetHeading(a->GetHeading());
        }
    }
};

AppCharacterOps g_characters;
AppMovementSync g_movement;

}  // namespace

ICharacterOps* AppCharacterPort() { return &g_characters; }
IMovementSync* AppMovementPort() { return &g_movement; }
