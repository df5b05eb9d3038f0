// What the engine calls on its scenes, its scene manager and its debug renderer, and the factory through which the
// scene manager reaches the engine.
#pragma once

#include <cstdint>

struct V3DSCENE;
struct V3DCAMERA;

namespace nx {
class Scene;
}

class IPhysicsRender;

// One physics scene: an SDK scene with its game-space origin.
class IPhysicsScene {
public:
    virtual ~IPhysicsScene() = default;
    // Waits for the step started by Simulate (nothing before the first Simulate).
    virtual void FetchResults() = 0;
    virtual void Simulate(float dt) = 0;
    // Steps the scene's registered objects.
    virtual void Update(float dt) = 0;
    virtual bool IsIdle() const = 0;
    virtual bool CheckResults(bool block) = 0;
    // Game-space position (centimetres) of the simulation origin.
    virtual const double* GetOrigin() const = 0;
    virtual void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) = 0;
    // The SDK scene, for the engine's contact sinks.
    virtual nx::Scene* GetSdkScene() const = 0;
};

// Owns the scenes and drives them three times per frame.
class IPhysicsSceneMgr {
public:
    virtual ~IPhysicsSceneMgr() = default;
    virtual void FetchAndVisualize(float dt, IPhysicsRender* render, bool simulate) = 0;
    virtual void SimulateScenes(float dt, IPhysicsRender* render, bool simulate) = 0;
    virtual bool UpdatePaging() = 0;
    virtual void StepScenes(float dt) = 0;
    // Null when the SDK refuses the scene.
    virtual IPhysicsScene* CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) = 0;
    // Takes the scene out of the list without deleting it.
    virtual void DetachScene(IPhysicsScene* scene) = 0;
    virtual uint32_t GetSceneCount() const = 0;
    virtual IPhysicsScene* GetScene(uint32_t index) const = 0;
};

// The debug renderer's switches; it draws nothing yet.
class IPhysicsRender {
public:
    virtual ~IPhysicsRender() = default;
    virtual void TakeRenderable(IPhysicsScene* scene) = 0;
    virtual void ClearRenderable() = 0;
    virtual void Draw(IPhysicsScene* scene, V3DCAMERA* camera) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool UsesOwnOverlays() const = 0;
    virtual void SetOwnOverlays(bool on) = 0;
};

// The engine's Initialize makes its scene manager through this factory (regionSize in game units). Without a
// factory the engine runs without a scene manager: it has no scenes then.
using PhysicsSceneMgrFactory = IPhysicsSceneMgr* (*)(double regionSize);
void SetPhysicsSceneMgrFactory(PhysicsSceneMgrFactory factory);
PhysicsSceneMgrFactory GetPhysicsSceneMgrFactory();
