// The physics layer's cloth and metal cloth, their hooks into the cloth records, events and cooking streams.
#include "physics/cloth/physics_cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "models/v3d_model.h"
#include "physics/cloth/cloth_local.h"
#include "physics/cloth/soft_body.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"

namespace {

constexpr float kSimulationWeldDistance = 0.0005f;  // simulation units: 0.05 game units
// Added to every enlargement, so a run of small writes from the cooker does not reallocate each
// time.
constexpr uint32_t kWriteBufferSlack = 4096;

// State of the gust generator, shared by all cloths, so one cloth's gust shifts the numbers the
// next one draws.
uint32_t g_gustSeed = 1;

// Runs the wind gust of a cloth that still exists. Posted by every cloth every frame: its blocks are reused.
class UpdateClothEvent final : public IPhysicsEvent, public RecycledEvent<UpdateClothEvent> {
public:
    explicit UpdateClothEvent(uint32_t handle) : handle_(handle) {}
    void Execute(bool discard) override {
        // The event runs after the frame's posting, and the cloth may have been destroyed in
        // between, so the handle is tested again here before the object is fetched.
        if (discard || !PhysicsHandleMgr<IPhysicsCloth>::IsValid(handle_))
            return;
        // The handle table stores the base interface. An object that is not a PhysicsClothImpl
        // casts to null and gets no gust.
        if (auto* cloth = dynamic_cast<PhysicsClothImpl*>(PhysicsHandleMgr<IPhysicsCloth>::Get(handle_)))
            cloth->ApplyWindGust();
    }

private:
    uint32_t handle_;
};

// Wraps a metal cloth around the first actor of its owner. The cloth is named by its handle, so that a cloth
// destroyed before the drain is not touched.
class AttachMetalClothEvent final : public IPhysicsEvent {
public:
    explicit AttachMetalClothEvent(uint32_t handle) : handle_(handle) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        // Each lookup feeds the next and passes null along, so one test below covers a missing
        // cloth, owner or first actor.
        auto* cloth = dynamic_cast<PhysicsClothImpl*>(PhysicsHandleMgr<IPhysicsCloth>::Get(handle_));
        IPhysicsInstance* owner = cloth ? cloth->Owner() : nullptr;
        IPhysicsActor* core = owner ? owner->GetActor(0) : nullptr;
        if (!core || !cloth->SdkCloth())
            return;
        nx::Actor* sdkActor = nullptr;
        // The SDK actor is reached through the shapes, since every shape refers back to its actor.
        // If the core has no shape, the groups and mass are still set but nothing is attached.
        for (int32_t i = 0; i < core->GetShapeCount(); ++i)
            if (nx::Shape* shape = core->GetShape(i)) {
                shape->setGroup(kDynamicObjectGroup);
                sdkActor = &shape->getActor();
            }
        core->SetGroup(kDynamicObjectGroup);
        // Read before the mass update, because the same value is passed into it.
        const float mass = core->GetMass();
        core->UpdateMassFromShapes(0.0f, mass);
        // Taken from the core after its own SetGroup, so cloth and core end up in the same group
        // before they are joined.
        cloth->SdkCloth()->setGroup(core->GetGroup());
        if (sdkActor)
            cloth->SdkCloth()->attachToCore(sdkActor, 25.0f, 0.1f, 0.0f);
    }

private:
    uint32_t handle_;
};

// Takes the result of a non-throwing new directly: a null event from a failed allocation is
// dropped, and the caller simply loses that one action.
void Post(IPhysicsEvent* event) {
    if (event)
        IPhysicsEngine::Instance()->PostEvent(event);
}

// The live object of a record's handle, under the table's lock.
IPhysicsCloth* ObjectOf(const V3DCLOTH* record) {
    // A record created without the physics card keeps handle 0, the value PhysicsCloth_Create uses
    // for no object, so the hooks find nothing to act on.
    const auto handle = static_cast<uint32_t>(record->physicsHandle);
    return PhysicsHandleMgr<IPhysicsCloth>::IsValid(handle) ? PhysicsHandleMgr<IPhysicsCloth>::Get(handle) : nullptr;
}

}  // namespace

