// Cloth and soft bodies of the physics-runtime stand-in: their meshes (cooked by the cooking library into this
// client's own layout, read back by the SDK, shared by the cloths made over them), the descriptions a scene builds
// them from, and where the runtime writes the simulated vertices after each step.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

// Where a cloth or soft body writes its vertices after each fetch: positions (and normals, when given) of up to
// maxVertices vertices in the mesh's vertex order, the mesh's indices (three per triangle of a cloth, four per
// tetrahedron of a soft body) up to maxIndices, and how many of each it wrote into the two counts (when given).
// The buffers belong to the caller and must outlive the object (or be replaced before they go).
struct MeshData {
    void* verticesPosBegin = nullptr;
    void* verticesNormalBegin = nullptr;
    uint32_t verticesPosByteStride = 0;
    uint32_t verticesNormalByteStride = 0;
    uint32_t maxVertices = 0;
    uint32_t* numVerticesPtr = nullptr;
    void* indicesBegin = nullptr;
    uint32_t indicesByteStride = 0;
    uint32_t maxIndices = 0;
    uint32_t* numIndicesPtr = nullptr;
};

// A cloth mesh: points (metres) and three 32-bit vertex indices per triangle. Masses and vertex flags are not taken.
struct ClothMeshDesc {
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;
    uint32_t vertexMassStrideBytes = 4;
    uint32_t vertexFlagStrideBytes = 4;
    float weldingDistance = 0.0f;
};
// A soft body mesh: points (metres) and four 32-bit vertex indices per tetrahedron.
struct SoftBodyMeshDesc {
    uint32_t numVertices = 0;
    uint32_t numTetrahedra = 0;
    uint32_t vertexStrideBytes = 12;
    uint32_t tetrahedronStrideBytes = 16;
    const void* vertices = nullptr;
    const void* tetrahedra = nullptr;
    uint32_t flags = 0;
    uint32_t vertexMassStrideBytes = 4;
    uint32_t vertexFlagStrideBytes = 4;
    const void* vertexMasses = nullptr;
    const void* vertexFlags = nullptr;
};

class ClothMesh {
public:
    virtual ~ClothMesh() = default;
    virtual uint32_t getNbVertices() const = 0;
    virtual uint32_t getNbTriangles() const = 0;
    // Cloths made over it.
    virtual uint32_t getReferenceCount() const = 0;
};
class SoftBodyMesh {
public:
    virtual ~SoftBodyMesh() = default;
    virtual uint32_t getNbVertices() const = 0;
    virtual uint32_t getNbTetrahedra() const = 0;
    virtual uint32_t getReferenceCount() const = 0;
};

// The runtime's cloth flags (its own numbers). The cloths of this runtime always fall with the scene's gravity.
enum ClothFlag : uint32_t {
    kClothVisualization = 0x10,
    kClothGravity = 0x20,
    kClothBending = 0x40,  // links across neighbouring triangles resist folding
};
enum SoftBodyFlag : uint32_t {
    kSoftBodyVisualization = 0x10,
    kSoftBodyGravity = 0x20,
    kSoftBodyVolumeConservation = 0x40,  // the body keeps its rest volume, as stiff as the volume stiffness
    kSoftBodyHardware = 0x400,
};

// A cloth at a pose: the mesh's points are in the pose's frame. Stiffnesses and coefficients run from 0 to 1;
// density is the mass of a square metre.
struct ClothDesc {
    ClothMesh* clothMesh = nullptr;
    Mat34 globalPose = IdentityPose();
    float thickness = 0.01f;
    float density = 1.0f;
    float bendingStiffness = 1.0f;
    float stretchingStiffness = 1.0f;
    float dampingCoefficient = 0.5f;
    float friction = 0.5f;
    float pressure = 1.0f;
    float tearFactor = 1.5f;
    float collisionResponseCoefficient = 0.2f;
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = 1.5f;
    float toFluidResponseCoefficient = 1.0f;
    float fromFluidResponseCoefficient = 1.0f;
    float minAdhereVelocity = 1.0f;
    uint32_t solverIterations = 5;
    Vec3 externalAcceleration{0, 0, 0};
    Vec3 windAcceleration{0, 0, 0};
    float wakeUpCounter = 0.4f;
    float sleepLinearVelocity = -1.0f;
    uint16_t collisionGroup = 0;
    uint32_t groupsMask[4] = {0, 0, 0, 0};
    uint16_t forceFieldMaterial = 0;
    float relativeGridSpacing = 0.25f;
    uint32_t flags = kClothGravity;
    MeshData meshData;
    const char* name = nullptr;  // kept, not copied
    void* userData = nullptr;
};

