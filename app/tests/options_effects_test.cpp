// The options window's controls in the program: after a player's change on the real window, what the renderer, the
// terrain, the trees, the light manager and the colour grading hold; the world settings the settings files save and
// restore (fog, the automatic sky time, the answers without a world).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/options_wiring.h"
#include "app/settings.h"
#include "app/startup.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_trees.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "render/shaders/post/colour_adjust.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"
#include "ui/lobby/options_wnd.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

Glyph* g_desktop = nullptr;

class OptionsEffectsTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        ResetSettingsState();
        SetAppObject(&app_);
        app_.terrain = &terrain_;
        terrain_.detailFactor = 1.0f;
        ASSERT_EQ(V3D_LightInit(), 1);
        lights_ = V3D_CreateLightManager();
        V3D_SetLightManager(lights_);
        g_desktop = desktop_;
        UiShell().desktop = [] { return g_desktop; };
        RegisterOptionsWiring();
        g_videoSettings.distance[2] = 100;
        g_videoSettings.textureRange = 1;
        g_videoSettings.terrain = 1;
    }
    void TearDown() override {
        FreeAllTooltips();
        GameWindow::DestroyAllWindows();
        OptionsHooks() = OptionsLinks{};
        OptionsSettings() = OptionsStore{};
        OptionsWnd::ResetFamily();
        UiShell() = UiShellLinks{};
        UiWindows().SetFactory(UiWin::kOptions, nullptr);
        V3D_SetTextureStreamDistance(V3D_TEXSTREAM_DEFAULT_DISTANCE);
        PostFX_ResetColourAdjust();
        V3D_FreeLightManager(lights_);
        V3D_LightShutdown();
        ResetSettingsState();
        SetAppObject(nullptr);
        gwtest::WindowTest::TearDown();
    }

    OptionsWnd* Open() {
        UiWindowRequest request;
        auto* w = dynamic_cast<OptionsWnd*>(UiWindows().Make(UiWin::kOptions, request));
        EXPECT_NE(w, nullptr);
        if (w)
            w->Show(true, false);
        return w;
    }
    // The control placed right after the String of that text (a combo box or a slider).
    static Glyph* AfterLabel(Glyph* page, const char* text) {
        for (int32_t i = 0; i + 1 < Glyph::GetChildCount(page); ++i) {
            Glyph* g = Glyph::GetChild(page, i);
            StringData* s = Glyph::IsOfClass(StringClassId, g) ? String::Data(g) : nullptr;
            if (s && s->text && std::string(s->text) == text)
                return Glyph::GetChild(page, i + 1);
        }
        return nullptr;
    }

    AppObject app_;
    V3DTERRAIN terrain_{};
    V3DLIGHTMAN* lights_ = nullptr;
};

TEST_F(OptionsEffectsTest, GraphicsControlsReachTheEngine) {
    OptionsWnd* w = Open();
    ASSERT_NE(w, nullptr);
    static V3DTERRAIN* s_terrain;
    s_terrain = &terrain_;
    const struct Row {
        const char* control;
        bool slider;
        int32_t value;
        float (*read)();
        float expected;
    } rows[] = {
        {"Texture Range:", false, 3, [] { return V3D_GetTextureStreamDistance(); }, 6500},
        {"Texture Range:", false, 0, [] { return Resources().textureRange; }, 3000},
        {"Terrain Quality:", false, 3, [] { return V3D_GetTerrainDetailFactor(s_terrain); }, 2.5f},
        {"Terrain Quality:", false, 0, [] { return V3D_GetTerrainDetailFactor(s_terrain); }, 0.75f},
        {"Trees Distance:", true, 60, [] { return V3D_GetTreeMaxRange(); }, 30000},
        {"Trees Distance:", true, 60, [] { return float(g_videoSettings.distance[2]); }, 60},
        {"Dynamic Lights:", true, 5, [] { return float(V3D_GetMaxObjectLights(nullptr)); }, 5},
        // Without the player's light no light need stay.
        {"Dynamic Lights:", true, 0, [] { return float(V3D_GetMaxObjectLights(nullptr)); }, 0},
    };
    for (const Row& r : rows) {
        Glyph* control = AfterLabel(w->Page(0), r.control);
        ASSERT_NE(control, nullptr) << r.control;
        intptr_t args[16] = {0, GlyphArg(control), r.value};
        if (r.slider) {
            ScrollBar::SetValue(control, r.value);
            w->OnEvent(w->client, GM_SCROLL_VALUE, args);
        } else {
            ListBox::SetRowSelectedQuiet(Combobox::GetListBox(control), r.value, 1);
            w->OnEvent(w->client, GM_SELECTION_CHANGED, args);
        }
        EXPECT_FLOAT_EQ(r.read(), r.expected) << r.control << " " << r.value;
    }
}

TEST_F(OptionsEffectsTest, ColourAdjustmentStartsFromTheGradingAndAppliesAllFive) {
    float values[5] = {};
    ASSERT_NE(OptionsHooks().colourAdjustment, nullptr);
    OptionsHooks().colourAdjustment(values);
    EXPECT_EQ(std::vector<float>(values, values + 5), (std::vector<float>{0, 100, 100, 100, 0}));
    const float applied[5] = {0, 100, 100, 100, 40};
    OptionsHooks().setColourAdjustment(applied);
    EXPECT_FLOAT_EQ(g_colourState.sepiaParams[3], 0.4f);
}

TEST_F(OptionsEffectsTest, WorldSettingsWithoutAWorld) {
    SettingsHooks& s = SettingsServices();
    // The fog densities are kept for the next scene, each without touching the other.
    float outdoor = 0, indoor = 0;
    V3D_GetStoredFogDensities(&outdoor, &indoor);
    s.setFogDensity(0.0002f);
    s.setFogDensityIndoors(0.003f);
    float nowOutdoor = 0, nowIndoor = 0;
    V3D_GetStoredFogDensities(&nowOutdoor, &nowIndoor);
    EXPECT_FLOAT_EQ(nowOutdoor, 0.0002f);
    EXPECT_FLOAT_EQ(nowIndoor, 0.003f);
    V3D_SetStoredFogDensities(outdoor, indoor);

    // The UI manager's time presets stop the automatic time of day.
    ASSERT_NE(UiShell().setAutoSkyTime, nullptr);
    UiShell().setAutoSkyTime(0.0f);
    EXPECT_EQ(app_.timeOfDayRate, 0);

    // Without a world there is no scene view, no view distances and no main window to ask.
    int horizontal = -1, vertical = -1, width = 0, height = 0;
    uint8_t distances[2] = {};
    EXPECT_FALSE(s.sceneViewMargins(&horizontal, &vertical));
    EXPECT_FALSE(s.worldViewDistances(distances));
    EXPECT_FALSE(s.mainWindowSize(&width, &height));
    // A restored pair of distances reaches the world's own values (the actor and object distances).
    const uint8_t restored[2] = {45, 70};
    s.setWorldViewDistances(restored);
    EXPECT_EQ(g_videoSettings.distance[0], 45);
    EXPECT_EQ(g_videoSettings.distance[1], 70);
}

}  // namespace
