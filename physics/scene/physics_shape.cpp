// Collision primitives built from game geometry.
#include "physics/scene/physics_shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/level_view.h"
#include "physics/vehicles/physics_material.h"

namespace {

// A node flag: the node takes no part in collision.
constexpr uint32_t kNodeNoCollision = 0x20;
// Row by row, with the translation at 3, 7 and 11, as PoseFromGame reads it.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Records from version 264 carry bounds (24 bytes), from 266 the sphere itself (16 bytes); before 264 the shape's
// pose belongs in its descriptor.
constexpr int32_t kFirstBoundsVersion = 264;
constexpr int32_t kFirstSphereVersion = 266;
// Hull points up to which a failed cook falls back to the box of their bounds.
constexpr size_t kMaxCornerFallbackPoints = 12;

// Twelve floats, 48 bytes: the rotation row by row, then the translation. ReadPose must follow the
// same order, and the size checks in Load and PrimitiveHeaderBytes count on the 48.
void StorePose(nx::Stream& out, const nx::Mat34& pose) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.storeFloat(pose.m[r][c]);
    out.storeFloat(pose.t.x).storeFloat(pose.t.y).storeFloat(pose.t.z);
}

nx::Mat34 ReadPose(const nx::Stream& in) {
    nx::Mat34 pose;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = in.readFloat();
    pose.t.x = in.readFloat();
    pose.t.y = in.readFloat();
    pose.t.z = in.readFloat();
    return pose;
}

// Size of what ReadPrimitiveHeader takes, so LoadBody can check before it reads. The common fields
// are 32 bytes; with the pose a current record has 80, and one up to 263 has 36 because of its
// extra trailing word.
uint32_t PrimitiveHeaderBytes(int32_t version) {
    return (version > 263 ? 48u : 0u) + 2 + 2 + 4 + 4 + 4 + 16 + (version <= 263 ? 4u : 0u);
}

// Writes the current layout alone; the older one exists just for reading. Order and widths must
// stay in step with ReadPrimitiveHeader.
void StorePrimitiveHeader(nx::Stream& out, const nx::ShapeDesc& desc) {
    StorePose(out, desc.localPose);
    out.storeWord(desc.group).storeWord(desc.materialIndex);
    out.storeFloat(desc.mass).storeFloat(desc.density).storeFloat(desc.skinWidth);
    for (uint32_t word : desc.groupsMask)
        out.storeDword(word);
}

void ReadPrimitiveHeader(const nx::Stream& in, int32_t version, nx::ShapeDesc& desc) {
    // Older records have no pose here. Load copies the shape's pose into the descriptor for them.
    if (version > 263)
        desc.localPose = ReadPose(in);
    desc.group = in.readWord();
    desc.materialIndex = in.readWord();
    desc.mass = in.readFloat();
    desc.density = in.readFloat();
    desc.skinWidth = in.readFloat();
    for (uint32_t& word : desc.groupsMask)
        word = in.readDword();
    // The older layout ends with one more word, which is read to keep the position right and then
    // dropped.
    if (version <= 263)
        in.readDword();
}

// The eight corners of the points' bounds, bottom face then top face, each counter-clockwise from the minimum.
std::vector<nx::Vec3> BoundsCorners(const std::vector<nx::Vec3>& points) {
    // Starts inside out so that the first point sets both ends. The caller must pass at least one
    // point, which holds for kept geometry because KeepGeometry refuses an empty set.
    nx::Vec3 lo{kFloatMax, kFloatMax, kFloatMax}, hi{-kFloatMax, -kFloatMax, -kFloatMax};
    for (const nx::Vec3& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
}

// Prefers the engine's cooking interface and otherwise asks the library directly. The result can
// still be null, so callers test it.
nx::CookingInterface* Cooking() {
    nx::CookingInterface* cooking = IPhysicsEngine::Instance()->GetCooking();
    return cooking ? cooking : nx::GetCookingLib(nx::kSdkVersion);
}

// The types whose body is a cooked mesh; the last three share the runtime's convex mesh. The
// remaining types are stored as plain numbers or have no body.
bool IsCookedType(int32_t type) {
    return type == kShapeTypeMesh || type == kShapeTypeHull || type == kShapeTypeCylinder || type == kShapeTypeCone;
}

}  // namespace

