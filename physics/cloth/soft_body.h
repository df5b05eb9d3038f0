// Soft bodies: a cloth record's node hung inside a tetrahedral mesh that the physics runtime simulates. The mesh
// text is read, linked and cached once per node; each soft body cooks its own runtime mesh.
#pragma once

#include <string>
#include <vector>

#include "physics/cloth/physics_cloth.h"
#include "physics/cloth/soft_body_mesh.h"

// What a node's soft bodies share: the file's tetrahedral mesh and how the node's vertices hang in it.
struct SoftBodyMeshData {
    std::vector<float> vertices;       // three per tetrahedral mesh vertex, simulation units
    std::vector<int32_t> tetrahedra;   // four per tetrahedron
    std::vector<float> nodePositions;  // the node's vertex positions, game units
    std::vector<SoftBodyLink> links;   // one per distinct surface position
    std::vector<int32_t> vertexMap;    // link of every node vertex
};

class PhysicsSoftBodyImpl final : public IPhysicsCloth {
public:
    PhysicsSoftBodyImpl(IPhysicsInstance* owner, V3DCLOTH* record, const char* fileName);
    ~PhysicsSoftBodyImpl() override;
    // Reads (or takes from the node's cache) the mesh, cooks it, makes the runtime's soft body at the placement and
    // posts its attachment to the owner's shapes; false when a step fails.
    bool AddToScene(CreationRecord* record) override;
    void Update(float, bool) override {}
    void SetPosition(const double position[3]) override;
    // Holds the simulated vertex that the link's surface point hangs on most (its corner of the largest weight).
    void PinVertex(int32_t link) override;
    void WriteVertices() override;
    // The slot after the cloth's operations: nothing.
    virtual void Unused(int32_t) {}
    // Whether linking these node positions against these file links gives this object's links and vertex map.
    bool SoftBodyCheckLinks(const std::vector<float>& nodePositions, const std::vector<SoftBodyLink>& fileLinks) const;

    nx::SoftBody* SdkSoftBody() const { return body_; }
    IPhysicsInstance* Owner() const { return owner_; }
    const SoftBodyMeshData& MeshData() const { return data_; }
    const nx::SoftBodyDesc& Desc() const { return desc_; }

private:
    bool Cook();

    SoftBodyMeshData data_;
    nx::SoftBodyMesh* mesh_ = nullptr;
    IPhysicsInstance* owner_;
    nx::SoftBody* body_ = nullptr;
    nx::SoftBodyDesc desc_;
    float origin_[3] = {0, 0, 0};
    std::string fileName_;
    std::vector<float> positions_;   // the runtime's position write buffer
    std::vector<uint32_t> indices_;  // its index write buffer
};

// Empties the per-node cache (engine shutdown); the next soft body of a node reads its file again.
void SoftBody_ClearCache();
// How many nodes the cache holds.
size_t SoftBody_CacheSize();
