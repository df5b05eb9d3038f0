// The Bullet backend: scenes are discrete dynamics worlds stepped synchronously at the fetch, with the runtime's
// 32 x 32 group matrix, actor-group notifications, contact reports and modification, per-contact materials and
// the ray, sweep and overlap queries built around the world; heightfields become triangle meshes and convex meshes
// hulls shrunk by Bullet's collision margin, so that their rounded surface lies on the given points.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/bullet/bullet_convert.h"
#include "platform/physics_sdk/bullet/bullet_fluid.h"
#include "platform/physics_sdk/bullet/bullet_soft.h"
#include "platform/physics_sdk/bullet/bullet_wheel.h"
#include "platform/physics_sdk/stored_objects.h"

namespace nx::bullet {
namespace {

// The convex hull shape takes the address of packed Vec3 floats as its btScalar points, and
// several calls mix btScalar with float literals in std::clamp and std::max. A double-precision
// Bullet would break these, so the build stops here instead.
static_assert(sizeof(btScalar) == sizeof(float), "the runtime is built on single-precision Bullet");

// A point counts as touching up to this separation (metres): resting contacts hover around zero.
constexpr float kTouchTolerance = 0.005f;
// A group is one bit of a uint32_t: in the rows of collides_, in GroupMask and in the group masks
// of the queries. Shifting by 32 or more is undefined, so createActor refuses such a shape group
// and setGroup ignores it. An actor's own group, used for the pair flags, may be larger.
constexpr uint32_t kGroupCount = 32;

// Bullet's heap is process-wide: it is routed to the allocator of the one live SDK.
UserAllocator* g_allocator = nullptr;
// What the next SDK reports as its hardware version (0: no physics card).
uint32_t g_hardwareVersion = 0;

// Bullet's soft-body solver takes and gives back the same two arrays (sized by the node count) for every body in
// every sub-step. So that a steady step asks the allocator for nothing, blocks of up to kKeptLargest bytes freed soon
// after they were taken are kept by their size and handed back for the next request of that size; the oldest goes
// back to the allocator when the store is full, and all of them when the SDK is released. The size of a block is
// known from the list of the latest allocations: a block that left that list (a long-lived one) is freed as it comes,
// and a block is never changed in layout, as Bullet's own static bodies outlive the SDK and free theirs through
// Bullet's default heap at the program's exit.
constexpr size_t kRecentBlocks = 64;
// Both lists are searched from end to end under the lock at an allocation or a free, so they are
// kept short on purpose: at most 64 records and 32 blocks are looked at.
constexpr size_t kKeptBlocks = 32;
constexpr size_t kKeptLargest = 64 * 1024;
// A block is recorded in `recent` while Bullet holds it and moves to `kept` when Bullet frees it,
// so it is in one of the two lists at a time. The lock guards both lists and their counters, as
// Bullet's heap hooks are global and may be called from several threads.
struct BlockStore {
    struct Block {
        void* memory;
        size_t size;
    };
    std::mutex lock;
    Block recent[kRecentBlocks] = {};  // the latest allocations still held (null where freed)
    // The slot the next allocation is recorded in. The newest record therefore sits just before
    // it, and the slot itself holds the oldest one, which is overwritten first.
    size_t nextRecent = 0;
    Block kept[kKeptBlocks] = {};  // oldest first
    size_t keptCount = 0;
};
BlockStore g_blocks;

// Answers from the newest kept block of the requested size, else from the SDK's allocator, and
// records the block so that BulletFree can learn its size. It uses g_allocator without a test,
// which is why CreateSdk sets that pointer before it installs this hook.
void* BulletAlloc(size_t size) {
    BlockStore& b = g_blocks;
    // A large block is neither recorded nor looked for. BulletFree then finds no record of its
    // address and hands it straight back to the allocator.
    if (size > kKeptLargest)
        return g_allocator->malloc(size);
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> guard(b.lock);
        // The sizes must be equal, not merely sufficient: the block is recorded again under the
        // requested size, so lending a 4096-byte block for 1000 bytes would lose the rest of it
        // for good. Going from the end takes the most recently freed block first.
        for (size_t i = b.keptCount; i-- > 0;)
            if (b.kept[i].size == size) {
                memory = b.kept[i].memory;
                // Closes the gap by moving the later entries down one place, which keeps the list
                // oldest first. The ranges overlap, but a forward copy to a lower address is well
                // defined.
                std::copy(b.kept + i + 1, b.kept + b.keptCount, b.kept + i);
                --b.keptCount;
                break;
            }
    }
    // The allocator is called with the lock released, so a slow one does not hold up other threads
    // at the store.
    if (!memory)
        memory = g_allocator->malloc(size);
    if (memory) {
        std::lock_guard<std::mutex> guard(b.lock);
        // This overwrites the record of the allocation made 64 recorded allocations earlier. If
        // that block is still held, it has now become a long-lived one in the sense above, and its
        // free goes to the allocator.
        b.recent[b.nextRecent] = {memory, size};
        b.nextRecent = (b.nextRecent + 1) % kRecentBlocks;
    }
    return memory;
}
// What goes to the allocator is decided under the lock and freed after it. That is the block
// itself when no record of it is found, nothing when it is kept and there was room, or the oldest
// kept block when the newcomer took its place.
void BulletFree(void* memory) {
    if (!memory)
        return;
    BlockStore& b = g_blocks;
    void* giveBack = memory;
    {
        std::lock_guard<std::mutex> guard(b.lock);
        // The newest record of the address is the block's own (an older one would be of a block freed before).
        for (size_t n = 0; n < kRecentBlocks; ++n) {
            // Walks the ring backwards from the newest record. With nextRecent at 0, n = 0 gives
            // (0 + 64 - 1) % 64 = 63 and n = 63 gives slot 0; adding kRecentBlocks first keeps the
            // unsigned difference from wrapping.
            BlockStore::Block& r = b.recent[(b.nextRecent + kRecentBlocks - 1 - n) % kRecentBlocks];
            if (r.memory != memory)
                continue;
            giveBack = nullptr;
            // With all 32 places taken, the oldest kept block leaves for the allocator, so sizes
            // that Bullet has stopped asking for do not stay in the store for ever.
            if (b.keptCount == kKeptBlocks) {
                giveBack = b.kept[0].memory;
                std::copy(b.kept + 1, b.kept + b.keptCount, b.kept);
                --b.keptCount;
            }
            b.kept[b.keptCount++] = r;
            // The record must go with the move to the kept list. Left behind, it would still name
            // the address as held by Bullet, and the address could enter the kept list a second
            // time.
            r = {};
            break;
        }
    }
    if (giveBack)
        g_allocator->free(giveBack);
}
// Every kept block back to the allocator, and the list of the latest allocations forgotten (before the SDK that owns
// them goes).
void FreeKeptBlocks() {
    BlockStore& b = g_blocks;
    std::lock_guard<std::mutex> guard(b.lock);
    for (size_t i = 0; i < b.keptCount; ++i)
        g_allocator->free(b.kept[i].memory);
    b.keptCount = 0;
    // Records of blocks still held are dropped as well. The next SDK may bring another allocator
    // that hands out one of these addresses again, and an old record would then give it a wrong
    // size.
    std::fill(std::begin(b.recent), std::end(b.recent), BlockStore::Block{});
    b.nextRecent = 0;
}

// A flat hull gets this thickness (metres), half on each side of its plane, so that it has a volume and is met
// from both sides like the thin plate it stands for.
constexpr float kFlatHullThickness = 0.02f;


// The unit normal of the plane holding every point when the points are coplanar and not all on one line.
std::optional<btVector3> FlatNormal(const std::vector<Vec3>& points) {
    // Takes the point farthest from the first as the end of a base line, then the point whose
    // cross product with that line is largest. Long edges keep the rounding error of the normal
    // small. For (0,0,0), (2,0,0) and (0,0,1) the base is (2,0,0), the cross product (0,-2,0) and
    // the normal (0,-1,0). The list must not be empty.
    const btVector3 p0 = ToBt(points[0]);
    btVector3 p1 = p0;
    btScalar farthest = 0;
    for (const Vec3& p : points)
        if ((ToBt(p) - p0).length2() > farthest) {
            farthest = (ToBt(p) - p0).length2();
            p1 = ToBt(p);
        }
    btVector3 normal(0, 0, 0);
    btScalar widest = 0;
    for (const Vec3& p : points) {
        const btVector3 cross = (p1 - p0).cross(ToBt(p) - p0);
        if (cross.length2() > widest) {
            widest = cross.length2();
            normal = cross;
        }
    }
    // Zero means that the points coincide or lie on one line, so no plane is determined. The
    // negated test also turns away a NaN.
    if (!(widest > 0) || !std::isfinite(widest))
        return std::nullopt;
    normal.normalize();
    // The tolerance grows with the size of the point set, as float rounding does: 0.01 mm up to an
    // extent of 1 m, 0.5 mm at 50 m. `farthest` is a squared distance, hence the root.
    const btScalar tolerance = 1e-5f * std::max(btScalar(1), std::sqrt(farthest));
    for (const Vec3& p : points)
        if (std::fabs((ToBt(p) - p0).dot(normal)) > tolerance)
            return std::nullopt;
    return normal;
}

// A computed hull's faces as triangle fans over its corners (three corner indices a triangle).
std::vector<uint32_t> HullTriangles(const btConvexHullComputer& hull) {
    // Bullet names a face by one of its edges, so the corners are gathered by walking from edge to
    // edge around the face until the first one comes back.
    std::vector<uint32_t> triangles;
    std::vector<int> corners;
    for (int f = 0; f < hull.faces.size(); ++f) {
        corners.clear();
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* edge = first;
        // The count in the loop condition ends the walk even if the ring of edges never returned
        // to its start, since a face cannot have more corners than the hull has edges.
        do {
            corners.push_back(edge->getSourceVertex());
            edge = edge->getNextEdgeOfFace();
        } while (edge != first && corners.size() <= size_t(hull.edges.size()));
        // The fan is anchored at the first corner: a face with corners 0, 1, 2, 3 gives (0, 1, 2)
        // and (0, 2, 3). This is right for convex faces, which a hull's faces are.
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            triangles.insert(triangles.end(), {uint32_t(corners[0]), uint32_t(corners[k]), uint32_t(corners[k + 1])});
    }
    return triangles;
}

// The volume of a computed hull and its centre (the centre of mass at an even density): tetrahedra from the
// corners' mean to each of its triangles.
void HullVolume(const btConvexHullComputer& hull, const std::vector<uint32_t>& triangles, float* volume, Vec3* centre) {
    // The mean of the corners lies inside a convex hull, so the tetrahedra from it to the faces
    // fill the hull without overlapping. The hull needs at least one corner, because the mean
    // divides by their number.
    btVector3 mean(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i)
        mean += hull.vertices[i];
    mean /= btScalar(hull.vertices.size());
    double total = 0, sum[3] = {0, 0, 0};
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const btVector3 a = hull.vertices[int(triangles[t])] - mean, b = hull.vertices[int(triangles[t + 1])] - mean,
                        c = hull.vertices[int(triangles[t + 2])] - mean;
        // The scalar product a.(b x c) is six times the signed volume. Its absolute value is
        // taken, so the winding of the triangles does not matter.
        const double v = std::fabs(double(a.dot(b.cross(c)))) / 6.0;
        total += v;
        // With the mean as origin a tetrahedron's centroid is (0 + a + b + c) / 4, and it is
        // weighted with the volume. For a = (3,0,0), b = (0,3,0), c = (0,0,3) the volume is 27 / 6
        // = 4.5 and the centroid (0.75, 0.75, 0.75).
        for (int i = 0; i < 3; ++i)
            sum[i] += v * (double(a[i]) + b[i] + c[i]) / 4.0;
    }
    *volume = float(total);
    *centre = total > 0 ? Vec3{float(mean.x() + sum[0] / total), float(mean.y() + sum[1] / total),
                               float(mean.z() + sum[2] / total)}
                        : FromBt(mean);
}

