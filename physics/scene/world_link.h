// What the physics scenes and the terrain collision ask of the game's 3D scene, terrain, interiors and vegetation.
// InstallPhysicsWorldLink fills the table over the scene and terrain libraries at start-up; a null entry answers
// "none" (no terrain, no tile, outdoors, no trees or clutter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct V3DSCENE;
struct V3DCAMERA;
struct V3DOBJECT;
struct V3DTERRAIN;
struct V3DPATCHNODE;
struct V3DTREETYPE;
struct V3DCLUTTERTYPE;

// One placed tree as the tree system answers it: its type, its rotation index (0 to 59) and its position.
struct PhysicsTreeSpot {
    V3DTREETYPE* type;
    int32_t rotation;
    double position[3];
};

// One placed clutter mesh as the clutter answers it: its position, its pose (4x4 rotation, translation 0), its type
// and the mesh's index in the type (the mesh names the collision model).
struct PhysicsClutterSpot {
    double position[3];
    float pose[16];
    V3DCLUTTERTYPE* type;
    int32_t object;
};

struct PhysicsWorldLink {
    // The game scene's terrains in list order (the first is the current one); null past the end.
    V3DTERRAIN* (*terrainAt)(V3DSCENE* scene, int32_t index) = nullptr;
    // min x, min y, max x, max y (game units).
    void (*terrainExtent)(V3DTERRAIN* terrain, int32_t out[4]) = nullptr;
    V3DPATCHNODE* (*terrainRoot)(V3DTERRAIN* terrain) = nullptr;
    // Non-zero: the terrain's cut-outs do not apply.
    int32_t (*cutoutsOff)(V3DTERRAIN* terrain) = nullptr;
    // A tile's child 0..3, null when it has none.
    V3DPATCHNODE* (*tileChild)(V3DPATCHNODE* tile, int32_t index) = nullptr;
    // x0, y0, x1, y1.
    void (*tileBox)(V3DPATCHNODE* tile, int32_t out[4]) = nullptr;
    int32_t (*tileStep)(V3DPATCHNODE* tile) = nullptr;
    // 21 x 21 heights, row-major by y, the first two steps before the tile's corner.
    const float* (*tileHeights)(V3DPATCHNODE* tile) = nullptr;
    uint32_t (*tileFlags)(V3DPATCHNODE* tile) = nullptr;
    // Gives every tile over the rectangle (x0, y0, x1, y1) with a step above minStep its children, down to it.
    void (*refineTiles)(V3DTERRAIN* terrain, V3DPATCHNODE* root, const int32_t rect[4], int32_t minStep) = nullptr;
    // Whether the box (min x, min y, max x, max y) meets a cut-out group while cut-outs apply.
    bool (*boxTouchesCutout)(V3DTERRAIN* terrain, const double box[4]) = nullptr;
    bool (*pointInCutout)(V3DTERRAIN* terrain, double x, double y, float height) = nullptr;
    // The displacement over a tile box (null: none) and a displaced height.
    void* (*displacementFor)(V3DTERRAIN* terrain, const int32_t box[4]) = nullptr;
    float (*displacedHeight)(void* displacement, int32_t step, float height, double x, double y) = nullptr;
    V3DCAMERA* (*sceneCamera)(V3DSCENE* scene) = nullptr;
    // A scene object's position (game units).
    void (*objectPosition)(V3DOBJECT* object, double out[3]) = nullptr;
    // A scene object's world pose (4x4, translation in 3, 7, 11) and position (game units).
    void (*objectPlacement)(V3DOBJECT* object, float pose[16], double position[3]) = nullptr;
    // Whether the view point is inside an interior.
    bool (*insideInterior)(V3DSCENE* scene) = nullptr;
    // Whether a position lies in an interior that does not see outside (null: everything is outdoors): where the
    // terrain collision builds nothing.
    bool (*positionIndoors)(V3DSCENE* scene, const double position[3]) = nullptr;
    // Whether a position lies in an interior at all, seeing outside or not (null: nowhere): where characters ride
    // the interior's lifts.
    bool (*positionInInterior)(V3DSCENE* scene, const double position[3]) = nullptr;
    // The tree system around an owner: it takes the current terrain (not null), then brings its placement up to
    // date around a position; then every tree in the rectangle (x0, y0, x1, y1), appended (nothing while the tree
    // system does not exist).
    void (*treeSystemSetTerrain)(V3DTERRAIN* terrain) = nullptr;
    void (*treeSystemUpdateAt)(const double position[3]) = nullptr;
    void (*queryTrees)(const int32_t rect[4], std::vector<PhysicsTreeSpot>& out) = nullptr;
    // The 4x4 matrix of a rotation index (1), or 0 with nothing copied for an index outside 0..59 or a null out.
    int32_t (*treeRotationMatrix)(float out[16], int32_t index) = nullptr;
    // The type's model file name into a buffer of size bytes (terminated); false when the type has none.
    bool (*treeModelName)(char* buffer, V3DTREETYPE* type, size_t size) = nullptr;
    // A tree type's collision primitives (null: it has none): whether the type is loaded, its loading on first use,
    // the primitive count (negative: nothing to build) and its setting (0: the type's primitives are no longer
    // used), and the 92-byte records (kind, position, three parameters, a 4x4 orientation).
    bool (*treeTypeLoaded)(V3DTREETYPE* type) = nullptr;
    void (*loadTreeType)(V3DTREETYPE* type) = nullptr;
    int32_t (*treePrimitiveCount)(V3DTREETYPE* type) = nullptr;
    void (*setTreePrimitiveCount)(V3DTREETYPE* type, int32_t count) = nullptr;
    const uint8_t* (*treePrimitives)(V3DTREETYPE* type) = nullptr;
    // The clutter around an owner, as the trees: it takes the current terrain (not null) and grows around a
    // position; then every clutter mesh in the rectangle (x0, y0, x1, y1), appended (nothing while the clutter is
    // down); the model file name of a type's mesh into a buffer of size bytes (false when it has none).
    void (*clutterSystemSetTerrain)(V3DTERRAIN* terrain) = nullptr;
    void (*clutterSystemUpdateAt)(const double position[3]) = nullptr;
    void (*queryClutter)(const int32_t rect[4], std::vector<PhysicsClutterSpot>& out) = nullptr;
    bool (*clutterModelName)(char* buffer, V3DCLUTTERTYPE* type, int32_t object, size_t size) = nullptr;
};

// The bytes of one tree collision primitive.
constexpr size_t kTreePrimitiveBytes = 92;

void SetPhysicsWorldLink(const PhysicsWorldLink& link);
const PhysicsWorldLink& GetPhysicsWorldLink();
// Fills the table over the game's scene and terrain libraries.
void InstallPhysicsWorldLink();
