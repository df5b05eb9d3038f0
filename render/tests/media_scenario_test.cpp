// The media path end to end on the recording device: a two-set material pack loads and adapts to the device, and a
// text library with a fire, a Motion JPEG movie that follows its sound, and an overlay object steps frame by frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib_update.h"
#include "render/matpack.h"
#include "render/media_owners.h"
#include "render/movie_texture.h"
#include "render/overlay.h"
#include "render/proctex.h"
#include "render/tests/coded_avi.h"
#include "render/tests/matlib_fixture.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "tools/avi_builder.h"
#include "tools/matpack_builder.h"

using namespace mltest;

namespace {

// ---- A sound owner whose play position the test sets ----------------------------------------------------------------
struct ScenarioSoundWorld {
    int positionMs = 0;
    int lengthMs = 0;
    int plays = 0;
    std::string lastFile;
    std::vector<int*> live;
};
ScenarioSoundWorld g_world;

void* Play(const char* file, int, int, const float*, float, float) {
    g_world.plays++;
    g_world.lastFile = file;
    int* handle = new int(g_world.plays);
    g_world.live.push_back(handle);
    return handle;
}
void Stop(void* p) {
    std::erase(g_world.live, static_cast<int*>(p));
    delete static_cast<int*>(p);
}
int Position(void*) {
    return g_world.positionMs;
}
int Length(void*) {
    return g_world.lengthMs;
}

// ---- Movie pictures: each frame one flat colour, so JPEG brings it back within a few levels
// ---------------------------
using rtest::Rgb;
Rgb ColourA(int f) {
    return {30 + 25 * f, 220 - 25 * f, 90};
}
Rgb ColourB(int f) {
    return {240, 40 + 50 * f, 10};
}
std::vector<uint8_t> Mjpeg(int side, int frames, Rgb (*colour)(int)) {
    tools::AviVideo v;
    v.codec = tools::AviVideo::Codec::kMjpg;
    v.width = v.height = side;
    v.rate = 10;
    for (int f = 0; f < frames; ++f) {
        const Rgb c = colour(f);
        std::vector<uint8_t> rgb;
        for (int i = 0; i < side * side; ++i)
            rgb.insert(rgb.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
        v.frames.push_back(rgb);
    }
    return tools::MakeAvi(v);
}

class MediaScenarioTest : public MatLibTest {
protected:
    void SetUp() override {
        MatLibTest::SetUp();
        V3D_MathInit();
        V3D_MovieSystemInit();
        g_world = ScenarioSoundWorld{};
        static const V3DSOUNDOWNER sound = {Play, Stop, Position, Length, nullptr, nullptr};
        V3D_SetSoundOwner(&sound);
    }
    void TearDown() override {
        V3D_MatPack_Free();
        for (V3DMATLIB* lib : libs_)
            V3D_MatLib_Free(lib);
        libs_.clear();
        EXPECT_TRUE(g_world.live.empty());
        V3D_SetSoundOwner(nullptr);
        V3D_MovieSystemShutdown();
        V3D_MathShutdown();
        MatLibTest::TearDown();
    }
    // Red, green, blue of texel (x, y) of a 24- or 32-bit texture.
    static Rgb Colour(V3DTEXTURE* t, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        if (!t || !V3D_LockTextureRead(t, 0, 0, &bits, &pitch))
            return {-1, -1, -1};
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * t->format->bytesPerPixel;
        const Rgb c{p[2], p[1], p[0]};
        V3D_UnlockTexture(t, 0, 0);
        return c;
    }
    static int Distance(Rgb a, Rgb b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
};

TEST_F(MediaScenarioTest, PackAndTextLibraryStepFrameByFrame) {
    // ---- The pack: two sets over one interface texture, adapted to this (pixel shader 2 or better) device. ----
    V3DMATLIB* iface =
        Parse("TEXTURE iface {\n  FILE red.tga\n}\nTEXTURE nomap {\n  FILE blue.tga\n}\n", nullptr, "iface.kxm");
    ASSERT_NE(iface, nullptr) << error_;
    tools::MatPack pack;
    pack.interfaceTextures = {"iface"};
    pack.entries = {{0x00, 0, 16, 8, 1, 1, 0, 0, 0, 0, "wall.mip"}, {0x01, 0, 4, 4, 1, 1, 0, 0, 0, 0, "wall_nm.mip"}};
    tools::PackSet crate;
    crate.name = "models\\crate.mat";
    crate.materialSets = {"movie1"};
    tools::PackVariant plain;
    plain.shine = 1;
    plain.textures[0] = 1;  // entry 0
    tools::PackVariant lit = plain;
    lit.materialSet = 0;
    lit.shine = 3;
    tools::PackVariant lid;
    lid.shine = 4;
    crate.chains = {{"crate", {plain, lit}}, {"lid", {lid}}};
    crate.entries = {0};
    crate.tracks = {{1, 2, 0x64, {{1.0f, {10, 0, 0, 0}, {2, 0, 0, 0}}}}};  // lid's shine: 10 + 2 a second
    tools::PackSet barrel;
    barrel.name = "models\\barrel.mat";
    tools::PackVariant bumped;
    bumped.flags = V3D_MAT_DOTBUMP;
    bumped.textures[1] = 2;  // entry 1
    barrel.chains = {{"barrel", {bumped}}};
    barrel.entries = {1};
    pack.sets = {crate, barrel};
    PutBytes("matpack.vmp", tools::MakeMatPack(pack));
    ASSERT_EQ(V3D_MatPack_Load(nullptr, iface, argb_, argb_, argb_, argb_), 1);
    V3DMATPACKSET* crateSet = V3D_MatPack_FindSet("models\\crate.mat");
    V3DMATPACKSET* barrelSet = V3D_MatPack_FindSet("models\\barrel.mat");
    ASSERT_NE(crateSet, nullptr);
    ASSERT_NE(barrelSet, nullptr);
    V3DMATERIAL* crateChain = V3D_MatLib_FindMaterial(crateSet->library, "crate");
    V3DMATERIAL* lidMaterial = V3D_MatLib_FindMaterial(crateSet->library, "lid");
    ASSERT_NE(crateChain, nullptr);
    ASSERT_NE(lidMaterial, nullptr);
    // Adapted: the plain material gets the flat normal map; the bump map keeps its own and stays listed.
    EXPECT_EQ(crateChain->texture2, V3D_MatLib_FindTexture("nomap", iface));
    EXPECT_EQ(crateChain->flags, uint32_t(V3D_MAT_DOTBUMP));
    EXPECT_EQ(crateChain->texture, V3D_MatPack_Get()->entryTextures[0]);
    V3DMATERIAL* barrelChain = V3D_MatLib_FindMaterial(barrelSet->library, "barrel");
    ASSERT_NE(barrelChain, nullptr);
    EXPECT_EQ(barrelChain->texture2, V3D_MatPack_Get()->entryTextures[1]);
    EXPECT_EQ(barrelSet->entryCount, 1);

    // ---- The text library: a fire, a movie of two files (the first with a sound) and an object. ----
    PutBytes("a.avi", Mjpeg(16, 8, ColourA));  // 800 ms
    PutBytes("b.avi", Mjpeg(16, 4, ColourB));  // 400 ms
    Put("a.wav", "RIFF");
    tools::V3o box;
    box.materialLines = {"m"};
    box.vertices = {-1, -1, 10, 1, -1, 10, 0, 1, 10};
    box.sphere[2] = 10;
    box.sphere[3] = 2;
    tools::V3oTriangle front;
    front.faceNormal[2] = -1;  // seen from the origin: -1 x 0 > -10
    front.planeDistance = -10;
    tools::V3oTriangle back;
    back.planeDistance = 10;  // 1 x 0 is not above 10
    box.triangles = {front, back};
    PutBytes("box.v3o", tools::MakeV3o(box));
    V3DMATLIB* lib = Parse(
        "PALETTE pal {\n  INDEX 0 (1, 2, 3)\n  INDEX 25 (40, 50, 60)\n  INDEX 50 (10, 20, 30)\n"
        "  INDEX 255 (250, 240, 230)\n}\n"
        "PROCTEX fire {\n  PALETTE pal\n  SIZE (8, 8)\n  FIRE {\n    RISING FALSE\n  }\n}\n"
        "MOVIE mv {\n  SIZE (16, 16)\n  FILE a.avi\n  AUDIO a.wav\n  FILE b.avi\n}\n"
        "MATERIAL m {\n}\nOBJECT door {\n  FILE box.v3o\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    void* data = nullptr;
    ASSERT_EQ(V3D_ListFind("fire", lib->procTextures, nullptr, &data), 1);
    auto* fire = static_cast<V3DPTEXFIRE*>(data);
    ASSERT_EQ(fire->kind, V3D_PTEX_FIRE);
    V3D_ListGetAt(lib->movies, 0, nullptr, &data);
    auto* movie = static_cast<V3DMOVIE*>(data);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(V3D_MovieGetCount(movie), 2);
    V3DTEXTURE* movieTexture = V3D_MatLib_FindTexture("mv", lib);
    ASSERT_EQ(movieTexture, movie->texture);
    auto* door = static_cast<V3DOVERLAYRECORD*>(V3D_MatLib_FindIn(lib, V3D_ML_OVERLAYS, "door"));
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->loaded, 1);

    V3D_MatLib_SelectMaterialSet(lib, nullptr);  // starts the movie at file 0
    V3D_MatLib_SelectMaterialSet(crateSet->library, nullptr);
    EXPECT_FLOAT_EQ(crateChain->active->shine, 1.0f);
    fire->current[0] = 200;  // one hot cell at (0, 0)
    g_world.lengthMs = 800;

    // Frame by frame. The fire on 8 x 8: frame 1 spreads 200 / 4 = 50 to the four wrapped neighbours of (0, 0),
    // (0, 0) itself cools to 0, and the spark (radius 2, angle 0) fills columns 6, 7, 0 of rows 4 to 6. Frame 2:
    // (0, 0) gets its four neighbours' 50s back, (50 x 4) / 4 = 50; (1, 1) gets (50 + 0 + 50 + 0) / 4 = 25.
    const Rgb heat0{1, 2, 3}, heat25{40, 50, 60}, heat50{10, 20, 30}, heat255{250, 240, 230};
    struct Frame {
        int soundMs;
        int movieFrame;
        float lidShine;  // pack track after the frame's 0.25 s
    };
    const Frame frames[] = {{0, 0, 10.5f}, {250, 2, 11.0f}, {730, 7, 11.5f}};
    struct FireCell {
        int step, x, y;
        Rgb colour;
    };
    const FireCell fireCells[] = {
        {0, 1, 0, heat50},  {0, 0, 0, heat0},  {0, 6, 4, heat255},
        {0, 0, 6, heat255}, {1, 0, 0, heat50}, {1, 1, 1, heat25},
    };
    int step = 0;
    for (const Frame& f : frames) {
        g_world.positionMs = f.soundMs;
        V3D_MatLib_Update(crateSet->library, 0.25f);
        V3D_MatLib_Update(lib, 0.016f);
        EXPECT_FLOAT_EQ(lidMaterial->shine, f.lidShine) << f.soundMs;
        EXPECT_EQ(movie->frame, f.movieFrame) << f.soundMs;
        EXPECT_LE(Distance(Colour(movieTexture, 3, 5), ColourA(f.movieFrame)), 6) << f.soundMs;
        for (const FireCell& cell : fireCells)
            if (cell.step == step) {
                EXPECT_EQ(Distance(Colour(fire->texture, cell.x, cell.y), cell.colour), 0)
                    << "frame " << step << " cell " << cell.x << "," << cell.y;
            }
        ++step;
    }
    EXPECT_EQ(g_world.plays, 1);  // one sound for the whole run
    EXPECT_NE(g_world.lastFile.find("a.wav"), std::string::npos) << g_world.lastFile;
    EXPECT_EQ(g_world.live.size(), 1u);

    // "movie1": the sound stops and file 1, which has none, runs by its own clock from 0.
    V3D_MatLib_SelectMaterialSet(lib, "movie1");
    V3D_MatLib_SelectMaterialSet(crateSet->library, "movie1");
    EXPECT_FLOAT_EQ(crateChain->active->shine, 3.0f);
    EXPECT_TRUE(g_world.live.empty());
    EXPECT_EQ(movie->current, 1);
    V3D_MatLib_Update(lib, 0.25f);
    EXPECT_EQ(movie->frame, 2);
    EXPECT_LE(Distance(Colour(movieTexture, 8, 8), ColourB(2)), 6);
    EXPECT_EQ(g_world.plays, 1);

    // "nomovie": stopped; further frames leave the picture alone.
    V3D_MatLib_SelectMaterialSet(lib, "nomovie");
    EXPECT_EQ(movie->playing, 0);
    V3D_MatLib_Update(lib, 0.1f);
    EXPECT_EQ(movie->frame, 2);
    EXPECT_LE(Distance(Colour(movieTexture, 8, 8), ColourB(2)), 6);

    // Back to file 0: its sound starts again and leads the picture.
    V3D_MatLib_SelectMaterialSet(lib, "movie0");
    g_world.positionMs = 120;
    V3D_MatLib_Update(lib, 0.016f);
    EXPECT_EQ(g_world.plays, 2);
    EXPECT_EQ(movie->current, 0);
    EXPECT_EQ(movie->frame, 1);
    EXPECT_LE(Distance(Colour(movieTexture, 0, 0), ColourA(1)), 6);

    // The object queues its front face only, as one triangle of screen vertices.
    V3D_OverlayStats = {};
    V3DCAMERA camera = ForwardCamera();
    V3D_DrawOverlayRecord(door, &camera, kIdentity, kIdentity);
    EXPECT_EQ(V3D_OverlayStats.drawn, 1);
    EXPECT_EQ(V3D_OverlayStats.frontFaces, 1);
    EXPECT_EQ(V3D_OverlayStats.queued, 1);
    gfx::record::ClearLog();
    V3D_FlushBatch();
    const int at = rtest::Find("DrawIndexedPrimitive");
    ASSERT_GE(at, 0);
    const auto& drawn = gfx::record::GetLog()[size_t(at)].data;
    ASSERT_EQ(drawn.size(), 3 * sizeof(V3DTLVERTEX));
    V3DTLVERTEX first;
    std::memcpy(&first, drawn.data(), sizeof first);
    // (-1, -1, 10): clip (-1, -1, 0.1, 10), screen 400 - 400 / 10 and 300 + 300 / 10.
    EXPECT_FLOAT_EQ(first.x, 360.0f);
    EXPECT_FLOAT_EQ(first.y, 330.0f);
}

// ---- ffmpeg as a peer: a Motion JPEG file it writes, played through the movie texture, against its own decode ----

TEST_F(MediaScenarioTest, FfmpegMotionJpegOfAnOddWidthPlaysAsFfmpegDecodesIt) {
    std::string ffmpeg;
    if (!tools::FindFfmpeg(&ffmpeg))
        GTEST_SKIP() << "ffmpeg is not installed";
    const int width = 33, height = 20, frames = 4;
    const std::string avi = tmp_ / "peer.avi";
    const std::string raw = tmp_ / "peer.rgb";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Full-resolution chroma and a smooth picture (fixed colours and line, the same on every run): what is left is the
    // two decoders' rounding (a few levels). The gradient moves fast enough that a neighbouring frame is off by tens of
    // levels, as is a wrong row order, channel order or row stride.
    ASSERT_TRUE(tools::RunProgram(
        ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                 "gradients=size=" + size + ":rate=10:speed=0.5:c0=0x3060a0:c1=0xd0a040:x0=0:y0=0:x1=32:y1=19",
                 "-frames:v", std::to_string(frames), "-c:v", "mjpeg", "-pix_fmt", "yuvj444p", "-q:v", "2", avi}));
    ASSERT_TRUE(
        tools::RunProgram(ffmpeg, {"-v", "error", "-y", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}));
    const std::string decoded = tmp_.Read("peer.rgb");
    const size_t frameBytes = size_t(width) * height * 3;
    ASSERT_GE(decoded.size(), frameBytes * frames);

    V3DMOVIE* movie = V3D_MovieCreate(argb_, width, height, avi.c_str());
    ASSERT_NE(movie, nullptr);
    const std::unique_ptr<V3DMOVIE, void (*)(V3DMOVIE*)> owned(movie, V3D_MovieFree);
    EXPECT_EQ(V3D_MovieGetCount(movie), 1);
    // Frames from last to first, each half-way through its 100 ms.
    for (int f = frames - 1; f >= 0; --f) {
        V3D_MovieSetTime(movie, f * 100 + 50);
        ASSERT_EQ(V3D_MovieUpdate(0.0f, movie), 1) << f;
        EXPECT_EQ(movie->frame, f);
        int worst = 0;
        long total = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const uint8_t*>(decoded.data()) + frameBytes * size_t(f) +
                                (size_t(y) * width + size_t(x)) * 3;
                const int d = Distance(Colour(movie->texture, x, y), Rgb{p[0], p[1], p[2]});
                worst = std::max(worst, d);
                total += d;
            }
        EXPECT_LE(worst, 8) << "frame " << f;
        EXPECT_LE(double(total) / (width * height), 1.0) << "frame " << f;
    }
}

}  // namespace
