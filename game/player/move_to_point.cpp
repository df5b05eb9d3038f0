// The walk to a point, its event pool and its listeners.
#include "game/player/move_to_point.h"

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"

namespace {

using playerlocal::kLifeInAir;

// ---- The event pool ----
struct EventPool {
    alignas(64) unsigned char blocks[MoveEventPool::kBlocks * MoveEventPool::kBlockSize];
    uint16_t nextFresh = 0;
    // A stack of free block indices. It cannot overflow, because the out flags let a block be
    // pushed only once between two allocations.
    uint16_t released[MoveEventPool::kBlocks];
    int releasedCount = 0;
    bool out[MoveEventPool::kBlocks] = {};
    int outstanding = 0;
};
EventPool& Pool() {
    static EventPool pool;
    return pool;
}

// Never destroyed: a listener made before the set (a singleton that outlives it at exit) still leaves it safely.
std::set<MoveRequestListener*>& Listeners() {
    static auto* listeners = new std::set<MoveRequestListener*>;
    return *listeners;
}

bool SeatStanceOrRide(int32_t stance) {
    return stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING || stance == STANCE_SITCHAIR ||
           stance == STANCE_SITCHAIR2;
}

}  // namespace

namespace MoveEventPool {

// Released blocks are reused last in, first out; nextFresh moves on only when that stack is empty.
// The event is zeroed before it is handed out, so nothing of its previous use shows.
MoveEvent* Allocate() {
    EventPool& p = Pool();
    int index;
    if (p.releasedCount > 0)
        index = p.released[--p.releasedCount];
    else if (p.nextFresh < kBlocks)
        index = p.nextFresh++;
    else
        return nullptr;
    p.out[index] = true;
    ++p.outstanding;
    auto* event = reinterpret_cast<MoveEvent*>(p.blocks + size_t(index) * kBlockSize);
    *event = MoveEvent{};
    return event;
}

// The address is checked in three stages: inside the array, on a block boundary, and currently
// out. An offset of 128 is block 2, while 130 is ignored.
void Release(MoveEvent* event) {
    EventPool& p = Pool();
    const auto* at = reinterpret_cast<const unsigned char*>(event);
    if (at < p.blocks || at >= p.blocks + sizeof p.blocks)
        return;
    const size_t offset = size_t(at - p.blocks);
    if (offset % kBlockSize != 0)
        return;
    const int index = int(offset / kBlockSize);
    // A block given back twice would sit on the stack twice and be handed to two holders at once.
    if (!p.out[index])
        return;
    p.out[index] = false;
    --p.outstanding;
    p.released[p.releasedCount++] = uint16_t(index);
}

int Outstanding() {
    return Pool().outstanding;
}

// Holders are not told, so an event kept across the reset would share its block with a later
// allocation.
void Reset() {
    EventPool& p = Pool();
    p.nextFresh = 0;
    p.releasedCount = 0;
    p.outstanding = 0;
    for (bool& o : p.out)
        o = false;
}

}  // namespace MoveEventPool

// ---- Listeners ----

MoveRequestListener::MoveRequestListener() {
    Listeners().insert(this);
}
MoveRequestListener::~MoveRequestListener() {
    Listeners().erase(this);
}

void MoveRequestListener::Broadcast(MoveEventHolder& holder) {
    // A listener may leave (or another join) while it is told: the set is walked from a copy and each member checked.
    const std::vector<MoveRequestListener*> order(Listeners().begin(), Listeners().end());
    for (MoveRequestListener* listener : order) {
        // Membership is tested by pointer value before the call, since a listener destroyed
        // earlier in this loop must not be dereferenced. One that joined during the loop is not in
        // the copy and waits for the next broadcast.
        if (!Listeners().count(listener))
            continue;
        if (listener->OnMoveEvent(holder))
            break;
    }
    // Consuming an event is not the same as keeping it: a listener that returns true but leaves
    // the pointer in the holder still has the block released here.
    if (holder.event) {
        MoveEventPool::Release(holder.event);
        holder.event = nullptr;
    }
}

// ---- Headings ----

float WrapHeadingDelta(float d) {
    // fmod keeps the sign and leaves a value strictly within 3600 either way, so one correction is
    // enough: 3400 becomes -200, the short way round.
    d = std::fmod(d, 3600.0f);
    if (d > 1800.0f)
        d -= 3600.0f;
    else if (d < -1800.0f)
        d += 3600.0f;
    return d;
}

float WrapHeading(float h) {
    h = std::fmod(h, 3600.0f);
    if (h < 0)
        h += 3600.0f;
    // A tiny negative heading plus 3600 can round to exactly 3600 as a float, which would fall
    // outside the range.
    return h >= 3600.0f ? 0.0f : h;
}

// Direction (1, 0) gives 900 and (0, -1) gives 0.
float HeadingToward(double dx, double dy) {
    return WrapHeading(float(std::atan2(dy, dx) * 1800.0 / std::numbers::pi + 900.0));
}

