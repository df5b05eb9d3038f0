// The rendering and environment commands: renderer feature switches, lighting, fog, shadows and the view, and the
// sky, weather and water of the world.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_object.h"
#include "app/commands/command_handlers.h"
#include "app/commands/commands_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/list.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_exports.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "environment/v3d_water.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_facade.h"
#include "models/v3d_model.h"
#include "platform/os/path.h"
#include "render/shaders/post/post.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "scene/effects/v3d_particles.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "ui/chat/chat_manager.h"

namespace zxcmd {
namespace {

// A reply the engine's own command setters give (null: none).
void ReplyIf(ChatWnd* w, const char* text) {
    // Null means the setter has nothing to say. The text goes through "%s" because this Reply
    // takes a format string: a percent sign in the text would otherwise be read as a conversion.
    if (text)
        Reply(w, "%s", text);
}

// ---- Feature switches -------------------------------------------------------------------------------------------

void Ssao(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ReplyIf(w, PostFX_CommandSSAO(args));
}

void SsaoWidth(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ReplyIf(w, PostFX_CommandSSAOWidth(args));
}

void Dof(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ReplyIf(w, PostFX_CommandDof(args));
}

void Glare(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    const bool on = IntArgument(args, 1) > 0;
    // Changes just the glare bit. The word is shared with other settings, such as the
    // kWordA_Special2 bit the player commands read, and those must survive.
    g_settingsWordA = on ? g_settingsWordA | kWordA_Glare : g_settingsWordA & ~uint32_t(kWordA_Glare);
    Reply(w, on ? "Glare is enabled!" : "Glare is disabled!");
}

void GlareThreshold(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float value = 0;
    // Without a readable number the threshold stays as it is.
    if (!LeadingFloat(args, &value))
        return;
    // Held to 0..1 first and negated only in the call, so 0.4 is passed as -0.4 and an entry of 3
    // as -1.
    value = std::clamp(value, 0.0f, 1.0f);
    if (WorldScene())
        V3D_SetGlareThreshold(-value);
}

void LevelNormals(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ReplyIf(w, V3D_CommandLevelNormalMaps(args));
}

void SoftParticles(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    float value = 0;
    LeadingFloat(args, &value);
    // One number serves as switch and as scale: 0.5 switches the effect on and sets the scale to
    // 0.5. For 0 only the switch is sent, as a scale of zero is never passed on.
    V3D_SetSceneSoftParticles(value != 0.0f, WorldScene());
    if (value != 0.0f)
        V3D_SetSoftParticleScale(value);
    Reply(w, value != 0.0f ? "Soft particles enabled." : "Soft particles disabled.");
}

void Occluders(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // The upper limit of 1 does not alter the outcome of the test: 5 becomes 1 and counts as on,
    // -3 stays -3 and counts as on too, and only 0 is off.
    const bool on = std::min(IntArgument(args, 1), 1) != 0;
    V3D_SetSceneOccluders(on, WorldScene());
    Reply(w, on ? "Occluders are enabled!" : "Occluders are disabled!");
}

void OcclusionTest(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Modes 0-2; below 0 counts as off.
    V3D_SetOcclusionTestMode(WorldScene(), std::clamp(IntArgument(args, 0), 0, 2));
}

void ShadowCull(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3D_SetSceneShadowCull(IntArgument(args, 1) != 0, WorldScene());
}

void Terrain(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Any number other than 0 draws the terrain, so the "terrain 250" that Screenshot sends simply
    // means on.
    V3D_SetSceneDrawTerrain(IntArgument(args, 0) != 0, WorldScene());
}

void Objects(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3D_SetSceneDrawObjects(IntArgument(args, 0) != 0, WorldScene());
}

void Enable(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Drives the same scene switch as Objects, so whichever of the two commands ran last decides.
    V3D_SetSceneDrawObjects(std::min(IntArgument(args, 1), 1) != 0, WorldScene());
}

void Cloth(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Needs 1 or more, so a negative number switches cloth off, unlike the switches here that test
    // for "not 0".
    V3D_SetSceneCloth(IntArgument(args, 1) >= 1, WorldScene());
}

// Sets or clears a flag bit of every object of the scene's object lists.
void SetObjectFlag(uint32_t bit, bool on) {
    // Everything below hangs on the scene's lists, so without a scene the command does nothing.
    V3DSCENE* scene = WorldScene();
    if (!scene)
        return;
    // Walks the lists by number, both ends included. This relies on the order of the list
    // constants: a list numbered between the terrains and the trees is covered, one outside that
    // range is not.
    for (int which = V3D_SCENELIST_TERRAINS; which <= V3D_SCENELIST_TREES; ++which) {
        V3DLIST* list = scene->lists[which];
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
            // Nodes without an object are skipped. The flag is written once per object, so objects
            // added to the scene later are not touched by an earlier command.
            if (auto* object = static_cast<V3DOBJECT*>(n->data))
                object->flags = on ? object->flags | bit : object->flags & ~bit;
        }
    }
}

void Cutter(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Cutter and Forced use different bits, so each can be switched without disturbing the other.
    SetObjectFlag(0x100000u, IntArgument(args, 1) != 0);
}

void Forced(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    SetObjectFlag(0x80000u, IntArgument(args, 1) != 0);
}

void Shader(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3D_EnableShaders(IntArgument(args, 1) != 0);
}

void GpuSkinning(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3D_EnableHardwareSkinning(IntArgument(args, 1) != 0);
}

void BoneDisplay(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Bones drawn and skinned meshes hidden, or the other way round (the usual picture).
    g_nodeHideMask &= ~uint32_t(NODE_BONE | NODE_SKINNED);
    // Both bits were cleared just before, so exactly one of the two kinds is hidden afterwards,
    // whatever the mask held. The other bits of the mask are kept.
    g_nodeHideMask |= IntArgument(args, 0) != 0 ? NODE_SKINNED : NODE_BONE;
}

void RenderTreeBillboards(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    V3D_BakeTreeBillboards();
}

// Accepted without effect; the table still needs a function for the name.
void Leaf(ChatMgr*, ChatWnd*, const char*, intptr_t) {}

void Toon(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The switch resets the toon frames' alternation; the world's post chain reads the byte.
    g_toonShading = PostFX_CommandToon(args);
}

// The debug displays over the world: the shadow map's cascades, the canopy shadow map, culling (no drawing).
template <uint8_t FrameValues::*Display>
void ToggleDebugDisplay(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // The byte to flip is a template argument, so one body serves several displays while each
    // table row gets its own function. Any value other than 0 goes to 0, and 0 goes to 1.
    Frame().*Display = Frame().*Display ? 0 : 1;
}

// Switches of renderer paths this client does not draw (dynamic bump mapping, vertex colours,
// occlusion visualisation, the shadow cache and the second shadow value, terrain depth, character model levels
// of detail, character icons, terrain editing, "fx"): the command is taken and changes nothing.
void NotDrawnSwitch(ChatMgr*, ChatWnd*, const char*, intptr_t) {}

// "finger": the animation sampling's detail level 0-3 (the engine makes a larger one 0).
void AnimationDetail(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3D_SetAnimDetail(IntArgument(args, 0));
}

void DynamicBump(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // What the switch would be: on for 1 on a device with pixel shader 3.0.
    const bool on = std::min(IntArgument(args, 0), 1) == 1 && (V3D_GetPixelShaderVersion() & 0xFFFF) >= 0x300;
    // The reply is all this command produces; no renderer state is set. The version test looks at
    // the low 16 bits, where 0x300 stands for 3.0.
    Reply(w, on ? "Dynamic bumpmapping enabled!" : "Dynamic bumpmapping disabled!");
}

// ---- Lighting, fog, shadows and view ---------------------------------------------------------------------------

void AmbientLight(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t rgb[3] = {0, 0, 0};
    // All three parts are needed; with fewer the ambient light is left alone.
    if (ReadInts(args, rgb, 3) < 3)
        return;
    float colour[3];
    // Anything outside 0..255 counts as 255, negative numbers included: -5 gives 1.0, while 128
    // gives about 0.502.
    for (int i = 0; i < 3; ++i)
        colour[i] = float(rgb[i] < 0 || rgb[i] > 255 ? 255 : rgb[i]) / 255.0f;
    V3D_SetAmbientFloor(colour);
}

void Fog(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t metres[2] = {0, 0};
    // Both distances must be typed, as one alone can't describe the range.
    if (ReadInts(args, metres, 2) < 2)
        return;
    // Metres to centimetres in double: no integer product can overflow.
    V3D_SetSceneFogDistances(WorldScene(), float(metres[0] * 100.0), float(metres[1] * 100.0));
}

void FogDensity(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    float values[2] = {0, 0};
    // The count decides how much changes: one number sets the outdoor density, two set both.
    const int read = ReadFloats(args, values, 2);
    if (read < 1)
        return;
    float outdoor = 0, indoor = 0;
    // The stored pair is fetched first because the setter takes both values. With one number
    // typed, the indoor density is written back as it was.
    V3D_GetStoredFogDensities(&outdoor, &indoor);
    outdoor = values[0];
    if (read == 2)
        indoor = values[1];
    // Stored before it is applied: the two calls below take only the scene and no density. Without
    // a scene the values are still stored.
    V3D_SetStoredFogDensities(outdoor, indoor);
    if (V3DSCENE* scene = WorldScene()) {
        V3D_ApplySceneFogDensity(scene);
        V3D_ApplySceneIndoorFogDensity(scene);
    }
    Reply(w, "Fog Density: %f, Indoors: %f", values[0], read == 2 ? values[1] : 0.0f);
}

void ShadowMin(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float tenths = 0;
    // The number is passed on as typed, without conversion; unreadable input changes nothing.
    if (LeadingFloat(args, &tenths))
        V3D_SetShadowMinimumSunHeight(tenths);
}

void ShadowBias(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float value = 0;
    if (LeadingFloat(args, &value))
        V3D_SetShadowBiasFactor(value);
}

void ShadowRangeSplits(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float metres = 0;
    if (!LeadingFloat(args, &metres))
        return;
    // Typed in metres, used in centimetres: 25 becomes 2500. The test that follows is written as
    // "not greater" so that a NaN, which compares false with everything, is refused as well.
    const float farDist = metres * 100.0f;
    // A far distance not above the near one would give a negative ratio (NaN boundaries): nothing changes.
    if (!(farDist > kShadowSplitNear))
        return;
    V3D_SetShadowSplits(farDist, kShadowSplitNear, kShadowSplitBlend);
}

void ShadowRange(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float metres[2] = {0, 0};
    // Both numbers are required, so a single one leaves both distances unchanged.
    if (ReadFloats(args, metres, 2) < 2)
        return;
    // Metres to centimetres, held to a range whose squares stay finite.
    auto centimetres = [](float m) { return std::clamp(m, 0.0f, kMaxShadowRangeMetres) * 100.0f; };
    // The order is swapped: the second typed number is passed first. Within the limit, "100 20"
    // calls the setter with 2000 and then 10000.
    V3D_SetSceneDetailDistances(WorldScene(), centimetres(metres[1]), centimetres(metres[0]));
}

void TexRange(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    float value = 0;
    // Zero is treated like no number, so it can't become the range.
    if (LeadingFloat(args, &value) && value != 0.0f)
        Resources().textureRange = value;
    // Sent in every case, so the bare command serves as a query for the present value.
    Reply(w, "TexRange: %f", Resources().textureRange);
}

void TerrainDetail(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Held to 75..250, so the factor passed below lies between 0.75 and 2.5. An entry of 40 counts
    // as 75, and the reply names the value used.
    const int32_t centimetres = std::clamp(IntArgument(args, 0), 75, 250);
    V3DTERRAIN* terrain = V3D_GetSceneMainTerrain(WorldScene());
    // Only a main terrain of kind 3 takes the factor; otherwise the command ends without a reply.
    if (!terrain || terrain->kind != 3)
        return;
    V3D_SetTerrainDetailFactor(terrain, float(centimetres) / 100.0f);
    Reply(w, "Terrain Detail: %dcm", centimetres);
}

void FieldOfView(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    float typed = 0;
    LeadingFloat(args, &typed);
    // Zero, a negative number or no number selects 550, so the bare command returns to that value.
    const float angle = typed <= 0.0f ? 550.0f : typed;
    if (velmora::camera::Facade* camera = velmora::camera::Facade::Instance())
        camera->SetFieldOfView(angle);
    Reply(w, "Vertical FoV: %f", typed);
}

void Letterbox(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3DSCENE* scene = WorldScene();
    // At most a sixth of the screen height: 180 on a screen 1080 high. The inner maximum keeps the
    // upper limit from falling below 0, since std::clamp requires its limits in order.
    const int32_t vertical = std::clamp(IntArgument(args, 0), 0, std::max(V3D_ScreenHeight() / 6, 0));
    // The setter takes both margins at once, so the horizontal one is read back and passed again;
    // otherwise this command would reset what Margin had set.
    int horizontal = 0;
    V3D_GetViewMargins(scene, &horizontal);
    V3D_SetViewMargins(vertical, scene, nullptr, horizontal);
}

void Margin(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3DSCENE* scene = WorldScene();
    // The counterpart of Letterbox, limited to an eighth of the screen width: 240 on a screen 1920
    // wide.
    const int32_t horizontal = std::clamp(IntArgument(args, 0), 0, std::max(V3D_ScreenWidth() / 8, 0));
    // The vertical margin comes back as the return value and the horizontal one through the
    // pointer, which is not needed here.
    const int vertical = V3D_GetViewMargins(scene, nullptr);
    V3D_SetViewMargins(vertical, scene, nullptr, horizontal);
}

// "%s %f %f %f %f": a light name, a vector and seconds.
bool ReadLightFade(const char* args, char* name, size_t size, float vector[3], float* seconds) {
    char format[32];
    // Builds the width into the format from the buffer's size: 64 gives "%63s", which leaves room
    // for the terminator. Callers must pass the true size of the name buffer.
    std::snprintf(format, sizeof format, "%%%zus %%f %%f %%f %%f", size - 1);
    // All five fields are required, and the numbers are tested only after they were read. The
    // finite test is needed because "%f" also accepts "nan" and "inf". After a false return the
    // outputs may be partly filled and must not be used.
    return args && std::sscanf(args, format, name, &vector[0], &vector[1], &vector[2], seconds) == 5 &&
           std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]) && std::isfinite(*seconds);
}

