// The local player's application wiring: the mouse entries, the loader's and the scripts' player, and the physics
// tables without a physics character or terrain.
#include <gtest/gtest.h>

#include "app/app_services.h"
#include "app/owner_hooks.h"
#include "app/player_wiring.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_ground.h"
#include "game/player/player_hooks.h"
#include "game/world/loader_hooks.h"
#include "script/script_modules.h"

namespace {

TEST(PlayerWiringTest, MouseLoaderScriptsAndPhysicsTables) {
    // The application's tables this test fills are put back as they were.
    const InputTargets input = Input();
    const ShellHooks shell = Shell();
    ResetEntityLinks();
    ResetLoaderHooks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    ASSERT_TRUE(Input().playerTurn && Input().playerPointer && LoaderHookTable().playerUid &&
                ScriptPlayer().instance && ScriptPlayer().disableInput && PlayerHook().mover && PlayerHook().world);

    Player* player = Player::Instance();
    UID uid{};
    ASSERT_TRUE(LoaderHookTable().playerUid(&uid));
    EXPECT_EQ(uid.low, Player::kInitialUid.low);
    EXPECT_EQ(uid.high, Player::kInitialUid.high);

    // Scripts reach the live player only; a stale pointer changes nothing.
    EXPECT_EQ(ScriptPlayer().instance(), player);
    ScriptPlayer().disableInput(player, true);
    EXPECT_EQ(player->inputDisabled, 1);
    int stale = 0;
    ScriptPlayer().disableInput(&stale, false);
    EXPECT_EQ(player->inputDisabled, 1);
    ScriptPlayer().disableInput(player, false);
    EXPECT_EQ(player->inputDisabled, 0);

    // Without a camera the mouse steers nothing.
    const float heading = player->heading;
    EXPECT_TRUE(Input().playerTurn(25.0f, 4.0f));
    EXPECT_EQ(player->input.turnAmount, 0.0f);
    EXPECT_EQ(player->heading, heading);
    Input().playerPointer(10, 10);

    // No physics character: no mover; no terrain: no ground, water or terrain extent.
    EXPECT_EQ(PlayerHook().mover(), nullptr);
    PlayerWorld* world = PlayerHook().world();
    ASSERT_NE(world, nullptr);
    const double at[3] = {100, 200, 50};
    double height = 0;
    EXPECT_FALSE(world->GroundHeight(at, &height));
    EXPECT_FALSE(world->WaterSurface(100, 200, &height));
    EXPECT_FALSE(world->InsideTerrain(100, 200));
    EXPECT_FALSE(world->RayDown(at, 1000, &height));

    Player::DestroyInstance();
    ScriptPlayer() = ScriptPlayerTable{};
    PlayerHook() = PlayerHooks{};
    ResetLoaderHooks();
    ResetEntityLinks();
    ResetOwnerHooks();
    Input() = input;
    Shell() = shell;
}

}  // namespace
