// The dead reckoning of a vehicle another player drives, and its predictor overlay.
#include "game/player/vehicles/vehicle_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "physics/engine/physics_objects.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"

namespace {

// One setting for all VehicleSync objects; 0 turns the overlay off, and only 2 draws the history.
int g_showPredictor = 0;

// The sphere floats 200 above the recorded position, so its top is at 220 and the label, at 250,
// stands 30 clear of it.
constexpr float kSphereRadius = 20.0f;
constexpr double kSphereHeight = 200.0;
constexpr double kLabelHeight = 250.0;
constexpr double kLabelReach = 2500.0;

bool Finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A missing vehicle, a missing object and the shared V3D_NullObject all become nullptr, so callers
// need one test and do not move the shared object.
V3DOBJECT* LiveObject(VehicleActor* vehicle) {
    V3DOBJECT* object = vehicle ? vehicle->sceneObject : nullptr;
    return object && object != &V3D_NullObject ? object : nullptr;
}

}  // namespace

// The base time stays fixed for the object's life, because keys already in pending_ are comparable
// only against the same base. The vehicle is not owned and may be null.
VehicleSync::VehicleSync(double baseTime, VehicleActor* vehicle) : baseTime_(baseTime), vehicle_(vehicle) {}

VehicleSync::~VehicleSync() = default;

void VehicleSync::SetShowPredictor(int value) {
    g_showPredictor = value >= 1 && value <= 3 ? value : 0;
}

int VehicleSync::GetShowPredictor() {
    return g_showPredictor;
}

// With a base of 100.0, time 100.25 gives 250 and 99.75 gives -250.
int32_t VehicleSync::Key(double time) const {
    const double ms = (time - baseTime_) * 1000.0;
    // NaN fails the comparison and so sorts first, together with minus infinity.
    if (!std::isfinite(ms))
        return ms > 0 ? INT32_MAX : INT32_MIN;
    // Through 64 bits toward zero, then held to what an int32 key can order.
    const double held = std::clamp(ms, -9.0e18, 9.0e18);
    // An int32 of milliseconds reaches about 24.8 days either side of the base; times beyond that
    // share one key and keep their arrival order.
    return int32_t(std::clamp<int64_t>(int64_t(held), INT32_MIN, INT32_MAX));
}

void VehicleSync::AddUpdate(int32_t kind, const double position[3], int32_t value, double time, float steer,
                            const float orientation[4], const float velocity[3]) {
    // One bad field drops the whole update. A NaN time would pass the due test in Update at once,
    // and a NaN position would reach the physics body.
    if (!std::isfinite(time) || !std::isfinite(steer) || !Finite(position, 3) || !Finite(orientation, 4) ||
        !Finite(velocity, 3))
        return;  // nothing sensible can be done with it
    Pending p;
    p.key = Key(time);
    p.update.kind = kind;
    std::copy(position, position + 3, p.update.position);
    std::copy(velocity, velocity + 3, p.update.velocity);
    std::copy(orientation, orientation + 4, p.update.orientation);
    p.update.value = value;
    p.update.time = time;
    p.update.steer = steer;
    // After every update of the same key: equal times keep their arrival order. Updates come mostly in time
    // order, so the place is sought from the back (at most kMaxPending steps).
    auto at = pending_.end();
    // The search stops at head_: entries before it are already applied or dropped, and an update
    // placed among them would not be replayed. One that arrives very late therefore lands at head_
    // and is next in turn.
    const auto front = pending_.begin() + std::ptrdiff_t(head_);
    // With keys 100, 200, 200 waiting, a new 200 goes to the end and a new 150 goes right after
    // the 100.
    while (at != front && (at - 1)->key > p.key)
        --at;
    pending_.insert(at, p);
    // Only waiting updates count towards the cap. The 257th pushes out the one with the smallest
    // key, which is then not applied; the log line appears once per object.
    if (pending_.size() - head_ > size_t(kMaxPending)) {
        if (!capLogged_)
            LogPrintf(2, "Vehicle updates arrive faster than they are due: the oldest are dropped\n");
        capLogged_ = true;
        ++head_;
        CompactPending();
    }
}

