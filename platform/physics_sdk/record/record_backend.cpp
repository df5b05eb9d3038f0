// The recording backend: SDK, scenes, actors and shapes that log each call and move nothing; refusals and contact
// reports are scripted by the test.
#include "platform/physics_sdk/record/record_backend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>

#include "platform/physics_sdk/fluid.h"
#include "platform/physics_sdk/stored_objects.h"

namespace nx::record {
namespace {

struct State {
    std::vector<std::string> log;
    std::map<std::string, int> refusals;
    uint32_t hardwareVersion = 0;
};

State& GetState() {
    static State state;
    return state;
}

void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    GetState().log.emplace_back(text);
}

// True when the test asked for this call to be refused (and counts the refusal down).
bool Refused(const char* method) {
    auto it = GetState().refusals.find(method);
    if (it == GetState().refusals.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

// Materials log what reaches them.
class MaterialImpl final : public StoredMaterial {
public:
    using StoredMaterial::StoredMaterial;
    void loadFromDesc(const MaterialDesc& desc) override {
        Logf("material.loadFromDesc %u restitution %g static %g dynamic %g", getMaterialIndex(), desc.restitution,
             desc.staticFriction, desc.dynamicFriction);
        StoredMaterial::loadFromDesc(desc);
    }
};

class ShapeImpl final : public WheelShape {
public:
    ShapeImpl(Actor& actor, const ShapeDesc& desc)
        : actor_(actor),
          type_(desc.type),
          group_(desc.group),
          flags_(desc.flags),
          material_(desc.materialIndex),
          localPose_(desc.localPose),
          used_(SharedUseOf(desc)),
          kept_(KeptShapeDesc(desc)) {
        userData = desc.userData;
        InitWheel(desc.wheel);
        if (used_)
            ++*used_;
        if (ShapeListener* listener = Listener())
            listener->onShapeCreated(*this);
    }
    ~ShapeImpl() override {
        if (ShapeListener* listener = Listener())
            listener->onShapeReleased(*this);
        if (used_)
            --*used_;
    }
    ShapeListener* Listener() const;
    ShapeType getType() const override { return type_; }
    Actor& getActor() const override { return actor_; }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override {
        Logf("shape.setGroup %u", group);
        const uint16_t old = group_;
        group_ = group;
        if (ShapeListener* listener = Listener(); listener && old != group)
            listener->onShapeGroupChanged(*this, old);
    }
    void setFlag(uint32_t flag, bool on) override {
        Logf("shape.setFlag %u %d", flag, on ? 1 : 0);
        flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    }
    bool getFlag(uint32_t flag) const override { return (flags_ & flag) != 0; }
    uint16_t getMaterial() const override { return material_; }
    void setMaterial(uint16_t index) override {
        Logf("shape.setMaterial %u", index);
        material_ = index;
    }
    Mat34 getLocalPose() const override { return localPose_; }
    Mat34 getGlobalPose() const override { return MultiplyPose(actor_.getGlobalPose(), localPose_); }
    // The recording runtime knows no extents: a point at the shape's position.
    void getWorldBounds(Vec3& min, Vec3& max) const override { min = max = getGlobalPose().t; }
    void saveToDesc(ShapeDesc& desc) const override { SaveShapeDesc(kept_, group_, flags_, material_, desc); }
    void setLocalPose(const Mat34& pose) override {
        Logf("shape.setLocalPose %g %g %g", pose.t.x, pose.t.y, pose.t.z);
        localPose_ = pose;
    }
    WheelShape* isWheel() override { return type_ == kShapeWheel ? this : nullptr; }
    // The wheel's settings, logged.
    void setRadius(float radius) override {
        Logf("wheel.setRadius %g", radius);
        WheelShape::setRadius(radius);
    }
    void setSuspensionTravel(float travel) override {
        Logf("wheel.setSuspensionTravel %g", travel);
        WheelShape::setSuspensionTravel(travel);
    }
    void setSuspension(const SpringDesc& spring) override {
        Logf("wheel.setSuspension %g %g %g", spring.spring, spring.damper, spring.targetValue);
        WheelShape::setSuspension(spring);
    }
    void setLongitudalTireForceFunction(const TireFunctionDesc& c) override {
        Logf("wheel.setLongitudalTireForceFunction %g %g %g %g %g", c.extremumSlip, c.extremumValue, c.asymptoteSlip,
             c.asymptoteValue, c.stiffnessFactor);
        WheelShape::setLongitudalTireForceFunction(c);
    }
    void setLateralTireForceFunction(const TireFunctionDesc& c) override {
        Logf("wheel.setLateralTireForceFunction %g %g %g %g %g", c.extremumSlip, c.extremumValue, c.asymptoteSlip,
             c.asymptoteValue, c.stiffnessFactor);
        WheelShape::setLateralTireForceFunction(c);
    }
    void setInverseWheelMass(float inverse) override {
        Logf("wheel.setInverseWheelMass %g", inverse);
        WheelShape::setInverseWheelMass(inverse);
    }
    void setWheelFlags(uint32_t flags) override {
        Logf("wheel.setWheelFlags %u", flags);
        WheelShape::setWheelFlags(flags);
    }
    void setMotorTorque(float torque) override {
        Logf("wheel.setMotorTorque %g", torque);
        WheelShape::setMotorTorque(torque);
    }
    void setBrakeTorque(float torque) override {
        Logf("wheel.setBrakeTorque %g", torque);
        WheelShape::setBrakeTorque(torque);
    }
    void setSteerAngle(float radians) override {
        Logf("wheel.setSteerAngle %g", radians);
        WheelShape::setSteerAngle(radians);
    }

private:
    Actor& actor_;
    ShapeType type_;
    uint16_t group_;
    uint32_t flags_;
    uint16_t material_;
    Mat34 localPose_;
    uint32_t* used_;  // the heightfield's or mesh's count of shapes
    ShapeDesc kept_;
};

// Keeps what it is told and answers it back; moves nothing.
class ActorImpl final : public Actor {
public:
    ActorImpl(Scene& scene, const ActorDesc& desc)
        : scene_(scene), pose_(desc.globalPose), group_(desc.group), actorFlags_(desc.flags), name_(desc.name) {
        dynamic_ = desc.body != nullptr;
        if (desc.body)
            body_ = *desc.body;
        userData = desc.userData;
        for (const ShapeDesc& s : desc.shapes) {
            owned_.push_back(std::make_unique<ShapeImpl>(*this, s));
            shapes_.push_back(owned_.back().get());
        }
    }
    Scene& getScene() const override { return scene_; }
    Mat34 getGlobalPose() const override { return pose_; }
    void setGlobalPose(const Mat34& pose) override {
        Logf("actor.setGlobalPose %g %g %g", pose.t.x, pose.t.y, pose.t.z);
        pose_ = pose;
    }
    Vec3 getGlobalPosition() const override { return pose_.t; }
    void setGlobalPosition(const Vec3& p) override {
        Logf("actor.setGlobalPosition %g %g %g", p.x, p.y, p.z);
        pose_.t = p;
    }
    void setGlobalOrientation(const Mat34& r) override {
        Logf("actor.setGlobalOrientation");
        std::memcpy(pose_.m, r.m, sizeof(pose_.m));
    }
    Quat getGlobalOrientationQuat() const override { return quat_; }
    void setGlobalOrientationQuat(const Quat& q) override {
        Logf("actor.setGlobalOrientationQuat %g %g %g %g", q.x, q.y, q.z, q.w);
        quat_ = q;
    }
    void moveGlobalPosition(const Vec3& p) override {
        Logf("actor.moveGlobalPosition %g %g %g", p.x, p.y, p.z);
        pose_.t = p;
    }
    Vec3 getLinearVelocity() const override { return body_.linearVelocity; }
    void setLinearVelocity(const Vec3& v) override {
        Logf("actor.setLinearVelocity %g %g %g", v.x, v.y, v.z);
        body_.linearVelocity = v;
    }
    Vec3 getAngularVelocity() const override { return body_.angularVelocity; }
    void setAngularVelocity(const Vec3& v) override {
        Logf("actor.setAngularVelocity %g %g %g", v.x, v.y, v.z);
        body_.angularVelocity = v;
    }
    Vec3 getLinearMomentum() const override {
        return {body_.linearVelocity.x * body_.mass, body_.linearVelocity.y * body_.mass,
                body_.linearVelocity.z * body_.mass};
    }
    void setLinearMomentum(const Vec3& m) override { Logf("actor.setLinearMomentum %g %g %g", m.x, m.y, m.z); }
    Vec3 getAngularMomentum() const override { return {0, 0, 0}; }
    void setAngularMomentum(const Vec3& m) override { Logf("actor.setAngularMomentum %g %g %g", m.x, m.y, m.z); }
    void setLinearDamping(float d) override {
        Logf("actor.setLinearDamping %g", d);
        body_.linearDamping = d;
    }
    float getLinearDamping() const override { return body_.linearDamping; }
    bool isDynamic() const override { return dynamic_; }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override {
        Logf("actor.setGroup %u", group);
        group_ = group;
    }
    uint32_t getNbShapes() const override { return static_cast<uint32_t>(shapes_.size()); }
    Shape* const* getShapes() const override { return shapes_.data(); }
    void raiseActorFlag(uint32_t f) override {
        Logf("actor.raiseActorFlag 0x%x", f);
        actorFlags_ |= f;
    }
    void clearActorFlag(uint32_t f) override {
        Logf("actor.clearActorFlag 0x%x", f);
        actorFlags_ &= ~f;
    }
    bool readActorFlag(uint32_t f) const override { return (actorFlags_ & f) != 0; }
    void raiseBodyFlag(uint32_t f) override {
        Logf("actor.raiseBodyFlag 0x%x", f);
        if (dynamic_)
            body_.flags |= f;
    }
    void clearBodyFlag(uint32_t f) override {
        Logf("actor.clearBodyFlag 0x%x", f);
        if (dynamic_)
            body_.flags &= ~f;
    }
    bool readBodyFlag(uint32_t f) const override { return dynamic_ && (body_.flags & f) != 0; }
    void setName(const char* name) override {
        Logf("actor.setName %s", name ? name : "(null)");
        name_ = name;
    }
    const char* getName() const override { return name_; }
    float getMass() const override { return dynamic_ ? body_.mass : 0.0f; }
    void setMass(float m) override {
        Logf("actor.setMass %g", m);
        if (dynamic_)
            body_.mass = m;
    }
    bool updateMassFromShapes(float density, float total) override {
        Logf("actor.updateMassFromShapes %g %g", density, total);
        return dynamic_;
    }
    Vec3 getCMassLocalPosition() const override { return cmass_; }
    void setCMassOffsetLocalPosition(const Vec3& p) override {
        Logf("actor.setCMassOffsetLocalPosition %g %g %g", p.x, p.y, p.z);
        cmass_ = p;
    }
    void addForce(const Vec3& f, ForceMode mode, bool wake) override {
        Logf("actor.addForce %g %g %g mode %u wake %d", f.x, f.y, f.z, mode, wake ? 1 : 0);
    }
    void addForceAtPos(const Vec3& f, const Vec3& p, ForceMode mode, bool wake) override {
        Logf("actor.addForceAtPos %g %g %g at %g %g %g mode %u wake %d", f.x, f.y, f.z, p.x, p.y, p.z, mode,
             wake ? 1 : 0);
    }
    void addForceAtLocalPos(const Vec3& f, const Vec3& p, ForceMode mode, bool wake) override {
        Logf("actor.addForceAtLocalPos %g %g %g at %g %g %g mode %u wake %d", f.x, f.y, f.z, p.x, p.y, p.z, mode,
             wake ? 1 : 0);
    }
    void addLocalForceAtLocalPos(const Vec3& f, const Vec3& p, ForceMode mode, bool wake) override {
        Logf("actor.addLocalForceAtLocalPos %g %g %g at %g %g %g mode %u wake %d", f.x, f.y, f.z, p.x, p.y, p.z, mode,
             wake ? 1 : 0);
    }
    bool isSleeping() const override { return sleeping_; }
    void putToSleep() override {
        Logf("actor.putToSleep");
        sleeping_ = true;
    }
    void wakeUp(float counter) override {
        Logf("actor.wakeUp %g", counter);
        sleeping_ = false;
    }
    float computeKineticEnergy() const override { return 0.0f; }
    void saveToDesc(ActorDesc& desc) const override {
        Logf("actor.saveToDesc");
        desc.globalPose = pose_;
        desc.flags = actorFlags_;
        desc.group = group_;
    }
    bool saveBodyToDesc(BodyDesc& desc) const override {
        if (!dynamic_)
            return false;
        desc = body_;
        return true;
    }

    std::vector<std::unique_ptr<ShapeImpl>> owned_;  // the actor's shapes, then loose shapes made for scripts

private:
    Scene& scene_;
    Mat34 pose_;
    uint16_t group_;
    uint32_t actorFlags_;
    const char* name_;
    bool dynamic_;
    bool sleeping_ = false;
    BodyDesc body_;
    Quat quat_{0, 0, 0, 1};
    Vec3 cmass_{0, 0, 0};
    std::vector<Shape*> shapes_;
};

// A recorded joint: the description's kind, actors and name.
class JointImpl final : public Joint {
public:
    explicit JointImpl(const JointDesc& desc) : desc_(desc) { userData = desc.userData; }
    JointType getType() const override { return desc_.type; }
    Actor* getActor(uint32_t index) const override { return index < 2 ? desc_.actors[index] : nullptr; }
    const char* getName() const override { return desc_.name; }

private:
    JointDesc desc_;
};

struct QueuedContact {
    ContactPair pair;
    uint32_t events;
};

class SdkImpl;

// What the recording cloth and soft body share: the mesh they hold, their particles at rest in the scene (pinned
// ones where pinned), their group and mesh data. After each fetch they write the particles and the mesh's indices
// into the mesh data, as a runtime that moved nothing would.
template <typename Base, typename Mesh>
class RecordedSoft : public Base {
public:
    RecordedSoft(const char* kind, Mesh& mesh, const Mat34& pose, uint16_t group, const MeshData& data,
                 const char* name)
        : kind_(kind), mesh_(mesh), group_(group), data_(data), name_(name) {
        ++mesh_.references;
        for (const Vec3& p : mesh_.Points())
            positions_.push_back(TransformPoint(pose, p));
    }
    ~RecordedSoft() override { --mesh_.references; }
    uint32_t getNbParticles() const override { return static_cast<uint32_t>(positions_.size()); }
    const char* getName() const override { return name_; }
    void attachVertexToGlobalPosition(uint32_t vertex, const Vec3& p) override {
        Logf("%s.attachVertexToGlobalPosition %u %g %g %g", kind_, vertex, p.x, p.y, p.z);
        if (vertex < positions_.size())
            positions_[vertex] = p;
    }
    void getWorldBounds(Vec3& min, Vec3& max) const override {
        min = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        max = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (const Vec3& p : positions_) {
            min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
            max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
        }
    }
    void setGroup(uint16_t group) override {
        Logf("%s.setGroup %u", kind_, group);
        group_ = group;
    }
    uint16_t getGroup() const override { return group_; }
    void wakeUp(float counter) override { Logf("%s.wakeUp %g", kind_, counter); }
    bool isSleeping() const override { return false; }
    MeshData getMeshData() const override { return data_; }
    void setMeshData(const MeshData& data) override { data_ = data; }
    void WriteBack() const {
        const std::vector<Vec3> normals(positions_.size(), Vec3{0, 0, 1});
        WriteMeshData(data_, positions_.data(), normals.data(), getNbParticles(), mesh_.Indices().data(),
                      static_cast<uint32_t>(mesh_.Indices().size()));
    }

protected:
    const char* kind_;
    Mesh& mesh_;

private:
    std::vector<Vec3> positions_;
    uint16_t group_;
    MeshData data_;
    const char* name_;
};

class ClothImpl final : public RecordedSoft<Cloth, StoredClothMesh> {
public:
    ClothImpl(StoredClothMesh& mesh, const ClothDesc& desc)
        : RecordedSoft("cloth", mesh, desc.globalPose, desc.collisionGroup, desc.meshData, desc.name) {
        userData = desc.userData;
    }
    ClothMesh* getClothMesh() const override { return &mesh_; }
    void attachToCore(Actor* actor, float impulseThreshold, float penetrationDepth, float maxDeformation) override {
        Logf("cloth.attachToCore %s %g %g %g", actor ? "actor" : "none", impulseThreshold, penetrationDepth,
             maxDeformation);
    }
    void addForceAtPos(const Vec3& p, float magnitude, float radius, ForceMode mode) override {
        Logf("cloth.addForceAtPos %g %g %g magnitude %g radius %g mode %u", p.x, p.y, p.z, magnitude, radius, mode);
    }
};

class SoftBodyImpl final : public RecordedSoft<SoftBody, StoredSoftBodyMesh> {
public:
    SoftBodyImpl(StoredSoftBodyMesh& mesh, const SoftBodyDesc& desc)
        : RecordedSoft("softBody", mesh, desc.globalPose, desc.collisionGroup, desc.meshData, desc.name) {
        userData = desc.userData;
    }
    SoftBodyMesh* getSoftBodyMesh() const override { return &mesh_; }
    void attachToShape(const Shape* shape, uint32_t flags) override {
        Logf("softBody.attachToShape %s group %u flags 0x%x", shape ? "shape" : "none", shape ? shape->getGroup() : 0u,
             flags);
    }
};

// Fluids log their calls and write, at their scene's next fetch, what the test scripted.
class RecordEmitter final : public FluidEmitter {
public:
    RecordEmitter(Fluid& fluid, const FluidEmitterDesc& desc) : fluid_(fluid), desc_(desc) { userData = desc.userData; }
    Fluid& getFluid() const override { return fluid_; }
    Shape* getFrameShape() const override { return desc_.frameShape; }
    void saveToDesc(FluidEmitterDesc& desc) const override { desc = desc_; }
    uint32_t getNbParticlesEmitted() const override { return 0; }

private:
    Fluid& fluid_;
    FluidEmitterDesc desc_;
};

class RecordFluid final : public Fluid {
public:
    RecordFluid(Scene& scene, const FluidDesc& desc) : scene_(scene), desc_(desc) { userData = desc.userData; }
    Scene& getScene() const override { return scene_; }
    FluidEmitter* createEmitter(const FluidEmitterDesc& d) override {
        Logf(
            "fluid.createEmitter type %u shape %u max %u size %g %g random %g %g %g angle %g velocity %g rate %g "
            "life %g repulsion %g flags 0x%x frame %s at %g %g %g",
            d.type, d.shape, d.maxParticles, d.dimensionX, d.dimensionY, d.randomPos.x, d.randomPos.y, d.randomPos.z,
            d.randomAngle, d.fluidVelocityMagnitude, d.rate, d.particleLifetime, d.repulsionCoefficient, d.flags,
            d.frameShape ? "shape" : "none", d.relPose.t.x, d.relPose.t.y, d.relPose.t.z);
        if (Refused("createEmitter"))
            return nullptr;
        emitters_.push_back(std::make_unique<RecordEmitter>(*this, d));
        return emitters_.back().get();
    }
    void releaseEmitter(FluidEmitter& emitter) override {
        Logf("fluid.releaseEmitter");
        std::erase_if(emitters_, [&](const auto& e) { return e.get() == &emitter; });
    }
    uint32_t getNbEmitters() const override { return static_cast<uint32_t>(emitters_.size()); }
    uint32_t addParticles(const ParticleData& data, bool appendIds) override {
        Logf("fluid.addParticles %u append %d", data.numParticlesPtr ? *data.numParticlesPtr : 0u, appendIds ? 1 : 0);
        return 0;
    }
    void updateParticles(const ParticleUpdateData& data) override {
        Logf("fluid.updateParticles %u mode %u", data.numUpdates, data.forceMode);
    }
    void setParticlesWriteData(const ParticleData& data) override { desc_.particlesWriteData = data; }
    ParticleData getParticlesWriteData() const override { return desc_.particlesWriteData; }
    void setParticleDeletionIdWriteData(const ParticleIdData& data) override {
        desc_.particleDeletionIdWriteData = data;
    }
    void setParticleCreationIdWriteData(const ParticleIdData& data) override {
        desc_.particleCreationIdWriteData = data;
    }
    uint32_t getMaxParticles() const override { return desc_.maxParticles; }
    uint32_t getNbParticles() const override { return count_; }
    uint16_t getGroup() const override { return desc_.collisionGroup; }
    void setGroup(uint16_t group) override {
        Logf("fluid.setGroup %u", group);
        desc_.collisionGroup = group;
    }
    void saveToDesc(FluidDesc& desc) const override { desc = desc_; }
    void WriteBack() {
        if (!scripted_)
            return;
        scripted_ = false;
        count_ = std::min<uint32_t>(static_cast<uint32_t>(particles_.size()), desc_.maxParticles);
        WriteParticleData(desc_.particlesWriteData, particles_.data(), count_, desc_.maxParticles);
        WriteParticleIds(desc_.particleDeletionIdWriteData, deleted_.data(), static_cast<uint32_t>(deleted_.size()),
                         desc_.maxParticles, false);
    }

    std::vector<ParticleRecord> particles_;
    std::vector<uint32_t> deleted_;
    bool scripted_ = false;

private:
    Scene& scene_;
    FluidDesc desc_;
    uint32_t count_ = 0;
    std::vector<std::unique_ptr<RecordEmitter>> emitters_;
};

class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc)
        : sdk_(sdk), report_(desc.userContactReport), modify_(desc.userContactModify), gravity_(desc.gravity) {
        userData = desc.userData;
        materials_.push_back(std::make_unique<MaterialImpl>(0, MaterialDesc{}));
    }
    SdkImpl& Sdk() const { return sdk_; }
    void setGroupCollisionFlag(uint16_t g1, uint16_t g2, bool enable) override {
        Logf("setGroupCollisionFlag %u %u %d", g1, g2, enable ? 1 : 0);
        if (g1 < 32 && g2 < 32) {
            off_[g1] = enable ? (off_[g1] & ~(1u << g2)) : (off_[g1] | 1u << g2);
            off_[g2] = enable ? (off_[g2] & ~(1u << g1)) : (off_[g2] | 1u << g1);
        }
    }
    bool getGroupCollisionFlag(uint16_t g1, uint16_t g2) const override {
        return g1 < 32 && g2 < 32 && !(off_[g1] >> g2 & 1u);
    }
    void setActorGroupPairFlags(uint16_t g1, uint16_t g2, uint32_t flags) override {
        Logf("setActorGroupPairFlags %u %u 0x%x", g1, g2, flags);
        pairFlags_[{std::min(g1, g2), std::max(g1, g2)}] = flags;
    }
    uint32_t getActorGroupPairFlags(uint16_t g1, uint16_t g2) const override {
        auto it = pairFlags_.find({std::min(g1, g2), std::max(g1, g2)});
        return it == pairFlags_.end() ? 0 : it->second;
    }
    void setUserContactReport(UserContactReport* report) override {
        Logf("setUserContactReport");
        report_ = report;
    }
    UserContactReport* getUserContactReport() const override { return report_; }
    void setUserContactModify(UserContactModify* modify) override {
        Logf("setUserContactModify");
        modify_ = modify;
    }
    UserContactModify* getUserContactModify() const override { return modify_; }
    // Recorded; this backend simulates nothing, so no trigger is ever reported.
    void setUserTriggerReport(UserTriggerReport* report) override {
        Logf("setUserTriggerReport");
        triggerReport_ = report;
    }
    UserTriggerReport* getUserTriggerReport() const override { return triggerReport_; }
    void setGravity(const Vec3& g) override {
        Logf("setGravity %g %g %g", g.x, g.y, g.z);
        gravity_ = g;
    }
    Vec3 getGravity() const override { return gravity_; }
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override {
        Logf("releaseActor");
        // Scripted hits on its shapes go with it.
        rayHits_.erase(std::remove_if(rayHits_.begin(), rayHits_.end(),
                                      [&](const RaycastHit& h) { return h.shape && &h.shape->getActor() == &actor; }),
                       rayHits_.end());
        if (sweepHit_ && sweepHit_->hitShape && &sweepHit_->hitShape->getActor() == &actor)
            sweepHit_.reset();
        joints_.erase(
            std::remove_if(joints_.begin(), joints_.end(),
                           [&](const auto& j) { return j->getActor(0) == &actor || j->getActor(1) == &actor; }),
            joints_.end());
        auto it = std::find_if(actors_.begin(), actors_.end(), [&](const auto& a) { return a.get() == &actor; });
        if (it != actors_.end())
            actors_.erase(it);
    }
    uint32_t getNbActors() const override { return static_cast<uint32_t>(actors_.size()); }
    Joint* createJoint(const JointDesc& desc) override {
        Logf("createJoint type %u %s", desc.type, desc.name ? desc.name : "");
        if (!desc.actors[0] || desc.actors[0] == desc.actors[1])
            return nullptr;
        joints_.push_back(std::make_unique<JointImpl>(desc));
        return joints_.back().get();
    }
    void releaseJoint(Joint& joint) override {
        Logf("releaseJoint");
        joints_.erase(std::remove_if(joints_.begin(), joints_.end(), [&](const auto& j) { return j.get() == &joint; }),
                      joints_.end());
    }
    uint32_t getNbJoints() const override { return static_cast<uint32_t>(joints_.size()); }
    void simulate(float dt) override { Logf("simulate %g", dt); }
    void flushStream() override { Logf("flushStream"); }
    bool fetchResults(uint32_t status, bool block) override {
        Logf("fetchResults %u %d", status, block ? 1 : 0);
        std::vector<QueuedContact> contacts;
        contacts.swap(queued_);
        if (report_)
            for (QueuedContact& c : contacts)
                report_->onContactNotify(c.pair, c.events);
        for (const auto& cloth : cloths_)
            cloth->WriteBack();
        for (const auto& body : softBodies_)
            body->WriteBack();
        for (const auto& fluid : fluids_)
            fluid->WriteBack();
        return true;
    }
    Fluid* createFluid(const FluidDesc& d) override {
        Logf(
            "createFluid max %u rest %g density %g kernel %g motion %g collision %g packet %u stiffness %g viscosity "
            "%g damping %g static %g %g %g %g dynamic %g %g %g %g response %g method %u collide %u group %u flags "
            "0x%x buffers %d%d%d%d%d%d%d ids %d%d",
            d.maxParticles, d.restParticlesPerMeter, d.restDensity, d.kernelRadiusMultiplier, d.motionLimitMultiplier,
            d.collisionDistanceMultiplier, d.packetSizeMultiplier, d.stiffness, d.viscosity, d.damping,
            d.restitutionForStaticShapes, d.dynamicFrictionForStaticShapes, d.staticFrictionForStaticShapes,
            d.attractionForStaticShapes, d.restitutionForDynamicShapes, d.dynamicFrictionForDynamicShapes,
            d.staticFrictionForDynamicShapes, d.attractionForDynamicShapes, d.collisionResponseCoefficient,
            d.simulationMethod, d.collisionMethod, d.collisionGroup, d.flags, d.particlesWriteData.bufferPos != nullptr,
            d.particlesWriteData.bufferVel != nullptr, d.particlesWriteData.bufferLife != nullptr,
            d.particlesWriteData.bufferDensity != nullptr, d.particlesWriteData.bufferId != nullptr,
            d.particlesWriteData.bufferFlag != nullptr, d.particlesWriteData.bufferCollisionNormal != nullptr,
            d.particleDeletionIdWriteData.bufferId != nullptr, d.particleCreationIdWriteData.bufferId != nullptr);
        if (d.maxParticles == 0 || d.maxParticles > kFluidMaxParticlesLimit || Refused("createFluid"))
            return nullptr;
        fluids_.push_back(std::make_unique<RecordFluid>(*this, d));
        return fluids_.back().get();
    }
    void releaseFluid(Fluid& fluid) override {
        Logf("releaseFluid");
        Erase(fluids_, &fluid);
    }
    uint32_t getNbFluids() const override { return static_cast<uint32_t>(fluids_.size()); }
    Cloth* createCloth(const ClothDesc& desc) override;
    void releaseCloth(Cloth& cloth) override {
        Logf("releaseCloth");
        Erase(cloths_, &cloth);
    }
    uint32_t getNbCloths() const override { return static_cast<uint32_t>(cloths_.size()); }
    SoftBody* createSoftBody(const SoftBodyDesc& desc) override;
    void releaseSoftBody(SoftBody& body) override {
        Logf("releaseSoftBody");
        Erase(softBodies_, &body);
    }
    uint32_t getNbSoftBodies() const override { return static_cast<uint32_t>(softBodies_.size()); }
    bool checkResults(uint32_t status, bool block) override {
        Logf("checkResults %u %d", status, block ? 1 : 0);
        return true;
    }
    void flushCaches() override { Logf("flushCaches"); }
    void setActorPairFlags(Actor& a, Actor& b, uint32_t flags) override {
        Logf("setActorPairFlags 0x%x", flags);
        actorPairs_[ActorKey(a, b)] = flags;
    }
    uint32_t getActorPairFlags(Actor& a, Actor& b) const override {
        auto it = actorPairs_.find(ActorKey(a, b));
        return it == actorPairs_.end() ? 0 : it->second;
    }
    Material* createMaterial(const MaterialDesc& desc) override {
        Logf("createMaterial restitution %g static %g dynamic %g", desc.restitution, desc.staticFriction,
             desc.dynamicFriction);
        if (Refused("createMaterial"))
            return nullptr;
        materials_.push_back(std::make_unique<MaterialImpl>(static_cast<uint16_t>(materials_.size()), desc));
        return materials_.back().get();
    }
    Material* getMaterialFromIndex(uint16_t index) override {
        return index < materials_.size() ? materials_[index].get() : nullptr;
    }
    uint16_t getNbMaterials() const override { return static_cast<uint16_t>(materials_.size()); }
    uint32_t raycastAllShapes(const Ray& ray, UserRaycastReport& report, uint32_t shapesType, uint32_t groups,
                              float maxDist, uint32_t hints) override {
        Logf("raycastAllShapes %g %g %g dir %g %g %g type %u groups 0x%x max %g hints 0x%x", ray.orig.x, ray.orig.y,
             ray.orig.z, ray.dir.x, ray.dir.y, ray.dir.z, shapesType, groups, maxDist, hints);
        uint32_t count = 0;
        for (const RaycastHit& hit : rayHits_) {
            if (hit.distance > maxDist || (hit.shape && !(groups >> hit.shape->getGroup() & 1u)))
                continue;
            ++count;
            if (!report.onHit(hit))
                break;
        }
        return count;
    }
    uint32_t linearCapsuleSweep(const Capsule& c, const Vec3& motion, uint32_t flags, void*, uint32_t nbHits,
                                SweepQueryHit* hits, UserSweepReport* report, uint32_t groups) override {
        Logf("linearCapsuleSweep %g %g %g radius %g motion %g %g %g flags 0x%x groups 0x%x", c.p0.x, c.p0.y, c.p0.z,
             c.radius, motion.x, motion.y, motion.z, flags, groups);
        return ReportSweepHit(nbHits, hits, report);
    }
    // The scripted sweep hit, into the buffer and to the report.
    uint32_t ReportSweepHit(uint32_t nbHits, SweepQueryHit* hits, UserSweepReport* report) {
        if (!sweepHit_)
            return 0;
        SweepQueryHit hit = *sweepHit_;
        if (hits && nbHits > 0)
            hits[0] = hit;
        if (report)
            report->onEvent(1, &hit);
        return 1;
    }
    bool checkOverlapCapsule(const Capsule& c, uint32_t shapesType, uint32_t groups) override {
        Logf("checkOverlapCapsule %g %g %g radius %g type %u groups 0x%x", c.p0.x, c.p0.y, c.p0.z, c.radius,
             shapesType, groups);
        return overlap_;
    }
    uint32_t linearOBBSweep(const Box& b, const Vec3& motion, uint32_t flags, void*, uint32_t nbHits,
                            SweepQueryHit* hits, UserSweepReport* report, uint32_t groups) override {
        Logf("linearOBBSweep %g %g %g extents %g %g %g motion %g %g %g flags 0x%x groups 0x%x", b.center.x, b.center.y,
             b.center.z, b.extents.x, b.extents.y, b.extents.z, motion.x, motion.y, motion.z, flags, groups);
        return ReportSweepHit(nbHits, hits, report);
    }
    bool checkOverlapOBB(const Box& b, uint32_t shapesType, uint32_t groups) override {
        Logf("checkOverlapOBB %g %g %g extents %g %g %g type %u groups 0x%x", b.center.x, b.center.y, b.center.z,
             b.extents.x, b.extents.y, b.extents.z, shapesType, groups);
        return overlap_;
    }

    std::vector<QueuedContact> queued_;
    std::vector<RaycastHit> rayHits_;
    std::unique_ptr<SweepQueryHit> sweepHit_;
    bool overlap_ = false;

private:
    SdkImpl& sdk_;
    UserContactReport* report_;
    UserContactModify* modify_;
    UserTriggerReport* triggerReport_ = nullptr;
    Vec3 gravity_;
    uint32_t off_[32] = {};
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> pairFlags_;
    std::vector<std::unique_ptr<ActorImpl>> actors_;
    std::vector<std::unique_ptr<JointImpl>> joints_;
    std::vector<std::unique_ptr<MaterialImpl>> materials_;
    std::map<std::pair<Actor*, Actor*>, uint32_t> actorPairs_;
    std::vector<std::unique_ptr<ClothImpl>> cloths_;
    std::vector<std::unique_ptr<RecordFluid>> fluids_;
    std::vector<std::unique_ptr<SoftBodyImpl>> softBodies_;

    template <typename T, typename U>
    static void Erase(std::vector<std::unique_ptr<T>>& objects, U* object) {
        objects.erase(std::remove_if(objects.begin(), objects.end(), [&](const auto& o) { return o.get() == object; }),
                      objects.end());
    }
    static std::pair<Actor*, Actor*> ActorKey(Actor& a, Actor& b) {
        return std::less<Actor*>()(&a, &b) ? std::make_pair(&a, &b) : std::make_pair(&b, &a);
    }
};

class DebuggerImpl final : public RemoteDebugger {
public:
    void connect(const char* host, uint32_t port, uint32_t mask) override {
        Logf("debugger.connect %s %u 0x%x", host ? host : "(null)", port, mask);
    }
    bool isConnected() const override { return false; }
    void disconnect() override { Logf("debugger.disconnect"); }
    void createObject(void*, uint32_t type, const char* name, uint32_t mask) override {
        Logf("debugger.createObject %u %s %u", type, name ? name : "(null)", mask);
    }
    void writeParameter(const Vec3& v, void*, bool create, const char* name, uint32_t mask) override {
        Logf("debugger.writeParameter %s %g %g %g %d %u", name ? name : "(null)", v.x, v.y, v.z, create ? 1 : 0, mask);
    }
};

class SdkImpl final : public PhysicsSDK {
public:
    using PhysicsSDK::createConvexMesh;
    using PhysicsSDK::createTriangleMesh;
    explicit SdkImpl(UserOutputStream* output) : output_(output), hardwareVersion_(GetState().hardwareVersion) {}
    // The scenes' shapes let go of their heightfields and meshes before those go.
    ~SdkImpl() override { scenes_.clear(); }
    Scene* createScene(const SceneDesc& desc) override {
        Logf("createScene maxTimestep %g maxIter %u method %u simType %u flags 0x%x", desc.maxTimestep, desc.maxIter,
             desc.timeStepMethod, desc.simType, desc.flags);
        if (Refused("createScene")) {
            Refuse("createScene refused");
            return nullptr;
        }
        scenes_.push_back(std::make_unique<SceneImpl>(*this, desc));
        return scenes_.back().get();
    }
    void releaseScene(Scene& scene) override {
        Logf("releaseScene");
        auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& s) { return s.get() == &scene; });
        if (it != scenes_.end())
            scenes_.erase(it);
    }
    uint32_t getNbScenes() const override { return static_cast<uint32_t>(scenes_.size()); }
    uint32_t getHWVersion() const override { return hardwareVersion_; }
    bool setParameter(uint32_t parameter, float value) override {
        Logf("setParameter %u %g", parameter, value);
        if (parameter >= kParamCount)
            return false;
        params_[parameter] = value;
        return true;
    }
    float getParameter(uint32_t parameter) const override {
        return parameter < kParamCount ? params_[parameter] : 0.0f;
    }
    RemoteDebugger* getRemoteDebugger() override { return &debugger_; }
    HeightField* createHeightField(const HeightFieldDesc& desc) override {
        Logf("createHeightField %u x %u format %u stride %u thickness %g flags 0x%x", desc.nbRows, desc.nbColumns,
             desc.format, desc.sampleStride, desc.thickness, desc.flags);
        if (!StoredHeightField::Valid(desc) || Refused("createHeightField"))
            return nullptr;
        return heightFields_.Add(desc);
    }
    bool releaseHeightField(HeightField& field) override {
        Logf("releaseHeightField refs %u", field.getReferenceCount());
        return heightFields_.Remove(field);
    }
    uint32_t getNbHeightFields() const override { return heightFields_.Count(); }
    // The recording runtime keeps the points as given: it computes no hull.
    ConvexMesh* createConvexMesh(const ConvexMeshDesc& desc) override {
        Logf("createConvexMesh %u points stride %u flags 0x%x", desc.numVertices, desc.pointStrideBytes, desc.flags);
        if (!StoredConvexMesh::Valid(desc) || Refused("createConvexMesh"))
            return nullptr;
        return convexMeshes_.Add(ReadPoints(desc.points, desc.numVertices, desc.pointStrideBytes), 0.0f);
    }
    bool releaseConvexMesh(ConvexMesh& mesh) override {
        Logf("releaseConvexMesh");
        return convexMeshes_.Remove(mesh);
    }
    uint32_t getNbConvexMeshes() const override { return convexMeshes_.Count(); }
    TriangleMesh* createTriangleMesh(const TriangleMeshDesc& desc) override {
        Logf("createTriangleMesh %u points %u triangles flags 0x%x", desc.numVertices, desc.numTriangles, desc.flags);
        if (!StoredTriangleMesh::Valid(desc) || Refused("createTriangleMesh"))
            return nullptr;
        return triangleMeshes_.Add(desc);
    }
    bool releaseTriangleMesh(TriangleMesh& mesh) override {
        Logf("releaseTriangleMesh");
        return triangleMeshes_.Remove(mesh);
    }
    uint32_t getNbTriangleMeshes() const override { return triangleMeshes_.Count(); }
    using PhysicsSDK::createClothMesh;
    using PhysicsSDK::createSoftBodyMesh;
    ClothMesh* createClothMesh(const ClothMeshDesc& d) override {
        Logf("createClothMesh %u points %u triangles flags 0x%x", d.numVertices, d.numTriangles, d.flags);
        if (!ValidClothMesh(d) || Refused("createClothMesh"))
            return nullptr;
        return clothMeshes_.Add(d.numVertices, d.pointStrideBytes, d.points, d.numTriangles, d.triangleStrideBytes,
                                d.triangles);
    }
    bool releaseClothMesh(ClothMesh& mesh) override {
        Logf("releaseClothMesh refs %u", mesh.getReferenceCount());
        return clothMeshes_.Remove(mesh);
    }
    uint32_t getNbClothMeshes() const override { return clothMeshes_.Count(); }
    SoftBodyMesh* createSoftBodyMesh(const SoftBodyMeshDesc& d) override {
        Logf("createSoftBodyMesh %u points %u tetrahedra flags 0x%x", d.numVertices, d.numTetrahedra, d.flags);
        if (!ValidSoftBodyMesh(d) || Refused("createSoftBodyMesh"))
            return nullptr;
        return softBodyMeshes_.Add(d.numVertices, d.vertexStrideBytes, d.vertices, d.numTetrahedra,
                                   d.tetrahedronStrideBytes, d.tetrahedra);
    }
    bool releaseSoftBodyMesh(SoftBodyMesh& mesh) override {
        Logf("releaseSoftBodyMesh refs %u", mesh.getReferenceCount());
        return softBodyMeshes_.Remove(mesh);
    }
    uint32_t getNbSoftBodyMeshes() const override { return softBodyMeshes_.Count(); }
    bool OwnsMesh(const ClothMesh* mesh) const { return mesh && clothMeshes_.Has(*mesh); }
    bool OwnsMesh(const SoftBodyMesh* mesh) const { return mesh && softBodyMeshes_.Has(*mesh); }

    void Refuse(const char* message) const {
        if (output_)
            output_->reportError(kErrInvalidOperation, message, __FILE__, __LINE__);
    }

