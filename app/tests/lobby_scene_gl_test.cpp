// The character selection's scene on OpenGL (offscreen Mesa) with the selection's characters as the resource manager
// builds them from the sample world (the game's characters with their body models, appearance and bolt-ons): drawn
// at lineup points through the selection's camera they show at the points the scene projects, each as tall as its
// model; the flat stand-in ground lies at eye height below the view. The table's characters themselves: the body of
// their model, what they wear, and what their deletion and the reset free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/lobby_characters.h"
#include "app/lobby_scene.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "game/entities/actor_links.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_environment.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/texture_pack.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"
#include "ui/lobby/char_select_layout.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;
// The sample world's humanoid bodies (actors.db 1 and 7) and two worn items of its equipped NPC.
constexpr float kMaleTop = 180, kFemaleTop = 170;

std::string g_archivePath;

class LobbySceneGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kWidth, kHeight);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        V3D_AnimMaskSystemInit();
        V3D_LtfSystemInit();
        g_archivePath = dir_ / "data.yfs";
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), g_archivePath, {}, true));
        ResetShellResources();
        Resources().dataArchive = VF_OpenDir(g_archivePath.c_str());
        ASSERT_NE(Resources().dataArchive, nullptr);
        // The asset cache on the archive, as the start-up loads it, every texture in 32-bit colour; the resource
        // manager builds the table's characters through it.
        ResetAssetHooks();
        ResetLoaderHooks();
        ResetEntityLinks();
        AssetShellHooks().dataDir = [] { return Resources().dataArchive; };
        AssetShellHooks().dataArchivePath = []() -> const char* { return g_archivePath.c_str(); };
        ResourceLink().textureFormats = [](const V3DFORMAT* formats[4]) {
            for (int i = 0; i < 4; ++i)
                formats[i] = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        };
        LoaderHookTable().createCharacter = [](const UID& uid) -> Actor* { return new Character(uid); };
        // A character changing its body (the creator's race switch) loads the other one at once, as the program's.
        ActorLink().actorModel = [](int32_t modelId, const ObjectDef** def) {
            return ResourceMgr::Instance()->LoadActorModelNow(modelId, def);
        };
        ActorLink().findAnimationSet = [](const char* name) -> AnimationSet* {
            Resource* cache = Resource::Existing();
            return cache && name ? static_cast<AnimationSet*>(cache->animationSets.Find(name)) : nullptr;
        };
        Resource::Instance()->Load();
        lobby::ResetCharSelectTables();
        InstallCharSelectScene();
        InstallLobbyCharacters();
    }
    void TearDown() override {
        characters_.clear();  // before their scene
        if (lobby::CharSelectSceneTable().destroyScene)
            lobby::CharSelectSceneTable().destroyScene();
        lobby::ResetCharSelectTables();
        ResourceMgr::DeleteInstance();
        Resource::DeleteInstance();
        ResetLoaderHooks();
        ResetEntityLinks();
        ResetAssetHooks();
        V3D_LtfSystemShutdown();
        V3D_AnimMaskSystemShutdown();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        if (Resources().dataArchive)
            VF_CloseDir(Resources().dataArchive);
        ResetShellResources();
        V3D_Shutdown();
        RestoreBackend();
    }
    // A character of the table at the origin, kept until the test's end.
    lobby::LobbyCharacter* Make(int slot, int32_t model, const char* name = "Hero") {
        const uint8_t look[lobby::kAppearanceBytes] = {};
        lobby::LobbyCharacter* c = lobby::CreateLobbyCharacter(slot, name, model, look, nullptr, 0, 0, 0, 0);
        EXPECT_NE(c, nullptr) << name;
        if (c)
            characters_.emplace_back(c);
        return c;
    }
    os::TempDir dir_{"zx_lobby_scene_gl"};
    std::vector<std::unique_ptr<lobby::LobbyCharacter>> characters_;
};