// ---- The move ----

void MoveToPoint::Start(const double point[3], int32_t fromStance, Actor* mover, MoveToPointOwner* ownerSide,
                        int32_t moveWith, float endHeading, int32_t endStance, int32_t request, bool facePoint) {
    actor = mover;
    owner = ownerSide;
    for (int i = 0; i < 3; ++i)
        target[i] = point[i];
    walkState = moveWith;
    requestKind = request;
    finalHeading = endHeading;
    finalStance = endStance;
    startStance = fromStance;
    alignSwitch = 0;
    queuedPhase = kIdle;
    direction[0] = target[0] - actor->Pos.x;
    direction[1] = target[1] - actor->Pos.y;
    direction[2] = 0;
    // The distance is horizontal only; a height difference to the target does not count.
    distance = std::hypot(direction[0], direction[1]);
    // With no distance there is no direction to normalise: it stays zero and the division is
    // avoided.
    if (distance == 0) {
        approachHeading = finalHeading;
    } else {
        direction[0] /= distance;
        direction[1] /= distance;
        approachHeading = facePoint ? HeadingToward(direction[0], direction[1]) : finalHeading;
    }
    // Without facePoint the approach heading is the final one, so the character turns to it first
    // and then walks without facing its path. If it already has that heading, the turn is skipped.
    int32_t first = (facePoint || finalHeading != actor->GetHeading()) ? kTurnToPoint : kWalk;
    if (SeatStanceOrRide(finalStance)) {
        if (owner && actor->IsJumping())
            owner->EndRunningJump();
        if (actor->stance != STANCE_UPRIGHT && actor->stance != STANCE_STEALTH)
            actor->SetStance(STANCE_UPRIGHT, false, nullptr);
        // The real first phase is parked here while the character is in the air; Update enters it
        // once the in-air flag is gone.
        queuedPhase = first;
        first = kWaitGround;
    }
    SetPhase(first);
}

// Enters a phase and runs its entry action, which may call SetPhase again, so one call can pass
// through several phases. A near target with the heading already right goes from the first turn
// straight to the stance change.
void MoveToPoint::SetPhase(int32_t n) {
    ResetTurn();
    if (n == kStanceChange && (finalStance == STANCE_SITCHAIR || finalStance == STANCE_SITCHAIR2) && owner &&
        owner->IsChairTaken(target, finalHeading)) {
        if (ActorLink().addChatMessage)
            ActorLink().addChatMessage("", "The chair is occupied", 0, 49);
        // This comes before phase is assigned, so Stop still sees the running phase and sends the
        // cancellation; from idle it would return silently.
        Stop(true);
        return;
    }
    phase = n;
    switch (n) {
        case kTurnToPoint:
            if (distance >= kNearPoint) {
                StartTurn(approachHeading);
            } else {
                PutOnTarget();
                SetPhase(kTurnToFinal);
            }
            break;
        case kWalk:
            PlayState(walkState);
            break;
        case kTurnToFinal:
            if (actor->GetHeading() == finalHeading)
                SetPhase(kStanceChange);
            else
                StartTurn(finalHeading);
            break;
        case kStanceChange:
            // Listeners hear of the final phase before the stance changes, which is their chance
            // to take over.
            Broadcast(kMoveFinalPhase);
            // A listener that took the move over (mounting at once) has cleared it.
            if (phase != kStanceChange)
                break;
            PlayState(ANIMSTATE_IDLE);
            actor->SetStance(finalStance, true, actor->GetMount());
            break;
        case kStopIdle:
            PlayState(ANIMSTATE_IDLE);
            break;
        default:
            break;
    }
}

void MoveToPoint::Update(double dt) {
    // Negative, infinite and NaN times are dropped; zero passes.
    if (!(dt >= 0) || !std::isfinite(dt))
        return;
    switch (phase) {
        case kTurnToPoint:
            if (TurnStep(dt, approachHeading)) {
                // Also zeroes the walked distance, so the walk is measured from here.
                ResetTurn();
                phase = kWalk;
                PlayState(walkState);
            }
            break;
        case kWalk:
            if (WalkStep(dt)) {
                ResetTurn();
                phase = kTurnToFinal;
                if (actor->GetHeading() == finalHeading)
                    SetPhase(kStanceChange);
                else
                    StartTurn(finalHeading);
            }
            break;
        case kTurnToFinal:
            if (TurnStep(dt, finalHeading))
                SetPhase(kStanceChange);
            break;
        case kWaitGround:
            if (!(actor->stateFlags & kLifeInAir)) {
                const int32_t next = queuedPhase;
                // Cleared before the phase is entered, because entering it can run on into further
                // phases.
                queuedPhase = kIdle;
                SetPhase(next);
            }
            break;
        case kStanceChange:
            if (StanceStep()) {
                Broadcast(kMoveFinished);
                PlayState(ANIMSTATE_IDLE);
                ResetTurn();
                phase = kIdle;
            }
            break;
        default:
            break;
    }
}

