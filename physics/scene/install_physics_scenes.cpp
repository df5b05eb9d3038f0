// The engine's factories over the scene, query and terrain libraries.
#include "physics/scene/install_physics_scenes.h"

#include <new>

#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_raycast.h"
#include "physics/scene/scene_mgr.h"
#include "physics/scene/terrain_mgr.h"

namespace {

IPhysicsSceneMgr* MakeSceneMgr(double regionSize) {
    return new (std::nothrow) PhysicsSceneMgrImpl(regionSize);
}

IPhysicsRaycast* MakeRaycast(IPhysicsScene* scene) {
    return new (std::nothrow) PhysicsRaycastImpl(scene);
}

IPhysicsSweepTest* MakeSweepTest(IPhysicsScene* scene) {
    return new (std::nothrow) PhysicsSweepTestImpl(scene);
}

IPhysicsTerrainMgr* MakeTerrainMgr() {
    return new (std::nothrow) PhysicsTerrainMgrImpl();
}

}  // namespace

void InstallPhysicsScenes() {
    PhysicsSceneFactories factories;
    factories.createSceneMgr = MakeSceneMgr;
    factories.createRaycast = MakeRaycast;
    factories.createSweepTest = MakeSweepTest;
    factories.createTerrainMgr = MakeTerrainMgr;
    factories.clearTerrainPages = PhysicsTerrainMgrImpl::ClearPageCache;
    SetPhysicsSceneFactories(factories);
}