private:
    UserOutputStream* output_;
    uint32_t hardwareVersion_;
    float params_[kParamCount] = {};
    std::vector<std::unique_ptr<SceneImpl>> scenes_;
    HeightFieldStore heightFields_;
    ConvexMeshStore convexMeshes_;
    TriangleMeshStore triangleMeshes_;
    ClothMeshStore clothMeshes_;
    SoftBodyMeshStore softBodyMeshes_;
    DebuggerImpl debugger_;
};

Actor* SceneImpl::createActor(const ActorDesc& desc) {
    const ShapeDesc* first = desc.shapes.empty() ? nullptr : &desc.shapes[0];
    Logf("createActor %s shapes %zu type %u group %u actorGroup %u", desc.body ? "dynamic" : "static",
         desc.shapes.size(), first ? first->type : 0u, first ? first->group : 0u, desc.group);
    if (Refused("createActor")) {
        sdk_.Refuse("createActor refused");
        return nullptr;
    }
    actors_.push_back(std::make_unique<ActorImpl>(*this, desc));
    return actors_.back().get();
}

Cloth* SceneImpl::createCloth(const ClothDesc& d) {
    Logf(
        "createCloth %s thickness %g density %g bending %g stretching %g damping %g friction %g pressure %g "
        "iterations %u group %u flags 0x%x maxVertices %u maxIndices %u wake %g",
        d.name ? d.name : "", d.thickness, d.density, d.bendingStiffness, d.stretchingStiffness, d.dampingCoefficient,
        d.friction, d.pressure, d.solverIterations, d.collisionGroup, d.flags, d.meshData.maxVertices,
        d.meshData.maxIndices, d.wakeUpCounter);
    if (!sdk_.OwnsMesh(d.clothMesh) || Refused("createCloth"))
        return nullptr;
    cloths_.push_back(std::make_unique<ClothImpl>(*static_cast<StoredClothMesh*>(d.clothMesh), d));
    return cloths_.back().get();
}

