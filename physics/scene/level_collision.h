// A level's collision built from its record: the physics view of its surfaces and doors, and one triangle mesh of
// its solid world surfaces followed by the door shapes.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/scene/level_view.h"
#include "physics/scene/physics_shape.h"

class IPhysicsObject;
struct V3DLEVEL;

// The view of a level record with the arrays it borrows: faces are the level's surfaces (material = their batch
// index), doors their surface runs and flags, every material of kind 1 (the record has no material kinds).
struct PhysicsLevelRecordView {
    std::vector<PhysicsLevelDoor> doors;
    std::vector<PhysicsLevelFace> faces;
    std::vector<int32_t> materialKinds;
    PhysicsLevelView view;
};
// Fills out from the level (which must outlive it); nothing for a null level.
void MakePhysicsLevelView(const V3DLEVEL* level, PhysicsLevelRecordView* out);
// The level's solid world surfaces (sky and non-solid shaders left out) as one triangle mesh, metres.
ShapeGeometry LevelSolidMesh(V3DLEVEL* level);
// Builds the object's shapes from the level: the solid mesh, then one shape per door. Logs one line with the name.
bool BuildLevelCollision(IPhysicsObject* object, V3DLEVEL* level, const char* name);
