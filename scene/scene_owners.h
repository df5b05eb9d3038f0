// What the scene calls above itself: the sky and its lighting states, the weather, cloth, the interior leaf test, the
// primitive builders; for scene objects the terrain, the vegetation, cloth pieces, interior placements and effects;
// and for the frame the sky, terrain, weather, vegetation, interiors, effects, water and debug primitives. The owners
// (or app/) fill the table at start-up; a null entry means "not built yet" and the caller skips the step or takes the
// answer given beside the entry. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DCLOTH;
struct V3DCOLLECTEDTRI;
struct V3DTEXLOAD;
struct V3DLIGHT;
struct V3DLIST;
struct V3DOBJECT;
struct V3DCUTOUTGROUP;
struct V3DEFFECT;
struct V3DLEVEL;
struct V3DLEVELINST;
struct V3DLIGHTSTATE;
struct V3DMATLIB;
struct V3DMATRIX;
struct V3DNODE;
struct V3DPARTSYS;
struct V3DPOOL;
struct V3DPRIM;
struct V3DSCENE;
struct V3DTERRAIN;
struct V3DTREEINSTANCE;
struct V3DSKY;
struct V3DTEXTURE;
struct V3DWEATHER;
struct VFDIR;

// The sky as the frame reads it, in one call.
struct V3DSKYSTATE {
    int32_t hasLightingTexture;  // the lighting update skips a sky without one
    double timeOfDay;            // fraction of a day
    int32_t shadowCounter;
    int32_t version;
    float timeValue;
    float fogColours[2][3];  // first (objects, trees, ground cover), second (terrain)
    float screenColour[3];
    uint32_t sunColour;  // packed: blue, green and red bytes from the low byte up
    float thirdColour[3];
    float sunDirection[3];
    uint8_t lightColour[3];
};

// A level hit of the screen pick.
struct V3DLEVELHIT {
    double distance;  // below 0: no hit
    float point[3];   // camera-relative
    float normal[3];
    intptr_t surface, extra;
    const char* material;
};

struct V3DSCENEOWNERS {
    // ---- The sky and its lighting states (null: no sky, so a scene keeps no lighting states)
    V3DSKY* (*gameSky)() = nullptr;
    // A state read from a file (a missing file gives a capture of the live lighting); null without sky or memory.
    V3DLIGHTSTATE* (*loadLightingState)(const char* fileName, V3DSKY* sky, VFDIR* dir) = nullptr;
    // Copies the live lighting into the state, colour grade none.
    void (*captureLightingState)(V3DLIGHTSTATE* state) = nullptr;
    void (*applyLightingState)(V3DLIGHTSTATE* state, V3DSKY* sky) = nullptr;
    // The live lighting becomes from blended towards target by t.
    void (*blendLightingStates)(V3DLIGHTSTATE* target, V3DLIGHTSTATE* from, float t, V3DSKY* sky) = nullptr;
    void (*freeLightingState)(V3DLIGHTSTATE* state) = nullptr;

    // ---- The sky's frame: state, lighting step (1152 a day), packed colour with an offset, dome and sky objects
    int (*readSky)(V3DSKY* sky, V3DSKYSTATE* out) = nullptr;  // null or 0: no sky state this frame
    void (*updateSkyLighting)(V3DSKY* sky, int step) = nullptr;
    void (*updateSkyPackedColour)(V3DSKY* sky, const float* offset) = nullptr;
    void (*drawSky)(V3DSKY* sky, V3DCAMERA* camera) = nullptr;
    void (*drawSkyObjects)(V3DSKY* sky, V3DCAMERA* camera, float step) = nullptr;

    // ---- Terrain drawing (null: not drawn, no pick hit, no water)
    void (*drawTerrain)(V3DSKY* sky, V3DTERRAIN* terrain, V3DCAMERA* camera, float step) = nullptr;
    // The terrain hit by the camera's ray through the pixel: distance (below 0: no hit), world position, normal.
    void (*pickTerrainAtScreen)(V3DTERRAIN* terrain, V3DCAMERA* camera, int x, int y, double range, double* distance,
                                double* position, float* normal) = nullptr;
    float (*groundSurfaceAt)(V3DTERRAIN* terrain, float x, float y, const char** surface) = nullptr;
    void (*setTerrainFogColour)(const float* rgb) = nullptr;
    void (*setTerrainShadowCascade)(int index, const float* matrix, float split, V3DTEXTURE* texture,
                                    V3DCAMERA* camera) = nullptr;
    void (*setTerrainWetness)(float wetness, V3DTEXTURE* ripples) = nullptr;
    // The visible water bodies (entry value 0, data the body), or null; the caller destroys the list.
    V3DLIST* (*collectVisibleWater)(V3DTERRAIN* terrain, V3DCAMERA* camera) = nullptr;
    // A water body's flags (bit 0 reflects, bit 1 wants the refraction copy) and surface height.
    void (*waterBodyInfo)(void* body, uint32_t* flags, float* height) = nullptr;