void MoveToPoint::Stop(bool force) {
    if (phase == kIdle)
        return;
    if (!force && (phase == kStanceChange || phase == kStopIdle || IsLeavingMount()))
        return;
    Broadcast(kMoveCancelled);
    SetPhase(kIdle);
}

// Judged from the stances given to Start, so the answer is the same in every phase of the move.
bool MoveToPoint::IsLeavingMount() const {
    return (startStance == STANCE_RIDINGHORSE || startStance == STANCE_DRIVING) && finalStance == STANCE_UPRIGHT;
}

void MoveToPoint::Clear() {
    phase = kIdle;
    queuedPhase = kIdle;
    ResetTurn();
}

// With the pool exhausted the listeners are still called, with a null event, and the move goes on.
void MoveToPoint::Broadcast(int32_t kind) {
    MoveEventHolder holder;
    holder.event = MoveEventPool::Allocate();
    if (holder.event)
        *holder.event = MoveEvent{kind, finalStance, startStance, requestKind};
    MoveRequestListener::Broadcast(holder);
}

void MoveToPoint::PlayState(int32_t state) {
    bool alternative = false;
    actor->PlayStateAnimation(state, -1, &alternative);
}

void MoveToPoint::Place(const double point[3]) {
    if (owner)
        owner->PlaceAt(point, IsLeavingMount());
    else
        actor->MoveTo(point[0], point[1], point[2], false);
}

void MoveToPoint::PutOnTarget() {
    actor->stateFlags &= ~kLifeInAir;
    actor->noBlendOnce = 1;
    Place(target);
}

// Clears the walked distance along with the turn, so a call in mid-walk would restart the
// measurement.
void MoveToPoint::ResetTurn() {
    turnHeading = 0;
    turnRate = 0;
    walked = 0;
}

void MoveToPoint::StartTurn(float heading) {
    // Current minus wanted heading, so a negative value means the heading has to grow. From 3500
    // to 100 the difference wraps to -200 and the rate is positive, through zero.
    const float d = WrapHeadingDelta(actor->GetHeading() - heading);
    turnHeading = actor->GetHeading();
    if (d != 0) {
        turnRate = d < 0 ? kTurnRate : -kTurnRate;
        PlayState(turnRate > 0 ? ANIMSTATE_TURNLEFT : ANIMSTATE_TURNRIGHT);
    } else {
        turnRate = 0;
    }
}

bool MoveToPoint::TurnStep(double dt, float heading) {
    const float d = WrapHeadingDelta(heading - turnHeading);
    const float s = float(turnRate * dt);
    // While more than one step remains the heading advances; otherwise it snaps to the exact
    // value, so it cannot overshoot. With 200 to go and steps of 90, two steps leave 20 and the
    // third ends the turn. A zero rate ends it at once.
    if (turnRate != 0 && std::fabs(d) > std::fabs(s)) {
        turnHeading = WrapHeading(turnHeading + s);
        actor->SetHeading(turnHeading);
        return false;
    }
    actor->SetHeading(heading);
    return true;
}

bool MoveToPoint::WalkStep(double dt) {
    const double v =
        owner ? owner->WalkSpeed(walkState) : actor->GetStateMoveSpeed(walkState, actor->stance, actor->GetMount());
    // Arrival is decided by the nominal distance covered, not by the actor's position, so a
    // placement that falls short cannot prolong the walk. For a distance of 100 at 160 units per
    // second and 0.125 s frames, five frames give exactly 100, and the sixth arrives.
    walked += v * dt;
    // A state without a speed (its animation missing) would never arrive and hold the player in the walk: it
    // arrives at once.
    if (walked > distance || !(v > 0)) {
        PutOnTarget();
        return true;
    }
    const double next[3] = {actor->Pos.x + direction[0] * v * dt, actor->Pos.y + direction[1] * v * dt, actor->Pos.z};
    Place(next);
    return false;
}

// The in-air flag serves as the sign that the stance animation is still running. Until it clears,
// each call moves the actor by the offset that is read from its velocity after the root motion is
// extracted.
bool MoveToPoint::StanceStep() {
    if (!(actor->stateFlags & kLifeInAir))
        return true;
    actor->ExtractRootMotion();
    for (int i = 0; i < 3; ++i)
        animationOffset[i] = actor->velocity[i];
    // Turns the offset from the actor's frame into the world's: at heading 900, an offset of (10,
    // 0) becomes (0, 10).
    const double a = double(actor->GetHeading()) * std::numbers::pi / 1800.0, c = std::cos(a), s = std::sin(a);
    const double x = animationOffset[0], y = animationOffset[1];
    const double at[3] = {actor->Pos.x + x * c - y * s, actor->Pos.y + x * s + y * c,
                          actor->Pos.z + animationOffset[2]};
    Place(at);
    // Start clears this switch, so it has to be set after Start to have an effect.
    if (alignSwitch)
        actor->ConformToGround(1.0f, 0, false, false);
    return false;
}