// The centre of mass of an actor's shapes at an even density, in the actor's frame: each shape's volume at its own
// centre (the mean of the centres where no shape has a volume).
Vec3 MassCentre(const std::vector<ShapeDesc>& shapes) {
    // Two sums run side by side: one weighted with the volumes and a plain mean to fall back on.
    // With a volume of 8 at x = 0 and one of 24 at x = 4 the centre is (0 + 96) / 32 = 3.
    constexpr double kPi = 3.14159265358979323846;
    double total = 0, sum[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
    for (const ShapeDesc& shape : shapes) {
        Vec3 centre{0, 0, 0};
        double volume = 0;
        switch (shape.type) {
            case kShapeBox:
                // The dimensions are half extents, so each side is twice as long and the product
                // is multiplied by 8: half extents 1, 2, 3 make a volume of 48.
                volume = 8.0 * shape.dimensions.x * shape.dimensions.y * shape.dimensions.z;
                break;
            case kShapeSphere:
                volume = 4.0 / 3.0 * kPi * std::pow(double(shape.radius), 3);
                break;
            case kShapeCapsule:
                // The height is that of the cylinder alone. The two caps together make one full
                // sphere, as with Bullet's capsule that Build creates from the same numbers.
                volume = kPi * shape.radius * shape.radius * shape.height +
                         4.0 / 3.0 * kPi * std::pow(double(shape.radius), 3);
                break;
            case kShapeConvex:
                if (const auto* mesh = static_cast<const StoredConvexMesh*>(shape.convexMesh)) {
                    volume = mesh->Volume();
                    centre = mesh->Centre();
                }
                break;
            // Planes, heightfields, triangle meshes and wheels count with no volume. They do not
            // move the centre as long as another shape has one.
            default:
                break;
        }
        const Vec3 at = TransformPoint(shape.localPose, centre);
        const double point[3] = {at.x, at.y, at.z};
        // A volume that is zero, negative, infinite or NaN is left out of the weighted sum, so
        // that one odd shape does not spoil the centre of the others.
        if (!(volume > 0) || !std::isfinite(volume))
            volume = 0;
        total += volume;
        for (int i = 0; i < 3; ++i) {
            sum[i] += volume * point[i];
            plain[i] += point[i] / double(shapes.size());
        }
    }
    // Reached for an actor made of shapes without volume, such as a kinematic triangle mesh: the
    // centre is then the mean of the shapes' own positions.
    if (!(total > 0))
        return {float(plain[0]), float(plain[1]), float(plain[2])};
    return {float(sum[0] / total), float(sum[1] / total), float(sum[2] / total)};
}

// The smaller group goes into the upper half, so both orders of a pair give one key: groups 40 and
// 3 give 3 << 16 | 40 = 196648 either way.
uint32_t PairKey16(uint16_t a, uint16_t b) {
    return a < b ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
}

class SceneImpl;
class ActorImpl;

using MaterialImpl = StoredMaterial;

// One shape of an actor, owned by the actor's shapes_ and holding a reference back to it. The
// constructor only stores the description; the Bullet shape comes from Build, and until that has
// succeeded collision_ is null. What may change later (group, flags, material, local pose) lives
// in its own field and is laid over kept_ when the description is saved.
class ShapeImpl final : public WheelShape {
public:
    ShapeImpl(ActorImpl& actor, const ShapeDesc& desc, uint32_t child)
        : actor_(actor),
          type_(desc.type),
          group_(desc.group),
          flags_(desc.flags),
          material_(desc.materialIndex),
          localPose_(desc.localPose),
          child_(child),
          kept_(KeptShapeDesc(desc)) {
        userData = desc.userData;
        InitWheel(desc.wheel);
        // The listener hears of the shape before Build has run and before the actor has a body. At
        // this moment it can read the type, group and material, but a pose or bounds would need
        // the missing body and collision shape.
        if (ShapeListener* listener = Listener())
            listener->onShapeCreated(*this);
    }
    // Also runs for a shape whose Build failed. used_ is null until Use was called, so such a
    // shape takes nothing off the count of a mesh it never came to use. When a whole actor goes,
    // its shapes die before its body, so the listener can still ask for a pose.
    ~ShapeImpl() override {
        if (ShapeListener* listener = Listener())
            listener->onShapeReleased(*this);
        if (used_)
            --*used_;
    }
    ShapeListener* Listener() const;
    ShapeType getType() const override { return type_; }
    Actor& getActor() const override;
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override;
    // The bits are read afresh wherever they matter, as in GroupsCollide and in the choice of
    // trigger events. Whether the actor as a whole is a trigger is settled once, in createActor.
    void setFlag(uint32_t flag, bool on) override { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    bool getFlag(uint32_t flag) const override { return (flags_ & flag) != 0; }
    uint16_t getMaterial() const override { return material_; }
    void setMaterial(uint16_t index) override { material_ = index; }
    Mat34 getLocalPose() const override { return localPose_; }
    Mat34 getGlobalPose() const override;
    void getWorldBounds(Vec3& min, Vec3& max) const override;
    // The description as it was given, with the group, flags and material as they are now. The
    // local pose is current too, because setLocalPose writes it into kept_.
    void saveToDesc(ShapeDesc& desc) const override { SaveShapeDesc(kept_, group_, flags_, material_, desc); }
    bool raycast(const Ray& ray, float maxDist, RaycastHit& hit) const override;
    void setLocalPose(const Mat34& pose) override;
    WheelShape* isWheel() override { return type_ == kShapeWheel ? this : nullptr; }

    // The material of a contact or hit on this shape: a heightfield's per triangle.
    uint16_t MaterialAt(int triangle) const {
        // Falls back on the shape's own material for a contact without a triangle number (-1), for
        // a number out of range, and for shapes other than heightfields, whose list of triangle
        // materials is empty.
        if (!triangleMaterials_.empty() && triangle >= 0 && size_t(triangle) < triangleMaterials_.size())
            return triangleMaterials_[triangle];
        return material_;
    }
    // Builds the collision shape; false (with the reason) when the description cannot be built.
    bool Build(const ShapeDesc& desc, const char** reason);
    bool BuildHeightField(const ShapeDesc& desc, const char** reason);
    // Counts the shape on the heightfield or mesh it is made over.
    void Use(const ShapeDesc& desc) {
        // used_ points at the counter inside the shared object. Build calls this only once the
        // shape is sure to succeed, and the destructor takes the count back, so a refused
        // description leaves the counter as it was.
        used_ = SharedUseOf(desc);
        if (used_)
            ++*used_;
    }

    ActorImpl& actor_;
    ShapeType type_;
    uint16_t group_;
    uint32_t flags_;
    uint16_t material_;
    Mat34 localPose_;
    // Doubles as the child number in the actor's compound, as the children are added in the order
    // of shapes_. ShapeMoved and ShapeContains rely on the two being the same.
    uint32_t child_;  // index among the actor's shapes
    ShapeDesc kept_;
    std::shared_ptr<btCollisionShape> collision_;  // a triangle mesh's is shared by every shape made over it
    uint32_t* used_ = nullptr;  // the heightfield's or mesh's count of shapes
    // A heightfield becomes a triangle mesh (one material per triangle, holes left out).
    std::vector<btVector3> vertices_;
    // Three entries a triangle, each of them a position in vertices_. Triangle i of Bullet's
    // reports is entries 3i to 3i + 2, and its material is triangleMaterials_[i], so the two lists
    // must grow together.
    std::vector<int> indices_;
    std::vector<uint16_t> triangleMaterials_;
    // Reads vertices_ and indices_ in place, without a copy. Neither may change after this is
    // made, because a reallocation would leave Bullet with dangling pointers.
    std::unique_ptr<btTriangleIndexVertexArray> mesh_;
};

// An actor and its one Bullet body. The body's transform is the actor's pose times offset_, where
// offset_ is a lone shape's local pose or the move to the centre of mass. Code that changes
// offset_ must read the actor's pose first and set it again afterwards, or the actor jumps. The
// scene keeps actors by raw pointer and deletes them in releaseActor or in its destructor;
// createActor fills the fields in and makes body_.
class ActorImpl final : public Actor {
public:
    ActorImpl(SceneImpl& scene, uint32_t serial) : scene_(scene), serial_(serial) {}
    ~ActorImpl() override;

    Scene& getScene() const override;
    // The body carries the pose times the single shape's local pose (a compound holds the local poses itself).
    Mat34 getGlobalPose() const override { return MultiplyPose(FromBt(body_->getWorldTransform()), inverseOffset_); }
    // A jump, not a motion. The interpolation transform is brought along because Bullet derives a
    // kinematic body's velocity from the gap between the two transforms, and a teleport would
    // otherwise look like a very fast move.
    void setGlobalPose(const Mat34& pose) override {
        body_->setWorldTransform(ToBt(MultiplyPose(pose, offset_)));
        body_->setInterpolationWorldTransform(body_->getWorldTransform());
        body_->activate(true);
    }
    Vec3 getGlobalPosition() const override { return getGlobalPose().t; }
    void setGlobalPosition(const Vec3& position) override {
        Mat34 pose = getGlobalPose();
        pose.t = position;
        setGlobalPose(pose);
    }
    void setGlobalOrientation(const Mat34& rotation) override {
        Mat34 pose = rotation;
        pose.t = getGlobalPose().t;
        setGlobalPose(pose);
    }
    Quat getGlobalOrientationQuat() const override {
        btQuaternion q;
        ToBt(getGlobalPose()).getBasis().getRotation(q);
        return {q.x(), q.y(), q.z(), q.w()};
    }
    void setGlobalOrientationQuat(const Quat& q) override {
        btTransform t(btQuaternion(q.x, q.y, q.z, q.w), btVector3(0, 0, 0));
        setGlobalOrientation(FromBt(t));
    }
    // Moves at once, like setGlobalPosition. No velocity is derived from it for the bodies in the
    // way.
    void moveGlobalPosition(const Vec3& position) override { setGlobalPosition(position); }
    Vec3 getLinearVelocity() const override { return FromBt(body_->getLinearVelocity()); }
    void setLinearVelocity(const Vec3& v) override {
        body_->setLinearVelocity(btVector3(v.x, v.y, v.z));
        body_->activate(true);
    }
    Vec3 getAngularVelocity() const override { return FromBt(body_->getAngularVelocity()); }
    void setAngularVelocity(const Vec3& v) override {
        body_->setAngularVelocity(btVector3(v.x, v.y, v.z));
        body_->activate(true);
    }
    Vec3 getLinearMomentum() const override { return FromBt(body_->getLinearVelocity() * mass_); }
    // A static actor has mass_ 0 and is left alone, which also keeps the division defined.
    void setLinearMomentum(const Vec3& p) override {
        if (mass_ > 0)
            setLinearVelocity({p.x / mass_, p.y / mass_, p.z / mass_});
    }
    Vec3 getAngularMomentum() const override;
    void setAngularMomentum(const Vec3& l) override {
        // Angular velocity is the inverse inertia tensor times the momentum. The tensor is zero
        // for a static or kinematic body, so the result there is no rotation.
        setAngularVelocity(FromBt(body_->getInvInertiaTensorWorld() * btVector3(l.x, l.y, l.z)));
    }
    void setLinearDamping(float d) override { body_->setDamping(d, body_->getAngularDamping()); }
    float getLinearDamping() const override { return body_->getLinearDamping(); }
    bool isDynamic() const override { return dynamic_; }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override { group_ = group; }
    uint32_t getNbShapes() const override { return static_cast<uint32_t>(shapePointers_.size()); }
    // The array is filled in createActor and not changed afterwards, so the pointer stays valid as
    // long as the actor does.
    Shape* const* getShapes() const override { return shapePointers_.data(); }
    void raiseActorFlag(uint32_t flag) override;
    void clearActorFlag(uint32_t flag) override { actorFlags_ &= ~flag; }
    bool readActorFlag(uint32_t flag) const override { return (actorFlags_ & flag) != 0; }
    void raiseBodyFlag(uint32_t flag) override { SetBodyFlags(bodyFlags_ | flag); }
    void clearBodyFlag(uint32_t flag) override { SetBodyFlags(bodyFlags_ & ~flag); }
    bool readBodyFlag(uint32_t flag) const override { return dynamic_ && (bodyFlags_ & flag) != 0; }
    void setName(const char* name) override { name_ = name; }
    const char* getName() const override { return name_; }
    float getMass() const override { return dynamic_ ? mass_ : 0.0f; }
    void setMass(float mass) override;
    bool updateMassFromShapes(float density, float totalMass) override;
    Vec3 getCMassLocalPosition() const override { return cmassOffset_; }
    // The body turns about the centre of mass: the body sits there and carries its shapes at the opposite offset.
    void setCMassOffsetLocalPosition(const Vec3& position) override;
    // An arm of zero means that the force acts through the centre of mass and turns nothing.
    void addForce(const Vec3& force, ForceMode mode, bool wakeUp) override {
        ApplyAt(btVector3(force.x, force.y, force.z), btVector3(0, 0, 0), mode, wakeUp);
    }
    // The position is in world space. Bullet wants the arm from the centre of mass, which is where
    // the body's origin is.
    void addForceAtPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) override {
        ApplyAt(btVector3(force.x, force.y, force.z),
                btVector3(position.x, position.y, position.z) - body_->getCenterOfMassPosition(), mode, wakeUp);
    }
    // Only the position is in the actor's frame here; the force is already in world space and is
    // passed on unchanged.
    void addForceAtLocalPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) override {
        const Vec3 world = TransformPoint(getGlobalPose(), position);
        addForceAtPos(force, world, mode, wakeUp);
    }
    void addLocalForceAtLocalPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) override {
        // The basis alone is applied: a force is a direction and must not pick up the actor's
        // position.
        const btVector3 f = ToBt(getGlobalPose()).getBasis() * btVector3(force.x, force.y, force.z);
        addForceAtLocalPos(FromBt(f), position, mode, wakeUp);
    }
    bool isSleeping() const override { return dynamic_ && body_->getActivationState() == ISLAND_SLEEPING; }
    bool isGroupSleeping() const override;
    void putToSleep() override {
        // A kinematic body is passed over, as SetBodyFlags holds it active for as long as the flag
        // is set. The velocities are cleared so that the body does not go on with its old motion
        // when it is woken.
        if (dynamic_ && !(bodyFlags_ & kBodyFlagKinematic)) {
            body_->setLinearVelocity(btVector3(0, 0, 0));
            body_->setAngularVelocity(btVector3(0, 0, 0));
            body_->setActivationState(ISLAND_SLEEPING);
        }
    }
    void wakeUp(float) override {
        if (dynamic_)
            body_->activate(true);
    }
    float computeKineticEnergy() const override;
    void saveToDesc(ActorDesc& desc) const override {
        desc.globalPose = getGlobalPose();
        desc.flags = actorFlags_;
        desc.group = group_;
        desc.name = name_;
    }
    bool saveBodyToDesc(BodyDesc& desc) const override {
        if (!dynamic_)
            return false;
        desc.mass = mass_;
        desc.linearVelocity = getLinearVelocity();
        desc.angularVelocity = getAngularVelocity();
        desc.linearDamping = body_->getLinearDamping();
        desc.angularDamping = body_->getAngularDamping();
        desc.flags = bodyFlags_;
        return true;
    }

    // Turns the part number of a Bullet contact or ray hit into a shape. For a compound it is the
    // child number, for a lone shape it is a triangle number. With three shapes part 2 is the
    // third one with triangle -1, and an unknown part such as -1 falls back on the first; for a
    // lone heightfield part 7 is triangle 7 of its only shape. The actor must have at least one
    // shape.
    ShapeImpl* ShapeForPart(int childOrTriangle, int* triangle) const {
        if (compound_) {
            if (triangle)
                *triangle = -1;
            return childOrTriangle >= 0 && size_t(childOrTriangle) < shapes_.size() ? shapes_[childOrTriangle].get()
                                                                                     : shapes_[0].get();
        }
        if (triangle)
            *triangle = childOrTriangle;
        return shapes_[0].get();
    }
    // One bit for each group in use: shapes in groups 1 and 4 give 0x12. Queries use it to pass
    // over whole actors before they look at single shapes.
    uint32_t GroupMask() const {
        uint32_t mask = 0;
        for (const auto& shape : shapes_)
            mask |= 1u << shape->group_;
        return mask;
    }
    void SetBodyFlags(uint32_t flags);
    // A compound child's pose in the body's frame: its local pose moved by the centre of mass.
    btTransform ChildPose(const ShapeImpl& shape) const;
    // The inertia of the shapes about the body's origin for a mass (a lone shape's own, else the compound's).
    btVector3 LocalInertia(float mass) const;
    void ApplyAt(const btVector3& force, const btVector3& relative, ForceMode mode, bool wakeUp);
    void ReAdd();
    // A shape's local pose changed: the body carries it there.
    void ShapeMoved(const ShapeImpl& shape);

    SceneImpl& scene_;
    // Given out in rising order from 1 and not reused within a scene, so a smaller number means an
    // older actor. Pair keys are built from it rather than from addresses, which could come back
    // after a release.
    uint32_t serial_;  // orders the actors of a pair
    uint16_t group_ = 0;
    // True for any actor made with a body description, a kinematic one included. The kinematic
    // state itself is a bit of bodyFlags_.
    bool dynamic_ = false;
    bool trigger_ = false;  // it has a trigger shape: it responds to nothing and is seen by no query
    // When set, the body's shape is compoundShape_ and its child i is shapes_[i]. When clear, the
    // body carries the lone shape directly, and Bullet's part numbers mean triangles.
    bool compound_ = false;
    // Kept while the actor is kinematic, although Bullet's body then has mass 0, so that clearing
    // the flag can bring the mass back.
    float mass_ = 0.0f;
    uint32_t actorFlags_ = 0;
    uint32_t bodyFlags_ = 0;
    const char* name_ = nullptr;
    Vec3 cmassOffset_{0, 0, 0};
    Mat34 offset_ = IdentityPose();
    Mat34 inverseOffset_ = IdentityPose();
    // Holds plain pointers to the shapes' collision objects, which stay owned by the shapes.
    std::unique_ptr<btCompoundShape> compoundShape_;
    std::unique_ptr<btRigidBody> body_;
    std::vector<std::unique_ptr<ShapeImpl>> shapes_;
    std::vector<Shape*> shapePointers_;
    std::vector<std::unique_ptr<btActionInterface>> wheels_;  // one per wheel shape, in the world while the actor is
};

// A joint: one Bullet constraint between the bodies of its actors (the second may be the world's fixed body).
class JointImpl final : public Joint {
public:
    JointType getType() const override { return type_; }
    // The second actor is null for a joint to the world, and so is the answer for an index past 1.
    Actor* getActor(uint32_t index) const override { return index < 2 ? actors_[index] : nullptr; }
    const char* getName() const override { return name_; }

    JointType type_ = kJointSpherical;
    ActorImpl* actors_[2] = {nullptr, nullptr};
    const char* name_ = nullptr;
    // The constraint refers to both bodies directly. It has to leave the world and be destroyed
    // before either actor, which is why releaseActor and the scene's destructor deal with the
    // joints before the actors.
    std::unique_ptr<btTypedConstraint> constraint_;
};

// Which actor pairs touched in the step, with what they summed. Its points live in the scene's pair memory, as the
// step's table does.
struct PairState {
    using allocator_type = std::pmr::polymorphic_allocator<>;
    // Because of allocator_type, the map's operator[] passes its own memory resource to this
    // constructor. The points thus come from the scene's pool like the entry itself, and not from
    // the general heap.
    explicit PairState(const allocator_type& memory) : points(memory) {}

    // The older actor first, whichever body Bullet listed first. AfterSubstep turns the impulse
    // and the normal round to match.
    ActorImpl* actors[2] = {nullptr, nullptr};
    btVector3 impulse{0, 0, 0};             // summed normal impulse on actors[0]
    Vec3 normal{0, 0, 0};                   // of the latest sub-step that touched
    std::pmr::vector<ContactPoint> points;  // likewise
    // Tells AfterSubstep whether this is the pair's first touching point in the running sub-step,
    // and RunStep whether the pair was still touching in the last one.
    uint32_t touchedSubstep = 0;
};

// Asks the scene at two points of a sub-step. needsCollision keeps a pair out of the narrow phase,
// so it gets no contacts. needsResponse lets the contacts exist but keeps them from the solver,
// which is how a pair can touch and be reported without being pushed apart.
class Dispatcher final : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* config, SceneImpl& scene) : btCollisionDispatcher(config), scene_(scene) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override;

private:
    SceneImpl& scene_;
};

// A world of rigid and soft bodies: cloth and soft bodies live beside the actors.
class World final : public btSoftRigidDynamicsWorld {
public:
    World(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
          btCollisionConfiguration* config, SceneImpl& scene)
        : btSoftRigidDynamicsWorld(dispatcher, broadphase, solver, config), scene_(scene) {}
    // The contact-modify sink is asked between collision detection and the solver.
    void performDiscreteCollisionDetection() override;

private:
    SceneImpl& scene_;
};

// The first gate: a pair refused here is not entered in the pair cache at all, which is the
// cheapest place to stop it. The dispatcher asks the same question again for the pairs that got
// through.
class GroupFilter final : public btOverlapFilterCallback {
public:
    explicit GroupFilter(SceneImpl& scene) : scene_(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

private:
    SceneImpl& scene_;
};

class SdkImpl;

// Bullet's debug drawing collected as the runtime's debug renderable: lines in 0xAARRGGBB colours.
class DebugLines final : public btIDebugDraw {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        lines.push_back({FromBt(from), FromBt(to), Packed(color)});
    }
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                          const btVector3& color) override {
        drawLine(point, point + normal * 0.1f, color);
    }
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

    std::vector<DebugLine> lines;

