// The vehicle actor: its trackers and the pool of their changes, riders, controls, the per-frame step and the
// drawing of its model.
#include "game/player/vehicles/vehicle_actor.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/link_table.h"
#include "core/log.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "game/player/vehicles/vehicles_local.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "render/shaders/v3d_shader.h"
#include "scene/v3d_object.h"

namespace {

constexpr int kPoolGrowth = 300;  // blocks added each time the pool runs out
constexpr int kDrivingFirstPersonCamera = 8;
constexpr uint32_t kVehicleInstanceFlags = 0x40000000u;
constexpr uint32_t kSceneObjectPhysicsOwned = 0x10000u;  // cleared: the body, not the scene, places the object
// Turns radians into tenths of a degree, about 572.96 per radian, so a quarter turn of pi/2 comes
// out as 900 and a full turn as 3600.
constexpr double kTenthsPerRadian = 1800.0 / M_PI;
// A report holds at most this many changes (its count is one byte); older ones are let go beyond it.
constexpr size_t kMaxPendingChanges = 255;

// Source of every InputChange block that the trackers queue. It is null outside the span between
// CreateVehiclePool and DestroyVehiclePool, so allocation has to test it first.
V3DPOOL* g_pool = nullptr;
// Goes up whenever the pool is created or destroyed. Each vehicle stamps its change list with this
// number, and a stamp that differs means the list's pointers lead into a pool that no longer
// exists.
uint32_t g_poolGeneration = 1;

VehicleLinks g_links;

double GameTimeNow() {
    return g_links.gameTime ? g_links.gameTime() : 0.0;
}

IPhysicsEngine* LiveEngine() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine && engine->IsInitialized() ? engine : nullptr;
}

// The rotation part of one scene object copied into another's.
void CopyRotation(V3DOBJECT* to, const V3DOBJECT* from) {
    // V3D_NullObject stands in for "no object" and is shared, so a rotation must not be written
    // into it.
    if (!to || !from || to == &V3D_NullObject)
        return;
    to->rotation = from->rotation;
    to->transformDirty = 1;
    V3D_QueueObjectUpdate(to);
}

}  // namespace

void CreateVehiclePool() {
    if (g_pool)
        return;
    g_pool = V3D_PoolCreate(nullptr, kPoolGrowth, int(sizeof(InputChange)));
    // Going from generation 1, the first creation gives 2, destruction 3 and the next creation 4,
    // so lists from different pool lifetimes do not match.
    ++g_poolGeneration;
}

// The blocks go with the pool, but vehicles may still hold pointers to them. Nothing visits those
// lists here; raising the generation is what tells them to drop the pointers without freeing them.
void DestroyVehiclePool() {
    if (!g_pool)
        return;
    V3D_PoolDestroy(g_pool);
    g_pool = nullptr;
    ++g_poolGeneration;
}

uint32_t VehiclePoolGeneration() {
    return g_poolGeneration;
}

V3DPOOL* VehiclePool() {
    return g_pool;
}

VehicleLinks& VehicleLink() {
    return g_links;
}

int VehicleLinksMissing(const char** names, int capacity) {
    static const char* const kNames[] = {"VehicleLinks.connection", "VehicleLinks.gameTime",
                                         "VehicleLinks.resetPlayerPhysics", "VehicleLinks.overlayLabel"};
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}

// Records transitions only. A value of 1 set at time 5 and again at time 6 keeps 5 as its start
// time and queues nothing the second time.
void InputTracker::Set(uint16_t value, double time) {
    if (value == current_)
        return;
    previous_ = current_;
    previousTime_ = currentTime_;
    current_ = value;
    currentTime_ = time;
    changed_ = true;
    // The current and previous values are already updated here, so without a pool or a list only
    // the queued history is lost, not the tracked state.
    if (!g_pool || !changes_)
        return;
    // The list and its stamp are shared by the vehicle's trackers, so whichever tracker changes
    // first after a pool change clears the list for the rest. It must happen before the size check
    // below, which would otherwise free an old block into the new pool.
    if (generation_ && *generation_ != g_poolGeneration) {
        changes_->clear();  // taken from a pool that is gone
        *generation_ = g_poolGeneration;
    }
    if (changes_->size() >= kMaxPendingChanges) {
        // Nothing has been reported for a long while (no connection): the oldest change is the least useful.
        V3D_PoolFree(g_pool, changes_->front());
        // Erased after its block is freed, since the list holds the pointer needed for that. The
        // size drops from 255 to 254, and the append below brings it back to 255 at most.
        changes_->erase(changes_->begin());
    }
    auto* change = static_cast<InputChange*>(V3D_PoolAlloc(g_pool));
    if (!change)
        return;
    change->id = id_;
    change->value = value;
    change->time = time;
    changes_->push_back(change);
}

