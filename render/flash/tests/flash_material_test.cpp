// A material library's FLASH block over this layer (the recording device): the block's movie is a provider's movie
// with a render texture of the block's size, found by that texture; it starts paused, runs once the distance control
// lets it and is then drawn into its texture by the library's frame update; pointer input at a texture position
// reaches the provider; freeing the library destroys the movie, and a library freed after the layer went down
// touches nothing of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "render/flash/v3d_flash.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_2d.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

struct ScreenLog {
    int advanced = 0, drawn = 0;
    std::vector<std::string> messages;
};
ScreenLog g_screen;

intptr_t ScreenCreate(FlashMovie*, void*) {
    return 1;
}
int ScreenAdvance(FlashMovie*, intptr_t, float) {
    ++g_screen.advanced;
    return 1;
}
int ScreenDisplay(FlashMovie* m, intptr_t) {
    ++g_screen.drawn;
    V3D_FillRect(m->left, m->top, m->width, m->height, 200, 40, 40, 255);
    return 1;
}
void ScreenMessage(FlashMovie*, intptr_t, int message, int a, int b, int c, int) {
    g_screen.messages.push_back(std::to_string(message) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                                std::to_string(c));
}

class FlashMaterialTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        rtest::DeviceTest::SetUp();
        Open();
        VF_Init();
        V3D_MatLib_GlobalsInit();
        V3D_FlashInit(nullptr);
        V3D_FlashRegisterProvider("screen", ScreenCreate, nullptr, ScreenAdvance, ScreenDisplay, ScreenMessage);
        V3D_FlashInstallMaterialOwners(1);
        g_screen = ScreenLog{};
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
    }
    void TearDown() override {
        V3D_FlashInstallMaterialOwners(0);
        V3D_FlashShutdown();
        V3D_MatLib_GlobalsShutdown();
        rtest::DeviceTest::TearDown();
    }
    V3DMATLIB* Parse(const std::string& text) {
        tmp_.Write("screen.kxm", text);
        char error[512] = {};
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        V3DMATLIB* lib =
            V3D_MatLib_Parse("screen.kxm", nullptr, nullptr, error, sizeof error, argb, argb, argb, argb, nullptr);
        error_ = error;
        return lib;
    }
    static FlashMovie* First(V3DMATLIB* lib) {
        return lib && lib->flashMovies && lib->flashMovies->head
                   ? static_cast<FlashMovie*>(lib->flashMovies->head->data)
                   : nullptr;
    }
    os::TempDir tmp_{"zx_flash_material"};
    std::string error_;
};

TEST_F(FlashMaterialTest, TheBlocksMovieDrawsIntoItsTextureOnceTheDistanceControlLetsItRun) {
    V3DMATLIB* lib = Parse("FLASH screen {\n  FILE screen\n  SIZE (64,32)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    FlashMovie* movie = First(lib);
    ASSERT_EQ(V3D_FlashIsMovie(movie), 1);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 1);
    V3DTEXTURE* texture = V3D_FlashGetTexture(movie);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 64);
    EXPECT_EQ(texture->height, 32);
    EXPECT_EQ(V3D_MatLib_FindFlashByTexture(texture), movie);

    // Made paused: the frame update neither advances nor draws it.
    V3D_MatLib_RenderFlash(0.1f);
    EXPECT_EQ(g_screen.advanced, 0);
    EXPECT_EQ(g_screen.drawn, 0);
    // In range (the control's "play"): advanced and drawn into its own texture, the screen's target back after.
    V3D_MatLib_ControlFlash(lib, 0, nullptr);
    gfx::record::ClearLog();
    V3D_MatLib_RenderFlash(0.1f);
    EXPECT_EQ(g_screen.advanced, 1);
    EXPECT_EQ(g_screen.drawn, 1);
    EXPECT_GE(rtest::Find("SetRenderTarget"), 0);
    EXPECT_GT(rtest::Find("Draw"), rtest::Find("SetRenderTarget"));
    // Out of range again ("pause"): nothing more.
    V3D_MatLib_ControlFlash(lib, 1, nullptr);
    V3D_MatLib_RenderFlash(0.1f);
    EXPECT_EQ(g_screen.drawn, 1);

    V3D_MatLib_ControlFlash(lib, 0, nullptr);
    V3D_FlashMovieMouseDown(movie, 10, 20);
    V3D_FlashMovieMouseMove(movie, 11, 21);
    V3D_FlashMovieMouseUp(movie, -1, -1);
    // The pause it was made with, then the pointer at texture positions.
    EXPECT_EQ(g_screen.messages, (std::vector<std::string>{"6 0 0 0", "1 0 10 20", "0 0 11 21", "2 0 -1 -1"}));

    V3D_MatLib_Free(lib);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
    EXPECT_EQ(V3D_MatLib_FindFlashByTexture(texture), nullptr);
}

TEST_F(FlashMaterialTest, AMissingMovieFailsTheBlockAndALibraryFreedAfterTheLayerTouchesNothing) {
    EXPECT_EQ(Parse("FLASH screen {\n  FILE nothing\n}\n"), nullptr);
    EXPECT_NE(error_.find("nothing"), std::string::npos) << error_;

    V3DMATLIB* lib = Parse("FLASH screen {\n  FILE screen\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3D_FlashShutdown();   // every movie of the layer goes with it
    V3D_MatLib_Free(lib);  // its entry is no live movie any more: left alone
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
}

}  // namespace