// ---- Streams -------------------------------------------------------------------------------------------------------

MemoryWriteBuffer::~MemoryWriteBuffer() {
    delete[] data_;
}

// Appends to a growing block. A failed enlargement keeps the bytes already stored but sets
// failed_, after which further writes are ignored, so the stream can't continue with a hole in it.
nx::Stream& MemoryWriteBuffer::storeBuffer(const void* buffer, uint32_t size) {
    if (failed_ || size == 0)
        return *this;
    // Summed in 64 bits so that two large 32-bit sizes can't wrap and pass the capacity test.
    const uint64_t needed = uint64_t(size_) + size;
    if (needed > capacity_) {
        // For an empty buffer and a first write of 100 bytes, needed is 100 and the new capacity
        // 4196. A capacity beyond 32 bits is refused below because capacity_ could not hold it.
        const uint64_t capacity = needed + kWriteBufferSlack;
        auto* grown = capacity <= UINT32_MAX ? new (std::nothrow) uint8_t[capacity] : nullptr;
        if (!grown) {
            failed_ = true;
            return *this;
        }
        // On the first write data_ holds nothing to copy, so memcpy is not called for it.
        if (size_)
            std::memcpy(grown, data_, size_);
        delete[] data_;
        data_ = grown;
        capacity_ = static_cast<uint32_t>(capacity);
    }
    std::memcpy(data_ + size_, buffer, size);
    size_ += size;
    return *this;
}

// Reads n bytes or none: a request beyond the end yields zeros and moves the cursor to the end, so
// later non-empty reads give zeros too. With 3 bytes left, a 4-byte read returns 0 and drops those
// 3. It is const because the SDK reads through a const stream, yet it advances the cursor.
void MemoryReadBuffer::Take(void* out, uint32_t n) const {
    if (uint64_t(end_ - cursor_) < n) {
        std::memset(out, 0, n);
        cursor_ = end_;
        return;
    }
    std::memcpy(out, cursor_, n);
    cursor_ += n;
}

// ---- Cloth ---------------------------------------------------------------------------------------------------------

PhysicsClothImpl::PhysicsClothImpl(IPhysicsInstance* owner, V3DCLOTH* record) : IPhysicsCloth(record), owner_(owner) {}

// Releases the cloth before its mesh, because the mesh can go only when its reference count is
// zero. The vertex and index vectors handed to the SDK are members, so they outlive this body and
// with it the cloth that uses them.
PhysicsClothImpl::~PhysicsClothImpl() {
    // The collider list belongs to this object though the record holds it. The record must
    // therefore still exist here, which is why the hooks destroy the object before freeing the
    // record.
    if (record_)
        V3D_ListDestroy(record_->colliders), record_->colliders = nullptr;
    if (nx::Scene* scene = cloth_ ? LiveSdkScene(scene_) : nullptr)
        scene->releaseCloth(*cloth_);
    if (mesh_ && mesh_->getReferenceCount() == 0)
        if (nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK())
            sdk->releaseClothMesh(*mesh_);
}

// Checks that the scene is still alive before calling into it, since a stored scene pointer can
// outlast its scene.
nx::Scene* LiveSdkScene(IPhysicsScene* scene) {
    return scene && IsSceneAlive(scene) ? scene->GetSdkScene() : nullptr;
}

// Leaves origin as it was when scene or position is null. The conversion is done in doubles and
// narrowed to float only at the end, which keeps precision for places far from the game's origin.
void ClothOrigin(const IPhysicsScene* scene, const double position[3], float origin[3]) {
    if (!scene || !position)
        return;
    ScenePosition converted;
    GameToPhysicsPosition(position, scene, &converted);
    for (int k = 0; k < 3; ++k)
        origin[k] = static_cast<float>(converted.physics[k]);
}

