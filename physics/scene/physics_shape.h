// One collision primitive of a physics object definition: its runtime shape descriptor made from game geometry
// (centimetres in, metres kept), its pose inside the object, material, bounding sphere, name and a small data block.
// The shape never owns a live runtime shape: instances copy its descriptor into the bodies they make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/object_pool.h"
#include "platform/physics_sdk/physics_sdk.h"

struct V3DNODE;
struct PhysicsLevelView;

enum PhysicsShapeType : int32_t {
    kShapeTypeMesh = 0,
    kShapeTypeHull = 1,
    kShapeTypeBox = 2,
    kShapeTypeCylinder = 3,
    kShapeTypeCapsule = 4,
    kShapeTypeSphere = 5,
    kShapeTypePlane = 6,
    kShapeTypeTypedDoor = 7,
    kShapeTypeCone = 8,
};

// Points (metres, the shape's frame) and, for meshes, three indices per triangle.
struct ShapeGeometry {
    std::vector<nx::Vec3> points;
    std::vector<int32_t> indices;
};

// Game units to the runtime's metres.
constexpr float kGameToMetres = 0.01f;
// The shape record version written; records up to it are read.
constexpr int32_t kShapeRecordVersion = 266;
// A level door of at most this many points becomes a hull, a larger one a mesh.
constexpr size_t kMaxDoorHullPoints = 32;

// Poses are row-major 4x4 game matrices (translation in elements 3, 7 and 11, centimetres).
class IPhysicsShape {
public:
    virtual ~IPhysicsShape() = default;
    // Every Create stores the type and user data first; false where the geometry cannot make the shape.
    virtual bool CreateMesh(const float pose[16], const ShapeGeometry& geometry, int32_t userData) = 0;
    virtual bool CreateHull(const float pose[16], const ShapeGeometry& geometry, int32_t userData) = 0;
    // A box of half sizes (cm) standing on the pose origin.
    virtual bool CreateStandingBox(const float pose[16], const float halfSizes[3], int32_t userData) = 0;
    // A box centred on the pose origin with the extents of the bounds (metres: min x, y, z, max x, y, z).
    virtual bool CreateBox(const float pose[16], const float bounds[6], int32_t userData) = 0;
    virtual bool CreateCylinder(const float pose[16], float height, float radius, int32_t userData) = 0;
    virtual bool CreateCone(const float pose[16], float height, float bottomRadius, float topRadius,
                            int32_t userData) = 0;
    virtual bool CreateCapsule(const float pose[16], float height, float radius, int32_t userData) = 0;
    virtual bool CreateSphere(const float pose[16], float radius, int32_t userData) = 0;
    virtual bool CreatePlane(const float normal[3], float distance, int32_t userData) = 0;
    // The node's render triangles as a hull or a triangle soup, posed by the node's world matrix.
    virtual bool CreateFromModelNode(V3DNODE* node, bool hull, int32_t userData) = 0;
    // One door of an interior level: a typed door (no runtime shape, its data the door index and type), a hull of up
    // to 32 points, a mesh of more, or a thin box for fewer than 3. False for a door without collision or faces.
    virtual bool CreateFromLevelDoor(const PhysicsLevelView* level, int32_t doorIndex) = 0;
    // Null until a Create of a primitive or a successful Cook.
    virtual nx::ShapeDesc* GetShapeDesc() = 0;
    virtual int32_t GetUserData() const = 0;
    virtual const float* GetBoundingSphere() const = 0;
    virtual void SetBoundingSphere(const float sphere[4]) = 0;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() const = 0;
    virtual void SetType(int32_t type) = 0;
    virtual int32_t GetType() const = 0;
    virtual void SetMaterial(uint16_t material) = 0;
    virtual uint16_t GetMaterial() const = 0;
    // borrowed false: the shape frees the block (allocated with new[] of bytes).
    virtual void SetData(void* data, int32_t size, bool borrowed) = 0;
    virtual void* GetData() const = 0;
    virtual int32_t GetDataSize() const = 0;
    // The shape's pose in its object (metres).
    virtual const nx::Mat34& GetLocalPose() const = 0;
    // Makes the runtime mesh of kept hull or mesh geometry; false when the runtime cannot.
    virtual bool Cook() = 0;
    // Gives the descriptor the shape's name and material, as a stored shape is read back.
    virtual void FinishDescriptor() = 0;
    // Reads one shape record (any version up to 266); false for a bad or cut record, or when the runtime cannot make
    // its mesh. Needs a stream with a runtime face.
    virtual bool Load(IPhysicsFileStream* stream) = 0;
    // Writes one record of version 266, hulls and meshes cooked into it; false (nothing written) when the shape
    // lacks what its record needs (kept geometry, a descriptor) or its geometry cannot be cooked.
    virtual bool Save(IPhysicsFileStream* stream) = 0;
};

