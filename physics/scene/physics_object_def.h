// A physics object definition: the shared collision description of one kind of thing (its shapes, a bounding sphere
// and flags), registered in the object handle table. Instances place it in a scene.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/engine/physics_objects.h"

struct V3DMODEL;
struct V3DNODE;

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

    // Shapes from the model's nodes: without option bit 0, the "ag_" nodes by their "cdef" property (box, sphere,
    // cylinder, capsule, hull, trimesh, cone); with it, every visible node as a triangle mesh. Option bits 0 and 1
    // make kinematic parts collide as doors. Primitives get their runtime descriptors at once; hulls and meshes keep
    // their geometry and get one when the runtime can cook it. False without a "base" node, or without "ag_" nodes
    // unless option bit 0 is set.
    bool BuildFromModel(V3DMODEL* model, uint32_t options);
    void* Source() const { return source_; }

private:
    void* source_;
    std::vector<IPhysicsShape*> shapes_;
    float sphere_[4] = {0, 0, 0, 0};
    uint32_t flags_ = 0;
};

// The collision pose of a model node (a row-major 4x4 game matrix): its world rotation times its inverse base
// rotation, made orthonormal keeping the third row, at the world position of its base translation.
void NodeCollisionPose(const float world[16], const float base[16], const float inverseBase[16], float out[16]);
