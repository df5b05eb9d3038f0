// Fixture of the shell tests that enter the world for real: the scene system and physics, the local player
// ("Hero@realm"), the world and UI manager hooks of the shell, the recording window factories and the desktop.
#pragma once

#include <cstdlib>
#include <cstring>

#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/ui_hooks.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "math/draw_hooks.h"
#include "math/v3d_math.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/install_physics_scenes.h"
#include "render/v3d_2d.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "ui/tests/ui_fixture.h"

namespace worldtest {

// The local player: a character, as the program's player is.
inline Actor*& Player() {
    static Actor* player = nullptr;
    return player;
}

class WorldUiTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        V3D_MathInit();
        V3D_InitSceneSystem();
        InstallPhysicsScenes();
        V3D_RegisterViewServices();  // the pick ray under a pixel, as the program's start-up registers it
        ResetEntityLinks();
        ResetOwnerHooks();
        ResetLoginHooks();
        ResetLoginFlow();
        Player() = new Character(UID{1, 0x100});
        Player()->name = strdup("Hero@realm");
        PlayerLink().instance = [] { return Player(); };
        EntityShell().online = [] { return true; };  // the world itself: no offline test world
        WorldEntry().worldExists = [] { return TheGameWorld() != nullptr; };
        World().exists = [] { return TheGameWorld() != nullptr; };
        Resources().desktop = desktop_;
        g_settingsWordB = 0x60;  // radar and action bars shown
        RegisterUiManagerHooks();
        uitest::RegisterRecordingFactories();
    }
    void TearDown() override {
        if (World().destroy)
            DestroyWorldAndUI();
        Resources().desktop = nullptr;
        g_settingsWordB = 0;
        ResetEntityLinks();
        ResetOwnerHooks();
        ResetLoginHooks();
        ResetLoginFlow();
        delete Player();
        Player() = nullptr;
        IPhysicsEngine::Instance()->Shutdown();
        V3D_SetRenderClipHooks(nullptr);
        V3D_SetMathDrawHooks(nullptr);
        V3D_ShutdownSceneSystem();
        uitest::UiTest::TearDown();
    }

    // The character record the world is entered with.
    int record_ = 0;
};

}  // namespace worldtest
