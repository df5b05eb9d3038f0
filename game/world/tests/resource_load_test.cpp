// The asset cache's start-up load on writer-made data in one archive: the loading screen's steps, the databases,
// the player models with their animation sets and variant counts, a creature's set, the ground, mission icon and
// tracer models; then Reset keeps only the kept actors and pinned sets, and Destroy frees everything.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/animation_set.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "scene/tests/object_test_support.h"
#include "game/world/tests/world_archive.h"

namespace {

VFDIR* g_loadArchive = nullptr;
std::string g_loadArchivePath;

class ResourceLoadTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ResetAssetHooks();
        V3D_AnimMaskSystemInit();
        g_loadArchivePath = files_.Path();
        AssetShellHooks().dataDir = [] { return g_loadArchive; };
        AssetShellHooks().dataArchivePath = []() -> const char* { return g_loadArchivePath.c_str(); };
    }
    void Mount() {
        g_loadArchive = files_.Mount();
        ASSERT_NE(g_loadArchive, nullptr);
    }
    void TearDown() override {
        Resource::DeleteInstance();
        LoadingScreen::DeleteInstance();
        ResetAssetHooks();
        files_.Unmount();
        g_loadArchive = nullptr;
        V3D_AnimMaskSystemShutdown();
        ObjectTest::TearDown();
    }
    void Add(const std::string& name, const std::string& bytes) { files_.Add(name, bytes); }
    void AddModel(const std::string& path, const std::string& type = "") { files_.AddModel(path, type); }
    void AddClips(const std::string& folder, const std::string& type, const std::string& group, int count) {
        files_.AddClips(folder, type, group, count);
    }

    os::TempDir tmp_{"zx_world_load"};
    worldtest::WorldArchive files_{tmp_.path() + "/data.yfs"};
};

int g_presents = 0;
std::vector<std::string> g_log;

void CaptureLog(const char* text, void*) {
    std::string line(text);
    if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
        line.erase(0, line.find("] ") + 2);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    g_log.push_back(line);
}

