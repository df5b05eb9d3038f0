// The 32 collision groups, their names, and the pair table every new scene starts from.
#pragma once

#include <cstdint>

namespace nx {
class Scene;
}

enum CollisionGroup : int32_t {
    kDefault = 0,
    kPlayer = 1,
    kNPC = 2,
    kTrigger = 3,
    kTerrain = 4,
    kObject = 5,
    kLevel = 6,
    kTree = 7,
    kProceduralMgr = 8,
    kDoor = 9,
    kVehicle = 10,
    kWheel = 11,
    kRagdoll = 12,
    kConvexWheel = 13,
    kVehiclePredictor = 14,
    kDynamicObject = 15,
    kFluid = 16,
    kClutter = 17,
    kPlayerSpheres = 18,
    kRagdollInLevel = 19,
    kSoftBody = 20,
    kHeightfieldFluid = 21,
    kOtherPlayer = 28,
    kMount = 29,
    kPlayerMount = 30,
};

// The group's name; "(unknown)" for 22 to 27, 31 and anything outside 0 to 30.
const char* CollisionGroupName(int32_t group);

// Switches off, in the table's order, every pair the table lists; group 31 is switched on again against kTerrain
// at the end of its row, so that it collides with the terrain only.
void ApplyCollisionGroupPairs(nx::Scene& scene);