class PhysicsShapeImpl final : public IPhysicsShape, public ObjectPoolHeapAllocator<PhysicsShapeImpl, 1> {
public:
    // The in-memory stream meshes are cooked into and read back from.
    using PhysicsDataStream = PhysicsMemoryStream;

    PhysicsShapeImpl() = default;
    ~PhysicsShapeImpl() override;
    PhysicsShapeImpl(const PhysicsShapeImpl&) = delete;
    PhysicsShapeImpl& operator=(const PhysicsShapeImpl&) = delete;

    bool CreateMesh(const float pose[16], const ShapeGeometry& geometry, int32_t userData) override;
    bool CreateHull(const float pose[16], const ShapeGeometry& geometry, int32_t userData) override;
    bool CreateStandingBox(const float pose[16], const float halfSizes[3], int32_t userData) override;
    bool CreateBox(const float pose[16], const float bounds[6], int32_t userData) override;
    bool CreateCylinder(const float pose[16], float height, float radius, int32_t userData) override;
    bool CreateCone(const float pose[16], float height, float bottomRadius, float topRadius, int32_t userData) override;
    bool CreateCapsule(const float pose[16], float height, float radius, int32_t userData) override;
    bool CreateSphere(const float pose[16], float radius, int32_t userData) override;
    bool CreatePlane(const float normal[3], float distance, int32_t userData) override;
    bool CreateFromModelNode(V3DNODE* node, bool hull, int32_t userData) override;
    bool CreateFromLevelDoor(const PhysicsLevelView* level, int32_t doorIndex) override;
    nx::ShapeDesc* GetShapeDesc() override { return desc_.get(); }
    int32_t GetUserData() const override { return userData_; }
    const float* GetBoundingSphere() const override { return sphere_; }
    void SetBoundingSphere(const float sphere[4]) override;
    void SetName(const char* name) override { name_ = name ? name : ""; }
    const char* GetName() const override { return name_.c_str(); }
    void SetType(int32_t type) override { type_ = type; }
    int32_t GetType() const override { return type_; }
    void SetMaterial(uint16_t material) override { material_ = material; }
    uint16_t GetMaterial() const override { return material_; }
    void SetData(void* data, int32_t size, bool borrowed) override;
    void* GetData() const override { return data_; }
    int32_t GetDataSize() const override { return dataSize_; }
    const nx::Mat34& GetLocalPose() const override { return localPose_; }
    bool Cook() override;
    void FinishDescriptor() override;
    bool Load(IPhysicsFileStream* stream) override;
    bool Save(IPhysicsFileStream* stream) override;

    const ShapeGeometry* Geometry() const { return geometry_.get(); }
    int32_t RecordVersion() const { return recordVersion_; }

private:
    bool KeepGeometry(int32_t type, const float pose[16], const ShapeGeometry& geometry, int32_t userData);
    void RingPoints(int32_t type, const float pose[16], float height, float bottom, float top, int32_t userData);
    nx::ShapeDesc* NewDesc(nx::ShapeType type);
    void FreeData();
    // Lets go of the descriptor and of the runtime mesh it was cooked into.
    void ReleaseMesh();
    // The cooked body of a hull-type or mesh shape; false when its geometry cannot be cooked.
    bool CookBody(nx::Stream& stream) const;
    bool LoadBody(const nx::Stream& raw);

    std::unique_ptr<nx::ShapeDesc> desc_;
    nx::PhysicsSDK* cookedBy_ = nullptr;  // the runtime whose mesh the descriptor names
    std::unique_ptr<ShapeGeometry> geometry_;
    uint16_t material_ = 0;
    nx::Mat34 localPose_ = nx::IdentityPose();
    float sphere_[4] = {0, 0, 0, 0};
    void* data_ = nullptr;
    int32_t dataSize_ = 0;
    int32_t recordVersion_ = 0;
    int32_t userData_ = -1;
    int32_t type_ = -1;
    std::string name_;
    bool dataBorrowed_ = true;
};

// A new empty shape from the pool; null when the pool cannot grow.
IPhysicsShape* NewPhysicsShape();
// The local pose of a game pose: the 3x3 rotation as it stands, the translation times 0.01.
nx::Mat34 PoseFromGame(const float pose[16]);
// Centre and radius (the largest half extent) of the points' bounds.
void SphereOfPoints(const std::vector<nx::Vec3>& points, float sphere[4]);