// Takes a 4 x 4 matrix stored row by row, with the translation in game units at 3, 7 and 11. The
// rotation is copied unscaled and the last row is not used.
nx::Mat34 PoseFromGame(const float pose[16]) {
    nx::Mat34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = pose[r * 4 + c];
    out.t = {pose[3] * kGameToMetres, pose[7] * kGameToMetres, pose[11] * kGameToMetres};
    return out;
}

// The centre is the middle of the bounds and the radius half their longest side, not the distance
// to the farthest point. Points (0,0,0) and (4,2,2) give centre (2,1,1) and radius 2. The order of
// the points does not matter.
void SphereOfPoints(const std::vector<nx::Vec3>& points, float sphere[4]) {
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (const nx::Vec3& p : points) {
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v[i]);
            hi[i] = std::max(hi[i], v[i]);
        }
    }
    float radius = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sphere[i] = lo[i] + (hi[i] - lo[i]) / 2;
        radius = std::max(radius, std::fabs(hi[i] - lo[i]) / 2);
    }
    sphere[3] = radius;
}

IPhysicsShape* NewPhysicsShape() {
    return new PhysicsShapeImpl();
}

PhysicsShapeImpl::~PhysicsShapeImpl() {
    // The mesh goes back to its runtime before the descriptor that names it is dropped;
    // ReleaseMesh does both.
    ReleaseMesh();
    FreeData();
}

// Deletes the block only if the shape owns it. Afterwards the state is null and borrowed, so a
// second call has nothing to delete.
void PhysicsShapeImpl::FreeData() {
    if (!dataBorrowed_)
        delete[] static_cast<uint8_t*>(data_);
    data_ = nullptr;
    dataSize_ = 0;
    dataBorrowed_ = true;
}

void PhysicsShapeImpl::SetData(void* data, int32_t size, bool borrowed) {
    // Setting the same pointer again must not free it; then just the size and the ownership
    // change.
    if (data != data_)
        FreeData();
    data_ = data;
    dataSize_ = size;
    dataBorrowed_ = borrowed;
}

void PhysicsShapeImpl::SetBoundingSphere(const float sphere[4]) {
    std::copy(sphere, sphere + 4, sphere_);
}

// Replaces the descriptor without releasing a mesh the old one names, which is why Cook calls
// ReleaseMesh first. The pointer returned stays owned by the shape.
nx::ShapeDesc* PhysicsShapeImpl::NewDesc(nx::ShapeType type) {
    desc_ = std::make_unique<nx::ShapeDesc>();
    desc_->type = type;
    // Cast to the interface before it becomes an untyped pointer, because the address of the base
    // can differ from that of the object. Readers must cast back to IPhysicsShape.
    desc_->userData = static_cast<IPhysicsShape*>(this);
    return desc_.get();
}

bool PhysicsShapeImpl::KeepGeometry(int32_t type, const float pose[16], const ShapeGeometry& geometry,
                                    int32_t userData) {
    // Type and user data are set even when the geometry is refused below.
    type_ = type;
    userData_ = userData;
    if (geometry.points.empty() || (type == kShapeTypeMesh && geometry.indices.empty()))
        return false;
    // A copy, so the caller's geometry may go. The points are needed later by CookBody, as no mesh
    // or descriptor is made here.
    geometry_ = std::make_unique<ShapeGeometry>(geometry);
    localPose_ = PoseFromGame(pose);
    SphereOfPoints(geometry_->points, sphere_);
    return true;
}

bool PhysicsShapeImpl::CreateMesh(const float pose[16], const ShapeGeometry& geometry, int32_t userData) {
    return KeepGeometry(kShapeTypeMesh, pose, geometry, userData);
}

bool PhysicsShapeImpl::CreateHull(const float pose[16], const ShapeGeometry& geometry, int32_t userData) {
    return KeepGeometry(kShapeTypeHull, pose, geometry, userData);
}

bool PhysicsShapeImpl::CreateStandingBox(const float pose[16], const float halfSizes[3], int32_t userData) {
    // Centred bounds in metres, since CreateBox scales the pose but not the bounds.
    const float bounds[6] = {-halfSizes[0] * kGameToMetres, -halfSizes[1] * kGameToMetres,
                             -halfSizes[2] * kGameToMetres, halfSizes[0] * kGameToMetres,
                             halfSizes[1] * kGameToMetres,  halfSizes[2] * kGameToMetres};
    if (!CreateBox(pose, bounds, userData))
        return false;
    // Lifts the box by half its height so that it stands on the pose's position: a half height of
    // 0.9 m then covers 0 to 1.8 m and not -0.9 to 0.9.
    desc_->localPose.t.z += halfSizes[2] * kGameToMetres;
    return true;
}

