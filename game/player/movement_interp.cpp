// MovementSync's per-frame interpolation: due samples consumed half a second behind the game time, goals from the
// next sample or an extrapolation of the last, turning, catching up, ground following, jumps and falls.
#include <cmath>
#include <numbers>

#include "game/player/movement_sync.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"

namespace {

// Moves a character smoothly along the timed samples received for it. Update chooses the clock,
// live or recorded playback, and hands the frame to Step. Samples go from the pending queue to
// target once they are due, ComputeGoal derives from target and the queue where the character
// should be at goal.time, and current is the placement that is moved there and shown through the
// owner. Step works in slices: when a goal is reached before the frame is used up, it calls itself
// for the remaining time. Jumps, falls, resyncs and absolute placements leave Step early, and
// samples still queued wait for a later call.
constexpr uint32_t kNpcUid = 0xA0000000u;
using playerlocal::kDisabledRangeUid;
constexpr double kMinStep = 0.00001;
constexpr double kGroundCheckDistanceSq = 6250000.0;  // 2500 units

// fmod leaves a value below one turn as it is: the call is made only for the rest (and NaN).
float Wrap180(float d) {
    if (!(std::fabs(d) < 3600.0f))
        d = std::fmod(d, 3600.0f);
    // One correction is enough after the fmod: 3500 becomes -100 and -2000 becomes 1600, so the
    // result is the shorter way round.
    if (d > 1800.0f)
        d -= 3600.0f;
    else if (d < -1800.0f)
        d += 3600.0f;
    return d;
}

float Wrap360(float h) {
    if (!(std::fabs(h) < 3600.0f))
        h = std::fmod(h, 3600.0f);
    // Negative headings move up by one turn: -100 becomes 3500.
    return h < 0 ? h + 3600.0f : h;
}

bool IsTurnState(int32_t state) { return state == ANIMSTATE_TURNLEFT || state == ANIMSTATE_TURNRIGHT; }
// Relies on the jump states being numbered in one run from ANIMSTATE_JUMP to ANIMSTATE_LANDING.
bool IsJumpPhase(int32_t state) { return state >= ANIMSTATE_JUMP && state <= ANIMSTATE_LANDING; }

// The character's ground for its jump controller.
class SyncGround : public JumpGround {
public:
    // The owner is borrowed. Step builds this object on its stack for a single jump update, and
    // without an owner no ground is found.
    explicit SyncGround(MovementCharacter* owner) : owner_(owner) {}
    bool GroundBelow(const double p[3], double* height) override {
        // The search starts 100 units above the point, so ground a little higher than the
        // character is still found.
        return owner_ != nullptr && owner_->GroundBelow(p[0], p[1], p[2] + 100.0, 500.0, height);
    }

private:
    MovementCharacter* owner_;
};

}  // namespace

void MovementSync::ApplyAnimState(int32_t state, bool force) {
    if (owner == nullptr)
        return;
    // A disabled non-player of the upper range stays where its own actor stands, in the held disabled state.
    if (force && state == ANIMSTATE_DISABLED && owner->UidHigh() >= kDisabledRangeUid) {
        double own[3] = {current.x, current.y, current.z};
        float ownHeading = current.heading;
        // If the owner has no placement to give, the synced position and heading are kept.
        if (owner->OwnPlacement(own, &ownHeading)) {
            current.x = own[0], current.y = own[1], current.z = own[2];
            current.heading = ownHeading;
        }
        current.state = ANIMSTATE_DISABLED;
        // Update sets updateTime before anything else, so this is the time of the running update.
        current.time = updateTime;
        current.velocity[0] = current.velocity[1] = current.velocity[2] = 0;
    }
    owner->PlayState(state, force);
}

