// Fuzz target: byte 0 picks the input. 0: an interior level, bytes 1-2 and 3-4 (little-endian) the lengths of its
// ".ilv" and ".lvol" parts, the rest its ".tangent" (an empty part is no file); the level is loaded on the recording
// device, its shaders set up, drawn once at a placement (byte 0's higher bits choose the fixed-function or the shader
// path and whether visibility counts; its bit 2 also places the level with its doors in states drawn from the
// input, traces 16 segments across its box, takes the ground height and collects the triangles in a box) and freed.
// 1: "ilvpack.vmp", loaded and a level bound from it. 2: a ".shader"
// script parsed into a level's shader records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/interior/level_pack.h"
#include "scene/interior/level_query.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/visibility/v3d_view.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"
#include "tools/model_writer.h"

namespace {

const os::TempDir& Folder() {
    static os::TempDir tmp("level_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_ResetLevelRenderSettings();
        // A small "lightmap.tga" stands in for the 256 x 256 mid grey that a level without lightmaps would otherwise
        // build and convert on every input (a fuzzed level almost never carries whole lightmaps).
        const std::vector<uint8_t> grey = tools::MakeTga(2, 24, 4, 4, false, std::vector<uint8_t>(4 * 4 * 3, 128));
        tmp.Write("lightmap.tga", std::string(grey.begin(), grey.end()));
        // The level that packs bind and scripts parse into.
        levelwriter::Level l;
        for (const char* name : {"textures/a/b", "textures/a/c", "textures/cmn/window"})
            l.shaderRefs.push_back(levelwriter::Ref(name));
        for (int i = 0; i < 3; ++i)
            levelwriter::AddQuad(&l, i, 0, float(i), 0, float(i + 1), 1, 0);
        levelwriter::AddSingleCluster(&l);
        tmp.Write("maps/base.ilv", levelwriter::Ilv(l));
        // Every door-model style is drawn and traced as one 2 x 2 leaf on a "hinge" under a "base".
        tmp.Write("door.v3c", modelwriter::DoorLeafModel());
        static V3DMODEL* doorModel = V3D_LoadModelFile(nullptr, "door.v3c", nullptr, nullptr);
        V3D_LevelPlacementCalls().doorModel = [](int) { return doorModel; };
        return true;
    }();
    (void)ready;
    return tmp;
}

// Draws the level once, with both passes, from the middle of its box looking along +x.
void DrawOnce(V3DLEVEL* level, uint8_t mode) {
    static V3DCAMERA* camera = [] {
        V3D_MathInit();
        V3DCAMERA* c = V3D_CreateCamera();
        V3D_SetCameraSize(c, 800, 600);
        V3D_SetCameraKind(c, 2);
        V3D_SetCameraFov(c, 900, 900, 1, 100000);
        return c;
    }();
    if (!level || !camera)
        return;
    V3DLEVELINST placement;
    placement.surfaceLinks.assign(level->surfaces.size(), -1);
    placement.doorStates.assign(level->doors.size(), V3DDOORSTATE{});
    placement.visibleClusters.assign(size_t(level->Count(V3D_LH_CLUSTERS)) + 7, 1);
    placement.lights[0].kind = V3D_LEVELLIGHT_POINT;
    placement.lights[0].range = 100;
    for (V3DSURFACE& s : level->surfaces)
        s.lightBits = 1;
    float centre[3] = {0, 0, 0};
    if (!level->cullNodes.empty())
        for (int i = 0; i < 3; ++i)
            centre[i] = (level->cullNodes[0].box[i] + level->cullNodes[0].box[i + 3]) * 0.5f;
    V3D_SetCameraPosition(camera, centre[0] - 10, centre[1], centre[2]);
    V3D_SetCameraAnglesI(camera, 0, 0, 0);
    V3D_UpdateCamera(camera);
    if (mode & 1)
        V3D_EnableLevelShaders();
    else
        V3D_DisableLevelShaders();
    V3D_DrawInteriorLevel(level, &placement, camera, 1.5f, (mode >> 1) & 1);
    V3D_DrawInteriorLevelPass2(level, &placement, camera, 1.5f);
}

// Places the level and runs its placement code: doors triggered at the centre and stepped, visibility from a few
// clusters, a light, light volumes and the group calls.
void PlaceOnce(V3DLEVEL* level, uint8_t mode) {
    if (!level)
        return;
    V3DLEVELINST* p = V3D_CreateLevelInstance(level, mode);
    float box[6], centre[3];
    V3D_GetLevelBounds(box, level);
    for (int i = 0; i < 3; ++i)
        centre[i] = (box[i] + box[i + 3]) * 0.5f;
    static V3DCAMERA camera{};
    const float still[3] = {0, 0, 0};
    V3D_OpenDoorsNearPoint(centre, still, level, p, &camera, 1);
    for (int step = 0; step < 8; ++step)
        V3D_UpdateDoors(level, p, &camera, 0.75f);
    const int n = int(level->Count(V3D_LH_CLUSTERS));
    for (int c : {-1, 0, n / 2, n - 1, V3D_PointToCluster(centre, level)})
        for (int outside : {0, 1})
            V3D_ComputeVisibleClusters(level, p, c, outside);
    V3D_CameraSeesOutside(level, p);
    V3D_FindLightVolumeAt(p, level, centre);
    V3D_SetLevelPointLight(level, p, centre, mode & 15, 50);
    V3D_RemoveLevelLight(p, mode & 15, level);
    V3D_OpenAllDoors(level, p);
    V3D_UpdateDoors(level, p, &camera, 6);
    V3D_CloseAllDoors(level, p);
    V3D_TriggerDoorEvents(mode, level, p, 1);
    V3D_UpdateDoors(level, p, &camera, 0.5f);
    V3D_FreeLevelInstance(p);
}

// Places the level (turned and moved), its doors moved or at rest as the input says (model doors swung by a drawn
// phase), and queries it: 16 segments
// between points of its box, a ground height and the triangles in a box around its centre.
void QueryOnce(V3DLEVEL* level, const std::string& input) {
    static V3DPOOL* pool = V3D_PoolCreate(nullptr, 256, int(sizeof(V3DCOLLECTEDTRI)));
    if (!level || !pool)
        return;
    uint32_t seed = 2166136261u;
    for (char c : input)
        seed = (seed ^ uint8_t(c)) * 16777619u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    V3DLEVELINST placement;
    V3DMATRIX turn, move;
    V3D_MatRotationZ(&turn, 450);
    V3D_MatTranslation(&move, 10, -20, 5);
    V3D_MatMultiply(&move, &turn, &placement.world);
    V3D_MatInverse(&placement.world, &placement.inverseWorld);
    placement.doorStates.assign(level->doors.size(), V3DDOORSTATE{});
    for (V3DDOORSTATE& d : placement.doorStates) {
        d.state = int32_t(next() * 5.0f) % 5;  // model doors swing by their phase once they move
        d.phase = next() * 4.0f;
        d.flags = next() < 0.2f ? int32_t(V3D_DOOR_NO_COLLISION) : 0;
        for (float& o : d.offset)
            o = (next() - 0.5f) * 8.0f;
    }
    float box[6] = {-100, -100, -100, 100, 100, 100};
    if (!level->cullNodes.empty())
        std::copy(level->cullNodes[0].box, level->cullNodes[0].box + 6, box);
    auto point = [&](float* out) {
        float local[3];
        for (int i = 0; i < 3; ++i)
            local[i] = box[i] + (box[3 + i] - box[i]) * (next() * 1.2f - 0.1f);
        for (int i = 0; i < 3; ++i)
            out[i] = placement.world.m[i * 4] * local[0] + placement.world.m[i * 4 + 1] * local[1] +
                     placement.world.m[i * 4 + 2] * local[2] + placement.world.m[i * 4 + 3];
    };
    for (int i = 0; i < 16; ++i) {
        float a[3], b[3], x, y, z, distance, normal[3];
        const char* material = nullptr;
        point(a);
        point(b);
        V3D_TraceLevelSegment(b, level, i % 2 ? &placement : nullptr, a, 1e6f, &x, &y, &z, &distance, normal,
                              &material);
    }
    float p[3];
    point(p);
    V3D_LevelGroundHeight(p, level, &placement, 0.5f, 2.0f, nullptr, nullptr);
    const float query[6] = {p[0] - 20, p[1] - 20, p[2] - 20, p[0] + 20, p[1] + 20, p[2] + 20};
    V3DCOLLECTEDTRI* head = nullptr;
    V3D_CollectLevelTriangles(&head, query, &placement, level, pool);
    V3D_PoolReset(pool);
}

void Put(const os::TempDir& dir, const char* name, const std::string& bytes) {
    if (bytes.empty())
        std::remove((dir / name).c_str());
    else
        dir.Write(name, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const os::TempDir& dir = Folder();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            if (rest.size() < 4)
                return 0;
            const std::string parts = rest.substr(4);
            const size_t ilv = std::min(parts.size(), size_t(uint8_t(rest[0]) | uint8_t(rest[1]) << 8));
            const size_t lvol = std::min(parts.size() - ilv, size_t(uint8_t(rest[2]) | uint8_t(rest[3]) << 8));
            Put(dir, "maps/f.ilv", parts.substr(0, ilv));
            Put(dir, "maps/f.ilv.lvol", parts.substr(ilv, lvol));
            Put(dir, "maps/f.ilv.tangent", parts.substr(ilv + lvol));
            V3DLEVEL* level = V3D_LoadLevel("maps/f.bsp", nullptr, 3.81f, 0, nullptr);
            V3DLIST* bad = V3D_ListCreate();
            V3D_SetupLevelShaders(level, nullptr, bad);
            V3D_ListDestroy(bad);
            DrawOnce(level, uint8_t(data[0] / 3));
            PlaceOnce(level, uint8_t(data[0] / 3));
            if ((data[0] / 3) & 4)
                QueryOnce(level, parts);
            V3D_FreeLevel(level);
            break;
        }
        case 1: {
            dir.Write("ilvpack.vmp", rest);
            if (V3D_LoadLevelPack(nullptr, V3D_GetFormatByCode(V3D_FMT_R5G6B5),
                                  V3D_GetFormatByCode(V3D_FMT_A8R8G8B8))) {
                V3DLIST* missing = V3D_ListCreate();
                V3D_FreeLevel(V3D_LoadLevel("maps/base.bsp", nullptr, 1.0f, 1, missing));
                V3D_ListDestroy(missing);
            }
            V3D_FreeLevelPack();
            break;
        }
        default: {
            dir.Write("s.shader", rest);
            V3DLEVEL* level = V3D_LoadLevel("maps/base.bsp", nullptr, 1.0f, 0, nullptr);
            V3D_ParseShaderScript("s.shader", nullptr, level);
            V3D_FreeLevel(level);
            break;
        }
    }
    // The recording device's log would otherwise grow with every input.
    gfx::record::ClearLog();
    return 0;
}
