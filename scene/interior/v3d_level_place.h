// Placements of interior levels: creation and matrices, clusters and visibility, light volumes and their fades, a
// placement's dynamic lights and its doors.
#pragma once

#include "scene/interior/v3d_level.h"

struct V3DNODE;
struct V3DCAMERA;

// ---- Placement ----------------------------------------------------------------------------------------------------

// A new placement of the level anchored at the last zone of that key (the first zone when none has it); null for a
// null level. Raises the level's count of live placements.
V3DLEVELINST* V3D_CreateLevelInstance(V3DLEVEL* level, int zoneKey);
// Frees the placement and lowers its level's count; null is ignored.
void V3D_FreeLevelInstance(V3DLEVELINST* placement);
// Add a cluster to a set (once; the set grows by 8 slots when full). Clusters outside the level are ignored.
void V3D_AddOutsideViewCluster(V3DLEVEL* level, V3DLEVELINST* placement, int cluster);
void V3D_AddOutsideSeenCluster(V3DLEVEL* level, V3DLEVELINST* placement, int cluster);
void V3D_AddLevelFocusBox(V3DLEVELINST* placement, const float* box);
void V3D_ClearLevelFocusBoxes(V3DLEVELINST* placement);
// world from the anchor node: its first triangle's normal and local z axis turn the zone, the centre of its
// vertices' world bounds is where the zone's anchor lands.
void V3D_UpdateInteriorMatrix(const V3DNODE* node, V3DLEVELINST* placement);
// world of a placement behind a parent placement: turned 180 degrees about z through its own anchor point.
void V3D_UpdateChildPortalMatrix(V3DLEVELINST* placement, const V3DMATRIX* parentWorld);

// ---- Clusters and light volumes -----------------------------------------------------------------------------------

int V3D_PointToCluster(const float* point, const V3DLEVEL* level);
int V3D_WorldPointToCluster(const float* point, const V3DLEVELINST* placement, const V3DLEVEL* level);
int V3D_IsPointInLevel(const float* point, const V3DLEVEL* level);
void V3D_ComputeVisibleClusters(V3DLEVEL* level, V3DLEVELINST* placement, int cluster, int outside);
int V3D_ClusterSeesCluster(int a, V3DLEVEL* level, V3DLEVELINST* placement, int b);
// 0 outside the level, 4 in a cluster that sees a way out, 2 otherwise. The camera point is render-relative.
int V3D_CameraInLevelState(const float* cameraPoint, V3DLEVELINST* placement, V3DLEVEL* level);
int V3D_CameraSeesOutside(V3DLEVEL* level, V3DLEVELINST* placement);
void V3D_GetLevelBounds(float* out, const V3DLEVEL* level);
int V3D_GetClusterByte(const V3DLEVEL* level, int cluster);
int V3D_GetClusterPairByte(const V3DLEVEL* level, int a, int b);
const V3DLIGHTVOLUME* V3D_GetLightVolumeRecord(int index, const V3DLEVEL* level);
int V3D_FindLightVolume(V3DLEVEL* level, const char* name);
int V3D_FindLightVolumeAt(const V3DLEVELINST* placement, const V3DLEVEL* level, const float* point);
int V3D_SetLightVolume(int index, const float* direction, const float* colour, V3DLEVEL* level,
                       V3DLEVELINST* placement);
int V3D_GetLightVolume(int index, float* direction, float* colour, V3DLEVEL* level, V3DLEVELINST* placement);

// ---- A placement's dynamic lights ---------------------------------------------------------------------------------

// Sets (set 1) or clears (set 0) light bit `bit` on every surface the box (minimum x, y, z, maximum x, y, z, level
// space) reaches: static surfaces through the box tree, door surfaces through each door's swept box.
void V3D_MarkLightBox(V3DLEVEL* level, const float* box, int bit, int set);
// Slot setters (slots 0..15; anything else, or a null argument, is ignored). Positions and directions are in the
// space of the placement's world matrix. A light that has not moved re-marks nothing.
void V3D_SetLevelPointLight(V3DLEVEL* level, V3DLEVELINST* placement, const float* position, int slot, float radius);
// A cosine of -1 or less is absent: the outer one then follows from the half-angle (tenths of a degree), the inner
// one from the outer one.
void V3D_SetLevelSpotLight(const float* position, const float* direction, V3DLEVEL* level, V3DLEVELINST* placement,
                           int slot, float range, float halfAngle, float innerCos, float outerCos);
void V3D_RemoveLevelLight(V3DLEVELINST* placement, int slot, V3DLEVEL* level);
void V3D_SetLevelLightColor(V3DLEVELINST* placement, int red, int slot, int green, int blue);
// Stores the texture and the scene's "light_range.tga" as the range texture.
void V3D_SetLevelLightTexture(int slot, V3DLEVELINST* placement, V3DTEXTURE* texture);