// Returns 0 when nothing was done, 1 when Step ended early in a special case, and 2 when it ran
// through to the move toward the goal.
int MovementSync::Update(double dt, double now) {
    updateTime = now;
    // A held character is updated only while samples wait for it.
    if (hold && pending.empty())
        return 0;
    PredictorState& predictor = Predictor();
    if (predictor.playback && owner != nullptr && owner == predictor.watched && !predictor.recorded.empty()) {
        // Index 0 marks the start of playback. The clock starts at the first sample's arrival, so
        // the loop below queues that sample at once and moves the index on, and this setup does
        // not repeat on the next call.
        if (predictor.playbackIndex == 0) {
            pending.clear();
            predictor.playbackClock = predictor.recorded.front().arrival;
            current = target = predictor.recorded.front();
            if (owner != nullptr) {
                owner->ApplyStance(current.stance, hold != 0);
                ApplyAnimState(current.state, true);
            }
            newTarget = 1;
        }
        // Recorded samples are released by their arrival, not their own time, which replays them
        // with the delays they had when received.
        while (predictor.playbackIndex < static_cast<int>(predictor.recorded.size()) &&
               predictor.recorded[predictor.playbackIndex].arrival <= predictor.playbackClock)
            pending.push_back(predictor.recorded[predictor.playbackIndex++]);
        double used = 0;
        const double scaled = dt * predictor.playbackSpeed;
        const int result = Step(scaled, &used, 0, predictor.playbackClock);
        predictor.playbackClock += scaled;
        return result;
    }
    if (lastStepTime < 0)
        lastStepTime = now;
    double used = 0;
    // Step gets the time at which the previous frame ended, and lastStepTime moves on only
    // afterwards; playback advances its clock in the same order.
    const int result = Step(dt, &used, 0, lastStepTime);
    lastStepTime = now;
    return result;
}

