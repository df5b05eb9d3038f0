// Ragdoll descriptions and instances: bodies made from the description's collection at the dying actor's animated
// pose, bone nodes driven by the bodies, the killing hit's push, the energy and sleep tests that end the ragdoll.
#include "physics/scene/physics_ragdoll.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/file_layer.h"
#include "core/game_clock.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"
#include "physics/vehicles/physics_material.h"
#include "scene/v3d_object.h"

namespace {

// A game matrix (row-major, translation in 3, 7, 11, centimetres) as a simulation pose (metres).
nx::Mat34 GameToSim(const float* g) {
    // Only the translation changes units; the rotation is copied as it is. A game translation of
    // 180 becomes 1.8.
    nx::Mat34 pose;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = g[r * 4 + c];
    pose.t = {g[3] * 0.01f, g[7] * 0.01f, g[11] * 0.01f};
    return pose;
}

V3DMATRIX SimToGame(const nx::Mat34& pose) {
    // Zeroing first leaves the bottom row at 0, 0, 0, so only its last element still has to be set
    // to 1.
    V3DMATRIX g{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.m[r * 4 + c] = pose.m[r][c];
    g.m[3] = pose.t.x * 100.0f;
    g.m[7] = pose.t.y * 100.0f;
    g.m[11] = pose.t.z * 100.0f;
    g.m[15] = 1.0f;
    return g;
}

// The kit's messages during a load are not wanted.
class QuietReport final : public nx::kit::ErrorReport {
public:
    void report(const char*) override {}
};

// Materials made for ragdolls: the scenes' material instances keep pointers to them, and a scene's named material
// outlives the ragdoll that made it, so they live as long as the program (a scene makes each name once).
std::vector<std::unique_ptr<PhysicsMaterialImpl>>& RagdollMaterials() {
    static std::vector<std::unique_ptr<PhysicsMaterialImpl>> materials;
    return materials;
}

// Bones are looked up by exact, case-sensitive name. The pelvis is required, and AddToScene fails
// without it. The two spine bones are optional, and the work that depends on them is skipped when
// they have no body.
constexpr const char* kPelvis = "bip01_pelvis";
constexpr const char* kSpine = "bip01_spine";
constexpr const char* kSpine2 = "bip01_spine2";

}  // namespace

// ---- Description ---------------------------------------------------------------------------------------------------

PhysicsRagdollImpl::~PhysicsRagdollImpl() {
    // The description owns the collection. Instances only borrow it while AddToScene builds their
    // bodies from it.
    nx::kit::ReleaseCollection(collection_);
    collection_ = nullptr;
    name_.clear();
}

bool PhysicsRagdollImpl::Load(VFDIR* source) {
    VFFILE* file = VF_Open(source, name_.c_str(), "rb");
    if (!file)
        return false;
    // The size comes from seeking to the end and back, so an empty or oversized file is refused
    // before memory is allocated.
    VF_Seek(file, 0, 2);
    const long size = VF_Tell(file);
    VF_Seek(file, 0, 0);
    if (size <= 0 || static_cast<unsigned long>(size) > nx::kit::kMaxCollectionBytes) {
        VF_Close(file);
        return false;
    }
    // The 32 bytes beyond the file's size are neither filled nor included in the size given to the
    // loader.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 32]);
    if (!buffer) {
        VF_Close(file);
        return false;
    }
    // A short read skips the loader, so a new description keeps its null collection and the load
    // fails.
    if (VF_Read(buffer.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
        QuietReport quiet;
        // The report object lives on the stack, so the kit must be given null again before this
        // block ends or it would keep a dangling pointer.
        nx::kit::SetErrorReport(&quiet);
        collection_ = nx::kit::LoadCollection(name_.c_str(), buffer.get(), static_cast<size_t>(size));
        nx::kit::SetErrorReport(nullptr);
    }
    VF_Close(file);
    return collection_ != nullptr;
}

IPhysicsRagdoll* CreateRagdoll(VFDIR* source, const char* name) {
    auto* ragdoll = new (std::nothrow) PhysicsRagdollImpl(name);
    // A description that fails to load is destroyed here, so callers get either one with a
    // collection or null.
    if (ragdoll && !ragdoll->Load(source)) {
        delete ragdoll;
        return nullptr;
    }
    return ragdoll;
}

// ---- The kit's receiver --------------------------------------------------------------------------------------------

class PhysicsRagdollInstanceImpl::NotifyMe final : public nx::kit::UserNotify {
public:
    explicit NotifyMe(PhysicsRagdollInstanceImpl* owner) : owner_(owner) {}
    void jointCreated(nx::Joint* joint, const char*) override { owner_->joints_.push_back(joint); }
    // Runs while AddToScene is still inside InstantiateCollection, so the scene and the saved pose
    // must be set before that call.
    void actorCreated(nx::Actor* actor, const char*) override { owner_->MakeBone(actor); }
    void otherCreated(void* object, const char*) override { owner_->otherObjects_.push_back(object); }
    void materialCreated(nx::Material* material, const char* name) override {
        IPhysicsScene* scene = owner_->GetScene();
        if (!scene)
            return;
        // The scene gets the raw pointer, then ownership moves to the program-long list. Moving
        // the unique_ptr does not move the material, so the scene's pointer stays good.
        auto made = std::make_unique<PhysicsMaterialImpl>(material);
        scene->CreateMaterial(name, made.get(), material->getMaterialIndex());
        RagdollMaterials().push_back(std::move(made));
    }
    bool materialPending(nx::MaterialDesc&, uint16_t& index, const char* name) override {
        IPhysicsScene* scene = owner_->GetScene();
        if (!scene)
            return true;
        IPhysicsMaterialInstance* existing = scene->FindMaterial(name);
        // True lets the kit make the material, which then arrives in materialCreated. False, with
        // the index filled in, reuses the one the scene already has under that name, so several
        // ragdolls share it.
        if (!existing)
            return true;
        index = existing->GetIndex();
        return false;
    }

private:
    PhysicsRagdollInstanceImpl* owner_;
};

// ---- Bone actors ---------------------------------------------------------------------------------------------------

PhysicsRagdollInstanceImpl::RagdollActor::RagdollActor(int32_t group, nx::Actor* body, IPhysicsScene* scene,
                                                       V3DINSTANCENODE* node)
    : PhysicsActorImpl(static_cast<uint32_t>(group), body, scene, kActorNotPageable), node(node) {}

PhysicsRagdollInstanceImpl::RagdollActor::~RagdollActor() {
    // The body can outlive this object, so its back pointer is cleared before the memory goes.
    if (LiveActor())
        LiveActor()->userData = nullptr;
    delete collidable;
    collidable = nullptr;
    name.clear();
}

void* PhysicsRagdollInstanceImpl::RagdollActor::operator new(size_t size) noexcept {
    // Because this operator is noexcept, a null from malloc makes the new expression yield null
    // without running the constructor. MakeBone's null test relies on that. The delete operator
    // must stay paired with free.
    return std::malloc(size);
}

void PhysicsRagdollInstanceImpl::RagdollActor::operator delete(void* memory) noexcept {
    std::free(memory);
}

void PhysicsRagdollInstanceImpl::RagdollActor::SetName(const char* text) {
    // A copy is kept here, empty for null, while the base class receives the original pointer
    // unchanged.
    name = text ? text : "";
    PhysicsActorImpl::SetName(text);
}

bool PhysicsRagdollInstanceImpl::RagdollActor::IsSleeping() const {
    // Asks about the whole group of connected bodies, not just this one, and is false once the
    // body is gone.
    return LiveActor() && LiveActor()->isGroupSleeping();
}

void PhysicsRagdollInstanceImpl::RagdollActor::SyncToOwner(IPhysicsCollidable* owner) {
    // The owner passed in must be the ragdoll instance, not the bone's collidable that SetOwner
    // received. The cast is unchecked, and the pelvis position is read through it.
    auto* instance = static_cast<PhysicsRagdollInstanceImpl*>(owner);
    if (!LiveActor() || !instance || !instance->object_ || !node || !node->node)
        return;
    // The body's pose about the pelvis, through the node's current inverse world and inverse base.
    nx::Mat34 pose = LiveActor()->getGlobalPose();
    // The object itself stands at the pelvis, so node poses are relative to it. With the pelvis at
    // x = 2.0 and the body at x = 2.3, the difference of 0.3 becomes 30 game units.
    pose.t = {static_cast<float>(pose.t.x - instance->pelvisPhysics_[0]),
              static_cast<float>(pose.t.y - instance->pelvisPhysics_[1]),
              static_cast<float>(pose.t.z - instance->pelvisPhysics_[2])};
    // This inverse already includes the matrices written to the parents in this step, so a parent
    // must be synced before its children.
    const nx::Mat34 inverseWorld = GameToSim(node->node->inverseWorldMatrix.m);
    const V3DMATRIX matrix = SimToGame(nx::MultiplyPose(nx::MultiplyPose(inverseBasePose, inverseWorld), pose));
    V3D_SetNodeMatrix(node->node, &matrix);
    if (twistNode)
        V3D_SetNodeMatrix(twistNode, &matrix);
    // Only the node's own branch changed: the rest of the model is as the last whole update left it.
    V3D_UpdateNodeFromParent(node->node);
    // A twist node directly below this node was already refreshed with its branch; one placed
    // elsewhere needs its own update.
    if (twistNode && twistNode->parent != node->node)
        V3D_UpdateNodeFromParent(twistNode);
    // Linked children see their parent's new matrices.
    if (const auto* attached = Attached())
        for (IPhysicsPageable* child : *attached)
            if (auto* bone = dynamic_cast<IPhysicsActor*>(child))
                bone->SyncToOwner(owner);
}

// ---- Instance ------------------------------------------------------------------------------------------------------

double PhysicsRagdollInstanceImpl::Now() {
    return GameClock::Instance()->GetAbsoluteTime();
}

uint32_t PhysicsRagdollInstanceImpl::Frame() {
    return GameClock::Instance()->GetFrameCounter();
}

PhysicsRagdollInstanceImpl::PhysicsRagdollInstanceImpl(int32_t group, uint32_t description, IPhysicsScene* scene,
                                                       V3DOBJECT* object)
    : IPhysicsRagdollInstance(group, scene),
      description_(description),
      object_(object),
      creationTime_(Now()),
      notify_(std::make_unique<NotifyMe>(this)) {}

PhysicsRagdollInstanceImpl::~PhysicsRagdollInstanceImpl() {
    // The receiver holds a raw pointer to this instance, so it goes first.
    notify_.reset();
    for (auto& [name, bone] : bones_)
        delete bone;
    bones_.clear();
    savedPose_.clear();
    // Joints and other objects are only remembered here, not owned: the pointers are dropped
    // without destroying what they point to.
    joints_.clear();
    otherObjects_.clear();
}

PhysicsRagdollInstanceImpl::RagdollActor* PhysicsRagdollInstanceImpl::FindBone(const std::string& name) const {
    auto it = bones_.find(name);
    return it == bones_.end() ? nullptr : it->second;
}

void PhysicsRagdollInstanceImpl::SaveAnimatedPose(int32_t) {
    // Matrices are stored by instance node index, which MakeBone uses to find them again. Without
    // a usable instance the list stays empty and bodies start from an identity pose.
    savedPose_.clear();
    V3DINSTANCE* instance = object_ ? object_->instance : nullptr;
    if (!instance || instance->nodeCount <= 0 || !instance->nodes)
        return;
    savedPose_.reserve(static_cast<size_t>(instance->nodeCount));
    for (int32_t i = 0; i < instance->nodeCount; ++i)
        savedPose_.push_back(instance->nodes[i].worldMatrix);
}

void PhysicsRagdollInstanceImpl::MakeBone(nx::Actor* body) {
    const char* name = body ? body->getName() : nullptr;
    // The first body with a given name wins. A later duplicate, an unnamed body or one without a
    // matching node gets no bone and keeps the pose the kit gave it.
    if (!name || !object_ || !object_->instance || !scene_ || bones_.count(name))
        return;
    V3DINSTANCENODE* node = V3D_FindInstanceNode(name, object_->instance);
    if (!node || !node->node)
        return;
    // The node's position in the instance array is its index in the saved pose; an index outside
    // the list falls back to identity.
    const ptrdiff_t index = node - object_->instance->nodes;
    const nx::Mat34 saved = index >= 0 && static_cast<size_t>(index) < savedPose_.size()
                                ? GameToSim(savedPose_[static_cast<size_t>(index)].m)
                                : nx::IdentityPose();
    // The saved matrix holds the pose about the object, so the object's place relative to the
    // scene origin is added afterwards. That subtraction is done in doubles before narrowing: near
    // 20,000,000 a float can only step by 2 units.
    nx::Mat34 pose = nx::MultiplyPose(saved, GameToSim(node->node->baseMatrix.m));
    const double* origin = scene_->GetOrigin();
    pose.t.x += static_cast<float>((object_->position[0] - origin[0]) * kGameToPhysics);
    pose.t.y += static_cast<float>((object_->position[1] - origin[1]) * kGameToPhysics);
    pose.t.z += static_cast<float>((object_->position[2] - origin[2]) * kGameToPhysics);
    body->setGlobalPose(pose);
    // The body takes only the low 16 bits, so group 65541 becomes 5 there, while the bone and its
    // collidable keep the full value.
    body->setGroup(static_cast<uint16_t>(collisionGroup_ & 0xFFFF));
    auto* bone = new RagdollActor(collisionGroup_, body, scene_, node);
    if (!bone)
        return;
    bone->collidable = new (std::nothrow) RagdollActor::Collidable(collisionGroup_, scene_, bone);
    // The map key is the plain body name, which FindBone expects; the "Ragdoll: " prefix appears
    // only in the labels.
    bones_[name] = bone;
    const std::string label = std::string("Ragdoll: ") + name;
    bone->SetName(label.c_str());
    // A bone whose collidable could not be allocated still drives its node, but has no owner
    // object.
    if (bone->collidable) {
        bone->collidable->SetName(label);
        bone->SetOwner(bone->collidable);
    }
}

bool PhysicsRagdollInstanceImpl::AddToScene(CreationRecord* record) {
    // A record of another kind yields null here and is refused. The registration test below is
    // waived when noSceneObject_ is set.
    auto* add = dynamic_cast<InstanceAddDesc*>(record);
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!add || !object_ || !object_->model || (!noSceneObject_ && !engine->IsSceneObjectRegistered(object_)))
        return false;
    // Must be set before the collection is instantiated, because MakeBone and the material
    // callbacks read it.
    scene_ = add->scene;
    V3DMODEL* model = object_->model;
    // The object's rotation goes into the "base" node before the matrices are updated, so the
    // nodes' world matrices include it.
    V3D_ComputeObjectTransform(object_);
    V3D_SetNodeMatrix(V3D_FindNode("base", model), &object_->rotation);
    V3D_UpdateModelMatrices(model);
    V3D_StoreInstanceTransforms(nullptr, object_->instance);
    // A description that went away (only at shutdown) makes nothing.
    auto* description = dynamic_cast<PhysicsRagdollImpl*>(PhysicsHandleMgr<IPhysicsRagdoll>::Get(description_));
    if (!scene_ || !scene_->GetSdkScene() || !description || !description->GetCollection())
        return false;
    // The receiver's callbacks fill the bone map during this call, which is why the pelvis can be
    // looked for right after it.
    nx::kit::InstantiateCollection(description->GetCollection(), engine->GetSDK(), notify_.get(), scene_->GetSdkScene(),
                                   GameToSim(add->pose));
    if (!FindBone(kPelvis))
        return false;
    // Each bone of the skin that has a body: its inverse base, its twist node and the link from its parent's body
    // (or its grandparent's).
    if (model->skin && model->skin->bones) {
        for (V3DLISTNODE* e = model->skin->bones->head; e; e = e->next) {
            const auto* skinBone = static_cast<const V3DBONE*>(e->data);
            V3DNODE* node = skinBone ? skinBone->node : nullptr;
            RagdollActor* actor = node ? FindBone(node->name) : nullptr;
            // A matching name is not enough: the bone must drive this very node, or its inverse
            // base would belong to another.
            if (!actor || actor->node->node != node)
                continue;
            actor->inverseBasePose = GameToSim(node->inverseBaseMatrix.m);
            if (std::strstr(node->name, "l_forearm"))
                actor->twistNode = V3D_FindNode("bip01_l_foretwist", model);
            else if (std::strstr(node->name, "r_forearm"))
                actor->twistNode = V3D_FindNode("bip01_r_foretwist", model);
            // The nearest ancestor with a body, at most two levels up, becomes the parent. If a
            // parent has no body but the grandparent does, the grandparent is used; beyond that
            // the bone stays unlinked and no parent passes the sync on to it.
            V3DNODE* parent = node->parent;
            for (int tries = 0; tries < 2 && parent; ++tries, parent = parent->parent) {
                RagdollActor* parentActor = FindBone(parent->name);
                if (parentActor && parentActor->node->node == parent) {
                    // SyncToOwner walks these links, so one call on the pelvis reaches every bone
                    // linked below it.
                    parentActor->AttachPageable(actor);
                    break;
                }
            }
        }
    }
    inScene_ = true;
    return true;
}

void PhysicsRagdollInstanceImpl::Update(float dt, bool) {
    // Node matrices are reset to identity first, so what the bodies write below does not build on
    // the previous step's values.
    V3DMODEL* model = object_ ? object_->model : nullptr;
    if (model && model->nodes)
        for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
            V3D_SetNodeMatrix(static_cast<V3DNODE*>(e->data), &V3D_IdentityMatrix);
    RagdollActor* pelvis = FindBone(kPelvis);
    if (!pelvis || !model)
        return;
    // The last five energies form a ring indexed by frame number. On frame 12 the slot is 2 and
    // the previous one is (2 + 4) % 5 = 1. Entries of -1 have not been filled yet.
    const uint32_t slot = Frame() % 5;
    float energy = pelvis->GetKineticEnergy();
    const double now = Now();
    const double elapsed = now - creationTime_;
    int filled = 0;
    for (float e : energy_)
        filled += e >= 0.0f;
    // A pelvis gaining energy while moving up is being thrown by the solver: the bodies stop.
    if (filled >= 2 && !pelvis->IsSleeping()) {
        double velocity[3];
        pelvis->GetLinearVelocity(velocity);
        // Growth of about 3% counts: from 100, an energy of 104 passes and 102 does not, and the
        // upward velocity must also exceed 10. Past 30 seconds an awake ragdoll is stopped on
        // every step regardless.
        if (elapsed > 30.0 || (energy > energy_[(slot + 4) % 5] * 1.0299999713897705f && velocity[2] > 10.0)) {
            const float zero[3] = {0, 0, 0};
            for (auto& [name, bone] : bones_) {
                bone->SetLinearMomentum(zero);
                bone->SetAngularMomentum(zero);
            }
            // Recording 0 keeps the spike out of the average and lets a ragdoll that is stopped on
            // every step fall below the rest threshold.
            energy = 0.0f;
        }
    }
    energy_[slot] = energy;
    // Without a sink the ragdoll never asks for its own removal.
    if (sink_) {
        // The limit scales with the pelvis mass: a mass of 10 gives 0.5. The average below leaves
        // out unfilled entries, so early steps are not pulled down by the -1 values.
        const float threshold = pelvis->GetMass() * 0.05000000074505806f;
        float sum = 0.0f;
        int count = 0;
        for (float e : energy_)
            if (e >= 0.0f)
                sum += e, ++count;
        const float average = count ? sum / static_cast<float>(count) : 0.0f;
        if (elapsed > 30.0) {
            // The rest of this step still uses the instance after the request, so the request must
            // not destroy it on the spot.
            if (threshold > average)
                IPhysicsEngine::Instance()->RemoveRagdollInstance(instanceHandle_);
        } else if (pelvis->IsSleeping()) {
            // A sleepStart_ below 0 means awake. Removal needs more than 3 unbroken seconds of
            // sleep: asleep from 12.0, it is requested on the first step after 15.0. Waking resets
            // the timer.
            if (sleepStart_ < 0.0)
                sleepStart_ = now;
            else if (now - sleepStart_ > 3.0)
                IPhysicsEngine::Instance()->RemoveRagdollInstance(instanceHandle_);
        } else {
            sleepStart_ = -1.0;
        }
    }
    // The pelvis position must be stored before any SyncToOwner call, since every bone subtracts
    // it.
    const nx::Vec3 p = pelvis->LiveActor() ? pelvis->LiveActor()->getGlobalPosition() : nx::Vec3{0, 0, 0};
    pelvisPhysics_[0] = p.x, pelvisPhysics_[1] = p.y, pelvisPhysics_[2] = p.z;
    const double* origin = scene_ ? scene_->GetOrigin() : nullptr;
    // The scene origin is in game units and the body position in metres: an origin of 5000 and a
    // body at 1.2 give 5120.
    for (int i = 0; i < 3; ++i)
        pelvisGame_[i] = (origin ? origin[i] : 0.0) + 100.0 * pelvisPhysics_[i];
    // Moving the object to the pelvis and updating the reset model gives the bones fresh inverse
    // world matrices to work from.
    V3D_SetObjectPosition(object_, pelvisGame_);
    V3D_UpdateSceneObject(object_);
    V3D_UpdateModelMatrices(model);
    pelvis->SyncToOwner(this);
    Push(dt);
    RagdollActor* spine = FindBone(kSpine);
    if (!spine)
        return;
    spine->SyncToOwner(this);
    // A whole update lets nodes without a body follow the driven ones before the result is stored
    // in the instance.
    V3D_UpdateModelMatrices(model);
    V3D_StoreInstanceTransforms(pelvisGame_, object_->instance);
}

void PhysicsRagdollInstanceImpl::Push(float dt) {
    if (rayHit.kind != 1 && rayHit.kind != 2)
        return;
    // The push is value / dt: a step of 0 or one that is not finite keeps it for the next step.
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    // This points into the pending hit, so the changes below are made in place. Raising z to at
    // least 0.1 gives every push some lift and keeps the length above zero: (1, 0, -0.5) becomes
    // (1, 0, 0.1), then about (0.995, 0, 0.0995).
    float* d = rayHit.direction;
    if (d[2] < 0.1f)
        d[2] = 0.1f;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0.0f)
        d[0] /= length, d[1] /= length, d[2] /= length;
    // Dividing by the step makes the push stronger for shorter steps: a value of 5 over 0.02
    // seconds gives 250.
    const float scale = rayHit.value / dt;
    const float force[3] = {d[0] * scale, d[1] * scale, d[2] * scale};
    RagdollActor* spine2 = FindBone(kSpine2);
    if (rayHit.kind == 1) {
        PhysicsRayHit hit;
        if (scene_ && scene_->RaycastGroup(rayHit.position, d, rayHit.value, &hit, 12, 3.4028235e38f)) {
            // A ray that finds something outside this ragdoll's group pushes nothing. The upper
            // spine takes the push only when the ray finds nothing at all.
            if (hit.group == collisionGroup_ && hit.actor)
                hit.actor->AddImpulseAtPosition(force, hit.position);
        } else if (spine2) {
            spine2->AddImpulse(force);
        }
    } else if (spine2) {
        spine2->AddImpulse(d);
    }
    // Cleared even when nothing was pushed, so one hit is tried on a single valid step only.
    rayHit.kind = 0;
}

