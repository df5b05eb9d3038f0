// Texture streaming by distance: the wanted level of an object's textures, small versions and full-size requests,
// evictions, the request limit and pending textures, the trees' requests first, entry sizes, the bias histogram and
// the stream distance's guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/v3d_instance.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"
#include "tools/matpack_builder.h"

namespace {

// The texture the trees' scheduler of the reset case hands out.
V3DTEXTURE* g_treeTexture = nullptr;

// A material pack of the given entries in one set, and one object using every texture of the set, standing at a
// distance from the viewer at the origin.
class TextureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
        V3D_SceneOwners() = V3DSCENEOWNERS{};
    }
    void TearDown() override {
        FreeScene();
        V3D_MatPack_Free();
        V3D_SetTextureStreamDistance(V3D_TEXSTREAM_DEFAULT_DISTANCE);
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        VF_PopPath();
        V3D_Shutdown();
    }
    void Load(const std::vector<tools::PackEntry>& entries) {
        tools::MatPack pack;
        pack.entries = entries;
        tools::PackSet set;
        set.name = "set";
        for (size_t i = 0; i < entries.size(); ++i)
            set.entries.push_back(uint32_t(i));
        pack.sets = {set};
        const std::vector<uint8_t> bytes = tools::MakeMatPack(pack);
        tmp_.Write("matpack.vmp", std::string(bytes.begin(), bytes.end()));
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        ASSERT_EQ(V3D_MatPack_Load(nullptr, nullptr, argb, argb, argb, argb), 1);
        V3DMATPACKSET* s = V3D_MatPack_FindSet("set");
        ASSERT_NE(s, nullptr);
        library_.packSet = s;
        uses_.assign(entries.size(), 0);
        instance_.kind = 1;
        instance_.textureLevels = uses_.data();
        object_.matLib = &library_;
        object_.instance = &instance_;
        objects_ = V3D_ListCreate();
        V3D_ListAddTail(objects_, nullptr, 0, &object_);
        scene_ = std::make_unique<V3DSCENE>();
        scene_->lists[V3D_SCENELIST_MODELS] = objects_;
    }
    void FreeScene() {
        if (scene_) {
            V3D_FreeHook(scene_->streamCurrent);
            V3D_FreeHook(scene_->streamWanted);
            scene_.reset();
        }
        V3D_ListDestroy(objects_);
        objects_ = nullptr;
        instance_.textureLevels = nullptr;
    }
    static V3DTEXTURE* Texture(int entry) { return V3D_MatPack_Get()->entryTextures[entry]; }
    // Marks an entry's texture loaded at a width.
    static void Preload(int entry, int width) {
        Texture(entry)->width = width;
        V3D_AddTextureUse(Texture(entry));
    }
    void Place(double distance) {
        object_.centre[0] = distance;
        object_.radius = 0;
    }
    struct Result {
        std::vector<V3DTEXLOAD> loads;
        std::vector<int32_t> loaded;
        std::vector<V3DTEXTURE*> evicted;
    };
    Result Schedule(int limit) {
        Result r;
        r.loads.resize(8);
        r.loaded.assign(8, -1);
        std::vector<V3DTEXLOAD*> slots;
        for (V3DTEXLOAD& l : r.loads)
            slots.push_back(&l);
        std::vector<V3DTEXTURE*> evictions(V3D_TEXSTREAM_MAX_EVICTIONS);
        int requests = -1, evicted = -1;
        const double viewer[3] = {0, 0, 0};
        V3D_ScheduleTextureStreaming(viewer, scene_.get(), limit, slots.data(), r.loaded.data(), evictions.data(),
                                     &requests, &evicted);
        r.loads.resize(size_t(requests));
        r.loaded.resize(size_t(requests));
        r.evicted.assign(evictions.begin(), evictions.begin() + evicted);
        return r;
    }

    os::TempDir tmp_{"zx_texstream"};
    V3DMATLIB library_{};
    V3DINSTANCE instance_{};
    V3DOBJECT object_{};
    V3DLIST* objects_ = nullptr;
    std::vector<int32_t> uses_;
    std::unique_ptr<V3DSCENE> scene_;
};

tools::PackEntry Entry(uint16_t width, uint8_t levels, const char* file) {
    tools::PackEntry e;
    e.code = 1;
    e.width = e.height = width;
    e.levels = levels;
    e.file = file;
    return e;
}