// Handles dt seconds from clock time t0, with depth counting the nested calls. *used reports the
// time moved; it stays 0 on the early returns, apart from a running jump, which uses all of dt.
int MovementSync::Step(double dt, double* used, int depth, double t0) {
    *used = 0;
    // R is the moment being shown. With a delay of 0.5 and t0 at 100.0, R is 99.5: a sample of
    // 99.4 is due, while one of 99.7 stays queued and can serve as the goal.
    const double R = t0 - kDisplayDelay;
    const uint32_t uidHigh = owner != nullptr ? owner->UidHigh() : 0;
    const bool npc = uidHigh >= kNpcUid;

    // First placement.
    if (!started && !hold) {
        // The current state is placed only if no sample is queued or the first one is older than
        // authorityTime; otherwise the samples themselves place the character.
        if (pending.empty() || authorityTime > pending.front().time) {
            // started is still 0 here, so placement is tried again on the next update until the
            // model is there.
            if (owner != nullptr && !owner->HasModel())
                return 0;
            if (owner != nullptr) {
                owner->ApplyStance(current.stance, true);
                ApplyAnimState(current.state, false);
                owner->Place(current, 0, true);
            }
            if (current.state == ANIMSTATE_DISABLED)
                skip |= 0x02;
        }
        started = 1;
    }

    // A knocked-back character in the air moves on its own until it lands.
    const auto isKnockback = [&] { return current.stance == STANCE_KNOCKBACK || previousStance == STANCE_KNOCKBACK; };
    bool knockback = isKnockback();
    // Returning before the queue is touched keeps the samples for after the landing.
    if (knockback && owner != nullptr && owner->InAir())
        return 1;

    // Samples the server sent while a jump ran, or for a character already disabled.
    const bool jumping = jump != nullptr && jump->IsJumping();
    // Bit 0x01 drops jump phases of a jump already played out here, bit 0x02 repeated disabled
    // samples. Only the front is dropped, and the loop stops at the first sample that neither bit
    // covers.
    while ((jumping || skip) && !pending.empty()) {
        const int32_t state = pending.front().state;
        if (((skip & 0x01) && IsJumpPhase(state)) || ((skip & 0x02) && state == ANIMSTATE_DISABLED))
            pending.pop_front();
        else
            break;
    }

    if (jumping) {
        int32_t state = current.state;
        if (!pending.empty()) {
            // A jump phase is taken whatever its time, one per call, but the controller still does
            // the moving. Any other sample stays queued and only passes its state to the
            // controller once it is due.
            if (IsJumpPhase(pending.front().state)) {
                target = pending.front();
                pending.pop_front();
            } else if (pending.front().time <= R) {
                state = pending.front().state;
            }
        }
        double p[3] = {current.x, current.y, current.z};
        const double before[3] = {p[0], p[1], p[2]};
        SyncGround ground(owner);
        jump->Update(dt, &ground, p, &state);
        current.x = p[0], current.y = p[1], current.z = p[2];
        current.state = state;
        const double motion = std::sqrt((p[0] - before[0]) * (p[0] - before[0]) +
                                        (p[1] - before[1]) * (p[1] - before[1]) +
                                        (p[2] - before[2]) * (p[2] - before[2]));
        if (owner != nullptr) {
            owner->Place(current, motion, hold != 0);
            if (hold)
                owner->SetInAir(false);
        }
        *used = dt;
        if (jump->IsJumping())
            return 1;
        // goal.time is set to the present, so the next ordinary step finds it reached and computes
        // a new goal from there.
        goal.time = R;
        goal.state = target.state = ANIMSTATE_LANDING;
        goal.x = p[0], goal.y = p[1], goal.z = p[2];
        skip |= 0x01;
        return 1;
    }

    // Resync: once the character has landed from an airborne animation, its own placement is taken over.
    bool consumed = false;
    bool consume = true;
    if (resync) {
        if (owner != nullptr) {
            owner->ApplyAirborneRootMotion();
            // resync stays set, so each update comes back here until the owner is out of the air.
            if (owner->InAir())
                return 1;
        }
        double own[3] = {current.x, current.y, current.z};
        float ownHeading = current.heading;
        if (owner != nullptr)
            owner->OwnPlacement(own, &ownHeading);
        const float still[3] = {0, 0, 0};
        SetState(ownHeading, current.stance, ANIMSTATE_IDLE, current.flags, 0, target.time, own, still);
        resync = 0;
        // No sample is taken in this call, so the placement just adopted is not overwritten at
        // once.
        consume = false;
    }

    // Consume the samples that are due.
    if (consume && !pending.empty()) {
        // Another kind of sample at the front ends the skipping; without this a later jump or
        // disabled sample would be dropped too.
        if (!IsJumpPhase(pending.front().state))
            skip &= static_cast<uint8_t>(~0x01);
        if (pending.front().state != ANIMSTATE_DISABLED)
            skip &= static_cast<uint8_t>(~0x02);
    }
    // Several samples may fall due in one step. Each has its stance and state applied in turn, and
    // the last becomes the target.
    while (consume && !pending.empty() && pending.front().time <= R) {
        // This refers into the queue and is invalid after pop_front, so target copies it first.
        const PendingSample& front = pending.front();
        // Samples older than authorityTime are dropped, except disabled ones and, while settling,
        // idle ones.
        if (front.state != ANIMSTATE_DISABLED && front.time < authorityTime &&
            (!settling || front.state != ANIMSTATE_IDLE)) {
            pending.pop_front();
            continue;
        }
        received = 1;
        // Sitting idle on a chair leaves groundFollow as it was, so such a sample does not start
        // pulling the character to the ground.
        if (!(front.state == ANIMSTATE_IDLE && (front.stance == STANCE_SITCHAIR || front.stance == STANCE_SITCHAIR2)))
            groundFollow = 1;
        // Must come before target is overwritten, as it keeps the stance of the sample being
        // replaced.
        previousStance = target.stance;
        newTarget = 1;
        target = front;
        pending.pop_front();
        consumed = true;

        if (target.state == ANIMSTATE_JUMP && !target.absolute) {
            if (!jump)
                jump = std::make_unique<JumpController>();
            const bool tall = current.stance == STANCE_UPRIGHT || current.stance == STANCE_RIDINGHORSE;
            jump->maxJumpSpeed = tall ? 450.0f : 400.0f;
            double height = tall ? 120.0 : 70.0;
            // Upright or on horseback a running jump rises 120 and any other 72; in the remaining
            // stances it is 70 and 42.
            if (current.state != ANIMSTATE_RUN)
                height *= 0.6;
            const double p[3] = {current.x, current.y, current.z};
            // The vertical speed is passed as 0 because the rise is given by height; a fall below
            // passes all three components.
            const double v[3] = {target.velocity[0], target.velocity[1], 0};
            jump->StartJump(p, v, height, R);
            current.state = ANIMSTATE_JUMP;
            if (owner != nullptr) {
                owner->SetInAir(true);
                ApplyAnimState(ANIMSTATE_JUMP, true);
            }
            return 1;
        }
        if (target.state == ANIMSTATE_FALLING) {
            if (!jump)
                jump = std::make_unique<JumpController>();
            if (!jump->IsJumping()) {
                const double p[3] = {current.x, current.y, current.z};
                const double v[3] = {target.velocity[0], target.velocity[1], target.velocity[2]};
                jump->StartFall(p, v, R);
            }
            current.state = ANIMSTATE_FALLING;
            return 1;
        }
        // current.stance still holds the old stance here, so the new one is tested separately.
        knockback = isKnockback() || target.stance == STANCE_KNOCKBACK;
        current.state = target.state;
        current.stance = target.stance;
        const bool inAir = owner != nullptr && owner->InAir();
        if (owner != nullptr) {
            owner->ApplyStance(current.stance, hold != 0);
            if (!knockback)
                ApplyAnimState(current.state, true);
        }
        // A knocked-back character in the air goes on moving toward the target.
        if (knockback && inAir)
            break;
        if (current.state == ANIMSTATE_DISABLED) {
            skip |= 0x02;
            if (hold && owner != nullptr)
                owner->Place(target, 0, true);
            return 1;
        }
        // Changing between mounted and on foot, or into or out of prone, in the air starts a
        // resync: later updates wait for the landing and then take the owner's own placement
        // instead of steering to this sample.
        if (!hold && inAir &&
            (previousStance == STANCE_RIDINGHORSE || previousStance == STANCE_DRIVING ||
             ((current.stance == STANCE_RIDINGHORSE || current.stance == STANCE_DRIVING) &&
              previousStance == STANCE_UPRIGHT) ||
             current.stance == STANCE_PRONE || previousStance == STANCE_PRONE)) {
            resync = 1;
            return 1;
        }
        // An absolute sample is a jump in place: current and goal both move there and all
        // velocities are cleared, so nothing is interpolated across the gap.
        if (target.absolute) {
            goal.x = current.x = target.x;
            goal.y = current.y = target.y;
            goal.z = current.z = target.z;
            goal.heading = current.heading = target.heading;
            for (int i = 0; i < 3; ++i)
                target.velocity[i] = current.velocity[i] = goal.velocity[i] = 0;
            if (owner != nullptr)
                owner->Place(current, 0, true);
            return 1;
        }
    }

    freeVertical = !npc && (target.flags & kReportOnMovingBody) ? 1 : 0;
    const double speed = owner != nullptr ? owner->StateSpeed(target.state, target.stance) : 0;
    const double oldTime = current.time;
    // Set to the full display time for now; it is put back below if the step covers only part of
    // the gap since oldTime.
    current.time = R;
    const double groundReference = consumed ? target.z : current.z;

    // A non-player character whose last word is long past stops where it stands.
    if (speed > 0 && npc && R - target.time > 4000.0 / speed) {
        if (current.state != ANIMSTATE_IDLE) {
            goal.x = current.x, goal.y = current.y, goal.z = current.z;
            goal.state = current.state = ANIMSTATE_IDLE;
            if (owner != nullptr)
                ApplyAnimState(ANIMSTATE_IDLE, true);
            // Samples older than the last target can then no longer set the character moving.
            authorityTime = target.time;
            groundFollow = 1;
            FollowGround(groundReference, true);
            if (owner != nullptr)
                owner->Place(current, 0, false);
        }
        goal.time = R;
        return 1;
    }

    // Heading, with a dead band of one degree.
    float turn = Wrap180((consumed ? target.heading : goal.heading) - current.heading);
    if (std::fabs(turn) < 10.0f)
        turn = 0;
    int32_t state = current.state;
    if (knockback) {
        // A knockback keeps its state: no turning states, no standing.
    } else if (!npc || turn == 0 || current.state != ANIMSTATE_IDLE) {
        // Positive turns are to the left, and a turning state lasts only while some turn is left
        // in its direction. Otherwise a player goes idle, while a non-player with turn left over
        // switches: turning right with 50 remaining becomes turning left.
        if ((state == ANIMSTATE_TURNRIGHT && turn >= 0) || (state == ANIMSTATE_TURNLEFT && turn <= 0))
            state = (!npc || turn == 0) ? ANIMSTATE_IDLE : (turn > 0 ? ANIMSTATE_TURNLEFT : ANIMSTATE_TURNRIGHT);
    } else {
        state = turn > 0 ? ANIMSTATE_TURNLEFT : ANIMSTATE_TURNRIGHT;
    }
    if (state != current.state) {
        // target.state changes as well because ComputeGoal judges by it whether the character
        // travels.
        target.state = current.state = state;
        if (owner != nullptr)
            ApplyAnimState(state, true);
    }

    // Standing still close to the target.
    if (current.state == ANIMSTATE_IDLE && current.stance != STANCE_FLY && !settling) {
        const double dh = std::hypot(target.x - current.x, target.y - current.y);
        // Within 5 units horizontally and 10 vertically, with no turn left, the character counts
        // as arrived and no goal is computed.
        const bool away = !knockback && (dh > 5.0 || std::fabs(target.z - current.z) > 10.0 || turn != 0);
        if (!away) {
            // The ground is looked for at most once a second, and only for a character near the camera.
            if (owner != nullptr && owner->Visible() && ((npc && R - lastGroundTime > 1.0) || freeVertical) &&
                owner->CameraDistanceSq() < kGroundCheckDistanceSq) {
                // The one-second limit holds for non-player characters; with freeVertical the
                // ground is looked for on each such step.
                FollowGround(groundReference, freeVertical != 0);
                owner->Place(current, 0, false);
                lastGroundTime = R;
            } else {
                current.z = groundReference;
            }
            return 1;
        }
    }

    // An idle sample that is not older than authorityTime ends the settling phase.
    if (consumed && current.state == ANIMSTATE_IDLE && target.time >= authorityTime)
        settling = 0;

    if (newTarget || current.time >= goal.time) {
        const double horizon = (depth > 0 && dt > kDisplayDelay) ? dt : kDisplayDelay;
        // Both limits must be passed: a horizon of 4 s snaps at speed 200, where 500 units take
        // 2.5 s, but not at speed 100, where they take 5 s.
        if (speed > 0 && horizon > 3.0 && horizon > 500.0 / speed) {
            // A long hitch: snap onto the target instead of walking there.
            if (consumed) {
                const double p[3] = {target.x, target.y, target.z};
                SetState(target.heading, target.stance, target.state, target.flags, 0, target.time, p,
                         target.velocity);
                if (owner != nullptr)
                    owner->Place(current, 0, false);
            }
            // Marks the goal as reached, so the next step looks for a new one.
            current.time = goal.time = R;
            return 1;
        }
        ComputeGoal(horizon);
    }

    const double T = goal.time - oldTime;
    double s = dt;
    // The step ends at the goal: with dt 0.3 and the goal 0.1 away, s is 0.1 and the other 0.2
    // goes to the nested call.
    if (T > 0 && dt > T)
        s = T;
    *used = s;
    // Moves the clock only as far as this slice, so the nested call measures its span from the
    // right moment. A gap of the full display delay or more is not made up, and the time stays at
    // R.
    if (R - oldTime > s && R - oldTime < kDisplayDelay)
        current.time = oldTime + s;

    double animationSpeed = speed;
    bool caughtUp = false;
    if (s > kMinStep) {
        double v[3] = {0, 0, 0};
        double needed = 0;
        float rate = 0;
        // A strafing character moves by its reported velocity and is not steered to the goal; its
        // rate stays 0, so it does not turn here.
        if (target.flags & kReportStrafing) {
            v[0] = target.velocity[0], v[1] = target.velocity[1], v[2] = target.velocity[2];
        } else if (T > kMinStep) {
            v[0] = (goal.x - current.x) / T;
            v[1] = (goal.y - current.y) / T;
            // For these characters the height is settled by the ground search at the end of the
            // step, not by the goal.
            v[2] = (npc || freeVertical) ? 0 : (goal.z - current.z) / T;
            needed = std::hypot(goal.x - current.x, goal.y - current.y) / T;
            const float d = Wrap180(goal.heading - current.heading);
            rate = static_cast<float>(d / T);
            // The character keeps turning the way its animation shows, even if the goal lies the
            // other way.
            if ((current.state == ANIMSTATE_TURNLEFT && d < 0) || (current.state == ANIMSTATE_TURNRIGHT && d > 0))
                rate = -rate;
        }
        turnRate = rate;
        const uint16_t held = kReportSideContact | kReportStrafing | kReportVehicleAirborne;
        // More than three times the state's speed means the character has fallen behind: at speed
        // 200, needing 700 starts a catch-up and needing 500 does not.
        if (!(target.flags & held) && !freeVertical && speed > 0 && needed > 3 * speed) {
            CatchUp(needed, s);
            animationSpeed = needed;
            caughtUp = true;
        } else {
            current.x += v[0] * s;
            current.y += v[1] * s;
            current.z += v[2] * s;
        }
        TurnTowardGoal(rate, s);
    }

    // Only the last slice of a frame looks for the ground; slices that hand time on leave it to
    // the nested call.
    if (s >= dt || depth >= kMaxDepth) {
        if (freeVertical || (owner != nullptr && owner->Visible()))
            FollowGround(groundReference, true);
        else
            current.z = groundReference;
    }
    // CatchUp has already placed the character with its own distance, so a second call would count
    // the motion twice.
    if (owner != nullptr && !caughtUp) {
        double motionSpeed = animationSpeed;
        // A prone character turning covers no ground, so its motion is taken from the turn rate in
        // radians: 900 tenths per second gives about 1.57.
        if (current.stance == STANCE_PRONE && IsTurnState(current.state))
            motionSpeed = turnRate * std::numbers::pi / 1800.0;
        owner->Place(current, s * motionSpeed, false);
    }
    // Starting at t0 + s makes later samples due for the rest of the frame. At kMaxDepth the
    // remaining time is not moved.
    if (dt > s && depth < kMaxDepth) {
        double nested = 0;
        Step(dt - s, &nested, depth + 1, t0 + s);
        *used += nested;
    }
    return 2;
}