    // ---- Weather frame: advance, draw, put out the lightning flash, colour offset (null: none), drop-hit texture
    void (*updateWeather)(V3DWEATHER* weather, float step) = nullptr;
    void (*drawWeather)(V3DWEATHER* weather, float step) = nullptr;
    void (*resetLightningFlash)(V3DWEATHER* weather) = nullptr;
    void (*weatherColourOffset)(V3DWEATHER* weather, float* rgb) = nullptr;
    V3DTEXTURE* (*weatherRipples)() = nullptr;

    // ---- Vegetation frame (null: no trees, clutter or ground cover drawn)
    void (*prepareTreePages)(V3DTERRAIN* terrain) = nullptr;
    void (*updateTreePages)(const double* position, float step) = nullptr;
    void (*prepareClutterPages)(V3DTERRAIN* terrain) = nullptr;
    void (*updateClutterPages)(const double* position) = nullptr;
    void (*prepareTrees)(V3DCAMERA* camera, V3DCAMERA* pickCamera, float distance, float parameter) = nullptr;
    // The scene's own tree objects (the tree list's objects).
    void (*prepareTreeList)(V3DLIST* objects, V3DCAMERA* camera, V3DCAMERA* pickCamera, float parameter) = nullptr;
    void (*drawTrees)(V3DSCENE* scene, V3DCAMERA* camera) = nullptr;
    // The vegetation pick's tree (null: none), hit point, range and normal.
    V3DTREEINSTANCE* (*treePick)(double* point, double* range, float* normal) = nullptr;
    int (*renderCanopyShadows)() = nullptr;
    void (*prepareClutter)(V3DCAMERA* camera, V3DCAMERA* callerCamera, float distance, float parameter) = nullptr;
    void (*drawClutter)(V3DCAMERA* camera) = nullptr;
    void (*updateGroundCoverViewer)(const double* position, float skyTime, void* scrub, V3DCAMERA* camera) = nullptr;
    void (*drawGroundCover)(void* scrub, V3DCAMERA* camera, float time) = nullptr;
    void (*setTreeFogColour)(const float* rgb) = nullptr;
    void (*setGroundCoverFogColour)(const float* rgb) = nullptr;
    // The sun colour (0-255 floats) and its packed copy, and the sky's third colour as bytes.
    void (*setVegetationColours)(const float* sun, uint32_t packedSun, const uint8_t* third) = nullptr;
    void (*setGroundCoverShadowCascade)(int index, const float* matrix, float split, V3DTEXTURE* texture,
                                        V3DCAMERA* camera) = nullptr;
    // The tree textures that became needed (at most maxLoads load records filled) and unneeded (at most maxReleases),
    // scheduled before the scene's own by the texture streaming.
    void (*scheduleTreeTextures)(int maxLoads, V3DTEXLOAD** loads, int maxReleases, V3DTEXTURE** releases,
                                 int* loadCount, int* releaseCount) = nullptr;

