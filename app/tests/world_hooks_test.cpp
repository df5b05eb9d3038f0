// The shell's world entries: what RegisterWorldHooks plugs in, and the answers the entities get from the shell.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/app_object.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/world_hooks.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"

namespace {

TEST(WorldHooksTest, TheWorldEntriesAndTheShellAnswersArePlugged) {
    ResetOwnerHooks();
    ResetEntityLinks();
    RegisterWorldHooks();
    ASSERT_TRUE(World().exists && World().loadSky && World().loadTerrain && WorldEntry().worldExists);
    EXPECT_FALSE(World().exists());
    {
        GameWorld world;
        SetGameWorld(&world);
        EXPECT_TRUE(World().exists());
        EXPECT_TRUE(WorldEntry().worldExists());
    }
    EXPECT_FALSE(WorldEntry().worldExists());  // the world's destruction clears the pointer

    // The shell's own table is answered, but for the values the shell does not keep yet.
    const std::set<std::string> notKept = {"EntityShell.viewDistancePercent", "EntityShell.windowSize",
                                           "EntityShell.stopAllSounds"};
    const char* missing[128] = {};
    const int count = EntityLinksMissing(missing, 128);
    ASSERT_LE(count, 128);
    for (int i = 0; i < count; ++i) {
        const std::string name = missing[i];
        EXPECT_TRUE(name.rfind("EntityShell.", 0) != 0 || notKept.count(name)) << name;
    }

    // Answers from the application object and the settings.
    AppObject app;
    SetAppObject(&app);
    g_userSettings.cameraMode = 2;
    g_userSettings.cameraZoom = 350;
    g_videoSettings.distance[0] = 60;
    g_videoSettings.distance[1] = 70;
    int mode = 0;
    float follow = 0, pitch = 0, heading = 0;
    EntityShell().rememberedCamera(&mode, &follow, &pitch, &heading);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(follow, 350.0f);
    EXPECT_EQ(EntityShell().actorViewDistance(), 60);
    EXPECT_EQ(EntityShell().objectViewDistance(), 70);
    EXPECT_TRUE(EntityShell().actorLodEnabled());
    app.furtherOptions[0] = 0;
    EXPECT_FALSE(EntityShell().actorLodEnabled());
    EXPECT_EQ(EntityShell().configValue("hfov"), nullptr);  // no configuration loaded
    EXPECT_FALSE(EntityShell().online());
    SetAppObject(nullptr);
    g_userSettings = {};
    g_videoSettings = {};
    ResetEntityLinks();
    ResetOwnerHooks();
}

}  // namespace
