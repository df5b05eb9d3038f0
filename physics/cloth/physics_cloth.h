// The physics layer's cloth: cloth records of model nodes with one mesh part simulated by the physics runtime
// (plain cloth, metal cloth held by its object's rigid core), the six hooks that take records over from the software
// cloth, the cloth handle table's factory, the deferred wind gust and metal attachment, and the in-memory streams
// through which cloth meshes are cooked.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "physics/cloth/v3d_cloth.h"
#include "physics/engine/physics_objects.h"
#include "platform/physics_sdk/cloth.h"
#include "platform/physics_sdk/physics_sdk.h"

class IPhysicsInstance;

// What AddToScene is given: the scene (the record's) and the placement in game units.
struct ClothAttachDesc : CreationRecord {
    double position[3] = {0, 0, 0};
};

// Bytes appended in memory; reads answer 0. Growing past the capacity makes room for the bytes plus 4096.
class MemoryWriteBuffer final : public nx::Stream {
public:
    MemoryWriteBuffer() = default;
    ~MemoryWriteBuffer() override;
    MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
    MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;
    uint8_t readByte() const override { return 0; }
    uint16_t readWord() const override { return 0; }
    uint32_t readDword() const override { return 0; }
    float readFloat() const override { return 0; }
    double readDouble() const override { return 0; }
    void readBuffer(void*, uint32_t) const override {}
    Stream& storeByte(uint8_t value) override { return storeBuffer(&value, 1); }
    Stream& storeWord(uint16_t value) override { return storeBuffer(&value, 2); }
    Stream& storeDword(uint32_t value) override { return storeBuffer(&value, 4); }
    Stream& storeFloat(float value) override { return storeBuffer(&value, 4); }
    Stream& storeDouble(double value) override { return storeBuffer(&value, 8); }
    // Appends the bytes; when memory runs out they are dropped and the buffer counts as failed.
    Stream& storeBuffer(const void* buffer, uint32_t size) override;
    uint32_t bytesLeft() const override { return 0; }
    uint32_t Size() const { return size_; }
    uint32_t Capacity() const { return capacity_; }
    const uint8_t* Data() const { return data_; }
    bool Failed() const { return failed_; }

private:
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
    bool failed_ = false;
};

// Reads little-endian values from bytes it does not own, up to their end: a read past it answers 0 (and takes
// nothing), so a reader that checks what is left refuses cut bytes.
class MemoryReadBuffer final : public nx::Stream {
public:
    MemoryReadBuffer(const uint8_t* data, uint32_t size) : cursor_(data), end_(data + size) {}
    uint8_t readByte() const override { return Read<uint8_t>(); }
    uint16_t readWord() const override { return Read<uint16_t>(); }
    uint32_t readDword() const override { return Read<uint32_t>(); }
    float readFloat() const override { return Read<float>(); }
    double readDouble() const override { return Read<double>(); }
    void readBuffer(void* buffer, uint32_t size) const override { Take(buffer, size); }
    Stream& storeByte(uint8_t) override { return *this; }
    Stream& storeWord(uint16_t) override { return *this; }
    Stream& storeDword(uint32_t) override { return *this; }
    Stream& storeFloat(float) override { return *this; }
    Stream& storeDouble(double) override { return *this; }
    Stream& storeBuffer(const void*, uint32_t) override { return *this; }
    uint32_t bytesLeft() const override { return static_cast<uint32_t>(end_ - cursor_); }

private:
    // Copies n bytes at the cursor and moves past them; zeros (the cursor kept) when fewer are left.
    void Take(void* out, uint32_t n) const;
    template <typename T>
    T Read() const {
        T value;
        Take(&value, sizeof(value));
        return value;
    }
    mutable const uint8_t* cursor_;
    const uint8_t* end_;
};

// What the cloth and the soft body share. A mesh cooked into memory and read back by the runtime: cook(stream)
// writes it, create(stream) reads it; null when either fails.
template <typename Cook, typename Create>
auto CookThroughMemory(Cook cook, Create create) -> decltype(create(std::declval<const nx::Stream&>())) {
    MemoryWriteBuffer written;
    if (!cook(written) || written.Failed())
        return nullptr;
    const MemoryReadBuffer read(written.Data(), written.Size());
    return create(static_cast<const nx::Stream&>(read));
}
// The scene's runtime scene while the scene lives (null after).
nx::Scene* LiveSdkScene(IPhysicsScene* scene);
// A game position as a simulation-unit origin of the scene; nothing without a scene or position.
void ClothOrigin(const IPhysicsScene* scene, const double position[3], float origin[3]);
// A physics-layer record's fields: its particles and vertex map (the object's), a new collider list, dirty, gravity
// (0, 0, -980), wind along x of strength 0, normal drag 80, times 0.
void ClothInitRecord(V3DCLOTH* record, int32_t particleCount, int32_t* vertexMap);