private:
    static uint32_t Packed(const btVector3& color) {
        // Clamps to 0..1 and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. The colour
        // (1, 0.5, 0) is therefore packed as 0xFFFF8000, always fully opaque.
        auto byte = [](btScalar c) { return uint32_t(std::clamp(c, btScalar(0), btScalar(1)) * 255.0f + 0.5f); };
        return 0xFF000000u | byte(color.x()) << 16 | byte(color.y()) << 8 | byte(color.z());
    }
    int mode_ = 0;
};

// simulate only notes the time, and fetchResults does the work. In RunStep the world's sub-steps
// find contacts (DropUnpairedChildContacts, then AskModify), solve them and call AfterSubstep,
// which gathers the touching pairs in step_; RunStep then compares these with the last fetch and
// tells the contact report. After it come triggers, soft bodies and fluids. Actors are owned
// through the raw pointers of actors_, while joints and materials are owned by their vectors.
class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc);
    ~SceneImpl() override;
    SdkImpl& Sdk() const { return sdk_; }

    void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) override;
    // A group outside the matrix collides with nothing. The range test comes first because it
    // guards both the index and the shift.
    bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const override {
        return group1 < kGroupCount && group2 < kGroupCount && (collides_[group1] >> group2 & 1u) != 0;
    }
    // The flags are symmetric. For two groups under 32 both places of the table are written, so a
    // reader need not order the pair; other pairs share one key in the map whichever way they are
    // given.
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
    void setUserTriggerReport(UserTriggerReport* report) override { triggerReport_ = report; }
    UserTriggerReport* getUserTriggerReport() const override { return triggerReport_; }
    // Bullet's soft bodies read gravity from the world info and not from the world. Without the
    // second line cloths would keep falling by the old value.
    void setGravity(const Vec3& gravity) override {
        world_->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
        world_->getWorldInfo().m_gravity = world_->getGravity();
    }
    Vec3 getGravity() const override { return FromBt(world_->getGravity()); }
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override;
    uint32_t getNbActors() const override { return static_cast<uint32_t>(actors_.size()); }
    Joint* createJoint(const JointDesc& desc) override;
    void releaseJoint(Joint& joint) override;
    uint32_t getNbJoints() const override { return static_cast<uint32_t>(joints_.size()); }
    const std::vector<std::unique_ptr<JointImpl>>& Joints() const { return joints_; }
    // A second call before the fetch replaces the time of the first; it is not added to it.
    void simulate(float dt) override {
        pendingTime_ = dt;
        pending_ = true;
    }
    void flushStream() override {}
    bool fetchResults(uint32_t status, bool block) override;
    Cloth* createCloth(const ClothDesc& desc) override;
    void releaseCloth(Cloth& cloth) override { softs_->Release(&cloth); }
    uint32_t getNbCloths() const override { return softs_->ClothCount(); }
    SoftBody* createSoftBody(const SoftBodyDesc& desc) override;
    void releaseSoftBody(SoftBody& body) override { softs_->Release(&body); }
    uint32_t getNbSoftBodies() const override { return softs_->SoftBodyCount(); }
    Fluid* createFluid(const FluidDesc& desc) override;
    void releaseFluid(Fluid& fluid) override { fluids_->Release(&fluid); }
    uint32_t getNbFluids() const override { return fluids_->Count(); }
    // The step runs inside fetchResults, so there is never one under way to wait for.
    bool checkResults(uint32_t, bool) override { return true; }
    void flushCaches() override {}

    // Decides for whole actors whether they may meet; the broadphase filter, the dispatcher and
    // RefilterPairs all use it. One colliding pair of shapes is enough, so a compound may get
    // through by one shape while others should pass; DropUnpairedChildContacts sorts out their
    // contacts later. The tests go from cheap to costly, as this runs for each candidate pair.
    bool GroupsCollide(const btCollisionObject* a, const btCollisionObject* b) const {
        const ActorImpl* x = ActorOf(a);
        const ActorImpl* y = ActorOf(b);
        if (!x || !y)
            return SoftGroupsCollide(a, x, b, y);
        // Triggers touch nothing: their overlaps are found after the step.
        if (x->trigger_ || y->trigger_)
            return false;
        // The flags are joined with "or": one actor with its collision disabled is enough to keep
        // the pair apart.
        if ((x->actorFlags_ | y->actorFlags_) & kActorFlagDisableCollision)
            return false;
        // Most scenes switch no pair off, and the test for emptiness spares them a hash lookup for
        // each pair.
        if (!ignored_.empty() && ignored_.count(ActorPairKey(x, y)))
            return false;
        for (const auto& p : x->shapes_)
            for (const auto& q : y->shapes_)
                if (getGroupCollisionFlag(p->group_, q->group_) &&
                    !((p->flags_ | q->flags_) & kShapeFlagDisableCollision))
                    return true;
        return false;
    }
    // Only kIgnorePair has an effect and is stored. Switching a pair off also has to throw out the
    // contact pair Bullet may already hold, which RefilterPairs does.
    void setActorPairFlags(Actor& a, Actor& b, uint32_t flags) override {
        const uint64_t key = ActorPairKey(static_cast<ActorImpl*>(&a), static_cast<ActorImpl*>(&b));
        if (flags & kIgnorePair) {
            ignored_.insert(key);
            RefilterPairs();
        } else {
            ignored_.erase(key);
        }
    }
    uint32_t getActorPairFlags(Actor& a, Actor& b) const override {
        return ignored_.count(ActorPairKey(static_cast<ActorImpl*>(&a), static_cast<ActorImpl*>(&b))) ? kIgnorePair
                                                                                                        : 0u;
    }
    Material* createMaterial(const MaterialDesc& desc) override {
        // The index is the material's place in the list and has to fit in 16 bits together with
        // the count. The last one given out is 0xFFFE, after which the table holds 0xFFFF entries
        // and takes no more. Materials are never removed, so an index stays good.
        if (materials_.size() >= 0xFFFF) {
            Report("createMaterial: the material table is full");
            return nullptr;
        }
        materials_.push_back(std::make_unique<MaterialImpl>(static_cast<uint16_t>(materials_.size()), desc));
        return materials_.back().get();
    }
    Material* getMaterialFromIndex(uint16_t index) override {
        return index < materials_.size() ? materials_[index].get() : nullptr;
    }
    uint16_t getNbMaterials() const override { return static_cast<uint16_t>(materials_.size()); }
    // An unknown index reads as material 0, which the constructor puts there, so a shape with a
    // stale or foreign index still has friction values.
    const MaterialDesc& MaterialValues(uint16_t index) const {
        return (index < materials_.size() ? materials_[index] : materials_[0])->Desc();
    }
    uint32_t raycastAllShapes(const Ray& ray, UserRaycastReport& report, uint32_t shapesType, uint32_t groups,
                              float maxDist, uint32_t hintFlags) override;
    uint32_t linearCapsuleSweep(const Capsule& capsule, const Vec3& motion, uint32_t flags, void* userData,
                                uint32_t nbHits, SweepQueryHit* hits, UserSweepReport* report,
                                uint32_t activeGroups) override;
    bool checkOverlapCapsule(const Capsule& capsule, uint32_t shapesType, uint32_t activeGroups) override;
    uint32_t linearOBBSweep(const Box& box, const Vec3& motion, uint32_t flags, void* userData, uint32_t nbHits,
                            SweepQueryHit* hits, UserSweepReport* report, uint32_t activeGroups) override;
    bool checkOverlapOBB(const Box& box, uint32_t shapesType, uint32_t activeGroups) override;
    uint32_t overlapAABBShapes(const Vec3& min, const Vec3& max, uint32_t shapesType, uint32_t nbShapes,
                               Shape** shapes, uint32_t activeGroups) override;
    const DebugRenderable* getDebugRenderable() override;
    // The closest hit of a convex shape moved from `start` by the motion; whether it touches or overlaps a shape.
    uint32_t Sweep(btConvexShape& swept, const btTransform& start, const Vec3& motion, uint32_t flags, uint32_t nbHits,
                   SweepQueryHit* hits, UserSweepReport* report, uint32_t activeGroups);
    bool Overlaps(btConvexShape& shape, const btTransform& pose, uint32_t shapesType, uint32_t activeGroups);
    btDiscreteDynamicsWorld& WorldRef() { return *world_; }
    void Detach(ActorImpl* actor);
    // The test for emptiness comes first because the set is empty whenever the modify sink
    // silenced nothing, and this is asked for each manifold.
    bool NoResponse(const btCollisionObject* a, const btCollisionObject* b) const {
        return !noResponse_.empty() && noResponse_.count(ObjectPairKey(a, b)) != 0;
    }
    void DropUnpairedChildContacts();
    void AskModify();
    void AfterSubstep();
    void RefilterPairs();
    void Report(const char* message) const;
    btCollisionWorld* CollisionWorld() const { return world_.get(); }

private:
    // Null for what is not an actor's body (a cloth, a soft body, a controller's ghost).
    static const ActorImpl* ActorOf(const btCollisionObject* object) {
        return object->getInternalType() == btCollisionObject::CO_RIGID_BODY
                   ? static_cast<const ActorImpl*>(object->getUserPointer())
                   : nullptr;
    }
    // A cloth or soft body (its group in its user index) meets an actor when its group collides with one of the
    // actor's shapes' groups, and another one by the two groups; what is neither collides as Bullet decides.
    bool SoftGroupsCollide(const btCollisionObject* a, const ActorImpl* x, const btCollisionObject* b,
                           const ActorImpl* y) const {
        // The object's kind is checked before its user index is read, because the index holds a
        // group only for cloths and soft bodies.
        const bool softA = a->getInternalType() == btCollisionObject::CO_SOFT_BODY;
        const bool softB = b->getInternalType() == btCollisionObject::CO_SOFT_BODY;
        if (softA && softB)
            return getGroupCollisionFlag(static_cast<uint16_t>(a->getUserIndex()),
                                         static_cast<uint16_t>(b->getUserIndex()));
        // Here at most one of the two is soft. The other one's actor is wanted, and it is null
        // when that object is something else, such as a controller's ghost.
        const ActorImpl* actor = softA ? y : softB ? x : nullptr;
        if (!actor)
            return true;
        if (actor->trigger_ || (actor->actorFlags_ & kActorFlagDisableCollision))
            return false;
        const auto group = static_cast<uint16_t>((softA ? a : b)->getUserIndex());
        for (const auto& shape : actor->shapes_)
            if (getGroupCollisionFlag(shape->group_, group))
                return true;
        return false;
    }
    // Serials 7 and 3 give 3 << 32 | 7 in either order. The halves can be read back, and
    // releaseActor does so to find the pairs of one actor.
    static uint64_t ActorPairKey(const ActorImpl* a, const ActorImpl* b) {
        const uint64_t x = a->serial_, y = b->serial_;
        return x < y ? (x << 32 | y) : (y << 32 | x);
    }
    static uint64_t ObjectPairKey(const btCollisionObject* a, const btCollisionObject* b) {
        return ActorPairKey(ActorOf(a), ActorOf(b));
    }
    void RunStep();
    // Tells the trigger report what entered, stayed in and left each trigger actor since the last fetch.
    void ReportTriggers();

    // A touch the step reports: the pair, what it tells, its state (none for an end of touch).
    struct Reported {
        uint64_t key;
        ActorImpl* actors[2];
        uint32_t events;
        // Points into step_, whose entries do not move while others are added. It is good until
        // RunStep clears that table at its end.
        PairState* state;
    };
    // The per-step pair tables (and their entries' points) take their memory from here: what a step gives back the
    // next one takes again, so that a steady scene's steps ask the heap for nothing. Declared before the tables.
    std::pmr::unsynchronized_pool_resource pairMemory_;

    SdkImpl& sdk_;
    UserContactReport* report_ = nullptr;
    UserTriggerReport* triggerReport_ = nullptr;
    // Each trigger actor's overlapping actors at the last fetch.
    std::unordered_map<ActorImpl*, std::vector<ActorImpl*>> triggerContents_;
    UserContactModify* modify_ = nullptr;
    // The fixed length of one sub-step in seconds, used for the world and for the fluids alike.
    float maxTimestep_;
    int maxIter_;
    // This and the next four depend on each other: the world holds the dispatcher, the broadphase,
    // the solver and the configuration. They are made in this order and taken down in the reverse
    // one.
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<World> world_;
    // The broadphase's pair cache keeps the address of this filter. The scene's destructor gets
    // rid of the broadphase in its body, before members such as this one are destroyed.
    GroupFilter filter_;
    // Bit h of row g says whether groups g and h collide. setGroupCollisionFlag writes both bits
    // of a pair, so one row is enough for an answer.
    uint32_t collides_[kGroupCount];
    uint32_t lowPairFlags_[kGroupCount][kGroupCount] = {};
    std::unordered_map<uint32_t, uint32_t> pairFlags_;  // pairs with a group of 32 or more
    std::vector<ActorImpl*> actors_;
    std::vector<std::unique_ptr<JointImpl>> joints_;
    std::vector<std::unique_ptr<MaterialImpl>> materials_;
    std::unordered_set<uint64_t> ignored_;  // actor pairs switched off
    uint32_t nextSerial_ = 1;
    float pendingTime_ = 0;
    bool pending_ = false;
    uint32_t substep_ = 0;                          // sub-steps run since the scene was made
    std::pmr::unordered_set<uint64_t> noResponse_{&pairMemory_};       // pairs the modify sink silenced this sub-step
    std::pmr::unordered_set<uint64_t> dropped_{&pairMemory_};          // pairs the modify sink dropped this sub-step
    std::pmr::unordered_map<uint64_t, PairState> step_{&pairMemory_};  // pairs touched in the running step
    std::pmr::unordered_set<uint64_t> touching_{&pairMemory_};         // pairs touching at the last fetch
    // An ended touch is known only by its key in touching_, and this table gives the two actors
    // back for it. Both are renewed together at each fetch with a sub-step, and releaseActor takes
    // a pair out of both.
    std::pmr::unordered_map<uint64_t, std::pair<ActorImpl*, ActorImpl*>> touchingActors_{&pairMemory_};
    // Kept between steps for their room: the step's reports, the pair handed to the contact report (its shape pair,
    // patch and points reused), the trigger actors and what overlaps one now and did before.
    std::vector<Reported> reports_;
    ContactPair reportedPair_{};
    std::vector<ActorImpl*> triggers_;
    std::vector<ActorImpl*> insideNow_;
    std::vector<ActorImpl*> insideBefore_;
    DebugLines debugLines_;
    DebugRenderable debugRenderable_;
    std::unique_ptr<SoftSet> softs_;    // made with the world, gone before it
    std::unique_ptr<FluidSet> fluids_;  // likewise
    int lastSubsteps_ = 0;              // sub-steps of the last fetch
};

class DebuggerImpl final : public RemoteDebugger {
public:
    void connect(const char*, uint32_t, uint32_t) override {}
    bool isConnected() const override { return false; }
    void disconnect() override {}
    void createObject(void*, uint32_t, const char*, uint32_t) override {}
    void writeParameter(const Vec3&, void*, bool, const char*, uint32_t) override {}
};

// A triangle mesh's Bullet shape, built once with its bounding-volume tree and shared by the shapes made over it.
struct BulletTriangleMesh {
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;  // declared last: goes before the arrays it reads
};

