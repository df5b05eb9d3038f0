// The table of what the physics scenes ask of the game's scene and terrain, and its entries over those libraries.
#include "physics/scene/world_link.h"

#include <cstring>

#include "core/list.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "math/v3d_rotation.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

PhysicsWorldLink g_link;

V3DTERRAIN* TerrainAt(V3DSCENE* scene, int32_t index) {
    V3DLIST* list = scene ? scene->lists[V3D_SCENELIST_TERRAINS] : nullptr;
    if (!list || index < 0)
        return nullptr;
    V3DLISTNODE* node = list->head;
    for (int32_t i = 0; node && i < index; ++i)
        node = node->next;
    return node ? static_cast<V3DOBJECT*>(node->data)->terrain : nullptr;
}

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
    return index >= 0 && index < 4 ? tile->children[index] : nullptr;
}

void TileBox(V3DPATCHNODE* tile, int32_t out[4]) {
    out[0] = tile->x0, out[1] = tile->y0, out[2] = tile->x1, out[3] = tile->y1;
}

int32_t TileStep(V3DPATCHNODE* tile) {
    return tile->step;
}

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

bool PointInCutout(V3DTERRAIN* terrain, double x, double y, float height) {
    return V3D_IsInTerrainCutout(terrain->cutouts, x, y, height) != 0;
}

void* DisplacementFor(V3DTERRAIN* terrain, const int32_t box[4]) {
    return V3D_QueryDisplacementFeatures(terrain, box[0], box[1], box[2], box[3]);
}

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
    pose[3] = pose[7] = pose[11] = 0.0f;
    ObjectPosition(object, position);
}

bool InsideInterior(V3DSCENE* scene) {
    return scene->cameraInInterior != 0;
}

// Indoors: inside an interior that sees no opening to the outside from there. The lookup places the interior it
// answers for the position, which is the point the outside test then takes.
bool PositionIndoors(V3DSCENE* scene, const double position[3]) {
    V3DOBJECT* interior = V3D_FindInteriorAt(position, scene);
    return interior && !V3D_CameraSeesOutside(interior->level, interior->placement);
}

}  // namespace

void SetPhysicsWorldLink(const PhysicsWorldLink& link) {
    g_link = link;
}

const PhysicsWorldLink& GetPhysicsWorldLink() {
    return g_link;
}

void InstallPhysicsWorldLink() {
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
    link.objectPosition = ObjectPosition;
    link.objectPlacement = ObjectPlacement;
    // There is no vegetation to give trees or clutter collision.
    SetPhysicsWorldLink(link);
}