// Expects a record without a collider list, as the pointer is overwritten. The vertex map is
// borrowed, not copied: the caller must keep it alive and must not resize it while the record is
// in use.
void ClothInitRecord(V3DCLOTH* c, int32_t particleCount, int32_t* vertexMap) {
    c->particleCount = particleCount;
    c->vertexMap = vertexMap;
    c->accelerations = c->normals = c->positionsA = c->positionsB = c->previous = c->current = nullptr;
    c->colliders = V3D_ListCreate();
    c->dirty = 1;
    c->gravity[0] = c->gravity[1] = 0.0f;
    // Game units: 980 centimetres per second squared, downwards along z.
    c->gravity[2] = -980.0f;
    c->windDirection[0] = 1.0f;
    c->windDirection[1] = c->windDirection[2] = 0.0f;
    c->windStrength = 0.0f;
    c->normalDrag = 80.0f;
    c->simulatedTime = c->targetTime = 0.0;
}

// The order matters: the scene is needed to convert the position, welding makes the map the
// triangles use, and the arrays must have their final size before the descriptors point into them.
// After a failure the object may be half built, and the caller is expected to destroy it.
bool PhysicsClothImpl::AddToScene(CreationRecord* creation) {
    auto* desc = static_cast<ClothAttachDesc*>(creation);
    if (!desc || !desc->scene || !record_ || !record_->node)
        return false;
    scene_ = desc->scene;
    SetPosition(desc->position);
    if (!Weld() || !BuildTriangles(&indices_))
        return false;
    // Welded entries are four floats each, while the SDK arrays take three, so the copy below
    // drops the fourth.
    const size_t particles = welded_.size() / 4;
    positions_.resize(particles * 3);
    normals_.resize(particles * 3);
    for (size_t p = 0; p < particles; ++p)
        for (int k = 0; k < 3; ++k) {
            positions_[p * 3 + k] = welded_[p * 4 + k];
            normals_[p * 3 + k] = weldedNormals_[p * 3 + k];
        }
    if (!Cook() || !CreateSdkCloth())
        return false;
    ClothInitRecord(record_, static_cast<int32_t>(meshDesc_.numVertices), vertexMap_.data());
    return true;
}

// Each node vertex joins the first particle within the weld distance on every axis, or starts a new one.
bool PhysicsClothImpl::Weld() {
    const V3DNODE* node = record_->node;
    if (!node->vertices || node->vertexCount <= 0)
        return false;
    welded_.clear();
    weldedNormals_.clear();
    vertexMap_.clear();
    for (int32_t v = 0; v < node->vertexCount; ++v) {
        const float q[3] = {node->vertices[v].position[0] * kToSimulation,
                            node->vertices[v].position[1] * kToSimulation,
                            node->vertices[v].position[2] * kToSimulation};
        // Compared with the particle's first vertex, not an average. For vertices at x = 0, 0.04
        // and 0.08 game units (0, 0.0004 and 0.0008 here), the second joins the first, but the
        // third is 0.0008 away from it and starts a new particle.
        int32_t found = -1;
        for (size_t w = 0; w < welded_.size() / 4 && found < 0; ++w)
            if (std::fabs(q[0] - welded_[w * 4]) < kSimulationWeldDistance &&
                std::fabs(q[1] - welded_[w * 4 + 1]) < kSimulationWeldDistance &&
                std::fabs(q[2] - welded_[w * 4 + 2]) < kSimulationWeldDistance)
                found = static_cast<int32_t>(w);
        if (found < 0) {
            found = static_cast<int32_t>(welded_.size() / 4);
            welded_.insert(welded_.end(), {q[0], q[1], q[2], 1.0f});
            // The particle keeps the normal of the vertex that started it; those that join later
            // don't contribute. A zero-length normal stays zero instead of dividing by zero.
            const float* n = node->vertices[v].normal;
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float scale = length > 0 ? 1.0f / length : 0.0f;
            weldedNormals_.insert(weldedNormals_.end(), {n[0] * scale, n[1] * scale, n[2] * scale});
        }
        // One entry per node vertex, in order, so a checked vertex number can index the map
        // directly.
        vertexMap_.push_back(found);
    }
    return true;
}