// Owns the scenes and the stores of heightfields and meshes. Shapes read their meshes and count
// themselves on them, so the scenes must go before the stores. The creating calls share one
// pattern: a bad description is reported and answered with null, and an exception is caught and
// reported as out of memory, since none may cross the interface.
class SdkImpl final : public PhysicsSDK {
public:
    using PhysicsSDK::createConvexMesh;
    using PhysicsSDK::createTriangleMesh;
    SdkImpl(UserAllocator* allocator, UserOutputStream* output) : allocator_(allocator), output_(output) {
        std::fill(std::begin(params_), std::end(params_), 0.0f);
    }
    // The scenes are deleted in the body, before the members below are destroyed. Their shapes
    // still take their counts off the meshes at this point, which would touch freed memory the
    // other way round.
    ~SdkImpl() override {
        for (SceneImpl* scene : scenes_)
            delete scene;
    }
    Scene* createScene(const SceneDesc& desc) override {
        try {
            // Held by the unique pointer until the list has taken it, so the scene is not lost if
            // the list cannot grow.
            auto scene = std::make_unique<SceneImpl>(*this, desc);
            scenes_.push_back(scene.get());
            return scene.release();
        } catch (...) {
            Report(kErrOutOfMemory, "createScene: out of memory");
            return nullptr;
        }
    }
    // The scene is looked up by address, and one that is not in the list is ignored, so a foreign
    // pointer is never deleted.
    void releaseScene(Scene& scene) override {
        auto it = std::find(scenes_.begin(), scenes_.end(), &scene);
        if (it == scenes_.end())
            return;
        scenes_.erase(it);
        delete static_cast<SceneImpl*>(&scene);
    }
    uint32_t getNbScenes() const override { return static_cast<uint32_t>(scenes_.size()); }
    uint32_t getHWVersion() const override { return hardwareVersion_; }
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
    HeightField* createHeightField(const HeightFieldDesc& desc) override {
        if (!StoredHeightField::Valid(desc)) {
            Report(kErrInvalidParameter, "createHeightField: invalid description");
            return nullptr;
        }
        try {
            return heightFields_.Add(desc);
        } catch (...) {
            Report(kErrOutOfMemory, "createHeightField: out of memory");
            return nullptr;
        }
    }
    bool releaseHeightField(HeightField& field) override {
        return Release(heightFields_, field, "releaseHeightField: still used by a shape");
    }
    uint32_t getNbHeightFields() const override { return heightFields_.Count(); }
    // Cooking a convex mesh keeps its hull's corners, moved inwards by Bullet's margin (at most a quarter of the
    // hull's inner radius), and that distance as the shapes' margin.
    ConvexMesh* createConvexMesh(const ConvexMeshDesc& desc) override {
        if (!StoredConvexMesh::Valid(desc)) {
            Report(kErrInvalidParameter, "createConvexMesh: invalid description");
            return nullptr;
        }
        try {
            std::vector<Vec3> given = ReadPoints(desc.points, desc.numVertices, desc.pointStrideBytes);
            // Coplanar points enclose no volume. Each is replaced by two, 0.01 m to either side of
            // the plane, so a square of four corners becomes a plate of eight corners that is 0.02
            // m thick.
            if (const std::optional<btVector3> normal = FlatNormal(given)) {
                const btVector3 half = *normal * (kFlatHullThickness * 0.5f);
                // The number is taken before the loop, because the loop appends to the same list
                // and must not treat its own additions.
                const size_t count = given.size();
                for (size_t i = 0; i < count; ++i) {
                    // A copy, since the push_back below may move the whole list.
                    const btVector3 p = ToBt(given[i]);
                    given[i] = FromBt(p + half);
                    given.push_back(FromBt(p - half));
                }
            }
            btConvexHullComputer hull;
            // The call returns how far it really moved the faces: the margin of 0.04 m, or a
            // quarter of the smallest distance from the centre to a face if that is less. A flat
            // plate has its faces 0.01 m from its centre, so they move by 0.0025 m only.
            const btScalar shrink = hull.compute(&given[0].x, static_cast<int>(sizeof(Vec3)),
                                                 static_cast<int>(given.size()), CONVEX_DISTANCE_MARGIN, 0.25f);
            // Bullet answers with a negative distance when the points make no hull that can be
            // shrunk; the negated comparison also refuses a NaN.
            if (!(shrink >= 0) || hull.vertices.size() < 1) {
                Report(kErrInvalidParameter, "createConvexMesh: the points make no hull");
                return nullptr;
            }
            std::vector<Vec3> corners;
            corners.reserve(static_cast<size_t>(hull.vertices.size()));
            for (int i = 0; i < hull.vertices.size(); ++i)
                corners.push_back(FromBt(hull.vertices[i]));
            float volume = 0;
            Vec3 centre{0, 0, 0};
            std::vector<uint32_t> triangles = HullTriangles(hull);
            // Measured on the corners as moved inwards, so the volume is that of the core without
            // the rounded margin around it.
            HullVolume(hull, triangles, &volume, &centre);
            return convexMeshes_.Add(std::move(corners), shrink, volume, centre, std::move(triangles));
        } catch (...) {
            Report(kErrOutOfMemory, "createConvexMesh: out of memory");
            return nullptr;
        }
    }
    bool releaseConvexMesh(ConvexMesh& mesh) override {
        return Release(convexMeshes_, mesh, "releaseConvexMesh: still used by a shape");
    }
    uint32_t getNbConvexMeshes() const override { return convexMeshes_.Count(); }
    TriangleMesh* createTriangleMesh(const TriangleMeshDesc& desc) override {
        if (!StoredTriangleMesh::Valid(desc)) {
            Report(kErrInvalidParameter, "createTriangleMesh: invalid description");
            return nullptr;
        }
        try {
            TriangleMesh* mesh = triangleMeshes_.Add(desc);
            const auto* stored = static_cast<const StoredTriangleMesh*>(mesh);
            auto bullet = std::make_shared<BulletTriangleMesh>();
            // Copied into btVector3, which takes 16 bytes each, and Bullet is given that size as
            // the step between points. The triangle array only refers to these vectors, so they
            // must stay as they are from here on.
            for (const Vec3& p : stored->Points())
                bullet->vertices.emplace_back(p.x, p.y, p.z);
            bullet->indices.assign(stored->Indices().begin(), stored->Indices().end());
            bullet->array = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(bullet->indices.size() / 3), bullet->indices.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(bullet->vertices.size()), &bullet->vertices[0][0],
                static_cast<int>(sizeof(btVector3)));
            bullet->shape = std::make_unique<btBvhTriangleMeshShape>(bullet->array.get(), true);
            // The shared pointer points at the shape but keeps the whole BulletTriangleMesh alive.
            // The arrays that the shape reads therefore last as long as the last ShapeImpl that
            // holds it.
            bulletMeshes_[mesh] = std::shared_ptr<btCollisionShape>(bullet, bullet->shape.get());
            return mesh;
        } catch (...) {
            Report(kErrOutOfMemory, "createTriangleMesh: out of memory");
            return nullptr;
        }
    }
    bool releaseTriangleMesh(TriangleMesh& mesh) override {
        // The Bullet shape is dropped only after the store has let the mesh go. The map is keyed
        // by address, and an entry left behind would be found for a later mesh at the same place.
        if (!Release(triangleMeshes_, mesh, "releaseTriangleMesh: still used by a shape"))
            return false;
        bulletMeshes_.erase(&mesh);
        return true;
    }
    // The Bullet shape of one of this SDK's triangle meshes (null for another's).
    std::shared_ptr<btCollisionShape> MeshShape(const TriangleMesh* mesh) const {
        auto it = bulletMeshes_.find(mesh);
        return it == bulletMeshes_.end() ? nullptr : it->second;
    }
    uint32_t getNbTriangleMeshes() const override { return triangleMeshes_.Count(); }
    using PhysicsSDK::createClothMesh;
    using PhysicsSDK::createSoftBodyMesh;
    ClothMesh* createClothMesh(const ClothMeshDesc& d) override {
        if (!ValidClothMesh(d)) {
            Report(kErrInvalidParameter, "createClothMesh: invalid description");
            return nullptr;
        }
        try {
            return clothMeshes_.Add(d.numVertices, d.pointStrideBytes, d.points, d.numTriangles, d.triangleStrideBytes,
                                    d.triangles);
        } catch (...) {
            Report(kErrOutOfMemory, "createClothMesh: out of memory");
            return nullptr;
        }
    }
    bool releaseClothMesh(ClothMesh& mesh) override {
        return Release(clothMeshes_, mesh, "releaseClothMesh: still used by a cloth");
    }
    uint32_t getNbClothMeshes() const override { return clothMeshes_.Count(); }
    SoftBodyMesh* createSoftBodyMesh(const SoftBodyMeshDesc& d) override {
        if (!ValidSoftBodyMesh(d)) {
            Report(kErrInvalidParameter, "createSoftBodyMesh: invalid description");
            return nullptr;
        }
        try {
            return softBodyMeshes_.Add(d.numVertices, d.vertexStrideBytes, d.vertices, d.numTetrahedra,
                                       d.tetrahedronStrideBytes, d.tetrahedra);
        } catch (...) {
            Report(kErrOutOfMemory, "createSoftBodyMesh: out of memory");
            return nullptr;
        }
    }
    bool releaseSoftBodyMesh(SoftBodyMesh& mesh) override {
        return Release(softBodyMeshes_, mesh, "releaseSoftBodyMesh: still used by a soft body");
    }
    uint32_t getNbSoftBodyMeshes() const override { return softBodyMeshes_.Count(); }
    bool OwnsMesh(const ClothMesh* mesh) const { return mesh && clothMeshes_.Has(*mesh); }
    bool OwnsMesh(const SoftBodyMesh* mesh) const { return mesh && softBodyMeshes_.Has(*mesh); }

    // The place in the source handed on is that of this function for all callers, so the message
    // has to name the call it is about.
    void Report(uint32_t code, const char* message) const {
        if (output_)
            output_->reportError(code, message, __FILE__, __LINE__);
    }
    // Releases a heightfield or mesh of this SDK; one a shape still uses stays, and is reported.
    template <typename Store, typename Object>
    bool Release(Store& store, Object& object, const char* stillUsed) {
        // An object that is not in the store is refused without a report, before its count is
        // read. This is what makes it harmless to hand in the mesh of another SDK.
        if (!store.Has(object))
            return false;
        if (object.getReferenceCount() != 0)
            Report(kErrInvalidOperation, stillUsed);
        return store.Remove(object);
    }

    UserAllocator* allocator_;
    UserOutputStream* output_;

private:
    // Copied when the SDK is made, so a later SetHardwareVersion counts for the next SDK and not
    // for this one.
    uint32_t hardwareVersion_ = g_hardwareVersion;
    float params_[kParamCount];
    std::vector<SceneImpl*> scenes_;
    HeightFieldStore heightFields_;
    ConvexMeshStore convexMeshes_;
    TriangleMeshStore triangleMeshes_;
    ClothMeshStore clothMeshes_;
    SoftBodyMeshStore softBodyMeshes_;
    std::unordered_map<const TriangleMesh*, std::shared_ptr<btCollisionShape>> bulletMeshes_;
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

ShapeListener* ShapeImpl::Listener() const {
    // Read from the SDK at each event, so a listener set or removed later counts at once for
    // shapes that already exist.
    return actor_.scene_.Sdk().shapeListener;
}

void ShapeImpl::setGroup(uint16_t group) {
    // A group past the matrix would shift out of the 32-bit masks. The shape keeps its old one.
    if (group >= kGroupCount)
        return;
    const uint16_t old = group_;
    group_ = group;
    // The new group must be stored by now, since the filter reads group_. Pairs it no longer
    // allows are gone before the listener is told.
    actor_.scene_.RefilterPairs();
    if (ShapeListener* listener = Listener(); listener && old != group)
        listener->onShapeGroupChanged(*this, old);
}

Mat34 ShapeImpl::getGlobalPose() const {
    return MultiplyPose(actor_.getGlobalPose(), localPose_);
}

void ShapeImpl::setLocalPose(const Mat34& pose) {
    localPose_ = pose;
    // The stored description is what saveToDesc gives back, so it has to follow the move.
    kept_.localPose = pose;
    actor_.ShapeMoved(*this);
}

void ActorImpl::ShapeMoved(const ShapeImpl& shape) {
    if (compound_) {
        // The last argument has the compound work out its bounds again at once; without that the
        // broadphase would go by the old size.
        compoundShape_->updateChildTransform(static_cast<int>(shape.child_), ChildPose(shape), true);
        return;
    }
    // A lone plane is not carried at its local pose: createActor leaves offset_ at the identity
    // for it.
    if (shape.type_ == kShapePlane)
        return;
    // A lone shape is the body itself: the body moves so that the actor stays where it is.
    const Mat34 pose = getGlobalPose();
    // The actor's pose was read with the old offset and is set again with the new one. For an
    // actor at x = 10 whose shape moves from local x = 0 to 2, the body goes from 10 to 12, and
    // getGlobalPose still answers 12 - 2 = 10.
    offset_ = shape.localPose_;
    inverseOffset_ = FromBt(ToBt(offset_).inverse());
    setGlobalPose(pose);
}

void ShapeImpl::getWorldBounds(Vec3& min, Vec3& max) const {
    // A plane has no end, so its box spans the whole float range and passes each test in
    // overlapAABBShapes.
    if (type_ == kShapePlane) {
        min = {-3.402823466e+38f, -3.402823466e+38f, -3.402823466e+38f};
        max = {3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
        return;
    }
    btVector3 lo, hi;
    collision_->getAabb(ToBt(getGlobalPose()), lo, hi);
    min = FromBt(lo);
    max = FromBt(hi);
}

// Makes collision_ or sets the reason, which createActor reports. The comparisons are written as
// !(x > 0), which refuses a NaN together with zero and negative sizes.
bool ShapeImpl::Build(const ShapeDesc& desc, const char** reason) {
    switch (desc.type) {
    case kShapeBox:
        if (!(desc.dimensions.x > 0 && desc.dimensions.y > 0 && desc.dimensions.z > 0)) {
            *reason = "createActor: box dimensions must be positive";
            return false;
        }
        // Bullet's box takes half extents, as the description does, so the numbers go over
        // unchanged.
        collision_ = std::make_unique<btBoxShape>(btVector3(desc.dimensions.x, desc.dimensions.y, desc.dimensions.z));
        return true;
    case kShapeSphere:
        if (!(desc.radius > 0)) {
            *reason = "createActor: sphere radius must be positive";
            return false;
        }
        collision_ = std::make_unique<btSphereShape>(desc.radius);
        return true;
    case kShapeCapsule:
        if (!(desc.radius > 0) || !(desc.height >= 0)) {
            *reason = "createActor: capsule radius must be positive and its height not negative";
            return false;
        }
        // The axis is z and the height is the distance between the centres of the caps: radius 0.5
        // and height 1 make a capsule 2 long.
        collision_ = std::make_unique<btCapsuleShapeZ>(desc.radius, desc.height);
        return true;
    case kShapePlane: {
        const btVector3 n(desc.planeNormal.x, desc.planeNormal.y, desc.planeNormal.z);
        if (!(n.length2() > 0)) {
            *reason = "createActor: plane normal must not be zero";
            return false;
        }
        // The distance is taken along the normalized normal: a normal of (0, 2, 0) with planeD 4
        // is the plane y = 4.
        collision_ = std::make_unique<btStaticPlaneShape>(n.normalized(), desc.planeD);
        return true;
    }
    case kShapeHeightfield:
        return BuildHeightField(desc, reason);
    case kShapeConvex: {
        const auto* mesh = static_cast<const StoredConvexMesh*>(desc.convexMesh);
        if (!mesh) {
            *reason = "createActor: convex shape without a convex mesh";
            return false;
        }
        auto hull = std::make_unique<btConvexHullShape>(&mesh->Points()[0].x, static_cast<int>(mesh->Points().size()),
                                                        static_cast<int>(sizeof(Vec3)));
        // The mesh's corners were moved inwards by just this distance when it was made, and Bullet
        // adds the margin outwards again. Any other value here would make the body too small or
        // too large.
        hull->setMargin(mesh->Margin());
        collision_ = std::move(hull);
        Use(desc);
        return true;
    }
    case kShapeWheel:
        // No solid: the wheel is its action's ray (bullet_wheel.cpp).
        collision_ = std::make_shared<btEmptyShape>();
        return true;
    case kShapeMesh:
        // Asks the SDK for the shape already built with the mesh, so many actors over one mesh
        // share a single bounding-volume tree. A mesh of another SDK is not found and is refused
        // below.
        collision_ = desc.triangleMesh ? actor_.scene_.Sdk().MeshShape(desc.triangleMesh) : nullptr;
        if (!collision_) {
            *reason = "createActor: mesh shape without a triangle mesh of this runtime";
            return false;
        }
        Use(desc);
        return true;
    default:
        *reason = "createActor: shape type not supported by this runtime";
        return false;
    }
}

bool ShapeImpl::BuildHeightField(const ShapeDesc& desc, const char** reason) {
    auto* field = static_cast<StoredHeightField*>(desc.heightField);
    if (!field) {
        *reason = "createActor: heightfield shape without a heightfield";
        return false;
    }
    // The grid lies in the shape's xz plane with y up: sample (r, c) stands at x = r * rowScale
    // and z = c * columnScale and has the vertex number r * columns + c.
    const uint32_t rows = field->getNbRows(), columns = field->getNbColumns();
    vertices_.reserve(size_t(rows) * columns);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            vertices_.emplace_back(r * desc.rowScale, field->getSample(r, c).height * desc.heightScale,
                                   c * desc.columnScale);
    // Two triangles per cell, split along the diagonal its first sample chooses, wound so that +y is up.
    auto add = [&](uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, uint8_t material) {
        // A hole is a triangle that is not added at all, so bodies and rays pass through it. A
        // holeMaterial of 0 means that the field has no holes, so triangles of material 0 stay
        // solid.
        if (desc.holeMaterial != 0 && material == desc.holeMaterial)
            return;
        // With 4 columns, sample (1, 2) is vertex 1 * 4 + 2 = 6. The material is added together
        // with the three indices to keep the two lists in step.
        indices_.push_back(static_cast<int>(r0 * columns + c0));
        indices_.push_back(static_cast<int>(r1 * columns + c1));
        indices_.push_back(static_cast<int>(r2 * columns + c2));
        triangleMaterials_.push_back(material);
    };
    // Cells lie between samples, so there is one fewer each way: 3 rows of 4 samples make 2 * 3 =
    // 6 cells and 12 triangles. Writing r + 1 < rows rather than r < rows - 1 keeps an empty field
    // from wrapping around.
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const HeightFieldSample s = field->getSample(r, c);
            // With the flag the cell is cut from (r, c) to (r + 1, c + 1), without it from (r + 1,
            // c) to (r, c + 1). The two materials belong to the two halves in the order in which
            // they are added.
            if (s.tessFlag) {
                add(r, c, r + 1, c + 1, r + 1, c, s.materialIndex0);
                add(r, c, r, c + 1, r + 1, c + 1, s.materialIndex1);
            } else {
                add(r, c, r, c + 1, r + 1, c, s.materialIndex0);
                add(r + 1, c, r, c + 1, r + 1, c + 1, s.materialIndex1);
            }
        }
    // Comes before the exit for a field of holes: such a shape is made over the field as well and
    // has to be counted on it.
    Use(desc);
    if (indices_.empty()) {
        // All holes: a shape that meets nothing.
        collision_ = std::make_unique<btCompoundShape>();
        return true;
    }
    // Refers to the two vectors just filled, which are not touched again after this.
    mesh_ = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(indices_.size() / 3), indices_.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(vertices_.size()), &vertices_[0][0], static_cast<int>(sizeof(btVector3)));
    collision_ = std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
    return true;
}

