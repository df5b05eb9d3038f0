// The table of what the physics scenes ask of the game's scene and terrain, and its entries over those libraries.
#include "physics/scene/world_link.h"

#include <algorithm>
#include <cstring>

#include "core/list.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_trees.h"
#include "math/v3d_rotation.h"
#include "render/shaders/v3d_collection.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

// Holds one process-wide table of function pointers and the adapters that fill it, so physics code
// reaches the scene, terrain and vegetation through the table alone. Most adapters turn a table
// call into a library call or a field read, unpacking box arrays into separate arguments. The
// vegetation queries gather matches in a temporary library list, copy them into plain records and
// destroy the list. InstallPhysicsWorldLink has to run, or another table be set, before the
// entries are anything but null. The tile, terrain and object accessors dereference their argument
// directly, so callers pass them non-null pointers.
PhysicsWorldLink g_link;

// Walks the list from its head. With two terrains, index 2 steps past the last node and gives
// null, as do a negative index, a null scene and a missing list.
V3DTERRAIN* TerrainAt(V3DSCENE* scene, int32_t index) {
    V3DLIST* list = scene ? scene->lists[V3D_SCENELIST_TERRAINS] : nullptr;
    if (!list || index < 0)
        return nullptr;
    V3DLISTNODE* node = list->head;
    for (int32_t i = 0; node && i < index; ++i)
        node = node->next;
    return node ? static_cast<V3DOBJECT*>(node->data)->terrain : nullptr;
}

// The byte count comes from the field, so square has to stay no larger than the four int32_t of
// out.
void TerrainExtent(V3DTERRAIN* terrain, int32_t out[4]) {
    std::memcpy(out, terrain->square, sizeof(terrain->square));
}

V3DPATCHNODE* TerrainRoot(V3DTERRAIN* terrain) {
    return terrain->patchTree;
}

int32_t CutoutsOff(V3DTERRAIN* terrain) {
    return terrain->cutoutsDisabled;
}

V3DPATCHNODE* TileChild(V3DPATCHNODE* tile, int32_t index) {
    // The range test comes before the array read, so -1 or 4 gives null instead of reading outside
    // children.
    return index >= 0 && index < 4 ? tile->children[index] : nullptr;
}

void TileBox(V3DPATCHNODE* tile, int32_t out[4]) {
    out[0] = tile->x0, out[1] = tile->y0, out[2] = tile->x1, out[3] = tile->y1;
}

int32_t TileStep(V3DPATCHNODE* tile) {
    return tile->step;
}

// Hands out the tile's own storage, not a copy, so the pointer is good only while the tile keeps
// those heights.
const float* TileHeights(V3DPATCHNODE* tile) {
    return tile->heights;
}

uint32_t TileFlags(V3DPATCHNODE* tile) {
    return static_cast<uint32_t>(tile->flags);
}

void RefineTiles(V3DTERRAIN* terrain, V3DPATCHNODE* root, const int32_t rect[4], int32_t minStep) {
    V3D_SplitPatchTreeInBox(terrain, root, rect[0], rect[1], rect[2], rect[3], minStep);
}

bool BoxTouchesCutout(V3DTERRAIN* terrain, const double box[4]) {
    return V3D_BoxTouchesTerrainCutout(terrain, box[0], box[1], box[2], box[3]) != 0;
}

// Takes the cut-out data alone and does not look at cutoutsDisabled. A caller that must honour
// that switch reads it through CutoutsOff.
bool PointInCutout(V3DTERRAIN* terrain, double x, double y, float height) {
    return V3D_IsInTerrainCutout(terrain->cutouts, x, y, height) != 0;
}

void* DisplacementFor(V3DTERRAIN* terrain, const int32_t box[4]) {
    return V3D_QueryDisplacementFeatures(terrain, box[0], box[1], box[2], box[3]);
}

// Takes the opaque pointer that DisplacementFor returned; the cast back to V3DBOXNODE is valid for
// no other kind of pointer. The evaluation also reports a material and a weight, which are dropped
// here because the table answers only the height.
float DisplacedHeight(void* displacement, int32_t step, float height, double x, double y) {
    int material = 0;
    float weight = 0;
    return V3D_EvalDisplacement(static_cast<V3DBOXNODE*>(displacement), height, x, y, static_cast<float>(step),
                                &material, &weight);
}

V3DCAMERA* SceneCamera(V3DSCENE* scene) {
    return scene->camera;
}

void ObjectPosition(V3DOBJECT* object, double out[3]) {
    std::memcpy(out, object->position, sizeof(object->position));
}

// The rotation of the object's angles and its position.
void ObjectPlacement(V3DOBJECT* object, float pose[16], double position[3]) {
    V3DMATRIX rotation;
    V3D_MatFromEuler(&rotation, object->angles[0], object->angles[1], object->angles[2]);
    std::memcpy(pose, rotation.m, sizeof(rotation.m));
    // The pose carries rotation only. The place goes out through position in doubles, which keep
    // precision that float slots would lose at large coordinates.
    pose[3] = pose[7] = pose[11] = 0.0f;
    ObjectPosition(object, position);
}

