// A View holding a tiled checker Picture behind a word-wrapped String with a link, drawn by Desktop::Draw on the
// OpenGL backend (headless) with FreeType glyphs, read back, scrolled, and pressed through the desktop's input queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/gl_readback.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "render/matlib.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"

// Builds one desktop tree on an offscreen GL context and checks it by its pixels and by a
// callback. The fixture brings up graphics, fonts and glyph classes in that order, takes them down
// in reverse, and its frame helper turns the current desktop into a pixel vector. The single test
// compares such vectors: the first against the known checker and the String's own runs, the
// second, after a scroll, against the first. The link's position found in the first frame, moved
// by the scroll, then aims the press whose value lands in a global.
ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

constexpr int kScreenW = 128, kScreenH = 160;
// Red, green / blue, white.
const uint32_t kChecker[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// Zero until OnLink stores the link's value, so the final check for 7 also proves that the
// callback ran.
int g_pressed = 0;
void OnLink(Glyph*, intptr_t value) {
    g_pressed = int(value);
}

class GLWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        // Saved before the switch to "gl" so that TearDown can put the earlier backend back.
        previous_ = gfx::SelectedBackend();
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        ASSERT_EQ(V3D_CreateContext(0, 0, kScreenW, kScreenH, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
        ASSERT_TRUE(fonts::SelectBackend("freetype"));
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        ASSERT_NE(GlyphClass::GetDefaultFontFace(), nullptr) << "the default font needs FreeType and DejaVu";
    }
    // Runs even when an ASSERT ended SetUp or the test early, hence the null checks. The glyph
    // tree goes first because the Picture in it uses bitmap_, which in turn was made from
    // texture_.
    void TearDown() override {
        if (desktop_)
            Glyph::Free(desktop_);
        GlyphClass::UnregisterAll();
        if (bitmap_)
            V3D_FreeBitmap(bitmap_);
        if (texture_)
            V3D_ReleaseTexture(texture_);
        V3D_CloseAllFonts();
        V3D_Shutdown();
        gfx::SelectBackend(previous_.c_str());
        os::SetDebugSink(nullptr, nullptr);
    }
    // Clears to black, so a pixel with any colour in it was drawn by the desktop; the text check
    // relies on this.
    std::vector<uint32_t> Frame() {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        Desktop::Draw();
        V3D_EndFrame(0);
        return wtest::ReadBackBuffer(kScreenW, kScreenH);
    }
    std::string previous_;
    Glyph* desktop_ = nullptr;
    V3DTEXTURE* texture_ = nullptr;
    V3DBITMAP* bitmap_ = nullptr;
};

TEST_F(GLWidgetsTest, ViewWithCheckerAndLinkedTextDrawsScrollsAndClicks) {
    desktop_ = Glyph::Create(DesktopClassId, nullptr);
    // Desktop::Draw takes no desktop argument, so the one to draw is made current beforehand.
    Desktop::SetCurrent(desktop_);
    Glyph::Resize(desktop_, kScreenW, kScreenH);
    Glyph* view = Glyph::Create(ViewClassId, nullptr);
    Glyph::Resize(view, kScreenW, kScreenH);
    Glyph::AppendChild(view, desktop_);

    texture_ = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_EQ(V3D_CreateTextureData(texture_, 2, 2, 1, 1), 1);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, nullptr), 1);
    for (int y = 0; y < 2; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * pitch, &kChecker[y * 2], 8);
    V3D_UnlockTexture(texture_, 0, 0);
    bitmap_ = V3D_NewBitmap(texture_, 2, 2);
    Glyph* picture = Glyph::Create(PictureClassId, nullptr);
    Glyph::Move(picture, 0, 60);
    // Covers rows 60 to 79. At x 7, y 61 the expected texel is (1 % 2) * 2 + 7 % 2 = 3, white; the
    // odd step of 7 in x samples both columns.
    Glyph::Resize(picture, kScreenW, 20);
    Picture::SetTiled(picture, 1);
    Picture::SetPicture(picture, bitmap_);
    View::AppendChild(picture, view);

    Glyph* text = String::CreateWithText("plain words ");
    String::SetColor(text, 255, 255, 255, 255);
    String::InsertLink(text, String::GetLength(text), "linked", OnLink, 7);
    // Set again once the link is in, since the underline check expects white.
    String::SetColor(text, 255, 255, 255, 255);
    String::SetLinkUnderline(text, 1);
    String::SetWordWrap(text, 1);
    Glyph::Move(text, 4, 90);
    // Narrow enough to force a wrap, which the line count below confirms.
    Glyph::Resize(text, 60, 0);
    View::AppendChild(text, view);
    ASSERT_GE(String::GetLineCount(text), 2);

    const std::vector<uint32_t> before = Frame();
    // The checker: tiled 2 x 2 from the picture's corner.
    for (int y = 60; y < 80; ++y)
        for (int x = 0; x < kScreenW; x += 7)
            ASSERT_TRUE(
                wtest::NearRgbChannels(before[size_t(y * kScreenW + x)], kChecker[((y - 60) % 2) * 2 + x % 2], 2))
                << x << "," << y << " " << std::hex << before[size_t(y * kScreenW + x)];

    // Text only inside the line boxes: each line from the String's left edge, as wide as its characters measure.
    V3DFONT* face = GlyphClass::GetDefaultFontFace();
    const int32_t lh = face->lineHeight;
    int32_t count = 0;
    const StringRun* runs = String::GetRuns(text, &count);
    // One half-open character range per line. Run lines count from 1 and run ends are inclusive,
    // so a filled range has a second of at least 1 and 0 marks one not yet started.
    std::vector<std::pair<int, int>> boxes(size_t(String::GetLineCount(text)), {0, 0});
    const char* t = String::GetText(text);
    for (int32_t i = 0; i < count; ++i) {
        auto& box = boxes[size_t(runs[i].line - 1)];
        if (box.second == 0)
            box.first = runs[i].start;
        box.second = runs[i].end + 1;
    }
    int inked = 0;
    for (int y = 82; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            if ((before[size_t(y * kScreenW + x)] & 0xFFFFFF) == 0)
                continue;
            ++inked;
            const int line = (y - 90) / lh;
            ASSERT_TRUE(y >= 90 && line < int(boxes.size())) << x << "," << y;
            const std::string s(t + boxes[size_t(line)].first,
                                size_t(boxes[size_t(line)].second - boxes[size_t(line)].first));
            ASSERT_LT(x, 4 + V3D_GetStringWidth(s.c_str(), face)) << x << "," << y;
            ASSERT_GE(x, 4) << x << "," << y;
        }
    // Without this, a frame with no text at all would pass the loop.
    EXPECT_GT(inked, 20);
    // The underline of the link runs on its line at the ascent + 1, from its first character.
    const StringRun* linkRun = nullptr;
    // Keeps the last run that starts inside the link, should wrapping split it.
    for (int32_t i = 0; i < count; ++i)
        if (String::FindLinkAt(text, runs[i].start))
            linkRun = &runs[i];
    ASSERT_NE(linkRun, nullptr);
    const int uy = 90 + linkRun->y + linkRun->lineAscent + 1;
    const int ux = 4 + linkRun->x + 1;
    EXPECT_TRUE(wtest::NearRgbChannels(before[size_t(uy * kScreenW + ux)], 0xFFFFFFFFu, 2))
        << std::hex << before[size_t(uy * kScreenW + ux)];

    // Scrolled up by 50: the same picture 50 pixels higher.
    View::ScrollBy(view, -50, 0);
    const std::vector<uint32_t> after = Frame();
    int differ = 0;
    // Only 110 rows have a counterpart: row 10 now must match old row 60, the checker's top.
    for (int y = 0; y + 50 < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            differ +=
                !wtest::NearRgbChannels(after[size_t(y * kScreenW + x)], before[size_t((y + 50) * kScreenW + x)], 2);
    EXPECT_EQ(differ, 0);

    // A press on the link, through the desktop's input queue, calls its callback.
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, ux + 1, 90 - 50 + linkRun->y + 2, 0, 0, 0, 1);
    Desktop::PostEvent(desktop_, &press);
    GlyphMessage release = MakeMessage(GM_BUTTON_UP, 0, ux + 1, 90 - 50 + linkRun->y + 2, 0, 0, 0, 1);
    Desktop::PostEvent(desktop_, &release);
    Desktop::ProcessEvents();
    EXPECT_EQ(g_pressed, 7);
}

}  // namespace
