// The Bullet backend: scenes are discrete dynamics worlds stepped synchronously at the fetch, with the runtime's
// 32 x 32 group matrix, actor-group notifications, contact reports and contact modification built around the world.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics_sdk/bullet/bullet_backend.h"

namespace nx::bullet {
namespace {

static_assert(sizeof(btScalar) == sizeof(float), "the runtime is built on single-precision Bullet");

// A point counts as touching up to this separation (metres): resting contacts hover around zero.
constexpr float kTouchTolerance = 0.005f;
constexpr uint32_t kGroupCount = 32;

// Bullet's heap is process-wide: it is routed to the allocator of the one live SDK.
UserAllocator* g_allocator = nullptr;

void* BulletAlloc(size_t size) {
    return g_allocator->malloc(size);
}
void BulletFree(void* memory) {
    if (memory)
        g_allocator->free(memory);
}

btTransform ToBullet(const Mat34& pose) {
    btMatrix3x3 basis(pose.m[0][0], pose.m[0][1], pose.m[0][2], pose.m[1][0], pose.m[1][1], pose.m[1][2], pose.m[2][0],
                      pose.m[2][1], pose.m[2][2]);
    return btTransform(basis, btVector3(pose.t.x, pose.t.y, pose.t.z));
}

Mat34 FromBullet(const btTransform& transform) {
    Mat34 pose;
    const btMatrix3x3& basis = transform.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = basis[r][c];
    const btVector3& o = transform.getOrigin();
    pose.t = {o.x(), o.y(), o.z()};
    return pose;
}

Vec3 FromBullet(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

uint32_t PairKey16(uint16_t a, uint16_t b) {
    return a < b ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
}

class SceneImpl;
class ActorImpl;

class ShapeImpl final : public Shape {
public:
    ShapeImpl(ActorImpl& actor, const ShapeDesc& desc) : actor_(actor), type_(desc.type), group_(desc.group) {
        flags_ = desc.flags;
        userData = desc.userData;
    }
    ShapeType getType() const override { return type_; }
    Actor& getActor() const override;
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override;
    void setFlag(uint32_t flag, bool on) override { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    bool getFlag(uint32_t flag) const override { return (flags_ & flag) != 0; }

private:
    ActorImpl& actor_;
    ShapeType type_;
    uint16_t group_;
    uint32_t flags_;
};

class ActorImpl final : public Actor {
public:
    ActorImpl(SceneImpl& scene, uint32_t serial) : scene_(scene), serial_(serial) {}
    ~ActorImpl() override;

    Scene& getScene() const override;
    Mat34 getGlobalPose() const override { return FromBullet(body_->getWorldTransform()); }
    void setGlobalPose(const Mat34& pose) override {
        body_->setWorldTransform(ToBullet(pose));
        body_->activate(true);
    }
    Vec3 getLinearVelocity() const override { return FromBullet(body_->getLinearVelocity()); }
    bool isDynamic() const override { return !body_->isStaticOrKinematicObject(); }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override { group_ = group; }
    uint32_t getNbShapes() const override { return 1; }
    Shape* const* getShapes() const override { return shapes_; }

    SceneImpl& scene_;
    uint32_t serial_;  // orders the actors of a pair
    uint16_t group_ = 0;
    std::unique_ptr<btCollisionShape> collisionShape_;
    std::unique_ptr<btRigidBody> body_;
    std::unique_ptr<ShapeImpl> shape_;
    Shape* shapes_[1] = {nullptr};
};

// Which actor pairs touched in the step, with what they summed.
struct PairState {
    ActorImpl* actors[2] = {nullptr, nullptr};
    btVector3 impulse{0, 0, 0};  // summed normal impulse on actors[0]
    ContactPatch patch;          // points of the latest sub-step that touched
    uint32_t touchedSubstep = 0;
};

class Dispatcher final : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* config, SceneImpl& scene) : btCollisionDispatcher(config), scene_(scene) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override;

private:
    SceneImpl& scene_;
};

class World final : public btDiscreteDynamicsWorld {
public:
    World(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
          btCollisionConfiguration* config, SceneImpl& scene)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), scene_(scene) {}
    // The contact-modify sink is asked between collision detection and the solver.
    void performDiscreteCollisionDetection() override;

private:
    SceneImpl& scene_;
};

class GroupFilter final : public btOverlapFilterCallback {
public:
    explicit GroupFilter(SceneImpl& scene) : scene_(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

private:
    SceneImpl& scene_;
};

class SdkImpl;

class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc);
    ~SceneImpl() override;

