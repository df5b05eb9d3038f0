// Cloth and soft bodies on Bullet's soft bodies: a node per mesh point (in the mesh's order, so that written
// vertices line up with the mesh), links along the edges (and across neighbouring triangles for bending), faces for
// cloth and tetrahedra for soft bodies. Pinned particles get no mass; attached ones are anchored to their actor.
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/bullet/bullet_convert.h"
#include "platform/physics_sdk/bullet/bullet_soft.h"
#include "platform/physics_sdk/stored_objects.h"

namespace nx::bullet {

// What every object of the set is: a Bullet soft body in the world, written back after each step.
class SoftObject {
public:
    virtual ~SoftObject() = default;
    // The address a caller knows the object by. It is what Release compares, as the SoftObject
    // part of an object lies at a different address from its interface part.
    virtual const void* Key() const = 0;
    virtual void WriteBack() = 0;
    virtual bool IsCloth() const = 0;
    btSoftBody* Body() const { return body_.get(); }

protected:
    // Null until the constructor of the final class fills it; the methods that use it rely on
    // that.
    std::unique_ptr<btSoftBody> body_;
};

namespace {


// Links along every distinct edge of the elements (`corners` indices each; every pair of corners is an edge).
void AppendEdgeLinks(btSoftBody& body, const std::vector<uint32_t>& indices, uint32_t corners) {
    std::unordered_set<uint64_t> seen;
    // Indices left over after the last whole element are ignored.
    for (size_t e = 0; e + corners <= indices.size(); e += corners)
        for (uint32_t i = 0; i < corners; ++i)
            for (uint32_t j = i + 1; j < corners; ++j) {
                // Ordering the pair gives an edge one key whichever way an element walks it.
                // Triangles 0,1,2 and 2,1,3 share edge 1-2, so they yield five links, not six; a
                // doubled link would make that edge stiffer than the rest.
                const uint32_t a = std::min(indices[e + i], indices[e + j]);
                const uint32_t b = std::max(indices[e + i], indices[e + j]);
                if (a != b && seen.insert(uint64_t(a) << 32 | b).second)
                    body.appendLink(static_cast<int>(a), static_cast<int>(b));
            }
}

// The pose is applied once, here: the nodes live in world space from then on. Each starts with
// mass 1, a placeholder that SetMass replaces once the elements are in.
std::unique_ptr<btSoftBody> MakeBody(btSoftRigidDynamicsWorld& world, const std::vector<Vec3>& points,
                                     const Mat34& pose) {
    std::vector<btVector3> x;
    x.reserve(points.size());
    for (const Vec3& p : points)
        x.push_back(ToBt(TransformPoint(pose, p)));
    const std::vector<btScalar> masses(points.size(), 1.0f);
    return std::make_unique<btSoftBody>(&world.getWorldInfo(), static_cast<int>(x.size()), x.data(), masses.data());
}

// The runtime's damping coefficient (0 to 1) as the share of the particles' velocity that Bullet takes each sub-step:
// a tenth of it, so that the default of 0.5 calms a swing within seconds without slowing a fall to a crawl.
float DampingPerStep(float coefficient) {
    // A coefficient of 0.5 gives 0.05 per sub-step; anything above 1 stops at 0.1.
    return std::clamp(coefficient, 0.0f, 1.0f) * 0.1f;
}

// The part that cloth and soft bodies share, joining the runtime's interface (Base) to the set's
// view of the object (SoftObject). The final class has to build body_ in its constructor, since
// this one only stores the description and counts the mesh reference.
template <typename Base, typename Mesh>
class BulletSoft : public Base, public SoftObject {
public:
    BulletSoft(Mesh& mesh, const MeshData& data, const char* name, uint16_t group)
        : mesh_(mesh), data_(data), name_(name) {
        ++mesh_.references;
        // Only the field is set, because body_ does not exist yet. The final class calls setGroup
        // at the end of its constructor to pass the group on to the body.
        group_ = group;
    }
    ~BulletSoft() override { --mesh_.references; }
    const void* Key() const override { return static_cast<const Base*>(this); }
    uint32_t getNbParticles() const override { return static_cast<uint32_t>(body_->m_nodes.size()); }
    const char* getName() const override { return name_; }
    void attachVertexToGlobalPosition(uint32_t vertex, const Vec3& position) override {
        if (vertex >= getNbParticles())
            return;
        btSoftBody::Node& node = body_->m_nodes[static_cast<int>(vertex)];
        // Position and previous position move together, so the jump does not count as motion of
        // the particle.
        node.m_x = node.m_q = ToBt(position);
        node.m_v = btVector3(0, 0, 0);
        // Mass 0 is stored as inverse mass 0, which Bullet treats as immovable; addForceAtPos
        // skips such particles too.
        body_->setMass(static_cast<int>(vertex), 0);
    }
    void getWorldBounds(Vec3& min, Vec3& max) const override {
        // The box starts inside out, so the first node sets both corners. With no nodes it stays
        // that way, with min above max.
        btVector3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), hi = -lo;
        for (int i = 0; i < body_->m_nodes.size(); ++i) {
            lo.setMin(body_->m_nodes[i].m_x);
            hi.setMax(body_->m_nodes[i].m_x);
        }
        min = FromBt(lo);
        max = FromBt(hi);
    }
    void setGroup(uint16_t group) override {
        group_ = group;
        body_->setUserIndex(group);
    }
    uint16_t getGroup() const override { return group_; }
    // The wake-up time is ignored; the body is forced active and Bullet decides when it sleeps
    // again.
    void wakeUp(float) override { body_->activate(true); }
    bool isSleeping() const override { return body_->getActivationState() == ISLAND_SLEEPING; }
    MeshData getMeshData() const override { return data_; }
    void setMeshData(const MeshData& data) override { data_ = data; }
    void WriteBack() override {
        // Bullet keeps position and normal inside each node, so they are gathered into plain
        // arrays first. Node i is mesh point i, which lets the mesh's own indices go out
        // unchanged.
        const int count = body_->m_nodes.size();
        positions_.resize(count);
        normals_.resize(count);
        for (int i = 0; i < count; ++i) {
            positions_[i] = FromBt(body_->m_nodes[i].m_x);
            normals_[i] = FromBt(body_->m_nodes[i].m_n);
        }
        // Bullet derives node normals from faces, and soft bodies are built from tetrahedra alone,
        // so theirs are not passed on.
        WriteMeshData(data_, positions_.data(), IsCloth() ? normals_.data() : nullptr, static_cast<uint32_t>(count),
                      mesh_.Indices().data(), static_cast<uint32_t>(mesh_.Indices().size()));
    }

protected:
    // Anchors to the body every particle that lies within one of the shapes (or less than `slack` outside).
    void AnchorInside(const std::vector<const Shape*>& shapes, float slack) {
        if (shapes.empty())
            return;
        // The first shape's actor stands for all of them, so the shapes passed in must belong to
        // one actor. An actor of another backend has no Bullet body and gets no anchors.
        btRigidBody* rigid = BodyOf(shapes[0]->getActor());
        if (!rigid)
            return;
        for (int i = 0; i < body_->m_nodes.size(); ++i)
            for (const Shape* shape : shapes)
                if (ShapeContains(*shape, body_->m_nodes[i].m_x, slack)) {
                    // The flag turns off collision between this soft body and the rigid one, which
                    // would otherwise push out the very particles the anchor holds inside.
                    // ForgetBody undoes both effects.
                    body_->appendAnchor(i, rigid, true, 1.0f);
                    // One anchor per particle is enough, even where shapes overlap.
                    break;
                }
    }
    // Spreads the mass over the particles: by the triangles' areas for cloth, evenly for soft bodies.
    void SetMass(float mass, bool fromFaces) { body_->setTotalMass(std::max(mass, 1e-3f), fromFaces); }

