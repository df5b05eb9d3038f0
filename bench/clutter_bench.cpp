// Clutter gather: the per-frame gather of a flat world's four clutter pages (about 50,000 instances) through the
// clutter tree's node cull, against a naive loop giving every instance the same distance, sphere and frustum test.
// Texture streaming: one scheduling call over 2,000 scene objects against a plain loop of the same distance and
// level arithmetic raising the same wanted levels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_images.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "math/fast_sqrt.h"
#include "models/v3d_instance.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"
#include "scene/visibility/v3d_view.h"
#include "tools/collection_builder.h"
#include "tools/matpack_builder.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kObjects = 13;  // meshes a candidate places

// The prepared scene both clutter benchmarks share. The pointers in it refer to instances that
// belong to the clutter system and are not freed here.
struct World {
    V3DCAMERA* camera = nullptr;
    std::vector<V3DCLUTTERINSTANCE*> all;  // every instance of the four pages
};

// A flat world of 131072 units (four pages) whose clutter map grows one type of kObjects small meshes everywhere.
World& Warm() {
    // A function-local static, so the whole set-up runs once, on the first call, and before the
    // caller's timed loop. WarmStreaming calls this too, for the device and the file layer.
    static World world = [] {
        // Static so that the directory outlives the lambda; its path stays pushed on the file
        // layer for the rest of the program.
        static os::TempDir tmp("clutter_bench");
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        OpenRecordingDevice(false);
        // 257 samples along a side bound 256 cells. At the 512 units given to V3D_LoadHeightfield
        // that makes 131,072 units, so the world's centre is at 65,536.
        tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(257, [](int, int) { return 5.0; }));
        V3D_EnvironmentInit();
        V3DTERRAIN* t = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250);
        V3D_LoadHeightfield(t, 512, 1.0f, 1);
        collbuilder::Collection tufts;
        std::string objects;
        for (int i = 0; i < kObjects; ++i) {
            tufts.meshes.push_back(collbuilder::Quad(20, 0));
            char line[80];
            // Lays the meshes out in rows of five, 60 units apart. Mesh 0 gets (-120, -60) and
            // mesh 12 gets (0, 60), so its line reads "object=12,0,60,0,300,0,0".
            std::snprintf(line, sizeof line, "object=%d,%d,%d,0,%d,0,0\n", i, (i % 5 - 2) * 60, (i / 5 - 1) * 60,
                          i * 25);
            objects += line;
        }
        const std::vector<uint8_t> bytes = collbuilder::Build(tufts);
        tmp.Write("tufts.col", std::string(bytes.begin(), bytes.end()));
        tmp.Write("grass.tga", terrainwriter::RgbaTga(2, 2, [](int, int, uint8_t* rgba) { rgba[1] = rgba[3] = 255; }));
        // All four map cells hold 1, the number of the one group defined in clutter.inf, so that
        // group covers the whole map.
        const uint8_t map[4] = {1, 1, 1, 1};
        uint8_t palette[768] = {};
        V3D_WritePCX((tmp.path() + "/map.pcx").c_str(), 2, palette, map, 2, 2);
        // Ties the pieces together by file name: the map picks a group, the group names tufts.col,
        // and the type of that name lists the 13 objects. The files it refers to are already
        // written when the clutter is loaded.
        tmp.Write("clutter.inf", "version=2\ntexture=map.pcx\n-begintypes-\n-clutter- tufts.col\n" + objects +
                                     "-endclutter-\n-endtypes-\n-begingroups-\n-begingroup- 1\nclutter=tufts.col\n"
                                     "-endgroup-\n-endgroups-\n");
        V3D_ClutterInit();
        V3D_ClutterLoad();
        V3D_ClutterAttachTerrain(t);
        World w;
        w.camera = V3D_CreateCamera();
        V3D_SetCameraKind(w.camera, 2);
        V3D_SetCameraFloatAngles(w.camera);
        V3D_SetCameraSize(w.camera, 800, 600);
        V3D_SetCameraViewport(w.camera, 800, 0, 0, 600);
        V3D_SetCameraFov(w.camera, 900, 700, 5, 400000);
        // The eye stands at the corner where the four pages meet, 200 units up, so instances lie
        // on all sides of it and the frustum has many to reject.
        V3D_SetCameraPositionD(w.camera, 65536, 65536, 200);
        V3D_SetCameraAngles(w.camera, 300, 0, 0);
        // Comes after the last setter and before the camera's position is read for the clutter
        // update.
        V3D_UpdateCamera(w.camera);
        V3D_ClutterUpdate(w.camera->posD);
        V3DLIST* list = V3D_ListCreate();
        const double centre[2] = {65536, 65536};
        // Reaching 65,536 units from the centre in both directions covers 0 to 131,072, the entire
        // world.
        V3D_ClutterCollectInSquare(centre, 65536, list);
        // Copies the instance pointers into an array. Destroying the list afterwards drops its
        // nodes, not the instances, and the naive loop gets contiguous pointers to walk.
        for (V3DLISTNODE* n = list->head; n; n = n->next)
            w.all.push_back(static_cast<V3DCLUTTERINSTANCE*>(n->data));
        V3D_ListDestroy(list);
        return w;
    }();
    return world;
}

