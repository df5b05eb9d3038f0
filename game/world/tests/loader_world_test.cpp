// The background loader on a writer-made world folder with the asset cache, the recording device, a scene and a
// real loader thread: a level object with its map files, then a script of 600 adds and 600 removals of characters,
// creatures and objects over 300 frames, as the game messages make them; then the removal queue's 300 seconds and
// the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/map_objects.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "game/world/tests/world_archive.h"
#include "game/world/texture_streaming.h"
#include "models/anim/v3d_skeleton.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/texture_manager.h"
#include "render/texture_pack.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/lights/v3d_lights.h"
#include "tools/texture_pack_builder.h"

namespace {

VFDIR* g_archive = nullptr;
std::string g_archivePath;
std::atomic<double> g_now{0.0};
double Clock() { return g_now.load(); }

// Per frame: objects and actors put into the scene; music regions of the level.
int g_placedObjects = 0, g_placedActors = 0;
std::vector<std::string> g_regions;
LoaderSource g_cacheSource;

constexpr uint32_t kHigh = 0xA0000001;
constexpr uint32_t kMoss = 0xFF11AA22u;

// A version 2 MIP file of one level in one colour (blue, green, red, alpha bytes of the ARGB word).
std::string SolidMipFile(int width, int height, uint32_t argb) {
    std::string s = "3fJQ";
    auto le32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char(v >> (8 * i)));
    };
    for (uint32_t v : {2u, 1u, uint32_t(width), uint32_t(height), 1u})
        le32(v);
    for (int i = 0; i < width * height; ++i)
        le32(argb);
    return s;
}

// The first texel of a texture's top level, read back from the device; 0 without device data.
uint32_t FirstTexel(V3DTEXTURE* t) {
    void* bits = nullptr;
    int pitch = 0;
    if (!t || !V3D_LockTextureRead(t, 0, 0, &bits, &pitch))
        return 0;
    uint32_t v = 0;
    std::memcpy(&v, bits, 4);
    V3D_UnlockTexture(t, 0, 0);
    return v;
}
constexpr int32_t kCrate = 100, kLamp = 101, kBarrel = 102, kHouse = 900, kMale = 1, kHorse = 20;

class LoaderWorldTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        ResetAssetHooks();
        ResetEntityLinks();
        ResetLoaderHooks();
        MapHooks() = MapObjectHooks{};
        V3D_AnimMaskSystemInit();
        V3D_LtfSystemInit();
        g_archivePath = files_.Path();
        AssetShellHooks().dataDir = [] { return g_archive; };
        AssetShellHooks().dataArchivePath = []() -> const char* { return g_archivePath.c_str(); };
        // Interior levels: a made record per level (the scene's fakes place it).
        LevelLoaderHooks().load = [](VFDIR*, const char*) { return static_cast<V3DLEVEL*>(objtest::Make("level")); };
        LevelLoaderHooks().free = [](V3DLEVEL* level) { objtest::Free("level", level); };
        g_now = 5000.0;
        g_placedObjects = g_placedActors = 0;
        g_regions.clear();
    }
    void TearDown() override {
        ResetLoaderHooks();
        MapHooks() = MapObjectHooks{};
        ResetEntityLinks();
        Resource::DeleteInstance();
        LoadingScreen::DeleteInstance();
        ResetAssetHooks();
        files_.Unmount();
        g_archive = nullptr;
        V3D_LtfSystemShutdown();
        V3D_AnimMaskSystemShutdown();
        LogSetLevel(logLevel_);
        ObjectTest::TearDown();
    }

    // The world folder: the player skeletons and the ground the cache's start-up load asks for, a horse, a crate, a
    // lamp, a house (a level object) and the offline world's two chairs; the house's map files on disk.
    void WriteWorld(bool texturedObjects = false) {
        files_.Add("actors.db",
                   "OBJECT 1 {\r\nTYPE hmm\r\nMODEL hmm\r\nFILENAME actors\\hmm\\hmm.v3c\r\n}\r\n"
                   "OBJECT 7 {\r\nTYPE hmf\r\nMODEL hmf\r\nFILENAME actors\\hmf\\hmf.v3c\r\n}\r\n"
                   "OBJECT 20 {\r\nCATEGORY crits\r\nTYPE HRS\r\nMODEL horse\r\nFILENAME actors\\horse\\horse.v3c\r\n}\r\n");
        files_.Add("objects.db",
                   "OBJECT 2181 {\r\nTYPE proj\r\nMODEL tracer\r\nFILENAME proj\\tracer.v3c\r\n}\r\n"
                   "OBJECT 100 {\r\nTYPE objs\r\nMODEL crate\r\nFILENAME objects\\crate.v3c\r\n}\r\n"
                   "OBJECT 101 {\r\nTYPE objs\r\nMODEL lamp\r\nFILENAME objects\\lamp.v3c\r\n}\r\n"
                   "OBJECT 102 {\r\nTYPE objs\r\nMODEL barrel\r\nFILENAME objects\\barrel.v3c\r\n}\r\n"
                   "OBJECT 900 {\r\nTYPE objs\r\nMODEL house\r\nFILENAME objects\\house.v3c\r\n}\r\n"
                   "OBJECT 208 {\r\nTYPE objs\r\nMODEL chair\r\nFILENAME objects\\chair.v3c\r\n}\r\n"
                   "OBJECT 199 {\r\nTYPE objs\r\nMODEL stool\r\nFILENAME objects\\stool.v3c\r\n}\r\n");
        for (const char* path : {"actors\\hmm\\hmm.v3c", "actors\\hmf\\hmf.v3c"})
            files_.AddModel(path, std::string(path).substr(7, 3));
        for (const char* path :
             {"actors\\horse\\horse.v3c", "actors\\hmm\\hmm_grnd-rig.v3c", "effects\\mission_icon.v3c",
              "proj\\tracer.v3c", "objects\\crate.v3c", "objects\\lamp.v3c", "objects\\barrel.v3c",
              "objects\\house.v3c", "objects\\chair.v3c", "objects\\stool.v3c"})
            files_.AddModel(path);
        files_.AddClips("actors\\hmm\\Anim", "hmm", "ubpi", 1);
        // The male head pack: a solid base and three one-pixel layers.
        std::vector<tools::LtfEntryData> layers = {{"base", {tools::LtfSolidBase(2, false, 128, 2, 10, 20, 30)}}};
        for (uint16_t i = 0; i < 3; ++i)
            layers.push_back({std::string(1, char('a' + i)),
                              {tools::LtfPatch(0, 0, {tools::LtfRow{i, {0x80, 0, 0, 255, 0}}})}});
        const std::vector<uint8_t> pack = tools::BuildTexturePack(2, 128, 2, 1, layers);
        files_.Add("hmm_head00.ltf", std::string(pack.begin(), pack.end()));
        files_.AddClips("actors\\horse\\Anim", "HRS", "ubpi", 1);
        // Two own-numbered instances (flag 64), one lamp of them with a light key (flag 0x100), one plain
        // instance; a camera and a music region.
        tmp_.Write("Maps/house_01.mof",
                   "version 2\n"
                   "instance 100 64 10 0 0 0 0 0 0\n"
                   "instance 101 320 20 0 0 0 0 0 0\ntexturetextbegin\n{#FF0000#}\ntexturetextend\n"
                   "instance 100 0 30 0 0 0 0 0 0\n");
        tmp_.Write("Maps/house_01.mcf", "camera \"door\" 1 2 3 900 0 0\n");
        tmp_.Write("Maps/house_01.msf", "musicregion calm storm 0.5 0 0 0 100 100 100 50 1 3 2 7\n");
        tmp_.Write("Logs/keep", "");
        if (texturedObjects) {
            // The crate, the lamp and the barrel: a texture of their own each and one they share.
            const std::pair<const char*, uint32_t> own[] = {
                {"objects\\crate", 0xFF203040u}, {"objects\\lamp", 0xFF506070u}, {"objects\\barrel", 0xFF8090A0u}};
            for (const auto& [stem, colour] : own) {
                files_.Add(std::string(stem) + ".mip", SolidMipFile(4, 4, colour));
                files_.Add(std::string(stem) + ".mat", "TEXTURE wood {\n  FILE " + std::string(stem) +
                                                           ".mip\n}\nTEXTURE moss {\n  FILE objects\\moss.mip\n}\n"
                                                           "MATERIAL stone {\n  TEXTURE wood\n}\n");
            }
            files_.Add("objects\\moss.mip", SolidMipFile(8, 8, kMoss));
        }
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
        g_archive = files_.Mount();
        ASSERT_NE(g_archive, nullptr);
    }

    // One frame of the frame tick: completion, then removals, with the per-frame bounds checked.
    void Frame(ResourceMgr& loader) {
        g_placedObjects = g_placedActors = 0;
        loader.CompleteLoads(scene_);
        EXPECT_LE(g_placedObjects, ResourceMgr::kCompletePerFrame);
        EXPECT_LE(g_placedActors, ResourceMgr::kCompletePerFrame);
        const int objects = loader.ObjectsAwaitingRemoval(), actors = loader.ActorsAwaitingRemoval();
        loader.ProcessRemovals();
        EXPECT_LE(objects - loader.ObjectsAwaitingRemoval(), ResourceMgr::kRemovePerFrame);
        EXPECT_LE(actors - loader.ActorsAwaitingRemoval(), ResourceMgr::kRemovePerFrame);
    }
    // Frames until the loader has nothing left (bounded in real time: the loader thread runs beside).
    void Drain(ResourceMgr& loader) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((!loader.IsLoadingDone() || loader.ActorsToLoad() + loader.ActorsLoaded() + loader.BoltonsQueued() +
                                                   loader.ObjectsAwaitingRemoval() + loader.ActorsAwaitingRemoval() >
                                               0) &&
               std::chrono::steady_clock::now() < until) {
            Frame(loader);
            std::this_thread::yield();
        }
        EXPECT_TRUE(loader.IsLoadingDone());
    }

    os::TempDir tmp_{"zx_loader_world"};
    worldtest::WorldArchive files_{tmp_.path() + "/data.yfs"};
    int logLevel_ = 0;
};

