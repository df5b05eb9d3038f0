// The login window drawn on OpenGL (offscreen Mesa) with FreeType glyphs and read back: the background picture, the
// typed name, and the password shown only as stars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "render/matlib.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_screens.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

constexpr int kLoginW = 800, kLoginH = 600;
constexpr uint32_t kBackground = 0xFF2050A0u;

bool Near(uint32_t a, uint32_t b) {
    return glscene::Near(a, b);
}

// The pixels of a glyph's rectangle, row by row.
std::vector<uint32_t> Crop(const std::vector<uint32_t>& pixels, const Glyph* g) {
    std::vector<uint32_t> out;
    for (int y = g->absY; y < g->absY + g->height; ++y)
        for (int x = g->absX; x < g->absX + g->width; ++x)
            out.push_back(pixels[size_t(y * kLoginW + x)]);
    return out;
}

int Inked(const std::vector<uint32_t>& crop) {
    int n = 0;
    for (uint32_t p : crop)
        n += Near(p, kBackground) ? 0 : 1;
    return n;
}

class LoginOnOpenGL : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        ASSERT_EQ(V3D_CreateContext(0, 0, kLoginW, kLoginH, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
        ASSERT_TRUE(fonts::SelectBackend("freetype"));
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        ASSERT_NE(GlyphClass::GetDefaultFontFace(), nullptr) << "the default font needs FreeType and DejaVu";
        // The skin: a "background" picture of one colour.
        skin_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        texture_ = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        ASSERT_EQ(V3D_CreateTextureData(texture_, 2, 2, 1, 1), 1);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, nullptr), 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &kBackground, 4);
        V3D_UnlockTexture(texture_, 0, 0);
        V3DBITMAP* background = V3D_NewBitmap(texture_, 2, 2);
        ASSERT_TRUE(V3D_MatLib_Add(skin_, V3D_ML_BITMAPS, "background", background));
        GlyphClass::SetDefaultSkin(skin_);
        desktop_ = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop_);
        Glyph::Resize(desktop_, kLoginW, kLoginH);
        ResetLobbyActions();
        LobbyScreens().Reset();
        RegisterLobbyScreenFactories();
    }
    void TearDown() override {
        LobbyScreens().Reset();
        if (desktop_)
            Glyph::Free(desktop_);
        GlyphClass::SetDefaultSkin(nullptr);
        GlyphClass::UnregisterAll();
        V3D_MatLib_Free(skin_);
        if (texture_)
            V3D_ReleaseTexture(texture_);
        V3D_CloseAllFonts();
        V3D_Shutdown();
        gfx::SelectBackend(previous_.c_str());
        os::SetDebugSink(nullptr, nullptr);
    }
    std::vector<uint32_t> Frame() {
        Desktop::ProcessEvents();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        Desktop::Draw();
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kLoginW, kLoginH);
    }
    // The login window built on the desktop with its controls prepared; null when it cannot be.
    LoginScreen* ShowLogin() {
        bool created = false;
        auto* login = static_cast<LoginScreen*>(LobbyScreens().Create(LobbyScreenKind::kLogin, &created));
        if (!login || !(login->root = login->LoadResources(desktop_, 0)))
            return nullptr;
        Glyph::InsertChild(0, login->root, desktop_);
        login->PrepareControls("", false);
        return login;
    }
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            GlyphMessage m = MakeMessage(GM_CHARACTER, 0, 0, static_cast<unsigned char>(*c), 0);
            Desktop::PostEvent(desktop_, &m);
        }
        Desktop::ProcessEvents();
    }
    std::string previous_;
    Glyph* desktop_ = nullptr;
    V3DMATLIB* skin_ = nullptr;
    V3DTEXTURE* texture_ = nullptr;
};

