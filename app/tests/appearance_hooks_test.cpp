// The account's character records as the way back to the character selection reads them, the player's look stored
// into a record, the head panel opened on the player in the world, and the UI library's palettes for the creator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appearance_hooks.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/startup.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/player/player.h"
#include "game/world/asset_hooks.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/v3d_format.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/head_panel.h"
#include "ui/request_links.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

class AppearanceHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginFlow().session = LobbySession();
        RegisterAppearanceHooks();
    }
    void TearDown() override {
        LoginFlow().session = LobbySession();
        WorldEntry() = WorldEntryServices();
        lobby::AppearanceSourceTable() = {};
        lobby::HeadPanelServiceTable() = {};
        UiRequestLink().headPanelLoad = nullptr;
        UiWindows().SetFactory(UiWin::kHeadPanel, nullptr);
        PlayerLink().gender = nullptr;
        Player::DestroyInstance();
    }
};

// The character selection is refilled from the records: the count the server gave (at most six), which slots hold
// a character, the record itself and its level and scale.
TEST_F(AppearanceHooksTest, TheSelectionIsRefilledFromTheAccountsRecords) {
    LobbySession& s = LoginFlow().session;
    s.characterSlotCount = 9;
    s.characters[0].characterId = 1, s.characters[0].valueA = 12, s.characters[0].valueB = 104;
    s.characters[2].characterId = 7, s.characters[2].valueA = 3, s.characters[2].valueB = 96;
    const WorldEntryServices& w = WorldEntry();
    ASSERT_TRUE(w.characterCount && w.characterHasModel && w.characterRecord && w.characterAppearance);
    EXPECT_EQ(w.characterCount(), 6);
    s.characterSlotCount = 2;
    EXPECT_EQ(w.characterCount(), 2);
    struct Row {
        int slot;
        bool hasModel;
        bool hasRecord;
        uint16_t level, scale;
    };
    for (const Row& r : {Row{0, true, true, 12, 104}, Row{1, false, true, 0, 0}, Row{2, true, true, 3, 96},
                         Row{-1, false, false, 0, 0}, Row{6, false, false, 0, 0}}) {
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(w.characterHasModel(r.slot), r.hasModel);
        EXPECT_EQ(w.characterRecord(r.slot), r.hasRecord ? &s.characters[r.slot] : nullptr);
        uint16_t level = 77, scale = 77;
        w.characterAppearance(r.slot, &level, &scale);
        EXPECT_EQ(level, r.level);
        EXPECT_EQ(scale, r.scale);
    }
}

// Leaving the world stores the player's look into its record: model, scale, name, the packed look and the body
// layers as little-endian words; the level stays the record's, and a slot outside the six is left alone.
TEST_F(AppearanceHooksTest, LeavingStoresThePlayersLookIntoItsRecord) {
    CharacterSlotRecord& record = LoginFlow().session.characters[3];
    record.valueA = 21;
    Player* player = Player::Instance();
    player->modelId = 7;
    player->scalePercent = 95;
    player->SetName("Juno");
    player->head = 4;
    player->eyeNumber = 2;
    player->bodyParams.bodyLayers[0] = 0x1234;
    player->bodyParams.bodyLayers[12] = 0x0A05;
    ASSERT_TRUE(WorldEntry().storeAppearance);
    WorldEntry().storeAppearance(3);
    EXPECT_EQ(record.characterId, 7);
    EXPECT_EQ(record.valueA, 21);
    EXPECT_EQ(record.valueB, 95);
    EXPECT_STREQ(record.name, "Juno");
    EXPECT_EQ(record.appearance[0], 4);
    EXPECT_EQ(record.appearance[3], 2);
    EXPECT_EQ(record.bodyLayers[0], 0x34);
    EXPECT_EQ(record.bodyLayers[1], 0x12);
    EXPECT_EQ(record.bodyLayers[24], 0x05);
    EXPECT_EQ(record.bodyLayers[25], 0x0A);
    WorldEntry().storeAppearance(6);
    WorldEntry().storeAppearance(-1);
    EXPECT_EQ(LoginFlow().session.characters[0].characterId, 0);
    // The text tokens read the body's model number as the player's gender value.
    ASSERT_TRUE(PlayerLink().gender);
    EXPECT_EQ(PlayerLink().gender(), 7);
}

