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
#include "physics/scene/physics_shape.h"
#include "physics/vehicles/physics_material.h"

namespace {

constexpr uint32_t kNodeNoCollision = 0x20;

bool StartsWithAg(const char* name) {
    return std::strncmp(name, "ag_", 3) == 0;
}

float NodeFloat(V3DNODE* node, const char* key) {
    float value = 0.0f;
    return V3D_GetNodePropertyFloat(node, key, &value) ? value : 0.0f;
}

// The index of a named material of the first scene, 0xFFFF when there is none.
uint16_t FirstSceneMaterial(const char* name) {
    IPhysicsScene* scene = IPhysicsEngine::Instance()->GetScene(0);
    IPhysicsMaterialInstance* material = scene ? scene->FindMaterial(name) : nullptr;
    return material ? material->GetIndex() : uint16_t(0xFFFF);
}

void Normalise(double v[3]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0)
        return;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The shape a "cdef" value asks for; false for an unknown value.
bool CreateDeclared(IPhysicsShape* shape, V3DNODE* node, const char* kind, const float pose[16], int32_t index) {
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
    if (std::strcmp(kind, "hull") == 0)
        return shape->CreateFromModelNode(node, true, index);
    if (std::strcmp(kind, "trimesh") == 0)
        return shape->CreateFromModelNode(node, false, index);
    if (std::strcmp(kind, "cone") == 0)
        return shape->CreateCone(pose, NodeFloat(node, "height"), NodeFloat(node, "radius1"),
                                 NodeFloat(node, "radius2"), index);
    return false;
}

}  // namespace

void NodeCollisionPose(const float world[16], const float base[16], const float inverseBase[16], float out[16]) {
    double rows[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r][c] = double(world[r * 4]) * inverseBase[c] + double(world[r * 4 + 1]) * inverseBase[4 + c] +
                         double(world[r * 4 + 2]) * inverseBase[8 + c];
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
    if (handle == 0)
        delete object;
    return handle;
}

PhysicsObjectImpl::~PhysicsObjectImpl() {
    for (IPhysicsShape* shape : shapes_)
        delete shape;
}

void PhysicsObjectImpl::AddShape(IPhysicsShape* shape) {
    if (shape)
        shapes_.push_back(shape);
}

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
    V3D_UpdateModelMatrices(model);
    if (options & 0x3)
        flags_ |= kPhysicsObjectDoorParts;
    if (!hasAg && !(options & 0x1))
        return false;
    int32_t index = 0;
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next, ++index) {
        auto* node = static_cast<V3DNODE*>(n->data);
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
        if (!made) {
            delete shape;
            continue;
        }
        AddShape(shape);
    }
    const char* objectType = nullptr;
    if (V3D_GetNodeProperty(base, "objtype", &objectType) && objectType && std::strcmp(objectType, "chair") == 0) {
        const uint16_t chair = FirstSceneMaterial("chair");
        if (chair != 0xFFFF)
            for (IPhysicsShape* shape : shapes_)
                shape->SetMaterial(chair);
    }
    // Used at once rather than through a stored file: hulls and meshes are cooked here, and every descriptor takes
    // its shape's name and material as a stored shape would; the sphere grows as a loaded definition's does.
    for (IPhysicsShape* shape : shapes_) {
        if (!shape->GetShapeDesc())
            shape->Cook();
        shape->FinishDescriptor();
        float sphere[4];
        std::memcpy(sphere, shape->GetBoundingSphere(), sizeof(sphere));
        sphere[0] = sphere[1] = sphere[2] = 0.0f;
        MergeSpheres(sphere_, sphere);
    }
    return true;
}