SoftBody* SceneImpl::createSoftBody(const SoftBodyDesc& d) {
    Logf(
        "createSoftBody %s radius %g volume %g stretching %g damping %g friction %g attachment %g tear %g sleep %g "
        "iterations %u group %u flags 0x%x maxVertices %u maxIndices %u",
        d.name ? d.name : "", d.particleRadius, d.volumeStiffness, d.stretchingStiffness, d.dampingCoefficient,
        d.friction, d.attachmentResponseCoefficient, d.attachmentTearFactor, d.sleepLinearVelocity, d.solverIterations,
        d.collisionGroup, d.flags, d.meshData.maxVertices, d.meshData.maxIndices);
    if (!sdk_.OwnsMesh(d.softBodyMesh) || Refused("createSoftBody"))
        return nullptr;
    softBodies_.push_back(std::make_unique<SoftBodyImpl>(*static_cast<StoredSoftBodyMesh*>(d.softBodyMesh), d));
    return softBodies_.back().get();
}

class CookingImpl final : public CookingInterface {
public:
    bool initCooking(UserAllocator*, UserOutputStream*) override {
        Logf("initCooking");
        return true;
    }
    void closeCooking() override { Logf("closeCooking"); }
};

CookingImpl g_cooking;

}  // namespace

void Reset() {
    State& s = GetState();
    s.log.clear();
    s.refusals.clear();
    s.hardwareVersion = 0;
}