void LightVolume(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    char name[64];
    // The colour has no starting value because it is read only after ReadLightFade succeeded.
    float colour[3], seconds = 0;
    if (ReadLightFade(args, name, sizeof name, colour, &seconds))
        V3D_FadeLightVolume(WorldScene(), name, nullptr, colour, seconds);
}

void LightVolumeDirection(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    char name[64];
    float direction[3], seconds = 0;
    // Uses the same input form as LightVolume, but the three numbers go in as the direction and
    // the colour is null, so each command supplies only its own part.
    if (ReadLightFade(args, name, sizeof name, direction, &seconds))
        V3D_FadeLightVolume(WorldScene(), name, direction, nullptr, seconds);
}

void LoadLight(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // No name means the standard table. The typed name passes the path test before loading, and a
    // refused one is dropped without a reply.
    const char* name = args && *args ? args : "lighting.inc";
    if (IsSafeRelativePath(name))
        V3D_LoadLightingTable(name, V3D_SceneDataDir);
}

void LoadColour(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Without a name the colour table is released; a name must stay inside the client's folders.
    if (args && *args && !IsSafeRelativePath(args))
        return;
    ReplyIf(w, PostFX_CommandLoadColour(args, V3D_SceneDataDir));
}

void LightState(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    GameWorld* world = World();
    // "lightstates\<name>.inc": the name is one plain file name.
    if (world && args && os::IsSafeFileName(args))
        world->SetLightState(args);
}

