// The spout's water effects: the particle fluid and its two emitters at the "fx_spout" node, and the basin's
// heightfield fluid in the "fluidbox01" node's box.
#include "physics/fluids/particle_fluid_spout.h"

#include <algorithm>
#include <memory>

#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/fluid_emitter.h"
#include "physics/fluids/heightfield_fluid.h"
#include "physics/fluids/particle_fluid.h"
#include "scene/v3d_object.h"

namespace {

// The spout's two emitters: a fast narrow jet and a slow wide spill.
struct SpoutEmitter {
    float rate, randomAngle, velocity, lifetime;
};
constexpr SpoutEmitter kSpoutEmitters[] = {
    {170.66667f, 0.15708f, 8.0f, 3.0f},
    {409.6f, 0.7854f, 3.0f, 2.5f},
};

// Attached to the body and listed by the engine before its event runs: a refused effect leaves both again.
template <class T>
void Post(IPhysicsEngine* engine, IPhysicsActor* body, T* effect, std::unique_ptr<typename T::Desc> desc) {
    body->AttachPageable(effect);
    engine->AddWaterEffect(effect);
    engine->PostEvent(new AddEvent<T>(effect, std::move(desc), nullptr));
}

// The node's box in the model, turned with the object (centimetres from its position, axis-aligned).
void BasinBox(const V3DNODE* node, const V3DOBJECT* object, double box[6]) {
    const float* r = object->rotation.m;
    for (int k = 0; k < 3; ++k) {
        box[k] = 1e300;
        box[3 + k] = -1e300;
    }
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? node->boxMax[0] : node->boxMin[0],
                            (corner & 2) ? node->boxMax[1] : node->boxMin[1],
                            (corner & 4) ? node->boxMax[2] : node->boxMin[2]};
        for (int k = 0; k < 3; ++k) {
            const double v = double(r[k * 4]) * p[0] + double(r[k * 4 + 1]) * p[1] + double(r[k * 4 + 2]) * p[2];
            box[k] = std::min(box[k], v);
            box[3 + k] = std::max(box[3 + k], v);
        }
    }
}

}  // namespace

void CreateWaterEffects(IPhysicsInstance* instance, V3DOBJECT* object) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    IPhysicsScene* scene = instance ? instance->GetScene() : nullptr;
    IPhysicsActor* body = instance ? instance->GetActor(0) : nullptr;
    if (!scene || !body || !object || !object->model || !engine->HasHardware())
        return;
    V3DMODEL* model = object->model;
    V3DNODE* spout = V3D_FindNode("fx_spout", model);
    if (!spout)
        return;
    // The spout's frame in the model: its pivot (base) frame, carried by the node's pose.
    V3D_UpdateModelMatrices(model);
    V3DMATRIX placement;
    V3D_MatMultiply(&spout->worldMatrix, &spout->baseMatrix, &placement);
    IPhysicsFluid* fluid = NewParticleFluid();
    if (!fluid)
        return;
    fluid->SetSceneObject(object);
    auto fluidDesc = std::make_unique<ParticleFluidDesc>();
    fluidDesc->scene = scene;
    fluidDesc->maxParticles = 1024;
    fluidDesc->particleBuffers = PhysicsFluidImpl::kPositions | PhysicsFluidImpl::kVelocities |
                                 PhysicsFluidImpl::kLives | PhysicsFluidImpl::kIds | PhysicsFluidImpl::kDeletedIds;
    fluidDesc->simulationMethod = 0;
    fluidDesc->collisionDistanceFactor = 0.05f;
    fluidDesc->particleSpacing = 0.8f;
    fluidDesc->staticAttraction = 0.05f;
    fluidDesc->staticRestitution = 0.01f;
    fluidDesc->stiffness = 10.0f;
    fluidDesc->viscosity = 3.0f;
    fluidDesc->damping = 0.0f;
    Post(engine, body, fluid, std::move(fluidDesc));
    for (const SpoutEmitter& e : kSpoutEmitters) {
        IPhysicsFluidEmitter* emitter = NewParticleFluidEmitter();
        if (!emitter)
            break;
        emitter->SetSceneObject(object);
        auto desc = std::make_unique<ParticleFluidEmitterDesc>();
        desc->scene = scene;
        desc->fluid = fluid;  // the emitter's creation checks that it still exists
        desc->instance = instance;
        std::copy_n(placement.m, 16, desc->placement);
        desc->maxParticles = 0;
        desc->dimensions[0] = desc->dimensions[1] = 0.1f;
        desc->randomPosition[0] = desc->randomPosition[1] = 0.1f;
        desc->randomPosition[2] = 0.01f;
        desc->rate = e.rate;
        desc->randomAngle = e.randomAngle;
        desc->velocity = e.velocity;
        desc->lifetime = e.lifetime;
        Post(engine, body, emitter, std::move(desc));
    }
    V3DNODE* box = V3D_FindNode("fluidbox01", model);
    if (!box)
        return;
    IPhysicsHeightfieldFluid* basin = NewHeightfieldFluid();
    if (!basin)
        return;
    basin->SetSceneObject(object);
    auto basinDesc = std::make_unique<HeightfieldFluidDesc>();
    basinDesc->scene = scene;
    basinDesc->instance = instance;
    BasinBox(box, object, basinDesc->basin);
    Post(engine, body, basin, std::move(basinDesc));
}

void InstallWaterEffects() {
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createWaterEffects = CreateWaterEffects;
    SetPhysicsObjectCreators(creators);
}
