// A two-room level drawn on OpenGL offscreen (Mesa's software rasteriser) from straight above: the lightmapped floor
// is the lightmap times its texture, the window blends over it in the second pass, the door moves with its offset,
// the shader path and the fixed-function stages give the same pixels, and freeing the level leaves no texture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/os/temp_dir.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"
#include "scene/visibility/v3d_view.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

using glscene::Near;

// A 4 x 4 TGA of one colour (A R G B), 32-bit.
std::string FlatTga(uint32_t argb) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < 16; ++i)
        for (int shift : {0, 8, 16, 24})
            texels.push_back(uint8_t(argb >> shift));
    const std::vector<uint8_t> file = tools::MakeTga(2, 32, 4, 4, true, texels);
    return std::string(file.begin(), file.end());
}

// a x b x scale per channel, clamped.
uint32_t Modulate(uint32_t a, uint32_t b, double scale = 1.0) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const double v = scale * double((a >> shift) & 0xFF) * double((b >> shift) & 0xFF) / 255.0 + 0.5;
        out |= uint32_t(std::min(v, 255.0)) << shift;
    }
    return out;
}

// Opaque stage textures are 16-bit (5, 6, 5): these colours are exact in it.
constexpr uint32_t kLightmap = 0xFFC08040u;  // red 192, green 128, blue 64
constexpr uint32_t kFloor = 0xFFC66531u;
constexpr uint32_t kDoor = 0xFF3165A5u;
constexpr uint32_t kGlass = 0x800000FFu;  // blue, half transparent

class LevelGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(glscene::kSize, glscene::kSize);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        VF_Init();
        V3D_ResetLevelRenderSettings();
        V3D_SetLightmapQuality(2);
        folder_ = std::make_unique<os::TempDir>("zx_level_gl");
        VF_PushPath((folder_->path() + "/").c_str(), nullptr);
        previous_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);  // the scripts are listed from the working folder

        // Above the origin looking straight down: the floor (z 0) fills the view, x running up the screen.
        camera_ = V3D_CreateCamera();
        V3D_SetCameraKind(camera_, 2);
        V3D_SetCameraSize(camera_, glscene::kSize, glscene::kSize);
        V3D_SetCameraFov(camera_, 900, 900, 1, 100);
        V3D_SetCameraPosition(camera_, 0, 0, 10);
        V3D_SetCameraAnglesI(camera_, 0, -900, 0);
        V3D_UpdateCamera(camera_);
    }
    void TearDown() override {
        V3D_FreeLevel(level_);
        V3D_FreeLevelPrograms();
        V3D_DestroyLevelIndexBuffer();
        V3D_DestroyCamera(camera_);
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        RestoreBackend();
    }

    // Room one: the floor, a door in it; room two: a window above the floor's far side.
    void Build() {
        folder_->Write("scripts/rooms.shader",
                       "textures/room/floor\n{\n{\nmap $lightmap\n}\n{\nmap textures/room/floor.tga\n"
                       "blendfunc gl_dst_color gl_zero\n}\n}\n"
                       "textures/room/window\n{\n// GLASS\n{\nmap textures/room/glass.tga\nblendfunc blend\n}\n}\n");
        folder_->Write("textures/room/floor.tga", FlatTga(kFloor));
        folder_->Write("textures/room/glass.tga", FlatTga(kGlass));
        folder_->Write("textures/room/door.tga", FlatTga(kDoor));
        levelwriter::Level l;
        l.shaderRefs = {levelwriter::Ref("textures/room/floor"), levelwriter::Ref("textures/room/window"),
                        levelwriter::Ref("textures/room/door")};
        l.lightmaps.push_back(levelwriter::FlatLightmap(0x40, 0x80, 0xC0));
        levelwriter::AddQuad(&l, 0, 0, -20, -20, 20, 20, 0);
        levelwriter::AddQuad(&l, 1, 0, 2, -20, 20, 20, 1);
        const int door = levelwriter::AddQuad(&l, 2, 0, -8, -20, -4, 20, 0.5f, 0);
        V3DDOOR d = levelwriter::Door(door, 1);
        const float box[6] = {-8, -20, 0.5f, -4, 20, 0.5f};
        std::copy(box, box + 6, d.box);
        d.clusters[0] = d.clusters[1] = 0;
        l.doors.push_back(d);
        levelwriter::AddSingleCluster(&l);
        l.fragments[0].surfaceCount = 2;  // the door is drawn as a door
        folder_->Write("maps/rooms.ilv", levelwriter::Ilv(l));
        texturesBefore_ = V3D_GetTextureCount();
        level_ = V3D_LoadLevel("maps/rooms.bsp", nullptr, 1.0f, 0, nullptr);
        ASSERT_NE(level_, nullptr);
        V3D_SetupLevelShaders(level_, nullptr, nullptr);
        ASSERT_TRUE(level_->shaders[1].flags & V3D_SHF_GLASS);
        placement_.surfaceLinks.assign(level_->surfaces.size(), -1);
        placement_.doorStates.assign(level_->doors.size(), V3DDOORSTATE{});
        placement_.visibleClusters.assign(8, 1);
    }

    // One frame: the first pass, and the second when asked; the back buffer read after it.
    std::vector<uint32_t> Frame(bool pass2) {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_DrawInteriorLevel(level_, &placement_, camera_, 0.0f, 0);
        if (pass2)
            V3D_DrawInteriorLevelPass2(level_, &placement_, camera_, 0.0f);
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer();
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, int row) {
        return pixels[size_t(row * glscene::kSize + 16)];
    }

    std::unique_ptr<os::TempDir> folder_;
    std::string previous_;
    V3DCAMERA* camera_ = nullptr;
    V3DLEVEL* level_ = nullptr;
    V3DLEVELINST placement_;
    int texturesBefore_ = 0;
};

