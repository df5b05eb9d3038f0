// ActorMovement: the world's actors under movement replication, and the update message over the game world.
#include "game/player/actor_movement.h"

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"

namespace {

// Reads past the entries of an actor that takes no replication state.
class NoMovement : public MovementCharacter {
public:
    MovementSync* Sync() override { return nullptr; }
    MovementSync* CreateSync() override { return nullptr; }
    uint32_t UidHigh() const override { return 0; }
    uint32_t LifeState() const override { return 0; }
    int BodyKind() const override { return 0; }
    bool Inactive() const override { return false; }
    void Describe(std::string* name, double position[3], float* heading, int32_t* state, int32_t* stance,
                  double* created) const override {
        name->clear();
        position[0] = position[1] = position[2] = 0;
        *heading = 0;
        *state = *stance = 0;
        *created = 0;
    }
};

class WorldCharacters : public MovementCharacters {
public:
    explicit WorldCharacters(uint8_t state) : state_(state) {}
    MovementCharacter* FindBySlot(uint16_t slot) override {
        GameWorld* world = TheGameWorld();
        Actor* actor = world ? world->FindCharacterBySlot(slot) : nullptr;
        if (actor == nullptr)
            return nullptr;
        actor->CreateJumpController();
        if (actor->jumpController == nullptr)
            return &none_;
        return static_cast<ActorMovement*>(actor->jumpController);
    }
    uint8_t GameState() const override { return state_; }

private:
    uint8_t state_;
    NoMovement none_;
};

}  // namespace

MovementSync* ActorMovement::CreateSync() {
    sync = std::make_unique<MovementSync>(this);
    return sync.get();
}

uint32_t ActorMovement::UidHigh() const { return actor->uid.high; }
uint32_t ActorMovement::LifeState() const { return actor->stateFlags; }

void ActorMovement::SetInAir(bool on) {
    if (on)
        actor->stateFlags |= 0x10000u;
    else
        actor->stateFlags &= ~0x10000u;
}

bool ActorMovement::InAir() const { return (actor->stateFlags & 0x10000u) != 0; }

void ActorMovement::ApplyAirborneRootMotion() { actor->ApplyAnimationOffset(); }

bool ActorMovement::OwnPlacement(double position[3], float* heading) const {
    position[0] = actor->Pos.x;
    position[1] = actor->Pos.y;
    position[2] = actor->Pos.z;
    *heading = actor->heading;
    return true;
}
int ActorMovement::BodyKind() const { return actor->IsVehicle() ? 2 : (actor->physicsCharacter != 0 ? 1 : 0); }

void ActorMovement::Describe(std::string* name, double position[3], float* heading, int32_t* state,
                             int32_t* stance, double* created) const {
    *name = actor->name ? actor->name : "";
    position[0] = actor->Pos.x;
    position[1] = actor->Pos.y;
    position[2] = actor->Pos.z;
    *heading = actor->GetHeading();
    *state = static_cast<int32_t>(actor->animationState);
    *stance = actor->stance;
    *created = 0;
}

double ActorMovement::StateSpeed(int32_t state, int32_t stance) const {
    return actor->GetStateMoveSpeed(state, stance, actor->GetMount());
}

void ActorMovement::Place(const MovementSample& at, double motion, bool reset) {
    (void)motion;
    (void)reset;
    actor->MoveTo(at.x, at.y, at.z, false);
    actor->SetHeading(at.heading);
}

void ActorMovement::PlayState(int32_t state, bool force) {
    (void)force;
    bool alternative = false;
    actor->PlayStateAnimation(state, -1, &alternative);
}

void ActorMovement::ApplyStance(int32_t stance, bool force) {
    if (actor->stance != stance)
        actor->SetStance(stance, force, nullptr);
}

int HandleMovementUpdate(const uint8_t* payload, size_t size, int serverDataVersion, double gameTime,
                         uint8_t gameState) {
    WorldCharacters characters(gameState);
    return ReadMovementUpdates(payload, size, serverDataVersion, gameTime, characters);
}

void RegisterActorMovement() {
    ActorLinks& actors = ActorLink();
    actors.createJumpController = [](Actor* actor) -> void* { return new ActorMovement(actor); };
    actors.freeJumpController = [](void* controller) { delete static_cast<ActorMovement*>(controller); };
    actors.jumpInProgress = [](void* controller) {
        const auto* m = static_cast<ActorMovement*>(controller);
        return m->sync && m->sync->jump && m->sync->jump->IsJumping();
    };
    actors.landJump = [](void* controller, Actor*) {
        auto* m = static_cast<ActorMovement*>(controller);
        if (m->sync && m->sync->jump)
            m->sync->jump->End();
    };
    PlayerLink().syncMovement = [](Actor*, void* controller, int holdFlags, bool advance, double gameTime) {
        auto* m = static_cast<ActorMovement*>(controller);
        if (!m->sync)
            return;
        m->sync->SetHold(holdFlags != 0);
        if (!advance)
            return;
        const double dt = m->sync->lastStepTime < 0 ? 0.0 : gameTime - m->sync->lastStepTime;
        m->sync->Update(dt > 0 ? dt : 0.0, gameTime);
    };
}
