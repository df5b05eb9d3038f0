// Soft bodies over the physics runtime: the node's tetrahedral mesh text, cooked and simulated, the node's vertices
// written back from the tetrahedra they hang in.
#include "physics/cloth/soft_body.h"

#include <algorithm>
#include <map>
#include <new>

#include "core/list.h"
#include "core/log.h"
#include "models/v3d_model.h"
#include "physics/cloth/cloth_local.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"

namespace {


// One node's linked mesh, with what it was made for: a node at the same address later must match both.
struct CacheEntry {
    int32_t vertexCount;
    std::string fileName;
    // Holds a copy taken after linking. The cooked mesh is not part of it, so a cache hit still
    // cooks again.
    SoftBodyMeshData data;
};

// The map is built on first use. Its node pointers serve only as keys and are not dereferenced
// through the cache, so an entry may outlast its node.
std::map<const V3DNODE*, CacheEntry>& Cache() {
    static std::map<const V3DNODE*, CacheEntry> cache;
    return cache;
}

// Hangs a soft body on the shapes of its owner's first actor. Named by the cloth handle: a soft body destroyed
// before the drain is not touched.
class AttachSoftBodyEvent final : public IPhysicsEvent {
public:
    explicit AttachSoftBodyEvent(uint32_t handle) : handle_(handle) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        // The handle is resolved at the drain, not at posting. The cast gives null when the handle
        // names another kind of cloth, and the event then does nothing.
        auto* soft = dynamic_cast<PhysicsSoftBodyImpl*>(PhysicsHandleMgr<IPhysicsCloth>::Get(handle_));
        IPhysicsActor* actor = soft && soft->Owner() ? soft->Owner()->GetActor(0) : nullptr;
        if (!actor || !soft->SdkSoftBody())
            return;
        for (int32_t i = 0; i < actor->GetShapeCount(); ++i)
            if (nx::Shape* shape = actor->GetShape(i)) {
                shape->setGroup(kDynamicObjectGroup);
                soft->SdkSoftBody()->attachToShape(shape, 0);
            }
        actor->SetGroup(kDynamicObjectGroup);
        soft->SdkSoftBody()->setGroup(kDynamicObjectGroup);
    }

private:
    uint32_t handle_;
};

}  // namespace

PhysicsSoftBodyImpl::PhysicsSoftBodyImpl(IPhysicsInstance* owner, V3DCLOTH* record, const char* fileName)
    : IPhysicsCloth(record), owner_(owner), fileName_(fileName ? fileName : "") {}

// The body is released before the mesh, because the mesh is given back only once its reference
// count is zero. LiveSdkScene answers null for a scene that is gone, so the release call is then
// skipped.
PhysicsSoftBodyImpl::~PhysicsSoftBodyImpl() {
    if (record_)
        V3D_ListDestroy(record_->colliders), record_->colliders = nullptr;
    if (nx::Scene* scene = body_ ? LiveSdkScene(scene_) : nullptr)
        scene->releaseSoftBody(*body_);
    if (mesh_ && mesh_->getReferenceCount() == 0)
        if (nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK())
            sdk->releaseSoftBodyMesh(*mesh_);
}

