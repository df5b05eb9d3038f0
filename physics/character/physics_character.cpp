// A physics character's life: construction, sizing and the controller it makes in a scene, positions, the per-step
// upkeep (indoors, non-player characters stood in, box turns, the debugger's camera), height changes, its hit and
// sweep reports and the deferred changes it posts.
#include "physics/character/physics_character.h"

#include <cmath>
#include <cstring>

#include "math/v3d_rotation.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/character/character_controllers.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/level_door.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_queries.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/terrain_mgr.h"
#include "physics/scene/terrain_page.h"
#include "physics/scene/world_link.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"

namespace {

// SetPosition drops a position that fails this test, so a NaN or an infinity never gets from there
// into the terrain grid or the controller.
bool Finite3(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A live character by its collidable handle; null once it is gone.
PhysicsCharacterImpl* CharacterByHandle(uint32_t handle) {
    // The cast answers null for a stale handle and also for a handle whose collidable is not a
    // character, so callers need one null test for both.
    return dynamic_cast<PhysicsCharacterImpl*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(handle));
}

// ---- Deferred changes ----------------------------------------------------------------------------------------------

class SetNxControllerPosEvent final : public IPhysicsEvent, public RecycledEvent<SetNxControllerPosEvent> {
public:
    // The event keeps a handle instead of a pointer, since the controller may be released before
    // the event runs. The position is copied because SetPosition passes a local array that ends
    // with its call.
    SetNxControllerPosEvent(uint32_t controller, const double position[3]) : controller_(controller) {
        std::memcpy(position_, position, sizeof(position_));
    }
    void Execute(bool discard) override {
        if (discard)
            return;
        if (nx::Controller* c = ControllerHandles::Get(controller_))
            c->setPosition({position_[0], position_[1], position_[2]});
    }

private:
    uint32_t controller_;
    double position_[3];
};

// The same deferral for a character that has to be put on the ground: it holds the character's
// handle, not the controller's, because PlaceOnGround is a method of the character. The position
// is the body's centre in physics units.
class SetNxControllerPosPlayerEvent final : public IPhysicsEvent, public RecycledEvent<SetNxControllerPosPlayerEvent> {
public:
    SetNxControllerPosPlayerEvent(uint32_t character, const double position[3]) : character_(character) {
        std::memcpy(position_, position, sizeof(position_));
    }
    void Execute(bool discard) override {
        if (discard)
            return;
        if (PhysicsCharacterImpl* c = CharacterByHandle(character_))
            c->PlaceOnGround(position_);
    }

private:
    uint32_t character_;
    double position_[3];
};

// Changes the scene's own group table later. The character is looked up just to reach its scene,
// so the change is dropped if the character is gone or has no scene by then.
class SetNxSceneSetCollisionFlagsEvent final : public IPhysicsEvent {
public:
    SetNxSceneSetCollisionFlagsEvent(uint32_t character, int32_t group, int32_t other, bool enable)
        : character_(character), group_(group), other_(other), enable_(enable) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        PhysicsCharacterImpl* c = CharacterByHandle(character_);
        if (c && c->GetScene())
            c->GetScene()->SetGroupCollisionFlag(static_cast<uint16_t>(group_), static_cast<uint16_t>(other_),
                                                 enable_);
    }

private:
    uint32_t character_;
    int32_t group_, other_;
    bool enable_;
};

// Unlike the two position events above, this one carries the game position in centimetres, as
// SetPosition received it.
class SceneMgrResetEvent final : public IPhysicsEvent, public RecycledEvent<SceneMgrResetEvent> {
public:
    explicit SceneMgrResetEvent(const double position[3]) { std::memcpy(position_, position, sizeof(position_)); }
    void Execute(bool discard) override {
        if (discard)
            return;
        if (IPhysicsSceneMgr* mgr = IPhysicsEngine::Instance()->GetSceneMgr())
            mgr->ResetRegion(position_);
    }

private:
    double position_[3];
};

// The height travels in centimetres; ApplyHeightChange turns it into metres.
class ChangePlayerHeightEvent final : public IPhysicsEvent {
public:
    ChangePlayerHeightEvent(uint32_t character, float height) : character_(character), height_(height) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        if (PhysicsCharacterImpl* c = CharacterByHandle(character_))
            c->ApplyHeightChange(height_);
    }

private:
    uint32_t character_;
    float height_;
};

void Post(IPhysicsEvent* event) {
    IPhysicsEngine::Instance()->PostEvent(event);
}

// The owner of a runtime actor: its user data is the owner's collidable handle.
IPhysicsCollidable* OwnerOf(const nx::Actor& actor) {
    // A number is stored in the pointer-sized user data, not an address, so an actor whose owner
    // has gone resolves to null instead of to freed memory. The step through uintptr_t makes the
    // narrowing to 32 bits explicit.
    return PhysicsHandleMgr<IPhysicsCollidable>::Get(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(actor.userData)));
}