TEST_F(LoginOnOpenGL, BackgroundTypedNameAndStarsOnlyInThePassword) {
    LoginScreen* login = ShowLogin();
    ASSERT_NE(login, nullptr);
    Type("pilot");
    ASSERT_TRUE(login->OnKey(9));
    Type("s3cret");
    Desktop::SetFocus(desktop_, nullptr);  // no caret in the pictures compared below
    Glyph* name = Glyph::FindChildById(login->root, 4);
    Glyph* password = Glyph::FindChildById(login->root, 5);
    ASSERT_EQ(name->width, password->width);
    ASSERT_EQ(name->height, password->height);

    const std::vector<uint32_t> typed = Frame();
    // The background picture fills the screen where no control is.
    for (const auto& p : {std::pair{5, 5}, std::pair{790, 10}, std::pair{400, 580}, std::pair{20, 300}})
        EXPECT_TRUE(Near(typed[size_t(p.second * kLoginW + p.first)], kBackground))
            << p.first << "," << p.second << " " << std::hex << typed[size_t(p.second * kLoginW + p.first)];
    const std::vector<uint32_t> nameTyped = Crop(typed, name);
    const std::vector<uint32_t> passwordTyped = Crop(typed, password);
    EXPECT_GT(Inked(nameTyped), 20);
    EXPECT_GT(Inked(passwordTyped), 20);

    // Each character drawn in a field, cut to its ink: the columns with ink split into characters, each cut to the
    // rows with ink. The glyphs' cells read back as 0 (their ink has the alpha), and cells of masked text are
    // placed at their own pitch and height: the ink alone is compared.
    auto characters = [&](const std::vector<uint32_t>& crop) {
        const int w = name->width, h = name->height;
        auto inked = [&](int x, int y) {
            const uint32_t p = crop[size_t(y * w + x)];
            return p != 0 && !Near(p, kBackground);
        };
        std::vector<std::vector<uint32_t>> out;
        for (int x = 0; x < w;) {
            auto columnInked = [&](int cx) {
                for (int y = 0; y < h; ++y)
                    if (inked(cx, y))
                        return true;
                return false;
            };
            if (!columnInked(x)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && columnInked(end))
                ++end;
            int top = h, bottom = -1;
            for (int y = 0; y < h; ++y)
                for (int cx = x; cx < end; ++cx)
                    if (inked(cx, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            std::vector<uint32_t> block;
            for (int y = top; y <= bottom; ++y)
                for (int cx = x; cx < end; ++cx)
                    block.push_back(crop[size_t(y * w + cx)]);
            block.push_back(uint32_t(end - x));  // the width, so that blocks of different shapes differ
            out.push_back(block);
            x = end;
        }
        return out;
    };
    // The password field shows six stars, each drawn as a star typed in a plain field; the name shows its letters.
    MLEdit::SetText(name, "*");
    const std::vector<std::vector<uint32_t>> star = characters(Crop(Frame(), name));
    ASSERT_EQ(star.size(), 1u);
    const std::vector<std::vector<uint32_t>> shown = characters(passwordTyped);
    ASSERT_EQ(shown.size(), 6u);
    for (const std::vector<uint32_t>& c : shown)
        EXPECT_EQ(c, star[0]);
    const std::vector<std::vector<uint32_t>> letters = characters(nameTyped);
    EXPECT_GE(letters.size(), 4u);
    for (const std::vector<uint32_t>& c : letters)
        EXPECT_NE(c, star[0]);
    MLEdit::SetText(name, "s3cret");
    EXPECT_NE(characters(Crop(Frame(), name)), shown);
    MLEdit::SetText(name, "pilot");
    EXPECT_EQ(Crop(Frame(), name), nameTyped);
}

}  // namespace

namespace {

// The labels as the client's frame draws them (alpha test passing anything above 0, the anisotropic filter the video
// settings may turn on for every stage): on the screen exactly the inked texels of each glyph's cell, no neighbour.
TEST_F(LoginOnOpenGL, LabelsShowTheirGlyphsTexelForTexel) {
    LoginScreen* login = ShowLogin();
    ASSERT_NE(login, nullptr);
    Desktop::SetFocus(desktop_, nullptr);
    Desktop::ProcessEvents();
    V3D_SetTextureFilter(0, 1);
    V3D_SetAnisotropy(16, 0);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    V3D_ApplyTextureFilter(0);
    V3D_SetRenderState(gfx::RS_ALPHAREF, 0);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_GREATER);
    Desktop::Draw();
    V3D_EndFrame(0);
    const std::vector<uint32_t> frame = glscene::ReadBackBuffer(kLoginW, kLoginH);
    V3D_SetAnisotropy(1, 0);
    V3D_SetTextureFilter(0, 0);

    // The ink the sheet holds for the label's characters: a hard-edged sheet keeps its coverage in the alpha bit.
    const char* text = "Username:";
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->antialiased, 0);
    ASSERT_EQ(font->texture->format->code, V3D_FMT_A1R5G5B5);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTextureRead(font->texture, 0, 0, &bits, &pitch), 1);
    int sheetInk = 0;
    for (const char* c = text; *c; ++c) {
        const V3DGLYPH& g = font->glyphs[uint8_t(*c)];
        const int left = int(g.sheetLeft * float(font->texture->width) + 0.5f);
        const int top = int(g.sheetTop * float(font->texture->height) + 0.5f);
        for (int y = top; y < top + g.cellHeight; ++y)
            for (int x = left; x < left + g.b; ++x) {
                uint16_t texel;
                std::memcpy(&texel, static_cast<uint8_t*>(bits) + y * pitch + x * 2, 2);
                sheetInk += texel >> 15;
            }
    }
    V3D_UnlockTexture(font->texture, 0, 0);
    ASSERT_GT(sheetInk, 30);

    const Glyph* label = Glyph::FindChildById(login->root, 2);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Inked(Crop(frame, label)), sheetInk);
}

}  // namespace