    // ---- Interiors' frame (null: no interior holds anything; levels are neither drawn nor lit)
    // The interior object holding the point (3 doubles) and its leaf, or null.
    V3DOBJECT* (*findInteriorLeafAt)(V3DSCENE* scene, const double* point, int* leaf) = nullptr;
    int (*levelLeafArea)(V3DLEVEL* level, int leaf) = nullptr;  // 0 when the leaf has none
    void (*updateLightVolumeFades)(V3DSCENE* scene, float step) = nullptr;
    void (*updateDoors)(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float step) = nullptr;
    // Light volume index of the placement: its direction (world) and colour (0-255); 0 when the index does not fit.
    int (*lightVolume)(V3DLEVELINST* placement, V3DLEVEL* level, int index, float* direction, float* colour) = nullptr;
    void (*drawInteriorLevel)(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time,
                              int noVisibility) = nullptr;
    void (*drawInteriorLevelPass2)(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time) = nullptr;
    // 0 nothing, 2 the camera is inside with no view out, 4 the camera's cluster leads outside.
    int (*cameraInLevelState)(V3DCAMERA* camera, V3DLEVELINST* placement, V3DLEVEL* level) = nullptr;
    // 1 when the camera lies in a cluster of the level; the distance from the point (3 doubles, world) to the centre
    // of the level's bounds.
    int (*cameraInCluster)(V3DCAMERA* camera, V3DLEVELINST* placement, V3DLEVEL* level) = nullptr;
    float (*levelCentreDistance)(V3DLEVELINST* placement, V3DLEVEL* level, const double* point) = nullptr;
    void (*pickLevel)(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, int x, int y, double range,
                      V3DLEVELHIT* hit) = nullptr;
    // Links cluster k of the parent level (the number its child-portal entry carries) with cluster 0 both ways
    // (restarting the refresh countdown when a link appears); nothing for a number outside the level.
    void (*linkDoorCluster)(V3DLEVEL* level, V3DLEVELINST* placement, int k) = nullptr;
    void (*openDoorsNearPoint)(const float* relative, const float* direction, V3DLEVEL* level, V3DLEVELINST* placement,
                               V3DCAMERA* camera, int first) = nullptr;
    // Light slot i of a placement: colour word (blue, green, red x 128, alpha 255 from the high byte down) and the
    // light; kind point or spot sets it, a null light switches the slot off.
    void (*setLevelLight)(V3DLEVEL* level, V3DLEVELINST* placement, int slot, uint32_t colour, const V3DLIGHT* light,
                          const float* relative) = nullptr;
    void (*setInteriorShadowCascade)(int index, const float* matrix, float split, V3DTEXTURE* texture,
                                     V3DCAMERA* camera) = nullptr;

    // ---- Effects and water of the frame (null: no object effects, no water)
    void (*updateObjectEffects)(V3DOBJECT* object, int frame, float step) = nullptr;
    void (*queueObjectEffects)(V3DOBJECT* object) = nullptr;
    void (*drawWater)(V3DSCENE* scene, V3DCAMERA* camera, int mode, int reflective, int refraction, V3DLIST* list,
                      float step) = nullptr;
    void (*freeFrameWater)(void* record) = nullptr;
    // The physics layer's water (basins over the screen copy, then particle fluids), after the main pass and the
    // scene's water (null: none drawn).
    void (*drawPhysicsFluids)(V3DCAMERA* camera) = nullptr;

    // ---- Debug primitives: one polygon (points in world-relative floats, a fan) and the additive flush
    void (*debugPolygon)(const float* points, int count, int red, int green, int blue, int alpha) = nullptr;
    void (*flushDebugPrimitives)(V3DCAMERA* camera) = nullptr;

    // ---- Weather (null create: a scene has no weather and the weather accessors do nothing)
    V3DWEATHER* (*createWeather)(double minX, double minY, double maxX, double maxY, float minZ, float maxZ) = nullptr;
    void (*freeWeather)(V3DWEATHER* weather) = nullptr;
    // Drop spawning starts over (precipitation switched on from none).
    void (*restartWeather)(V3DWEATHER* weather) = nullptr;
    // Lightning on or off, drawing the next flash delay (null: the flag alone is stored).
    void (*setLightning)(int on, V3DWEATHER* weather) = nullptr;
    void (*initWeatherSystem)() = nullptr;
    void (*shutdownWeatherSystem)() = nullptr;
    // The weather's 256 x 256 texture shown by the shadow debug overlay (null: not shown).
    V3DTEXTURE* (*weatherTexture)() = nullptr;

    // ---- Cloth: gives every cloth piece of one scene object the wind (null: the cloth keeps its wind).
    void (*setClothWind)(void* object, const float direction[3], float speed) = nullptr;

    // ---- Interiors: 1 when the leaf of the interior sees the other leaf (-1: outside). Null: 1.
    int (*interiorLeafSees)(int leaf, void* interior, int otherLeaf) = nullptr;

    // ---- Primitive builders (null: the scene system has none, V3D_GetPrimBuilder answers null)
    V3DPRIM* (*createPrimBuilder)(void* view) = nullptr;
    // Flushes the builder, releases its buffers and frees it.
    void (*freePrimBuilder)(V3DPRIM* builder) = nullptr;