    void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) override;
    bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const override {
        return group1 < kGroupCount && group2 < kGroupCount && (collides_[group1] >> group2 & 1u) != 0;
    }
    void setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) override {
        if (group1 < kGroupCount && group2 < kGroupCount)
            lowPairFlags_[group1][group2] = lowPairFlags_[group2][group1] = flags;
        else
            pairFlags_[PairKey16(group1, group2)] = flags;
    }
    uint32_t getActorGroupPairFlags(uint16_t group1, uint16_t group2) const override {
        // Asked per touching pair and sub-step: the common groups are a table.
        if (group1 < kGroupCount && group2 < kGroupCount)
            return lowPairFlags_[group1][group2];
        auto it = pairFlags_.find(PairKey16(group1, group2));
        return it == pairFlags_.end() ? 0 : it->second;
    }
    void setUserContactReport(UserContactReport* report) override { report_ = report; }
    UserContactReport* getUserContactReport() const override { return report_; }
    void setUserContactModify(UserContactModify* modify) override { modify_ = modify; }
    UserContactModify* getUserContactModify() const override { return modify_; }
    void setGravity(const Vec3& gravity) override { world_->setGravity(btVector3(gravity.x, gravity.y, gravity.z)); }
    Vec3 getGravity() const override { return FromBullet(world_->getGravity()); }
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override;
    uint32_t getNbActors() const override { return static_cast<uint32_t>(actors_.size()); }
    void simulate(float dt) override {
        pendingTime_ = dt;
        pending_ = true;
    }
    void flushStream() override {}
    bool fetchResults(uint32_t status, bool block) override;
    bool checkResults(uint32_t, bool) override { return true; }
    void flushCaches() override {}

    bool GroupsCollide(const btCollisionObject* a, const btCollisionObject* b) const {
        const ActorImpl* x = ActorOf(a);
        const ActorImpl* y = ActorOf(b);
        if (!x || !y)
            return true;
        return getGroupCollisionFlag(x->shape_->getGroup(), y->shape_->getGroup());
    }
    bool NoResponse(const btCollisionObject* a, const btCollisionObject* b) const {
        return !noResponse_.empty() && noResponse_.count(ObjectPairKey(a, b)) != 0;
    }
    void AskModify();
    void AfterSubstep();
    void RefilterPairs();
    void Report(const char* message) const;
    btCollisionWorld* CollisionWorld() const { return world_.get(); }

private:
    static const ActorImpl* ActorOf(const btCollisionObject* object) {
        return static_cast<const ActorImpl*>(object->getUserPointer());
    }
    static uint64_t ObjectPairKey(const btCollisionObject* a, const btCollisionObject* b) {
        const uint64_t x = ActorOf(a)->serial_, y = ActorOf(b)->serial_;
        return x < y ? (x << 32 | y) : (y << 32 | x);
    }
    void RunStep();

    SdkImpl& sdk_;
    UserContactReport* report_ = nullptr;
    UserContactModify* modify_ = nullptr;
    float maxTimestep_;
    int maxIter_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<World> world_;
    GroupFilter filter_;
    uint32_t collides_[kGroupCount];
    uint32_t lowPairFlags_[kGroupCount][kGroupCount] = {};
    std::unordered_map<uint32_t, uint32_t> pairFlags_;  // pairs with a group of 32 or more
    std::vector<ActorImpl*> actors_;
    uint32_t nextSerial_ = 1;
    float pendingTime_ = 0;
    bool pending_ = false;
    uint32_t substep_ = 0;                          // sub-steps run since the scene was made
    std::unordered_set<uint64_t> noResponse_;       // pairs the modify sink silenced this sub-step
    std::unordered_set<uint64_t> dropped_;          // pairs the modify sink dropped this sub-step
    std::unordered_map<uint64_t, PairState> step_;  // pairs touched in the running step
    std::unordered_set<uint64_t> touching_;         // pairs touching at the last fetch
    std::unordered_map<uint64_t, std::pair<ActorImpl*, ActorImpl*>> touchingActors_;
};

