// The collision-group names and the pair table, kept as data and applied in order.
#include "physics/engine/collision_groups.h"

#include <cstddef>

#include "platform/physics_sdk/physics_sdk.h"

namespace {

const char* const kGroupNames[31] = {
    "kDefault",
    "kPlayer",
    "kNPC",
    "kTrigger",
    "kTerrain",
    "kObject",
    "kLevel",
    "kTree",
    "kProceduralMgr",
    "kDoor",
    "kVehicle",
    "kWheel",
    "kRagdoll",
    "kConvexWheel",
    "kVehiclePredictor",
    "kDynamicObject",
    "kFluid",
    "kClutter",
    "kPlayerSpheres",
    "kRagdollInLevel",
    "kSoftBody",
    "kHeightfieldFluid",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "kOtherPlayer",
    "kMount",
    "kPlayerMount",
};

// One row: a group, the groups it is switched off against, left to right (-1 ends the list), and the one group it
// is switched on against again at the end of the row (-1 for none).
struct PairRow {
    int8_t group;
    int8_t others[33];
    int8_t enableAfter = -1;
};

const PairRow kPairRows[] = {
    {18, {2, 28, 30, 29, 3, 18, 9, 1, 4, 3, 5, 6, 7, 17, 15, 10, 12, 19, 23, 24, -1}},
    {9, {9, 3, 5, 4, 6, 7, 17, 23, 24, -1}},
    {5, {4, 6, 7, 17, 23, 24, -1}},
    {3, {3, 4, 6, 2, 28, 30, 29, 23, 24, -1}},
    {7, {7, 4, 6, 17, 23, 24, -1}},
    {17, {4, 6, 23, 24, -1}},
    {6, {4, 23, 24, -1}},
    {12, {1, 2, 28, 30, 29, -1}},
    {19, {1, 2, 28, 30, 29, 4, -1}},
    {13, {4, 5, 6, 3, -1}},
    {11, {13, -1}},
    {2, {11, -1}},
    {28, {11, -1}},
    {30, {11, -1}},
    {29, {11, -1}},
    {16, {4, 10, 23, 24, -1}},
    {1, {10, 13, 11, 14, 25, -1}},
    {2, {10, 13, 11, 14, -1}},
    {28, {10, 13, 11, 14, -1}},
    {30, {10, 13, 11, 14, 25, -1}},
    {31,
     {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, -1},
     4},
    {29, {10, 13, 11, 14, -1}},
    {27, {2, 28, 30, 29, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, -1}},
    {26, {2, 28, 30, 29, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, -1}},
};

}  // namespace

const char* CollisionGroupName(int32_t group) {
    if (group < 0 || group > 30 || !kGroupNames[group])
        return "(unknown)";
    return kGroupNames[group];
}

void ApplyCollisionGroupPairs(nx::Scene& scene) {
    for (const PairRow& row : kPairRows) {
        const auto group = static_cast<uint16_t>(row.group);
        for (const int8_t* other = row.others; *other >= 0; ++other)
            scene.setGroupCollisionFlag(group, static_cast<uint16_t>(*other), false);
        if (row.enableAfter >= 0)
            scene.setGroupCollisionFlag(group, static_cast<uint16_t>(row.enableAfter), true);
    }
}