// The table's character is the game's character of its body: the model of the body's definition in the selection's
// scene, its name, animation set and bounds; an unknown body makes none. What it wears comes from the resource
// manager on its equipment slots (and goes with 0); its deletion gives every model back, and the reset empties what
// the manager still had queued.
TEST_F(LobbySceneGLTest, TheTablesCharactersAreTheGamesCharactersWithTheirBodyAndWhatTheyWear) {
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene();
    ASSERT_NE(CharSelectScene(), nullptr);
    const lobby::CharacterServices& table = lobby::CharacterServiceTable();
    ASSERT_TRUE(table.createCharacter && table.addBolton && table.reset);

    struct Body {
        int32_t model;
        const char* skeleton;
        float top;
    } const bodies[] = {{lobby::kMaleModel, "hmm", kMaleTop}, {lobby::kFemaleModel, "hmf", kFemaleTop}};
    for (const Body& b : bodies) {
        SCOPED_TRACE(b.skeleton);
        lobby::LobbyCharacter* c = Make(b.model == lobby::kMaleModel ? 0 : 1, b.model, b.skeleton);
        ASSERT_NE(c, nullptr);
        Actor* actor = LobbyCharacterActor(c);
        ASSERT_NE(actor, nullptr);
        EXPECT_NE(dynamic_cast<Character*>(actor), nullptr);
        ASSERT_TRUE(actor->model && actor->model->model);
        EXPECT_EQ(actor->modelId, b.model);
        EXPECT_STREQ(actor->animationSetName, b.skeleton);
        EXPECT_STREQ(actor->name, b.skeleton);
        EXPECT_EQ(c->model, b.model);
        ASSERT_NE(actor->sceneObject, nullptr);
        EXPECT_EQ(actor->sceneObject->scene, CharSelectScene());
        float box[6];
        ASSERT_TRUE(c->ModelBounds(box));
        EXPECT_FLOAT_EQ(box[5], b.top);
        EXPECT_DOUBLE_EQ(s.modelTop(c), b.top);
        // Placed where the lineup puts it, turned to its heading.
        c->x = 100, c->y = -50, c->z = 7, c->heading = 1200;
        EXPECT_EQ(c->Place(), actor->sceneObject);
        EXPECT_DOUBLE_EQ(actor->Pos.x, 100);
        EXPECT_DOUBLE_EQ(actor->Pos.z, 7);
        EXPECT_FLOAT_EQ(actor->GetHeading(), 1200);
    }
    // In its selection pose it stands in the upright pose clip of its body; out of it, the pose flag is gone.
    {
        lobby::LobbyCharacter* c = characters_[0].get();
        Actor* actor = LobbyCharacterActor(c);
        c->StartSelectionPose();
        c->Update(0.05f, false);
        EXPECT_TRUE(c->selectionPose);
        EXPECT_TRUE(actor->GetStateFlags() & 0x80u);
        V3DCLIP* clip = actor->GetPrimaryClipAnimation();
        ASSERT_NE(clip, nullptr);
        ASSERT_NE(clip->name, nullptr);
        EXPECT_NE(std::string(clip->name).find("ubps"), std::string::npos) << clip->name;
        c->EndSelectionPose();
        EXPECT_FALSE(c->selectionPose);
        EXPECT_FALSE(actor->GetStateFlags() & 0x80u);
    }
    // The creator's race switch changes the body in place: the other model, in the same scene.
    {
        lobby::LobbyCharacter* c = characters_[1].get();
        Actor* actor = LobbyCharacterActor(c);
        c->SetModel(lobby::kMaleModel);
        EXPECT_EQ(c->model, lobby::kMaleModel);
        EXPECT_EQ(actor->modelId, lobby::kMaleModel);
        float box[6];
        ASSERT_TRUE(c->ModelBounds(box));
        EXPECT_FLOAT_EQ(box[5], kMaleTop);
        ASSERT_NE(actor->sceneObject, nullptr);
        EXPECT_EQ(actor->sceneObject->scene, CharSelectScene());
        c->SetModel(lobby::kFemaleModel);
        EXPECT_EQ(actor->modelId, lobby::kFemaleModel);
    }
    // No definition, no character.
    const uint8_t look[lobby::kAppearanceBytes] = {};
    EXPECT_EQ(lobby::CreateLobbyCharacter(2, "Nobody", 4242, look, nullptr, 0, 0, 0, 0), nullptr);

    // The shirt on its slot (the equipped NPC wears it there): the item's model and definition on the equipment entry.
    lobby::LobbyCharacter* male = characters_[0].get();
    Actor* actor = LobbyCharacterActor(male);
    constexpr int kSlot = 6;
    lobby::AttachBolton(kSlot, male, sample_data::kShirtObjectId);
    ASSERT_NE(actor->equipment, nullptr);
    ObjectModel* shirt = actor->equipment[kSlot].model;
    ASSERT_NE(shirt, nullptr);
    EXPECT_STREQ(actor->equipment[kSlot].definition.type, "shirt");
    EXPECT_EQ(male->boltOns[kSlot], sample_data::kShirtObjectId);
    const uint32_t worn = shirt->RefCount();
    // Taken off, then on again (now from the cache); an item without a model leaves the slot as it was.
    lobby::AttachBolton(kSlot, male, 0);
    EXPECT_EQ(actor->equipment[kSlot].model, nullptr);
    EXPECT_EQ(shirt->RefCount(), worn - 1);
    lobby::AttachBolton(kSlot, male, sample_data::kShirtObjectId);
    EXPECT_EQ(actor->equipment[kSlot].model, shirt);
    lobby::AttachBolton(kSlot, male, 999999);
    EXPECT_EQ(actor->equipment[kSlot].model, shirt);
    EXPECT_EQ(shirt->RefCount(), worn);
    // The names stand above the tallest of the body and what it wears: the shirt lies within the body, the hat rises
    // above it, and off again the body's top is back.
    EXPECT_DOUBLE_EQ(s.modelTop(male), kMaleTop);
    lobby::AttachBolton(0, male, sample_data::kHatObjectId);
    EXPECT_DOUBLE_EQ(s.modelTop(male), sample_data::kHatHi[2]);
    lobby::AttachBolton(0, male, 0);
    EXPECT_DOUBLE_EQ(s.modelTop(male), kMaleTop);

    // A bolt-on the world's queue would load later: the reset drops it.
    ResourceMgr::Instance()->AddBolton(LobbyCharacterActor(characters_[1].get()), 0, sample_data::kHatObjectId);
    EXPECT_EQ(ResourceMgr::Instance()->BoltonsQueued(), 1);
    table.reset();
    EXPECT_EQ(ResourceMgr::Instance()->BoltonsQueued(), 0);

    // The deleted character gives its body and what it wore back to the cache.
    ObjectModel* body = actor->model;
    const uint32_t bodyRefs = body->RefCount();
    characters_.erase(characters_.begin());
    EXPECT_EQ(shirt->RefCount(), worn - 1);
    EXPECT_EQ(body->RefCount(), bodyRefs - 1);
}