// Models the loader thread loads bring texture files in their material libraries: the thread reads and decodes them,
// and the main thread, which owns the device and the texture lists and meanwhile loads and drops textures of its
// own, makes their device textures (ThreadSanitizer reports any use of the renderer's state from the loader thread).
// Every object enters the scene with its textures holding the files' texels, the shared file read once.
TEST_F(LoaderWorldTest, TexturesOfModelsTheLoaderThreadLoadsAreMadeOnTheMainThread) {
    WriteWorld(true);
    tmp_.Write("ui/picture.mip", SolidMipFile(2, 2, 0xFF777777u));
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);
    ResourceLink().textureFormats = [](const V3DFORMAT* formats[4]) {
        for (int i = 0; i < 4; ++i)
            formats[i] = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    };
    Resource* cache = Resource::Instance();
    cache->Load();
    const int texturesBefore = V3D_GetTextureCount();

    auto* loader = new ResourceMgr(&Clock, DefaultLoaderSource());
    RegisterLoaderHooks();
    auto* world = new GameWorld;
    world->scene = scene_;
    SetGameWorld(world);
    ASSERT_TRUE(loader->StartLoaderThread());
    const int32_t models[] = {kCrate, kLamp, kBarrel};
    for (uint32_t i = 0; i < 30; ++i) {
        ObjectAddRequest o;
        o.modelId = models[i % 3];
        o.position[0] = i;
        loader->AddObject(UID{200 + i, kHigh}, o);
    }
    // Frames with texture work of the main thread's own beside the loads: a picture loaded and dropped, a frame drawn.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loader->IsLoadingDone() && std::chrono::steady_clock::now() < until) {
        V3DTEXTURE* picture = V3D_LoadTexture(argb, nullptr, "ui\\picture.mip", nullptr);
        EXPECT_EQ(FirstTexel(picture), 0xFF777777u);
        V3D_ReleaseTexture(picture);
        V3D_BeginFrame(0, 0, 0);
        V3D_EndFrame(0);
        Frame(*loader);
        std::this_thread::yield();
    }
    Drain(*loader);
    EXPECT_EQ(world->objects.Count(), 30u);
    const std::map<int32_t, uint32_t> colours = {{kCrate, 0xFF203040u}, {kLamp, 0xFF506070u}, {kBarrel, 0xFF8090A0u}};
    std::set<V3DTEXTURE*> moss;
    world->objects.ForEach([&](WorldObject* o) {
        ASSERT_NE(o->model, nullptr);
        EXPECT_EQ(FirstTexel(V3D_MatLib_FindTexture("wood", o->model->materialLibrary)), colours.at(o->modelId))
            << o->modelId;
        V3DTEXTURE* shared = V3D_MatLib_FindTexture("moss", o->model->materialLibrary);
        EXPECT_EQ(FirstTexel(shared), kMoss) << o->modelId;
        moss.insert(shared);
    });
    // One record of the shared file for the three models, and every texture in the main thread's list.
    EXPECT_EQ(moss.size(), 1u);
    EXPECT_EQ(V3D_TexMgr_StagedCount(), 0);
    EXPECT_EQ(V3D_GetTextureCount(), texturesBefore + 4);

    loader->RequestLoaderStop();
    EXPECT_TRUE(loader->JoinLoaderThread(5000));
    delete loader;
    world->scene = nullptr;  // the fixture's
    SetGameWorld(nullptr);
    delete world;
    ResourceLink().textureFormats = nullptr;
    Resource::DeleteInstance();
    VF_PopPath();
}