ActorImpl::~ActorImpl() = default;

Scene& ActorImpl::getScene() const {
    return scene_;
}

Vec3 ActorImpl::getAngularMomentum() const {
    if (!dynamic_)
        return {0, 0, 0};
    // Bullet stores the inverse tensor, so the momentum needs it inverted once more. A kinematic
    // body has the zero matrix here, which is what the test below catches.
    const btMatrix3x3& inverse = body_->getInvInertiaTensorWorld();
    // A body without rotational inertia (infinite) has no angular momentum to report.
    if (inverse.determinant() == 0)
        return {0, 0, 0};
    return FromBt(inverse.inverse() * body_->getAngularVelocity());
}

float ActorImpl::computeKineticEnergy() const {
    if (!dynamic_)
        return 0.0f;
    const Vec3 l = getAngularMomentum();
    const btVector3 w = body_->getAngularVelocity();
    // Half of m v squared plus half of the angular velocity times the angular momentum. A mass of
    // 2 at 3 m/s without rotation has 0.5 * 2 * 9 = 9.
    return 0.5f * mass_ * body_->getLinearVelocity().length2() + 0.5f * w.dot(btVector3(l.x, l.y, l.z));
}

void ActorImpl::raiseActorFlag(uint32_t flag) {
    actorFlags_ |= flag;
    // Pairs that Bullet already holds with this actor are thrown out, or their old contacts would
    // go on.
    if (flag & kActorFlagDisableCollision)
        scene_.RefilterPairs();
}

// Kinematic bodies have no mass for the solver and follow their pose; a body without gravity floats.
void ActorImpl::SetBodyFlags(uint32_t flags) {
    if (!dynamic_)
        return;
    // Only bits that really change are acted on, so setting a flag twice does not take the body
    // out of the world and back for nothing.
    const uint32_t changed = flags ^ bodyFlags_;
    // Stored before the changes are carried out, because setMass further down returns early while
    // bodyFlags_ still says kinematic.
    bodyFlags_ = flags;
    if (changed & kBodyFlagDisableGravity) {
        if (flags & kBodyFlagDisableGravity) {
            // Both lines are needed. The flag keeps the world from giving the body its gravity
            // again when it is added or when the world's gravity changes, and the second line
            // removes the gravity the body has stored already.
            body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body_->setGravity(btVector3(0, 0, 0));
        } else {
            body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            body_->setGravity(scene_.WorldRef().getGravity());
        }
    }
    if (changed & kBodyFlagKinematic) {
        if (flags & kBodyFlagKinematic) {
            body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body_->setMassProps(0, btVector3(0, 0, 0));
            body_->setLinearVelocity(btVector3(0, 0, 0));
            body_->setAngularVelocity(btVector3(0, 0, 0));
            // A kinematic body is moved from outside and may stand still for long. If it fell
            // asleep, what rests on it could sleep as well and miss its next move.
            body_->setActivationState(DISABLE_DEACTIVATION);
        } else {
            body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            // Gives the body back the mass and inertia that were set to 0 when it became
            // kinematic; mass_ had kept the value.
            setMass(mass_);
            // Forced, because Bullet's plain setActivationState does not leave the state that
            // disables deactivation.
            body_->forceActivationState(ACTIVE_TAG);
        }
        ReAdd();
    }
}

// The world files a body under static or dynamic when it is added: a kind change goes through removal.
void ActorImpl::ReAdd() {
    // Taking the body out also drops its broadphase pairs and their contacts, so nothing found
    // under the old kind or the old shape remains.
    scene_.WorldRef().removeRigidBody(body_.get());
    scene_.WorldRef().addRigidBody(body_.get());
}

void ActorImpl::setMass(float mass) {
    if (!dynamic_ || !(mass > 0))
        return;
    // Remembered even for a kinematic actor, whose body must stay at mass 0; the value takes
    // effect when the flag is cleared.
    mass_ = mass;
    if (bodyFlags_ & kBodyFlagKinematic)
        return;
    body_->setMassProps(mass, LocalInertia(mass));
    // setMassProps changes the inertia in the body's own axes only. The tensor in world axes,
    // which the solver and the momentum functions read, is worked out again here.
    body_->updateInertiaTensor();
}

btTransform ActorImpl::ChildPose(const ShapeImpl& shape) const {
    // The body's origin is the centre of mass, so a child is moved back by it: with the centre at
    // x = 1, a shape at x = 3 of the actor is at x = 2 of the body.
    const Vec3& c = cmassOffset_;
    return ToBt(MultiplyPose(TranslationPose(-c.x, -c.y, -c.z), shape.localPose_));
}

// Bullet's compound takes its inertia from its bounding box, so a lone shape is asked directly
// even when it sits in a compound. A sphere of mass 5 and radius 1 keeps its 2/5 * 5 * 1 = 2.
btVector3 ActorImpl::LocalInertia(float mass) const {
    btVector3 inertia(0, 0, 0);
    const btCollisionShape* root =
        compound_ && shapes_.size() > 1 ? compoundShape_.get() : shapes_[0]->collision_.get();
    root->calculateLocalInertia(mass, inertia);
    return inertia;
}

void ActorImpl::setCMassOffsetLocalPosition(const Vec3& position) {
    if (!dynamic_ || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return;
    // Has to be read before offset_ changes: it is set again below, so the actor stays in its
    // place while the body's origin moves inside it.
    const Mat34 pose = getGlobalPose();
    if (!compound_) {
        // A lone shape goes into a compound of its own, to be carried off the body's origin.
        compoundShape_ = std::make_unique<btCompoundShape>();
        compoundShape_->addChildShape(btTransform::getIdentity(), shapes_[0]->collision_.get());
        compound_ = true;
        body_->setCollisionShape(compoundShape_.get());
    }
    // ChildPose reads this field, so it must be set before the children are placed.
    cmassOffset_ = position;
    // The bounds are not worked out for each child but once after the loop, as the last argument
    // says.
    for (size_t i = 0; i < shapes_.size(); ++i)
        compoundShape_->updateChildTransform(static_cast<int>(i), ChildPose(*shapes_[i]), false);
    compoundShape_->recalculateLocalAabb();
    // From now on the offset is the move to the centre of mass alone; a lone shape's local pose,
    // which was the offset before, has passed into its child's pose.
    offset_ = TranslationPose(position.x, position.y, position.z);
    inverseOffset_ = TranslationPose(-position.x, -position.y, -position.z);
    setGlobalPose(pose);
    // The same mass about another point has another inertia, so it is computed again from the
    // shapes.
    setMass(mass_);
    // Contacts found before this carry part numbers that may have meant triangles, while now they
    // mean children. Adding the body anew lets Bullet find them afresh.
    ReAdd();
}

bool ActorImpl::updateMassFromShapes(float density, float totalMass) {
    if (!dynamic_)
        return false;
    // A total mass wins over a density. When neither is above 0, nothing changes and the answer is
    // false.
    if (totalMass > 0) {
        setMass(totalMass);
        return true;
    }
    if (!(density > 0))
        return false;
    btVector3 lo, hi;
    // The volume used with a density is that of the box around the body's shapes in its own axes,
    // so a sphere of radius 1 counts with 2 * 2 * 2 = 8.
    body_->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    setMass(density * size.x() * size.y() * size.z());
    return true;
}

void ActorImpl::ApplyAt(const btVector3& force, const btVector3& relative, ForceMode mode, bool wakeUp) {
    // A kinematic body has no mass for Bullet, while mass_ still holds one. Without this test the
    // modes that multiply by mass_ would hand it a force.
    if (!dynamic_ || (bodyFlags_ & kBodyFlagKinematic))
        return;
    switch (mode) {
    case kForce:
        body_->applyForce(force, relative);
        break;
    case kImpulse:
    case kSmoothImpulse:
        body_->applyImpulse(force, relative);
        break;
    case kVelocityChange:
    case kSmoothVelocityChange:
        // Multiplied by the mass because Bullet divides by it again: a change of 2 m/s for a mass
        // of 4 is an impulse of 8. The acceleration below does the same with a force.
        body_->applyImpulse(force * mass_, relative);
        break;
    case kAcceleration:
        body_->applyForce(force * mass_, relative);
        break;
    }
    if (wakeUp)
        body_->activate(true);
}

// ---- Filters and the world -----------------------------------------------------------------------------------------

bool Dispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
    // The broadphase asked this when the pair was made, but a shape's flags may have changed since
    // without the pairs being filtered again, so it is asked once more before contacts are
    // computed.
    return btCollisionDispatcher::needsCollision(a, b) && scene_.GroupsCollide(a, b);
}

bool Dispatcher::needsResponse(const btCollisionObject* a, const btCollisionObject* b) {
    return btCollisionDispatcher::needsResponse(a, b) && !scene_.NoResponse(a, b);
}

void World::performDiscreteCollisionDetection() {
    // Bullet calls this in each sub-step before it solves. Points of children that must not touch
    // go first, so that the modify sink is not asked about a pair that has no contact left.
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    scene_.DropUnpairedChildContacts();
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
    // The world's user info is the scene that was handed over when this callback was registered.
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
    // All groups collide with each other until told otherwise.
    std::fill(std::begin(collides_), std::end(collides_), 0xFFFFFFFFu);
    // Bullet's plain configuration has no algorithms for soft bodies against rigid ones; this one
    // adds them.
    config_ = std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>();
    dispatcher_ = std::make_unique<Dispatcher>(config_.get(), *this);
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<World>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get(), *this);
    world_->getPairCache()->setOverlapFilterCallback(&filter_);
    // The last argument asks for the call after each sub-step and not before it, when the solver's
    // impulses are known.
    world_->setInternalTickCallback(TickCallback, this, false);
    softs_ = std::make_unique<SoftSet>(*world_);
    fluids_ = std::make_unique<FluidSet>(*this, *world_);
    setGravity(desc.gravity);
    // Material 0 exists from the start and is what MaterialValues falls back on. The first one
    // made by createMaterial gets index 1.
    materials_.push_back(std::make_unique<MaterialImpl>(0, MaterialDesc{}));
}

// Takes things down against the direction in which they refer to each other: fluids and soft
// bodies use the world, joints hold bodies, wheel actions hold shapes, and the world holds its
// solver, broadphase and dispatcher. Changing the order would leave one of them with a pointer to
// something already freed.
SceneImpl::~SceneImpl() {
    fluids_.reset();
    softs_.reset();
    for (auto& joint : joints_)
        world_->removeConstraint(joint->constraint_.get());
    joints_.clear();
    for (ActorImpl* actor : actors_) {
        // The actions belong to the actor, while the world has only their addresses, so they are
        // taken out before the actor is deleted.
        for (const auto& wheel : actor->wheels_)
            world_->removeAction(wheel.get());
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
        // For groups 2 and 5 this sets bit 5 of row 2 and bit 2 of row 5.
        collides_[group1] |= 1u << group2;
        collides_[group2] |= 1u << group1;
    } else {
        collides_[group1] &= ~(1u << group2);
        collides_[group2] &= ~(1u << group1);
    }
    // Only switching off leaves pairs in the cache that should not be there, and a call that
    // changes nothing costs no walk over them.
    if (was && !enable)
        RefilterPairs();
}

// Drops the broadphase pairs that the group matrix no longer lets collide (with their manifolds); pairs that it
// newly allows are found again by the broadphase.
void SceneImpl::RefilterPairs() {
    struct Refilter final : btOverlapCallback {
        explicit Refilter(SceneImpl& scene) : scene(scene) {}
        bool processOverlap(btBroadphasePair& pair) override {
            // Returning true tells the cache to remove the pair. The dispatcher is passed along so
            // that the pair's algorithm and manifold are freed with it.
            return !scene.GroupsCollide(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject),
                                        static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject));
        }
        SceneImpl& scene;
    } refilter(*this);
    world_->getPairCache()->processAllOverlappingPairs(&refilter, dispatcher_.get());
}

