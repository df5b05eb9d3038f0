// The guitar game's fretboard drawn on OpenGL (offscreen Mesa) and read back: the yellow strike line and a note
// head lie where a pinhole camera at the board camera's place, worked out here by hand, projects them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/temp_dir.h"
#include "render/flash/flash_components.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "tools/image_builders.h"
#include "tools/song_writer.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/guitar_local.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

constexpr int kW = 640, kH = 480;

// Screen pixel of a board point for a camera at (0.04, -9.25, 3.325) looking along (0, 8, -1) with z up, 30 degrees
// high and the matching width at 4:3.
void Expected(double x, double y, double z, int* px, int* py) {
    const double eye[3] = {0.04, -9.25, 3.325};
    const double f[3] = {0, 8 / std::sqrt(65.0), -1 / std::sqrt(65.0)};
    const double right[3] = {1, 0, 0};
    const double up[3] = {0, 1 / std::sqrt(65.0), 8 / std::sqrt(65.0)};  // right x forward
    const double d[3] = {x - eye[0], y - eye[1], z - eye[2]};
    auto dot = [&](const double* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const double t = std::tan(15.0 * 3.14159265358979 / 180.0);
    *px = int(std::lround(kW / 2.0 + dot(right) / dot(f) / (t * 4.0 / 3.0) * kW / 2.0));
    *py = int(std::lround(kH / 2.0 - dot(up) / dot(f) / t * kH / 2.0));
}

class GuitarOnOpenGL : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kW, kH);
        if (HasFatalFailure())
            return;
        VF_Init();
        // The note head and its colour sets, as the sample data writes them, found through a search path on disk.
        const std::vector<uint8_t> model = songwriter::GuitarNoteModel();
        const std::vector<uint8_t> texture = tools::MakeTga(2, 32, 4, 4, true, std::vector<uint8_t>(64, 0xFF));
        dir_.Write("guitar/note.v3c", std::string(model.begin(), model.end()));
        dir_.Write("guitar/note.mat", songwriter::GuitarNoteMaterials("guitar\\note.tga"));
        dir_.Write("guitar/note.tga", std::string(texture.begin(), texture.end()));
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        saved_ = MainArchiveDir;
        MainArchiveDir = nullptr;
        ASSERT_TRUE(GuitarGame::Init());
        Services().position = [](SoundHandle) { return uint32_t(10000); };
    }
    void TearDown() override {
        GuitarGame::Shutdown();
        ResetServices();
        MainArchiveDir = saved_;
        VF_PopPath();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_Shutdown();
    }

    os::TempDir dir_{"zx_guitar_gl"};
    VFDIR* saved_ = nullptr;
};

TEST_F(GuitarOnOpenGL, TheStrikeLineAndANoteHeadSitWhereTheCameraProjectsThem) {
    GuitarSong& song = GuitarGame::Song(0);
    song.file.tempoWord = 1000;  // T: 1000 ms fill 4.125 units of board
    song.file.tempos = {{0, 500.0f}};
    song.file.tracks[3] = {{2, 11000, 0}};  // yellow, one T ahead of the position: y 4.125
    GuitarInstance g;
    g.state = 9;
    g.song = 0;
    g.difficulty = 3;
    GuitarGame::SelectSong(g);
    g.songMusic = 7;
    FlashNativeHost host{};
    host.width = kW;
    host.height = kH;
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    EXPECT_EQ(GuitarGame::Render(&host, &g), 1);
    V3D_EndFrame(0);
    const std::vector<uint32_t> px = glscene::ReadBackBuffer(kW, kH);
    auto at = [&](int x, int y) { return px[size_t(y * kW + x)]; };
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    // The strike line between the first two fret buttons (x -1.2): yellow; a little nearer, the board (white, no
    // picture loaded) shows.
    int x = 0, y = 0;
    Expected(-1.2, 0.0, 0.0, &x, &y);
    EXPECT_TRUE(glscene::Near(at(x, y), 0xFFFFFF00u, 24)) << std::hex << at(x, y) << " at " << std::dec << x << ","
                                                          << y;
    int nearX = 0, nearY = 0;
    Expected(-1.2, -0.3, 0.0, &nearX, &nearY);
    EXPECT_TRUE(glscene::Near(at(nearX, nearY), 0xFFFFFFFFu, 24)) << std::hex << at(nearX, nearY);
    // The note head's top centre (its height 0.35 scaled by 0.36): lit yellow, no blue; beside the lane, the board.
    Expected(0.0, 4.125, 0.35 * 0.36, &x, &y);
    const uint32_t head = at(x, y);
    EXPECT_GT(channel(head, 16), 120) << std::hex << head;
    EXPECT_GT(channel(head, 8), 120) << std::hex << head;
    EXPECT_LT(channel(head, 0), 90) << std::hex << head;
    Expected(0.6, 4.125, 0.0, &x, &y);
    EXPECT_TRUE(glscene::Near(at(x, y), 0xFFFFFFFFu, 24)) << std::hex << at(x, y);
    // A hit note gets no head.
    g.hit[0] = 1;
    V3D_BeginFrame(1, 1, 0);
    GuitarGame::Render(&host, &g);
    V3D_EndFrame(0);
    const std::vector<uint32_t> after = glscene::ReadBackBuffer(kW, kH);
    Expected(0.0, 4.125, 0.35 * 0.36, &x, &y);
    EXPECT_TRUE(glscene::Near(after[size_t(y * kW + x)], 0xFFFFFFFFu, 24)) << std::hex << after[size_t(y * kW + x)];
    song.file = SongFile{};
}

}  // namespace