// The mesh part's triangles over the particles; false when an index falls outside the node's vertices.
bool PhysicsClothImpl::BuildTriangles(std::vector<uint32_t>* indices) const {
    const V3DNODE* node = record_->node;
    if (node->partCount != 1 || !node->parts)
        return false;
    const V3DMESHPART& part = node->parts[0];
    if (!part.indices || part.triangleCount <= 0 || part.firstVertex < 0)
        return false;
    indices->clear();
    // Counted in 64 bits, so three times a large triangle count can't overflow.
    for (int64_t i = 0; i < int64_t(part.triangleCount) * 3; ++i) {
        // Part indices are relative to the part's first vertex: with firstVertex 10, index 5 means
        // node vertex 15, which the map then turns into its particle.
        const int64_t vertex = int64_t(part.firstVertex) + part.indices[i];
        if (vertex >= node->vertexCount) {
            LogPrintf(1, "Cloth: node %s has a triangle past its vertices\n", node->name);
            return false;
        }
        indices->push_back(static_cast<uint32_t>(vertexMap_[vertex]));
    }
    return true;
}

bool PhysicsClothImpl::Cook() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    nx::CookingInterface* cooking = engine->GetCooking();
    nx::PhysicsSDK* sdk = engine->GetSDK();
    if (!cooking || !sdk)
        return false;
    // The descriptor stays a member because its vertex count is used again to create the SDK cloth
    // and to fill the record. Its strides of 12 bytes are three floats per point and three 32-bit
    // indices per triangle.
    meshDesc_ = {};
    meshDesc_.numVertices = static_cast<uint32_t>(positions_.size() / 3);
    meshDesc_.numTriangles = static_cast<uint32_t>(indices_.size() / 3);
    meshDesc_.pointStrideBytes = 12;
    meshDesc_.triangleStrideBytes = 12;
    meshDesc_.points = positions_.data();
    meshDesc_.triangles = indices_.data();
    mesh_ = CookThroughMemory([&](nx::Stream& out) { return cooking->cookClothMesh(meshDesc_, out); },
                              [&](const nx::Stream& in) { return sdk->createClothMesh(in); });
    return mesh_ != nullptr;
}

// The arrays that were cooked also become the SDK's output buffers, so from here on positions_,
// normals_ and indices_ must not be resized while the cloth lives.
bool PhysicsClothImpl::CreateSdkCloth() {
    nx::Scene* scene = scene_->GetSdkScene();
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    if (!scene || !sdk)
        return false;
    const uint32_t particles = meshDesc_.numVertices;
    desc_.clothMesh = mesh_;
    desc_.globalPose = nx::IdentityPose();
    desc_.globalPose.t = {origin_[0], origin_[1], origin_[2]};
    desc_.pressure = 0.0f;
    desc_.flags = nx::kClothVisualization | nx::kClothGravity | nx::kClothBending;
    // A reported hardware version gets 10 solver iterations, software simulation 5.
    desc_.solverIterations = sdk->getHWVersion() != 0 ? 10 : 5;
    desc_.meshData.verticesPosBegin = positions_.data();
    desc_.meshData.verticesNormalBegin = normals_.data();
    desc_.meshData.verticesPosByteStride = 12;
    desc_.meshData.verticesNormalByteStride = 12;
    // Matches the number of particles the arrays were sized for, so it bounds what the SDK may
    // write into them.
    desc_.meshData.maxVertices = particles;
    // The SDK writes its counts straight into the record, so the record must stay at this address
    // as long as the cloth exists. WriteVertices does nothing while this count is zero.
    desc_.meshData.numVerticesPtr = reinterpret_cast<uint32_t*>(&record_->sdkVertexCount);
    desc_.meshData.indicesBegin = indices_.data();
    desc_.meshData.indicesByteStride = 4;
    desc_.meshData.maxIndices = static_cast<uint32_t>(indices_.size());
    desc_.meshData.numIndicesPtr = reinterpret_cast<uint32_t*>(&record_->sdkIndexCount);
    desc_.name = record_->node->name;
    cloth_ = scene->createCloth(desc_);
    if (!cloth_)
        return false;
    cloth_->wakeUp(2.0f);
    return true;
}