// Scales the pose from metres, so 1.5 becomes 150. No scene origin is added: the result stays
// relative to the physics scene.
PhysicsVec3 ActorCentimetres(const nx::Actor& actor) {
    const nx::Mat34 pose = actor.getGlobalPose();
    return {pose.t.x * 100.0f, pose.t.y * 100.0f, pose.t.z * 100.0f};
}

}  // namespace

// ---- Construction and the scene ------------------------------------------------------------------------------------

PhysicsCharacterImpl::PhysicsCharacterImpl(const char* name, V3DOBJECT* sceneObject, int32_t group,
                                           ControllerKind kind, float slopeAngle, float heightCm, float scale,
                                           V3DMODEL* model)
    : IPhysicsCharacter(group),
      sceneObject_(sceneObject),
      model_(model),
      kind_(kind),
      scale_(scale),
      height_(heightCm * 0.01f),
      slopeLimit_(std::cos(slopeAngle * 3.14159265358979f / 180.0f)) {
    name_ = name ? name : "(unknown)";
    if (sceneObject_ && sceneObject_->instance)
        baseNode_ = V3D_FindInstanceNode("base", sceneObject_->instance);
    raycast_ = IPhysicsEngine::Instance()->GetRaycast();
    // The contact functions get the record and not the character, so the record needs its own copy
    // of the group and kind.
    contacts_.group = group;
    contacts_.kind = kind;
}

// Tears down from the outside in: first the controller, which calls back into hitReport_, then the
// terrain grid and the position observer's registration, then the lift's rider entry, and last the
// wrapper and observer objects themselves.
PhysicsCharacterImpl::~PhysicsCharacterImpl() {
    // The handle is asked first because a purge of the scene may already have destroyed the
    // controller; releasing controller_ blindly would then free it twice.
    if (nx::Controller* c = LiveController()) {
        if (actor_)
            actor_->SetOwner(nullptr);
        ReleaseCharacterController(*c);
    }
    controller_ = nullptr;
    ControllerHandles::Release(controllerHandle_);
    if (terrainMgr_) {
        IPhysicsEngine::Instance()->RemoveTerrainMgr(terrainMgr_);
        if (GetCollisionGroup() == kPlayer)
            if (IPhysicsSceneMgr* mgr = IPhysicsEngine::Instance()->GetSceneMgr())
                mgr->SetPositionObserver(nullptr);
    }
    // The lift knows its riders by handle, so this has to happen while the character still has its
    // own.
    LeavePlatform();
    delete actor_;
    delete observer_;
}

// Both tests matter: the handle must still resolve, and it must resolve to the very controller
// made here. controller_ can outlive its object after a scene purge, so it is compared here and
// not dereferenced.
nx::Controller* PhysicsCharacterImpl::LiveController() const {
    nx::Controller* c = ControllerHandles::Get(controllerHandle_);
    return c && c == controller_ ? c : nullptr;
}