    Mesh& mesh_;

private:
    // Describes the caller's buffers, which WriteBack fills; they must stay valid until they are
    // replaced through setMeshData or the object is released.
    MeshData data_;
    // The pointer is kept, not the text, so the string has to outlive this object.
    const char* name_;
    uint16_t group_ = 0;
    // Kept as members so that their storage is reused from one write-back to the next.
    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
};

class ClothImpl final : public BulletSoft<Cloth, StoredClothMesh> {
public:
    // The description must hold a mesh of the stored kind, since the cast is unchecked. The order
    // below matters: links come before the bending constraints derived from them, and faces before
    // the mass that is spread over them.
    ClothImpl(btSoftRigidDynamicsWorld& world, const ClothDesc& desc)
        : BulletSoft(*static_cast<StoredClothMesh*>(desc.clothMesh), desc.meshData, desc.name, desc.collisionGroup) {
        userData = desc.userData;
        body_ = MakeBody(world, mesh_.Points(), desc.globalPose);
        const std::vector<uint32_t>& indices = mesh_.Indices();
        // Material 0 is the default one that Bullet gives each soft body; links appended without a
        // material use it.
        btSoftBody::Material* stretch = body_->m_materials[0];
        stretch->m_kLST = std::clamp(desc.stretchingStiffness, 0.0f, 1.0f);
        AppendEdgeLinks(*body_, indices, 3);
        float area = 0.0f;
        for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
            const int a = static_cast<int>(indices[t]), b = static_cast<int>(indices[t + 1]),
                      c = static_cast<int>(indices[t + 2]);
            // A triangle that repeats a corner has no area and no normal, so it gets no face. Its
            // remaining edge still has a link from AppendEdgeLinks.
            if (a == b || b == c || a == c)
                continue;
            body_->appendFace(a, b, c);
            const btVector3 ab = body_->m_nodes[b].m_x - body_->m_nodes[a].m_x;
            const btVector3 ac = body_->m_nodes[c].m_x - body_->m_nodes[a].m_x;
            // Measured on the posed nodes: edges of 1 and 2 at a right angle give a cross product
            // of length 2 and add an area of 1.
            area += 0.5f * ab.cross(ac).length();
        }
        if (desc.flags & kClothBending) {
            // A material of its own lets the bending links be softer than the stretch links.
            btSoftBody::Material* bend = body_->appendMaterial();
            bend->m_kLST = std::clamp(desc.bendingStiffness, 0.0f, 1.0f);
            // Distance 2 links particles that are two edges apart, which resists folding.
            body_->generateBendingConstraints(2, bend);
        }
        body_->m_cfg.kDP = DampingPerStep(desc.dampingCoefficient);
        body_->m_cfg.kDF = std::clamp(desc.friction, 0.0f, 1.0f);
        // A request for 0 iterations still gets one, and 64 caps the cost of a step.
        body_->m_cfg.piterations = static_cast<int>(std::clamp(desc.solverIterations, 1u, 64u));
        body_->getCollisionShape()->setMargin(std::max(desc.thickness, 0.005f));
        // Density is per area here: 2 square units at density 0.5 weigh 1. SetMass raises a total
        // below 0.001 to that value, so an empty or weightless cloth still gets a positive mass.
        SetMass(area * desc.density, true);
        setGroup(desc.collisionGroup);
    }
    bool IsCloth() const override { return true; }
    ClothMesh* getClothMesh() const override { return &mesh_; }
    void attachToCore(Actor* actor, float, float penetrationDepth, float) override {
        if (!actor)
            return;
        const std::vector<const Shape*> shapes(actor->getShapes(), actor->getShapes() + actor->getNbShapes());
        // A positive depth also catches particles up to that far outside the shapes; a negative
        // one counts as 0.
        AnchorInside(shapes, std::max(penetrationDepth, 0.0f));
    }
    void addForceAtPos(const Vec3& position, float magnitude, float radius, ForceMode mode) override {
        // Written as a negated comparison so that a NaN radius is rejected as well. A negative
        // magnitude passes and pulls towards the centre.
        if (!(radius > 0) || !std::isfinite(magnitude))
            return;
        const btVector3 centre = ToBt(position);
        for (int i = 0; i < body_->m_nodes.size(); ++i) {
            btSoftBody::Node& node = body_->m_nodes[i];
            // Pinned particles cannot move, and their inverse mass of 0 would be a divisor in the
            // acceleration case.
            if (node.m_im <= 0)
                continue;
            const btVector3 away = node.m_x - centre;
            const float distance = away.length();
            // A particle exactly at the centre has no direction to be pushed in and would divide
            // by zero.
            if (!(distance < radius) || distance <= 0)
                continue;
            // Quadratic falloff: halfway out the factor is 0.25, so a magnitude of 8 acts as 2,
            // and it fades to 0 at the radius.
            const float falloff = (1.0f - distance / radius) * (1.0f - distance / radius);
            const btVector3 value = away / distance * (magnitude * falloff);
            switch (mode) {
                case kForce:
                    // Forces gather on the node until the next step, whereas the impulse and
                    // velocity cases change its velocity at once.
                    body_->addForce(value, i);
                    break;
                case kImpulse:
                case kSmoothImpulse:
                    // An impulse changes velocity by impulse over mass, and m_im is already the
                    // inverse mass.
                    node.m_v += value * node.m_im;
                    break;
                case kVelocityChange:
                case kSmoothVelocityChange:
                    node.m_v += value;
                    break;
                default:  // an acceleration: the force that gives the particle's mass that acceleration
                    body_->addForce(value / node.m_im, i);
                    break;
            }
        }
    }
};

