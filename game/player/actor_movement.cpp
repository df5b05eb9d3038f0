// ActorMovement: the world's actors under movement replication, and the update message over the game world.
#include "game/player/actor_movement.h"

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player_local.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "scene/v3d_queries.h"

namespace {

// Connects movement replication to the actors of the game world. An update message is read through
// WorldCharacters, which turns a slot into the ActorMovement kept in that actor's controller word.
// The replication code asks this object about the actor and moves, animates and grounds it through
// the same interface. RegisterActorMovement fills the link tables through which the entity and
// player code create, free, reset and step these objects, so it has to run before they use those
// entries.
constexpr uint32_t kGroundRayGroups = 0x8FFFFFF9u;
using playerlocal::kDisabledRangeUid;
constexpr uint32_t kDisabledHeldFlags = kAnimPlayOnce | kAnimDead;  // 0x10100: the disabled pose held, not alive

bool IsBackState(int32_t state) {
    return state == ANIMSTATE_BACK1 || state == ANIMSTATE_BACK2;
}
// A range test: it relies on the four strafe states being consecutive in the enum, from L1 to R2.
bool IsStrafeState(int32_t state) {
    return state >= ANIMSTATE_STRAFE_L1 && state <= ANIMSTATE_STRAFE_R2;
}

// What a non-character plays for a move state: without strafing animations (strafe kind 1) its backing and strafing
// are walked (the first of each pair) or run (the second); otherwise the second strafes play as the first.
int32_t PlayedState(int32_t state, int strafeKind) {
    // For kind 1, STRAFE_R2 becomes RUN and BACK1 becomes WALK. For other kinds STRAFE_R2 becomes
    // STRAFE_R1, while the back states pass through unchanged.
    if (strafeKind == 1) {
        if (state == ANIMSTATE_BACK1 || state == ANIMSTATE_STRAFE_L1 || state == ANIMSTATE_STRAFE_R1)
            return ANIMSTATE_WALK;
        if (state == ANIMSTATE_BACK2 || state == ANIMSTATE_STRAFE_L2 || state == ANIMSTATE_STRAFE_R2)
            return ANIMSTATE_RUN;
        return state;
    }
    if (state == ANIMSTATE_STRAFE_L2)
        return ANIMSTATE_STRAFE_L1;
    if (state == ANIMSTATE_STRAFE_R2)
        return ANIMSTATE_STRAFE_R1;
    return state;
}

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
        // Null means that no actor has the slot. An actor that exists but gets no controller
        // yields none_ instead, whose Sync and CreateSync both return null, so the reader can tell
        // the two cases apart.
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
    // Shared by all such actors of one message. Pointers to it are valid only as long as this
    // WorldCharacters object, which lives for a single HandleMovementUpdate call.
    NoMovement none_;
};

}  // namespace

// Replaces and destroys any earlier sync, so pointers obtained from Sync() before this call become
// invalid. The returned pointer stays owned by this object.
MovementSync* ActorMovement::CreateSync() {
    sync = std::make_unique<MovementSync>(this);
    return sync.get();
}

uint32_t ActorMovement::UidHigh() const { return actor->uid.high; }
// Hands out the whole flag word, including the 0x10000 bit that SetInAir changes.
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
// The vehicle test comes first, so a vehicle is 2 even if it has a physics character. PlayState
// relies on 1 meaning a non-vehicle whose physicsCharacter is set.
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

bool ActorMovement::Visible() const {
    return actor->inView != 0;
}
double ActorMovement::CameraDistanceSq() const {
    return actor->viewDistanceSq;
}
bool ActorMovement::IsCharacter() const {
    return actor->isCharacter != 0;
}
int ActorMovement::StrafeKind() const {
    return actor->strafeSupport;
}
bool ActorMovement::SeatedMovement() const {
    return actor->seatedMovement != 0;
}

double ActorMovement::StateSpeed(int32_t state, int32_t stance) const {
    return actor->GetStateMoveSpeed(state, stance, actor->GetMount());
}

double ActorMovement::HeadingOffset(int32_t state) const {
    return AnimationController::GetStateAnimHeading(actor->GetMount(), state, actor, actor->stance, actor->stance);
}

void ActorMovement::Place(const MovementSample& at, double motion, bool reset) {
    if (!InAir() || reset) {
        // The distance travels in the first component: a motion of 12 becomes {12, 0, 0}. In the
        // air without a reset this step is skipped and the actor is only moved and turned.
        const double move[3] = {motion, 0, 0};
        actor->AdvancePrimaryFrameByDistance(move, reset);
    }
    actor->MoveTo(at.x, at.y, at.z, false);
    actor->SetHeading(at.heading);
}