// Takes the linked mesh from the cache or from the file, cooks it, fills the record, then creates
// the body. Each failing step returns false at once and leaves inScene_ unset; what was made up to
// then stays in the members for the destructor.
bool PhysicsSoftBodyImpl::AddToScene(CreationRecord* creation) {
    auto* attach = static_cast<ClothAttachDesc*>(creation);
    V3DNODE* node = record_ ? record_->node : nullptr;
    if (!attach || !attach->scene || !node || !node->vertices || node->vertexCount <= 0)
        return false;
    // Must come before SetPosition, which converts the position through scene_.
    scene_ = attach->scene;
    SetPosition(attach->position);
    auto cached = Cache().find(node);
    // An address can be reused by a different node, so an entry whose vertex count or file name
    // differs is dropped and the mesh is read afresh.
    if (cached != Cache().end() &&
        (cached->second.vertexCount != node->vertexCount || cached->second.fileName != fileName_)) {
        Cache().erase(cached);
        cached = Cache().end();
    }
    if (cached == Cache().end()) {
        TetMeshText text;
        if (!ReadTetMeshFile(IPhysicsEngine::Instance()->GetArchive(), fileName_.c_str(), &text))
            return false;
        data_ = {};
        data_.vertices = std::move(text.vertices);
        data_.tetrahedra = std::move(text.tetrahedra);
        if (!Cook())
            return false;
        // Flattens the node's positions to three floats per vertex: vertex 2 occupies elements 6
        // to 8.
        for (int32_t v = 0; v < node->vertexCount; ++v)
            data_.nodePositions.insert(data_.nodePositions.end(), node->vertices[v].position,
                                       node->vertices[v].position + 3);
        LinkSoftBodyVertices(data_.nodePositions.data(), node->vertexCount, text.links, &data_.links, &data_.vertexMap);
        // Stored only after reading, cooking and linking are done, so a failed attempt leaves no
        // entry behind.
        Cache()[node] = CacheEntry{node->vertexCount, fileName_, data_};
    } else {
        data_ = cached->second.data;
        if (!Cook())
            return false;
    }

    V3DCLOTH* c = record_;
    // The record is given the object's own map, so data_.vertexMap has to be filled before this
    // call and not resized afterwards.
    ClothInitRecord(c, node->vertexCount, data_.vertexMap.data());

    nx::Scene* scene = scene_->GetSdkScene();
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    if (!scene || !sdk)
        return false;
    const bool hardware = sdk->getHWVersion() != 0;
    const auto vertexCount = static_cast<uint32_t>(data_.vertices.size() / 3);
    // The write buffer starts as the rest mesh about the origin, so that pins before the first step hold the rest.
    positions_ = data_.vertices;
    // A separate copy for the runtime to write to; data_.tetrahedra keeps the rest topology that
    // PinVertex searches.
    indices_.assign(data_.tetrahedra.begin(), data_.tetrahedra.end());
    desc_ = nx::SoftBodyDesc{};
    desc_.softBodyMesh = mesh_;
    desc_.globalPose.t = {origin_[0], origin_[1], origin_[2]};
    desc_.particleRadius = 0.2f;
    desc_.volumeStiffness = 1.0f;
    desc_.stretchingStiffness = 0.9f;
    desc_.dampingCoefficient = 1.0f;
    desc_.friction = 1.0f;
    desc_.attachmentResponseCoefficient = 0.5f;
    desc_.attachmentTearFactor = 200.0f;
    desc_.sleepLinearVelocity = 0.05f;
    // With physics hardware present the solver runs 10 iterations and the hardware flag stays;
    // otherwise it runs 5 and the flag is cleared below.
    desc_.solverIterations = hardware ? 10 : 5;
    desc_.flags |= nx::kSoftBodyVisualization | nx::kSoftBodyHardware;
    if (!hardware)
        desc_.flags &= ~nx::kSoftBodyHardware;
    // The runtime keeps these pointers and writes through them, so positions_ and indices_ must
    // not be reallocated while the body lives. The stride of 12 is three 4-byte floats.
    desc_.meshData.verticesPosBegin = positions_.data();
    desc_.meshData.verticesPosByteStride = 12;
    desc_.meshData.maxVertices = vertexCount;
    // The counts land in the record itself, where WriteVertices reads them to learn how much of
    // the buffers is filled.
    desc_.meshData.numVerticesPtr = reinterpret_cast<uint32_t*>(&c->sdkVertexCount);
    desc_.meshData.indicesBegin = indices_.data();
    desc_.meshData.indicesByteStride = 4;
    desc_.meshData.maxIndices = static_cast<uint32_t>(indices_.size());
    desc_.meshData.numIndicesPtr = reinterpret_cast<uint32_t*>(&c->sdkIndexCount);
    desc_.name = node->name;
    body_ = scene->createSoftBody(desc_);
    if (!body_)
        return false;
    body_->wakeUp(0.1f);
    if (auto* event = new (std::nothrow) AttachSoftBodyEvent(clothHandle_))
        IPhysicsEngine::Instance()->PostEvent(event);
    inScene_ = true;
    return true;
}