// Measures the model, sizes the body, fills a descriptor and creates the controller, then wraps
// its actor and places it. The record must be a CharacterAddDesc whose scene has an SDK scene. If
// the controller can't be created, the handle, wrapper, terrain grid and observer are not made
// either.
bool PhysicsCharacterImpl::AddToScene(CreationRecord* record) {
    auto* add = dynamic_cast<CharacterAddDesc*>(record);
    if (!add || !add->scene || !add->scene->GetSdkScene())
        return false;
    IPhysicsScene* scene = add->scene;
    SetScene(scene);
    raycast_ = IPhysicsEngine::Instance()->GetRaycast();

    // The model's bounding box, measured with the character's own pose written back afterwards.
    PhysicsVec3 half{0, 0, 0};
    if (model_) {
        // The box holds the three minima and then the three maxima in centimetres; half the
        // difference is kept in metres. A width from -40 to 40 gives (40 + 40) * 0.5 * 0.01 = 0.4.
        // Without a model the half extents stay zero.
        float box[6] = {0, 0, 0, 0, 0, 0};
        V3D_UpdateModelMatrices(model_);
        V3D_GetModelBounds(model_, box);
        if (sceneObject_ && sceneObject_->instance)
            V3D_RestoreInstanceTransforms(sceneObject_->instance, nullptr);
        half = {(box[3] - box[0]) * 0.5f * 0.01f, (box[4] - box[1]) * 0.5f * 0.01f, (box[5] - box[2]) * 0.5f * 0.01f};
    }
    if (kind_ != kBoxController && kind_ != kCapsuleController)
        return false;
    // height_ is stored in metres, so it is scaled back to centimetres for the sizing.
    const CharacterSize size = SizeCharacter(kind_, height_ * 100.0f, scale_, half);
    halfExtents_ = size.halfExtents;
    radius_ = size.radius;
    footOffset_ = size.footOffset;

    nx::CapsuleControllerDesc capsule;
    nx::BoxControllerDesc box;
    // The shared fields are written through this reference to whichever descriptor the kind
    // selects. The fields special to each kind are filled on both below, and the unused descriptor
    // is simply discarded.
    nx::ControllerDesc& desc = kind_ == kCapsuleController ? static_cast<nx::ControllerDesc&>(capsule) : box;
    desc.upDirection = nx::kAxisZ;
    // The limit is a cosine, so it runs against the angle: 60 degrees gives 0.5, and a steeper
    // permitted slope gives a smaller number.
    desc.slopeLimit = slopeLimit_;
    desc.skinWidth = kCharacterSkinWidth;
    desc.stepOffset = kind_ == kCapsuleController ? 0.2032f : 0.3048f;
    // The controller keeps a pointer to this member, so it must not outlive the character; the
    // destructor releases it for that reason.
    desc.callback = &hitReport_;
    desc.interactionFlag = nx::kInteractionUseFilter;
    desc.userData = nullptr;
    capsule.radius = radius_;
    capsule.height = size.capsuleHeight;
    box.extents = {halfExtents_.x, halfExtents_.y, halfExtents_.z};
    // The scene object's position wins over the one in the record, which serves characters without
    // a scene object.
    const double* game = sceneObject_ ? sceneObject_->position : add->position;
    ScenePosition at;
    GameToPhysicsPosition(game, scene, &at);
    // The controller is placed by its centre, so the foot offset is added, plus 0.2 m of clearance
    // for the creation. With the foot at 1.0 and an offset of 0.9 it is made at 2.1; the
    // SetPosition call below then lowers it to 1.9.
    desc.position = {at.physics[0], at.physics[1], at.physics[2] + footOffset_ + 0.2};

    controller_ = CreateCharacterController(scene, desc);
    if (controller_) {
        controllerHandle_ = ControllerHandles::Add(controller_);
        // The controller carries its handle, so that a purge of its scene retires the handle too.
        controller_->userData = reinterpret_cast<void*>(static_cast<uintptr_t>(controllerHandle_));
        nx::Actor* body = controller_->getActor();
        // Groups are used as bit positions in 32-bit masks, hence the cut to 0 through 31.
        body->getShapes()[0]->setGroup(static_cast<uint16_t>(GetCollisionGroup() & 31));
        actor_ = PhysicsActorImpl::Create(static_cast<uint32_t>(GetCollisionGroup()), nullptr, body, scene,
                                          kActorExternal | kActorWrapsBody | kActorNotPageable);
        if (actor_) {
            actor_->SetOwner(this);
            actor_->SetName(name_.c_str());
        }
        if (GetCollisionGroup() == kPlayer && kind_ == kCapsuleController)
            capsuleShape_ = body->getShapes()[0];
        // This has to be set before the SetPosition call, which ignores a character that is not in
        // a scene.
        inScene_ = true;
        contacts_.inScene = true;
        SetPosition(game, true, false);
        if (add->isPlayer) {
            terrainMgr_ = IPhysicsEngine::Instance()->CreateTerrainMgr(scene, game);
            // The observer gets the handle and not a pointer, so a query after the character's end
            // finds nothing.
            observer_ = new PlayerPositionObserver(GetHandle());
            if (IPhysicsSceneMgr* mgr = IPhysicsEngine::Instance()->GetSceneMgr())
                mgr->SetPositionObserver(observer_);
        }
    }
    return inScene_;
}

IPhysicsActor* PhysicsCharacterImpl::GetActor(uint32_t) {
    return actor_;
}

// Without an actor the caller's matrix is left untouched.
void PhysicsCharacterImpl::GetGlobalPose(float pose[16]) {
    if (actor_)
        actor_->GetGlobalPose(pose);
}

// Other groups pass through triggers without effect. The terrain pointer may be null here, and the
// cases that use it test for that.
void PhysicsCharacterImpl::OnTrigger(IPhysicsCollidable* other) {
    if (GetCollisionGroup() != kPlayer || !other)
        return;
    auto* terrain = dynamic_cast<PhysicsTerrainMgrImpl*>(terrainMgr_);
    switch (other->GetCollisionGroup()) {
    case kTerrain:
        // A page's trigger: the grid moves to centre on that page (held by a counted reference).
        if (auto* page = dynamic_cast<PhysicsTerrainPageImpl*>(other); terrain && page)
            terrain->Recentre(PageRef(page));
        break;
    case kLevel:
        // A level portal: levels and the terrain collide from now on.
        AddMoveGroup(kLevel);
        AddMoveGroup(kTerrain);
        break;
    case kProceduralMgr:
        if (terrain)
            terrain->RebuildProcedural();
        break;
    default:
        break;
    }
}