// The bounds are metres, low corner then high corner, while the pose is in game units. The
// descriptor takes just the half sizes, so bounds should be centred on the pose, as
// CreateStandingBox and CreateFromLevelDoor pass them.
bool PhysicsShapeImpl::CreateBox(const float pose[16], const float bounds[6], int32_t userData) {
    type_ = kShapeTypeBox;
    userData_ = userData;
    nx::ShapeDesc* desc = NewDesc(nx::kShapeBox);
    desc->dimensions = {(bounds[3] - bounds[0]) * 0.5f, (bounds[4] - bounds[1]) * 0.5f, (bounds[5] - bounds[2]) * 0.5f};
    localPose_ = PoseFromGame(pose);
    float radius = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sphere_[i] = bounds[i] + (bounds[3 + i] - bounds[i]) / 2;
        radius = std::max(radius, (bounds[3 + i] - bounds[i]) / 2);
    }
    sphere_[3] = radius;
    return true;
}

// Two rings of 32 points at z = 0 and z = height, 16 steps of pi/16 with each point and its opposite.
void PhysicsShapeImpl::RingPoints(int32_t type, const float pose[16], float height, float bottom, float top,
                                  int32_t userData) {
    type_ = type;
    userData_ = userData;
    localPose_ = PoseFromGame(pose);
    // Height, bottom radius and top radius in metres.
    const float a = height * kGameToMetres, b = bottom * kGameToMetres, c = top * kGameToMetres;
    const bool cone = type == kShapeTypeCone;
    geometry_ = std::make_unique<ShapeGeometry>();
    std::vector<nx::Vec3>& points = geometry_->points;
    float angle = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const float cs = std::cos(angle), sn = std::sin(angle);
        // A cone uses both radii. A cylinder uses the bottom one for both rings, which loses
        // nothing because CreateCylinder passes its radius twice.
        if (cone) {
            points.push_back({b * cs, b * sn, 0});
            points.push_back({-b * cs, -b * sn, 0});
            points.push_back({c * cs, c * sn, a});
            points.push_back({-c * cs, -c * sn, a});
        } else {
            points.push_back({b * cs, b * sn, a});
            points.push_back({-b * cs, -b * sn, a});
            points.push_back({b * cs, b * sn, 0});
            points.push_back({-b * cs, -b * sn, 0});
        }
        // Advances by pi/16. The sixteen angles cover half a turn, and the opposite points pushed
        // above fill the other half.
        angle = float(double(angle) + 0.19634955);
    }
    SphereOfPoints(points, sphere_);
}

bool PhysicsShapeImpl::CreateCylinder(const float pose[16], float height, float radius, int32_t userData) {
    RingPoints(kShapeTypeCylinder, pose, height, radius, radius, userData);
    return true;
}

bool PhysicsShapeImpl::CreateCone(const float pose[16], float height, float bottomRadius, float topRadius,
                                  int32_t userData) {
    RingPoints(kShapeTypeCone, pose, height, bottomRadius, topRadius, userData);
    return true;
}

bool PhysicsShapeImpl::CreateCapsule(const float pose[16], float height, float radius, int32_t userData) {
    type_ = kShapeTypeCapsule;
    userData_ = userData;
    nx::ShapeDesc* desc = NewDesc(nx::kShapeCapsule);
    const float r = radius * kGameToMetres, h = height * kGameToMetres;
    desc->radius = r;
    // The descriptor's height is the part between the two round ends. A height of 1.8 m and a
    // radius of 0.3 m leave 1.2 m; if the ends alone use up the height, 0.01 keeps the value above
    // zero.
    desc->height = 2 * r < h ? h - 2 * r : 0.01f;
    localPose_ = PoseFromGame(pose);
    // The runtime places a capsule by its middle, so it is raised by half the height to stand on
    // the pose: with 1.8 m the middle is at 0.9.
    desc->localPose.t = {0, 0, h * 0.5f};
    sphere_[0] = localPose_.t.x, sphere_[1] = localPose_.t.y, sphere_[2] = localPose_.t.z;
    // Centred on the foot, so the radius is the full height in order to reach the top.
    sphere_[3] = h;
    return true;
}

