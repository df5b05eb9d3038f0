// Physics object definitions built from authored models.
#include "physics/scene/physics_object_def.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/level_view.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/world_link.h"
#include "physics/vehicles/physics_material.h"
#include "platform/os/byte_order.h"

namespace {

constexpr uint32_t kNodeNoCollision = 0x20;

bool StartsWithAg(const char* name) {
    return std::strncmp(name, "ag_", 3) == 0;
}

// A property that is absent reads as 0, so callers cannot tell it from an authored zero.
float NodeFloat(V3DNODE* node, const char* key) {
    float value = 0.0f;
    return V3D_GetNodePropertyFloat(node, key, &value) ? value : 0.0f;
}

// The index of a named material of the first scene, 0xFFFF when there is none.
uint16_t FirstSceneMaterial(const char* name) {
    // Callers take 0xFFFF to mean that the shape keeps the material it has.
    IPhysicsScene* scene = IPhysicsEngine::Instance()->GetScene(0);
    IPhysicsMaterialInstance* material = scene ? scene->FindMaterial(name) : nullptr;
    return material ? material->GetIndex() : uint16_t(0xFFFF);
}

void Normalise(double v[3]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, since dividing by its length would fill it with NaN.
    if (length == 0.0)
        return;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

void Cross(const double a[3], const double b[3], double out[3]) {
    // The result must not share storage with an input, because later components still read the
    // values the earlier ones would overwrite.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The shape a "cdef" value asks for; false for an unknown value.
bool CreateDeclared(IPhysicsShape* shape, V3DNODE* node, const char* kind, const float pose[16], int32_t index) {
    // Authored sizes are full sizes and the shape takes halves: a width of 80 becomes 40 along x,
    // with length along y and height along z.
    if (std::strcmp(kind, "box") == 0) {
        const float half[3] = {NodeFloat(node, "width") / 2, NodeFloat(node, "length") / 2,
                               NodeFloat(node, "height") / 2};
        return shape->CreateStandingBox(pose, half, index);
    }
    if (std::strcmp(kind, "sphere") == 0)
        return shape->CreateSphere(pose, NodeFloat(node, "radius"), index);
    if (std::strcmp(kind, "cylinder") == 0)
        return shape->CreateCylinder(pose, NodeFloat(node, "height"), NodeFloat(node, "radius"), index);
    if (std::strcmp(kind, "capsule") == 0)
        return shape->CreateCapsule(pose, NodeFloat(node, "height"), NodeFloat(node, "radius"), index);
    // Hulls and meshes are built from the node itself, so the pose is not passed; the flag chooses
    // a hull (true) or a triangle mesh (false).
    if (std::strcmp(kind, "hull") == 0)
        return shape->CreateFromModelNode(node, true, index);
    if (std::strcmp(kind, "trimesh") == 0)
        return shape->CreateFromModelNode(node, false, index);
    if (std::strcmp(kind, "cone") == 0)
        return shape->CreateCone(pose, NodeFloat(node, "height"), NodeFloat(node, "radius1"),
                                 NodeFloat(node, "radius2"), index);
    return false;
}

// The fewest bytes a shape record can take: version, user data, data size, type, material, pose and name length.
constexpr uint32_t kSmallestShapeRecord = 4 + 4 + 4 + 4 + 2 + 48 + 4;

bool ReadWord(IPhysicsFileStream* stream, uint32_t* out) {
    uint8_t b[4];
    // On a short read the output keeps its old value, so callers must test the result before using
    // it.
    if (!stream->Read(b, 4))
        return false;
    *out = os::LoadLE32(b);
    return true;
}

bool WriteWord(IPhysicsFileStream* stream, uint32_t value) {
    uint8_t b[4];
    os::StoreLE32(b, value);
    return stream->Write(b, 4);
}

// The identity pose at a translation (cm).
void PoseAt(float x, float y, float z, float pose[16]) {
    // The translation sits in the last column of each row, at indices 3, 7 and 11.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(pose, kIdentity, sizeof(kIdentity));
    pose[3] = x, pose[7] = y, pose[11] = z;
}

// The points less their centroid, and the centroid (metres).
nx::Vec3 Centre(ShapeGeometry& geometry) {
    // This is the mean of the points, not the centre of volume, and it is summed in double to lose
    // less on large sets. Points at x 2 and 4 give 3 and become -1 and 1. An empty set divides by
    // 1 and gives zero.
    double sum[3] = {0, 0, 0};
    for (const nx::Vec3& p : geometry.points)
        sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
    const double n = geometry.points.empty() ? 1.0 : double(geometry.points.size());
    const nx::Vec3 c{float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)};
    for (nx::Vec3& p : geometry.points)
        p = {p.x - c.x, p.y - c.y, p.z - c.z};
    return c;
}

float FloatAt(const uint8_t* record, size_t offset) {
    return os::LoadLEFloat(record + offset);
}

}  // namespace

// Takes the rotation from world times inverse base and rebuilds it as three unit axes at right
// angles, so scale and skew in the node do not reach the collision pose. The position is the base
// translation carried through the world matrix.
void NodeCollisionPose(const float world[16], const float base[16], const float inverseBase[16], float out[16]) {
    double rows[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r][c] = double(world[r * 4]) * inverseBase[c] + double(world[r * 4 + 1]) * inverseBase[4 + c] +
                         double(world[r * 4 + 2]) * inverseBase[8 + c];
    // The third row keeps its direction and the others are fitted to it. Rows (3, 0, 0) and (0, 0,
    // 2) give z (0, 0, 1), then y (0, 1, 0) from z cross the first row, then x (1, 0, 0) from y
    // cross z.
    double z[3] = {rows[2][0], rows[2][1], rows[2][2]};
    Normalise(z);
    double y[3], x[3];
    Cross(z, rows[0], y);
    Normalise(y);
    Cross(y, z, x);
    Normalise(x);
    const double* axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r * 4 + c] = float(axes[r][c]);
        out[r * 4 + 3] = float(double(world[r * 4]) * base[3] + double(world[r * 4 + 1]) * base[7] +
                               double(world[r * 4 + 2]) * base[11] + world[r * 4 + 3]);
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

uint32_t PhysicsObjectImpl::Create(void* source) {
    auto* object = new (std::nothrow) PhysicsObjectImpl(source);
    if (!object)
        return 0;
    const uint32_t handle = PhysicsHandleMgr<IPhysicsObject>::Add(object);
    // An object the table did not take has no other owner, so it is deleted here and the caller
    // gets 0.
    if (handle == 0)
        delete object;
    return handle;
}

// The definition owns its shapes, so each pointer may be added once and must not be deleted
// elsewhere.
PhysicsObjectImpl::~PhysicsObjectImpl() {
    for (IPhysicsShape* shape : shapes_)
        delete shape;
}

void PhysicsObjectImpl::AddShape(IPhysicsShape* shape) {
    if (shape)
        shapes_.push_back(shape);
}

// Without option bit 0x1 only "ag_" nodes count, each shaped by its "cdef" property; with it every
// node not excluded becomes a triangle mesh. True can come back with no shape made, so a caller
// that needs one checks GetShapeCount.
bool PhysicsObjectImpl::BuildFromModel(V3DMODEL* model, uint32_t options) {
    if (!model || !model->nodes)
        return false;
    source_ = model;
    bool hasAg = false;
    for (V3DLISTNODE* n = model->nodes->head; n && !hasAg; n = n->next)
        hasAg = StartsWithAg(static_cast<V3DNODE*>(n->data)->name);
    V3DNODE* base = V3D_FindNode("base", model);
    if (!base)
        return false;
    // Must run before the loop, which reads the nodes' world matrices for the collision poses.
    V3D_UpdateModelMatrices(model);
    // Either bit marks the definition as door parts, but only 0x1 changes which nodes are used.
    if (options & 0x3)
        flags_ |= kPhysicsObjectDoorParts;
    if (!hasAg && !(options & 0x1))
        return false;
    // Advances on skipped nodes too, so a shape's index is its node's place in the model's list
    // and not its place among the shapes.
    int32_t index = 0;
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next, ++index) {
        auto* node = static_cast<V3DNODE*>(n->data);
        // The words match anywhere in the name, so a node called "ag_portal" is left out despite
        // its prefix.
        if ((node->flags & kNodeNoCollision) || std::strstr(node->name, "clipper") ||
            std::strstr(node->name, "portal") || std::strstr(node->name, "occlude"))
            continue;
        if (!(options & 0x1) && !StartsWithAg(node->name))
            continue;
        IPhysicsShape* shape = NewPhysicsShape();
        if (!shape)
            return false;
        shape->SetName(node->name);
        bool made = false;
        if (options & 0x1) {
            made = shape->CreateFromModelNode(node, false, index);
        } else {
            const char* kind = nullptr;
            if (V3D_GetNodeProperty(node, "cdef", &kind) && kind) {
                float pose[16];
                NodeCollisionPose(node->worldMatrix.m, node->baseMatrix.m, node->inverseBaseMatrix.m, pose);
                made = CreateDeclared(shape, node, kind, pose, index);
                const char* material = nullptr;
                if (made && V3D_GetNodeProperty(node, "material", &material) && material && *material) {
                    const uint16_t found = FirstSceneMaterial(material);
                    if (found != 0xFFFF)
                        shape->SetMaterial(found);
                }
            }
        }
        // A node with no "cdef", an unknown kind or a failed shape is dropped without failing the
        // whole model.
        if (!made) {
            delete shape;
            continue;
        }
        AddShape(shape);
    }
    // Done after the loop so that the chair material replaces those the nodes asked for
    // themselves.
    const char* objectType = nullptr;
    if (V3D_GetNodeProperty(base, "objtype", &objectType) && objectType && std::strcmp(objectType, "chair") == 0) {
        const uint16_t chair = FirstSceneMaterial("chair");
        if (chair != 0xFFFF)
            for (IPhysicsShape* shape : shapes_)
                shape->SetMaterial(chair);
    }
    FinishForUse();
    return true;
}