// The dump of the character models: a '+' rule, one line per model, the rule again.
std::vector<std::string> Dump(Resource* r) {
    g_log.clear();
    const int level = LogGetLevel();
    LogSetLevel(20);
    os::SetDebugSink(CaptureLog, nullptr);
    r->DumpCharacterModels();
    os::SetDebugSink(nullptr, nullptr);
    LogSetLevel(level);
    return g_log;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

TEST_F(ResourceLoadTest, StartUpLoadThenResetAndDestroy) {
    Add("actors.db",
        "OBJECT 1 {\r\nTYPE hmm\r\nMODEL hmm\r\nFILENAME actors\\hmm\\hmm.v3c\r\n}\r\n"
        "OBJECT 7 {\r\nTYPE hmf\r\nMODEL hmf\r\nFILENAME actors\\hmf\\hmf.v3c\r\n}\r\n"
        "OBJECT 20 {\r\nTYPE HRS\r\nMODEL horse\r\nFILENAME actors\\horse\\horse.v3c\r\n}\r\n"
        "OBJECT 30 {\r\nTYPE cyb\r\nMODEL cyb\r\nFILENAME actors\\cyb\\cyb.v3c\r\n}\r\n");
    Add("objects.db", "OBJECT 2181 {\r\nTYPE proj\r\nMODEL tracer\r\nFILENAME proj\\tracer.v3c\r\n}\r\n");
    AddModel("actors\\hmm\\hmm.v3c", "hmm");
    AddModel("actors\\hmf\\hmf.v3c", "hmf");
    AddModel("actors\\horse\\horse.v3c");
    AddModel("actors\\cyb\\cyb.v3c");
    AddModel("actors\\hmm\\hmm_grnd-rig.v3c");
    AddModel("effects\\mission_icon.v3c");
    AddModel("proj\\tracer.v3c");
    AddClips("actors\\hmm\\Anim", "hmm", "ubpi", 2);
    AddClips("actors\\hmm\\Anim", "hmm", "uei", 6);
    AddClips("actors\\hmf\\Anim", "hmf", "uei", 4);
    AddClips("actors\\horse\\Anim", "HRS", "ubpi", 1);
    AddClips("actors\\horse\\Anim", "HRS", "uaa", 2);
    Add("actors\\hmm\\Anim\\hmm_hands.v3b", atest::PackedClip("bip01", 4, 1.0f, 30).out);
    // Missing animations are recorded in "Logs\animlog.txt", found through the search path.
    tmp_.Write("Logs/keep", "");
    VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
    AssetShellHooks().drawScreen = [](float) { ++g_presents; };
    g_presents = 0;
    Mount();

    LoadingScreen::Instance()->BeginLobby();
    Resource* r = Resource::Instance();
    r->Load();
    // Steps: three of its own, two per player set, and every status change while the bar shows (7 of them).
    EXPECT_EQ(LoadingScreen::Instance()->step, 14);
    EXPECT_EQ(g_presents, 14);
    EXPECT_EQ(LoadingScreen::Instance()->UpdateBar(0).fill, 14 * 600 / 20);
    EXPECT_EQ(LoadingScreen::Instance()->status, "Loading Character Selection...");

    ASSERT_NE(r->FindActorDef(7), nullptr);
    ObjectModel* male = static_cast<ObjectModel*>(r->actorModels.Find("hmm_hmm"));
    ASSERT_NE(male, nullptr);
    EXPECT_EQ(male->RefCount(), 1u);  // player models hold a reference of their own
    EXPECT_NE(r->FindBodyMaterials("hmm"), nullptr);
    EXPECT_NE(r->groundModel, nullptr);
    EXPECT_NE(r->missionIconModel, nullptr);
    EXPECT_NE(r->FindProjectileById(2181), nullptr);
    // Both player sets with their groups; uei of 6 counts 2, of 4 counts 4.
    auto* hmm = static_cast<AnimationSet*>(r->animationSets.Find("hmm"));
    ASSERT_NE(hmm, nullptr);
    EXPECT_NE(hmm->FindAnimation("ubpi02"), nullptr);
    EXPECT_NE(hmm->FindAnimation("uei06"), nullptr);
    EXPECT_EQ(r->ActorAnimCounts("hmm"), 2 | 2 << 8);
    EXPECT_EQ(r->ActorAnimCounts("hmf"), 4 << 8);
    EXPECT_NE(r->animationSets.Find("hmf"), nullptr);
    const std::vector<std::string> dump = Dump(r);
    ASSERT_EQ(dump.size(), 4u);
    EXPECT_EQ(dump[0], std::string(113, '+'));
    EXPECT_EQ(dump[3], dump[0]);
    EXPECT_EQ(dump[1].rfind("Character Model: [0x", 0), 0u);
    EXPECT_NE(dump[1].find("] refcount|   1| queued?  no"), std::string::npos) << dump[1];
    // Combat animations are on: the one present is in the set; each missing one rewrote the log, so it names the
    // last of them only (the female set's "react").
    EXPECT_NE(hmm->FindAnimation("hands"), nullptr);
    EXPECT_EQ(ReadFile(tmp_.path() + "/Logs/animlog.txt"), "Missing Animation:='react', Type='hmf'\n");

    // A creature: its own set and counts; "HRS" in upper case still gets the first-person camera mount.
    const ActorDef* def = nullptr;
    ObjectModel* horse = r->LoadCharacterModel(g_loadArchive, &def, 20);
    ASSERT_NE(horse, nullptr);
    V3DNODE* mount = V3D_FindNode("fp_camera_0", horse->model);
    ASSERT_NE(mount, nullptr);
    EXPECT_FLOAT_EQ(mount->baseMatrix.m[11], 234.58546f);
    EXPECT_NE(r->animationSets.Find("HRS"), nullptr);
    EXPECT_EQ(r->ActorAnimCounts("HRS"), 1 | 2 << 16);
    // Through the loader's own mount a player skeleton gets no set (the main thread builds those); a creature does.
    ASSERT_NE(r->modelDir, nullptr);
    def = nullptr;
    ASSERT_NE(r->LoadCharacterModel(nullptr, &def, 30), nullptr);
    EXPECT_EQ(r->animationSets.Find("cyb"), nullptr);

    r->Reset(true);
    EXPECT_EQ(r->actorModels.Count(), 2);
    EXPECT_EQ(r->actorModels.Find("HRS_horse"), nullptr);
    EXPECT_EQ(r->animationSets.Count(), 2);
    EXPECT_EQ(r->animationSets.Find("HRS"), nullptr);
    EXPECT_NE(r->FindProjectileById(2181), nullptr);  // projectiles stay

    r->Destroy();
    EXPECT_EQ(Dump(r).size(), 2u);  // the two rules only
    EXPECT_EQ(r->actorModels.Count(), 0);
    EXPECT_EQ(r->animationSets.Count(), 0);
    EXPECT_EQ(r->projectileModels.Count(), 0);
    EXPECT_EQ(r->FindActorDef(1), nullptr);
    EXPECT_EQ(r->groundModel, nullptr);

    // With combat animations off, a player set holds its groups only.
    Resource::DeleteInstance();
    AssetShellHooks().combatAnimationsEnabled = [] { return false; };
    r = Resource::Instance();
    r->Load();
    hmm = static_cast<AnimationSet*>(r->animationSets.Find("hmm"));
    ASSERT_NE(hmm, nullptr);
    EXPECT_NE(hmm->FindAnimation("ubpi01"), nullptr);
    EXPECT_EQ(hmm->FindAnimation("hands"), nullptr);
    EXPECT_EQ(hmm->Size(), 8u);
    CombatAnimationsEnabled = 1;
    VF_PopPath();
}

}  // namespace