namespace {

// The high-score table: the player's row (marked "*") lies on the green bar, at its fullest half-way through the
// bar's pulse; the rows around it do not.
TEST_F(GuitarOnOpenGL, TheMarkedHighScoreRowLiesOnTheGreenBar) {
    // The table's picture, a plain dark blue, behind the rows.
    GuitarGame::Shutdown();
    const std::vector<uint8_t> picture = tools::MakeDdsArgb(8, 8, false, [] {
        std::vector<uint8_t> t;
        for (int i = 0; i < 64; ++i)
            t.insert(t.end(), {0x60, 0x20, 0x20, 0xFF});
        return t;
    }());
    dir_.Write("guitar/highscore.dds", std::string(picture.begin(), picture.end()));
    ASSERT_TRUE(GuitarGame::Init());
    // The song played before on the same target left the board's depth there: the table is drawn over it.
    GuitarSong& song = GuitarGame::Song(0);
    song.file.tempoWord = 1000;
    song.file.tempos = {{0, 500.0f}};
    song.file.tracks[3] = {{2, 11000, 0}};
    GuitarInstance g;
    g.state = 9;
    g.song = 0;
    g.difficulty = 3;
    GuitarGame::SelectSong(g);
    g.songMusic = 7;
    FlashNativeHost host{};
    host.width = kW;
    host.height = kH;
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    EXPECT_EQ(GuitarGame::Render(&host, &g), 1);
    V3D_EndFrame(0);
    song.file = SongFile{};
    g.state = 16;
    g.runningTime = float(3.14159265358979 / 7.2);  // the bar's alpha at its top, 127
    g.highScores = {{"Axel", 900}, {"*Me", 500}, {"Mira", 100}};
    // The drawing before left the alpha test on with the reference the world's materials use: the bar, never more
    // than half opaque, is blended all the same, and the test comes back as it was.
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_GREATER);
    V3D_SetRenderState(gfx::RS_ALPHAREF, 128);
    V3D_BeginFrame(1, 0, 0);
    EXPECT_EQ(GuitarGame::Render(&host, &g), 1);
    V3D_EndFrame(0);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ALPHATESTENABLE), 1u);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    const std::vector<uint32_t> px = glscene::ReadBackBuffer(kW, kH);
    auto green = [](uint32_t c) {
        const int r = int((c >> 16) & 0xFF), gr = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        return gr > r + 40 && gr > b + 40;
    };
    // Down the left edge, clear of the names: one green band, a row high, where the second of the rows (ten rows
    // and 78 pixels above the bottom) stands.
    int top = -1, bottom = -1, bands = 0;
    for (int y = 0; y < kH; ++y) {
        if (!green(px[size_t(y * kW + 5)]))
            continue;
        if (bottom != y - 1 || top < 0) {
            ++bands;
            top = y;
        }
        bottom = y;
    }
    const int h = bottom - top + 1;
    EXPECT_EQ(bands, 1);
    EXPECT_GE(h, 10);
    EXPECT_NEAR(top, kH - 10 * h - 78 + h, 1) << "band " << top << " to " << bottom;
}

}  // namespace
}  // namespace minigame