// The pairs are formed with this character's own actor, so RestoreCollisionWith has to be given
// the same actors to undo them.
void PhysicsCharacterImpl::IgnoreCollisionWith(const std::vector<IPhysicsActor*>& actors) {
    if (IPhysicsScene* scene = GetScene())
        for (IPhysicsActor* other : actors)
            scene->IgnoreActorPair(actor_, other);
}

void PhysicsCharacterImpl::RestoreCollisionWith(const std::vector<IPhysicsActor*>& actors) {
    if (IPhysicsScene* scene = GetScene())
        for (IPhysicsActor* other : actors)
            scene->RestoreActorPair(actor_, other);
}

// Changes two things at different times: the character's own move mask at once, and the scene's
// group table when the event runs. The table entry belongs to the pair of groups, so it also
// affects other members of this character's group.
void PhysicsCharacterImpl::SetCollidesWithGroup(int32_t group, bool enable) {
    if (!IsInScene())
        return;
    if (enable)
        AddMoveGroup(group);
    else
        RemoveMoveGroup(group);
    Post(new SetNxSceneSetCollisionFlagsEvent(GetHandle(), GetCollisionGroup(), group, enable));
}

bool PhysicsCharacterImpl::IsActorCollisionDisabled() const {
    return actor_ && actor_->IsCollisionDisabled();
}

void PhysicsCharacterImpl::EnableActorCollision(bool on) {
    if (actor_)
        actor_->EnableCollision(on);
}

// A capsule answers twice the larger of radius and foot offset, so 0.3 and 0.9 give 1.8 m, or 180
// in centimetres. A box answers its largest half extent, so 0.5, 0.8 and 1.0 give 1.0 m.
float PhysicsCharacterImpl::GetExtent(bool inCm) const {
    const float extent = kind_ == kCapsuleController
                             ? 2.0f * std::fmax(radius_, footOffset_)
                             : std::fmax(halfExtents_.x, std::fmax(halfExtents_.y, halfExtents_.z));
    return inCm ? extent * 100.0f : extent;
}

// Axis 0 is yaw, 1 pitch and 2 roll. A target equal to the present angle raises no request, but it
// doesn't withdraw one already pending either.
void PhysicsCharacterImpl::SetTarget(int axis, float tenths) {
    targets_[axis] = tenths;
    if (tenths != angles_[axis])
        rotationPending_ = true;
}

// ---- Positions -----------------------------------------------------------------------------------------------------

PhysicsVec3 PhysicsCharacterImpl::ControllerPosition() const {
    // The SDK keeps the position in doubles; it is narrowed to float for the vector math.
    // controller_ must not be null here.
    const nx::ExtendedVec3& p = controller_->getPosition();
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Takes the foot position in game centimetres and moves the body's centre, now or through an
// event. A character outside a scene and a position that isn't finite are ignored without a
// report.
void PhysicsCharacterImpl::SetPosition(const double p[3], bool immediate, bool placeOnGround) {
    if (!IsInScene() || !Finite3(p))
        return;
    ScenePosition at;
    GameToPhysicsPosition(p, GetScene(), &at);
    // From here on q is the centre in physics units: a foot at 1.0 m with an offset of 0.9 gives
    // 1.9. p stays the game position, which is what the terrain grid and the region reset below
    // take.
    double q[3] = {at.physics[0], at.physics[1], at.physics[2] + footOffset_};
    if (terrainMgr_) {
        terrainMgr_->Update(p);
        if (GetCollisionGroup() == kPlayer)
            Post(new SceneMgrResetEvent(p));
    }
    if (immediate) {
        if (placeOnGround)
            PlaceOnGround(q);
        else if (nx::Controller* c = LiveController())
            c->setPosition({q[0], q[1], q[2]});
        return;
    }
    const int32_t group = GetCollisionGroup();
    // The deferred path puts just players and player mounts on the ground; other groups get the
    // plain centre even when placeOnGround is set. The immediate path above honours the flag for
    // each group.
    if ((group == kPlayer || group == kPlayerMount) && placeOnGround)
        Post(new SetNxControllerPosPlayerEvent(GetHandle(), q));
    else
        Post(new SetNxControllerPosEvent(controllerHandle_, q));
}

// The inverse of SetPosition: centre in, foot out. The result is the origin when there is no scene
// or controller, so a zero position can't be told from a failure.
void PhysicsCharacterImpl::GetPosition(double out[3]) const {
    out[0] = out[1] = out[2] = 0;
    if (!IsInScene() || !controller_)
        return;
    const nx::ExtendedVec3& s = controller_->getDebugPosition();
    const float physics[3] = {static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)};
    ScenePosition at;
    PhysicsToGamePosition(physics, GetScene(), &at);
    out[0] = at.game[0];
    out[1] = at.game[1];
    // The offset is taken off after the conversion, so it is scaled to centimetres: a centre at
    // 190 with an offset of 0.9 m gives 190 - 90 = 100.
    out[2] = at.game[2] - footOffset_ * 100.0;
}