const std::vector<std::string>& Log() {
    return GetState().log;
}

void ClearLog() {
    GetState().log.clear();
}

std::vector<std::string> LogTexts(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : GetState().log) {
        bool match = prefixes.empty();
        for (const std::string& p : prefixes)
            match = match || line.compare(0, p.size(), p) == 0;
        if (match)
            out.push_back(line);
    }
    return out;
}

void AppendLog(const std::string& line) {
    GetState().log.push_back(line);
}

void RefuseCalls(const std::string& method, int count) {
    GetState().refusals[method] = count;
}

void SetHardwareVersion(uint32_t version) {
    GetState().hardwareVersion = version;
}

void ScriptFluidStep(Fluid* fluid, const std::vector<ParticleRecord>& particles, const std::vector<uint32_t>& deleted) {
    auto* record = dynamic_cast<RecordFluid*>(fluid);
    if (!record)
        return;
    record->particles_ = particles;
    record->deleted_ = deleted;
    record->scripted_ = true;
}

void QueueContact(Scene* scene, const ContactPair& pair, uint32_t events) {
    if (scene)
        static_cast<SceneImpl*>(scene)->queued_.push_back({pair, events});
}

ShapeListener* ShapeImpl::Listener() const {
    return static_cast<SceneImpl&>(actor_.getScene()).Sdk().shapeListener;
}