TEST_F(LoaderWorldTest, SixHundredAddsAndRemovalsOverThreeHundredFrames) {
    WriteWorld();
    Resource* cache = Resource::Instance();
    cache->Load();
    cache->PinSkeleton("hmm");

    // The lamp's model brings one light for the key to colour.
    const ObjectDef* lampDef = nullptr;
    int32_t kind = 0;
    ObjectModel* lamp = cache->LoadObjectModel(nullptr, &lampDef, kLamp, &kind);
    ASSERT_NE(lamp, nullptr);
    V3DMODELLIGHT light{};
    light.kind = V3D_MODELLIGHT_POINT;
    light.enabled = 1;
    light.colour[0] = light.colour[1] = light.colour[2] = 1.0f;
    light.intensity = 1.0f;
    light.range = 100.0f;
    light.node = V3D_FindNode("base", lamp->model);
    ASSERT_NE(V3D_AddModelLight(lamp->model, &light), nullptr);

    // The cache's own source, counting what reaches the scene.
    g_cacheSource = DefaultLoaderSource();
    LoaderSource source = g_cacheSource;
    source.place = [](WorldObject* object, V3DSCENE* scene) {
        ++g_placedObjects;
        g_cacheSource.place(object, scene);
    };
    source.placeActor = [](Actor* actor, AnimationSet* set, V3DSCENE* scene) {
        ++g_placedActors;
        g_cacheSource.placeActor(actor, set, scene);
    };
    auto* loader = new ResourceMgr(&Clock, source);
    RegisterLoaderHooks();
    LoaderHookTable().createCharacter = [](const UID& uid) -> Actor* { return new Character(uid); };
    LoaderHookTable().musicRegion = [](WorldObject*, const char* second, const char* first, float, const double*,
                                       const double*, float, float, int32_t, float, int32_t) {
        g_regions.push_back(std::string(first) + "/" + second);
    };
    auto* world = new GameWorld;
    world->scene = scene_;
    SetGameWorld(world);
    ASSERT_TRUE(loader->StartLoaderThread());

    // The level object: its instances come after it through the loader, with its UID and their own sub-ids.
    ObjectAddRequest house;
    house.flags = 1;
    house.modelId = kHouse;
    house.levelName = "house:1";
    const UID houseUid{1, kHigh};
    // Door states that came before the level: one for an interior door, two for the instance numbered 257 (the
    // later one holds), one for an instance the level does not have.
    world->AddPendingDoorState(houseUid, 3, 1);
    world->AddPendingDoorState(houseUid, 257, 0);
    world->AddPendingDoorState(houseUid, 257, 1);
    world->AddPendingDoorState(houseUid, 400, 1);
    EXPECT_EQ(world->pendingDoorStates.size(), 3u) << "one record per door";
    loader->AddObject(houseUid, house);
    EXPECT_FALSE(loader->IsLoadingDone());
    Drain(*loader);
    std::vector<WorldObject*> level;
    world->objects.ForEach([&](WorldObject* o) {
        if (o->uid == houseUid)
            level.push_back(o);
    });
    ASSERT_EQ(level.size(), 4u);  // the house and its three instances
    std::multiset<uint16_t> subIds;
    WorldObject* lampObject = nullptr;
    for (WorldObject* o : level) {
        subIds.insert(o->doorId);
        if (o->modelId == kLamp)
            lampObject = o;
        if (o->doorId == 257) {
            EXPECT_EQ(o->stateValue, 1) << "the instance took its door's latest state";
        }
    }
    EXPECT_EQ(subIds, (std::multiset<uint16_t>{0, 0, 256, 257}));
    EXPECT_EQ(world->pendingDoorStates.size(), 1u) << "the level's and its instance's records were applied";
    EXPECT_EQ(world->pendingDoorStates.count({houseUid, 400}), 1u);
    ASSERT_NE(lampObject, nullptr);
    ASSERT_EQ(V3D_GetObjectLightCount(lampObject->sceneObject), 1);
    const float* colour = V3D_GetObjectLight(lampObject->sceneObject, 0)->baseColor;
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_NE(world->FindFixedCamera("door"), nullptr);
    EXPECT_EQ(g_regions, (std::vector<std::string>{"calm/storm"}));

    // The script: two adds a frame (characters, creatures, barrels, lamps with a light key), and from frame 5 on the
    // removal of what was added five frames before; the last frame removes the rest.
    struct Added {
        UID uid;
        bool actor;
    };
    std::vector<Added> added;
    int adds = 0, removals = 0;
    bool sawLoading = false;
    auto add = [&](uint32_t n) {
        const UID uid{100 + n, kHigh};
        switch (n % 4) {
        case 0:
        case 1: {
            CharacterAddRequest c;
            c.definitionId = n % 4 == 0 ? kMale : kHorse;
            c.flags = n % 4 == 0 ? 0 : 0x100;
            c.slot = int16_t(n % 500);
            c.position[0] = n;
            ASSERT_NE(loader->AddCharacter(uid, c), nullptr);
            added.push_back({uid, true});
            break;
        }
        default: {
            ObjectAddRequest o;
            o.modelId = n % 4 == 2 ? kBarrel : kLamp;
            o.flags = n % 4 == 2 ? 0 : 0x100;
            o.text = n % 4 == 2 ? "" : "{#00FF00#}";
            o.position[0] = n;
            loader->AddObject(uid, o);
            added.push_back({uid, false});
        }
        }
        ++adds;
    };
    auto remove = [&](const Added& a) {
        if (a.actor)
            loader->RemoveCharacter(a.uid);
        else
            loader->RemoveObject(a.uid);
        ++removals;
    };
    for (uint32_t frame = 0; frame < 300; ++frame) {
        add(2 * frame);
        add(2 * frame + 1);
        if (frame >= 5)
            for (size_t i = 2 * (frame - 5); i < 2 * (frame - 4); ++i)
                remove(added[i]);
        if (frame == 299)
            for (size_t i = 2 * 295; i < added.size(); ++i)
                remove(added[i]);
        sawLoading |= !loader->IsLoadingDone();
        Frame(*loader);
        g_now = g_now.load() + 1.0 / 60;
    }
    EXPECT_EQ(adds, 600);
    EXPECT_EQ(removals, 600);
    EXPECT_TRUE(sawLoading);
    Drain(*loader);
    EXPECT_EQ(world->characters.Count(), 0u);
    EXPECT_EQ(world->objects.Count(), 4u) << "only the level is left";

    // Two male characters with one head key share one composition, composed on the loader thread through the
    // cache's texture folder and completed by a frame.
    V3DLTF* headPack = V3D_LtfCreate();
    ASSERT_EQ(V3D_LtfAddPage(headPack, g_archive, "hmm_head00.ltf", nullptr), 1);
    SetPackPageContext(headPack, cache->textureDir);
    LtfCache* heads = LtfCache::Create(headPack);
    uint8_t key[kLtfHeadKeyBytes] = {};
    key[3] = 3;  // page 1, layer 3 ("c")
    LtfComposite* composite = nullptr;
    LtfComposite* none = nullptr;
    LtfRequest* first = LtfCache::GetHeadRequest(heads, key, &composite);
    LtfRequest* second = LtfCache::GetHeadRequest(heads, key, &none);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refs, 2);
    EXPECT_EQ(none, nullptr);
    ASSERT_TRUE(loader->Textures().AddLTF(LtfSlotFor(Resource::PlayerSkeletonIndex("hmm"), 1), composite));
    const auto composed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!first->texture && std::chrono::steady_clock::now() < composed)
        Frame(*loader);
    EXPECT_NE(first->texture, nullptr);
    LtfCache::Release(heads, second, false);
    LtfCache::Release(heads, first, true);
    LtfCache::Destroy(heads);
    V3D_LtfFree(headPack);

    // The removed barrels' model waits out its 300 seconds in the removal queue, then leaves the cache (the lamps'
    // and crates' stay: the level's instances use them).
    EXPECT_NE(cache->FindCachedObjectModel(kBarrel, nullptr, nullptr), nullptr);
    const size_t pending = loader->Removals().PendingCount();
    EXPECT_GE(pending, 1u);
    g_now = g_now.load() + 299.0;
    for (int i = 0; i < 5; ++i) {
        loader->LoaderPass();
        Frame(*loader);
    }
    EXPECT_NE(cache->FindCachedObjectModel(kBarrel, nullptr, nullptr), nullptr) << "not before 300 s";
    g_now = g_now.load() + 2.0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cache->FindCachedObjectModel(kBarrel, nullptr, nullptr) && std::chrono::steady_clock::now() < until)
        Frame(*loader);
    EXPECT_EQ(cache->FindCachedObjectModel(kBarrel, nullptr, nullptr), nullptr);
    EXPECT_NE(cache->FindCachedObjectModel(kCrate, nullptr, nullptr), nullptr);

    // Shutdown: the thread is joined, then the manager, the world and the cache go.
    loader->RequestLoaderStop();
    EXPECT_TRUE(loader->JoinLoaderThread(5000));
    EXPECT_FALSE(loader->Running());
    delete loader;
    world->scene = nullptr;  // the fixture's
    SetGameWorld(nullptr);
    delete world;
    Resource::DeleteInstance();
    VF_PopPath();
}