void MovementSync::ComputeGoal(double horizon) {
    const double speed = owner != nullptr ? owner->StateSpeed(target.state, target.stance) : 0;
    newTarget = 0;
    // A queued sample is the goal as it stands, which makes the motion an interpolation between
    // two known points; the rest of the method extrapolates.
    if (!pending.empty()) {
        goal = pending.front();
        const double span = goal.time - target.time;
        turnRate = span != 0 ? static_cast<float>((goal.heading - target.heading) / span) : 0.0f;
        return;
    }
    goal = target;
    goal.time = current.time + horizon;
    double dir[3] = {0, 0, 0};
    double scale = speed;
    // Climbing goes straight up or down at the state's speed, with the backing states meaning
    // down.
    if (target.stance == STANCE_CLIMB) {
        const bool down = target.state == ANIMSTATE_BACK1 || target.state == ANIMSTATE_BACK2;
        dir[2] = down ? -1 : 1;
        turnRate = 0;
    } else if (target.flags & (kReportVelocity | kReportSideContact | kReportStrafing | kReportVehicleAirborne)) {
        dir[0] = target.velocity[0];
        dir[1] = target.velocity[1];
        dir[2] = freeVertical ? 0 : target.velocity[2];
        // With these flags the velocity is used as reported; otherwise it gives only the
        // direction. Velocity (30, 40, 0) at state speed 200 moves at (120, 160, 0), but with side
        // contact at (30, 40, 0).
        if (target.flags & (kReportSideContact | kReportVehicleAirborne)) {
            scale = 1;
        } else {
            const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (length > 0)
                dir[0] /= length, dir[1] /= length, dir[2] /= length;
        }
    } else if (goal.state != ANIMSTATE_IDLE || std::fabs(target.z - current.z) > 10.0) {
        const double a =
            Wrap360(static_cast<float>(target.heading + MotionHeadingOffset(target.state))) * std::numbers::pi / 1800.0;
        dir[0] = std::cos(a);
        dir[1] = std::sin(a);
    }
    // Standing or turning in an unchanged stance does not travel; during a change of stance the
    // scale is kept.
    if (previousStance == target.stance && (target.state == ANIMSTATE_IDLE || IsTurnState(target.state)))
        scale = 0;
    else if (current.stance >= 128 && !(owner != nullptr && owner->SeatedMovement()))
        scale = 0;
    if (freeVertical)
        dir[2] = target.velocity[2];
    // Within one degree the turn counts as finished, and a turning state becomes idle.
    if (std::fabs(goal.heading - current.heading) < 10.0f) {
        turnRate = 0;
        if (IsTurnState(current.state)) {
            target.state = current.state = ANIMSTATE_IDLE;
            if (owner != nullptr)
                ApplyAnimState(ANIMSTATE_IDLE, true);
        }
    }
    const double moved = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]) * scale;
    // With almost no travel, or from the landing state on, the goal keeps the target's own
    // position.
    if (goal.state >= ANIMSTATE_LANDING || moved <= 1.0)
        return;
    // Counted from the sample's time, not from now: a target at time 10 moving at 200 along x,
    // with the goal at 12, is placed 400 units on.
    const double ahead = goal.time - target.time;
    goal.x = target.x + dir[0] * scale * ahead;
    goal.y = target.y + dir[1] * scale * ahead;
    goal.z = target.z + dir[2] * scale * ahead;
}