bool PhysicsShapeImpl::CreateSphere(const float pose[16], float radius, int32_t userData) {
    type_ = kShapeTypeSphere;
    userData_ = userData;
    nx::ShapeDesc* desc = NewDesc(nx::kShapeSphere);
    desc->radius = radius * kGameToMetres;
    localPose_ = PoseFromGame(pose);
    sphere_[0] = localPose_.t.x, sphere_[1] = localPose_.t.y, sphere_[2] = localPose_.t.z;
    // The bounding radius is kept at 0.01 m or more; the descriptor's own radius is not limited.
    sphere_[3] = std::max(radius * kGameToMetres, 0.01f);
    return true;
}

// Sets neither the pose nor the bounding sphere. The normal is passed on as given, and just the
// distance is scaled.
bool PhysicsShapeImpl::CreatePlane(const float normal[3], float distance, int32_t userData) {
    type_ = kShapeTypePlane;
    userData_ = userData;
    nx::ShapeDesc* desc = NewDesc(nx::kShapePlane);
    desc->planeNormal = {normal[0], normal[1], normal[2]};
    desc->planeD = distance * kGameToMetres;
    return true;
}

// Collects the node's triangles in its own space and uses its world matrix as the pose. A null or
// non-colliding node yields no points, so the call returns false through KeepGeometry.
bool PhysicsShapeImpl::CreateFromModelNode(V3DNODE* node, bool hull, int32_t userData) {
    ShapeGeometry geometry;
    if (node && !(node->flags & kNodeNoCollision)) {
        // Matches "ladder" anywhere in the name, in lower case. The material is the one
        // PhysicsSceneImpl::Initialize makes under that name; without a scene 0 or the material,
        // the shape keeps its present one.
        if (std::strstr(node->name, "ladder")) {
            IPhysicsScene* scene = IPhysicsEngine::Instance()->GetScene(0);
            if (IPhysicsMaterialInstance* ladder = scene ? scene->FindMaterial("ladder") : nullptr)
                SetMaterial(ladder->GetIndex());
        }
        for (int32_t p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            if (!part.vertices || !part.indices)
                continue;
            for (int32_t t = 0; t < part.triangleCount; ++t) {
                const uint16_t* corners = part.indices + ptrdiff_t(t) * 3;
                // A triangle naming a vertex the part does not have is left out whole.
                if (corners[0] >= part.vertexCount || corners[1] >= part.vertexCount || corners[2] >= part.vertexCount)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const float* v = part.vertices[corners[k]].position;
                    // Each corner gets a point of its own, even when triangles share a vertex, so
                    // the index is just the next position: the second triangle kept is 3, 4, 5. A
                    // hull is cooked from points alone and needs none.
                    if (!hull)
                        geometry.indices.push_back(int32_t(geometry.points.size()));
                    geometry.points.push_back({v[0] * kGameToMetres, v[1] * kGameToMetres, v[2] * kGameToMetres});
                }
            }
        }
    }
    const float* pose = node ? node->worldMatrix.m : kIdentity;
    return hull ? CreateHull(pose, geometry, userData) : CreateMesh(pose, geometry, userData);
}