class DebuggerImpl final : public RemoteDebugger {
public:
    void connect(const char*, uint32_t, uint32_t) override {}
    bool isConnected() const override { return false; }
    void disconnect() override {}
    void createObject(void*, uint32_t, const char*, uint32_t) override {}
    void writeParameter(const Vec3&, void*, bool, const char*, uint32_t) override {}
};

class SdkImpl final : public PhysicsSDK {
public:
    SdkImpl(UserAllocator* allocator, UserOutputStream* output) : allocator_(allocator), output_(output) {
        std::fill(std::begin(params_), std::end(params_), 0.0f);
    }
    ~SdkImpl() override {
        for (SceneImpl* scene : scenes_)
            delete scene;
    }
    Scene* createScene(const SceneDesc& desc) override {
        try {
            auto scene = std::make_unique<SceneImpl>(*this, desc);
            scenes_.push_back(scene.get());
            return scene.release();
        } catch (...) {
            Report(kErrOutOfMemory, "createScene: out of memory");
            return nullptr;
        }
    }
    void releaseScene(Scene& scene) override {
        auto it = std::find(scenes_.begin(), scenes_.end(), &scene);
        if (it == scenes_.end())
            return;
        scenes_.erase(it);
        delete static_cast<SceneImpl*>(&scene);
    }
    uint32_t getNbScenes() const override { return static_cast<uint32_t>(scenes_.size()); }
    uint32_t getHWVersion() const override { return 0; }
    bool setParameter(uint32_t parameter, float value) override {
        if (parameter >= kParamCount) {
            Report(kErrInvalidParameter, "setParameter: unknown parameter");
            return false;
        }
        params_[parameter] = value;
        return true;
    }
    float getParameter(uint32_t parameter) const override {
        return parameter < kParamCount ? params_[parameter] : 0.0f;
    }
    RemoteDebugger* getRemoteDebugger() override { return &debugger_; }

    void Report(uint32_t code, const char* message) const {
        if (output_)
            output_->reportError(code, message, __FILE__, __LINE__);
    }

    UserAllocator* allocator_;
    UserOutputStream* output_;

private:
    float params_[kParamCount];
    std::vector<SceneImpl*> scenes_;
    DebuggerImpl debugger_;
};

// A cooking library without meshes to cook yet: it only remembers whether it was opened.
class CookingImpl final : public CookingInterface {
public:
    bool initCooking(UserAllocator*, UserOutputStream*) override {
        open_ = true;
        return true;
    }
    void closeCooking() override { open_ = false; }

private:
    bool open_ = false;
};

// ---- Shapes and actors ---------------------------------------------------------------------------------------------

Actor& ShapeImpl::getActor() const {
    return actor_;
}

void ShapeImpl::setGroup(uint16_t group) {
    if (group >= kGroupCount)
        return;
    group_ = group;
    actor_.scene_.RefilterPairs();
}

ActorImpl::~ActorImpl() = default;

Scene& ActorImpl::getScene() const {
    return scene_;
}

// ---- Filters and the world -----------------------------------------------------------------------------------------

bool Dispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
    return btCollisionDispatcher::needsCollision(a, b) && scene_.GroupsCollide(a, b);
}

bool Dispatcher::needsResponse(const btCollisionObject* a, const btCollisionObject* b) {
    return btCollisionDispatcher::needsResponse(a, b) && !scene_.NoResponse(a, b);
}

void World::performDiscreteCollisionDetection() {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    scene_.AskModify();
}

bool GroupFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    // Bullet's own filter keeps static pairs apart; the group matrix decides the rest.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    return scene_.GroupsCollide(static_cast<const btCollisionObject*>(p0->m_clientObject),
                                static_cast<const btCollisionObject*>(p1->m_clientObject));
}

void TickCallback(btDynamicsWorld* world, btScalar) {
    static_cast<SceneImpl*>(world->getWorldUserInfo())->AfterSubstep();
}

// ---- Scene ---------------------------------------------------------------------------------------------------------

