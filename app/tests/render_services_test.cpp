// The renderer's start-up registrations: the maths drawing hooks, the cursor hooks and the key-text glyph width.
#include <gtest/gtest.h>

#include "app/app_services.h"
#include "app/keymap.h"
#include "app/render_services.h"
#include "math/draw_hooks.h"
#include "render/v3d_font.h"

namespace {

V3DFONT g_font;

TEST(RenderServices, RegistrationFillsTheDrawingEntriesAndKeepsTheViewsOwn) {
    ResetAppServices();
    V3DMATHDRAWHOOKS view{};
    view.GetFarDistance = [](const V3DCAMERA*) { return 7.0f; };
    V3D_SetMathDrawHooks(&view);
    RegisterRenderServices([] { return &g_font; });
    const V3DMATHDRAWHOOKS& hooks = V3D_GetMathDrawHooks();
    for (bool set : {hooks.CreateTexture != nullptr, hooks.LockTexture != nullptr, hooks.UnlockTexture != nullptr,
                     hooks.DrawSprite != nullptr, hooks.DrawTexturedQuad != nullptr, hooks.SetTexture != nullptr,
                     hooks.DrawLine3D != nullptr})
        EXPECT_TRUE(set);
    ASSERT_NE(hooks.GetFarDistance, nullptr);
    EXPECT_EQ(hooks.GetFarDistance(nullptr), 7.0f);
    EXPECT_EQ(hooks.GetPickRay, nullptr);
    EXPECT_NE(Cursors().createCursor, nullptr);
    EXPECT_NE(Cursors().drawSprite, nullptr);
    EXPECT_NE(Cursors().setRenderState, nullptr);
    // Without a device the hooks answer with nothing rather than crash.
    EXPECT_EQ(hooks.CreateTexture(4, 4), nullptr);
    const int rect[4] = {0, 0, 8, 8};
    EXPECT_EQ(Cursors().createCursor(nullptr, rect, 0, 0), nullptr);
    V3D_SetMathDrawHooks(nullptr);
    ResetAppServices();
}

TEST(RenderServices, KeyTextIsCutByTheFontsGlyphWidths) {
    g_font = V3DFONT{};
    for (V3DGLYPH& g : g_font.glyphs)
        g = V3DGLYPH{1, 1, 6, 10, 0, 0, 0, 0};  // 8 pixels a glyph: four fit in 34, five do not
    RegisterRenderServices([] { return &g_font; });
    KeyMap keys;
    keys.RegisterAction(1, "Forward", "Movement", nullptr, nullptr);
    keys.BindUser(1, 0x25, kKeyModShift | kKeyModCtrl);  // "S+C+LAw"
    char buffer[16];
    EXPECT_TRUE(GetActionShortKeyText(buffer, 1));
    EXPECT_STREQ(buffer, "S+C+");                                  // four glyphs of 8 pixels fit in 34, five do not
    RegisterRenderServices([]() -> V3DFONT* { return nullptr; });  // no font: every glyph measures 0
    EXPECT_TRUE(GetActionShortKeyText(buffer, 1));
    EXPECT_STREQ(buffer, "S+C+LAw");
    SetKeyTextGlyphWidth(nullptr);
    V3D_SetMathDrawHooks(nullptr);
    ResetAppServices();
}

}  // namespace