void PhysicsObjectImpl::FinishForUse() {
    // Used at once rather than through a stored file: hulls and meshes are cooked here, and every descriptor takes
    // its shape's name and material as a stored shape would; the sphere grows as a loaded definition's does.
    for (IPhysicsShape* shape : shapes_) {
        if (!shape->GetShapeDesc())
            shape->Cook();
        shape->FinishDescriptor();
        float sphere[4];
        // Works on a copy: the centre is zeroed for the merge while the shape keeps its own
        // sphere, unlike in Load, which writes the changed one back.
        std::memcpy(sphere, shape->GetBoundingSphere(), sizeof(sphere));
        sphere[0] = sphere[1] = sphere[2] = 0.0f;
        MergeSpheres(sphere_, sphere);
    }
}

// Takes ownership either way, so the caller must not touch the shape afterwards unless it knows it
// was made.
void PhysicsObjectImpl::Keep(IPhysicsShape* shape, bool made) {
    if (made)
        AddShape(shape);
    else
        delete shape;
}

// Reads version, flags and, only for level definitions, the count of level shapes, in the order
// Save writes them. The version may be set even when a later read fails.
bool PhysicsObjectImpl::ReadHeader(IPhysicsFileStream* stream, int32_t* version) {
    uint32_t word = 0;
    if (!stream || !ReadWord(stream, &word))
        return false;
    if (version)
        *version = int32_t(word);
    if (!ReadWord(stream, &flags_))
        return false;
    if (flags_ & kPhysicsObjectFromLevel) {
        if (!ReadWord(stream, &word))
            return false;
        primaryShapeCount_ = int32_t(word);
    }
    return true;
}