void VuMeter(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    FrameValues& frame = Frame();
    // The second value is for a command with only one number: "120" is meant to put the meter at x
    // 120, y 40.
    int32_t place[2] = {0, 40};
    if (ReadInts(args, place, 2) >= 1) {
        // A typed position applies whether or not the meter was showing, so it can be moved
        // without switching it off first.
        frame.meterX = place[0];
        frame.meterY = place[1];
    } else if (frame.meterX == -1) {
        // Default place near the lower right corner: on a screen of 1920 by 1080 this is x 1870, y
        // 760.
        frame.meterX = V3D_ScreenWidth() - 50;
        frame.meterY = V3D_ScreenHeight() - 320;
    } else {
        // Only x is changed to hide the meter. The next bare command computes both coordinates
        // again, so a typed position is not restored.
        frame.meterX = -1;
    }
    // Judged by the final x, so typing -1 as the position is correctly reported as disabled.
    Reply(w, frame.meterX != -1 ? "VU Meter enabled!" : "VU Meter disabled!");
}

// ---- Environment ------------------------------------------------------------------------------------------------

V3DCLOUDS* Clouds() {
    AppObject* app = GetAppObject();
    // Null without an application object; the cloud commands test for this before using the
    // result.
    return app ? static_cast<V3DCLOUDS*>(app->clouds) : nullptr;
}