// Ignores both arguments. It queues a gust, which takes effect when the engine runs its events.
void PhysicsClothImpl::Update(float, bool) {
    Post(new (std::nothrow) UpdateClothEvent(clothHandle_));
}

// Changes only the stored origin. The SDK cloth keeps its place in the world, and WriteVertices
// measures its particles from the new origin.
void PhysicsClothImpl::SetPosition(const double position[3]) {
    ClothOrigin(scene_, position, origin_);
}

// Takes a particle number, not a node vertex number; one outside the particle array is ignored.
void PhysicsClothImpl::PinVertex(int32_t particle) {
    if (!cloth_ || particle < 0 || size_t(particle) * 3 >= positions_.size())
        return;
    const float* p = &positions_[size_t(particle) * 3];
    cloth_->attachVertexToGlobalPosition(static_cast<uint32_t>(particle),
                                         {p[0] + origin_[0], p[1] + origin_[1], p[2] + origin_[2]});
}

void PhysicsClothImpl::WriteVertices() {
    V3DCLOTH* c = record_;
    if (!c || c->sdkVertexCount <= 0 || !c->node || !c->node->vertices)
        return;
    const int32_t written = c->sdkVertexCount;
    // The smaller of the two counts keeps both the node's vertices and the map in range.
    const int32_t count = std::min<int32_t>(c->node->vertexCount, static_cast<int32_t>(vertexMap_.size()));
    for (int32_t v = 0; v < count; ++v) {
        // Node vertices welded together share a particle and so receive the same position and
        // normal, which keeps seams closed. A vertex whose particle lies beyond what the SDK
        // reported keeps its old values.
        const int32_t w = vertexMap_[v];
        if (w < 0 || w >= written)
            continue;
        V3DVERTEX& vertex = c->node->vertices[v];
        for (int k = 0; k < 3; ++k) {
            // Back to node space in game units: a particle at 12.5 with the origin at 12 gives 50.
            vertex.position[k] = (positions_[size_t(w) * 3 + k] - origin_[k]) * 100.0f;
            vertex.normal[k] = normals_[size_t(w) * 3 + k];
        }
    }
}