// Has three outcomes: a typed door gets a data record and no geometry, a door with at least three
// points becomes a hull or mesh around its centre, and one with fewer becomes a small box. Bad
// indexes and non-colliding doors return false.
bool PhysicsShapeImpl::CreateFromLevelDoor(const PhysicsLevelView* level, int32_t doorIndex) {
    if (!level || doorIndex < 0 || doorIndex >= level->doorCount || !level->doors)
        return false;
    const PhysicsLevelDoor& door = level->doors[doorIndex];
    if (door.flags & kLevelDoorNoCollision)
        return false;
    if (door.flags & kLevelDoorTypeMask) {
        type_ = kShapeTypeTypedDoor;
        // The record holds the door's index and bits 11 to 15 of its flags; flags of 0x1800 would
        // give 3. The shape owns the block, and there is no descriptor.
        auto* record = new int32_t[2]{doorIndex, int32_t((door.flags >> 11) & 0x1F)};
        SetData(record, int32_t(sizeof(int32_t) * 2), false);
        return true;
    }
    if (door.faceCount <= 0)
        return false;
    // The door's faces, each a range of vertices and of indices into them; ranges past the level's arrays are
    // left out whole.
    ShapeGeometry geometry;
    for (int32_t f = door.firstFace; f < door.firstFace + door.faceCount; ++f) {
        if (f < 0 || f >= level->faceCount)
            continue;
        const PhysicsLevelFace& face = level->faces[f];
        // The sums are made in 64 bits, so a start near the top of the 32-bit range cannot wrap
        // round and slip under the limit.
        if (face.firstVertex < 0 || face.firstVertex + int64_t(face.vertexCount) > level->vertexCount ||
            face.firstIndex < 0 || face.firstIndex + int64_t(face.indexCount) > level->indexCount)
            continue;
        // A face without a material counts as kind 1.
        const int32_t kind =
            face.material < level->materialCount && level->materialKinds ? level->materialKinds[face.material] : 1;
        // A face's indices count from its own first vertex, while the points of all faces go into
        // one list. After a face of 4 vertices, index 2 of the next face becomes 6.
        const int32_t base = int32_t(geometry.points.size());
        for (int32_t v = 0; v < face.vertexCount; ++v) {
            const float* p = level->vertices + size_t(face.firstVertex + v) * kLevelVertexFloats;
            // This kind has x and z exchanged; the other kinds keep their order.
            if (kind == kLevelMaterialSwappedAxes)
                geometry.points.push_back({p[2] * kGameToMetres, p[1] * kGameToMetres, p[0] * kGameToMetres});
            else
                geometry.points.push_back({p[0] * kGameToMetres, p[1] * kGameToMetres, p[2] * kGameToMetres});
        }
        const uint32_t* indices = level->indices + face.firstIndex;
        // Indices left over after the last full three are ignored. A triangle naming a vertex
        // outside its face is skipped whole.
        for (int32_t u = 0; u + 2 < face.indexCount; u += 3) {
            if (indices[u] >= face.vertexCount || indices[u + 1] >= face.vertexCount ||
                indices[u + 2] >= face.vertexCount)
                continue;
            for (int k = 0; k < 3; ++k)
                geometry.indices.push_back(base + int32_t(indices[u + k]));
        }
    }
    // The same two words as for a typed door, with 0 in place of the type.
    SetData(new int32_t[2]{doorIndex, 0}, int32_t(sizeof(int32_t) * 2), false);
    std::vector<nx::Vec3>& points = geometry.points;
    float pose[16];
    std::copy(kIdentity, kIdentity + 16, pose);
    if (points.size() >= 3) {
        // Summed in double, so that many points far from the world's origin do not lose precision
        // in the total.
        double sum[3] = {0, 0, 0};
        for (const nx::Vec3& p : points)
            sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
        const nx::Vec3 centroid{float(sum[0] / double(points.size())), float(sum[1] / double(points.size())),
                                float(sum[2] / double(points.size()))};
        // The points become relative to the centre and the pose carries the centre instead, so the
        // shape stays where it was.
        for (nx::Vec3& p : points)
            p = {p.x - centroid.x, p.y - centroid.y, p.z - centroid.z};
        // Back to game units, because PoseFromGame scales the translation down again: a centre at
        // 2.5 m is passed as 250.
        pose[3] = centroid.x * 100, pose[7] = centroid.y * 100, pose[11] = centroid.z * 100;
        // Up to the limit the door is a convex hull and its indices are not used; above it the
        // exact triangles are kept, and these must exist or CreateMesh returns false.
        const bool made = points.size() > kMaxDoorHullPoints ? CreateMesh(pose, geometry, doorIndex)
                                                             : CreateHull(pose, geometry, doorIndex);
        return made;
    }
    // Too few points for a hull: the box of their bounds, its first thin axis widened.
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (const nx::Vec3& p : points) {
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
    }
    // Without points the limits are still inside out, so the box is put at the origin.
    if (points.empty())
        std::fill(lo, lo + 3, 0.0f), std::fill(hi, hi + 3, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // A side of x 1 to 1 becomes 0.99 to 1.01. The loop stops after the first side it widens.
        if (hi[i] - lo[i] <= 0.01f) {
            lo[i] -= 0.01f;
            hi[i] += 0.01f;
            break;
        }
    }
    float bounds[6];
    // Splits the limits into centred bounds, as CreateBox needs, and the centre, which goes into
    // the pose at 3, 7 and 11 in game units.
    for (int i = 0; i < 3; ++i) {
        const float centre = lo[i] + (hi[i] - lo[i]) / 2;
        bounds[i] = lo[i] - centre;
        bounds[3 + i] = hi[i] - centre;
        pose[3 + 4 * i] = centre * 100;
    }
    return CreateBox(pose, bounds, -1);
}