SceneImpl::SceneImpl(SdkImpl& sdk, const SceneDesc& desc)
    : sdk_(sdk),
      report_(desc.userContactReport),
      modify_(desc.userContactModify),
      maxTimestep_(desc.maxTimestep > 0 ? desc.maxTimestep : 1.0f / 60.0f),
      maxIter_(desc.maxIter > 0 ? static_cast<int>(desc.maxIter) : 8),
      filter_(*this) {
    userData = desc.userData;
    std::fill(std::begin(collides_), std::end(collides_), 0xFFFFFFFFu);
    config_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<Dispatcher>(config_.get(), *this);
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<World>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get(), *this);
    world_->getPairCache()->setOverlapFilterCallback(&filter_);
    world_->setInternalTickCallback(TickCallback, this, false);
    setGravity(desc.gravity);
}

SceneImpl::~SceneImpl() {
    for (ActorImpl* actor : actors_) {
        world_->removeRigidBody(actor->body_.get());
        delete actor;
    }
    world_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    config_.reset();
}

void SceneImpl::Report(const char* message) const {
    sdk_.Report(kErrInvalidParameter, message);
}

void SceneImpl::setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) {
    if (group1 >= kGroupCount || group2 >= kGroupCount)
        return;
    const bool was = getGroupCollisionFlag(group1, group2);
    if (enable) {
        collides_[group1] |= 1u << group2;
        collides_[group2] |= 1u << group1;
    } else {
        collides_[group1] &= ~(1u << group2);
        collides_[group2] &= ~(1u << group1);
    }
    if (was && !enable)
        RefilterPairs();
}

// Drops the broadphase pairs that the group matrix no longer lets collide (with their manifolds); pairs that it
// newly allows are found again by the broadphase.
void SceneImpl::RefilterPairs() {
    struct Refilter final : btOverlapCallback {
        explicit Refilter(SceneImpl& scene) : scene(scene) {}
        bool processOverlap(btBroadphasePair& pair) override {
            return !scene.GroupsCollide(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject),
                                        static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject));
        }
        SceneImpl& scene;
    } refilter(*this);
    world_->getPairCache()->processAllOverlappingPairs(&refilter, dispatcher_.get());
}

Actor* SceneImpl::createActor(const ActorDesc& desc) {
    if (desc.shapes.size() != 1) {
        Report("createActor: this runtime takes exactly one shape per actor");
        return nullptr;
    }
    const ShapeDesc& shape = desc.shapes[0];
    if (shape.group >= kGroupCount) {
        Report("createActor: collision group out of range");
        return nullptr;
    }
    const bool kinematic = desc.body && (desc.body->flags & kBodyFlagKinematic);
    if (desc.body && !kinematic && !(desc.body->mass > 0.0f)) {
        Report("createActor: a dynamic actor needs a positive mass");
        return nullptr;
    }
    try {
        std::unique_ptr<btCollisionShape> collision;
        if (shape.type == kShapeBox) {
            if (!(shape.dimensions.x > 0 && shape.dimensions.y > 0 && shape.dimensions.z > 0)) {
                Report("createActor: box dimensions must be positive");
                return nullptr;
            }
            collision =
                std::make_unique<btBoxShape>(btVector3(shape.dimensions.x, shape.dimensions.y, shape.dimensions.z));
        } else if (shape.type == kShapeSphere) {
            if (!(shape.radius > 0)) {
                Report("createActor: sphere radius must be positive");
                return nullptr;
            }
            collision = std::make_unique<btSphereShape>(shape.radius);
        } else if (shape.type == kShapeCapsule) {
            if (!(shape.radius > 0 && shape.height >= 0)) {
                Report("createActor: capsule radius must be positive");
                return nullptr;
            }
            collision = std::make_unique<btCapsuleShapeZ>(shape.radius, shape.height);
        } else {
            Report("createActor: shape type not supported by this runtime");
            return nullptr;
        }
        auto actor = std::make_unique<ActorImpl>(*this, nextSerial_++);
        // A kinematic body is massless to Bullet: only its pose moves it.
        const float mass = desc.body && !kinematic ? desc.body->mass : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            collision->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, collision.get(), inertia);
        info.m_startWorldTransform = ToBullet(desc.globalPose);
        actor->body_ = std::make_unique<btRigidBody>(info);
        if (kinematic) {
            actor->body_->setCollisionFlags(actor->body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            actor->body_->setActivationState(DISABLE_DEACTIVATION);
        } else if (desc.body)
            actor->body_->setLinearVelocity(
                btVector3(desc.body->linearVelocity.x, desc.body->linearVelocity.y, desc.body->linearVelocity.z));
        actor->body_->setUserPointer(actor.get());
        actor->collisionShape_ = std::move(collision);
        actor->shape_ = std::make_unique<ShapeImpl>(*actor, shape);
        actor->shapes_[0] = actor->shape_.get();
        actor->group_ = desc.group;
        actor->userData = desc.userData;
        actors_.push_back(actor.get());
        world_->addRigidBody(actor->body_.get());
        return actor.release();
    } catch (...) {
        sdk_.Report(kErrOutOfMemory, "createActor: out of memory");
        return nullptr;
    }
}