void ActorMovement::PlayState(int32_t state, bool force) {
    (void)force;
    if (state == ANIMSTATE_DISABLED) {
        actor->disabledPose = 0;
        // Actors below this uid range only have their disabled pose cleared and then play the
        // state's animation as usual.
        if (actor->uid.high >= kDisabledRangeUid) {
            actor->animationFlags = kDisabledHeldFlags;
            actor->ConformToGround(1.0f, 0, false, false);
            if (BodyKind() == 1) {
                if (IPhysicsEngine* engine = IPhysicsEngine::Instance())
                    engine->RemoveCharacter(actor->physicsCharacter);
                // Both handles are cleared even when there is no engine, so that no stale handle
                // is used later. From here on BodyKind gives 0, and a second disabled state skips
                // the removal.
                actor->physicsCharacter = actor->movementCharacter = 0;
            }
        }
    }
    const bool moving = IsBackState(state) || IsStrafeState(state);
    // Only a non-character's backing and strafing states are replaced; characters play the state
    // they were given.
    const int32_t played = !actor->isCharacter && moving ? PlayedState(state, actor->strafeSupport) : state;
    bool alternative = false;
    actor->PlayStateAnimation(played, -1, &alternative);
}

// Casts a ray straight down from top over the given length. The height is written only on a hit,
// so a caller must check the result before using it.
bool ActorMovement::GroundBelow(double x, double y, double top, double length, double* height) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    IPhysicsRaycast* ray = engine != nullptr && engine->IsInitialized() ? engine->GetRaycast() : nullptr;
    if (ray == nullptr)
        return false;
    const float origin[3] = {float(x), float(y), float(top)};
    const float down[3] = {0, 0, -1};
    if (ray->CastRay(origin, down, kGroundRayGroups, float(length)) <= 0)
        return false;
    const PhysicsRaycastHit* hit = ray->GetClosestHit();
    if (hit == nullptr)
        return false;
    *height = hit->gamePoint[2];
    return true;
}

bool ActorMovement::TerrainBelow(double x, double y, double top, double* height) {
    // A rider of a vehicle keeps to what its vehicle meets.
    const Actor* mount = actor->GetMount();
    if (mount != nullptr && mount->IsVehicle())
        return false;
    GameWorld* world = TheGameWorld();
    if (world == nullptr || world->scene == nullptr)
        return false;
    const double point[3] = {x, y, top};
    const double ground = V3D_GetGroundHeight(world->scene, point, nullptr, nullptr);
    // Values of -1e38 or less count as no ground. The negated comparison also rejects a NaN, which
    // would pass a plain less-than test.
    if (!(ground > -1e38))
        return false;
    *height = ground;
    return true;
}

// An unchanged stance does nothing, even with force set; force only matters once the stance
// differs.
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
    // The controller word is an untyped pointer, so each entry below casts it back to
    // ActorMovement, the exact type created here. Storing another class in that word would break
    // them all.
    actors.createJumpController = [](Actor* actor) -> void* { return new ActorMovement(actor); };
    actors.freeJumpController = [](void* controller) { delete static_cast<ActorMovement*>(controller); };
    actors.jumpInProgress = [](void* controller) {
        // The controller must not be null here, nor in landJump and syncMovement. A missing sync
        // or jump is allowed and means that no jump is under way.
        const auto* m = static_cast<ActorMovement*>(controller);
        return m->sync && m->sync->jump && m->sync->jump->IsJumping();
    };
    actors.landJump = [](void* controller, Actor*) {
        auto* m = static_cast<ActorMovement*>(controller);
        if (m->sync && m->sync->jump)
            m->sync->jump->End();
    };
    // A revived actor's sync: placed where the actor now stands (a companion), then told to take the actor's own
    // state on its next step, to approach the next sample afresh and to let no stale idle sample undo the revival.
    actors.resendMovement = [](Actor* actor, uint32_t flags, bool place, double time) {
        auto* m = actor ? static_cast<ActorMovement*>(actor->jumpController) : nullptr;
        if (!m || !m->sync)
            return;
        MovementSync& sync = *m->sync;
        // The reset comes before the flags so that they are set on the fresh state, whatever the
        // reset clears.
        if (place) {
            const double position[3] = {actor->Pos.x, actor->Pos.y, actor->Pos.z};
            const float still[3] = {0, 0, 0};
            const char* name = actor->GetName() ? actor->GetName() : "";
            sync.Reset(name, position, actor->GetHeading(), ANIMSTATE_IDLE, 0, still, time, actor->GetStance());
        }
        // The flags are independent and may be combined. Each one only sets its mark; an absent
        // flag leaves an earlier mark standing.
        if (flags & kResendResync)
            sync.resync = 1;
        if (flags & kResendNewTarget)
            sync.newTarget = 1;
        if (flags & kResendSettle)
            sync.settling = 1;
    };
    PlayerLink().syncMovement = [](Actor*, void* controller, int holdFlags, bool advance, double gameTime) {
        auto* m = static_cast<ActorMovement*>(controller);
        if (!m->sync)
            return;
        // The hold is updated even when the step itself is not advanced.
        m->sync->SetHold(holdFlags != 0);
        if (!advance)
            return;
        // A negative lastStepTime means no step has been made yet and gives 0. Otherwise the
        // elapsed time is used: 10.0 to 10.05 gives 0.05, while a clock that went back gives 0 in
        // the next line.
        const double dt = m->sync->lastStepTime < 0 ? 0.0 : gameTime - m->sync->lastStepTime;
        m->sync->Update(dt > 0 ? dt : 0.0, gameTime);
    };
}