// Reads a flag kept for the camera, whereas PositionIndoors and PositionInInterior search for the
// interior around a given position.
bool InsideInterior(V3DSCENE* scene) {
    return scene->cameraInInterior != 0;
}

// Indoors: inside an interior that sees no opening to the outside from there. The lookup places the interior it
// answers for the position, which is the point the outside test then takes.
bool PositionIndoors(V3DSCENE* scene, const double position[3]) {
    V3DOBJECT* interior = V3D_FindInteriorAt(position, scene);
    // With no interior at the position the && stops before level and placement are read, and the
    // answer is false: outdoors.
    return interior && !V3D_CameraSeesOutside(interior->level, interior->placement);
}

// In an interior: a room with a way out in view is inside it all the same.
bool PositionInInterior(V3DSCENE* scene, const double position[3]) {
    return V3D_FindInteriorAt(position, scene) != nullptr;
}

// A null terrain is ignored, which leaves the tree system's terrain as it was.
void TreeSystemSetTerrain(V3DTERRAIN* terrain) {
    if (terrain)
        V3D_SetTreeTerrain(terrain);
}

void TreeSystemUpdateAt(const double position[3]) {
    if (V3D_TreesLive())
        V3D_UpdateTrees(0.0f, position);
}

void QueryTrees(const int32_t rect[4], std::vector<PhysicsTreeSpot>& out) {
    // Each step yields null when the one before it failed, so the single test below covers a tree
    // system that is down, a missing page tree and a failed list. In those cases out is left
    // unchanged.
    V3DLODTREE* pages = V3D_TreesLive() ? V3D_GetTreeLodTree() : nullptr;
    V3DLIST* trees = pages ? V3D_ListCreate() : nullptr;
    if (!trees)
        return;
    V3D_CollectTreesInRect(V3D_LodTreeGetRoot(pages), rect[0], rect[1], rect[2], rect[3], trees);
    for (V3DLISTNODE* node = trees->head; node; node = node->next) {
        const V3DTREE* tree = static_cast<const V3DTREE*>(node->data);
        // Appends without clearing out, so results of several rectangles can be gathered in one
        // vector. The position is copied, but type still points at the tree system's own type.
        out.push_back({tree->type, tree->headingStep, {tree->x, tree->y, tree->z}});
    }
    V3D_ListDestroy(trees);
}

