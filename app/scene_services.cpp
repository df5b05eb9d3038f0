// The scene system's entries of the shell's scene table.
#include "app/scene_services.h"

#include <cstdlib>
#include <cstring>

#include "app/lobby_scene.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_terrain_render.h"
#include "environment/v3d_trees.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "environment/v3d_weather.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "physics/character/character_controllers.h"
#include "physics/cloth/physics_cloth.h"
#include "physics/cloth/v3d_cloth.h"
#include "physics/engine/physics_engine.h"
#include "physics/fluids/particle_fluid_spout.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_ragdoll.h"
#include "physics/scene/physics_trigger.h"
#include "physics/scene/world_link.h"
#include "physics/vehicles/physics_vehicle_instance.h"
#include "platform/gfx/gfx_types.h"
#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_effects.h"
#include "scene/interior/level_settings.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// The cloth pieces of scene objects: one cloth record per "cloth" node, stepped by the scene, written into its
// node just before the node is drawn.
void InstallClothHooks(V3DSCENEOWNERS& owners) {
    owners.createCloth = [](uint32_t physicsWord, const double* origin, V3DNODE* node, const V3DMATRIX* pose) {
        return V3D_ClothCreate(physicsWord, origin, node, pose);
    };
    owners.freeCloth = V3D_ClothDestroy;
    owners.pinClothVertex = [](int index, V3DCLOTH* cloth) { V3D_ClothSetInverseMass(index, cloth, 0.0f); };
    owners.stepCloth = V3D_ClothUpdate;
    owners.clothAnchor = [](V3DCLOTH* cloth, const V3DMATRIX* pose, const double* anchor) {
        V3D_ClothSetTransform(cloth, pose, anchor);
    };
    owners.setClothWind = [](void* object, const float direction[3], float speed) {
        auto* o = static_cast<V3DOBJECT*>(object);
        if (!o || !o->cloth)
            return;
        for (V3DLISTNODE* n = o->cloth->head; n; n = n->next)
            V3D_ClothSetWind(static_cast<V3DOBJCLOTH*>(n->data)->cloth, direction, speed);
    };
    // The scene hands the render queue an object's list of cloth pieces as its deformers: each entry is the piece
    // (its cloth and the node it deforms), not the cloth record itself.
    V3D_SetClothNodeHook([](const V3DCLOTH* deformer) -> const V3DNODE* {
        return reinterpret_cast<const V3DOBJCLOTH*>(deformer)->node;
    });
    V3D_SetClothApplyHook(
        [](V3DCLOTH* deformer) { V3D_ClothWriteVertices(reinterpret_cast<V3DOBJCLOTH*>(deformer)->cloth); });
}

}  // namespace