Shape* MakeLooseShape(Actor& owner, ShapeType type) {
    auto& actor = static_cast<ActorImpl&>(owner);
    ShapeDesc desc;
    desc.type = type;
    desc.group = owner.getGroup();
    actor.owned_.push_back(std::make_unique<ShapeImpl>(owner, desc));
    return actor.owned_.back().get();
}

void ScriptWheelContact(Shape* wheel, Shape* other, const WheelContactData& contact) {
    if (wheel && wheel->isWheel())
        wheel->isWheel()->reportContact(other, contact);
}

void ScriptRaycastHits(Scene* scene, const std::vector<RaycastHit>& hits) {
    if (scene)
        static_cast<SceneImpl*>(scene)->rayHits_ = hits;
}

void ScriptSweepHit(Scene* scene, const SweepQueryHit* hit) {
    if (scene)
        static_cast<SceneImpl*>(scene)->sweepHit_.reset(hit ? new SweepQueryHit(*hit) : nullptr);
}

void ScriptOverlap(Scene* scene, bool overlap) {
    if (scene)
        static_cast<SceneImpl*>(scene)->overlap_ = overlap;
}

PhysicsSDK* CreateSdk(uint32_t version, UserAllocator*, UserOutputStream* output, const SdkDesc& desc) {
    Logf("CreatePhysicsSDK 0x%08x hwPageSize %u hwPageMax %u hwConvexMax %u flags 0x%x", version, desc.hwPageSize,
         desc.hwPageMax, desc.hwConvexMax, desc.flags);
    if (Refused("CreatePhysicsSDK")) {
        if (output)
            output->reportError(kErrInvalidOperation, "CreatePhysicsSDK refused", __FILE__, __LINE__);
        return nullptr;
    }
    return new (std::nothrow) SdkImpl(output);
}

void ReleaseSdk(PhysicsSDK* sdk) {
    Logf("ReleasePhysicsSDK");
    delete static_cast<SdkImpl*>(sdk);
}

CookingInterface* GetCooking(uint32_t version) {
    Logf("GetCookingLib 0x%08x", version);
    return Refused("GetCookingLib") ? nullptr : &g_cooking;
}

}  // namespace nx::record