void PhysicsCharacterImpl::PlayerPositionObserver::GetPosition(double out[3]) {
    // Once the character is gone, out keeps whatever the caller put in it.
    if (PhysicsCharacterImpl* c = CharacterByHandle(character_))
        c->GetPosition(out);
}

// ---- The step ------------------------------------------------------------------------------------------------------

void PhysicsCharacterImpl::Update(float, bool) {
    if (!controller_)
        return;
    // The door value, the contact word and the touched groups describe one step. They are emptied
    // here so that the hits reported by later moves start afresh, and must be read before the next
    // Update. The contact sums are just flagged for a reset, not cleared on the spot.
    SetDoorValue(0);
    contacts_.touchedGroups = 0;
    contacts_.contactFlags = 0;
    contacts_.resetSums = true;
    double p[3];
    GetPosition(p);
    IPhysicsScene* scene = GetScene();
    if (scene && scene->GetOwner()) {
        // The interior tests use a point 10 cm above the foot, so 100 becomes 110, which keeps it
        // off the floor's own surface.
        const double raised[3] = {p[0], p[1], p[2] + 10.0};
        const PhysicsWorldLink& link = GetPhysicsWorldLink();
        // Either callback may be unset, which counts as no. The second answer is combined with the
        // first, so sealedIndoors_ is never set here without indoors_. Without a scene owner both
        // flags keep their last values.
        indoors_ = link.positionInInterior && link.positionInInterior(scene->GetOwner(), raised);
        sealedIndoors_ = indoors_ && link.positionIndoors && link.positionIndoors(scene->GetOwner(), raised);
    }
    if (terrainMgr_)
        terrainMgr_->Update(p);
    // DoorContact raises this flag on contact; here it drops again when the lift has stopped, even
    // if no new contact is reported.
    if (onMovingLift_) {
        auto* lift = dynamic_cast<IPhysicsLevelDoor*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(platformHandle_));
        if (lift)
            onMovingLift_ = lift->GetState() == kDoorClosing || lift->GetState() == kDoorOpening;
    }
    nx::Controller* c = LiveController();
    if (GetCollisionGroup() == kPlayer && c && capsuleShape_ && scene) {
        // The player walks out of a non-player character it stands in, and meets them again once free.
        const PhysicsVec3 centre = ControllerPosition();
        const float half = GetCapsuleHeight() * 0.5f;
        // The capsule's ends are the centres of its two spheres, half the cylinder's height above
        // and below the middle. The radius is 2.5 percent larger than the body's, 0.3075 for 0.3,
        // so the group comes back once there is a small gap and not at the first touch.
        const nx::Capsule capsule{{centre.x, centre.y, centre.z - half},
                                  {centre.x, centre.y, centre.z + half},
                                  radius_ * 1.025f};
        if (scene->GetSdkScene()->checkOverlapCapsule(capsule, nx::kAllShapes, 1u << kNPC))
            RemoveMoveGroup(kNPC);
        else
            AddMoveGroup(kNPC);
    }
    // An upright capsule has the same shape at each heading, so the box is the kind that needs
    // turning, with a test for room.
    if (rotationPending_ && kind_ == kBoxController)
        RotateBox();
    if (GetCollisionGroup() == kPlayer && scene)
        if (V3DCAMERA* camera = scene->GetOwnerValue()) {
            const float* eye = camera->pos;
            const float* look = camera->lookDir;
            // The debug view looks from two look vectors behind the eye to 1.25 ahead of it. With
            // the eye at x = 10 and a look vector of 1 along x, that is from 8 to 11.25.
            const float from[3] = {eye[0] - 2 * look[0], eye[1] - 2 * look[1], eye[2] - 2 * look[2]};
            const float to[3] = {eye[0] + 1.25f * look[0], eye[1] + 1.25f * look[1], eye[2] + 1.25f * look[2]};
            const float up[3] = {0, 0, 1};
            IPhysicsEngine::Instance()->SetDebugCamera(from, to, up);
        }
}