// Tracker i carries the id kForward + i, which is why ApplyControls finds one by subtracting
// kForward from its id. The trackers all append to the one changes_ list, so it keeps the order in
// which the inputs changed.
VehicleActor::VehicleActor(const UID& id, VehicleDef* def) : Actor(id, kEntityVehicle, false), def_(def) {
    flags |= kVehicleInstanceFlags;
    for (int i = 0; i < kTrackers; ++i)
        trackers_[i] = new InputTracker(uint8_t(kForward + i), &changes_, &changesGeneration_);
}

// Removing riders stops the chassis and engine through collidable_, so that has to come before the
// collidable is deleted. The queued changes are released by the vehicle itself because deleting a
// tracker does not free them.
VehicleActor::~VehicleActor() {
    // Riders first: a character that still pointed at this vehicle would reach freed memory.
    RemoveAllRiders();
    delete sync_;
    sync_ = nullptr;
    ReleaseChanges();
    if (pebbleModel_)
        FreeModel(pebbleModel_, false);
    pebbleModel_ = nullptr;
    delete collidable_;
    collidable_ = nullptr;
    for (InputTracker*& tracker : trackers_) {
        delete tracker;
        tracker = nullptr;
    }
}

// Takes effect only while there is no body. Once a collidable exists, the orientation comes from
// physics and a value given here is ignored.
void VehicleActor::SetOrientation(float h, float p, float b) {
    if (collidable_)
        return;
    heading = h, pitch = p, bank = b;
}

void VehicleActor::OnRemove() {
    RemoveAllRiders();
    Actor::OnRemove();
}

// Gives the list with stale pointers removed. The stamp is left as it is; the next
// InputTracker::Set brings it up to date before it appends, so new blocks are not mistaken for old
// ones.
const std::vector<InputChange*>& VehicleActor::LiveChanges() {
    if (changesGeneration_ != g_poolGeneration)
        changes_.clear();
    return changes_;
}

// Going through LiveChanges means that after the pool is destroyed the loop runs over an empty
// list, and no block is returned to a pool that did not issue it.
void VehicleActor::ReleaseChanges() {
    for (InputChange* change : LiveChanges())
        V3D_PoolFree(g_pool, change);
    changes_.clear();
}

IPhysicsVehicleInstance* VehicleActor::GetPhysicsInstance() const {
    return collidable_ ? collidable_->GetInstance() : nullptr;
}

Actor* VehicleActor::GetRider(int index) const {
    return index >= 0 && index < int(riders_.size()) ? riders_[size_t(index)] : nullptr;
}

// The option is stored inverted as the collidable's auto-centring, which ApplyControls sets from
// it. Without a body the answer is false.
bool VehicleActor::GetSteeringOption() const {
    return collidable_ && !collidable_->GetAutoCentre();
}

void VehicleActor::ScenePosition(double out[3]) const {
    if (sceneObject && sceneObject != &V3D_NullObject) {
        V3D_GetObjectPosition(out, sceneObject);
    } else {
        out[0] = Pos.x, out[1] = Pos.y, out[2] = Pos.z;
    }
}

// Answers whether the vehicle has a body. The position may be null only when there is no
// description, because that case returns before the position is read.
bool VehicleActor::CreateCollidable(const double position[3], float headingTenths) {
    if (!def_) {
        if (!noBodyLogged_)
            LogPrintf(2, "Vehicle %s has no vehicle description: it stays a placed model\n", name ? name : "");
        noBodyLogged_ = true;
        return false;
    }
    if (collidable_)
        return GetPhysicsInstance() != nullptr;
    if (!LiveEngine() || !IPhysicsEngine::Instance()->GetScene(0))
        return false;  // no physics yet: the next update tries again
    VehicleCollidable::RegisterSoundVariables();
    if (!pebbleModel_)
        pebbleModel_ = LoadModel(nullptr, "effects\\pebble.v3c", false, false);
    if (sceneObject && sceneObject != &V3D_NullObject)
        sceneObject->flags &= ~kSceneObjectPhysicsOwned;
    collidable_ = new VehicleCollidable;
    // The collidable keeps the heading (whole tenths of a degree) as its user value.
    const uint32_t orientation = std::isfinite(headingTenths) ? uint32_t(int32_t(std::lround(headingTenths))) : 0u;
    if (!collidable_->Create(sceneObject, def_, orientation))
        return false;
    // Create receives just the heading rounded to whole tenths, so the position and the exact
    // heading are applied here: 904.6 is kept as 905 but teleported to as 904.6.
    collidable_->Teleport(position, headingTenths);
    return true;
}