// Shared by Cook, which reads the result back, and Save, which puts it into the record. It needs
// the kept points; Load does not restore them, so a shape that was only loaded can be neither
// cooked nor saved again if it is of a cooked type.
bool PhysicsShapeImpl::CookBody(nx::Stream& stream) const {
    nx::CookingInterface* cooking = Cooking();
    if (!geometry_ || !cooking)
        return false;
    const std::vector<nx::Vec3>& points = geometry_->points;
    if (type_ == kShapeTypeMesh) {
        nx::TriangleMeshDesc mesh;
        mesh.numVertices = static_cast<uint32_t>(points.size());
        mesh.numTriangles = static_cast<uint32_t>(geometry_->indices.size() / 3);
        // The description points into geometry_ and copies nothing, so the geometry must not
        // change during the cook.
        mesh.points = points.data();
        mesh.triangles = geometry_->indices.data();
        mesh.flags = 4;
        return cooking->cookTriangleMesh(mesh, stream);
    }
    if (type_ != kShapeTypeHull && type_ != kShapeTypeCylinder && type_ != kShapeTypeCone)
        return false;
    nx::ConvexMeshDesc hull;
    hull.numVertices = static_cast<uint32_t>(points.size());
    hull.points = points.data();
    hull.flags = 4;
    return cooking->cookConvexMesh(hull, stream);
}

// Hulls, cylinders and cones become the runtime's convex mesh of the kept points, meshes its triangle mesh: cooked
// into memory and read back.
bool PhysicsShapeImpl::Cook() {
    if (!geometry_ || !IsCookedType(type_))
        return false;
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    PhysicsDataStream cooked("cooking");
    // Cooking comes before ReleaseMesh, so a failed cook leaves the earlier mesh and descriptor in
    // place. If creating the new mesh fails later on, the shape is left without a descriptor.
    if (!sdk || !CookBody(cooked))
        return false;
    ReleaseMesh();
    if (type_ == kShapeTypeMesh) {
        // The const view is the reading side of the stream that CookBody has just written.
        nx::TriangleMesh* made = sdk->createTriangleMesh(static_cast<const nx::Stream&>(cooked));
        if (!made)
            return false;
        NewDesc(nx::kShapeMesh)->triangleMesh = made;
    } else {
        nx::ConvexMesh* made = sdk->createConvexMesh(static_cast<const nx::Stream&>(cooked));
        if (!made)
            return false;
        NewDesc(nx::kShapeConvex)->convexMesh = made;
    }
    desc_->materialIndex = material_;
    // Remembered so that ReleaseMesh can tell whether this mesh still belongs to the live runtime.
    cookedBy_ = sdk;
    return true;
}

// The runtime that cooked the mesh must still be the live one: a mesh of an earlier runtime went with it.
void PhysicsShapeImpl::ReleaseMesh() {
    // Exists() is asked before Instance(), so a shape that outlives the engine does not call on
    // it.
    if (desc_ && cookedBy_ && IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->GetSDK() == cookedBy_) {
        if (desc_->convexMesh)
            cookedBy_->releaseConvexMesh(*desc_->convexMesh);
        if (desc_->triangleMesh)
            cookedBy_->releaseTriangleMesh(*desc_->triangleMesh);
    }
    cookedBy_ = nullptr;
    // Dropped for every type, so a box or sphere loses its descriptor here too.
    desc_.reset();
}

// Brings the descriptor up to date with the shape before it is used to make an actor.
void PhysicsShapeImpl::FinishDescriptor() {
    if (!desc_)
        return;
    desc_->userData = static_cast<IPhysicsShape*>(this);
    desc_->materialIndex = material_;
    // The name is borrowed from name_, so a later change of name_ can leave the descriptor
    // pointing at freed text; this has to be called again after one.
    desc_->name = name_.empty() ? nullptr : name_.c_str();
}