// Built like the cloth, but from tetrahedra: every four indices are one element, and the mass
// comes from volume instead of area.
class SoftBodyImpl final : public BulletSoft<SoftBody, StoredSoftBodyMesh> {
public:
    SoftBodyImpl(btSoftRigidDynamicsWorld& world, const SoftBodyDesc& desc)
        : BulletSoft(*static_cast<StoredSoftBodyMesh*>(desc.softBodyMesh), desc.meshData, desc.name,
                     desc.collisionGroup) {
        userData = desc.userData;
        body_ = MakeBody(world, mesh_.Points(), desc.globalPose);
        const std::vector<uint32_t>& indices = mesh_.Indices();
        btSoftBody::Material* material = body_->m_materials[0];
        material->m_kLST = std::clamp(desc.stretchingStiffness, 0.0f, 1.0f);
        material->m_kVST = std::clamp(desc.volumeStiffness, 0.0f, 1.0f);
        // Four corners give six edges per tetrahedron; edges shared with a neighbour are linked
        // once.
        AppendEdgeLinks(*body_, indices, 4);
        float volume = 0.0f;
        for (size_t t = 0; t + 4 <= indices.size(); t += 4) {
            const int n[4] = {static_cast<int>(indices[t]), static_cast<int>(indices[t + 1]),
                              static_cast<int>(indices[t + 2]), static_cast<int>(indices[t + 3])};
            body_->appendTetra(n[0], n[1], n[2], n[3]);
            const btVector3 a = body_->m_nodes[n[1]].m_x - body_->m_nodes[n[0]].m_x;
            const btVector3 b = body_->m_nodes[n[2]].m_x - body_->m_nodes[n[0]].m_x;
            const btVector3 c = body_->m_nodes[n[3]].m_x - body_->m_nodes[n[0]].m_x;
            // The triple product is six times the volume, with a sign that depends on corner
            // order, so its absolute value is summed. Three perpendicular edges of length 1 add
            // 1/6.
            volume += std::fabs(a.dot(b.cross(c))) / 6.0f;
        }
        body_->m_cfg.kDP = DampingPerStep(desc.dampingCoefficient);
        body_->m_cfg.kDF = std::clamp(desc.friction, 0.0f, 1.0f);
        body_->m_cfg.piterations = static_cast<int>(std::clamp(desc.solverIterations, 1u, 64u));
        body_->getCollisionShape()->setMargin(std::max(desc.particleRadius, 0.005f));
        // Density is per volume here. The mass is spread evenly because there are no faces to
        // weigh the particles by.
        SetMass(volume * desc.density, false);
        if (desc.flags & kSoftBodyVolumeConservation) {
            body_->m_cfg.kVC = std::clamp(desc.volumeStiffness, 0.0f, 1.0f) * 20.0f;
            body_->setPose(true, false);
        }
        setGroup(desc.collisionGroup);
    }
    bool IsCloth() const override { return false; }
    SoftBodyMesh* getSoftBodyMesh() const override { return &mesh_; }
    void attachToShape(const Shape* shape, uint32_t) override {
        // Without slack, only particles that the shape contains at the moment of the call are
        // anchored.
        if (shape)
            AnchorInside({shape}, 0.0f);
    }
};

}  // namespace