bool PhysicsObjectImpl::Load(IPhysicsFileStream* stream, bool checkHeader) {
    if (!stream || !stream->GetStream())
        return false;
    // With checkHeader false the stream must already stand at the shape count, just past what
    // ReadHeader consumes.
    if (checkHeader) {
        int32_t version = 0;
        if (!ReadHeader(stream, &version) || version < kOldestObjectFileVersion || version > kObjectFileVersion)
            return false;
    }
    // A shape record takes at least 70 bytes, so a count of 10 needs 700 bytes left. The product
    // is formed in 64 bits so that a huge count cannot wrap round and pass.
    uint32_t count = 0;
    if (!ReadWord(stream, &count))
        return false;
    // A count the bytes left could not hold is refused before anything is made for it.
    if (count > kMaxObjectFileShapes || uint64_t(count) * kSmallestShapeRecord > stream->GetStream()->bytesLeft())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        IPhysicsShape* shape = NewPhysicsShape();
        if (!shape)
            return false;
        // A shape that fails to load is dropped and the loop goes on; the load as a whole fails
        // only if none is left at the end.
        if (!shape->Load(stream)) {
            delete shape;
            continue;
        }
        float sphere[4];
        std::memcpy(sphere, shape->GetBoundingSphere(), sizeof(sphere));
        sphere[0] = sphere[1] = sphere[2] = 0.0f;
        shape->SetBoundingSphere(sphere);
        MergeSpheres(sphere_, sphere);
        AddShape(shape);
    }
    return !shapes_.empty();
}