TEST_F(LobbySceneGLTest, BodiesShowAtTheirProjectedPointsAsTallAsTheirModels) {
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene();
    // The selection's default view, looking level along its heading.
    s.setCamera(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewZ, lobby::kDefaultViewHeading, 0,
                lobby::HorizontalFov(kWidth, kHeight), lobby::kCameraFarPlane);
    ASSERT_NE(CharSelectCamera(), nullptr);

    // A male character on the point of k = 0 and a female one on k = 1 of the four-slot circle.
    const lobby::LineupCircle circle = lobby::LineupCircleFor(4, false);
    lobby::LobbyCharacter* male = Make(0, lobby::kMaleModel);
    lobby::LobbyCharacter* female = Make(1, lobby::kFemaleModel);
    ASSERT_TRUE(male && female);
    lobby::LobbyCharacter* both[2] = {male, female};
    for (int i = 0; i < 2; ++i) {
        const lobby::LineupSpot spot =
            lobby::LineupPlace(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewHeading, circle, i);
        both[i]->x = spot.x;
        both[i]->y = spot.y;
        both[i]->z = s.groundHeight(spot.x, spot.y);
        both[i]->heading = spot.heading;
        EXPECT_DOUBLE_EQ(both[i]->z, lobby::kDefaultViewZ - 160);
    }
    EXPECT_DOUBLE_EQ(s.modelTop(male), kMaleTop);
    EXPECT_DOUBLE_EQ(s.modelTop(female), kFemaleTop);

    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(both, 2, 0.0f);
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kWidth, kHeight);
    V3D_EndFrame(0);
    auto lit = [&](const lobby::LobbyCharacter* c, double height, int32_t dx) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(s.project(c->x, c->y, c->z + height, &x, &y));
        x += dx;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return false;
        return (pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF) != 0;
    };
    // The female body stands left of the male one on the screen.
    const int32_t away[2] = {60, -60};
    for (int i = 0; i < 2; ++i) {
        const lobby::LobbyCharacter* c = both[i];
        SCOPED_TRACE(c->Prefix());
        // Lit from the feet to the top of its own model, dark above it and on its outer side.
        EXPECT_TRUE(lit(c, 10, 0));
        EXPECT_TRUE(lit(c, 90, 0));
        EXPECT_TRUE(lit(c, 166, 0));
        EXPECT_FALSE(lit(c, 190, 0));
        EXPECT_FALSE(lit(c, 90, away[i]));
    }
    // The pick ray under a body's projected middle passes through that middle.
    for (const lobby::LobbyCharacter* c : both) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(s.project(c->x, c->y, c->z + 90, &x, &y));
        double origin[3], direction[3];
        ASSERT_TRUE(s.pickRay(x, y, origin, direction));
        const double to[3] = {c->x - origin[0], c->y - origin[1], c->z + 90 - origin[2]};
        const double along = to[0] * direction[0] + to[1] * direction[1] + to[2] * direction[2];
        double miss = 0;
        for (int i = 0; i < 3; ++i)
            miss += (to[i] - along * direction[i]) * (to[i] - along * direction[i]);
        EXPECT_LT(std::sqrt(miss), 2.0) << c->Prefix();  // within a pixel or so at this distance
    }
    // Between the two tops: the male body reaches it, the female one not.
    EXPECT_TRUE(lit(male, 176, 0));
    EXPECT_FALSE(lit(female, 176, 0));

    // The selection's own camera on the male body (k = 0), as it settles: at the anchor, looking up at its head
    // with the feet below the screen's lower edge. Each body still shows from the middle up: an actor counts as in
    // view by its model's box (its base node's), which must hold the whole figure, not a point at its feet.
    const lobby::CameraFrame frame =
        lobby::CameraFor(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewZ, lobby::kDefaultViewHeading,
                         circle, male->x, male->y, male->z - lobby::kDefaultViewZ + 180, 0, 0);
    s.setCamera(frame.x, frame.y, frame.z, frame.yaw, frame.pitch, lobby::HorizontalFov(kWidth, kHeight),
                lobby::kCameraFarPlane);
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(both, 2, 0.0f);
    const std::vector<uint32_t> looking = glscene::ReadBackBuffer(kWidth, kHeight);
    V3D_EndFrame(0);
    for (const lobby::LobbyCharacter* c : both) {
        SCOPED_TRACE(c->Prefix());
        int32_t x = 0, y = 0;
        EXPECT_FALSE(s.project(c->x, c->y, c->z, &x, &y) && y < kHeight) << "feet at " << x << "," << y;
        for (double height : {90.0, 150.0}) {
            ASSERT_TRUE(s.project(c->x, c->y, c->z + height, &x, &y)) << height;
            ASSERT_TRUE(x >= 0 && y >= 0 && x < kWidth && y < kHeight) << height;
            EXPECT_NE(looking[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF, 0u) << height;
        }
    }
    // A character without a model of its own (a plain one, as no table makes) is neither drawn nor picked.
    lobby::LobbyCharacter plain;
    const lobby::LineupSpot spot =
        lobby::LineupPlace(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewHeading, circle, -1);
    plain.x = spot.x, plain.y = spot.y, plain.z = s.groundHeight(spot.x, spot.y);
    const lobby::LobbyCharacter* alone[1] = {&plain};
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(alone, 1, 0.0f);
    const std::vector<uint32_t> empty = glscene::ReadBackBuffer(kWidth, kHeight);
    V3D_EndFrame(0);
    int32_t px = 0, py = 0;
    ASSERT_TRUE(s.project(plain.x, plain.y, plain.z + 90, &px, &py));
    EXPECT_EQ(empty[size_t(py) * kWidth + size_t(px)] & 0xFFFFFF, 0u);
    EXPECT_EQ(s.pick(px, py), -1);
}