// The creator's palettes come from the UI library: a colour of a palette that exists, nothing past 255 or for a
// palette no library has.
TEST_F(AppearanceHooksTest, PaletteColoursComeFromTheUiLibrary) {
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(library, nullptr);
    int formats = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&formats);
    const V3DPIXELDESC* argb = nullptr;
    for (int i = 0; i < formats; ++i)
        if (table[i].code == V3D_FMT_A8R8G8B8)
            argb = &table[i].desc;
    ASSERT_NE(argb, nullptr);
    V3DPALETTE* palette = V3D_NewPalette(argb);
    ASSERT_NE(palette, nullptr);
    V3D_SetPaletteColor(5, palette, 10, 20, 30, 40);
    ASSERT_EQ(V3D_MatLib_Add(library, V3D_ML_PALETTES, "skin", palette), 1);
    Resources().gamePack = library;
    const auto colour = lobby::AppearanceSourceTable().paletteColour;
    ASSERT_TRUE(colour);
    uint8_t rgba[4] = {};
    EXPECT_TRUE(colour("skin", 5, rgba));
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_FALSE(colour("skin", 256, rgba));
    EXPECT_FALSE(colour("tats", 0, rgba));
    // No layered texture of that name: no layers and no body-hair tints.
    EXPECT_FALSE(lobby::AppearanceSourceTable().textureLayers(
        "hmm_head00.tga", [](void*, const char*, int, const char*) {}, nullptr));
    EXPECT_EQ(AssetShellHooks().bodyHairTints("hmm_body.tga"), 0);
    Resources().gamePack = nullptr;
    V3D_MatLib_Free(library);
}

std::vector<std::string> g_updates;

class HeadPanelInWorldTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        static Glyph* desktop;
        desktop = desktop_;
        UiShell().desktop = [] { return desktop; };
        RegisterAppearanceHooks();
        g_updates.clear();
    }
    void TearDown() override {
        UiShell() = UiShellLinks();
        UiRequestLink().headPanelLoad = nullptr;
        UiWindows().SetFactory(UiWin::kHeadPanel, nullptr);
        lobby::HeadPanelServiceTable() = {};
        WorldEntry() = WorldEntryServices();
        PlayerLink().gender = nullptr;
        Player::DestroyInstance();
        GlyphClass::SetDefaultSkin(nullptr);  // the fixture frees the skin
        wtest::SkinTest::TearDown();
    }
};

// The panel opened on the player: it shows the player's look from the first step, its arrows change the player at
// once, and Update sends the look with the scale (change mask 10) and closes the panel.
TEST_F(HeadPanelInWorldTest, ThePanelEditsThePlayerAndSendsTheUpdate) {
    Player* player = Player::Instance();
    player->SetName("Abe");
    player->modelId = 1;
    player->scalePercent = 104;
    player->eyeNumber = 1;
    const UiWindowFactory make = UiWindows().Factory(UiWin::kHeadPanel);
    ASSERT_TRUE(make && UiRequestLink().headPanelLoad);
    UiWindowRequest request;
    request.title = "Head Panel";
    auto* panel = dynamic_cast<lobby::HeadPanel*>(make(request));
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->Text(lobby::kPanelNext), "Update");
    EXPECT_STREQ(panel->Text(lobby::kPanelBack), "Cancel");
    panel->Click(lobby::kPanelNext);  // a step the load puts back to the first
    UiRequestLink().headPanelLoad(panel);
    EXPECT_EQ(panel->step, 0);
    panel->Click(23);  // the next eye colour
    EXPECT_EQ(player->eyeNumber, 2);
    lobby::HeadPanelServiceTable().sendCharUpdate = [](int32_t mask, const char* name, int32_t model, int32_t scale,
                                                       const uint8_t* appearance, const uint8_t*) {
        g_updates.push_back(std::to_string(mask) + " " + name + " " + std::to_string(model) + " " +
                            std::to_string(scale) + " eyes " + std::to_string(appearance[3]));
    };
    panel->Show(true, false);
    panel->Click(lobby::kPanelNext);
    EXPECT_EQ(g_updates, (std::vector<std::string>{"10 Abe 1 104 eyes 2"}));
    EXPECT_FALSE(GameWindow::IsVisible(panel));
    delete panel;
}

}  // namespace