TEST_F(TextureStreamTest, WantedLevelsGiveSmallVersionsFullSizesAndEvictions) {
    struct Case {
        const char* name;
        uint16_t width;
        uint8_t levels;
        int preloaded;  // width loaded before, 0 none
        double distance;
        int bias;
        // The request (width 0: none) and whether the texture is evicted.
        int width2, levels2, loadedWord;
        bool evicted;
    };
    const Case cases[] = {
        // 4000 halves to 2000 and 1000, both at least 1000, then to 500: level 3, a small version.
        {"1000 away wants level 3: 1024 with mips goes to 128, three mips fewer", 1024, 11, 0, 1000, 0, 128, 8, 0,
         false},
        {"258 halves to 64", 258, 9, 0, 1000, 0, 64, 7, 0, false},
        {"a small version is not asked for once loaded", 512, 10, 128, 1000, 0, 0, 0, 0, false},
        // Level 5: the full size, loaded again over the 128-wide version.
        {"loaded 128 wide and wanted full: the loaded word", 512, 10, 128, 400, 0, 512, 10, 1, false},
        {"full size already loaded", 512, 10, 512, 400, 0, 0, 0, 0, false},
        {"beyond 0.65 of the distance nothing is wanted: loaded at level 2 it goes", 256, 9, 64, 2700, 0, 0, 0, 0,
         true},
        {"loaded at level 1 it stays", 256, 9, 32, 2700, 0, 0, 0, 0, false},
        // A bias of 1 scales the distance to 6000: 2700 is within 0.65 of it, level 2.
        {"a bias step reaches further", 256, 9, 0, 2700, 1, 128, 8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load({Entry(c.width, c.levels, "a.tga")});
        if (c.preloaded)
            Preload(0, c.preloaded);
        V3D_ResetTextureStream(scene_.get());
        Place(c.distance);
        instance_.textureBias = c.bias;
        const Result r = Schedule(4);
        ASSERT_EQ(r.loads.size(), c.width2 ? 1u : 0u);
        if (c.width2) {
            EXPECT_STREQ(r.loads[0].name, "a.tga");
            EXPECT_EQ(r.loads[0].texture, Texture(0));
            EXPECT_EQ(r.loads[0].width, c.width2);
            EXPECT_EQ(r.loads[0].height, c.width2);
            EXPECT_EQ(r.loads[0].levels, c.levels2);
            EXPECT_EQ(r.loaded[0], c.loadedWord);
        }
        EXPECT_EQ(r.evicted, c.evicted ? std::vector<V3DTEXTURE*>{Texture(0)} : std::vector<V3DTEXTURE*>{});
        FreeScene();
        V3D_MatPack_Free();
    }
}

// With a limit of 2 the third texture waits for the next call; the two asked for are pending until a reset. The
// trees' request comes first and counts against the limit.
TEST_F(TextureStreamTest, TheLimitHoldsAndPendingTexturesWait) {
    Load({Entry(256, 9, "a.tga"), Entry(256, 9, "b.tga"), Entry(256, 9, "c.tga")});
    Place(400);
    Result r = Schedule(2);
    ASSERT_EQ(r.loads.size(), 2u);
    EXPECT_STREQ(r.loads[0].name, "a.tga");
    EXPECT_STREQ(r.loads[1].name, "b.tga");
    r = Schedule(2);
    ASSERT_EQ(r.loads.size(), 1u);
    EXPECT_STREQ(r.loads[0].name, "c.tga");
    EXPECT_TRUE(Schedule(2).loads.empty());

    // After a reset nothing is loaded: all three are asked for again, after the trees' one.
    // This run's texture (a static initialised once would keep the first run's, freed since, in a repeated run).
    g_treeTexture = Texture(2);
    V3D_SceneOwners().scheduleTreeTextures = [](int maxLoads, V3DTEXLOAD** loads, int maxReleases, V3DTEXTURE**,
                                                int* loadCount, int* releaseCount) {
        EXPECT_EQ(maxLoads, 3);
        EXPECT_EQ(maxReleases, V3D_TEXSTREAM_TREE_LIMIT);
        *loads[0] = V3DTEXLOAD{};
        loads[0]->name = "tree.tga";
        loads[0]->texture = g_treeTexture;
        *loadCount = 1;
        *releaseCount = 0;
    };
    V3D_ResetTextureStream(scene_.get());
    r = Schedule(3);
    ASSERT_EQ(r.loads.size(), 3u);
    EXPECT_STREQ(r.loads[0].name, "tree.tga");
    EXPECT_STREQ(r.loads[1].name, "a.tga");
    EXPECT_STREQ(r.loads[2].name, "b.tga");
}

TEST_F(TextureStreamTest, EntrySizesHistogramAndDistanceGuard) {
    struct Size {
        uint8_t format;
        uint16_t width, height;
        uint8_t levels;
        int64_t bytes;
    };
    const Size sizes[] = {
        {32, 256, 256, 2, 87381},  // 64 x 64 blocks x 16 bytes x 4 / 3
        {16, 6, 6, 1, 4 * 8},     {0, 10, 10, 1, 200}, {3, 10, 10, 1, 400}, {7, 10, 10, 1, 0},
    };
    for (const Size& s : sizes) {
        uint8_t header[16] = {};
        header[0] = s.format;
        header[5] = uint8_t(s.width), header[6] = uint8_t(s.width >> 8);
        header[7] = uint8_t(s.height), header[8] = uint8_t(s.height >> 8);
        header[10] = s.levels;
        EXPECT_EQ(V3D_TextureEntrySize(header), s.bytes) << int(s.format);
    }
    // The bias slot is held to the histogram, whatever the bias.
    Load({Entry(256, 9, "a.tga")});
    for (int bias : {-3, 0, 4, 20}) {
        instance_.textureBias = bias;
        int32_t histogram[V3D_TEXSTREAM_HISTOGRAM] = {};
        int32_t counter = 0;
        V3D_CountTextureUses(objects_->head, &counter, 1, histogram);
        EXPECT_EQ(histogram[std::min(std::max(bias, 0), 15)], 1) << bias;
        EXPECT_EQ(counter, 1);
    }
    // A distance that would halve for ever is refused.
    V3D_SetTextureStreamDistance(std::numeric_limits<float>::infinity());
    V3D_SetTextureStreamDistance(std::nanf(""));
    EXPECT_EQ(V3D_GetTextureStreamDistance(), V3D_TEXSTREAM_DEFAULT_DISTANCE);
    EXPECT_EQ(V3D_FloorLog2(1), 0);
    EXPECT_EQ(V3D_FloorLog2(1024), 10);
    EXPECT_EQ(V3D_FloorLog2(1023), 9);
}

}  // namespace
