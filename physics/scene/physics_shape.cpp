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
#include "physics/vehicles/physics_material.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();
// A node flag: the node takes no part in collision.
constexpr uint32_t kNodeNoCollision = 0x20;

}  // namespace

nx::Mat34 PoseFromGame(const float pose[16]) {
    nx::Mat34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = pose[r * 4 + c];
    out.t = {pose[3] * kGameToMetres, pose[7] * kGameToMetres, pose[11] * kGameToMetres};
    return out;
}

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
    ReleaseMesh();
    FreeData();
}

void PhysicsShapeImpl::FreeData() {
    if (!dataBorrowed_)
        delete[] static_cast<uint8_t*>(data_);
    data_ = nullptr;
    dataSize_ = 0;
    dataBorrowed_ = true;
}

void PhysicsShapeImpl::SetData(void* data, int32_t size, bool borrowed) {
    if (data != data_)
        FreeData();
    data_ = data;
    dataSize_ = size;
    dataBorrowed_ = borrowed;
}

void PhysicsShapeImpl::SetBoundingSphere(const float sphere[4]) {
    std::copy(sphere, sphere + 4, sphere_);
}

nx::ShapeDesc* PhysicsShapeImpl::NewDesc(nx::ShapeType type) {
    desc_ = std::make_unique<nx::ShapeDesc>();
    desc_->type = type;
    desc_->userData = static_cast<IPhysicsShape*>(this);
    return desc_.get();
}

bool PhysicsShapeImpl::KeepGeometry(int32_t type, const float pose[16], const ShapeGeometry& geometry,
                                    int32_t userData) {
    type_ = type;
    userData_ = userData;
    if (geometry.points.empty() || (type == kShapeTypeMesh && geometry.indices.empty()))
        return false;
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
    const float bounds[6] = {-halfSizes[0] * kGameToMetres, -halfSizes[1] * kGameToMetres,
                             -halfSizes[2] * kGameToMetres, halfSizes[0] * kGameToMetres,
                             halfSizes[1] * kGameToMetres,  halfSizes[2] * kGameToMetres};
    if (!CreateBox(pose, bounds, userData))
        return false;
    desc_->localPose.t.z += halfSizes[2] * kGameToMetres;
    return true;
}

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
    const float a = height * kGameToMetres, b = bottom * kGameToMetres, c = top * kGameToMetres;
    const bool cone = type == kShapeTypeCone;
    geometry_ = std::make_unique<ShapeGeometry>();
    std::vector<nx::Vec3>& points = geometry_->points;
    float angle = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const float cs = std::cos(angle), sn = std::sin(angle);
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
    desc->height = 2 * r < h ? h - 2 * r : 0.01f;
    localPose_ = PoseFromGame(pose);
    desc->localPose.t = {0, 0, h * 0.5f};
    sphere_[0] = localPose_.t.x, sphere_[1] = localPose_.t.y, sphere_[2] = localPose_.t.z;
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
    sphere_[3] = std::max(radius * kGameToMetres, 0.01f);
    return true;
}

bool PhysicsShapeImpl::CreatePlane(const float normal[3], float distance, int32_t userData) {
    type_ = kShapeTypePlane;
    userData_ = userData;
    nx::ShapeDesc* desc = NewDesc(nx::kShapePlane);
    desc->planeNormal = {normal[0], normal[1], normal[2]};
    desc->planeD = distance * kGameToMetres;
    return true;
}

bool PhysicsShapeImpl::CreateFromModelNode(V3DNODE* node, bool hull, int32_t userData) {
    ShapeGeometry geometry;
    if (node && !(node->flags & kNodeNoCollision)) {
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
                    if (!hull)
                        geometry.indices.push_back(int32_t(geometry.points.size()));
                    geometry.points.push_back({v[0] * kGameToMetres, v[1] * kGameToMetres, v[2] * kGameToMetres});
                }
            }
        }
    }
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* pose = node ? node->worldMatrix.m : kIdentity;
    return hull ? CreateHull(pose, geometry, userData) : CreateMesh(pose, geometry, userData);
}

// Hulls, cylinders and cones become the runtime's convex mesh of the kept points, meshes its triangle mesh.
bool PhysicsShapeImpl::Cook() {
    if (!geometry_)
        return false;
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    if (!sdk)
        return false;
    ReleaseMesh();
    const std::vector<nx::Vec3>& points = geometry_->points;
    if (type_ == kShapeTypeMesh) {
        nx::TriangleMeshDesc mesh;
        mesh.numVertices = static_cast<uint32_t>(points.size());
        mesh.numTriangles = static_cast<uint32_t>(geometry_->indices.size() / 3);
        mesh.points = points.data();
        mesh.triangles = geometry_->indices.data();
        mesh.flags = 4;
        nx::TriangleMesh* made = sdk->createTriangleMesh(mesh);
        if (!made)
            return false;
        NewDesc(nx::kShapeMesh)->triangleMesh = made;
    } else if (type_ == kShapeTypeHull || type_ == kShapeTypeCylinder || type_ == kShapeTypeCone) {
        nx::ConvexMeshDesc hull;
        hull.numVertices = static_cast<uint32_t>(points.size());
        hull.points = points.data();
        hull.flags = 4;
        nx::ConvexMesh* made = sdk->createConvexMesh(hull);
        if (!made)
            return false;
        NewDesc(nx::kShapeConvex)->convexMesh = made;
    } else {
        return false;
    }
    desc_->materialIndex = material_;
    cookedBy_ = sdk;
    return true;
}

// The runtime that cooked the mesh must still be the live one: a mesh of an earlier runtime went with it.
void PhysicsShapeImpl::ReleaseMesh() {
    if (desc_ && cookedBy_ && IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->GetSDK() == cookedBy_) {
        if (desc_->convexMesh)
            cookedBy_->releaseConvexMesh(*desc_->convexMesh);
        if (desc_->triangleMesh)
            cookedBy_->releaseTriangleMesh(*desc_->triangleMesh);
    }
    cookedBy_ = nullptr;
    desc_.reset();
}

void PhysicsShapeImpl::FinishDescriptor() {
    if (!desc_)
        return;
    desc_->userData = static_cast<IPhysicsShape*>(this);
    desc_->materialIndex = material_;
    desc_->name = name_.empty() ? nullptr : name_.c_str();
}