bool PhysicsRagdollInstanceImpl::Remove() {
    // The handle is released through a posted event instead of deleting the instance here, because
    // removal can be requested from inside its own Update.
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow)
                                              RemoveHandleEvent<IPhysicsRagdollInstance>(instanceHandle_));
    if (sink_)
        sink_->Notify(&instanceHandle_, kEventDiscarded);
    return true;
}

void PhysicsRagdollInstanceImpl::AddBoneImpulseAtPosition(IPhysicsActor* bone, const float force[3],
                                                          const double position[3]) {
    if (bone)
        bone->AddImpulseAtPosition(force, position);
}

IPhysicsRagdollInstance* CreateRagdollInstance(uint32_t* handle, int32_t group, uint32_t description,
                                               IPhysicsScene* scene, V3DOBJECT* object,
                                               IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) {
    *handle = 0;
    if (!object || !object->instance)
        return nullptr;
    auto* instance = new (std::nothrow) PhysicsRagdollInstanceImpl(group, description, scene, object);
    if (!instance)
        return nullptr;
    // The handle table must accept the instance before anyone sees it. On refusal it is destroyed
    // and the caller's handle stays 0.
    const uint32_t added = PhysicsHandleMgr<IPhysicsRagdollInstance>::Add(instance);
    if (!added) {
        delete instance;
        return nullptr;
    }
    instance->SetInstanceHandle(added);
    // The pose is saved now, before AddToScene recomputes the model's matrices, because the bodies
    // must start from the animation's last pose.
    instance->SaveAnimatedPose(0);
    instance->SetNotifySink(notify);
    *handle = added;
    return instance;
}

void InstallPhysicsRagdolls() {
    // The current table is read, changed and written back, so entries installed by other modules
    // survive. The creators below are handled the same way.
    PhysicsSceneFactories factories = GetPhysicsSceneFactories();
    factories.loadRagdoll = CreateRagdoll;
    SetPhysicsSceneFactories(factories);
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createRagdollInstance = CreateRagdollInstance;
    SetPhysicsObjectCreators(creators);
}