void SceneImpl::releaseActor(Actor& actor) {
    auto* impl = static_cast<ActorImpl*>(&actor);
    auto it = std::find(actors_.begin(), actors_.end(), impl);
    if (it == actors_.end())
        return;
    actors_.erase(it);
    // A released actor ends no touch: its pairs are forgotten.
    for (auto i = touchingActors_.begin(); i != touchingActors_.end();) {
        if (i->second.first == impl || i->second.second == impl) {
            touching_.erase(i->first);
            i = touchingActors_.erase(i);
        } else {
            ++i;
        }
    }
    world_->removeRigidBody(impl->body_.get());
    delete impl;
}

void SceneImpl::AskModify() {
    noResponse_.clear();
    dropped_.clear();
    if (!modify_)
        return;
    const int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const ActorImpl* a = ActorOf(manifold->getBody0());
        const ActorImpl* b = ActorOf(manifold->getBody1());
        if (!(getActorGroupPairFlags(a->group_, b->group_) & kNotifyContactModification))
            continue;
        ContactCallbackData data;
        uint32_t changeFlags = 0;
        const bool keep = modify_->onContactConstraint(changeFlags, a->shape_.get(), b->shape_.get(), 0, 0, data);
        const uint64_t key = ObjectPairKey(manifold->getBody0(), manifold->getBody1());
        if (!keep) {
            dropped_.insert(key);
            noResponse_.insert(key);
        } else if (data.maxImpulse <= 0.0f) {
            // Only a zero maximum is honoured: the pair stays in contact but the solver leaves it alone.
            noResponse_.insert(key);
        }
    }
}

void SceneImpl::AfterSubstep() {
    ++substep_;
    const int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        ActorImpl* a = const_cast<ActorImpl*>(ActorOf(manifold->getBody0()));
        ActorImpl* b = const_cast<ActorImpl*>(ActorOf(manifold->getBody1()));
        if (!(getActorGroupPairFlags(a->group_, b->group_) & kNotifyAll))
            continue;
        const uint64_t key = ObjectPairKey(manifold->getBody0(), manifold->getBody1());
        if (dropped_.count(key))
            continue;
        // The pair's first actor is the older one; forces are those on it.
        const bool swapped = a->serial_ > b->serial_;
        const float sign = swapped ? -1.0f : 1.0f;
        PairState* state = nullptr;
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > kTouchTolerance)
                continue;
            if (!state) {
                state = &step_[key];
                if (!state->actors[0] || state->touchedSubstep != substep_) {
                    state->actors[0] = swapped ? b : a;
                    state->actors[1] = swapped ? a : b;
                    state->patch.points.clear();
                    state->touchedSubstep = substep_;
                    state->patch.normal = FromBullet(point.m_normalWorldOnB * sign);
                }
            }
            // The normal points from body 1 towards body 0: the impulse along it pushes body 0.
            state->impulse += point.m_normalWorldOnB * (point.getAppliedImpulse() * sign);
            const btVector3 position = (point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f;
            state->patch.points.push_back(
                {FromBullet(position), static_cast<float>(point.getDistance()), point.getAppliedImpulse()});
        }
    }
}