// Turns the box towards its targets by the first of up to three ever smaller steps that fits. If
// none fits, the angles stay as they are and the request stays pending, so the next Update tries
// again.
void PhysicsCharacterImpl::RotateBox() {
    nx::Controller* c = LiveController();
    IPhysicsScene* scene = GetScene();
    if (!IsInScene() || !c || !scene)
        return;
    float delta[3] = {targets_[0] - angles_[0], targets_[1] - angles_[1], targets_[2] - angles_[2]};
    // The mask clears bits 1 and 28, so overlaps with those two groups don't block a turn.
    uint32_t groups = moveGroups_ & 0xeffffffdu;
    const nx::Mat34 pose = c->getActor()->getGlobalPose();
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    for (int attempt = 0; attempt < 3 && rotationPending_; ++attempt) {
        V3DMATRIX m;
        V3D_MatFromEuler(&m, angles_[0] + delta[0], angles_[1] + delta[1], angles_[2] + delta[2]);
        nx::Box box{pose.t, {halfExtents_.x, halfExtents_.y, halfExtents_.z}, {}};
        // The matrix has rows of four, so r * 4 + col picks out its upper 3 by 3 part.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                box.rot[r][col] = m.m[r * 4 + col];
        // Inside an interior the terrain doesn't count as an obstacle, for this attempt and the
        // later ones.
        if (link.insideInterior && link.insideInterior(scene->GetOwner()))
            groups &= ~(1u << kTerrain);
        // forceRotation_ starts out true, so a character's first turn skips the overlap test, as
        // does one after ForceNextRotation.
        if (forceRotation_ || !scene->GetSdkScene()->checkOverlapOBB(box, nx::kAllShapes, groups)) {
            static_cast<nx::BoxController*>(c)->setOrientation(box.rot);
            if (forceRotation_) {
                // A forced turn also sets the actor's orientation directly. The copy of the pose
                // keeps the translation, and the rotation part alone is replaced.
                nx::Mat34 turned = pose;
                std::memcpy(turned.m, box.rot, sizeof(turned.m));
                c->getActor()->setGlobalOrientation(turned);
                forceRotation_ = false;
            }
            rotationPending_ = false;
            // The angles advance by the step that fitted, which may be less than asked. The
            // targets are left alone, so a later SetTarget call that still differs raises the
            // request for the rest.
            for (int i = 0; i < 3; ++i)
                angles_[i] += delta[i];
            return;
        }
        // When all three steps are already under 10, shrinking them further isn't worth another
        // test in this Update.
        if (std::fabs(delta[0]) < 10 && std::fabs(delta[1]) < 10 && std::fabs(delta[2]) < 10)
            return;
        // The first failure halves each axis; the second cuts it to 10 in its own direction, or to
        // a quarter if it is already below 10. Steps of 400, 12 and 0 become 200, 6 and 0, and
        // then 10, 1.5 and 0.
        for (float& d : delta) {
            if (attempt == 0)
                d *= 0.5f;
            else if (std::fabs(d) < 10)
                d *= 0.25f;
            else
                d = d > 0 ? 10.0f : -10.0f;
        }
    }
}

// ---- Height --------------------------------------------------------------------------------------------------------

bool PhysicsCharacterImpl::ChangeHeight(float heightCm, bool force) {
    // A false answer means that growth was blocked. Shrinking, forced changes and characters
    // without a scene or live controller skip the test. True means that the change has been
    // posted: height_ and the body stay as they were until the event runs.
    const float h = heightCm * 0.01f;
    if (height_ < h && !force && IsInScene() && LiveController()) {
        // Room above: the capsule's top sphere swept up by the growth. (A sphere from the centre would miss a
        // ceiling between its reach and the new top: the grown capsule moves up by half the growth and its top by
        // all of it.)
        PhysicsVec3 top = ControllerPosition();
        if (kind_ == kCapsuleController)
            top.z += GetCapsuleHeight() * 0.5f;
        // The sweep covers exactly the added height: growing from 1.2 to 1.8 m sweeps 0.6 m
        // upwards, against the groups the character moves against.
        if (SweepCapsule(top, radius_, {0, 0, h - height_}, moveGroups_))
            return false;
    }
    Post(new ChangePlayerHeightEvent(GetHandle(), heightCm));
    return true;
}

// Carries out what ChangeHeight posted. A box, or a character without a live controller, gets the
// new height_ value and no change of body.
void PhysicsCharacterImpl::ApplyHeightChange(float heightCm) {
    const float old = height_;
    height_ = heightCm * 0.01f;
    nx::Controller* c = LiveController();
    if (kind_ != kCapsuleController || !c)
        return;
    // GetCapsuleHeight works from height_, so the assignment above has to come first. The foot
    // offset must follow too, or positions would be wrong by the difference: a cylinder of 1.2 and
    // a radius of 0.3 give 0.9 plus the skin.
    static_cast<nx::CapsuleController*>(c)->setHeight(GetCapsuleHeight());
    footOffset_ = GetCapsuleHeight() * 0.5f + radius_ + kCharacterSkinWidth;
    // The capsule grows about its centre, which would push its lower end into the floor by half
    // the growth. From 1.2 to 1.8 m it is therefore moved up by 0.3.
    if (height_ > old)
        MoveDispatch({0, 0, (height_ - old) * 0.5f}, false);
}

// ---- Reports -------------------------------------------------------------------------------------------------------

nx::ControllerAction PhysicsCharacterImpl::HitReport::onShapeHit(const nx::ControllerShapeHit& hit) {
    owner_.OnShapeHit(hit);
    return nx::kControllerActionNone;
}