void MovementSync::TurnTowardGoal(float rate, double s) {
    const float d = Wrap180(goal.heading - current.heading);
    const float g = static_cast<float>(rate * s);
    // Never turns past the goal: with 50 left, a rate of 300 and s of 0.1 it turns by 30, and the
    // next such step takes the goal's heading exactly.
    if (std::fabs(d) > std::fabs(g))
        current.heading = Wrap360(current.heading + g);
    else
        current.heading = goal.heading;
}

void MovementSync::CatchUp(double speed, double s) {
    const bool npc = owner != nullptr && owner->UidHigh() >= kNpcUid;
    // Non-player characters catch up in the plane only. Step passes the horizontal distance over
    // the time left as speed, and s is no longer than that time, so the move does not pass the
    // goal.
    double d[3] = {goal.x - current.x, goal.y - current.y, npc ? 0 : goal.z - current.z};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0) {
        current.x += d[0] / length * speed * s;
        current.y += d[1] / length * speed * s;
        current.z += d[2] / length * speed * s;
    }
    if (owner != nullptr)
        owner->Place(current, speed * s, false);
}

void MovementSync::FollowGround(double reference, bool useTerrain) {
    // In these cases the height is left alone, since the ground does not determine it or there is
    // no owner to ask.
    if (!groundFollow || current.stance == STANCE_FLY || current.stance == STANCE_CLIMB ||
        IsJumpPhase(current.state) || (target.flags & kReportVehicleAirborne) || owner == nullptr)
        return;
    double height = 0;
    const double top = reference + 100.0;
    // Terrain is tried only when the first search fails, and only for non-player characters. If
    // nothing is found, z stays as it was.
    if (owner->GroundBelow(current.x, current.y, top, 500.0, &height) ||
        (useTerrain && owner->UidHigh() >= kNpcUid && owner->TerrainBelow(current.x, current.y, top, &height)))
        current.z = height;
}