// The whole record is put together in memory first, so a shape that cannot be saved writes nothing.
bool PhysicsShapeImpl::Save(IPhysicsFileStream* stream) {
    if (!stream)
        return false;
    PhysicsDataStream record("shape record");
    record.storeDword(uint32_t(kShapeRecordVersion)).storeDword(uint32_t(userData_));
    // A missing block or a negative size is saved as length 0, which Load takes as no data.
    const int32_t dataSize = data_ ? std::max(dataSize_, 0) : 0;
    record.storeDword(uint32_t(dataSize));
    if (dataSize > 0)
        record.storeBuffer(data_, uint32_t(dataSize));
    record.storeDword(uint32_t(type_)).storeWord(material_);
    StorePose(record, localPose_);
    for (float v : sphere_)
        record.storeFloat(v);
    // The length counts the closing zero: "box" is stored as 4, and an empty name as 1.
    record.storeDword(uint32_t(name_.size() + 1));
    record.storeBuffer(name_.c_str(), uint32_t(name_.size() + 1));
    switch (type_) {
        case kShapeTypeMesh:
            if (!CookBody(record))
                return false;
            break;
        case kShapeTypeHull:
        case kShapeTypeCylinder:
        case kShapeTypeCone:
            if (!CookBody(record)) {
                // A hull the cooker refuses (its points make no solid) is kept as the box of its bounds while it is
                // small.
                if (!geometry_ || geometry_->points.size() > kMaxCornerFallbackPoints)
                    return false;
                // Eight corners replace the points, and the result is still a convex mesh, so the
                // type in the record stays true. Rings made by RingPoints have 64 points and so do
                // not get this far.
                const std::vector<nx::Vec3> corners = BoundsCorners(geometry_->points);
                nx::ConvexMeshDesc box;
                box.numVertices = uint32_t(corners.size());
                box.points = corners.data();
                box.flags = 4;
                nx::CookingInterface* cooking = Cooking();
                if (!cooking || !cooking->cookConvexMesh(box, record))
                    return false;
            }
            break;
        case kShapeTypeBox:
        case kShapeTypeCapsule:
        case kShapeTypeSphere:
        case kShapeTypePlane:
            // Primitives are saved from their descriptor, so one whose descriptor was dropped
            // cannot be written.
            if (!desc_)
                return false;
            StorePrimitiveHeader(record, *desc_);
            // The values written per type must match the sizes and the reading order in LoadBody:
            // 12 bytes for a box, 8 for a capsule, 4 for a sphere and 16 for a plane.
            if (type_ == kShapeTypeBox)
                record.storeFloat(desc_->dimensions.x).storeFloat(desc_->dimensions.y).storeFloat(desc_->dimensions.z);
            else if (type_ == kShapeTypeCapsule)
                record.storeFloat(desc_->height).storeFloat(desc_->radius);
            else if (type_ == kShapeTypeSphere)
                record.storeFloat(desc_->radius);
            else
                record.storeFloat(desc_->planeNormal.x)
                    .storeFloat(desc_->planeNormal.y)
                    .storeFloat(desc_->planeNormal.z)
                    .storeFloat(desc_->planeD);
            break;
        // The door's index and type are already in the data block, so there is no body.
        case kShapeTypeTypedDoor:
            break;
        default:
            return false;
    }
    // One write at the end, so the result of the call is that of this single write.
    const std::vector<uint8_t> bytes = record.Bytes();
    return stream->Write(bytes.data(), uint32_t(bytes.size()));
}

// Builds the descriptor from the rest of the record; type_ and recordVersion_ must be set already.
// A cooked body goes straight to the runtime, which needs a live SDK, whereas primitives are read
// here.
bool PhysicsShapeImpl::LoadBody(const nx::Stream& raw) {
    if (IsCookedType(type_)) {
        nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
        if (!sdk)
            return false;
        if (type_ == kShapeTypeMesh) {
            nx::TriangleMesh* made = sdk->createTriangleMesh(raw);
            if (!made)
                return false;
            // The descriptor is made after the mesh, so a refused mesh does not replace the
            // present one.
            NewDesc(nx::kShapeMesh)->triangleMesh = made;
        } else {
            nx::ConvexMesh* made = sdk->createConvexMesh(raw);
            if (!made)
                return false;
            NewDesc(nx::kShapeConvex)->convexMesh = made;
        }
        cookedBy_ = sdk;
        return true;
    }
    struct Primitive {
        int32_t type;
        nx::ShapeType kind;
        uint32_t bodyBytes;
    };
    // Body size is what follows the common header.
    static const Primitive kPrimitives[] = {{kShapeTypeBox, nx::kShapeBox, 12},
                                            {kShapeTypeCapsule, nx::kShapeCapsule, 8},
                                            {kShapeTypeSphere, nx::kShapeSphere, 4},
                                            {kShapeTypePlane, nx::kShapePlane, 16}};
    const Primitive* primitive = nullptr;
    for (const Primitive& p : kPrimitives)
        if (p.type == type_)
            primitive = &p;
    // A current box needs 80 + 12 = 92 bytes, one up to version 263 needs 36 + 12 = 48. The
    // unchecked reads below rely on this test.
    if (!primitive || raw.bytesLeft() < PrimitiveHeaderBytes(recordVersion_) + primitive->bodyBytes)
        return false;
    nx::ShapeDesc* desc = NewDesc(primitive->kind);
    ReadPrimitiveHeader(raw, recordVersion_, *desc);
    if (type_ == kShapeTypeBox) {
        // Values in braces are evaluated from left to right, so x, y and z are read in stored
        // order; ordinary call arguments would not promise that.
        desc->dimensions = {raw.readFloat(), raw.readFloat(), raw.readFloat()};
    } else if (type_ == kShapeTypeCapsule) {
        // Height before radius, as Save writes them.
        desc->height = raw.readFloat();
        desc->radius = raw.readFloat();
    } else if (type_ == kShapeTypeSphere) {
        desc->radius = raw.readFloat();
    } else {
        desc->planeNormal = {raw.readFloat(), raw.readFloat(), raw.readFloat()};
        desc->planeD = raw.readFloat();
    }
    return true;
}