// The backdrop on the application's terrain (the sample world's height field) under its sky: the scene holds both,
// the sky at the clock's time of day, characters stand on the ground inside the terrain's square and at eye height
// below the view outside it; the scene's own pick finds the body under a point (not a hidden one, nothing in the sky);
// the markers lie under the selected body as large as its larger horizontal extent; a backdrop model stands on the
// displacement terrain, sunk 3 units into it, and nowhere off it.
TEST_F(LobbySceneGLTest, TheBackdropStandsOnTheTerrainUnderTheSkyAndItsPickFindsTheBodies) {
    // The terrain's pools and its files, as the world's loading prepares them.
    V3D_TerrainDataDir = Resources().dataArchive;
    V3D_EnvironmentInit();
    // The lobby's pack, with the markers' textures (every texture in 32-bit colour).
    for (const V3DFORMAT*& format : Resources().formats)
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    char error[256] = {};
    Resources().lobbyPack = LoadSkinPack("Default", "grfx_lobbychar.kxm", nullptr, error, sizeof error);
    ASSERT_NE(Resources().lobbyPack, nullptr) << error;
    AppObject app;
    app.fixedTime = 750;  // 12:30
    app.terrain = CreateTerrain(nullptr);
    app.sky = V3D_CreateSky(nullptr, nullptr, nullptr);
    SetAppObject(&app);
    // Whatever the test's end, the application's terrain, sky and pack go, and the application with them.
    struct Teardown {
        AppObject* app;
        ~Teardown() {
            if (lobby::CharSelectSceneTable().destroyScene)
                lobby::CharSelectSceneTable().destroyScene();
            V3D_MatLib_Free(Resources().lobbyPack);
            Resources().lobbyPack = nullptr;
            SetAppObject(nullptr);
            V3D_DestroyTerrain(static_cast<V3DTERRAIN*>(app->terrain));
            g_CurrentSky = static_cast<V3DSKY*>(app->sky);
            V3D_DestroySky();
            g_CurrentSky = nullptr;  // the sky is gone: a later terrain refinement would read its stamp
            V3D_EnvironmentShutdown();
            V3D_DestroyPatchNodePool();
            V3D_TerrainDataDir = nullptr;
        }
    } teardown{&app};
    ASSERT_NE(app.terrain, nullptr);
    ASSERT_NE(app.sky, nullptr);

    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene();
    V3DSCENE* scene = CharSelectScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(V3D_GetSceneMainTerrain(scene), app.terrain);
    EXPECT_EQ(V3D_GetSceneSky(scene), app.sky);
    EXPECT_DOUBLE_EQ(static_cast<V3DSKY*>(app.sky)->timeOfDay, (12 * 3600 + 30 * 60) / 86400.0);

    // The view 150 above the ground south-west of the hill, looking along +y. The ground inside the terrain's square
    // is the sample world's, at eye height below the view outside it.
    const double viewX = sample_data::kPlayerStart[0], viewY = sample_data::kPlayerStart[1];
    const double viewZ = sample_data::GroundHeight(viewX, viewY) + 150;
    s.setCamera(viewX, viewY, viewZ, 900, 0, lobby::HorizontalFov(kWidth, kHeight), lobby::kCameraFarPlane);
    struct {
        const char* where;
        double x, y, z;
    } const grounds[] = {
        {"hill top", sample_data::kHillCentre[0], sample_data::kHillCentre[1], sample_data::kHillHeight},
        {"square's corner", 10, 10, sample_data::GroundHeight(10, 10)},
        {"west of the square", -5000, 1000, viewZ - 160},
        {"north of the square", 1000, sample_data::kWorldSize + 5000, viewZ - 160},
    };
    for (const auto& g : grounds)
        EXPECT_NEAR(s.groundHeight(g.x, g.y), g.z, 1.0) << g.where;  // the samples are whole units

    // Two characters 400 ahead, side by side, standing on the ground.
    lobby::LobbyCharacter* male = Make(0, lobby::kMaleModel);
    lobby::LobbyCharacter* female = Make(1, lobby::kFemaleModel);
    ASSERT_TRUE(male && female);
    lobby::LobbyCharacter* slots[lobby::kCharSlots] = {male, female};
    const double ahead[2] = {-60, 60};
    for (int i = 0; i < 2; ++i) {
        slots[i]->x = viewX + ahead[i];
        slots[i]->y = viewY + 400;
        slots[i]->z = s.groundHeight(slots[i]->x, slots[i]->y);
    }
    s.setMarkers(male, 0, 0);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(slots, lobby::kCharSlots, 0.02f);
    V3D_EndFrame(0);
    auto pickAt = [&](const lobby::LobbyCharacter* c, double height) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(s.project(c->x, c->y, c->z + height, &x, &y));
        return s.pick(x, y);
    };
    EXPECT_EQ(pickAt(male, 90), 0);
    EXPECT_EQ(pickAt(female, 90), 1);
    EXPECT_EQ(pickAt(male, 260), -1);  // the sky above the body

    // A name over the scene just drawn, in the sky above the male body. The scene left back faces culled, blending
    // and the alpha test off, as the program's own does at times: the name still shows, as letters (the glyph cells
    // hold them in alpha only, and a cell filled solid would change its whole box), and what the scene left is back.
    app.engineFonts[0] = OpenEngineFont("Arial", 20, true);
    ASSERT_NE(app.engineFonts[0], nullptr);
    int32_t nameX = 0, nameY = 0;
    ASSERT_TRUE(s.project(male->x, male->y, male->z + 260, &nameX, &nameY));
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(slots, lobby::kCharSlots, 0.02f);
    V3D_SetCullMode(gfx::CULL_CW);
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    const std::vector<uint32_t> bare = glscene::ReadBackBuffer(kWidth, kHeight);
    s.drawText("Ada", nameX, nameY, 0, 187);
    const std::vector<uint32_t> named = glscene::ReadBackBuffer(kWidth, kHeight);
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_CW);
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    V3D_EndFrame(0);
    const int width = V3D_GetStringWidth("Ada", app.engineFonts[0]), height = app.engineFonts[0]->lineHeight;
    int changed = 0, cells = 0;
    for (int y = std::max(nameY, 0); y < nameY + height && y < kHeight; ++y)
        for (int x = std::max(nameX - width / 2, 0); x <= nameX + width / 2 + 1 && x < kWidth; ++x, ++cells) {
            const size_t at = size_t(y) * kWidth + size_t(x);
            changed += bare[at] != named[at];
        }
    EXPECT_GT(changed, 10) << "of " << cells;
    EXPECT_LT(changed, cells * 2 / 3) << "of " << cells;
    V3D_ReleaseFont(app.engineFonts[0]);
    app.engineFonts[0] = nullptr;

    // The markers: two flat boxes under the male body, 60 wide (its larger extent), then hidden with no character.
    auto markers = [&](bool shown) {
        int n = 0;
        for (V3DLISTNODE* node = scene->lists[V3D_SCENELIST_MODELS]->head; node; node = node->next) {
            auto* o = static_cast<V3DOBJECT*>(node->data);
            if (V3D_GetObjectKind(o) != V3D_OBJ_BOX || (V3D_GetObjectHidden(o) != 0) == shown)
                continue;
            double box[6];
            V3D_GetObjectBounds(box, o);
            EXPECT_NEAR(box[3] - box[0], 60, 0.01);
            EXPECT_NEAR((box[0] + box[3]) / 2, male->x, 0.01);
            EXPECT_NEAR(box[2], male->z, 2.0);  // flat on the ground
            ++n;
        }
        return n;
    };
    EXPECT_EQ(markers(true), 2);
    s.setMarkers(nullptr, 0, 0);
    EXPECT_EQ(markers(false), 2);

    // Hidden (another slot's body while a creation runs), the body is seen through by the pick.
    female->hidden = true;
    s.drawScene(slots, lobby::kCharSlots, 0.02f);
    EXPECT_EQ(pickAt(female, 90), -1);

    // A backdrop model (its material in the lobby's pack) on the terrain: 3 units into the ground; off the terrain's
    // square: none.
    V3DMATERIAL* material = V3D_NewMaterial(nullptr);
    ASSERT_NE(material, nullptr);
    V3D_MatLib_Add(Resources().lobbyPack, V3D_ML_MATERIALS, "body", material);
    auto models = [&] {
        int n = 0;
        for (V3DLISTNODE* node = scene->lists[V3D_SCENELIST_MODELS]->head; node; node = node->next)
            n += V3D_GetObjectKind(static_cast<V3DOBJECT*>(node->data)) == V3D_OBJ_MODEL;
        return n;
    };
    const int before = models();
    s.placeSceneObject("models\\hmm.v3c", sample_data::kHillCentre[0], sample_data::kHillCentre[1], 0, 450);
    EXPECT_EQ(models(), before + 1);
    auto* tree = static_cast<V3DOBJECT*>(scene->lists[V3D_SCENELIST_MODELS]->tail->data);
    double at[3];
    V3D_GetObjectPosition(at, tree);
    EXPECT_NEAR(at[2], s.groundHeight(sample_data::kHillCentre[0], sample_data::kHillCentre[1]) - 3, 0.01);
    s.placeSceneObject("models\\hmm.v3c", -5000, 1000, 0, 0);
    EXPECT_EQ(models(), before + 1);
}

