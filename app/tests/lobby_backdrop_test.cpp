// The character selection's backdrop entries of the shell, the loader and the asset cache: the lobby's pack goes at
// the world entry only after the skins left it, and the selection takes the loader's backdrop objects (which it
// deletes with its scene) while it exists.
#include <gtest/gtest.h>

#include "app/lobby_scene.h"
#include "app/login_hooks.h"
#include "app/startup.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_screens.h"

namespace {

class LobbyBackdropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        ResetShellResources();
        ResetLoginHooks();
        ResetLoaderHooks();
        lobby::ResetCharSelectTables();
        LobbyScreens().Reset();
        InstallCharSelectScene();
    }
    void TearDown() override {
        LobbyScreens().Reset();
        lobby::ResetCharSelectTables();
        ResetLoaderHooks();
        ResetLoginHooks();
        AssetOwnerHooks().charSelectExists = nullptr;
        GlyphClass::SetDefaultSkin(nullptr);
        GlyphClass::UnregisterAll();
        ResetShellResources();
    }
};

// Controls made after the release and the desktop made before it take the game's pack: nothing keeps the freed one.
TEST_F(LobbyBackdropTest, TheLobbyPackGoesOnlyAfterTheDefaultSkinAndTheDesktopLeftIt) {
    ShellResources& r = Resources();
    r.lobbyPack = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    r.gamePack = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(r.lobbyPack && r.gamePack);
    GlyphClass::SetDefaultSkin(r.lobbyPack);
    r.desktop = Glyph::Create(DesktopClassId, nullptr);
    ASSERT_NE(r.desktop, nullptr);
    ASSERT_EQ(Glyph::GetSkin(r.desktop), r.lobbyPack);

    ASSERT_NE(WorldEntry().freeLobbyPack, nullptr);
    WorldEntry().freeLobbyPack();
    EXPECT_EQ(r.lobbyPack, nullptr);
    EXPECT_EQ(GlyphClass::GetDefaultSkin(), r.gamePack);
    EXPECT_EQ(Glyph::GetSkin(r.desktop), r.gamePack);
    // A second release finds nothing to free.
    WorldEntry().freeLobbyPack();
    EXPECT_EQ(GlyphClass::GetDefaultSkin(), r.gamePack);

    Glyph::Free(r.desktop);
    r.desktop = nullptr;
    V3D_MatLib_Free(r.gamePack);
    r.gamePack = nullptr;
}

// The loader's backdrop object: refused (and so left to the loader) without a selection; kept by the selection, which
// deletes it with its scene when the world is entered.
TEST_F(LobbyBackdropTest, TheSelectionKeepsTheLoadersBackdropObjectsUntilItsSceneGoes) {
    ASSERT_NE(LoaderHookTable().addLobbyObject, nullptr);
    ASSERT_NE(AssetOwnerHooks().charSelectExists, nullptr);
    auto* refused = new WorldObject(UID{1, 7}, kEntityObject);
    EXPECT_FALSE(AssetOwnerHooks().charSelectExists());
    EXPECT_FALSE(LoaderHookTable().addLobbyObject(refused));
    delete refused;  // still the loader's

    RegisterLobbyScreenFactories();
    bool created = false;
    auto* screen = static_cast<lobby::CharSelectView*>(LobbyScreens().Create(LobbyScreenKind::kCharSelect, &created));
    ASSERT_TRUE(created && screen);
    screen->root = screen->LoadResources(nullptr, 0);
    ASSERT_NE(screen->root, nullptr);
    EXPECT_TRUE(AssetOwnerHooks().charSelectExists());
    EXPECT_TRUE(LoaderHookTable().addLobbyObject(new WorldObject(UID{1, 8}, kEntityObject)));
    EXPECT_TRUE(LoaderHookTable().addLobbyObject(new WorldObject(UID{1, 9}, kEntityObject)));
    EXPECT_EQ(screen->OwnedObjects().Count(), 2);
    screen->ReleaseScene(nullptr);  // the world entry: both are deleted (the leak check sees them go)
    EXPECT_EQ(screen->OwnedObjects().Count(), 0);
}

}  // namespace