// Every length is checked against the bytes left before anything is read or allocated for it.
bool PhysicsShapeImpl::Load(IPhysicsFileStream* stream) {
    nx::Stream* raw = stream ? stream->GetStream() : nullptr;
    // Version, user data and data length, 4 bytes each.
    if (!raw || raw->bytesLeft() < 12)
        return false;
    recordVersion_ = int32_t(raw->readDword());
    // A newer layout is unknown and refused. Fields read before a later failure keep their new
    // values, so a shape whose Load failed should not be used.
    if (recordVersion_ > kShapeRecordVersion)
        return false;
    userData_ = int32_t(raw->readDword());
    const int32_t dataSize = int32_t(raw->readDword());
    if (dataSize > 0) {
        // The size is known to be positive here, so the cast to unsigned is exact.
        if (uint32_t(dataSize) > raw->bytesLeft())
            return false;
        auto* block = new uint8_t[size_t(dataSize)];
        raw->readBuffer(block, uint32_t(dataSize));
        // Passed as owned, so FreeData deletes the block later. This also frees data the shape
        // held before.
        SetData(block, dataSize, false);
    }
    const uint32_t sphereBytes = recordVersion_ >= kFirstSphereVersion   ? 16
                                 : recordVersion_ >= kFirstBoundsVersion ? 24
                                                                         : 0;
    // Type, material, pose, sphere or bounds, and the name's length: 74 bytes from version 266, 82
    // for 264 and 265, and 58 before that.
    if (raw->bytesLeft() < 4 + 2 + 48 + sphereBytes + 4)
        return false;
    type_ = int32_t(raw->readDword());
    // Relies on the order of the type numbers, with mesh first and cone last.
    if (type_ < kShapeTypeMesh || type_ > kShapeTypeCone)
        return false;
    material_ = raw->readWord();
    localPose_ = ReadPose(*raw);
    if (sphereBytes == 16) {
        for (float& v : sphere_)
            v = raw->readFloat();
    } else if (sphereBytes == 24) {
        // The two stored corners are treated as two points. SphereOfPoints takes their minimum and
        // maximum itself, so it does not matter which corner comes first.
        std::vector<nx::Vec3> bounds(2);
        bounds[0] = {raw->readFloat(), raw->readFloat(), raw->readFloat()};
        bounds[1] = {raw->readFloat(), raw->readFloat(), raw->readFloat()};
        SphereOfPoints(bounds, sphere_);
    }
    const int32_t nameLength = int32_t(raw->readDword());
    if (nameLength > 0) {
        if (uint32_t(nameLength) > raw->bytesLeft())
            return false;
        std::string name(size_t(nameLength), '\0');
        raw->readBuffer(name.data(), uint32_t(nameLength));
        // Goes through c_str() so that the name ends at the first zero; the stored length counts
        // that zero, and it must not become part of name_.
        name_ = name.c_str();
    }
    // A typed door is complete at this point and has no descriptor, so the code below must not run
    // for it.
    if (type_ == kShapeTypeTypedDoor)
        return true;
    if (!LoadBody(*raw)) {
        // A descriptor filled in part must not be taken for a usable one.
        desc_.reset();
        return false;
    }
    desc_->userData = static_cast<IPhysicsShape*>(this);
    if (recordVersion_ < kFirstBoundsVersion) {
        // For these records the pose moves into the descriptor and the shape's own becomes the
        // identity, so it is held in one place and not applied twice.
        desc_->localPose = localPose_;
        localPose_ = nx::IdentityPose();
    }
    desc_->materialIndex = material_;
    // Taken after name_ has its final value, as the descriptor just borrows the text.
    desc_->name = name_.empty() ? nullptr : name_.c_str();
    return true;
}
