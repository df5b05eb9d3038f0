// Patrol paths in a game world on OpenGL (offscreen Mesa): a looped spline path and a straight path crossing it are
// written to one Pathing Data file and read back, their crossing found; the loop is handed to a world NPC, whose
// patrol path manager (made by the shell's entries) holds an equal copy and the parameter; the loop's debug band is
// drawn from above and read back at a quarter of the way round and at the crossing; removing the NPC frees the manager.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/owner_hooks.h"
#include "app/world_hooks.h"
#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/paths/ppm.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/tests/view_test_support.h"

namespace {

using velmora::math::DVec3;

constexpr int kPatrolPictureSize = 256;
constexpr uint32_t kBandColour = 0x00FF00;  // green: no red and no blue of its own

class PatrolPathGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kPatrolPictureSize, kPatrolPictureSize);
        if (HasFatalFailure())
            return;
        ResetOwnerHooks();
        ResetEntityLinks();
        RegisterWorldHooks();
        PathSplineLockCreate();
    }
    void TearDown() override {
        PathSplineLockDestroy();
        ResetEntityLinks();
        // The drawn spheres started the model pass: its programs and shader types go with the device.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_Shutdown();
        RestoreBackend();
    }
    static void Add(PPath& path, const DVec3& at, double tension) {
        path.WriteLock();
        path.AddPoint(at, 0, 100, tension, 0, -1, false);
    }
    // The pixel under a world position.
    static uint32_t PixelAt(const std::vector<uint32_t>& pixels, const V3DCAMERA* camera, const DVec3& p) {
        const double at[3] = {p.x, p.y, p.z};
        float screen[4] = {};
        EXPECT_EQ(V3D_ProjectPointD(camera, at, screen), 1);
        const int x = int(screen[0]), y = int(screen[1]);
        EXPECT_TRUE(x >= 0 && x < kPatrolPictureSize && y >= 0 && y < kPatrolPictureSize) << x << "," << y;
        if (x < 0 || x >= kPatrolPictureSize || y < 0 || y >= kPatrolPictureSize)
            return 0;
        return pixels[size_t(y * kPatrolPictureSize + x)];
    }
};

TEST_F(PatrolPathGLTest, LoopFromAFileGuidesAnNpcAndIsDrawnWithItsCrossing) {
    // A loop round a 2000 square and a straight path crossing it at the loop's corner (2000, 0).
    PPath loop, cross;
    loop.ID = 1;
    cross.ID = 2;
    loop.SetName("square round");
    for (const DVec3& p : {DVec3(0, 0, 0), DVec3(2000, 0, 0), DVec3(2000, 2000, 0), DVec3(0, 2000, 0)})
        Add(loop, p, 0.3);
    for (const DVec3& p : {DVec3(3000, -1000, 0), DVec3(2000, 0, 0), DVec3(1000, 1000, 0)})
        Add(cross, p, 1.0);
    ASSERT_EQ(loop.Build(true), 1);
    ASSERT_EQ(cross.Build(false), 1);

    os::TempDir dir("zx_patrol_gl");
    const std::string file = dir / "paths.pdf";
    VFFILE* out = VF_Open(nullptr, file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(loop.Serialize(out, false, true));
    EXPECT_TRUE(cross.Serialize(out, false, true));
    VF_Close(out);
    PPath loopBack, crossBack;
    VFFILE* in = VF_Open(nullptr, file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(loopBack.Serialize(in, true, true));
    EXPECT_TRUE(crossBack.Serialize(in, true, true));
    VF_Close(in);
    ASSERT_TRUE(loopBack.IsLoop());
    ASSERT_EQ(loopBack.Build(true), 1);
    ASSERT_EQ(crossBack.Build(false), 1);
    EXPECT_EQ(loopBack.FindIntersections(&crossBack, 0), 1);
    PathIntersect onLoop, onCross;
    ASSERT_TRUE(loopBack.GetPathIntersect(0, &onLoop));
    ASSERT_TRUE(crossBack.GetPathIntersect(0, &onCross));
    EXPECT_EQ(onLoop.PathID, 2u);
    EXPECT_EQ(onLoop.MyPoint, 1);
    EXPECT_EQ(onCross.PathID, 1u);
    EXPECT_EQ(onCross.MyPoint, 1);
    EXPECT_TRUE(loopBack.GetPointPtr(1)->IsIntersection());

    // The NPC keeps its own copy through the shell's patrol manager.
    GameWorld world;
    SetGameWorld(&world);
    auto* npc = new Actor(UID{5, 0xA0000001u}, kEntityCharacter, true);
    world.characters.Add(npc);
    npc->SetPatrolPath(&loopBack);
    auto* manager = static_cast<PPM*>(npc->patrolPath);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->Path().IsEqual(loopBack));
    EXPECT_EQ(manager->GetParameter(), 80);
    npc->SetPatrolParameter(33);
    EXPECT_EQ(manager->GetParameter(), 33);
    DVec3 quarter;
    manager->Path().GetPositionAtDistance(manager->Path().GetTotalLength() / 4, 0, &quarter, nullptr, nullptr);

    // Seen from 4000 above the square's centre, the band and the spheres drawn over black.
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera(
        vtest::PerspectiveCamera(kPatrolPictureSize, kPatrolPictureSize, 900, 900, 10, 20000));
    V3D_SetCameraPositionD(camera.get(), 1000, 1000, 4000);
    V3D_SetCameraDirection(camera.get(), 0, 0.001f, -1);
    V3DPRIM* prim = V3D_PrimCreate(camera.get());
    ASSERT_NE(prim, nullptr);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    V3D_SetProjectionMatrix(&camera->proj);
    loopBack.DebugDraw(camera.get(), 1, kBandColour, nullptr, false, prim);
    // The spheres are models: the frame's render queue draws them.
    V3D_RenderQueueFlush(camera.get());
    V3D_FlushBatch();
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kPatrolPictureSize, kPatrolPictureSize);
    V3D_EndFrame(0);
    V3D_PrimDestroy(prim);

    const uint32_t band = PixelAt(pixels, camera.get(), quarter);
    EXPECT_GT((band >> 8) & 0xFF, 0x20u) << std::hex << band << " green of the band";
    EXPECT_EQ((band >> 16) & 0xFF, 0u) << std::hex << band;
    EXPECT_EQ(band & 0xFF, 0u) << std::hex << band;
    const uint32_t crossing = PixelAt(pixels, camera.get(), loopBack.GetPointPtr(1)->Position);
    EXPECT_GT(crossing & 0xFF, 0x10u) << std::hex << crossing << " the white sphere's blue";
    EXPECT_GT((crossing >> 16) & 0xFF, 0x10u) << std::hex << crossing;
    // Far from the path the clear colour shows.
    EXPECT_EQ(PixelAt(pixels, camera.get(), DVec3(1000, 1000, 0)) & 0xFFFFFF, 0u);

    // Removing the NPC frees its manager (the leak check of the sanitizer build sees any left).
    world.RemoveCharacter(npc);
    SetGameWorld(nullptr);
}

}  // namespace