// Rows of the 32 x 32 view: 4 looks through the window (x about 6.5), 20 at bare floor (x about -2.8), 27 at the
// door (x about -6.8).
constexpr int kWindowRow = 4, kFloorRow = 20, kDoorRow = 27;

TEST_F(LevelGLTest, TwoRoomsDrawTheSameOnBothPaths) {
    Build();
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t floor = Modulate(kLightmap, kFloor);
    // The door's shader is the default lightmapped one, which doubles.
    const uint32_t door = Modulate(kLightmap, kDoor, 2.0);
    const uint32_t window = glscene::Mix(kGlass | 0xFF000000u, floor, 128.0 / 255.0);
    for (const bool shaders : {false, true}) {
        SCOPED_TRACE(shaders ? "shader path" : "fixed function");
        if (shaders)
            V3D_EnableLevelShaders();
        else
            V3D_DisableLevelShaders();
        placement_.doorStates[0].offset[0] = 0;
        // The opaque pass: the floor under the window, the door in place.
        std::vector<uint32_t> pixels = Frame(false);
        EXPECT_TRUE(Near(At(pixels, kFloorRow), floor, 3));
        EXPECT_TRUE(Near(At(pixels, kWindowRow), floor, 3));
        EXPECT_TRUE(Near(At(pixels, kDoorRow), door, 3));
        // The second pass blends the window over it.
        pixels = Frame(true);
        EXPECT_TRUE(Near(At(pixels, kWindowRow), window, 3));
        EXPECT_TRUE(Near(At(pixels, kFloorRow), floor, 3));
        // The door moved 20 units back along x: its old place shows the floor.
        placement_.doorStates[0].offset[0] = -20;
        pixels = Frame(true);
        EXPECT_TRUE(Near(At(pixels, kDoorRow), floor, 3));
    }
    V3D_FreeLevel(level_);
    level_ = nullptr;
    EXPECT_EQ(V3D_GetTextureCount(), texturesBefore_);
}

}  // namespace