// Sets mesh_ from data_, which must already hold vertices and tetrahedra. Sizes are derived from
// the flat arrays: 12 floats make 4 vertices, and 8 indices make 2 tetrahedra.
bool PhysicsSoftBodyImpl::Cook() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    nx::CookingInterface* cooking = engine->GetCooking();
    nx::PhysicsSDK* sdk = engine->GetSDK();
    if (!cooking || !sdk)
        return false;
    nx::SoftBodyMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(data_.vertices.size() / 3);
    desc.numTetrahedra = static_cast<uint32_t>(data_.tetrahedra.size() / 4);
    desc.vertices = data_.vertices.data();
    desc.tetrahedra = data_.tetrahedra.data();
    mesh_ = CookThroughMemory([&](nx::Stream& out) { return cooking->cookSoftBodyMesh(desc, out); },
                              [&](const nx::Stream& in) { return sdk->createSoftBodyMesh(in); });
    return mesh_ != nullptr;
}

// Changes origin_ only; a body already created is not moved. Creation, pinning and vertex writing
// read the origin later.
void PhysicsSoftBodyImpl::SetPosition(const double position[3]) {
    ClothOrigin(scene_, position, origin_);
}

// Takes an index into the links, not a node vertex. The link is resolved to one vertex of the
// tetrahedral mesh, and a bad index or a negative answer pins nothing.
void PhysicsSoftBodyImpl::PinVertex(int32_t link) {
    if (!body_ || link < 0 || size_t(link) >= data_.links.size())
        return;
    const int vertex =
        SoftBodyPinVertex(data_.links[link], data_.tetrahedra, static_cast<int>(data_.vertices.size() / 3));
    if (vertex < 0)
        return;
    // Before the first step the buffer is relative to the origin, so the origin is added: a rest x
    // of 2 with an origin x of 100 pins at 102.
    const float* p = &positions_[size_t(vertex) * 3];
    body_->attachVertexToGlobalPosition(static_cast<uint32_t>(vertex),
                                        {p[0] + origin_[0], p[1] + origin_[1], p[2] + origin_[2]});
}

void PhysicsSoftBodyImpl::WriteVertices() {
    V3DCLOTH* c = record_;
    if (!c || c->sdkVertexCount <= 0 || !c->node || !c->node->vertices)
        return;
    // Each link's position is worked out once, then copied to every node vertex mapped to it, so
    // vertices sharing a link stay together.
    std::vector<float> linked(data_.links.size() * 3);
    for (size_t k = 0; k < data_.links.size(); ++k)
        SoftBodyLinkPosition(data_.links[k], positions_.data(), c->sdkVertexCount,
                             reinterpret_cast<const int32_t*>(indices_.data()), c->sdkIndexCount, origin_,
                             &linked[k * 3]);
    // The smaller count bounds the loop, so neither the node's vertices nor the map is overrun if
    // they differ.
    const int32_t count = std::min<int32_t>(c->node->vertexCount, static_cast<int32_t>(data_.vertexMap.size()));
    for (int32_t v = 0; v < count; ++v) {
        const int32_t k = data_.vertexMap[v];
        // A vertex whose map entry names no link keeps its present position.
        if (k >= 0 && size_t(k) < data_.links.size())
            std::copy(&linked[size_t(k) * 3], &linked[size_t(k) * 3] + 3, c->node->vertices[v].position);
    }
}

bool PhysicsSoftBodyImpl::SoftBodyCheckLinks(const std::vector<float>& nodePositions,
                                             const std::vector<SoftBodyLink>& fileLinks) const {
    // The leading :: is needed: inside the class the member's name hides the free function of the
    // same name.
    return ::SoftBodyCheckLinks(data_.links, data_.vertexMap, nodePositions, fileLinks);
}

// Bodies in use are unaffected, since each holds its own copy of the data.
void SoftBody_ClearCache() {
    Cache().clear();
}

size_t SoftBody_CacheSize() {
    return Cache().size();
}