void Cloud(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    V3DCLOUDS* clouds = Clouds();
    if (!clouds)
        return;
    // The number is a percentage: 40 gives a cover of 0.4.
    V3D_SetCloudCover(clouds, float(IntArgument(args, 0)) / 100.0f);
    // The cloud texture is built from these settings, so it is rebuilt after each change;
    // CloudColour does the same.
    V3D_BuildCloudTexture(clouds);
}

// Shared by CloudLight and CloudShadow, which differ only in the setter they hand in. Keeping the
// checks and the rebuild here stops the two from drifting apart.
void CloudColour(const char* args, void (*set)(V3DCLOUDS*, const float*)) {
    V3DCLOUDS* clouds = Clouds();
    float rgb[3];
    // The clouds must exist and all three parts must be typed; rgb is not read otherwise.
    if (!clouds || ReadFloats(args, rgb, 3) < 3)
        return;
    set(clouds, rgb);
    V3D_BuildCloudTexture(clouds);
}

void CloudLight(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    CloudColour(args, V3D_SetCloudLightColor);
}

void CloudShadow(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    CloudColour(args, V3D_SetCloudShadeColor);
}

void Wind(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float strength = 0;
    LeadingFloat(args, &strength);
    V3D_SetTreeWindStrength(strength);
    // Wind counts as on only above 0. A zero or negative strength is still passed to the setter,
    // but the wind is switched off.
    V3D_SetTreeWindOn(strength > 0.0f);
}