struct SoftBodyDesc {
    SoftBodyMesh* softBodyMesh = nullptr;
    Mat34 globalPose = IdentityPose();
    float particleRadius = 0.1f;
    float density = 1.0f;
    float volumeStiffness = 1.0f;
    float stretchingStiffness = 1.0f;
    float dampingCoefficient = 0.5f;
    float friction = 0.5f;
    float tearFactor = 1.5f;
    float collisionResponseCoefficient = 0.2f;
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = 1.5f;
    float toFluidResponseCoefficient = 1.0f;
    float fromFluidResponseCoefficient = 1.0f;
    float minAdhereVelocity = 1.0f;
    uint32_t solverIterations = 5;
    Vec3 externalAcceleration{0, 0, 0};
    float wakeUpCounter = 0.4f;
    float sleepLinearVelocity = -1.0f;
    uint16_t collisionGroup = 0;
    uint32_t groupsMask[4] = {0, 0, 0, 0};
    uint16_t forceFieldMaterial = 0;
    float relativeGridSpacing = 0.25f;
    uint32_t flags = kSoftBodyGravity | kSoftBodyVolumeConservation;
    MeshData meshData;
    const char* name = nullptr;  // kept, not copied
    void* userData = nullptr;
};

class Cloth {
public:
    virtual ~Cloth() = default;
    virtual ClothMesh* getClothMesh() const = 0;
    virtual uint32_t getNbParticles() const = 0;
    virtual const char* getName() const = 0;
    // The vertex (ignored past the particles) stays at a position of the scene from now on.
    virtual void attachVertexToGlobalPosition(uint32_t vertex, const Vec3& position) = 0;
    // Holds the particles that lie within the core actor's shapes (or less than the penetration depth outside)
    // to the actor, which then carries them; the cloth no longer collides with it.
    virtual void attachToCore(Actor* actor, float impulseThreshold, float penetrationDepth,
                              float maxDeformationDistance) = 0;
    // Pushes the particles within the radius away from the position, with a quadratic fall-off to 0 at the radius.
    virtual void addForceAtPos(const Vec3& position, float magnitude, float radius, ForceMode mode) = 0;
    // Bounds of the particles; min stays above max for a cloth without particles.
    virtual void getWorldBounds(Vec3& min, Vec3& max) const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void wakeUp(float wakeCounter) = 0;
    virtual bool isSleeping() const = 0;
    virtual MeshData getMeshData() const = 0;
    virtual void setMeshData(const MeshData& data) = 0;
    void* userData = nullptr;
};

class SoftBody {
public:
    virtual ~SoftBody() = default;
    virtual SoftBodyMesh* getSoftBodyMesh() const = 0;
    virtual uint32_t getNbParticles() const = 0;
    virtual const char* getName() const = 0;
    virtual void attachVertexToGlobalPosition(uint32_t vertex, const Vec3& position) = 0;
    // Holds the particles within the shape to its actor (flags: none are read).
    virtual void attachToShape(const Shape* shape, uint32_t flags) = 0;
    virtual void getWorldBounds(Vec3& min, Vec3& max) const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void wakeUp(float wakeCounter) = 0;
    virtual bool isSleeping() const = 0;
    virtual MeshData getMeshData() const = 0;
    virtual void setMeshData(const MeshData& data) = 0;
    void* userData = nullptr;
};

// What a cloth or soft body writes into its mesh data: the positions and normals (null: none) of `count` vertices,
// and `indexCount` indices, each up to the data's maxima; the counts receive what was written.
void WriteMeshData(const MeshData& data, const Vec3* positions, const Vec3* normals, uint32_t count,
                   const uint32_t* indices, uint32_t indexCount);

}  // namespace nx
