// Tests of the window skins: the fallback to the Default skin's file, the colour overrides of the skin palette, the
// lookups without and with a skin set, and the packed palette colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "core/ini_file.h"
#include "render/v3d_format.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

const V3DPIXELDESC* Argb() {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i) {
        if (table[i].code == V3D_FMT_A8R8G8B8)
            return &table[i].desc;
    }
    return nullptr;
}

V3DPALETTE* g_palette = nullptr;

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        g_palette = V3D_NewPalette(Argb());
        ASSERT_NE(g_palette, nullptr);
        for (int i = 0; i < 256; ++i)
            V3D_SetPaletteColor(i, g_palette, 10, 20, 30, 40);
        UiShell() = UiShellLinks{};
        UiShell().palette = [](int which) { return which == 0 ? g_palette : nullptr; };
    }
    void TearDown() override {
        UiShell() = UiShellLinks{};
        V3D_FreePalette(g_palette);
        g_palette = nullptr;
        EXPECT_EQ(chdir(previous_), 0);
    }
    // Only these entries differ from the starting colour.
    static void ExpectChanged(std::initializer_list<int> entries) {
        for (int i = 0; i < 256; ++i) {
            const bool changed = std::find(entries.begin(), entries.end(), i) != entries.end();
            EXPECT_EQ(g_palette->colors[i][0] != float(10 / 255.0), changed) << i;
        }
    }
    os::TempDir dir_{"skin"};
    char previous_[4096] = {};
};

TEST_F(SkinTest, FallsBackToTheDefaultSkinAndAppliesItsColours) {
    dir_.Write("Skins/Default/wnd.ini", "[Colors]\nListbox_Highlight=80FF0000\n[Vitals]\nFONT_COLOR=FFAA10\n"
                                        "[Wnd]\nCLOSE_X=-7\n[Tactical Map]\nSOUND_METER_HORIZ=1\n");
    dir_.Write("Skins/Blue/readme.txt", "no wnd.ini here");
    UIMgr ui;
    EXPECT_EQ(ui.GetSkinHex(), 0xFFFFFFFFu);  // no skin set yet
    EXPECT_EQ(ui.GetSkinInt("Wnd", "CLOSE_X"), -1);
    EXPECT_FALSE(ui.GetSkinTacticalMapMeterHorizontal());
    ui.LoadSkin("Blue");
    ASSERT_NE(ui.SkinSet(), nullptr);
    EXPECT_EQ(ui.GetSkinHex(), 0xFFAA10u);
    EXPECT_EQ(ui.GetSkinInt("Wnd", "CLOSE_X"), -7);
    EXPECT_EQ(ui.GetSkinInt("Wnd", "MISSING"), 0);
    EXPECT_TRUE(ui.GetSkinTacticalMapMeterHorizontal());
    EXPECT_TRUE(ui.HasSkinSection("Vitals"));
    EXPECT_FALSE(ui.HasSkinSection("Nope"));
    // 80FF0000: red 0, green 0, blue 255, alpha 128.
    EXPECT_FLOAT_EQ(g_palette->colors[8][0], 0.0f);
    EXPECT_FLOAT_EQ(g_palette->colors[8][2], 1.0f);
    EXPECT_FLOAT_EQ(g_palette->colors[8][3], 128.0f / 255.0f);
    EXPECT_EQ(GetSkinPaletteColorPacked(8, CurrentSkinPalettes()), 0x80FF0000u);
    ExpectChanged({8});
}

TEST_F(SkinTest, OnlyTheGivenKeysChangeAndAMissingFileLeavesAnEmptySet) {
    dir_.Write("Skins/Red/wnd.ini", "[Colors]\nReticle_InRange=FF00FF00\n");
    UIMgr ui;
    ui.LoadSkin("Red");
    ExpectChanged({123});
    EXPECT_EQ(GetSkinPaletteColorPacked(123, CurrentSkinPalettes()), 0xFF00FF00u);
    // A name that would leave the skins folder reads the default skin, which is missing here: an empty set.
    ui.LoadSkin("../Red");
    ASSERT_NE(ui.SkinSet(), nullptr);
    EXPECT_TRUE(ui.SkinSet()->IsLoaded());
    EXPECT_EQ(ui.GetSkinHex(), 0u);
    EXPECT_EQ(ui.GetSkinInt("Wnd", "CLOSE_X"), 0);
}

TEST_F(SkinTest, PaletteColoursByIndexOfThePair) {
    const SkinPalettes pair = CurrentSkinPalettes();
    SetSkinPaletteColor(pair, 5, 0x11223344);
    EXPECT_EQ(GetSkinPaletteColorPacked(5, pair), 0x11223344u);
    SetSkinPaletteColorRGBA(pair, 6, 1, 2, 3);
    uint8_t rgba[4];
    GetSkinPaletteColor(6, pair, rgba);
    EXPECT_EQ(rgba[0], 1);
    EXPECT_EQ(rgba[2], 3);
    EXPECT_EQ(rgba[3], 255);
    // Entries of the missing extended palette read opaque white and take nothing.
    SetSkinPaletteColor(pair, 300, 0x11223344);
    EXPECT_EQ(GetSkinPaletteColorPacked(300, pair), 0xFFFFFFFFu);
    EXPECT_EQ(GetSkinPaletteColorPacked(-1, pair), 0xFFFFFFFFu);
}

}  // namespace
