// A physics object definition: the shared collision description of one kind of thing (its shapes, a bounding sphere
// and flags), registered in the object handle table. Instances place it in a scene.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "physics/engine/physics_objects.h"
#include "physics/scene/physics_shape.h"

struct V3DMODEL;
struct V3DNODE;
class IPhysicsEngine;

// What a level's collision is built from besides its doors (metres): boxes (min x, y, z, max x, y, z), hulls and
// meshes.
struct LevelCollisionLists {
    std::vector<std::array<float, 6>> boxes;
    std::vector<ShapeGeometry> hulls;
    std::vector<ShapeGeometry> meshes;
};

// The object file version written; files of 263 up to it are read.
constexpr int32_t kObjectFileVersion = 266;
constexpr int32_t kOldestObjectFileVersion = 263;
// At most this many shapes in one file.
constexpr uint32_t kMaxObjectFileShapes = 65535;

// Flags of a definition.
enum : uint32_t {
    kPhysicsObjectFromLevel = 0x1,
    kPhysicsObjectDoorParts = 0x2,  // the parts of a kinematic instance collide as doors
};

class PhysicsObjectImpl final : public IPhysicsObject {
public:
    // A new empty definition registered in the object handle table; 0 when it cannot be made.
    static uint32_t Create(void* source);
    explicit PhysicsObjectImpl(void* source) : source_(source) {}
    ~PhysicsObjectImpl() override;
    PhysicsObjectImpl(const PhysicsObjectImpl&) = delete;
    PhysicsObjectImpl& operator=(const PhysicsObjectImpl&) = delete;

    IPhysicsShape* GetShape(int32_t index) const override { return shapes_[size_t(index)]; }
    void AddShape(IPhysicsShape* shape) override;
    int32_t GetShapeCount() const override { return int32_t(shapes_.size()); }
    const float* GetBoundingSphere() const override { return sphere_; }
    uint32_t GetFlags() const override { return flags_; }
    int32_t GetPrimaryShapeCount() const { return primaryShapeCount_; }

    // Shapes from the model's nodes: without option bit 0, the "ag_" nodes by their "cdef" property (box, sphere,
    // cylinder, capsule, hull, trimesh, cone); with it, every visible node as a triangle mesh. Option bits 0 and 1
    // make kinematic parts collide as doors. Primitives get their runtime descriptors at once; hulls and meshes keep
    // their geometry and get one when the runtime can cook it. False without a "base" node, or without "ag_" nodes
    // unless option bit 0 is set.
    bool BuildFromModel(V3DMODEL* model, uint32_t options) override;
    // The boxes, hulls and meshes first (the primary shapes, flags bit 0 set), then one shape per door that has one.
    bool BuildFromLevel(const LevelCollisionLists* lists, const PhysicsLevelView* level) override;
    // Spheres, cylinders, boxes and cones of a tree type (kind -1 skipped); false at once for another kind, and for
    // a type without primitives.
    bool BuildFromTreePrimitives(V3DTREETYPE* tree) override;
    bool ReadHeader(IPhysicsFileStream* stream, int32_t* version) override;
    // Records that fail to load are skipped; every count is checked against the bytes left.
    bool Load(IPhysicsFileStream* stream, bool checkHeader) override;
    bool Save(IPhysicsFileStream* stream) override;
    void* Source() const { return source_; }

private:
    // Cooks what has no runtime descriptor yet and finishes every descriptor, growing the sphere.
    void FinishForUse();
    // Appends a shape that was made, destroys one that was not.
    void Keep(IPhysicsShape* shape, bool made);

    void* source_;
    int32_t primaryShapeCount_ = 0;
    std::vector<IPhysicsShape*> shapes_;
    float sphere_[4] = {0, 0, 0, 0};
    uint32_t flags_ = 0;
};

// The collision pose of a model node (a row-major 4x4 game matrix): its world rotation times its inverse base
// rotation, made orthonormal keeping the third row, at the world position of its base translation.
void NodeCollisionPose(const float world[16], const float base[16], const float inverseBase[16], float out[16]);

// A new definition of the model's "ag_" nodes kept by the engine under the preloaded id; its handle, 0 (nothing
// kept) when the model declares no collision or the id is refused.
uint32_t PreloadModelObject(IPhysicsEngine* engine, V3DMODEL* model, int32_t id);