// With ten entries and head_ at 5 nothing moves; at 6 the six spent ones are erased and four
// remain. Indexes and iterators into pending_ do not survive this, so callers finish with them
// first.
void VehicleSync::CompactPending() {
    if (head_ == pending_.size()) {
        pending_.clear();
        head_ = 0;
    } else if (head_ > pending_.size() - head_) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

// Kind 0 corrects the body. Kinds 1 to 4 only change the stored control state, which Update passes
// on each frame, while 5 acts on the collidable at once and 6 changes nothing.
void VehicleSync::Apply(const VehicleUpdate& u, double now) {
    VehicleCollidable* collidable = vehicle_ ? vehicle_->GetCollidable() : nullptr;
    IPhysicsVehicleInstance* instance = vehicle_ ? vehicle_->GetPhysicsInstance() : nullptr;
    switch (u.kind) {
    case 0: {
        if (instance)
            instance->SetLinearVelocity(u.velocity);
        LogPrintf(10, "     latency=%lf\n", vehicle_ ? vehicle_->GetLatency() : 0.0);
        double at[3] = {0, 0, 0};
        if (V3DOBJECT* object = LiveObject(vehicle_))
            V3D_GetObjectPosition(at, object);
        // Drift is measured from the model in the scene, not from the physics body.
        const double dx = u.position[0] - at[0], dy = u.position[1] - at[1], dz = u.position[2] - at[2];
        // Up to and including 100 units only the velocity set above takes effect. Offsets of 60
        // and 80 make exactly 100 and leave the body alone; 60 and 81 move it.
        if (dx * dx + dy * dy + dz * dz <= kTeleportDistance * kTeleportDistance)
            break;
        // The body jumps at once while the model glides after it, so the collidable's scene sync
        // is off until Update ends the glide. A further jump during a glide starts a new one from
        // where the model is.
        blendStartTime_ = now;
        gliding_ = true;
        if (collidable)
            collidable->SetSyncScene(false);
        for (int i = 0; i < 3; ++i) {
            glideStart_[i] = at[i];
            // The target leads the reported position by the distance covered during the glide:
            // from 1000 at a speed of 200 it is 1060, where the body will be if it keeps that
            // speed.
            glideTarget_[i] = u.position[i] + double(u.velocity[i]) * kGlideTime;
        }
        if (instance) {
            instance->SetPosition(u.position);
            instance->SetGlobalOrientationQuat(u.orientation);
        }
        if (collidable)
            collidable->SetSteer(u.steer);
        break;
    }
    case 1:
        controls_ = u.value ? controls_ | MV_FORWARD : controls_ & ~uint32_t(MV_FORWARD);
        break;
    case 2:
        controls_ = u.value ? controls_ | MV_BACKWARD : controls_ & ~uint32_t(MV_BACKWARD);
        break;
    case 3:
    case 4: {
        // The value packs three things: bit 0 is pressed, bit 1 the steering option, bits 8 to 15
        // the factor. So 0x1403 means pressed, option 1, factor 20. Left and right share the
        // option and factor, and the last update sets them, even on a release.
        const uint32_t flag = u.kind == 3 ? MV_TURNLEFT : MV_TURNRIGHT;
        steeringOption_ = uint8_t((u.value >> 1) & 1);
        steeringFactor_ = uint8_t((u.value >> 8) & 0xFF);
        controls_ = (u.value & 1) ? controls_ | flag : controls_ & ~flag;
        break;
    }
    case 5:
        if (collidable)
            collidable->SetReverse(u.value != 0);
        break;
    default:
        break;
    }
}

// The order matters: an expired glide ends, due updates are applied, the model moves, the riders
// follow it, and the controls go last so that changes applied in this frame already count.
void VehicleSync::Update(double now, float step) {
    VehicleCollidable* collidable = vehicle_ ? vehicle_->GetCollidable() : nullptr;
    // Ending the old glide before anything is applied leaves a glide started in this frame
    // untouched, and keeps the blend factor below from passing 1.
    if (gliding_ && now - blendStartTime_ > kGlideTime) {
        gliding_ = false;
        if (collidable)
            collidable->SetSyncScene(true);
    }
    // Due updates, in time order; an update applied may not add others, so the count is fixed up front.
    const double due = now - kDelay;
    size_t applied = head_;
    while (applied < pending_.size() && !(pending_[applied].update.time > due))
        ++applied;
    // Times ordered by key could disagree with the due test by under a millisecond: apply the due prefix.
    for (size_t i = head_; i < applied; ++i)
        Apply(pending_[i].update, now);
    // Apply holds a reference into pending_, so head_ and the compaction wait until the loop is
    // done.
    head_ = applied;
    CompactPending();

    V3DOBJECT* object = LiveObject(vehicle_);
    if (gliding_ && object) {
        // A glide that began 0.15 s ago is at 0.5, halfway; one begun in this frame is at 0, so
        // the model does not jump.
        const double f = (now - blendStartTime_) / kGlideTime;
        double at[3];
        for (int i = 0; i < 3; ++i)
            at[i] = glideStart_[i] + (glideTarget_[i] - glideStart_[i]) * f;
        V3D_SetObjectPosition(object, at);
    }
    if (vehicle_) {
        double at[3] = {0, 0, 0};
        if (object)
            V3D_GetObjectPosition(at, object);
        // The position was read after the glide step, so riders glide with the model rather than
        // jump with the body.
        for (int i = 0; i < vehicle_->GetRiderCount(); ++i) {
            Actor* rider = vehicle_->GetRider(i);
            rider->MoveTo(at[0], at[1], at[2], true);
            if (object && rider->sceneObject && rider->sceneObject != &V3D_NullObject) {
                rider->sceneObject->rotation = object->rotation;
                // The rotation is written straight into the field, so the object has to be marked
                // and queued by hand.
                rider->sceneObject->transformDirty = 1;
                V3D_QueueObjectUpdate(rider->sceneObject);
            }
        }
        // Runs each frame, not just on a change, so a control that stays down keeps acting.
        vehicle_->ApplyControls(step, controls_, false, steeringFactor_, steeringOption_ != 0, 0.0);
    }
}

// Inserting at the front shifts the whole vector, which is cheap because at most ten entries are
// kept.
void VehicleSync::AddHistory(const VehicleHistoryEntry& entry) {
    history_.insert(history_.begin(), entry);
    if (history_.size() > size_t(kMaxHistory))
        history_.resize(size_t(kMaxHistory));
}

void VehicleSync::DrawOverlay(V3DCAMERA* view) {
    if (!g_showPredictor || !view)
        return;
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    V3D_SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    V3D_SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    V3D_SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    if (g_showPredictor == 2) {
        double eye[3];
        V3D_GetCameraPositionD(eye, view);
        // With doublePos set, the eye is subtracted while still in doubles; narrowing large world
        // coordinates to float first would lose the fine part.
        auto rel = [&](double v, int axis) { return float(view->doublePos ? v - eye[axis] : v); };
        for (const VehicleHistoryEntry& e : history_) {
            const float sphere[5] = {rel(e.position[0], 0), rel(e.position[1], 1),
                                     rel(e.position[2] + kSphereHeight, 2), kSphereRadius,
                                     kSphereRadius * kSphereRadius};
            V3D_DrawDebugSphere(255, nullptr, view, sphere, 255, 255, 0);
            const double label[3] = {e.position[0], e.position[1], e.position[2] + kLabelHeight};
            const double d = std::sqrt((label[0] - eye[0]) * (label[0] - eye[0]) +
                                       (label[1] - eye[1]) * (label[1] - eye[1]) +
                                       (label[2] - eye[2]) * (label[2] - eye[2]));
            VehicleLinks& links = VehicleLink();
            float screen[4];
            // The negated comparison also rejects a distance that is NaN. The projection comes
            // last, so it runs only for labels in reach, and screen is used only when it succeeds.
            // The sphere is drawn in any case.
            if (!links.overlayLabel || !(d < kLabelReach) || !V3D_ProjectPointD(view, label, screen))
                continue;
            char text[96];
            std::snprintf(text, sizeof text, "kind=%d T=%.2lf value=%d", int(e.kind), e.time, int(e.value));
            // The last argument is a distance step: 0 below 500, 1 from 500, 2 from 1000 up to the
            // label reach.
            links.overlayLabel(text, screen[0], screen[1], d < 500 ? 0 : d < 1000 ? 1 : 2);
        }
    }
    // Blending goes back to plain overwriting, so that what is drawn next is not mixed with the
    // background.
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    V3D_SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    V3D_SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ZERO);
}