void Season(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t season = 0;
    // Without a number the season stays; falling through with the starting 0 would select season
    // 0.
    if (!LeadingInt(args, &season))
        return;
    // The season table has eight rows; a negative number follows the calendar; larger numbers are refused.
    if (season > kLastSeason)
        return;
    // Every negative number is brought to the one value -1: -7 becomes -1, while 3 stays 3.
    if (GameWorld* world = World())
        world->SetSeason(season < 0 ? -1 : season);
}

void SunShaft(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ReplyIf(w, PostFX_CommandSunShaft(args, V3D_SceneDataDir));
}

void Storm(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    GameWorld* world = World();
    char word[16] = {};
    float numbers[2] = {0, 0};
    int read = 0;
    if (args) {
        const char* p = args;
        // Leading blanks are skipped, so that a command with only blanks behind it counts as
        // having no word.
        while (*p == ' ')
            ++p;
        size_t n = 0;
        // Copies at most 15 characters; the array starts zeroed, so the word stays terminated.
        // This is enough for the four known words, the longest of which has five letters.
        while (p[n] && p[n] != ' ' && n + 1 < sizeof word) {
            word[n] = p[n];
            ++n;
        }
        // The numbers are read from where the word ended: "light 80 3" gives the word "light", the
        // numbers 80 and 3, and a count of 2.
        read = ReadFloats(p + n, numbers, 2);
    }
    // No word means a question, not a change, so the present weather is reported and nothing is
    // set.
    if (!word[0]) {
        const int kind = V3D_GetScenePrecipitation(world ? world->scene : nullptr);
        Reply(w, "%s", kind == 0 ? "off" : kind == 1 ? "rain" : kind == 2 ? "snow" : "unknown??");
        return;
    }
    // Comes after the query, so the question is answered without a world while changes are not.
    if (!world)
        return;
    if (!std::strcmp(word, "off")) {
        world->SetPrecipitation(0, 0.0f, -1.0f, 0.0f);
    } else if (!std::strcmp(word, "rain")) {
        // Rain and snow use the first number, or 50 when none was typed; a second number is
        // ignored. The kinds 1 and 2 are the ones the query above turns back into words.
        world->SetPrecipitation(1, read >= 1 ? numbers[0] : 50.0f, 25.0f, 0.0f);
    } else if (!std::strcmp(word, "snow")) {
        world->SetPrecipitation(2, read >= 1 ? numbers[0] : 50.0f, -1.0f, 0.0f);
    } else if (!std::strcmp(word, "light")) {
        // A percentage brought to 0..1: 80 gives 0.8, 250 is held to 100 and gives 1.0, and no
        // number means full intensity.
        const float intensity = std::clamp(read >= 1 ? numbers[0] : 100.0f, 0.0f, 100.0f) / 100.0f;
        const float delay = read >= 2 ? numbers[1] : 5.0f;
        const bool inWorld = WorldStateInGame();
        // The last argument is 3 in the running game and 0 outside it.
        V3D_SetSceneRainLight(world->scene, intensity, inWorld ? 3.0f : 0.0f);
        // One number sets both the delay and the switch. For "light 80 0" or a negative delay, 0
        // is passed here and the lightning is turned off on the next line.
        V3D_SetSceneLightningDelay(world->scene, std::max(delay, 0.0f), 0.0f);
        V3D_SetSceneLightning(world->scene, delay > 0.0f);
    }
}