// Offline, the world makes its two chairs through the loader's own object road but builds them at once: registered
// under their UIDs with their names and definitions, in the world's scene at their places before Init returns,
// nothing queued for the loader (whose thread is not even running).
TEST_F(LoaderWorldTest, TheOfflineWorldBuildsItsTwoChairsAtOnce) {
    WriteWorld();
    Resource::Instance()->Load();
    auto* loader = new ResourceMgr(&Clock);
    RegisterLoaderHooks();
    static Actor* player = nullptr;
    Actor local(UID{1, 0x100}, kEntityCharacter);
    player = &local;
    PlayerLink().instance = [] { return player; };
    int record = 0;
    {
        GameWorld world;
        SetGameWorld(&world);
        ASSERT_TRUE(world.Init(nullptr, &record));
        EXPECT_STREQ(local.name, "[offline]");
        struct Row {
            UID uid;
            const char* name;
            int32_t definition;
            double x;
        };
        const Row rows[] = {{UID{1, 10}, "Chair", 208, 519900.0}, {UID{1, 11}, "Chair2", 199, 520200.0}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            WorldObject* chair = world.FindObject(row.uid);
            ASSERT_NE(chair, nullptr);
            EXPECT_STREQ(chair->name, row.name);
            EXPECT_EQ(chair->modelId, row.definition);
            ASSERT_NE(chair->sceneObject, nullptr);
            EXPECT_EQ(V3D_GetObjectScene(chair->sceneObject), world.scene);
            double at[3] = {};
            V3D_GetObjectPosition(at, chair->sceneObject);
            EXPECT_DOUBLE_EQ(at[0], row.x);
            EXPECT_DOUBLE_EQ(at[1], 511500.0);
        }
        EXPECT_EQ(world.objects.Count(), 2u);
        EXPECT_EQ(loader->ObjectsToLoad() + loader->ObjectsLoaded(), 0);
        SetGameWorld(nullptr);
    }
    player = nullptr;
    delete loader;
    Resource::DeleteInstance();
    VF_PopPath();
}

}  // namespace
