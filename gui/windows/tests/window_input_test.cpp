// Game windows driven only by input posted to the desktop on a stepped clock: a window dragged by its title onto
// another joins its group.
#include <cstring>

#include "gui/widgets/frame.h"
#include "gui/windows/tests/windows_fixture.h"
#include "render/v3d_texture.h"

namespace {

class WindowInputTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // Opaque skin texels, so that the frame pieces take the pointer.
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        ASSERT_EQ(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, &slice), 1);
        std::memset(bits, 0xFF, size_t(pitch) * wtest::kSkinTextureSize);
        V3D_UnlockTexture(texture_, 0, 0);
        // The pointer the windows read is the one the desktop saw last.
        Services().pointerPosition = [](int32_t* x, int32_t* y) {
            DesktopData* d = Desktop::GetData(Desktop::GetCurrent());
            *x = d ? d->pointerX : 0;
            *y = d ? d->pointerY : 0;
        };
    }
    void Send(int code, int x, int y, intptr_t button = 1) {
        Post(code, x, y, 0, button);
        Frame(20);
    }
};

TEST_F(WindowInputTest, DraggingAWindowByItsTitleOntoAnotherJoinsItsGroup) {
    GameWindow* a = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 200, 100, "Alpha", true);
    GameWindow* b = Build(GWF_TITLED | GWF_CLOSE, 400, 300, 200, 100, "Beta", true);
    Glyph* top = ::Frame::GetPiece(b->glyph, FP_TOP);
    const int32_t px = b->glyph->x + top->x + 40, py = b->glyph->y + top->y + 5;
    Send(GM_POINTER_MOVE, px, py, 0);
    Send(GM_BUTTON_DOWN, px, py);
    for (int step = 1; step <= 10; ++step)
        Send(GM_POINTER_MOVE, px - 30 * step, py - 20 * step);
    Send(GM_BUTTON_UP, px - 300, py - 200);
    EXPECT_EQ(b->glyph->x, 100);
    EXPECT_EQ(b->glyph->y, 100);
    ASSERT_NE(a->leader, nullptr);
    EXPECT_EQ(a->leader, b->leader);
    GameWindow* leader = a->leader;
    ASSERT_NE(leader->tabs, nullptr);
    EXPECT_EQ(leader->tabs->count, 2);
}

}  // namespace