// The world is held by reference and used again in the destructor, so it must outlive the set.
SoftSet::SoftSet(btSoftRigidDynamicsWorld& world) : world_(world) {}

SoftSet::~SoftSet() {
    // The world holds plain pointers to the bodies, so they have to leave it before the members
    // are destroyed.
    for (const auto& object : objects_)
        world_.removeSoftBody(object->Body());
}

Cloth* SoftSet::CreateCloth(const ClothDesc& desc) {
    auto cloth = std::make_unique<ClothImpl>(world_, desc);
    // Taken before the move below empties the unique_ptr. The set owns the object, and the
    // caller's pointer is good until Release or the end of the set.
    Cloth* answer = cloth.get();
    world_.addSoftBody(cloth->Body());
    objects_.push_back(std::move(cloth));
    return answer;
}

SoftBody* SoftSet::CreateSoftBody(const SoftBodyDesc& desc) {
    auto body = std::make_unique<SoftBodyImpl>(world_, desc);
    SoftBody* answer = body.get();
    world_.addSoftBody(body->Body());
    objects_.push_back(std::move(body));
    return answer;
}

bool SoftSet::Release(const void* object) {
    // Compares addresses only, without reading through the pointer, so an unknown or null one
    // simply yields false. The caller must pass the interface pointer that CreateCloth or
    // CreateSoftBody returned.
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const auto& o) { return o->Key() == object; });
    if (it == objects_.end())
        return false;
    world_.removeSoftBody((*it)->Body());
    // Destroys the object, which also gives back its reference on the mesh.
    objects_.erase(it);
    return true;
}