// Stops at the first failed write, so the stream may then hold a partial definition.
bool PhysicsObjectImpl::Save(IPhysicsFileStream* stream) {
    if (!stream || !WriteWord(stream, uint32_t(kObjectFileVersion)) || !WriteWord(stream, flags_))
        return false;
    if ((flags_ & kPhysicsObjectFromLevel) && !WriteWord(stream, uint32_t(primaryShapeCount_)))
        return false;
    if (!WriteWord(stream, uint32_t(shapes_.size())))
        return false;
    for (IPhysicsShape* shape : shapes_)
        if (!shape->Save(stream))
            return false;
    return true;
}

// Shapes go in as boxes, hulls, meshes and then doors. The order matters because the doors are
// told apart only by coming after the primary shapes. Either argument may be null, and its part is
// then skipped.
bool PhysicsObjectImpl::BuildFromLevel(const LevelCollisionLists* lists, const PhysicsLevelView* level) {
    if (lists) {
        for (const std::array<float, 6>& box : lists->boxes) {
            float centre[3], bounds[6], pose[16];
            for (int i = 0; i < 3; ++i) {
                // A side from 2 to 6 gives a centre of 4 and bounds of -2 to 2. The bounds stay in
                // metres, while the pose takes the centre times 100.
                centre[i] = box[size_t(i)] + (box[size_t(3 + i)] - box[size_t(i)]) / 2;
                bounds[i] = box[size_t(i)] - centre[i];
                bounds[3 + i] = box[size_t(3 + i)] - centre[i];
            }
            PoseAt(centre[0] * 100, centre[1] * 100, centre[2] * 100, pose);
            IPhysicsShape* shape = NewPhysicsShape();
            if (!shape)
                return false;
            Keep(shape, shape->CreateBox(pose, bounds, -1));
        }
        for (int pass = 0; pass < 2; ++pass) {
            // Each geometry is copied on purpose, as Centre shifts its points and the caller's
            // lists must stay unchanged.
            for (ShapeGeometry geometry : pass == 0 ? lists->hulls : lists->meshes) {
                const nx::Vec3 c = Centre(geometry);
                float pose[16];
                PoseAt(c.x * 100, c.y * 100, c.z * 100, pose);
                IPhysicsShape* shape = NewPhysicsShape();
                if (!shape)
                    return false;
                Keep(shape, pass == 0 ? shape->CreateHull(pose, geometry, -1) : shape->CreateMesh(pose, geometry, -1));
            }
        }
    }
    flags_ |= kPhysicsObjectFromLevel;
    // Has to be taken before the door loop, or the doors would be counted as level shapes.
    primaryShapeCount_ = GetShapeCount();
    for (int32_t door = 0; level && door < level->doorCount; ++door) {
        IPhysicsShape* shape = NewPhysicsShape();
        if (!shape)
            return false;
        Keep(shape, shape->CreateFromLevelDoor(level, door));
    }
    FinishForUse();
    return true;
}