// The sample backdrop's view frames every selected character whole, as the selection's camera points it (from the
// view's point at the character's head, at the rules' radius): in each lineup of one to six characters, at 4:3, 5:4
// and 16:9, the body's feet show above the footer's 64 pixels and its top with the two lines of its name below the
// view's top. The camera is the engine's, set up as the scene's own (the fields of view of the selection's rule).
TEST(LobbyFraming, TheSampleViewShowsEverySelectedCharacterWholeAboveTheFooter) {
    constexpr int kFooter = 64, kNameLines = 2 * 16;
    const double* view = sample_data::kLobbyView;
    const double viewZ = sample_data::GroundHeight(view[0], view[1]) + view[2];
    const double heading = sample_data::kLobbyViewHeading;
    V3DCAMERA* camera = V3D_CreateCamera();
    ASSERT_NE(camera, nullptr);
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFloatAngles(camera);
    const struct { int width, height; } screens[] = {{1024, 768}, {1280, 1024}, {1920, 1080}};
    for (const auto& screen : screens) {
        V3D_SetCameraSize(camera, screen.width, screen.height);
        V3D_SetCameraViewport(camera, float(screen.width), 0.0f, 0.0f, float(screen.height));
        const double fov = lobby::HorizontalFov(screen.width, screen.height);
        const double vertical = 2.0 * std::atan(std::tan(fov * M_PI / 3600.0) * screen.height / screen.width);
        V3D_SetCameraFov(camera, float(fov), float(vertical * 1800.0 / M_PI), 5.0f, float(lobby::kCameraFarPlane));
        for (int count = 1; count <= lobby::kCharSlots; ++count) {
            const lobby::LineupCircle circle = lobby::LineupCircleFor(count, false);
            for (int slot = 0; slot < count; ++slot) {
                for (const bool female : {false, true}) {
                    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height << ", " << count
                                                    << " characters, slot " << slot << (female ? ", female" : ""));
                    const double k = lobby::LineupOffset(slot, count, false, lobby::kNoSlot);
                    const lobby::LineupSpot spot = lobby::LineupPlace(view[0], view[1], heading, circle, k);
                    const double ground = sample_data::GroundHeight(spot.x, spot.y);
                    const double look = ground - viewZ + (female ? 160 : 180) - lobby::LookHeightDrop(count, false);
                    // The camera settled: its blend at the slot's offset, no zoom.
                    const lobby::CameraFrame frame =
                        lobby::CameraFor(view[0], view[1], viewZ, heading, circle, spot.x, spot.y, look, k, 0);
                    V3D_SetCameraPositionD(camera, frame.x, frame.y, frame.z);
                    V3D_SetCameraAngles(camera, float(frame.yaw), float(frame.pitch), 0.0f);
                    V3D_UpdateCamera(camera);
                    const double top = female ? sample_data::kFemaleBodyHeight : sample_data::kMaleBodyHeight;
                    const double feetPoint[3] = {spot.x, spot.y, ground}, topPoint[3] = {spot.x, spot.y, ground + top};
                    float feet[4] = {}, head[4] = {};
                    ASSERT_EQ(V3D_ProjectPointD(camera, feetPoint, feet), 1);
                    ASSERT_EQ(V3D_ProjectPointD(camera, topPoint, head), 1);
                    EXPECT_LE(feet[1], float(screen.height - kFooter));
                    EXPECT_GE(head[1], float(kNameLines));
                    EXPECT_GT(feet[0], 0.0f);
                    EXPECT_LT(feet[0], float(screen.width));
                }
            }
        }
    }
    V3D_DestroyCamera(camera);
}

}  // namespace