void SceneImpl::RunStep() {
    const uint32_t firstSubstep = substep_ + 1;
    const int substeps = world_->stepSimulation(pendingTime_, maxIter_, maxTimestep_);
    noResponse_.clear();
    dropped_.clear();
    if (substeps == 0) {
        step_.clear();
        return;
    }
    // Start and end of touch come from comparing this fetch with the previous one.
    std::unordered_set<uint64_t> touchingNow;
    struct Reported {
        uint64_t key;
        ActorImpl* actors[2];
        uint32_t events;
        PairState* state;
    };
    std::vector<Reported> reports;
    for (auto& [key, state] : step_) {
        if (state.touchedSubstep < firstSubstep || state.touchedSubstep != substep_)
            continue;
        touchingNow.insert(key);
        const uint32_t events = (touching_.count(key) ? 0u : kNotifyOnStartTouch) | kNotifyOnTouch;
        reports.push_back({key, {state.actors[0], state.actors[1]}, events, &state});
    }
    for (uint64_t key : touching_)
        if (!touchingNow.count(key)) {
            auto it = touchingActors_.find(key);
            if (it != touchingActors_.end())
                reports.push_back({key, {it->second.first, it->second.second}, kNotifyOnEndTouch, nullptr});
        }
    touching_ = touchingNow;
    std::unordered_map<uint64_t, std::pair<ActorImpl*, ActorImpl*>> actorsNow;
    for (const Reported& r : reports)
        if (r.state)
            actorsNow[r.key] = {r.actors[0], r.actors[1]};
    touchingActors_.swap(actorsNow);

    if (report_) {
        const float inverseDt = pendingTime_ > 0 ? 1.0f / pendingTime_ : 0.0f;
        for (Reported& r : reports) {
            const uint32_t flags = getActorGroupPairFlags(r.actors[0]->group_, r.actors[1]->group_);
            const uint32_t events = r.events & flags;
            if (!events)
                continue;
            ContactPair pair{};
            pair.actors[0] = r.actors[0];
            pair.actors[1] = r.actors[1];
            if (r.state) {
                pair.sumNormalForce = FromBullet(r.state->impulse * inverseDt);
                ContactShapePair shapes{{r.actors[0]->shape_.get(), r.actors[1]->shape_.get()}, {r.state->patch}};
                pair.shapePairs.push_back(std::move(shapes));
            }
            report_->onContactNotify(pair, events);
        }
    }
    step_.clear();
}

bool SceneImpl::fetchResults(uint32_t, bool) {
    if (!pending_)
        return false;
    pending_ = false;
    // Nothing the step or a callback throws may leave the runtime.
    try {
        RunStep();
    } catch (...) {
        step_.clear();
        sdk_.Report(kErrInternalError, "fetchResults: the step failed");
    }
    return true;
}

CookingImpl g_cooking;

}  // namespace

// ---- What the controllers built on this backend reach -------------------------------------------------------------

btCollisionWorld* WorldOf(Scene& scene) {
    auto* impl = dynamic_cast<SceneImpl*>(&scene);
    return impl ? impl->CollisionWorld() : nullptr;
}

btRigidBody* BodyOf(Actor& actor) {
    auto* impl = dynamic_cast<ActorImpl*>(&actor);
    return impl ? impl->body_.get() : nullptr;
}

Shape* ShapeOf(const btCollisionObject* object) {
    auto* actor = static_cast<const ActorImpl*>(object->getUserPointer());
    return actor ? actor->shape_.get() : nullptr;
}

PhysicsSDK* CreateSdk(uint32_t, UserAllocator* allocator, UserOutputStream* output, const SdkDesc&) {
    if (!allocator) {
        if (output)
            output->reportError(kErrInvalidParameter, "the Bullet runtime needs an allocator", __FILE__, __LINE__);
        return nullptr;
    }
    auto* sdk = new (std::nothrow) SdkImpl(allocator, output);
    if (!sdk)
        return nullptr;
    g_allocator = allocator;
    btAlignedAllocSetCustom(BulletAlloc, BulletFree);
    return sdk;
}

void ReleaseSdk(PhysicsSDK* sdk) {
    delete static_cast<SdkImpl*>(sdk);
    // Every Bullet object is gone: the default heap takes over again.
    btAlignedAllocSetCustom(nullptr, nullptr);
    g_allocator = nullptr;
}

CookingInterface* GetCooking(uint32_t) {
    return &g_cooking;
}

}  // namespace nx::bullet