nx::ControllerAction PhysicsCharacterImpl::HitReport::onControllerHit(const nx::ControllersHit& hit) {
    owner_.OnControllerHit(hit);
    return nx::kControllerActionNone;
}

bool PhysicsCharacterImpl::SweepReport::onEvent(uint32_t count, nx::SweepQueryHit* batch) {
    // Hits arrive in batches in the SDK's buffer, so they are copied, and true asks for the next
    // batch. This method just appends, so the list must be empty before a new sweep.
    hits.insert(hits.end(), batch, batch + count);
    return true;
}

// Turns an SDK hit into a ShapeHitInfo for the contact record, and lets the record decide whether
// a door needs more work. Hits on shapes without a live owner, or from a controller that isn't
// this character's, are dropped.
void PhysicsCharacterImpl::OnShapeHit(const nx::ControllerShapeHit& hit) {
    if (!hit.controller || !hit.shape || !hit.controller->getActor())
        return;
    auto* self = dynamic_cast<PhysicsCharacterImpl*>(OwnerOf(*hit.controller->getActor()));
    IPhysicsCollidable* other = OwnerOf(hit.shape->getActor());
    if (self != this || !other)
        return;
    ShapeHitInfo info;
    info.normal = {hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z};
    info.motion = {hit.dir.x, hit.dir.y, hit.dir.z};
    info.group = other->GetCollisionGroup();
    info.material = hit.shape->getMaterial();
    auto* character = dynamic_cast<PhysicsCharacterImpl*>(other);
    nx::Controller* otherController = character ? character->LiveController() : nullptr;
    // A capsule character counts as one here as long as it has a live controller, which is also
    // the condition for ownerPosition being filled in below.
    info.ownerIsCapsuleCharacter = character && character->GetKind() == kCapsuleController && otherController;
    info.ownPosition = ActorCentimetres(*hit.controller->getActor());
    if (otherController)
        info.ownerPosition = ActorCentimetres(*otherController->getActor());
    if (RecordShapeHit(contacts_, info) == ShapeHitFollowUp::kDoor)
        DoorContact(other, info.material);
}

// The counterpart of OnShapeHit for two controllers: both sides must resolve to characters, and
// the hit is recorded for this one alone.
void PhysicsCharacterImpl::OnControllerHit(const nx::ControllersHit& hit) {
    if (!hit.controller || !hit.other || !hit.controller->getActor() || !hit.other->getActor())
        return;
    auto* self = dynamic_cast<PhysicsCharacterImpl*>(OwnerOf(*hit.controller->getActor()));
    auto* other = dynamic_cast<PhysicsCharacterImpl*>(OwnerOf(*hit.other->getActor()));
    if (self != this || !other)
        return;
    RecordControllerHit(contacts_, {hit.dir.x, hit.dir.y, hit.dir.z}, other->GetCollisionGroup(),
                        other->GetKind() == kCapsuleController, ActorCentimetres(*hit.controller->getActor()),
                        ActorCentimetres(*hit.other->getActor()));
}

// Notes the door touched, then handles the two ways a door moves a character: a lift takes it on
// as a rider, and another moving door sets an offset that pushes it aside.
void PhysicsCharacterImpl::DoorContact(IPhysicsCollidable* owner, uint16_t material) {
    // The first door of a step is noted whatever its material; after that just a non-zero material
    // replaces it. Contacts with materials 0, 2 and 0 on doors with scene objects leave the second
    // one's value, with the bits of both 0 and 2 set.
    if (GetDoorValue() == 0 || material != 0) {
        contacts_.contactFlags |= DoorContactBit(material);
        SetDoorValue(reinterpret_cast<intptr_t>(owner->GetSceneObject()));
    }
    auto* door = dynamic_cast<IPhysicsLevelDoor*>(owner);
    if (!indoors_ || !door || owner->GetCollisionGroup() != kDoor)
        return;
    if (door->IsLift()) {
        // Several contacts with the same lift in one step must not add the rider again. On a
        // change of lift the old one is left first, since platformHandle_ can name just one.
        if (platformHandle_ != owner->GetHandle()) {
            LeavePlatform();
            door->AddRider(GetHandle());
            platformHandle_ = owner->GetHandle();
        }
        onMovingLift_ = door->GetState() == kDoorClosing || door->GetState() == kDoorOpening;
        return;
    }
    if (!sealedIndoors_)
        return;
    const PhysicsVec3 motion = door->GetMotion();
    // A door at rest pushes nobody, so an offset left from its movement is withdrawn.
    if (Dot(motion, motion) == 0) {
        pendingOffset_[0] = pendingOffset_[1] = pendingOffset_[2] = 0;
        return;
    }
    PhysicsVec3 push = Normalized(door->GetPushAxisWorld());
    const PhysicsVec3 at = ControllerPosition();
    auto* lift = dynamic_cast<IPhysicsLevelDoor*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(platformHandle_));
    if (onMovingLift_ && lift && lift->GetActor(0)) {
        float liftAt[3];
        lift->GetActor(0)->GetPhysicsPosition(liftAt);
        // On a moving lift the push goes towards the lift's position. With a push along +x and the
        // lift 2 m away along -x, the product is -2 and the push is turned round.
        if (Dot(push, PhysicsVec3{liftAt[0], liftAt[1], liftAt[2]} - at) < 0)
            push = push * -1.0f;
    } else {
        // The side with room: the first free direction, else the one whose obstacle is farther.
        const uint32_t others = ~(1u << (GetCollisionGroup() & 31));
        // If both sides are blocked, at 0.4 ahead and 0.9 behind, the push is reversed; equal
        // distances keep the door's own direction.
        float ahead = 0, behind = 0;
        const bool clearAhead = RayDistance(at, push, others, 1.5f, ahead);
        if (!clearAhead) {
            const bool clearBehind = RayDistance(at, push * -1.0f, others, 1.5f, behind);
            if (clearBehind || behind > ahead)
                push = push * -1.0f;
        }
    }
    // The push is three body radii long, so a radius of 0.3 gives 0.9 m. It is stored here in
    // metres, and the move itself happens elsewhere.
    const PhysicsVec3 offset = push * (3.0f * radius_);
    pendingOffset_[0] = offset.x;
    pendingOffset_[1] = offset.y;
    pendingOffset_[2] = offset.z;
}