uint32_t SoftSet::ClothCount() const {
    return static_cast<uint32_t>(
        std::count_if(objects_.begin(), objects_.end(), [](const auto& o) { return o->IsCloth(); }));
}

uint32_t SoftSet::SoftBodyCount() const {
    return static_cast<uint32_t>(objects_.size()) - ClothCount();
}

void SoftSet::WriteBack() {
    for (const auto& object : objects_)
        object->WriteBack();
}

// Removes every trace of a rigid body from the soft bodies. It has to run before that body is
// freed, or the anchors would keep pointing to it.
void SoftSet::ForgetBody(btRigidBody* body) {
    for (const auto& object : objects_) {
        btSoftBody* soft = object->Body();
        // Runs backwards because removal swaps in the last anchor, which has then been checked
        // already. With four anchors and a match at 1, anchor 3 moves to slot 1 and the loop goes
        // on with 0.
        for (int i = soft->m_anchors.size() - 1; i >= 0; --i)
            if (soft->m_anchors[i].m_body == body) {
                // Clears the attached mark, under which Bullet leaves the particle out of rigid
                // contacts, so that it can collide again.
                soft->m_anchors[i].m_node->m_battach = 0;
                soft->m_anchors.swap(i, soft->m_anchors.size() - 1);
                soft->m_anchors.pop_back();
            }
        // Drops the entry that anchoring made; otherwise a later body at the same address would
        // pass through this soft body.
        soft->m_collisionDisabledObjects.remove(body);
    }
    // Bullet's distance field caches cells per shape: a later shape at the same address must not find them.
    world_.getWorldInfo().m_sparsesdf.Reset();
}

}  // namespace nx::bullet
