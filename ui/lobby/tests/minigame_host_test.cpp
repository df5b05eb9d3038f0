// Setting the mini-games up with the game interface: the dance and guitar games register with the Flash layer, a
// movie that hosts one makes an instance, and stopping ends both; without a device nothing is set up.
#include <gtest/gtest.h>

#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/flash/flash_components.h"
#include "render/flash/v3d_flash.h"
#include "render/v3d_device.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

TEST(MiniGameHostTest, BothGamesRegisterAndTheirMoviesHostThem) {
    const std::string previous = gfx::SelectedBackend();
    ASSERT_TRUE(gfx::SelectBackend("record"));
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_FlashInit(nullptr);
    StartMiniGames();
    EXPECT_TRUE(MiniGameIsSetUp("dance"));
    EXPECT_TRUE(MiniGameIsSetUp("guitar"));
    FlashNativeObject* dance = V3D_FlashFindNative("dance");
    ASSERT_NE(dance, nullptr);
    FlashNativeObject* guitar = V3D_FlashFindNative("guitar");
    ASSERT_NE(guitar, nullptr);
    StartMiniGames();  // once only
    EXPECT_EQ(V3D_FlashGetNativeCount(), 2);
    V3D_FlashRegisterNativeHostMovie("cabinet", "dance");
    FlashMovie* movie = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("cabinet"), 400, 300, 0.0f, 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(dance->instanceCount, 1);
    V3D_FlashRegisterNativeHostMovie("stage", "guitar");
    FlashMovie* stage = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("stage"), 400, 300, 0.0f, 0);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(guitar->instanceCount, 1);
    StopMiniGames();
    EXPECT_FALSE(MiniGameIsSetUp("dance"));
    EXPECT_FALSE(MiniGameIsSetUp("guitar"));
    EXPECT_EQ(V3D_FlashFindNative("dance"), nullptr);
    EXPECT_EQ(V3D_FlashFindNative("guitar"), nullptr);
    EXPECT_EQ(V3D_FlashGetNativeHost(movie)->instance, nullptr);  // the movies stay and host nothing
    EXPECT_EQ(V3D_FlashGetNativeHost(stage)->instance, nullptr);
    V3D_FlashShutdown();
    V3D_Shutdown();
    // Without a device there is no texture format: the game is not set up.
    V3D_FlashInit(nullptr);
    StartMiniGames();
    EXPECT_FALSE(MiniGameIsSetUp("dance"));
    EXPECT_FALSE(MiniGameIsSetUp("guitar"));
    EXPECT_EQ(V3D_FlashFindNative("dance"), nullptr);
    StopMiniGames();
    V3D_FlashShutdown();
    gfx::SelectBackend(previous.c_str());
}

}  // namespace
}  // namespace minigame