void InstallSceneHooks() {
    // The scene's primitive builders are the immediate-mode builders of the shader library.
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    InstallTreeHooks();
    InstallClutterHooks();
    InstallClothHooks(owners);
    // Objects' effects advance and queue through the effect code, which also makes the nodes' swarms; the game's
    // explosions and hits are particle effects at a point that drain (key -1) within a 3 s grace.
    V3D_InstallEffects();
    ResourceLink().addParticleEffectAt = [](V3DSCENE* scene, const char* name, const double* position,
                                            const float* direction, V3DOBJECT* object) -> void* {
        return V3D_AddParticleEffectAt(scene, object, position, direction, 3.0f, V3D_EFFECT_STOPPING, name);
    };
    owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    owners.freePrimBuilder = V3D_PrimDestroy;
    // Objects' clipper footprints cut the terrain, moved objects rebuild the patches under them, and settling
    // objects ask for the ground's height.
    owners.terrainAddClipper = [](V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) {
        V3D_AddTerrainCutout(terrain, footprint);
    };
    owners.terrainRemoveClipper = [](V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) {
        V3D_RemoveTerrainCutout(terrain, footprint);
    };
    owners.terrainRebuildRegion = [](V3DTERRAIN* terrain, int x0, int y0, int x1, int y1) {
        if (terrain && terrain->patchTree)
            V3D_RefreshPatchCutoutsInBox(terrain->patchTree, terrain, x0, y0, x1, y1);
    };
    owners.terrainHeight = V3D_GetTerrainHeight;
    owners.collectTerrainTriangles = V3D_CollectTerrainTriangles;
    // The scene's segment and ground queries: the terrain's segment test, its ground with the surface's name, and
    // the water bodies over a point.
    owners.terrainRayTest = [](V3DTERRAIN* terrain, const double* start, const double* end, float limit, double* point,
                               float* distance, float* normal) {
        return V3D_TerrainRayTest(terrain, start, end, limit, &point[0], &point[1], &point[2], distance, normal);
    };
    owners.groundSurfaceAt = [](V3DTERRAIN* terrain, float x, float y, const char** surface) {
        if (terrain && terrain->kind == 3)
            return V3D_GetDisplacementHeightAndSurface(terrain, x, y, surface);
        *surface = nullptr;
        return V3D_GetTerrainHeight(terrain, x, y);
    };
    owners.waterAt = [](V3DTERRAIN* terrain, double x, double y, float* surfaceHeight) {
        const V3DWATER* body = V3D_FindWaterAt(terrain, x, y);
        if (body)
            *surfaceHeight = body->height;
        return body ? 1 : 0;
    };
    // The update's interior cells are the scene's own leaf look-ups (which find nothing until levels are built).
    owners.findInteriorLeafAt = [](V3DSCENE* scene, const double* point, int* leaf) {
        return V3D_FindInteriorLeafAt(point, scene, leaf);
    };
    owners.interiorLeafSees = [](int leaf, void* interior, int otherLeaf) {
        return V3D_InteriorLeafSees(leaf, static_cast<V3DOBJECT*>(interior), otherLeaf);
    };
    // The physics engine's scenes, queries, terrain collision and placed instances, over this scene and terrain.
    InstallPhysicsScenes();
    InstallPhysicsInstances();
    InstallPhysicsTriggers();
    InstallPhysicsRagdolls();
    InstallPhysicsVehicles();
    // Spouts pour particle fluids into their basins' heightfield fluids; the scene draws both after its water. They
    // are made only on physics hardware, which the runtime reports when ZENTRIX_PHYSICS_HARDWARE is set (and not 0).
    if (const char* hardware = std::getenv("ZENTRIX_PHYSICS_HARDWARE");
        hardware && *hardware && std::strcmp(hardware, "0") != 0)
        nx::bullet::SetHardwareVersion(1);
    InstallWaterEffects();
    owners.drawPhysicsFluids = [](V3DCAMERA* camera) {
        if (IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->IsInitialized())
            IPhysicsEngine::Instance()->RenderFluids(camera);
    };
    InstallPhysicsWorldLink();
    InstallCharacterControllers();
    // The engine puts the physics cloth's hooks into the cloth records when it starts.
    InstallPhysicsCloth();
    // The world's sky and its lighting states; the scene's shadow counter is the sky's scene flag.
    owners.gameSky = [] { return g_CurrentSky; };
    owners.loadLightingState = V3D_LoadLightingState;
    owners.captureLightingState = V3D_CaptureLightingState;
    owners.applyLightingState = V3D_ApplyLightingState;
    owners.blendLightingStates = V3D_BlendLightingStates;
    owners.freeLightingState = V3D_FreeLightingState;
    owners.skyShadowCounter = [](V3DSKY* sky) { return sky ? sky->sceneFlag : 0; };
    // The frame's view of the sky: its colours and light as this client's sky record keeps them, the step
    // evaluation, the fog bytes with the weather's offset, the background and the clouds.
    owners.readSky = [](V3DSKY* sky, V3DSKYSTATE* out) {
        if (!sky)
            return 0;
        *out = V3DSKYSTATE{};
        out->hasLightingTexture = sky->skyTexture != nullptr;
        out->timeOfDay = sky->timeOfDay;
        out->shadowCounter = out->version = sky->sceneFlag;
        out->timeValue = float(sky->timeOfDay);
        for (int i = 0; i < 3; ++i) {
            out->fogColours[0][i] = sky->fogColour[i];
            out->fogColours[1][i] = sky->horizonColour[i];
            out->screenColour[i] = sky->fogColour[i];
            out->thirdColour[i] = sky->ambient[i];
            out->sunDirection[i] = sky->lightDirection[i];
            out->lightColour[i] = sky->sunBytes[2 - i];
        }
        out->sunColour = uint32_t(sky->sunBytes[2]) << 16 | uint32_t(sky->sunBytes[1]) << 8 | sky->sunBytes[0];
        return 1;
    };
    owners.updateSkyLighting = [](V3DSKY* sky, int step) { V3D_EvaluateSky(sky, float(step)); };
    owners.updateSkyPackedColour = V3D_UpdateSkyFogBytes;
    owners.drawSky = V3D_DrawSkyBackground;
    owners.drawSkyObjects = V3D_DrawSkyClouds;
    // The terrain's frame: its render, the screen pick, the fog colour and the shadow cascades.
    owners.drawTerrain = [](V3DSKY* sky, V3DTERRAIN* terrain, V3DCAMERA* camera, float) {
        V3D_RenderTerrain(sky, terrain, camera, 0);
    };
    owners.pickTerrainAtScreen = [](V3DTERRAIN* terrain, V3DCAMERA* camera, int x, int y, double range,
                                    double* distance, double* position, float* normal) {
        float d = -1.0f;
        *distance =
            V3D_PickTerrain(terrain, camera, x, y, float(range), &position[0], &position[1], &position[2], &d, normal)
                ? double(d)
                : -1.0;
    };
    owners.setTerrainWetness = [](float wetness, V3DTEXTURE* ripples) { V3D_SetTerrainRain(ripples, wetness); };
    owners.setTerrainFogColour = [](const float* rgb) { V3D_SetTerrainFogColor(rgb[0], rgb[1], rgb[2]); };
    owners.setTerrainShadowCascade = [](int index, const float* matrix, float split, V3DTEXTURE* texture,
                                        V3DCAMERA* camera) {
        V3D_SetTerrainShadowCascade(index, matrix, split, camera, texture);
    };
    // Ground cover: the scrub pass in the scene's time; in the scene's depth pass the scrub draws its depth along
    // that camera's view.
    owners.drawGroundCover = [](void* scrub, V3DCAMERA* camera, float time) {
        const int depthPass = V3D_DepthPass();
        if (depthPass)
            V3D_SetScrubDepthPlane(camera);
        V3D_SetScrubDepthPass(depthPass);
        V3D_RenderScrub(static_cast<V3DSCRUB*>(scrub), camera, time);
    };
    owners.setGroundCoverShadowCascade = [](int index, const float* matrix, float split, V3DTEXTURE* texture,
                                            V3DCAMERA* camera) {
        V3D_SetScrubShadowMap(index, matrix, split, texture, camera);
    };
    owners.setGroundCoverFogColour = V3D_SetScrubFogColour;
    // The sky's third colour tints the scrub; the packed sun colour lights the clutter. The sun colour is also for
    // sun-lit particles, which take it once the particle system has a sun colour of its own.
    owners.setVegetationColours = [](const float*, uint32_t packedSun, const uint8_t* third) {
        if (third)
            V3D_SetScrubTint(third[0], third[1], third[2]);
        V3D_ClutterSetLightColor(int(packedSun >> 16 & 0xFF), int(packedSun >> 8 & 0xFF), int(packedSun & 0xFF));
    };
    // Debug polygons (the clipper display) go through the engine's primitive builder and are flushed additively.
    owners.debugPolygon = [](const float* points, int count, int red, int green, int blue, int alpha) {
        V3DPRIM* prim = V3D_GetPrimBuilder();
        if (!prim || count < 3)
            return;
        V3D_PrimBegin(prim, nullptr, nullptr);
        V3D_PrimColorA(prim, red, green, blue, alpha);
        for (int i = 0; i < count; ++i)
            V3D_PrimAddVertexV(prim, points + 3 * i);
        V3D_PrimEnd(prim);
    };
    owners.flushDebugPrimitives = [](V3DCAMERA* camera) {
        V3DPRIM* prim = V3D_GetPrimBuilder();
        if (!prim)
            return;
        V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_ONE);
        V3D_SetZWrite(0);
        V3D_PrimSetCamera(prim, camera);
        V3D_PrimFlush(prim);
        V3D_DisableBlend();
        V3D_SetZWrite(1);
    };
    // The weather of a scene: its particles, lightning and splashes, and the rain-ripple map the frame steps (the
    // scene's weather draw step) and hands to the wet surfaces.
    owners.createWeather = [](double minX, double minY, double maxX, double maxY, float minZ, float maxZ) {
        V3D_SetSplashTexture(V3D_GetDropHitTexture());
        return V3D_CreateWeather(minX, minY, maxX, maxY, minZ, maxZ);
    };
    owners.freeWeather = V3D_FreeWeather;
    owners.restartWeather = [](V3DWEATHER*) { V3D_WeatherRestart(); };
    owners.setLightning = V3D_SetLightning;
    owners.initWeatherSystem = V3D_WeatherSystemInit;
    owners.shutdownWeatherSystem = V3D_WeatherSystemShutdown;
    owners.weatherTexture = V3D_GetRainRippleTexture;
    owners.updateWeather = V3D_UpdateWeather;
    owners.drawWeather = V3D_UpdateRainRipples;
    owners.resetLightningFlash = V3D_ResetLightning;
    owners.weatherColourOffset = V3D_GetLightningFlash;
    owners.weatherRipples = V3D_GetRainRippleTexture;
    // The frame's water: the terrain's visible bodies, their flags and heights, and the placed surfaces that
    // water-flagged meshes capture (returned to the pool after the water pass).
    owners.collectVisibleWater = V3D_GetVisibleWater;
    owners.waterBodyInfo = [](void* body, uint32_t* flags, float* height) {
        const auto* w = static_cast<const V3DWATER*>(body);
        *flags = w->flags;
        *height = w->height;
    };
    owners.freeFrameWater = V3D_FreeWaterCapture;
    owners.drawWater = V3D_DrawWater;
    V3D_SetWaterRenderFunc(V3D_CaptureWaterSurface);
    // Every world entry: features changed from now on move the water over them.
    WorldEntry().markWater = [] { V3D_TerrainEnv().waterRefresh = 1; };
    SceneHooks& scene = Scene();
    // Start-up reads the day's lighting table (without a sky yet it keeps the built-in one).
    scene.readLighting = [](VFDIR* dir) { V3D_LoadLightingTable("lighting.inc", dir); };
    scene.setFrameStagger = V3D_SetShadowScheduleStep;
    scene.startShadowMaps = [](bool withScreenDepth) { return V3D_CreateShadowTargets(withScreenDepth ? 1 : 0) != 0; };
    scene.prepare = [] {
        V3D_SceneDataDir = Resources().dataArchive;
        V3D_TerrainDataDir = Resources().dataArchive;
        V3D_SceneGlobalMatLib = Resources().interfaceLibrary;
        V3D_InitSceneSystem();
        // The flashlight shines 25 units ahead of the player (at the scene system's height above it).
        float flashHeight = 0.0f;
        V3D_GetFlashlightOffset(&flashHeight, nullptr);
        V3D_SetFlashlightOffset(flashHeight, 25.0f);
        // The terrain's pools and tables, once until the shutdown below: a terrain that outlives a reload keeps its
        // patch nodes.
        if (!V3D_TerrainEnv().initialised)
            V3D_EnvironmentInit();
    };
    // Step 52's batch buffers of the mesh collections and the terrain's dynamic index buffer.
    scene.createBatchIndexBuffer = V3D_CollectionSystemInit;
    // The interior levels' default texture, one white texel: batches without a lightmap, light volumes (white times
    // the volume's colour) and the plain and untextured debug modes draw through it. Made once, released at shutdown.
    scene.createWhiteTexture = [] {
        if (!V3D_GetLevelWhiteTexture())
            V3D_SetLevelWhiteTexture(V3D_NewWhiteTexel());
    };
    World().createTerrainIndexBuffer = V3D_CreateTerrainIndexBuffers;
    // The passes' colour adjustment starts from its neutral values; the render queue goes with the device, and with it
    // the model pass's state, which would otherwise never register the shader types again on a later device.
    scene.resetColourEffects = PostFX_ResetColourAdjust;
    scene.releaseRenderQueue = [] {
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
    };
    // The scene of the frame: the world's, else the character selection's.
    scene.exists = [] { return WorldScene() != nullptr || CharSelectScene() != nullptr; };
    scene.stepTime = [] { return V3D_GetSceneStep(WorldScene()); };
    // The camera's height above the ground under it (0 without a camera or terrain).
    scene.cameraHeight = [] {
        V3DCAMERA* camera = EntityShell().terrain && CameraLink().view ? CameraLink().view() : nullptr;
        V3DTERRAIN* terrain = camera ? EntityShell().terrain() : nullptr;
        if (!terrain)
            return 0.0f;
        // The camera's position is its render origin plus its render-relative position.
        const double x = camera->posD[0] + camera->pos[0], y = camera->posD[1] + camera->pos[1];
        const double z = camera->posD[2] + camera->pos[2];
        return float(z - V3D_GetTerrainHeight(terrain, x, y));
    };
    scene.shutdown = [] {
        V3D_ReleaseTexture(V3D_GetLevelWhiteTexture());
        V3D_SetLevelWhiteTexture(nullptr);
        V3D_ShutdownSceneSystem();
        V3D_ShutdownTrees();  // its page tree goes before the environment's node store
        V3D_ClutterShutdown();
        // The terrain's pools and tables (nothing when the world never set them up).
        V3D_EnvironmentShutdown();
        V3D_DestroyTerrainIndexBuffers();
        V3D_TerrainDataDir = nullptr;
        V3D_SceneDataDir = nullptr;
        V3D_SceneGlobalMatLib = nullptr;
    };
}