// Checks the description, builds the shapes, chooses between a bare shape and a compound, makes
// the body and adds it to the world. Until the end the actor is held by a unique pointer, so a
// refusal on the way frees the shapes made so far and gives back their counts on meshes.
Actor* SceneImpl::createActor(const ActorDesc& desc) {
    if (desc.shapes.empty()) {
        Report("createActor: an actor needs a shape");
        return nullptr;
    }
    for (const ShapeDesc& shape : desc.shapes)
        if (shape.group >= kGroupCount) {
            Report("createActor: collision group out of range");
            return nullptr;
        }
    // Also refuses a NaN. Zero is refused because Bullet reads it as a static body.
    if (desc.body && !(desc.body->mass > 0.0f)) {
        Report("createActor: a dynamic actor needs a positive mass");
        return nullptr;
    }
    try {
        auto actor = std::make_unique<ActorImpl>(*this, nextSerial_++);
        for (size_t i = 0; i < desc.shapes.size(); ++i) {
            if (desc.body && (desc.shapes[i].type == kShapePlane || desc.shapes[i].type == kShapeHeightfield)) {
                Report("createActor: planes and heightfields are static");
                return nullptr;
            }
            // Bullet has no inertia for a triangle mesh that moves freely; a kinematic one is
            // moved by its pose and needs none.
            if (desc.body && desc.shapes[i].type == kShapeMesh && !(desc.body->flags & kBodyFlagKinematic)) {
                Report("createActor: triangle meshes are static or kinematic");
                return nullptr;
            }
            auto shape = std::make_unique<ShapeImpl>(*actor, desc.shapes[i], static_cast<uint32_t>(i));
            const char* reason = nullptr;
            if (!shape->Build(desc.shapes[i], &reason)) {
                Report(reason);
                return nullptr;
            }
            actor->shapes_.push_back(std::move(shape));
            actor->shapePointers_.push_back(actor->shapes_.back().get());
        }
        // A dynamic body turns about the centre of mass of its shapes. A lone shape centred on it is the body
        // itself; otherwise the shapes go into a compound around the centre.
        bool offCentre = false;
        if (desc.body) {
            actor->cmassOffset_ = MassCentre(desc.shapes);
            // What the centre is compared with: a lone shape's own position, else the actor's
            // origin. A lone box at local (0, 1, 0) has its centre right there and stays a bare
            // shape, while a convex mesh whose centre is 0.3 m off its origin goes into a
            // compound.
            const Vec3 origin = actor->shapes_.size() == 1 ? desc.shapes[0].localPose.t : Vec3{0, 0, 0};
            const btVector3 away = ToBt(actor->cmassOffset_) - ToBt(origin);
            // The limit is on the squared distance, so it stands for a millionth of a metre.
            offCentre = away.length2() > 1e-12f;
            if (!offCentre)
                actor->cmassOffset_ = origin;
        }
        btCollisionShape* root;
        if (offCentre) {
            actor->offset_ = TranslationPose(actor->cmassOffset_.x, actor->cmassOffset_.y, actor->cmassOffset_.z);
            actor->inverseOffset_ =
                TranslationPose(-actor->cmassOffset_.x, -actor->cmassOffset_.y, -actor->cmassOffset_.z);
            actor->compound_ = true;
            actor->compoundShape_ = std::make_unique<btCompoundShape>();
            for (const auto& shape : actor->shapes_)
                actor->compoundShape_->addChildShape(actor->ChildPose(*shape), shape->collision_.get());
            root = actor->compoundShape_.get();
        } else if (actor->shapes_.size() == 1 && actor->shapes_[0]->type_ != kShapePlane) {
            // One shape: the body sits at the shape's pose, so a heightfield keeps its triangle numbers for contacts.
            root = actor->shapes_[0]->collision_.get();
            // The shape's local pose, turned as well as moved, is carried by the body itself;
            // nothing is left over for a compound.
            actor->offset_ = desc.shapes[0].localPose;
            actor->inverseOffset_ = FromBt(ToBt(actor->offset_).inverse());
        } else if (actor->shapes_.size() == 1) {
            // A lone plane: offset_ stays the identity, and the body's pose is the actor's.
            root = actor->shapes_[0]->collision_.get();
        } else {
            // Several shapes that are static or already balanced on the actor's origin. The
            // children keep their local poses, and offset_ stays the identity.
            actor->compound_ = true;
            actor->compoundShape_ = std::make_unique<btCompoundShape>();
            for (const auto& shape : actor->shapes_)
                actor->compoundShape_->addChildShape(ToBt(shape->localPose_), shape->collision_.get());
            root = actor->compoundShape_.get();
        }
        actor->dynamic_ = desc.body != nullptr;
        actor->mass_ = desc.body ? desc.body->mass : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (desc.body)
            inertia = actor->LocalInertia(actor->mass_);
        btRigidBody::btRigidBodyConstructionInfo info(actor->mass_, nullptr, root, inertia);
        // The description gives the actor's pose, and the body starts at that pose times the
        // offset, as getGlobalPose will undo it later.
        info.m_startWorldTransform = ToBt(MultiplyPose(desc.globalPose, actor->offset_));
        if (desc.body) {
            info.m_linearDamping = desc.body->linearDamping;
            info.m_angularDamping = desc.body->angularDamping;
        }
        actor->body_ = std::make_unique<btRigidBody>(info);
        // Bullet calls the contact-added hook only for bodies with this flag. Without it
        // MaterialContact would not be asked about this body's contacts.
        actor->body_->setCollisionFlags(actor->body_->getCollisionFlags() |
                                        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // The way back from a Bullet object to its actor, which ActorOf and all the callbacks
        // depend on.
        actor->body_->setUserPointer(actor.get());
        // One trigger shape makes the whole actor a trigger, its other shapes included.
        for (const auto& shape : actor->shapes_)
            actor->trigger_ = actor->trigger_ || (shape->flags_ & kTriggerEnable) != 0;
        if (actor->trigger_)
            actor->body_->setCollisionFlags(actor->body_->getCollisionFlags() |
                                            btCollisionObject::CF_NO_CONTACT_RESPONSE);
        actor->group_ = desc.group;
        actor->actorFlags_ = desc.flags;
        actor->name_ = desc.name;
        actor->userData = desc.userData;
        actors_.push_back(actor.get());
        // Bullet may call the group filter for the new body right here, so the user pointer, the
        // trigger mark and the actor flags have to be in place before this line.
        world_->addRigidBody(actor->body_.get());
        for (const auto& shape : actor->shapes_)
            if (shape->type_ == kShapeWheel) {
                actor->wheels_.push_back(MakeWheelAction(*shape));
                world_->addAction(actor->wheels_.back().get());
            }
        if (desc.body) {
            actor->body_->setLinearVelocity(
                btVector3(desc.body->linearVelocity.x, desc.body->linearVelocity.y, desc.body->linearVelocity.z));
            actor->body_->setAngularVelocity(
                btVector3(desc.body->angularVelocity.x, desc.body->angularVelocity.y, desc.body->angularVelocity.z));
            // Comes last on purpose. It takes a kinematic body out of the world and puts it back,
            // so the body must already be in there, and it clears the velocities just set, which a
            // kinematic body must not keep.
            actor->SetBodyFlags(desc.body->flags);
        }
        return actor.release();
    } catch (...) {
        sdk_.Report(kErrOutOfMemory, "createActor: out of memory");
        return nullptr;
    }
}

void SceneImpl::releaseActor(Actor& actor) {
    auto* impl = static_cast<ActorImpl*>(&actor);
    // Looked up by address first, so an actor of another scene or one already released is ignored
    // and not touched.
    auto it = std::find(actors_.begin(), actors_.end(), impl);
    if (it == actors_.end())
        return;
    actors_.erase(it);
    // Soft bodies and fluids may refer to this actor, so they let go of it while it still exists.
    softs_->ForgetBody(impl->body_.get());
    fluids_->ForgetActor(*impl);
    // Its joints go first: their constraints hold its body.
    for (auto j = joints_.begin(); j != joints_.end();) {
        if ((*j)->actors_[0] == impl || (*j)->actors_[1] == impl) {
            world_->removeConstraint((*j)->constraint_.get());
            j = joints_.erase(j);
        } else {
            ++j;
        }
    }
    // A released actor ends no touch: its pairs are forgotten.
    for (auto i = touchingActors_.begin(); i != touchingActors_.end();) {
        if (i->second.first == impl || i->second.second == impl) {
            touching_.erase(i->first);
            i = touchingActors_.erase(i);
        } else {
            ++i;
        }
    }
    // A key holds one serial in its upper and one in its lower 32 bits, and the actor may be in
    // either half depending on its age.
    for (auto i = ignored_.begin(); i != ignored_.end();)
        i = (*i >> 32 == impl->serial_ || (*i & 0xFFFFFFFFu) == impl->serial_) ? ignored_.erase(i) : std::next(i);
    // Nor is it in or around a trigger any more (no leaving is reported for it).
    triggerContents_.erase(impl);
    for (auto& [trigger, inside] : triggerContents_)
        inside.erase(std::remove(inside.begin(), inside.end(), impl), inside.end());
    for (const auto& wheel : impl->wheels_)
        world_->removeAction(wheel.get());
    world_->removeRigidBody(impl->body_.get());
    // Deletes the shapes too, which tell the shape listener and give back their counts on
    // heightfields and meshes.
    delete impl;
}

// ---- Joints --------------------------------------------------------------------------------------------------------

bool UnitVector(const Vec3& v) {
    // Allows a length from 0.999 to 1.001. A NaN or an infinite part makes the length not finite
    // and is refused.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return std::isfinite(length) && std::fabs(length - 1.0f) < 1e-3f;
}

// The joint's frame (columns: the first, second and third axis) at the anchor, in a body's own frame.
btTransform FrameIn(const btRigidBody& body, const btVector3& anchor, const btVector3& first, const btVector3& second) {
    // Right-handed and of unit length only because the two given axes are unit vectors at right
    // angles, which createJoint checks beforehand.
    const btVector3 third = first.cross(second);
    btMatrix3x3 basis(first.x(), second.x(), third.x(), first.y(), second.y(), third.y(), first.z(), second.z(),
                      third.z());
    // The frame is put together in world space and then seen from the body. Both bodies of a joint
    // get the same world frame, so the joint starts with all its angles at zero.
    return body.getWorldTransform().inverse() * btTransform(basis, anchor);
}

Joint* SceneImpl::createJoint(const JointDesc& desc) {
    auto* a = static_cast<ActorImpl*>(desc.actors[0]);
    auto* b = static_cast<ActorImpl*>(desc.actors[1]);
    // Compares addresses and reads nothing from the actor, so it must come before any use of the
    // pointer's fields in the test below.
    auto ours = [&](ActorImpl* actor) { return std::find(actors_.begin(), actors_.end(), actor) != actors_.end(); };
    if (!a || !ours(a) || !a->dynamic_ || (b && (!ours(b) || b == a))) {
        Report("createJoint: the first actor must be a dynamic actor of this scene, the second another of it");
        return nullptr;
    }
    const btVector3 axis = ToBt(desc.axis), normal = ToBt(desc.normal);
    if (!UnitVector(desc.axis) || !UnitVector(desc.normal) || std::fabs(axis.dot(normal)) > 1e-3f) {
        Report("createJoint: axis and normal must be unit vectors at right angles");
        return nullptr;
    }
    const float limits[4] = {desc.twistLow, desc.twistHigh, desc.swing1, desc.swing2};
    for (float limit : limits) {
        if (!std::isfinite(limit)) {
            Report("createJoint: limits must be finite");
            return nullptr;
        }
    }
    btRigidBody& bodyA = *a->body_;
    // Without a second actor the joint holds on to Bullet's fixed body, which stands for the
    // world.
    btRigidBody& bodyB = b ? *b->body_ : btTypedConstraint::getFixedBody();
    const btVector3 anchor = ToBt(desc.anchor);
    auto joint = std::make_unique<JointImpl>();
    switch (desc.type) {
        case kJointRevolute: {
            // Bullet hinges about the frame's third axis.
            const btVector3 binormal = axis.cross(normal);
            // With the normal first and axis x normal second, the third axis is the joint's own
            // axis again: for the axis z and the normal x the second is z x x = y, and x x y = z.
            auto hinge = std::make_unique<btHingeConstraint>(bodyA, bodyB, FrameIn(bodyA, anchor, normal, binormal),
                                                             FrameIn(bodyB, anchor, normal, binormal));
            hinge->setLimit(desc.twistLow, desc.twistHigh);
            joint->constraint_ = std::move(hinge);
            break;
        }
        case kJointSpherical: {
            // Twist about the frame's first axis, swing in a cone around it.
            auto cone = std::make_unique<btConeTwistConstraint>(bodyA, bodyB, FrameIn(bodyA, anchor, axis, normal),
                                                                FrameIn(bodyB, anchor, axis, normal));
            // The cone joint knows only a twist that is equal both ways, so the larger of the two
            // sides is taken: limits of -0.2 and 0.5 allow 0.5 in each direction.
            const float twist = std::max(std::fabs(desc.twistLow), std::fabs(desc.twistHigh));
            // swing1 is given for both swing directions, which makes a round cone.
            cone->setLimit(desc.swing1, desc.swing1, twist);
            joint->constraint_ = std::move(cone);
            break;
        }
        case kJointD6: {
            auto six = std::make_unique<btGeneric6DofSpring2Constraint>(
                bodyA, bodyB, FrameIn(bodyA, anchor, axis, normal), FrameIn(bodyB, anchor, axis, normal));
            // Equal lower and upper limits lock an axis in Bullet, so the anchor points stay
            // together and only rotation is left.
            six->setLinearLowerLimit(btVector3(0, 0, 0));
            six->setLinearUpperLimit(btVector3(0, 0, 0));
            // The first angle is the twist with its own two limits; the two swings are symmetric
            // about zero.
            six->setAngularLowerLimit(btVector3(desc.twistLow, -desc.swing1, -desc.swing2));
            six->setAngularUpperLimit(btVector3(desc.twistHigh, desc.swing1, desc.swing2));
            joint->constraint_ = std::move(six);
            break;
        }
        default:
            Report("createJoint: joint type not supported by this runtime");
            return nullptr;
    }
    joint->type_ = desc.type;
    joint->actors_[0] = a;
    joint->actors_[1] = b;
    joint->name_ = desc.name;
    joint->userData = desc.userData;
    // The second argument switches off collisions between the two joined bodies, which often
    // overlap at the joint.
    world_->addConstraint(joint->constraint_.get(), true);
    // A sleeping body would not react to the new constraint until something else woke it.
    bodyA.activate(true);
    if (b)
        b->body_->activate(true);
    joints_.push_back(std::move(joint));
    return joints_.back().get();
}

void SceneImpl::releaseJoint(Joint& joint) {
    auto it = std::find_if(joints_.begin(), joints_.end(), [&](const auto& j) { return j.get() == &joint; });
    if (it == joints_.end())
        return;
    world_->removeConstraint((*it)->constraint_.get());
    joints_.erase(it);
}

bool ActorImpl::isGroupSleeping() const {
    // Walks the actors joined to this one; every dynamic one must sleep.
    std::vector<const ActorImpl*> group{this};
    // The list grows while it is read, so it is walked by index. An actor already in it is not
    // added again, which ends the walk when joints form a loop. For A joined to B and B to C,
    // asking A goes on to C, and one of them awake makes the answer false.
    for (size_t i = 0; i < group.size(); ++i) {
        if (group[i]->dynamic_ && !group[i]->isSleeping())
            return false;
        for (const auto& joint : scene_.Joints()) {
            for (int side = 0; side < 2; ++side) {
                const ActorImpl* other = joint->actors_[1 - side];
                if (joint->actors_[side] == group[i] && other &&
                    std::find(group.begin(), group.end(), other) == group.end())
                    group.push_back(other);
            }
        }
    }
    return true;
}

// ---- Queries -------------------------------------------------------------------------------------------------------

// Far enough for any ray of the layer; keeps the end point finite.
constexpr float kLongestRay = 1.0e6f;

// Triggers are invisible to the queries. A kinematic actor counts as dynamic here, as it has a
// body.
bool ShapesTypeAccepts(uint32_t shapesType, const ActorImpl* actor) {
    return !actor->trigger_ && (shapesType & (actor->dynamic_ ? kDynamicShapes : kStaticShapes)) != 0;
}

uint32_t SceneImpl::raycastAllShapes(const Ray& ray, UserRaycastReport& report, uint32_t shapesType, uint32_t groups,
                                     float maxDist, uint32_t) {
    struct Collector final : btCollisionWorld::RayResultCallback {
        // A quick test for the whole actor. It can let through a compound in which only some
        // shapes are in the wanted groups, so each hit is tested again below.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const ActorImpl* actor = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return actor && (actor->GroupMask() & groups) && ShapesTypeAccepts(shapesType, actor);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            const ActorImpl* actor = ActorOf(r.m_collisionObject);
            int triangle = -1;
            ShapeImpl* shape =
                actor->ShapeForPart(r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1, &triangle);
            if (!(groups >> shape->group_ & 1u))
                return m_closestHitFraction;
            // Some of Bullet's shapes report the normal in their own frame; it is turned by the
            // body's rotation then, without its position.
            const btVector3 normal = normalInWorldSpace
                                         ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            hits->push_back({shape, r.m_hitFraction * length, normal.normalized(), shape->MaterialAt(triangle),
                             static_cast<uint32_t>(triangle < 0 ? 0 : triangle), static_cast<uint32_t>(hits->size())});
            return m_closestHitFraction;  // stays 1: every hit along the ray
        }
        struct Hit {
            ShapeImpl* shape;
            float distance;
            btVector3 normal;
            uint16_t material;
            uint32_t face;
            uint32_t order;  // in the order Bullet reported them
        };
        uint32_t groups = 0, shapesType = 0;
        float length = 0;
        std::vector<Hit>* hits = nullptr;
    } collector;
    // Also turns away a NaN, which would otherwise become the end point of the ray.
    if (!(maxDist > 0))
        return 0;
    // The hits gather in a list kept by the thread between rays, so that a ray allocates nothing once the list has
    // grown; a ray cast from inside a report (the list in use) gathers in one of its own.
    thread_local std::vector<Collector::Hit> kept;
    thread_local bool keptInUse = false;
    std::vector<Collector::Hit> own;
    const bool useKept = !keptInUse;
    std::vector<Collector::Hit>& hits = useKept ? kept : own;
    hits.clear();
    keptInUse = true;
    // Frees the thread's list on each way out, including a report that throws. A nested ray has
    // `active` false, so it does not give away the list that the outer ray is still reading.
    struct Release {
        bool active;
        ~Release() {
            if (active)
                keptInUse = false;
        }
    } release{useKept};
    collector.hits = &hits;
    collector.groups = groups;
    collector.shapesType = shapesType;
    // Hits come as a fraction of this length. The direction is used as given, so distances are in
    // metres only for a unit direction.
    collector.length = std::min(maxDist, kLongestRay);
    // Rays meet convex meshes at their surface: the default cast stops up to millimetres short.
    collector.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    const btVector3 from(ray.orig.x, ray.orig.y, ray.orig.z);
    const btVector3 dir(ray.dir.x, ray.dir.y, ray.dir.z);
    world_->rayTest(from, from + dir * collector.length, collector);
    // Nearest first, hits at one distance in the order reported (as a stable sort, without its buffer).
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
    });
    // One hit per shape, its nearest (a mesh reports each triangle, twice on a shared edge).
    uint32_t count = 0;
    // With hits on A at 1.0 and 1.5 and on B at 2.0, the second hit on A is passed over and two
    // are reported.
    for (size_t i = 0; i < hits.size(); ++i) {
        const auto& h = hits[i];
        // Few hits per ray: a scan of the nearer ones beats a set.
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = hits[j].shape == h.shape;
        if (seen)
            continue;
        RaycastHit hit;
        hit.shape = h.shape;
        hit.distance = h.distance;
        hit.worldImpact = FromBt(from + dir * h.distance);
        hit.worldNormal = FromBt(h.normal);
        hit.materialIndex = h.material;
        hit.faceID = h.face;
        // Counted before the report answers, so the hit at which it stops is part of the result.
        ++count;
        if (!report.onHit(hit))
            break;
    }
    return count;
}

