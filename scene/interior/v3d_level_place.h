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

// ---- Doors --------------------------------------------------------------------------------------------------------

struct V3DFORMAT;
struct V3DMATLIB;

constexpr int V3D_DOOR_MODELS = 31;
// Door-state flag bits.
constexpr int32_t V3D_DOORSTATE_LOCKED = 0x1, V3D_DOORSTATE_HELD = 0x2, V3D_DOORSTATE_PASSABLE = 0x4,
                  V3D_DOORSTATE_MARK = 0x8, V3D_DOORSTATE_FIRST_VIEW_ONLY = 0x10;
enum { V3D_DOOR_CLOSED, V3D_DOOR_CLOSING, V3D_DOOR_OPENING, V3D_DOOR_OPEN, V3D_DOOR_WAITING };

// Entry k of the table is door model k + 1.
struct V3DDOORMODEL {
    V3DMATLIB* library;
    V3DMODEL* model;
    V3DNODE* base;
    V3DNODE* hinge;
    float inverseBase[16];
    float baseMatrix[16];
};

// Loads "portal/doors/doorNN.mat" (when the first format is given) and "portal/doors/doorNN.v3c" for NN = 01..31; a
// model that does not load leaves its entry empty.
void V3D_LoadDoorModels(const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest, const V3DFORMAT* alpha);
void V3D_FreeDoorModels();
V3DDOORMODEL* V3D_GetDoorModels();
// The model of door model index 1..31, or null.
V3DMODEL* V3D_GetDoorModel(int index);
// The rotation a door model is drawn with (rows of its "base" node's matrix): the door's opening direction turned
// back into the placement, z x that, and up. A door without a direction keeps the model's own axes.
void V3D_DoorModelAxes(const V3DDOOR& door, const V3DLEVELINST* placement, float axes[3][3]);
// The turn of a door model's "hinge" node at an open amount (tenths of a degree about z, as V3D_MatRotationZ takes):
// easing from 0 when closed to the full swing at the door's travel.
float V3D_DoorSwing(const V3DDOOR& door, float phase);

// Opens the door groups a view point triggers. Point and direction are in the placement's world space (a world
// position minus the camera's double-precision origin); first is 1 for the first view point of the frame.
void V3D_OpenDoorsNearPoint(const float* point, const float* direction, V3DLEVEL* level, V3DLEVELINST* placement,
                            V3DCAMERA* camera, int first);
// Moves every door and runs the queued door events by the elapsed seconds.
void V3D_UpdateDoors(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float elapsed);
// Queues the chain of door events that starts at the first event of that key, as opening or closing events.
void V3D_TriggerDoorEvents(int key, V3DLEVEL* level, V3DLEVELINST* placement, int opening);
V3DDOOR* V3D_FindDoorById(V3DLEVEL* level, int id);
int V3D_GetDoorId(const V3DDOOR* door);
// A new int-keyed list of each distinct door id once, ascending (the caller destroys it).
V3DLIST* V3D_ListDoorIds(V3DLEVEL* level);
void V3D_LockDoorGroup(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on);
void V3D_HoldDoorGroup(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on);
void V3D_SetDoorGroupPassable(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on);
void V3D_SetDoorMark(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on);
int V3D_IsDoorLocked(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_IsDoorHeld(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_IsDoorPassable(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_GetDoorMark(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_IsDoorMoving(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
void V3D_SetDoorGroupUserByte(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_GetDoorUserByte(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
int V3D_GetDoorEventValue(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement);
void V3D_SetDoorEventValue(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int value);
int V3D_GetDoorFlag24(const V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement);
// Opens a group at once (no sound, no events) and holds it; the close calls put a group back at rest.
void V3D_ForceDoorGroupOpen(V3DLEVEL* level, V3DDOOR* first, V3DLEVELINST* placement);
void V3D_ForceDoorGroupClosed(V3DLEVEL* level, V3DLEVELINST* placement, V3DDOOR* first);
void V3D_OpenDoorGroup(V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement);
void V3D_CloseDoorGroup(V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement);
void V3D_OpenAllDoors(V3DLEVEL* level, V3DLEVELINST* placement);
// Raises the link counts between the cluster and cluster 0 both ways, as an open door would (a count stops at 255);
// nothing for a cluster outside the level.
void V3D_LinkClusterOutside(V3DLEVEL* level, V3DLEVELINST* placement, int cluster);
void V3D_CloseAllDoors(V3DLEVEL* level, V3DLEVELINST* placement);

// ---- Start-up -----------------------------------------------------------------------------------------------------

// Fills the drawing's placement calls and the scene's interior-placement entries with the functions above.
void V3D_InstallLevelPlacement();

// ---- Light-volume fades -------------------------------------------------------------------------------------------

struct V3DSCENE;
struct V3DLVFADE;
// Fades (seconds > 0) or sets (seconds <= 0) the light volumes of that name in every interior of the scene to the
// direction and colour (0-255) given; a null vector leaves that part alone. A running fade of the name takes the new
// targets from where it is (seconds <= 0 then means 1 second). The fade, or null when none runs.
V3DLVFADE* V3D_FadeLightVolume(V3DSCENE* scene, const char* name, const float* direction, const float* colour,
                               float seconds);
// Advances every fade by the step (seconds) and writes the values into the placements; finished fades end.
void V3D_UpdateLightVolumeFades(V3DSCENE* scene, float step);
// Takes the interior object out of every fade.
void V3D_LeaveLightVolumeFades(V3DSCENE* scene, void* object);
// Ends every running fade of the scene at once (the volumes keep where they are).
void V3D_FreeLightVolumeFades(V3DSCENE* scene);