void SkyReload(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (!g_CurrentSky)
        return;
    V3D_LoadSkyData(g_CurrentSky);
    // The time of day follows the sky's own clock again.
    int hours = 0, minutes = 0, seconds = 0;
    // The time is read only after the sky data was loaded and is then set on that same sky, so
    // this order matters.
    V3D_GetSkyTime(&hours, &minutes, &seconds);
    V3D_SetSkyTime(g_CurrentSky, hours, minutes, seconds);
}

void GenerateMap(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Three numbers for the exporter; their meaning is left to it, and they are passed on in the
    // typed order.
    int32_t numbers[3] = {0, 0, 0};
    char name[128] = {};
    // The map goes into the screenshots folder under a plain name: no separators, no "..".
    if (!args || std::sscanf(args, "%d %d %d %127s", &numbers[0], &numbers[1], &numbers[2], name) < 4 ||
        !os::IsSafeFileName(name))
        return;
    Reply(w, "Generating Map...");
    V3DTERRAIN* terrain = V3D_GetSceneMainTerrain(WorldScene());
    if (!terrain)
        return;
    // The exporter writes into the working folder: under a name of the command's own, moved into the screenshots
    // folder once written, so that the typed name can never replace a file of the installation.
    constexpr const char* kPartName = "genmap.part";
    // Clears a leftover of an earlier run. If the export then writes nothing, the rename fails
    // instead of delivering an old map under the new name.
    std::remove(kPartName);
    V3D_ExportTerrainMap(terrain, kPartName, numbers[0], numbers[1], numbers[2]);
    // The typed name first appears here, after the export, and has already passed the plain file
    // name test.
    const std::string target = std::string("Screenshots/") + name;
    // When the move fails, for example because the folder does not exist, the finished map is
    // deleted rather than left in the working folder.
    if (std::rename(kPartName, target.c_str()) != 0)
        std::remove(kPartName);
}