// Casts against this shape alone, without the world, so groups, flags and the trigger state play
// no part.
bool ShapeImpl::raycast(const Ray& ray, float maxDist, RaycastHit& hit) const {
    if (!(maxDist > 0))
        return false;
    const float length = std::min(maxDist, kLongestRay);
    const btVector3 from(ray.orig.x, ray.orig.y, ray.orig.z);
    const btVector3 dir(ray.dir.x, ray.dir.y, ray.dir.z);
    const btVector3 to = from + dir * length;
    const btTransform pose = ToBt(getGlobalPose());
    // A temporary object at the shape's own pose. It is not added to any world, and it serves for
    // a compound's child as well as for a lone shape.
    btCollisionObject probe;
    probe.setCollisionShape(collision_.get());
    probe.setWorldTransform(pose);
    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    closest.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), &probe, collision_.get(), pose,
                                    closest);
    if (!closest.hasHit())
        return false;
    hit.shape = const_cast<ShapeImpl*>(this);
    hit.distance = closest.m_closestHitFraction * length;
    hit.worldImpact = FromBt(from + dir * hit.distance);
    hit.worldNormal = FromBt(closest.m_hitNormalWorld.normalized());
    // The hit names the shape's own material and face 0, as no triangle is asked for here.
    hit.materialIndex = material_;
    hit.faceID = 0;
    return true;
}

uint32_t SceneImpl::overlapAABBShapes(const Vec3& min, const Vec3& max, uint32_t shapesType, uint32_t nbShapes,
                                      Shape** shapes, uint32_t activeGroups) {
    uint32_t count = 0;
    // Looks at all actors in turn without the broadphase and compares boxes only, so a shape may
    // be listed whose box meets the given one while its surface does not. Boxes that just touch
    // count.
    for (const ActorImpl* actor : actors_) {
        if (!ShapesTypeAccepts(shapesType, actor))
            continue;
        for (const auto& shape : actor->shapes_) {
            // Full: the caller's array has no more room, and the number returned is then nbShapes.
            if (count >= nbShapes)
                return count;
            if (!(activeGroups >> shape->group_ & 1u))
                continue;
            Vec3 lo, hi;
            shape->getWorldBounds(lo, hi);
            if (lo.x <= max.x && hi.x >= min.x && lo.y <= max.y && hi.y >= min.y && lo.z <= max.z && hi.z >= min.z)
                shapes[count++] = shape.get();
        }
    }
    return count;
}

// The capsule's shape at its pose, on the caller's stack: a sphere when both ends meet, else a capsule along the
// segment.
struct SweptShape {
    // Bullet's capsule lies along z with its middle at the origin, so the pose puts it at the
    // middle of the segment and turns z onto the segment's direction. From (0,0,0) to (0,0,2) it
    // is centred at z = 1, not turned, and 2 long without its caps.
    explicit SweptShape(const Capsule& capsule) : sphere(capsule.radius) {
        const btVector3 p0(capsule.p0.x, capsule.p0.y, capsule.p0.z), p1(capsule.p1.x, capsule.p1.y, capsule.p1.z);
        const btVector3 axis = p1 - p0;
        pose.setIdentity();
        pose.setOrigin((p0 + p1) * 0.5f);
        // The ends coincide and there is no direction to turn to. Shape() then returns the sphere,
        // as no capsule was made.
        if (axis.length2() < 1e-12f)
            return;
        const btVector3 z(0, 0, 1);
        const btVector3 dir = axis.normalized();
        const btVector3 cross = z.cross(dir);
        // The cross product is the axis of the turn and vanishes when the segment runs along z. It
        // needs no turn when it points up and half a turn about x when it points down. The cosine
        // is clamped because rounding can push it past 1, where acos gives NaN.
        if (cross.length2() > 1e-12f)
            pose.setRotation(btQuaternion(cross.normalized(), std::acos(std::clamp(z.dot(dir), -1.0f, 1.0f))));
        else if (dir.z() < 0)
            pose.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
        capsuleShape.emplace(capsule.radius, axis.length());
    }
    // Points into this object, which must live as long as Bullet uses the shape.
    btConvexShape* Shape() { return capsuleShape ? static_cast<btConvexShape*>(&*capsuleShape) : &sphere; }

    btTransform pose;
    btSphereShape sphere;
    std::optional<btCapsuleShapeZ> capsuleShape;
};

// The box's shape at its pose.
std::unique_ptr<btConvexShape> BoxShape(const Box& box, btTransform& pose) {
    const float(*r)[3] = box.rot;
    pose.setBasis(btMatrix3x3(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]));
    pose.setOrigin(btVector3(box.center.x, box.center.y, box.center.z));
    return std::make_unique<btBoxShape>(btVector3(box.extents.x, box.extents.y, box.extents.z));
}

uint32_t SceneImpl::linearCapsuleSweep(const Capsule& capsule, const Vec3& motion, uint32_t flags, void*,
                                       uint32_t nbHits, SweepQueryHit* hits, UserSweepReport* report,
                                       uint32_t activeGroups) {
    SweptShape swept(capsule);
    return Sweep(*swept.Shape(), swept.pose, motion, flags, nbHits, hits, report, activeGroups);
}

uint32_t SceneImpl::linearOBBSweep(const Box& box, const Vec3& motion, uint32_t flags, void*, uint32_t nbHits,
                                   SweepQueryHit* hits, UserSweepReport* report, uint32_t activeGroups) {
    btTransform start;
    std::unique_ptr<btConvexShape> swept = BoxShape(box, start);
    return Sweep(*swept, start, motion, flags, nbHits, hits, report, activeGroups);
}

bool SceneImpl::checkOverlapCapsule(const Capsule& capsule, uint32_t shapesType, uint32_t activeGroups) {
    SweptShape shape(capsule);
    return Overlaps(*shape.Shape(), shape.pose, shapesType, activeGroups);
}

bool SceneImpl::checkOverlapOBB(const Box& box, uint32_t shapesType, uint32_t activeGroups) {
    btTransform pose;
    std::unique_ptr<btConvexShape> shape = BoxShape(box, pose);
    return Overlaps(*shape, pose, shapesType, activeGroups);
}

uint32_t SceneImpl::Sweep(btConvexShape& swept, const btTransform& start, const Vec3& motion, uint32_t flags,
                          uint32_t nbHits, SweepQueryHit* hits, UserSweepReport* report, uint32_t activeGroups) {
    // Keeps the nearest accepted hit. Bullet passes on only hits no farther than the closest so
    // far, so `shape` and `face`, which are overwritten each time, end up belonging to the hit
    // that the base class has kept.
    struct Closest final : btCollisionWorld::ClosestConvexResultCallback {
        Closest(const btVector3& from, const btVector3& to) : ClosestConvexResultCallback(from, to) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const ActorImpl* actor = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return actor && (actor->GroupMask() & groups) && ShapesTypeAccepts(shapesType, actor);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            const ActorImpl* actor = ActorOf(r.m_hitCollisionObject);
            int triangle = -1;
            ShapeImpl* hitShape =
                actor->ShapeForPart(r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1, &triangle);
            // What the capsule overlaps where it starts is not a hit: the sweep goes on through it.
            if (!(groups >> hitShape->group_ & 1u) || r.m_hitFraction <= 0)
                return m_closestHitFraction;
            shape = hitShape;
            face = triangle < 0 ? 0 : static_cast<uint32_t>(triangle);
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
        }
        uint32_t groups = 0, shapesType = 0, face = 0;
        ShapeImpl* shape = nullptr;
    };
    btTransform end = start;
    // Only the position moves; the shape keeps its rotation along the way.
    end.setOrigin(start.getOrigin() + btVector3(motion.x, motion.y, motion.z));
    Closest closest(start.getOrigin(), end.getOrigin());
    closest.groups = activeGroups;
    // The two sweep bits are handed on as the type mask that ShapesTypeAccepts tests for static
    // and dynamic actors.
    closest.shapesType = flags & (kSweepStatics | kSweepDynamics);
    world_->convexSweepTest(&swept, start, end, closest);
    if (!closest.hasHit() || !closest.shape)
        return 0;
    SweepQueryHit hit;
    // A fraction of the motion: 0.25 for a motion of 4 m is a hit after 1 m.
    hit.t = closest.m_closestHitFraction;
    hit.hitShape = closest.shape;
    hit.point = FromBt(closest.m_hitPointWorld);
    hit.normal = FromBt(closest.m_hitNormalWorld.normalized());
    hit.faceID = closest.face;
    // The caller may ask with an array, with a report, with both or with neither; the count is
    // returned in each case.
    if (hits && nbHits > 0)
        hits[0] = hit;
    if (report)
        report->onEvent(1, &hit);
    return 1;
}

bool SceneImpl::Overlaps(btConvexShape& shape, const btTransform& pose, uint32_t shapesType, uint32_t activeGroups) {
    struct Touch final : btCollisionWorld::ContactResultCallback {
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const ActorImpl* actor = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            // Once something was found, the rest of the candidates are turned down to save their
            // contact tests.
            return !found && actor && (actor->GroupMask() & groups) && ShapesTypeAccepts(shapesType, actor);
        }
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int index0,
                                 const btCollisionObjectWrapper* b, int, int index1) override {
            // Bullet may list the probe as either of the two objects. The probe is a plain
            // collision object without an actor, so the side that has an actor is the other one.
            const bool otherIsA = ActorOf(a->getCollisionObject()) != nullptr;
            const ActorImpl* actor = ActorOf((otherIsA ? a : b)->getCollisionObject());
            const ShapeImpl* shape = actor->ShapeForPart(otherIsA ? index0 : index1, nullptr);
            // Bullet also reports points that are still a little apart; a distance of 0 or less
            // means touching or overlapping.
            if (point.getDistance() <= 0 && (groups >> shape->group_ & 1u))
                found = true;
            return 0;
        }
        uint32_t groups = 0, shapesType = 0;
        bool found = false;
    } touch;
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(pose);
    touch.groups = activeGroups;
    touch.shapesType = shapesType;
    world_->contactTest(&probe, touch);
    return touch.found;
}

// ---- Materials -----------------------------------------------------------------------------------------------------

// A contact slower than this (m/s) starts with the static friction, a faster one with the dynamic.
constexpr float kStaticSpeed = 0.1f;

// For 0.2 and 0.6 the modes give 0.2 (min), 0.12 (multiply), 0.6 (max) and 0.4 for the mean, which
// is also what an unknown mode gives.
float Combine(float a, float b, uint32_t mode) {
    switch (mode) {
    case kCombineMin:
        return std::min(a, b);
    case kCombineMultiply:
        return a * b;
    case kCombineMax:
        return std::max(a, b);
    default:
        return (a + b) * 0.5f;
    }
}

// Friction and restitution of each new contact point from the two shapes' materials.
bool MaterialContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int index0,
                     const btCollisionObjectWrapper* b, int, int index1) {
    const auto* x = static_cast<const ActorImpl*>(a->getCollisionObject()->getUserPointer());
    const auto* y = static_cast<const ActorImpl*>(b->getCollisionObject()->getUserPointer());
    // Not both are actors' bodies, or they are of different scenes, whose material tables differ:
    // the values Bullet worked out stay.
    if (!x || !y || &x->scene_ != &y->scene_)
        return false;
    // A compound's child wrapper carries the child index; a mesh's the triangle index.
    int t0 = -1, t1 = -1;
    const ShapeImpl* s0 = x->ShapeForPart(x->compound_ ? a->m_index : index0, &t0);
    const ShapeImpl* s1 = y->ShapeForPart(y->compound_ ? b->m_index : index1, &t1);
    const MaterialDesc& m0 = x->scene_.MaterialValues(s0->MaterialAt(t0));
    const MaterialDesc& m1 = y->scene_.MaterialValues(s1->MaterialAt(t1));
    // The speed of the body's material at the contact, its spin included. The arm runs from the
    // body's origin, which is its centre of mass.
    const btVector3 v0 = static_cast<const btRigidBody*>(a->getCollisionObject())
                             ->getVelocityInLocalPoint(point.getPositionWorldOnA() -
                                                       a->getCollisionObject()->getWorldTransform().getOrigin());
    const btVector3 v1 = static_cast<const btRigidBody*>(b->getCollisionObject())
                             ->getVelocityInLocalPoint(point.getPositionWorldOnB() -
                                                       b->getCollisionObject()->getWorldTransform().getOrigin());
    const bool resting = (v0 - v1).length() < kStaticSpeed;
    // Where the two materials ask for different modes, the one with the larger number wins, so the
    // result does not depend on the order of the bodies.
    const uint32_t frictionMode = std::max(m0.frictionCombineMode, m1.frictionCombineMode);
    point.m_combinedFriction = resting ? Combine(m0.staticFriction, m1.staticFriction, frictionMode)
                                       : Combine(m0.dynamicFriction, m1.dynamicFriction, frictionMode);
    point.m_combinedRestitution = Combine(m0.restitution, m1.restitution,
                                          std::max(m0.restitutionCombineMode, m1.restitutionCombineMode));
    return true;
}

void SceneImpl::DropUnpairedChildContacts() {
    // The pair filter lets two actors meet when any shape of one collides with any shape of the other; the shapes
    // themselves collide only when their own groups do (a vehicle's chassis rests on the terrain, its convex wheels
    // pass through it). A compound's contact point names its child: the points of children that must not touch go
    // before the solver or the contact reports see them.
    const int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const ActorImpl* a = ActorOf(manifold->getBody0());
        const ActorImpl* b = ActorOf(manifold->getBody1());
        // Two lone shapes need no second look: GroupsCollide has already decided on just that
        // pair.
        if (!a || !b || !(a->compound_ || b->compound_))
            continue;
        // From the last point to the first, because Bullet fills the place of a removed point with
        // the last one. Going forwards would skip the point moved in.
        for (int p = manifold->getNumContacts() - 1; p >= 0; --p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            // A lone shape gets -1, as its index here is a triangle and not a child; ShapeForPart
            // then gives its only shape.
            const ShapeImpl* s0 = a->ShapeForPart(a->compound_ ? point.m_index0 : -1, nullptr);
            const ShapeImpl* s1 = b->ShapeForPart(b->compound_ ? point.m_index1 : -1, nullptr);
            if (!getGroupCollisionFlag(s0->group_, s1->group_) ||
                ((s0->flags_ | s1->flags_) & kShapeFlagDisableCollision))
                manifold->removeContactPoint(p);
        }
    }
}

void SceneImpl::AskModify() {
    // The answers are good for one sub-step. They are cleared even without a sink, so nothing
    // remains from one that was just removed.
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
        // The sink is asked only about actor groups that were set up for it, which keeps other
        // contacts free of its cost.
        if (!(getActorGroupPairFlags(a->group_, b->group_) & kNotifyContactModification))
            continue;
        ContactCallbackData data;
        uint32_t changeFlags = 0;
        // The first shape of each actor stands for the whole actor, so the sink decides for the
        // pair and not for single shapes.
        const bool keep = modify_->onContactConstraint(changeFlags, a->shapes_[0].get(), b->shapes_[0].get(), 0, 0, data);
        const uint64_t key = ObjectPairKey(manifold->getBody0(), manifold->getBody1());
        if (!keep) {
            // In both sets: the solver leaves the pair alone, and AfterSubstep does not count it
            // as touching. The case below goes into one set only, so such a pair is still
            // reported.
            dropped_.insert(key);
            noResponse_.insert(key);
        } else if (data.maxImpulse <= 0.0f) {
            // Only a zero maximum is honoured: the pair stays in contact but the solver leaves it alone.
            noResponse_.insert(key);
        }
    }
}

void SceneImpl::AfterSubstep() {
    // Raised before the contacts are read, so a pair met now is marked with this sub-step's
    // number.
    ++substep_;
    const int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        ActorImpl* a = const_cast<ActorImpl*>(ActorOf(manifold->getBody0()));
        ActorImpl* b = const_cast<ActorImpl*>(ActorOf(manifold->getBody1()));
        // Pairs for which no notification is set cost nothing more and do not appear in step_.
        if (!(getActorGroupPairFlags(a->group_, b->group_) & kNotifyAll))
            continue;
        const uint64_t key = ObjectPairKey(manifold->getBody0(), manifold->getBody1());
        if (dropped_.count(key))
            continue;
        // The pair's first actor is the older one; forces are those on it.
        const bool swapped = a->serial_ > b->serial_;
        // Bullet's order of the two bodies may differ from the order by age that the report uses;
        // turning the order round turns the force round as well.
        const float sign = swapped ? -1.0f : 1.0f;
        PairState* state = nullptr;
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > kTouchTolerance)
                continue;
            // The entry is made at the first point that really touches, so a manifold whose points
            // are all apart leaves no trace.
            if (!state) {
                state = &step_[key];
                // A new sub-step begins the points and the normal afresh, while the impulse goes
                // on adding up: impulses of 1, 2 and 3 over three sub-steps sum to 6, but the
                // points are those of the third. Further manifolds of the same pair in one
                // sub-step join in.
                if (!state->actors[0] || state->touchedSubstep != substep_) {
                    state->actors[0] = swapped ? b : a;
                    state->actors[1] = swapped ? a : b;
                    state->points.clear();
                    state->touchedSubstep = substep_;
                    state->normal = FromBt(point.m_normalWorldOnB * sign);
                }
            }
            // The normal points from body 1 towards body 0: the impulse along it pushes body 0.
            state->impulse += point.m_normalWorldOnB * (point.getAppliedImpulse() * sign);
            // The two bodies touch at slightly different places when they overlap or are just
            // apart; the middle is reported.
            const btVector3 position = (point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f;
            state->points.push_back(
                {FromBt(position), static_cast<float>(point.getDistance()), point.getAppliedImpulse()});
        }
    }
}