bool TreeModelName(char* buffer, V3DTREETYPE* type, size_t size) {
    const char* path = V3D_GetTreeTypePath(type);
    if (!buffer || size == 0 || !path || !path[0])
        return false;
    // size is at least 1 here, so size - 1 cannot wrap. A 12-character path in an 8-byte buffer is
    // cut to 7 characters plus the terminator, and the result is still true.
    const size_t length = std::min(std::strlen(path), size - 1);
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

// The physics reads the type's shapes as its 92-byte primitive records.
static_assert(sizeof(V3DTREESHAPE) == kTreePrimitiveBytes);

bool TreeTypeLoaded(V3DTREETYPE* type) {
    return type->loaded != 0;
}

int32_t TreePrimitiveCount(V3DTREETYPE* type) {
    // The loaded flag is not tested here, unlike in TreePrimitives, so a positive count does not
    // by itself prove that the records can be read.
    return V3D_TreeTypeHasShapes(type) ? V3D_GetTreeShapeCount(type) : 0;
}

// The shape count itself stays: it sizes the shape array and must match the file when the type loads (again).
// A count of 0 only stops the shapes from being used, as for a type whose shapes were switched off.
void SetTreePrimitiveCount(V3DTREETYPE* type, int32_t count) {
    // Any other count is ignored: passing 5 neither resizes the array nor switches disabled shapes
    // back on.
    if (count == 0)
        V3D_DisableTreeTypeShapes(type);
}

const uint8_t* TreePrimitives(V3DTREETYPE* type) {
    // The bytes are the type's own array, so record i starts at i * 92, the third one at byte 184.
    // The pointer must not outlive the loaded shapes.
    return type->loaded && V3D_TreeTypeHasShapes(type) ? reinterpret_cast<const uint8_t*>(type->shapes) : nullptr;
}

void ClutterSystemSetTerrain(V3DTERRAIN* terrain) {
    // While the clutter is inactive the terrain is not remembered here, so it has to be passed
    // again once the clutter is up.
    if (terrain && V3D_ClutterIsActive())
        V3D_ClutterAttachTerrain(terrain);
}

void ClutterSystemUpdateAt(const double position[3]) {
    if (V3D_ClutterIsActive())
        V3D_ClutterUpdate(position);
}

// The leaves met by the rectangle list whole pages' shares: only the meshes inside the rectangle are answered.
void QueryClutter(const int32_t rect[4], std::vector<PhysicsClutterSpot>& out) {
    V3DLIST* found = V3D_ClutterIsActive() ? V3D_ListCreate() : nullptr;
    if (!found)
        return;
    // Widening to double before the sum keeps large corners from overflowing int32_t.
    const double centre[2] = {(double(rect[0]) + rect[2]) / 2, (double(rect[1]) + rect[3]) / 2};
    // The search takes a square, so half the longer side is used to cover the whole rectangle. For
    // 0, 0, 100, 40 the centre is (50, 20) and the half side 50, which reaches y from -30 to 70;
    // the test in the loop drops what lies outside 0 to 40.
    V3D_ClutterCollectInSquare(centre, std::max(double(rect[2]) - rect[0], double(rect[3]) - rect[1]) / 2, found);
    for (V3DLISTNODE* node = found->head; node; node = node->next) {
        const auto* instance = static_cast<const V3DCLUTTERINSTANCE*>(node->data);
        // The edges are inclusive, so a mesh exactly on a border shared by two rectangles is
        // answered for both.
        if (!instance || instance->x < rect[0] || instance->x > rect[2] || instance->y < rect[1] ||
            instance->y > rect[3])
            continue;
        PhysicsClutterSpot spot{{instance->x, instance->y, instance->z}, {}, instance->type, instance->object};
        std::memcpy(spot.pose, instance->transform.m, sizeof(spot.pose));
        // The transform's translation is the eye-relative place of its last draw.
        spot.pose[3] = spot.pose[7] = spot.pose[11] = 0.0f;
        out.push_back(spot);
    }
    V3D_ListDestroy(found);
}

// The type's mesh names the collision model.
bool ClutterModelName(char* buffer, V3DCLUTTERTYPE* type, int32_t object, size_t size) {
    const char* name =
        type && type->collection ? V3D_GetCollectionMeshName(type->collection, static_cast<int>(object)) : nullptr;
    if (!buffer || size == 0 || !name || !name[0])
        return false;
    // Cuts a long name to fit, as TreeModelName does; a false return above leaves the buffer
    // untouched.
    const size_t length = std::min(std::strlen(name), size - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return true;
}

}  // namespace

// Replaces the whole table, so entries left null in link become null here too. To change one
// entry, copy the current table, alter the copy and set it.
void SetPhysicsWorldLink(const PhysicsWorldLink& link) {
    g_link = link;
}

// The reference is to the live table, so a caller that holds it sees the entries of a later
// SetPhysicsWorldLink.
const PhysicsWorldLink& GetPhysicsWorldLink() {
    return g_link;
}

void InstallPhysicsWorldLink() {
    // Starts with null in every entry, so one not assigned below answers "none" instead of keeping
    // an earlier value.
    PhysicsWorldLink link;
    link.terrainAt = TerrainAt;
    link.terrainExtent = TerrainExtent;
    link.terrainRoot = TerrainRoot;
    link.cutoutsOff = CutoutsOff;
    link.tileChild = TileChild;
    link.tileBox = TileBox;
    link.tileStep = TileStep;
    link.tileHeights = TileHeights;
    link.tileFlags = TileFlags;
    link.refineTiles = RefineTiles;
    link.boxTouchesCutout = BoxTouchesCutout;
    link.pointInCutout = PointInCutout;
    link.displacementFor = DisplacementFor;
    link.displacedHeight = DisplacedHeight;
    link.sceneCamera = SceneCamera;
    link.insideInterior = InsideInterior;
    link.positionIndoors = PositionIndoors;
    link.positionInInterior = PositionInInterior;
    link.objectPosition = ObjectPosition;
    link.objectPlacement = ObjectPlacement;
    link.treeSystemSetTerrain = TreeSystemSetTerrain;
    link.treeSystemUpdateAt = TreeSystemUpdateAt;
    link.queryTrees = QueryTrees;
    // This entry and loadTreeType point straight at library functions, so their signatures must
    // match the table's exactly.
    link.treeRotationMatrix = V3D_GetTreeHeadingMatrix;
    link.treeModelName = TreeModelName;
    link.treeTypeLoaded = TreeTypeLoaded;
    link.loadTreeType = V3D_LoadTreeTypeMeshes;
    link.treePrimitiveCount = TreePrimitiveCount;
    link.setTreePrimitiveCount = SetTreePrimitiveCount;
    link.treePrimitives = TreePrimitives;
    link.clutterSystemSetTerrain = ClutterSystemSetTerrain;
    link.clutterSystemUpdateAt = ClutterSystemUpdateAt;
    link.queryClutter = QueryClutter;
    link.clutterModelName = ClutterModelName;
    SetPhysicsWorldLink(link);
}