// Takes ownership of the collidable and deletes the one held before. Passing the one already held
// must do nothing, or it would be deleted and then kept.
void VehicleActor::AdoptCollidable(VehicleCollidable* collidable) {
    if (collidable == collidable_)
        return;
    delete collidable_;
    collidable_ = collidable;
}

// Null and riders already aboard are ignored, so one actor takes one place in the list. Only a
// local player becomes driver_; another rider instead makes sure a VehicleSync exists.
void VehicleActor::AddRider(Actor* rider) {
    if (!rider)
        return;
    for (Actor* r : riders_)
        if (r == rider)
            return;
    const double now = GameTimeNow();
    if (rider->localPlayer) {
        driver_ = rider;
        // The local player drives: the relayed state of another driver no longer applies.
        delete sync_;
        sync_ = nullptr;
        if (PacketBuffer* connection = g_links.connection ? g_links.connection() : nullptr)
            SendReport(connection, now);
        // Only a player already in first person is switched, and RemoveRider undoes exactly this
        // pair, so another camera chosen by the player is left alone.
        if (CameraLink().mode && CameraLink().setMode && CameraLink().mode() == kFirstPersonCamera)
            CameraLink().setMode(kDrivingFirstPersonCamera);
    } else if (!sync_) {
        sync_ = new VehicleSync(now, this);
    }
    if (collidable_)
        collidable_->StartEngine();
    // The handle can outlive its character, hence the validity check. Both handles are cleared
    // together so that neither still names the removed character; RemoveRider makes a new one when
    // the local player gets off.
    if (rider->physicsCharacter && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(rider->physicsCharacter)) {
        if (IPhysicsEngine* engine = LiveEngine())
            engine->RemoveCharacter(rider->physicsCharacter);
        rider->physicsCharacter = rider->movementCharacter = 0;
    }
    riders_.push_back(rider);
}

// A rider who is not aboard is ignored, so a repeated call does not halt the vehicle again. The
// rider's own mount field is left to the caller, as RemoveAllRiders shows.
void VehicleActor::RemoveRider(Actor* rider) {
    if (!rider || std::find(riders_.begin(), riders_.end(), rider) == riders_.end())
        return;
    if (rider->localPlayer) {
        // The player walks again with a physics character of its own. One it has again already (the stance change
        // off the vehicle remakes it) stays: a second would leave the first in the engine's pool for good.
        if (!rider->physicsCharacter || !PhysicsHandleMgr<IPhysicsCharacter>::IsValid(rider->physicsCharacter))
            rider->CreatePhysicsCharacter();
        if (g_links.resetPlayerPhysics)
            g_links.resetPlayerPhysics(rider);
        if (CameraLink().mode && CameraLink().setMode && CameraLink().mode() == kDrivingFirstPersonCamera)
            CameraLink().setMode(kFirstPersonCamera);
    }
    // Both velocities are zeroed so that the vehicle stays where it is left instead of coasting
    // on.
    if (IPhysicsVehicleInstance* instance = GetPhysicsInstance()) {
        const float still[3] = {0, 0, 0};
        instance->SetLinearVelocity(still);
        instance->SetAngularVelocity(still);
    }
    if (collidable_)
        collidable_->StopEngine();
    // Looked up only now because the local player's character may have just been made above.
    if (rider->physicsCharacter && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(rider->physicsCharacter))
        if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(rider->physicsCharacter))
            character->EnableActorCollision(true);
    // The rider keeps the heading but loses the vehicle's tilt, so someone leaving on a slope
    // stands upright.
    rider->pitch = rider->bank = 0.0f;
    rider->SetOrientation(rider->GetHeading(), 0.0f, 0.0f);
    driver_ = nullptr;
    std::erase(riders_, rider);
}

// Takes the last rider each time because RemoveRider shrinks the list, which would upset a plain
// iteration. The loop ends because a listed rider is erased on every pass.
void VehicleActor::RemoveAllRiders() {
    while (!riders_.empty()) {
        Actor* rider = riders_.back();
        RemoveRider(rider);
        // The rider forgets this vehicle as its mount (a character keeps it in its own field).
        if (rider->GetMount() == this)
            rider->SetMount(nullptr);
        if (auto* character = dynamic_cast<Character*>(rider); character && character->mount == this)
            character->mount = nullptr;
    }
    driver_ = nullptr;
}