void BM_ClutterGather(benchmark::State& state) {
    World& w = Warm();
    int nodes = 0;
    for (auto _ : state) {
        // The returned counts are summed and handed to DoNotOptimize after the loop, so the result
        // counts as used. The end-of-frame call belongs to the timed work.
        nodes += V3D_ClutterGatherVisible(w.camera, nullptr, V3D_ClutterGetFarRange(), 0);
        V3D_ClutterFrameEnd();
    }
    benchmark::DoNotOptimize(nodes);
    state.counters["instances"] = double(w.all.size());
    state.SetItemsProcessed(state.iterations());
}

// Every instance: the eye-relative sphere, the widened far range, the frustum, distance and fade, one linked list.
void BM_NaiveClutterLoop(benchmark::State& state) {
    World& w = Warm();
    // The factor applies to the squared range, so the distance itself widens by the root of
    // 1.4142, about 1.19.
    const float limit = V3D_ClutterGetFarRangeSquared() * 1.4142f;
    const float nearSquared = V3D_ClutterGetNearRangeSquared(), farSquared = V3D_ClutterGetFarRangeSquared();
    const double* eye = w.camera->posD;
    for (auto _ : state) {
        V3DCLUTTERINSTANCE* visible = nullptr;
        for (V3DCLUTTERINSTANCE* i : w.all) {
            const float* p = i->type->params[i->object];
            // The subtraction is done in double and narrowed afterwards. With coordinates up to
            // 131,072, narrowing first would lose fractions of a unit. From the type's per-object
            // values, p[1] raises the sphere's centre and p[2] is its radius.
            const float sphere[4] = {float(i->x - eye[0]), float(i->y - eye[1]), float(i->z - eye[2]) + p[1], p[2]};
            const float q = sphere[0] * sphere[0] + sphere[1] * sphere[1] + sphere[2] * sphere[2];
            // The cheap range test comes first, so the frustum test runs just for instances within
            // reach. The negated comparison also rejects a NaN distance.
            if (!(q < limit) || !V3D_SphereInFrustum(w.camera, sphere))
                continue;
            i->distance = V3D_FastSqrt(q);
            const float fade = 1 - (i->distance - nearSquared) / farSquared;
            i->fade = fade < 0 ? 0 : fade > 1 ? 1 : fade;
            // Pushes the instance on the front of a list threaded through the instances
            // themselves, which needs no allocation. The list starts from null in each iteration,
            // so links from the pass before are overwritten.
            i->next = visible;
            visible = i;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["instances"] = double(w.all.size());
    state.SetItemsProcessed(state.iterations());
}

// ---- texture streaming

constexpr int kStreamObjects = 2000;
// 16 sets of 4 textures make 64 pack entries, far fewer than the 2,000 objects, so many objects
// raise the level of the same entry.
constexpr int kSets = 16, kSetTextures = 4;

// 2,000 objects on a grid of 250 units around the viewer, each with its own instance using every texture of one of
// sixteen sets of four material-pack entries.
struct Streaming {
    // The objects point into the libraries and instances, and the instances into the inner vectors
    // of uses. Returning the struct by value is sound because a moved vector keeps its heap
    // storage; copying it would leave the pointers on the source's data.
    V3DSCENE* scene = nullptr;
    std::vector<V3DMATLIB> libraries;
    std::vector<V3DINSTANCE> instances;
    std::vector<V3DOBJECT> objects;
    std::vector<std::vector<int32_t>> uses;
    V3DLIST* list = nullptr;
};

// Built once like the clutter world. The lambda writes and loads a material pack, links the
// objects to its sets, and then resets the streaming state for the finished scene.
Streaming& WarmStreaming() {
    static Streaming world = [] {
        Warm();  // the device and the file layer
        static os::TempDir tmp("stream_bench");
        tools::MatPack pack;
        for (int set = 0; set < kSets; ++set) {
            tools::PackSet s;
            s.name = "set" + std::to_string(set);
            for (int t = 0; t < kSetTextures; ++t) {
                tools::PackEntry e;
                e.code = 1;
                e.width = e.height = 512;
                // A full chain for 512 x 512: halving from 512 down to 1 gives 10 levels.
                e.levels = 10;
                e.file = "t" + std::to_string(set * kSetTextures + t) + ".tga";
                // The pack's size before the push is the index the new entry is about to get, so
                // set 2 refers to entries 8 to 11.
                s.entries.push_back(uint32_t(pack.entries.size()));
                pack.entries.push_back(e);
            }
            pack.sets.push_back(s);
        }
        const std::vector<uint8_t> bytes = tools::MakeMatPack(pack);
        tmp.Write("matpack.vmp", std::string(bytes.begin(), bytes.end()));
        // The directory is on the search path just for the load and popped right after, which
        // leaves the clutter world's path in place.
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        V3D_MatPack_Load(nullptr, nullptr, argb, argb, argb, argb);
        VF_PopPath();
        Streaming w;
        // This and the vectors below get their final size before any address is taken from them;
        // appending later would invalidate the pointers stored in the objects.
        w.libraries.resize(kSets);
        for (int set = 0; set < kSets; ++set) {
            w.libraries[size_t(set)] = V3DMATLIB{};
            // Sets are looked up by the names written into the pack above, "set0" to "set15".
            w.libraries[size_t(set)].packSet = V3D_MatPack_FindSet(("set" + std::to_string(set)).c_str());
        }
        w.instances.resize(kStreamObjects);
        w.objects.resize(kStreamObjects);
        w.uses.assign(kStreamObjects, std::vector<int32_t>(kSetTextures, 0));
        w.list = V3D_ListCreate();
        for (int i = 0; i < kStreamObjects; ++i) {
            V3DINSTANCE& instance = w.instances[size_t(i)];
            instance = V3DINSTANCE{};
            instance.kind = 1;
            instance.textureLevels = w.uses[size_t(i)].data();
            V3DOBJECT& object = w.objects[size_t(i)];
            object = V3DOBJECT{};
            // Neighbouring objects cycle through the sets, so near and far objects compete for the
            // wanted level of the same textures.
            object.matLib = &w.libraries[size_t(i % kSets)];
            object.instance = &instance;
            // 50 columns by 40 rows around the origin, where both streaming benchmarks put the
            // viewer. Object 0 lies at (-6250, -5000) and object 1999 at (6000, 4750).
            object.centre[0] = (i % 50 - 25) * 250.0;
            object.centre[1] = (i / 50 - 20) * 250.0;
            object.radius = 50;
            // The list holds plain pointers to the elements of w.objects.
            V3D_ListAddTail(w.list, nullptr, 0, &object);
        }
        w.scene = new V3DSCENE{};
        w.scene->lists[V3D_SCENELIST_MODELS] = w.list;
        V3D_ResetTextureStream(w.scene);
        return w;
    }();
    return world;
}

// Times the scheduling call alone. No load is carried out between iterations, and the eight
// request slots are passed again each time.
void BM_ScheduleTextureStreaming(benchmark::State& state) {
    Streaming& w = WarmStreaming();
    V3DTEXLOAD records[8] = {};
    // The scheduler takes an array of pointers, so the slots are aimed at eight local records.
    V3DTEXLOAD* slots[8];
    for (int i = 0; i < 8; ++i)
        slots[i] = &records[i];
    int32_t loaded[8];
    V3DTEXTURE* evictions[V3D_TEXSTREAM_MAX_EVICTIONS];
    const double viewer[3] = {0, 0, 0};
    int requests = 0, evicted = 0;
    for (auto _ : state) {
        V3D_ScheduleTextureStreaming(viewer, w.scene, 8, slots, loaded, evictions, &requests, &evicted);
        benchmark::DoNotOptimize(w.scene->streamWanted);
    }
    state.counters["objects"] = kStreamObjects;
    state.SetItemsProcessed(state.iterations());
}

// The same horizontal distance, range, skip and halving arithmetic per object, raising the wanted level of each
// texture of its set.
void BM_PlainStreamingLoop(benchmark::State& state) {
    Streaming& w = WarmStreaming();
    const int entries = w.scene->streamTextureCount;
    // Keeps at least one element, so the buffer is valid even when the scene reports no streamed
    // textures.
    std::vector<int32_t> wanted(size_t(entries > 0 ? entries : 1));
    const double viewer[3] = {0, 0, 0};
    for (auto _ : state) {
        // The levels are maxima, so without clearing them the first pass would leave nothing for
        // later passes to raise, and they would do less work.
        std::memset(wanted.data(), 0, sizeof(int32_t) * wanted.size());
        for (const V3DOBJECT& object : w.objects) {
            const float dx = float(object.centre[0] - viewer[0]), dy = float(object.centre[1] - viewer[1]);
            const float d2 = dx * dx + dy * dy, radius = float(object.radius);
            // The bias scales the range by powers of 1.5: a bias of 1 widens it by half, and 0
            // leaves it unchanged.
            const float range = V3D_GetTextureStreamDistance() * float(std::pow(1.5, object.instance->textureBias));
            // Comparing squares spares the square root for objects out of range, and the negated
            // form also skips a NaN distance.
            if (!(d2 <= (range + radius) * (range + radius)))
                continue;
            // Distance to the near side of the object's sphere, held at 1 or more. This also
            // covers a viewer inside the sphere, where the difference is negative and the halving
            // below would never get under it.
            float t = std::sqrt(d2) - radius;
            if (t < 1)
                t = 1;
            // Past 65 % of the range the object raises nothing, so its textures stay at 0 unless a
            // nearer object wants them.
            if (t > 0.65f * range)
                continue;
            int level = 0;
            // Counts the halvings of the range until it falls below the distance. With a range of
            // 1,000 and a distance of 200 it passes 500 and 250 and stops at 125, giving level 3.
            // Nearer objects get higher levels; 64 bounds the loop.
            for (float r = range; level < 64;) {
                r *= 0.5f;
                ++level;
                if (r < t)
                    break;
            }
            const auto* set = static_cast<const V3DMATPACKSET*>(object.matLib->packSet);
            for (int j = 0; j < set->entryCount; ++j) {
                const int entry = set->entryIndices[j];
                // Keeps the highest level asked for by any object using the entry. A texture level
                // of -1 in the instance excludes that texture from the request.
                if (object.instance->textureLevels[j] != -1 && wanted[size_t(entry)] < level)
                    wanted[size_t(entry)] = level;
            }
        }
        benchmark::DoNotOptimize(wanted.data());
    }
    state.counters["objects"] = kStreamObjects;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ClutterGather);
BENCHMARK(BM_NaiveClutterLoop);
BENCHMARK(BM_ScheduleTextureStreaming);
BENCHMARK(BM_PlainStreamingLoop);

}  // namespace

// The helper runs the benchmarks, and the lambda turns their times into ratios. These run names
// have no suffix because no iteration count is fixed. The tree must take at most half the naive
// loop's time, while scheduling may cost up to 1.5 times the plain arithmetic.
int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost(
            "gathering the visible clutter through the tree / testing every instance's sphere (processor time)",
            Ratio(reporter.CpuTime("BM_ClutterGather"), reporter.CpuTime("BM_NaiveClutterLoop")), 0.5);
        table.AtMost(
            "scheduling texture streaming over 2,000 objects / the same arithmetic in a plain loop "
            "(processor time)",
            Ratio(reporter.CpuTime("BM_ScheduleTextureStreaming"), reporter.CpuTime("BM_PlainStreamingLoop")), 1.5);
    });
}