// Gives the angle, in tenths of a degree, between where the character faces and where it travels;
// ComputeGoal adds it to the heading.
double MovementSync::MotionHeadingOffset(int32_t state) const {
    if (owner == nullptr)
        return 0;
    const bool back = state == ANIMSTATE_BACK1 || state == ANIMSTATE_BACK2;
    const bool strafe = state >= ANIMSTATE_STRAFE_L1 && state <= ANIMSTATE_STRAFE_R2;
    if (owner->IsCharacter())
        return owner->HeadingOffset(state);
    if (IsTurnState(state))
        return 0;
    const int strafeKind = owner->StrafeKind();
    // Without animations of their own, backing and strafing are the walk turned about.
    if (back || (strafe && strafeKind != 2)) {
        // Relies on both left strafes being numbered before the right ones. With a walk offset of
        // 0, backing gives 1800, strafing left 900 and right -900.
        const double turn = back ? 1800.0 : (state <= ANIMSTATE_STRAFE_L2 ? 900.0 : -900.0);
        return owner->HeadingOffset(ANIMSTATE_WALK) + turn;
    }
    // Both strafe speeds share the offset of the slower state.
    if (state == ANIMSTATE_STRAFE_L2 || state == ANIMSTATE_STRAFE_R2)
        state = state == ANIMSTATE_STRAFE_L2 ? ANIMSTATE_STRAFE_L1 : ANIMSTATE_STRAFE_R1;
    return owner->HeadingOffset(state);
}