void SceneImpl::RunStep() {
    const uint32_t firstSubstep = substep_ + 1;
    // Bullet answers the sub-steps the time asked for, before its cap: the world ran at most maxIter of them, and
    // what steps after it (the particles) must not run more.
    const int substeps = std::min(world_->stepSimulation(pendingTime_, maxIter_, maxTimestep_), maxIter_);
    // With sub-steps of 1/60 s and a limit of 8, a fetch over half a second asks for far more than
    // 8 and gets 8.
    lastSubsteps_ = substeps;
    noResponse_.clear();
    dropped_.clear();
    // The time was too short for a whole sub-step, and Bullet keeps it for the next call. Nothing
    // has moved, so nothing is reported, and touching_ stays as the state to compare with.
    if (substeps == 0) {
        step_.clear();
        return;
    }
    // Start and end of touch come from comparing this fetch with the previous one. The tables are built afresh each
    // step, in the pair memory: the order in which they list the pairs (that of the reports) is that of a new table.
    std::pmr::unordered_set<uint64_t> touchingNow(&pairMemory_);
    std::vector<Reported>& reports = reports_;
    reports.clear();
    for (auto& [key, state] : step_) {
        // Only pairs that touched in the last sub-step count as touching. If the fetch ran
        // sub-steps 11 to 13 and a pair last touched in 12, it has parted, and an end of touch
        // follows if it was touching before.
        if (state.touchedSubstep < firstSubstep || state.touchedSubstep != substep_)
            continue;
        touchingNow.insert(key);
        // A pair that is new tells both its start and its touch in one event mask; an older one
        // tells the touch alone.
        const uint32_t events = (touching_.count(key) ? 0u : kNotifyOnStartTouch) | kNotifyOnTouch;
        reports.push_back({key, {state.actors[0], state.actors[1]}, events, &state});
    }
    // What touched at the last fetch and no longer does has ended. Its state is gone, so the
    // actors come from the table of the last fetch.
    for (uint64_t key : touching_)
        if (!touchingNow.count(key)) {
            auto it = touchingActors_.find(key);
            if (it != touchingActors_.end())
                reports.push_back({key, {it->second.first, it->second.second}, kNotifyOnEndTouch, nullptr});
        }
    touching_ = touchingNow;
    std::pmr::unordered_map<uint64_t, std::pair<ActorImpl*, ActorImpl*>> actorsNow(&pairMemory_);
    // Ended touches are left out, so each of them is reported once.
    for (const Reported& r : reports)
        if (r.state)
            actorsNow[r.key] = {r.actors[0], r.actors[1]};
    // Swapping is allowed because both tables draw on the same memory resource; the old one gives
    // its room back to the pool when it goes out of scope.
    touchingActors_.swap(actorsNow);

    if (report_) {
        // The impulses of all sub-steps divided by the whole time give a mean force: 5 Ns over
        // 0.05 s is 100 N. A time of 0 gives a force of 0 and no division.
        const float inverseDt = pendingTime_ > 0 ? 1.0f / pendingTime_ : 0.0f;
        for (Reported& r : reports) {
            const uint32_t flags = getActorGroupPairFlags(r.actors[0]->group_, r.actors[1]->group_);
            // The report hears only of the events its groups asked for, and of nothing when none
            // is left.
            const uint32_t events = r.events & flags;
            if (!events)
                continue;
            // A touching pair tells one shape pair with one patch; an ended touch tells none. The kept pair's vectors
            // keep their room (the sink may have changed it: every field is set again).
            ContactPair ended{};
            ContactPair& pair = r.state ? reportedPair_ : ended;
            pair.actors[0] = r.actors[0];
            pair.actors[1] = r.actors[1];
            pair.sumNormalForce = {0, 0, 0};
            pair.sumFrictionForce = {0, 0, 0};
            if (r.state) {
                pair.sumNormalForce = FromBt(r.state->impulse * inverseDt);
                pair.shapePairs.resize(1);
                ContactShapePair& shapes = pair.shapePairs[0];
                // As with the modify sink, the first shape of each actor stands for the pair.
                shapes.shapes[0] = r.actors[0]->shapes_[0].get();
                shapes.shapes[1] = r.actors[1]->shapes_[0].get();
                shapes.patches.resize(1);
                shapes.patches[0].normal = r.state->normal;
                shapes.patches[0].points.assign(r.state->points.begin(), r.state->points.end());
            }
            report_->onContactNotify(pair, events);
        }
    }
    // Not before the loop has ended, since the reports point into this table. It must be empty for
    // the next fetch, or the impulses would go on adding up.
    step_.clear();
}

const DebugRenderable* SceneImpl::getDebugRenderable() {
    // The scale is the main switch: at 0, or below, nothing is drawn whatever the other parameters
    // say.
    if (!(sdk_.getParameter(kParamVisualizationScale) > 0))
        return nullptr;
    // The parameters map onto Bullet's drawing modes; each draws when its value is above 0.
    static constexpr struct {
        Parameter parameter;
        int mode;
    } kModes[] = {
        {kParamVisualizeCollisionShapes, btIDebugDraw::DBG_DrawWireframe},
        {kParamVisualizeCollisionAabbs, btIDebugDraw::DBG_DrawAabb},
        {kParamVisualizeContactPoint, btIDebugDraw::DBG_DrawContactPoints},
        {kParamVisualizeJointWorldAxes, btIDebugDraw::DBG_DrawConstraints},
        {kParamVisualizeJointLimits, btIDebugDraw::DBG_DrawConstraintLimits},
    };
    int mode = 0;
    // The modes are bits and add up, so several kinds of drawing can be on at once.
    for (const auto& m : kModes)
        if (sdk_.getParameter(m.parameter) > 0)
            mode |= m.mode;
    debugLines_.lines.clear();
    debugLines_.setDebugMode(mode);
    try {
        // The world has the drawer only for the length of this call; it is taken away below even
        // when drawing failed, in which case the list is empty.
        world_->setDebugDrawer(&debugLines_);
        if (mode)
            world_->debugDrawWorld();
    } catch (...) {
        debugLines_.lines.clear();
    }
    world_->setDebugDrawer(nullptr);
    debugRenderable_ = {};
    debugRenderable_.nbLines = static_cast<uint32_t>(debugLines_.lines.size());
    // Points into the scene's own list, so it is good until the next call, which empties and
    // refills that list.
    debugRenderable_.lines = debugLines_.lines.data();
    return &debugRenderable_;
}

bool SceneImpl::fetchResults(uint32_t, bool) {
    // Without a simulate since the last fetch there is nothing to run.
    if (!pending_)
        return false;
    // Cleared before the step, so a step that fails is not run again at the next fetch.
    pending_ = false;
    // Nothing the step or a callback throws may leave the runtime.
    try {
        // The order matters: triggers are looked for with the bodies at their final places, and
        // the fluids collide with those places as well. With 3 sub-steps of 1/60 s the fluids take
        // 3 steps of 1/60 s too.
        RunStep();
        ReportTriggers();
        softs_->WriteBack();
        // The particles move after the bodies, one step of theirs per sub-step of the world.
        for (int i = 0; i < lastSubsteps_; ++i)
            fluids_->Step(maxTimestep_);
        fluids_->WriteBack();
    } catch (...) {
        // A failed step may leave half a table behind, whose impulses would count in the next
        // fetch. The answer is still true, as the pending step has been used up.
        step_.clear();
        sdk_.Report(kErrInternalError, "fetchResults: the step failed");
    }
    return true;
}

void SceneImpl::ReportTriggers() {
    // Dynamic (and kinematic) actors and other triggers are seen; static ones are not.
    struct Inside final : btCollisionWorld::ContactResultCallback {
        Inside(const ActorImpl* trigger, std::vector<ActorImpl*>& into) : self(trigger), found(into) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const ActorImpl* actor = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            // The trigger itself is left out, and so is all that is not an actor's body.
            return actor && actor != self && (actor->dynamic_ || actor->trigger_);
        }
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            const ActorImpl* x = ActorOf(a->getCollisionObject());
            // Bullet may list the trigger on either side, so the other of the two is taken. An
            // actor touches with several points and shapes but is listed once.
            const ActorImpl* other = x == self ? ActorOf(b->getCollisionObject()) : x;
            if (point.getDistance() <= 0 && other && std::find(found.begin(), found.end(), other) == found.end())
                found.push_back(const_cast<ActorImpl*>(other));
            return 0;
        }
        const ActorImpl* self = nullptr;
        std::vector<ActorImpl*>& found;
    };
    // The scene's kept lists, so that a steady step allocates nothing; the report may release actors, which changes
    // the trigger table but not these.
    std::vector<ActorImpl*>& triggers = triggers_;
    triggers.clear();
    // The list is taken before the first report, because a report may change actors_ while the
    // triggers are gone through.
    for (ActorImpl* actor : actors_)
        if (actor->trigger_)
            triggers.push_back(actor);
    // Searches for the address alone and reads nothing from the actor, so it may be asked about
    // one that was deleted in the meantime.
    auto live = [this](ActorImpl* actor) { return std::find(actors_.begin(), actors_.end(), actor) != actors_.end(); };
    for (ActorImpl* trigger : triggers) {
        // The report may release actors: each is looked up again before it is used.
        if (!live(trigger))
            continue;
        insideNow_.clear();
        Inside inside(trigger, insideNow_);
        world_->contactTest(trigger->body_.get(), inside);
        std::vector<ActorImpl*>& before = triggerContents_[trigger];
        ShapeImpl* shape = nullptr;
        // The first shape with a trigger flag speaks for the actor: it is named in the report, and
        // its flags choose which events are told.
        for (const auto& s : trigger->shapes_)
            if (!shape && (s->flags_ & kTriggerEnable))
                shape = s.get();
        const uint32_t flags = shape ? shape->flags_ : 0;
        auto tell = [&](ActorImpl* other, uint32_t status) {
            // Flags are 0 when no such shape was found, so the test also guards the use of
            // `shape`.
            if (triggerReport_ && (flags & status) && !other->shapes_.empty())
                triggerReport_->onTrigger(*shape, *other->shapes_[0], status);
        };
        const std::vector<ActorImpl*>& now = insideNow_;
        std::vector<ActorImpl*>& was = insideBefore_;
        // The old list is copied and the new one stored before anything is told. A report that
        // releases this trigger removes the entry `before` refers to, and it is not touched after
        // this.
        was.assign(before.begin(), before.end());
        before.assign(now.begin(), now.end());
        // If A and B were inside and now B and C are, C enters, B stays and A leaves. Both actors
        // are checked before each event, as the one before it may have released either.
        for (ActorImpl* other : now)
            if (live(trigger) && live(other))
                tell(other, std::find(was.begin(), was.end(), other) == was.end() ? kTriggerOnEnter : kTriggerOnStay);
        for (ActorImpl* other : was)
            if (live(trigger) && live(other) && std::find(now.begin(), now.end(), other) == now.end())
                tell(other, kTriggerOnLeave);
    }
}

CookingImpl g_cooking;

}  // namespace

// ---- What the controllers built on this backend reach -------------------------------------------------------------

Cloth* SceneImpl::createCloth(const ClothDesc& desc) {
    // Also refuses null. The mesh must be one of this SDK's, and this is checked by its address
    // before anything is read from it.
    if (!sdk_.OwnsMesh(desc.clothMesh)) {
        Report("createCloth: the cloth needs a cloth mesh of this runtime");
        return nullptr;
    }
    try {
        return softs_->CreateCloth(desc);
    } catch (...) {
        sdk_.Report(kErrOutOfMemory, "createCloth: out of memory");
        return nullptr;
    }
}

Fluid* SceneImpl::createFluid(const FluidDesc& desc) {
    try {
        const char* reason = nullptr;
        // A null answer comes with a reason, which is reported here; an exception takes the other
        // way, through the handler below.
        Fluid* fluid = fluids_->Create(desc, &reason);
        if (!fluid)
            Report(reason);
        return fluid;
    } catch (...) {
        sdk_.Report(kErrOutOfMemory, "createFluid: out of memory");
        return nullptr;
    }
}

SoftBody* SceneImpl::createSoftBody(const SoftBodyDesc& desc) {
    if (!sdk_.OwnsMesh(desc.softBodyMesh)) {
        Report("createSoftBody: the soft body needs a soft body mesh of this runtime");
        return nullptr;
    }
    try {
        return softs_->CreateSoftBody(desc);
    } catch (...) {
        sdk_.Report(kErrOutOfMemory, "createSoftBody: out of memory");
        return nullptr;
    }
}

bool ShapeContains(const Shape& shape, const btVector3& point, float slack) {
    // A shape of another backend is not a ShapeImpl and counts as not containing the point, and so
    // does one that is not convex, for which no inside can be computed here.
    const auto* impl = dynamic_cast<const ShapeImpl*>(&shape);
    if (!impl || !impl->collision_ || !impl->collision_->isConvex())
        return false;
    const ActorImpl& actor = impl->actor_;
    btTransform pose = actor.body_->getWorldTransform();
    // A lone shape is where its body is. In a compound the body is at the actor's origin or centre
    // of mass, and the child's own transform leads on to the shape.
    if (actor.compound_)
        pose = pose * actor.compoundShape_->getChildTransform(static_cast<int>(impl->child_));
    btGjkEpaSolver2::sResults results;
    const btScalar distance = btGjkEpaSolver2::SignedDistance(
        point, 0, static_cast<const btConvexShape*>(impl->collision_.get()), pose, results);
    // The distance is negative inside the shape. A slack of 0.01 therefore also accepts a point 5
    // mm outside, and a negative one asks for that much depth.
    return distance < slack;
}

void SetHardwareVersion(uint32_t version) {
    g_hardwareVersion = version;
}

// Null for a scene of another backend; the same holds for the body of a foreign actor below.
btCollisionWorld* WorldOf(Scene& scene) {
    auto* impl = dynamic_cast<SceneImpl*>(&scene);
    return impl ? impl->CollisionWorld() : nullptr;
}

btRigidBody* BodyOf(Actor& actor) {
    auto* impl = dynamic_cast<ActorImpl*>(&actor);
    return impl ? impl->body_.get() : nullptr;
}

Shape* ShapeOf(const btCollisionObject* object, int part, int* triangle) {
    // No check of the kind is made here: the object's user pointer has to be an actor of this
    // backend or null. The part number is read as in ShapeForPart.
    auto* actor = static_cast<const ActorImpl*>(object->getUserPointer());
    return actor ? actor->ShapeForPart(part, triangle) : nullptr;
}

uint32_t GroupMaskOf(const btCollisionObject* object) {
    auto* actor = static_cast<const ActorImpl*>(object->getUserPointer());
    return actor ? actor->GroupMask() : 0;
}

// Makes the SDK and then turns Bullet's global hooks to it. The allocator, the heap hooks and the
// contact callback are shared by the whole process, so one SDK may be live at a time.
PhysicsSDK* CreateSdk(uint32_t, UserAllocator* allocator, UserOutputStream* output, const SdkDesc&) {
    if (!allocator) {
        if (output)
            output->reportError(kErrInvalidParameter, "the Bullet runtime needs an allocator", __FILE__, __LINE__);
        return nullptr;
    }
    auto* sdk = new (std::nothrow) SdkImpl(allocator, output);
    if (!sdk)
        return nullptr;
    // Set before the hooks are installed, because the first allocation through them already uses
    // it.
    g_allocator = allocator;
    btAlignedAllocSetCustom(BulletAlloc, BulletFree);
    gContactAddedCallback = MaterialContact;
    return sdk;
}

void ReleaseSdk(PhysicsSDK* sdk) {
    // Deleted while the hooks still stand, since the scenes' Bullet memory came from this
    // allocator and must go back through BulletFree. Those blocks may land in the store of kept
    // blocks, so the store is emptied after this and not before.
    delete static_cast<SdkImpl*>(sdk);
    // Every Bullet object is gone: what was kept goes back, and the default heap takes over again.
    if (g_allocator)
        FreeKeptBlocks();
    // Null for both gives Bullet its default heap again, for what allocates or frees after this.
    btAlignedAllocSetCustom(nullptr, nullptr);
    gContactAddedCallback = nullptr;
    g_allocator = nullptr;
}

CookingInterface* GetCooking(uint32_t) {
    return &g_cooking;
}

}  // namespace nx::bullet