// Applies a force from a random point upwind of the cloth. Wind values are read when the event
// runs, so a change made after posting still counts.
void PhysicsClothImpl::ApplyWindGust() {
    if (!cloth_ || !record_)
        return;
    // Starts as an inverted, empty box, so the values are unmistakably unset until the SDK fills
    // them.
    nx::Vec3 min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    cloth_->getWorldBounds(min, max);
    const float extent[3] = {max.x - min.x, max.y - min.y, max.z - min.z};
    const float d = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
    const float h = d * 0.5f;
    float point[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    for (int k = 0; k < 3; ++k) {
        // Steps back against the wind by the full diagonal d, then shifts each axis by -h up to
        // just under h. For a box of 2 by 1 by 2 centred on 0 with wind along +x, d is 3 and h
        // 1.5, so x falls between -4.5 and -1.5. The direction is used as given, so its length
        // scales the step.
        point[k] -= record_->windDirection[k] * d;
        const float u = static_cast<float>(ClothGustRand()) / 32768.0f;
        point[k] += -h + 2.0f * h * u;
    }
    cloth_->addForceAtPos({point[0], point[1], point[2]}, record_->windStrength * 0.1f, 100000.0f, nx::kAcceleration);
}

// The wrapping is posted rather than done here, and only once the cloth exists. True therefore
// means the cloth was created, not that it is attached yet.
bool PhysicsMetalClothImpl::AddToScene(CreationRecord* record) {
    if (!PhysicsClothImpl::AddToScene(record))
        return false;
    Post(new (std::nothrow) AttachMetalClothEvent(clothHandle_));
    inScene_ = true;
    return true;
}

// ---- Factory and hooks ---------------------------------------------------------------------------------------------

uint32_t PhysicsCloth_Create(const char* value, int32_t kind, IPhysicsInstance* owner, V3DCLOTH* record) {
    // Stays null for an unknown kind as well as for a failed allocation; both return 0.
    IPhysicsCloth* object = nullptr;
    if (kind == V3D_CLOTH_PHYSICS)
        object = new (std::nothrow) PhysicsClothImpl(owner, record);
    else if (kind == V3D_CLOTH_METAL)
        object = new (std::nothrow) PhysicsMetalClothImpl(owner, record);
    else if (kind == V3D_CLOTH_SOFTBODY)
        object = new (std::nothrow) PhysicsSoftBodyImpl(owner, record, value);
    if (!object)
        return 0;
    // Handle 0 means the object could not be registered. No one could reach it later, so it is
    // deleted here.
    const uint32_t handle = object->GetClothHandle();
    if (handle == 0)
        delete object;
    return handle;
}

V3DCLOTH* PhysicsCloth_CreateHook(V3DNODE* node, int, const V3DMATRIX*, const double* position,
                                  uint32_t physicsInstance) {
    // Cloth needs an owning instance, and BuildTriangles handles nodes with exactly one mesh part,
    // so others are turned away before anything is allocated.
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(physicsInstance);
    if (!instance || !node || node->partCount != 1)
        return nullptr;
    int32_t kind = V3D_CLOTH_PHYSICS;
    const char* value = "";
    // Soft body is tested first, so a node with both properties becomes a soft body.
    if (V3D_GetNodeProperty(node, "softbody", &value))
        kind = V3D_CLOTH_SOFTBODY;
    else if (V3D_GetNodeProperty(node, "metal", &value))
        kind = V3D_CLOTH_METAL;
    else
        value = "";
    // Allocated through the engine's hook, so each path that gives the record up must use
    // V3D_FreeHook.
    auto* record = static_cast<V3DCLOTH*>(V3D_MallocHook(sizeof(V3DCLOTH)));
    if (!record)
        return nullptr;
    *record = V3DCLOTH{};
    record->node = node;
    record->kind = kind;
    record->physicsHandle = 0;
    // Metal cloth and soft bodies need the physics card: without it the record stands still.
    if (kind != V3D_CLOTH_PHYSICS && !IPhysicsEngine::Instance()->HasHardware())
        return record;
    const uint32_t handle = PhysicsCloth_Create(value ? value : "", kind, instance, record);
    if (handle == 0) {
        V3D_FreeHook(record);
        return nullptr;
    }
    ClothAttachDesc attach;
    attach.scene = instance->GetScene();
    if (position)
        std::memcpy(attach.position, position, sizeof(attach.position));
    IPhysicsCloth* object = PhysicsHandleMgr<IPhysicsCloth>::Get(handle);
    if (!object || !object->AddToScene(&attach)) {
        // The object goes first, because its destructor still reads the record.
        PhysicsHandleMgr<IPhysicsCloth>::Destroy(handle);
        V3D_FreeHook(record);
        return nullptr;
    }
    // Stored only after the attach succeeded, so the other hooks never find a half-built object
    // through the record.
    record->physicsHandle = handle;
    return record;
}

// Destroys the object before the record it points to. A record whose object is already gone, or
// never existed, is just freed.
int PhysicsCloth_DestroyHook(V3DCLOTH* cloth) {
    if (!cloth)
        return 1;
    const auto handle = static_cast<uint32_t>(cloth->physicsHandle);
    if (PhysicsHandleMgr<IPhysicsCloth>::IsValid(handle))
        PhysicsHandleMgr<IPhysicsCloth>::Destroy(handle);
    V3D_FreeHook(cloth);
    return 1;
}

int PhysicsCloth_TransformHook(V3DCLOTH* cloth, const V3DMATRIX*, const double* position) {
    if (cloth && position)
        if (IPhysicsCloth* object = ObjectOf(cloth))
            object->SetPosition(position);
    return 1;
}

// Supports only an inverse mass of zero, which means an immovable vertex; other values return 0.
// The node vertex is translated to its particle, so pinning one vertex also pins those welded to
// it.
int PhysicsCloth_InverseMassHook(V3DCLOTH* cloth, int vertex, float inverseMass) {
    IPhysicsCloth* object = cloth ? ObjectOf(cloth) : nullptr;
    if (!object || inverseMass != 0.0f || !cloth->vertexMap || vertex < 0 || !cloth->node ||
        vertex >= cloth->node->vertexCount)
        return 0;
    object->PinVertex(cloth->vertexMap[vertex]);
    return 1;
}

int PhysicsCloth_WriteVerticesHook(V3DCLOTH* cloth) {
    if (cloth)
        if (IPhysicsCloth* object = ObjectOf(cloth))
            object->WriteVertices();
    return 1;
}

int PhysicsCloth_UpdateHook(V3DCLOTH* cloth, float seconds) {
    if (cloth)
        if (IPhysicsCloth* object = ObjectOf(cloth))
            object->Update(seconds, false);
    return 1;
}

void PhysicsCloth_InstallHooks() {
    V3D_ClothSetCreateHook(PhysicsCloth_CreateHook);
    V3D_ClothSetDestroyHook(PhysicsCloth_DestroyHook);
    V3D_ClothSetTransformHook(PhysicsCloth_TransformHook);
    V3D_ClothSetInverseMassHook(PhysicsCloth_InverseMassHook);
    V3D_ClothSetWriteVerticesHook(PhysicsCloth_WriteVerticesHook);
    V3D_ClothSetUpdateHook(PhysicsCloth_UpdateHook);
}

void PhysicsCloth_RemoveHooks() {
    // Cleared first, so no cloth call arrives while the objects are being destroyed.
    V3D_ClothClearHooks();
    // The objects go with the engine; their records, left to their owners, are freed without the hooks.
    std::vector<uint32_t> live;
    // Handles are gathered before anything is destroyed, because destroying entries during the
    // walk would change the table being walked.
    PhysicsHandleMgr<IPhysicsCloth>::ForEachLive([&](uint32_t handle, IPhysicsCloth*) { live.push_back(handle); });
    for (uint32_t handle : live)
        PhysicsHandleMgr<IPhysicsCloth>::Destroy(handle);
    // Comes last, when the soft bodies are gone.
    SoftBody_ClearCache();
}

// The same seed repeats the same gust sequence, which makes a run reproducible.
void ClothGustSeed(uint32_t seed) {
    g_gustSeed = seed;
}

// A linear congruential step that relies on unsigned wraparound, returning 0 to 32767 from the
// upper bits. From seed 1 the state becomes 1103527590 and the result is 16838.
int ClothGustRand() {
    g_gustSeed = g_gustSeed * 1103515245u + 12345u;
    return static_cast<int>(g_gustSeed / 65536u % 32768u);
}

// Only hands the two functions to the physics layer; the record hooks are set when that layer
// calls install.
void InstallPhysicsCloth() {
    PhysicsClothHooks hooks;
    hooks.install = PhysicsCloth_InstallHooks;
    hooks.remove = PhysicsCloth_RemoveHooks;
    SetPhysicsClothHooks(hooks);
}