void SaveWater(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    V3D_SaveWater(V3D_GetSceneMainTerrain(WorldScene()));
    Reply(w, "Water saved.");
}

void LoadWater(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    V3D_LoadWater(V3D_GetSceneMainTerrain(WorldScene()));
    Reply(w, "Water settings loaded.");
}

void Screenshot(ChatMgr* manager, ChatWnd* w, const char*, intptr_t) {
    // The steps are run by the manager, so without one nothing can be done.
    if (!manager)
        return;
    char line[32];
    // Sends fixed commands through the slash command path, in this order, instead of calling the
    // handlers. By the table below, "glare 1" reaches Glare with its reply, and "terrain 250"
    // switches terrain drawing on.
    for (const char* step : {"distance 0 0", "glare 1", "terrain 250"}) {
        std::snprintf(line, sizeof line, "%s", step);
        manager->ExecuteSlashCommand(line, w);
    }
    // By the table below, "objlod" belongs to NotDrawnSwitch, so this step changes nothing.
    std::snprintf(line, sizeof line, "objlod 500");
    manager->ExecuteSlashCommand(line, w);
}

// Each row joins a command's name, the member of the handler table that holds it, and the function
// to put there. Several names may share one function, as the NotDrawnSwitch rows do. A new command
// needs its member in ChatCommandHandlerTable as well as a row here.
const NamedCommand kRenderCommands[] = {
    {"ssao", &ChatCommandHandlerTable::ssao, Ssao},
    {"ssaowidth", &ChatCommandHandlerTable::ssaowidth, SsaoWidth},
    {"dof", &ChatCommandHandlerTable::dof, Dof},
    {"glare", &ChatCommandHandlerTable::glare, Glare},
    {"glarethreshold", &ChatCommandHandlerTable::glarethreshold, GlareThreshold},
    {"lnormal", &ChatCommandHandlerTable::lnormal, LevelNormals},
    {"softpart", &ChatCommandHandlerTable::softpart, SoftParticles},
    {"occluder", &ChatCommandHandlerTable::occluder, Occluders},
    {"occtest", &ChatCommandHandlerTable::occtest, OcclusionTest},
    {"shadowcull", &ChatCommandHandlerTable::shadowcull, ShadowCull},
    {"terrain", &ChatCommandHandlerTable::terrain, Terrain},
    {"objects", &ChatCommandHandlerTable::objects, Objects},
    {"enable", &ChatCommandHandlerTable::enable, Enable},
    {"cloth", &ChatCommandHandlerTable::cloth, Cloth},
    {"cutter", &ChatCommandHandlerTable::cutter, Cutter},
    {"forced", &ChatCommandHandlerTable::forced, Forced},
    {"shader", &ChatCommandHandlerTable::shader, Shader},
    {"gpuskin", &ChatCommandHandlerTable::gpuskin, GpuSkinning},
    {"bone", &ChatCommandHandlerTable::bone, BoneDisplay},
    {"vumeter", &ChatCommandHandlerTable::vumeter, VuMeter},
    {"rendertreebillboards", &ChatCommandHandlerTable::rendertreebillboards, RenderTreeBillboards},
    {"leaf", &ChatCommandHandlerTable::leaf, Leaf},
    {"toon", &ChatCommandHandlerTable::toon, Toon},
    {"cull", &ChatCommandHandlerTable::cull, ToggleDebugDisplay<&FrameValues::cullDisplay>},
    {"treeshadow_disp", &ChatCommandHandlerTable::treeshadow_disp, ToggleDebugDisplay<&FrameValues::treeShadowDisplay>},
    {"shadowmap", &ChatCommandHandlerTable::shadowmap, ToggleDebugDisplay<&FrameValues::shadowMapDisplay>},
    {"dynbump", &ChatCommandHandlerTable::dynbump, DynamicBump},
    {"finger", &ChatCommandHandlerTable::finger, AnimationDetail},
    {"vcolor", &ChatCommandHandlerTable::vcolor, NotDrawnSwitch},
    {"occvis", &ChatCommandHandlerTable::occvis, NotDrawnSwitch},
    {"scache", &ChatCommandHandlerTable::scache, NotDrawnSwitch},
    {"shadow2", &ChatCommandHandlerTable::shadow2, NotDrawnSwitch},
    {"terrdepth", &ChatCommandHandlerTable::terrdepth, NotDrawnSwitch},
    {"objlod", &ChatCommandHandlerTable::objlod, NotDrawnSwitch},
    {"icon", &ChatCommandHandlerTable::icon, NotDrawnSwitch},
    {"terrmod", &ChatCommandHandlerTable::terrmod, NotDrawnSwitch},
    {"fx", &ChatCommandHandlerTable::fx, NotDrawnSwitch},
    {"genmap", &ChatCommandHandlerTable::genmap, GenerateMap},
    {"shadowrange", &ChatCommandHandlerTable::shadowrange, ShadowRange},
    {"alight", &ChatCommandHandlerTable::alight, AmbientLight},
    {"fog", &ChatCommandHandlerTable::fog, Fog},
    {"fogdensity", &ChatCommandHandlerTable::fogdensity, FogDensity},
    {"shadowmin", &ChatCommandHandlerTable::shadowmin, ShadowMin},
    {"sbias", &ChatCommandHandlerTable::sbias, ShadowBias},
    {"srange", &ChatCommandHandlerTable::srange, ShadowRangeSplits},
    {"texrange", &ChatCommandHandlerTable::texrange, TexRange},
    {"terrdetail", &ChatCommandHandlerTable::terrdetail, TerrainDetail},
    {"fov", &ChatCommandHandlerTable::fov, FieldOfView},
    {"letterbox", &ChatCommandHandlerTable::letterbox, Letterbox},
    {"margin", &ChatCommandHandlerTable::margin, Margin},
    {"lightvol", &ChatCommandHandlerTable::lightvol, LightVolume},
    {"lightvoldir", &ChatCommandHandlerTable::lightvoldir, LightVolumeDirection},
    {"loadlight", &ChatCommandHandlerTable::loadlight, LoadLight},
    {"loadcolor", &ChatCommandHandlerTable::loadcolor, LoadColour},
    {"lightstate", &ChatCommandHandlerTable::lightstate, LightState},
    {"cloud", &ChatCommandHandlerTable::cloud, Cloud},
    {"cloudlight", &ChatCommandHandlerTable::cloudlight, CloudLight},
    {"cloudshadow", &ChatCommandHandlerTable::cloudshadow, CloudShadow},
    {"wind", &ChatCommandHandlerTable::wind, Wind},
    {"season", &ChatCommandHandlerTable::season, Season},
    {"sunshaft", &ChatCommandHandlerTable::sunshaft, SunShaft},
    {"storm", &ChatCommandHandlerTable::storm, Storm},
    {"skyreload", &ChatCommandHandlerTable::skyreload, SkyReload},
    {"savewater", &ChatCommandHandlerTable::savewater, SaveWater},
    {"loadwater", &ChatCommandHandlerTable::loadwater, LoadWater},
    {"screenshot", &ChatCommandHandlerTable::screenshot, Screenshot},
};

}  // namespace

// Gives code outside the unnamed namespace access to the rows. The count comes from the array's
// size, so added rows are included by themselves. The pointer count must be valid; the rows live
// as long as the program.
const NamedCommand* RenderCommandTable(int* count) {
    *count = int(sizeof kRenderCommands / sizeof kRenderCommands[0]);
    return kRenderCommands;
}

}  // namespace zxcmd

// Entry point for start-up: it takes the rows and their count and leaves the filling of the slots
// to InstallCommandTable.
void InstallRenderCommandHandlers() {
    int count = 0;
    const zxcmd::NamedCommand* rows = zxcmd::RenderCommandTable(&count);
    zxcmd::InstallCommandTable(rows, count);
}