    // ---- The sky's shadow counter, which objects stamp to renew their shadows (null: 0)
    int (*skyShadowCounter)(V3DSKY* sky) = nullptr;

    // ---- Terrain (null: the terrain keeps no clipper footprints, rebuilds nothing and is flat at height 0)
    void (*terrainAddClipper)(V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) = nullptr;
    void (*terrainRemoveClipper)(V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) = nullptr;
    // Rebuilds the terrain patches overlapping the integer rectangle.
    void (*terrainRebuildRegion)(V3DTERRAIN* terrain, int x0, int y0, int x1, int y1) = nullptr;
    float (*terrainHeight)(V3DTERRAIN* terrain, double x, double y) = nullptr;
    // Adds the terrain's triangles inside the box (min x, y, z, max x, y, z, relative to origin) to the list, taken
    // from the pool; null: the triangle collection holds no terrain.
    void (*collectTerrainTriangles)(V3DTERRAIN* terrain, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                                    const double* box) = nullptr;

    // ---- Vegetation (null create: a scene holds no tree objects; null scrub container: no ground-cover cut-outs)
    // A tree instance of the type at the position (3 doubles); its first word is the type. Null on failure.
    V3DTREEINSTANCE* (*createTreeInstance)(void* type, const double* position) = nullptr;
    void (*freeTreeInstance)(V3DTREEINSTANCE* instance) = nullptr;
    void (*setTreePosition)(V3DTREEINSTANCE* instance, const double* position) = nullptr;
    float (*treeTypeRadius)(void* type) = nullptr;  // null: 0
    // The first exclusion container of a scrub record, null when it has none.
    void* (*scrubFirstContainer)(void* scrub) = nullptr;
    // An exclusion polygon of count integer points (x, y pairs); null on failure.
    void* (*createScrubExclusion)(const int32_t* points, int count) = nullptr;
    // Takes the polygon out of the container (when given) and frees it with its nested polygons.
    void (*freeScrubExclusion)(void* exclusion, void* container) = nullptr;
    // New points (the same count) and bounding box.
    void (*setScrubExclusionPoints)(void* exclusion, const int32_t* points) = nullptr;
    // Appends the polygon to the container, its inside/outside switch the opposite of the container's.
    void (*addScrubExclusion)(void* exclusion, void* container) = nullptr;
    // Marks the scrub record's paged area within the radius of the point (3 doubles) for rebuilding.
    void (*scrubInvalidateArea)(void* scrub, const double* position, float radius) = nullptr;

    // ---- Cloth pieces of "cloth" nodes (null create: objects have no cloth)
    // A cloth for the node's mesh, posed by the matrix at the origin (3 doubles); null when the node has no cloth mesh.
    V3DCLOTH* (*createCloth)(uint32_t physicsWord, const double* origin, V3DNODE* node,
                             const V3DMATRIX* pose) = nullptr;
    void (*freeCloth)(V3DCLOTH* cloth) = nullptr;
    // Pins the vertex (inverse mass 0) when the index lies within the cloth's vertex count.
    void (*pinClothVertex)(int index, V3DCLOTH* cloth) = nullptr;
    void (*stepCloth)(V3DCLOTH* cloth, float step) = nullptr;
    // The physics layer's anchor hook: the pivot rotation and anchor point (3 doubles) of a moved object's piece.
    void (*clothAnchor)(V3DCLOTH* cloth, const V3DMATRIX* pivotRotation, const double* anchor) = nullptr;

    // ---- Interior placements (null create: "no level", so objects cannot become interiors or portals)
    V3DLEVELINST* (*createLevelInstance)(V3DLEVEL* level, int zoneKey) = nullptr;
    void (*freeLevelInstance)(V3DLEVELINST* placement) = nullptr;
    // Adds the anchoring zone's cluster to the placement's outside-view set.
    void (*addOutsideViewCluster)(V3DLEVELINST* placement) = nullptr;
    // Re-places the level from the node it follows.
    void (*updateInteriorMatrix)(V3DNODE* node, V3DLEVELINST* placement) = nullptr;
    void (*updateChildPortalMatrix)(V3DLEVELINST* child, V3DLEVELINST* parent) = nullptr;
    // Takes the object out of every membership list of the scene's light-volume fades.
    void (*leaveLightVolumeFades)(V3DSCENE* scene, void* object) = nullptr;
    // Frees the records of the scene's running light-volume fades (what each owns besides its fade-pool block); the
    // scene's destruction calls it before it drops the fade pool and list.
    void (*freeLightVolumeFades)(V3DSCENE* scene) = nullptr;
    // The light volume of the placement at a world point (3 doubles); null: -1.
    int (*lightVolumeAt)(V3DLEVELINST* placement, const double* point) = nullptr;
    // The level's box in level space (6 floats); 0 when it has none.
    int (*levelBounds)(V3DLEVEL* level, float* box) = nullptr;
    // The placement's world matrix and the camera position it is relative to (3 doubles); 0 when unknown.
    int (*placementWorld)(V3DLEVELINST* placement, V3DMATRIX* matrix, double* cameraPosition) = nullptr;