// A runtime cloth over a node of one mesh part: the node's vertices welded into particles (simulation units,
// relative to the origin), the part's triangles over them, a cooked cloth mesh and the runtime's cloth at the origin.
class PhysicsClothImpl : public IPhysicsCloth {
public:
    PhysicsClothImpl(IPhysicsInstance* owner, V3DCLOTH* record);
    ~PhysicsClothImpl() override;
    // Builds the cloth in the record's scene (a ClothAttachDesc); false when a step fails.
    bool AddToScene(CreationRecord* record) override;
    // Posts the wind gust for this frame; the frame time is not used.
    void Update(float frameTime, bool flag) override;
    void SetPosition(const double position[3]) override;
    void PinVertex(int32_t particle) override;
    void WriteVertices() override;
    // Pushes the cloth from a random point behind it, along the record's wind.
    void ApplyWindGust();

    nx::Cloth* SdkCloth() const { return cloth_; }
    IPhysicsInstance* Owner() const { return owner_; }
    const nx::ClothDesc& ClothDesc() const { return desc_; }
    const nx::ClothMeshDesc& MeshDesc() const { return meshDesc_; }
    const std::vector<int32_t>& VertexMap() const { return vertexMap_; }
    const std::vector<float>& WeldedVertices() const { return welded_; }
    const std::vector<float>& WeldedNormals() const { return weldedNormals_; }
    const float* Origin() const { return origin_; }

private:
    bool Weld();
    bool BuildTriangles(std::vector<uint32_t>* indices) const;
    bool Cook();
    bool CreateSdkCloth();

    IPhysicsInstance* owner_;
    nx::Cloth* cloth_ = nullptr;
    nx::ClothMesh* mesh_ = nullptr;
    std::vector<float> positions_;  // the runtime's position write buffer, 3 per particle
    std::vector<float> normals_;    // its normal write buffer
    std::vector<uint32_t> indices_;
    nx::ClothDesc desc_;
    nx::ClothMeshDesc meshDesc_;
    float origin_[3] = {0, 0, 0};
    std::vector<float> welded_;         // x, y, z, 1 per particle
    std::vector<float> weldedNormals_;  // unit (or zero) per particle
    std::vector<int32_t> vertexMap_;    // particle of every node vertex
};

// A runtime cloth wrapped around its object's rigid core: attached to it at the next drain of the engine's events.
class PhysicsMetalClothImpl final : public PhysicsClothImpl {
public:
    using PhysicsClothImpl::PhysicsClothImpl;
    bool AddToScene(CreationRecord* record) override;
};

// The object of a record kind (1 cloth, 2 metal cloth, 3 soft body) and its cloth handle; 0 for other kinds, or
// when no handle could be had (the object is then gone). `value` is the node's kind property text: a soft body's
// tetrahedral mesh file.
uint32_t PhysicsCloth_Create(const char* value, int32_t kind, IPhysicsInstance* owner, V3DCLOTH* record);

// The six hooks.
V3DCLOTH* PhysicsCloth_CreateHook(V3DNODE* node, int one, const V3DMATRIX* matrix, const double* position,
                                  uint32_t physicsInstance);
int PhysicsCloth_DestroyHook(V3DCLOTH* cloth);
int PhysicsCloth_TransformHook(V3DCLOTH* cloth, const V3DMATRIX* matrix, const double* position);
int PhysicsCloth_InverseMassHook(V3DCLOTH* cloth, int vertex, float inverseMass);
int PhysicsCloth_WriteVerticesHook(V3DCLOTH* cloth);
int PhysicsCloth_UpdateHook(V3DCLOTH* cloth, float seconds);
// Stores the six in the cloth records' hook table; the removal clears it, destroys the cloth objects still live and
// empties the soft bodies' mesh cache.
void PhysicsCloth_InstallHooks();
void PhysicsCloth_RemoveHooks();

// The gust's generator: the C library's formula, private to the cloth (seeded 1 at start).
void ClothGustSeed(uint32_t seed);
int ClothGustRand();

// Lets the engine install and remove the hooks (start-up).
void InstallPhysicsCloth();