bool PhysicsObjectImpl::BuildFromTreePrimitives(V3DTREETYPE* tree) {
    const PhysicsWorldLink& world = GetPhysicsWorldLink();
    if (!tree)
        return false;
    // Loading comes first because the primitive count and records are read from the tree type
    // afterwards. Each hook may be unset and is tested before use.
    if (world.treeTypeLoaded && world.loadTreeType && !world.treeTypeLoaded(tree))
        world.loadTreeType(tree);
    const int32_t count = world.treePrimitiveCount ? world.treePrimitiveCount(tree) : 0;
    const uint8_t* records = world.treePrimitives ? world.treePrimitives(tree) : nullptr;
    if (count == 0)
        return false;
    // A negative count is a success with no shapes, whereas zero is a failure.
    if (count < 0)
        return true;
    if (!records)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // Little-endian record: kind at 0, position at 4, three sizes at 16 and, for kinds other
        // than the sphere, a four-by-four matrix at 28.
        const uint8_t* record = records + size_t(i) * kTreePrimitiveBytes;
        const int32_t kind = int32_t(os::LoadLE32(record));
        // Kind -1 marks an entry to pass over. Any other value outside 0 to 3 ends the build,
        // leaving the shapes already added in the definition.
        if (kind == -1)
            continue;
        if (kind < 0 || kind > 3)
            return false;
        const float x = FloatAt(record, 4), y = FloatAt(record, 8), z = FloatAt(record, 12);
        const float p0 = FloatAt(record, 16), p1 = FloatAt(record, 20), p2 = FloatAt(record, 24);
        float pose[16];
        if (kind == 0) {
            PoseAt(x, y, z, pose);
        } else {
            for (int k = 0; k < 16; ++k)
                pose[k] = FloatAt(record, 28 + size_t(k) * 4);
            // The record's own position replaces whatever translation the matrix holds.
            pose[3] = x, pose[7] = y, pose[11] = z;
        }
        IPhysicsShape* shape = NewPhysicsShape();
        if (!shape)
            return false;
        bool made = false;
        if (kind == 0) {
            made = shape->CreateSphere(pose, p0, -1);
        } else if (kind == 1) {
            // The record has radius before height, the reverse of the call's order. Cooking
            // happens here because this path does not go through FinishForUse, and a failed cook
            // drops the shape.
            made = shape->CreateCylinder(pose, p1, p0, -1) && shape->Cook();
        } else if (kind == 2) {
            const float half[3] = {p0 / 2, p1 / 2, p2 / 2};
            made = shape->CreateStandingBox(pose, half, -1);
        } else {
            made = shape->CreateCone(pose, p0, p1, p2, -1) && shape->Cook();
        }
        Keep(shape, made);
    }
    return true;
}

// Registers the definition only once it is built and has a shape. The tests run left to right, and
// failing any of them destroys the handle, so no half-built definition stays behind.
uint32_t PreloadModelObject(IPhysicsEngine* engine, V3DMODEL* model, int32_t id) {
    const uint32_t handle = PhysicsObjectImpl::Create(nullptr);
    auto* definition = static_cast<PhysicsObjectImpl*>(PhysicsHandleMgr<IPhysicsObject>::Get(handle));
    if (!definition || !definition->BuildFromModel(model, 0) || definition->GetShapeCount() == 0 ||
        !engine->RegisterPreloaded(id, handle)) {
        PhysicsHandleMgr<IPhysicsObject>::Destroy(handle);
        return 0;
    }
    return handle;
}