    // ---- Effects (null: objects get no particle or swarm effects)
    // A copy of the library's particle system of that name; null when the library lacks it or the copy fails.
    V3DPARTSYS* (*copyParticleSystem)(V3DMATLIB* library, const char* name) = nullptr;
    void (*freeParticleSystem)(V3DPARTSYS* system) = nullptr;
    // Moves every emitter to the position.
    void (*moveParticleSystem)(V3DPARTSYS* system, const float* position) = nullptr;
    // Switches every emitter on (an emitter that was off restarts at age 0) or off.
    void (*setParticleSystemActive)(V3DPARTSYS* system, int on) = nullptr;
    // 1 and the first emitter's enabled flag when the system has an emitter, else 0.
    int (*particleSystemActive)(V3DPARTSYS* system, int* enabled) = nullptr;
    // The sun colour (0-255 a channel) that sunlit particles take; the frame sets it from the sky's each frame.
    void (*setParticleSunColour)(int red, int green, int blue) = nullptr;
    // A swarm on the object's node; key -99 attaches it to the owner as a node-property effect. Null on failure.
    V3DEFFECT* (*addSwarmEffect)(V3DSCENE* scene, void* owner, const char* texture, V3DNODE* node, const float* offset,
                                 int key, int count, const float* weights) = nullptr;
    // Frees an effect's kind data (swarm members, trail points, particle system).
    void (*freeEffectKindData)(V3DEFFECT* effect) = nullptr;

    // ---- Scene point and segment queries: terrain, water, vegetation pick request, interior levels
    // The terrain's segment test from start to end (3 doubles each) within limit: 1 on a hit, writing its point
    // (3 doubles), distance from start and normal. Null: segments never hit the terrain.
    int (*terrainRayTest)(V3DTERRAIN* terrain, const double* start, const double* end, float limit, double* point,
                          float* distance, float* normal) = nullptr;
    // 1 when a water body of the terrain holds the point, writing its surface height. Null: no water anywhere.
    int (*waterAt)(V3DTERRAIN* terrain, double x, double y, float* surfaceHeight) = nullptr;
    // Records a screen pick for the vegetation (its last result cleared). Null: trees are not picked.
    void (*requestTreePick)(int x, int y, double range) = nullptr;
    // The level's cluster holding the point (3 floats relative to the placement's reference point), or -1. Null: no
    // level holds anything.
    int (*levelClusterAt)(V3DLEVEL* level, V3DLEVELINST* placement, const float* point) = nullptr;
    // 1 when cluster a of the placed level sees cluster b (-1 is the outside). Null: 1.
    int (*levelClusterSees)(V3DLEVEL* level, V3DLEVELINST* placement, int a, int b) = nullptr;
    // The level's segment test from start along the unit direction up to limit (floats relative to the placement's
    // reference point); hit->distance below 0: none. Null: levels are never hit.
    void (*traceLevelSegment)(V3DLEVEL* level, V3DLEVELINST* placement, const float* start, const float* direction,
                              float limit, V3DLEVELHIT* hit) = nullptr;
    // The level's floor straight below the point (relative as above) as an offset from the point's z (-9999 or
    // below: none), its normal and surface name. Null: no floor.
    float (*levelGroundHeight)(V3DLEVEL* level, V3DLEVELINST* placement, const float* point, float* normal,
                               const char** surface) = nullptr;
};

V3DSCENEOWNERS& V3D_SceneOwners();
// The names of the entries still null (a test lists them so that nothing built is left unplugged).
int V3D_SceneOwnersMissing(const char** names, int capacity);