// Also works when no lift is ridden or the lift has gone: the lookup then yields no lift to tell,
// and the two fields are reset all the same.
void PhysicsCharacterImpl::LeavePlatform() {
    if (auto* lift = dynamic_cast<IPhysicsLevelDoor*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(platformHandle_)))
        lift->RemoveRider(GetHandle());
    platformHandle_ = 0;
    onMovingLift_ = false;
}

// ---- Small accessors -----------------------------------------------------------------------------------------------

void PhysicsCharacterImpl::GetUpVector(float out[3]) const {
    out[0] = contacts_.upVector.x;
    out[1] = contacts_.upVector.y;
    out[2] = contacts_.upVector.z;
}

bool PhysicsCharacterImpl::GetAverageContactNormal(float out[3]) {
    PhysicsVec3 n;
    const bool any = AverageContactNormal(contacts_, n);
    // The vector is written even when the answer is false, so the result has to be tested before
    // it is used.
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
    return any;
}

bool PhysicsCharacterImpl::GetTopContactNormal(float out[3]) const {
    PhysicsVec3 n;
    const bool any = TopContactNormal(contacts_, n);
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
    return any;
}

// The normal is stored at unit length whatever length comes in. This doesn't raise wallContact, so
// HasWallContact is unaffected.
void PhysicsCharacterImpl::SetWallNormal(const float n[3]) {
    if (IsInScene())
        contacts_.wallNormal = Normalized({n[0], n[1], n[2]});
}

void PhysicsCharacterImpl::GetWallNormal(float out[3]) const {
    const PhysicsVec3 n = IsInScene() ? contacts_.wallNormal : PhysicsVec3{0, 0, 0};
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
}

// The flag, normal and direction go together, so that no normal or direction of an ended contact
// is left for the getters.
void PhysicsCharacterImpl::ClearWallContact() {
    if (!IsInScene())
        return;
    contacts_.wallContact = false;
    contacts_.wallNormal = {0, 0, 0};
    contacts_.wallContactDirection = {0, 0, 0};
}

// Without a contact out is left untouched, unlike in GetWallNormal, which always writes.
bool PhysicsCharacterImpl::GetWallContactDirection(float out[3]) const {
    if (!contacts_.wallContact)
        return false;
    out[0] = contacts_.wallContactDirection.x;
    out[1] = contacts_.wallContactDirection.y;
    out[2] = contacts_.wallContactDirection.z;
    return true;
}

// The z part of the cross product of normal and direction, so its sign tells the side. A normal of
// (1, 0) gives 1 for the direction (0, 1) and -1 for (0, -1). Zero means no contact, or a
// direction in line with the normal.
float PhysicsCharacterImpl::GetWallContactSide() const {
    if (!contacts_.wallContact)
        return 0;
    const PhysicsVec3& d = contacts_.wallContactDirection;
    const PhysicsVec3& n = contacts_.wallNormal;
    return d.y * n.x - d.x * n.y;
}

// Converts from metres, so 0.05 is reported as 5. With clear set the value is handed out once, and
// the next call gets zero unless a new correction has been stored.
void PhysicsCharacterImpl::GetLastCorrection(double out[3], bool clear) {
    out[0] = lastCorrection_.x * 100.0;
    out[1] = lastCorrection_.y * 100.0;
    out[2] = lastCorrection_.z * 100.0;
    if (clear)
        lastCorrection_ = {0, 0, 0};
}