// The pedals swap roles with the gear: in forward, MV_FORWARD is throttle and MV_BACKWARD is
// brake; in reverse it is the other way round. Holding backward at speed therefore brakes first,
// and once the speed falls below kReverseSpeed the same key selects reverse and becomes the
// throttle.
void VehicleActor::ApplyControls(float dt, uint32_t controls, bool kick, uint8_t steerFactor, bool option,
                                 double time) {
    if (collidable_)
        collidable_->SetAutoCentre(!option);
    IPhysicsVehicleInstance* instance = GetPhysicsInstance();
    // A sleeping body is not simulated, so held controls must wake it. With no controls it is left
    // free to fall asleep.
    if (controls && instance)
        instance->WakeUp();
    if (!collidable_ || !instance)
        return;
    const float speed = collidable_->GetSpeed();
    if (controls & MV_FORWARD) {
        if (speed < kReverseSpeed)
            collidable_->SetReverse(false);
        if (collidable_->GetReverse())
            collidable_->SetBrake(1.0f);
        else
            collidable_->SetThrottle(1.0f);
    } else if (collidable_->GetReverse()) {
        collidable_->SetBrake(0.0f);
    } else {
        collidable_->SetThrottle(0.0f);
    }
    // Judged after the forward key, so with both keys held below kReverseSpeed the vehicle ends up
    // in reverse. The throttle or brake is then set by the gear as it stands after this line.
    if ((controls & MV_BACKWARD) && speed < kReverseSpeed)
        collidable_->SetReverse(true);
    const float backward = (controls & MV_BACKWARD) ? 1.0f : 0.0f;
    if (collidable_->GetReverse())
        collidable_->SetThrottle(backward);
    else
        collidable_->SetBrake(backward);
    // The factor counts twentieths, so 20 steers at 1.0 and 30 at 1.5. Left is positive and right
    // is negative.
    const float steer = float(steerFactor) * 0.05f;
    if (controls & MV_TURNRIGHT)
        collidable_->SteerInput(dt, -steer);
    if (controls & MV_TURNLEFT)
        collidable_->SteerInput(dt, steer);

    // A time of 0 applies the controls without recording them for a report.
    if (time != 0.0) {
        // The factor fills the high byte, the option is bit 1 and the key is bit 0. Factor 20 with
        // the option on and left held gives 5123 for left and 5122 for right, so a new factor or
        // option counts as a change even when no key moves.
        const uint16_t steering = uint16_t(uint16_t(steerFactor) << 8 | (option ? 2 : 0));
        trackers_[kForward - kForward]->Set((controls & MV_FORWARD) ? 1 : 0, time);
        trackers_[kBackward - kForward]->Set((controls & MV_BACKWARD) ? 1 : 0, time);
        trackers_[kLeft - kForward]->Set(uint16_t(steering | ((controls & MV_TURNLEFT) ? 1 : 0)), time);
        trackers_[kRight - kForward]->Set(uint16_t(steering | ((controls & MV_TURNRIGHT) ? 1 : 0)), time);
        trackers_[kReverse - kForward]->Set(collidable_->GetReverse() ? 1 : 0, time);
        trackers_[kStopped - kForward]->Set(speed < kStoppedSpeed ? 1 : 0, time);
    }

    // A held kick fires once and must be released to arm again. If it is pressed before
    // kKickInterval has passed and kept down, it fires as soon as the interval is over.
    if (!kick) {
        kickArmed_ = false;
    } else if (!kickArmed_ && time > lastKickTime_ + kKickInterval) {
        collidable_->RequestKick();
        kickArmed_ = true;
        lastKickTime_ = time;
    }
}

void VehicleActor::SetMouseSteering(float fastThreshold, float slowMultiplier, float fastMultiplier) {
    // Kept as twentieths in a byte: 12.75 is the largest factor a byte holds.
    auto twentieths = [](float v) -> uint8_t {
        // Written as a negated comparison so that NaN gives 0 as well, along with zero and
        // negative values.
        if (!(v > 0.0f))
            return 0;
        return uint8_t(std::min(v, 12.75f) * 20.0f + 0.5f);
    };
    // A threshold that is not finite keeps the old one, while both multipliers are still replaced.
    if (std::isfinite(fastThreshold))
        fastThreshold_ = fastThreshold;
    slowMultiplier_ = twentieths(slowMultiplier);
    fastMultiplier_ = twentieths(fastMultiplier);
}

