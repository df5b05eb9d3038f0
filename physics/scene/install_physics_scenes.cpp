// The engine's factories over the scene, query and terrain libraries.
#include "physics/scene/install_physics_scenes.h"

#include <new>

#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_raycast.h"
#include "physics/scene/level_collision.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/scene_mgr.h"
#include "physics/scene/scene_object_hook.h"
#include "physics/scene/terrain_mgr.h"
#include "physics/scene/world_link.h"
#include "physics/vehicles/physics_vehicle.h"

namespace {

// Connects the engine to the concrete scene, query, terrain and vehicle shape code through two
// tables of function pointers. InstallPhysicsScenes fills both tables and hands them over; the
// small functions before it adapt constructors and world-link callbacks to the signatures the
// tables need. The makers here allocate with nothrow new, so a failed allocation comes back as
// null and not as an exception.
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

// The link is looked up at each call, so a callback set after installation is still found. Until
// then every tree counts 0.
int32_t TreePrimitiveCount(V3DTREETYPE* tree) {
    const auto count = GetPhysicsWorldLink().treePrimitiveCount;
    return count ? count(tree) : 0;
}

// Without a callback the value is dropped silently.
void SetTreePrimitiveCount(V3DTREETYPE* tree, int32_t value) {
    if (const auto set = GetPhysicsWorldLink().setTreePrimitiveCount)
        set(tree, value);
}

// The level crosses the table as an untyped pointer, so the caller must pass a real V3DLEVEL.
bool BuildLevelObject(IPhysicsObject* object, void* level, const char* name) {
    return BuildLevelCollision(object, static_cast<V3DLEVEL*>(level), name);
}

// A vehicle model's node as a cooked hull; null (nothing kept) when it cannot be built.
IPhysicsShape* VehicleShapeFromNode(V3DNODE* node, int32_t index) {
    IPhysicsShape* shape = NewPhysicsShape();
    // Cooking runs only once the node has been read. If either step fails the half-made shape is
    // deleted here; a failed allocation skips both and returns null below.
    if (shape && (!shape->CreateFromModelNode(node, true, index) || !shape->Cook())) {
        delete shape;
        return nullptr;
    }
    return shape;
}

}  // namespace

void InstallPhysicsScenes() {
    PhysicsSceneFactories factories;
    factories.createSceneMgr = MakeSceneMgr;
    factories.createRaycast = MakeRaycast;
    factories.createSweepTest = MakeSweepTest;
    factories.createTerrainMgr = MakeTerrainMgr;
    factories.clearTerrainPages = PhysicsTerrainMgrImpl::ClearPageCache;
    factories.createObject = PhysicsObjectImpl::Create;
    factories.buildLevelObject = BuildLevelObject;
    factories.treePrimitiveCount = TreePrimitiveCount;
    factories.setTreePrimitiveCount = SetTreePrimitiveCount;
    factories.installObjectHook = InstallSceneObjectHook;
    factories.removeObjectHook = RemoveSceneObjectHook;
    SetPhysicsSceneFactories(factories);
    VehicleShapeLinks vehicleShapes;
    vehicleShapes.buildFromNode = VehicleShapeFromNode;
    // Shapes from buildFromNode belong to the caller, and this is the matching way to give them
    // back.
    vehicleShapes.releaseShape = [](IPhysicsShape* shape) { delete shape; };
    vehicleShapes.shapeDesc = [](IPhysicsShape* shape) -> const nx::ShapeDesc* { return shape->GetShapeDesc(); };
    SetVehicleShapeLinks(vehicleShapes);
}