// Each pointer may be null. Multipliers come back in steps of 0.05, so 1.03 is stored as 21 and
// read as 1.05.
void VehicleActor::GetMouseSteering(float* fastThreshold, float* slowMultiplier, float* fastMultiplier) const {
    if (fastThreshold)
        *fastThreshold = fastThreshold_;
    if (slowMultiplier)
        *slowMultiplier = float(slowMultiplier_) * 0.05f;
    if (fastMultiplier)
        *fastMultiplier = float(fastMultiplier_) * 0.05f;
}

void VehicleActor::SyncScene() {
    if (!collidable_)
        return;
    if (collidable_->GetSyncScene())
        collidable_->SyncSceneObject();
    // Follows the sync above so that the driver takes this frame's rotation, not the last one's.
    if (driver_)
        CopyRotation(driver_->sceneObject, sceneObject);
}

// The order carries one frame's state through: the relayed state first, then the collidable's
// step, then the scene object, and from that the actor's and driver's positions. Reading the
// position earlier would leave the driver a frame behind the vehicle.
void VehicleActor::UpdateVehicle(float dt) {
    IPhysicsVehicleInstance* instance = GetPhysicsInstance();
    if (!collidable_ || !instance)
        return;
    const double now = GameTimeNow();
    if (sync_)
        sync_->Update(now, dt);
    collidable_->SetClock(now);
    collidable_->Update(dt, false);
    SyncScene();
    double at[3];
    ScenePosition(at);
    // The qualified name calls the base setter directly, without virtual dispatch.
    SceneInstance::SetPosition(at);
    if (driver_) {
        driver_->MoveTo(at[0], at[1], at[2], true);
        if (sceneObject && sceneObject != &V3D_NullObject) {
            // The first column of the rotation gives the turn about the vertical axis. atan2
            // answers from -1800 to 1800 tenths, so a quarter turn the negative way, -900, becomes
            // 2700.
            const float* r = sceneObject->rotation.m;
            double tenths = std::atan2(double(r[4]), double(r[0])) * kTenthsPerRadian;
            if (tenths < 0)
                tenths += 3600.0;
            driver_->SetHeading(float(tenths));
        }
    }
    // Renewed on every update so that an empty vehicle stays braked; ApplyControls sets its own
    // brake value once someone drives.
    if (riders_.empty())
        collidable_->SetBrake(kIdleBrake);
    // The local driver's report goes out once it is due; a movement step that reports as well finds nothing due.
    if (driver_ && driver_->localPlayer && NeedsReport())
        if (PacketBuffer* connection = g_links.connection ? g_links.connection() : nullptr)
            SendReport(connection, now);
}

void VehicleActor::EnsureCollidable() {
    const bool placed = sceneObject && sceneObject != &V3D_NullObject;
    if (!placed)
        return;
    // A body already on this object, or one adopted without an object, stays.
    if (collidable_ && (collidable_->GetSceneObject() == sceneObject || !collidable_->GetSceneObject()))
        return;
    // The null position is never read, because CreateCollidable returns as soon as it finds no
    // description.
    if (!def_) {
        CreateCollidable(nullptr, 0.0f);  // logs once that there is no body
        return;
    }
    // The model was set (or set again, with a new scene object): the body follows the new object.
    delete collidable_;
    collidable_ = nullptr;
    const double at[3] = {Pos.x, Pos.y, Pos.z};
    CreateCollidable(at, heading);
}

bool VehicleActor::Update(float dt, int holdFlags) {
    // Tried on every update, so a vehicle placed before physics is ready gets its body later.
    EnsureCollidable();
    if (!collidable_ || !GetPhysicsInstance())
        return Actor::Update(dt, holdFlags);  // a placed model without a body
    if (!sceneObject || slot < 0)
        return false;
    UpdateVehicle(dt);
    return false;
}

// The item must be a V3DOBJECT, as the cast is unchecked. A null item or one without a model
// instance draws nothing, the overlay included.
void VehicleActor::Draw(void* renderItem, V3DCAMERA* camera, float dt) {
    (void)dt;
    auto* object = static_cast<V3DOBJECT*>(renderItem);
    V3DINSTANCE* instance = object ? V3D_GetObjectInstance(object) : nullptr;
    if (!instance)
        return;
    V3D_BeginModelDraw();
    V3D_DrawModelInstance(instance, camera);
    V3D_EndModelDraw();
    // Drawn after the model pass has ended, so the overlay stays outside its begin and end pair.
    if (sync_)
        sync_->DrawOverlay(camera);
}
