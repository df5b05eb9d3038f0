// The asset cache: the definition databases read by their rules, the loaders' keys, kinds and marks on writer-made
// models, the physics and level tables, and what Reset and Destroy keep and free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "scene/tests/object_test_support.h"

namespace {

using objtest::Props;

constexpr const char* kMat = "MATERIAL stone {\n  SHINE (1)\n}\n";

int g_physicsAsks = 0;
int g_levelsMade = 0;
int g_levelsFreed = 0;
int g_ragdolls = 0;

class ResourceTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        ResetAssetHooks();
        g_physicsAsks = g_levelsMade = g_levelsFreed = g_ragdolls = 0;
    }
    void TearDown() override {
        Resource::DeleteInstance();
        LoadingScreen::DeleteInstance();
        ResetAssetHooks();
        VF_PopPath();
        ObjectTest::TearDown();
    }
    // A model file (with its ".mat") whose nodes are base plus the extra ones.
    void WriteModel(const std::string& path, const std::vector<modelwriter::Node>& extra, const Props& baseProps = {}) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox, baseProps));
        for (const auto& n : extra)
            w.NodeChunk(n);
        w.End();
        std::string file = path;
        for (char& c : file)
            if (c == '\\')
                c = '/';
        dir_.Write(file, w.bytes());
        dir_.Write(file.substr(0, file.size() - 4) + ".mat", kMat);
    }
    static modelwriter::Node Box(const std::string& name, const Props& props = {}) {
        return objtest::BoxNode(name, "base", objtest::kUnitBox, props);
    }
    Resource* cache() { return Resource::Instance(); }

    os::TempDir dir_{"zx_world"};
};

TEST_F(ResourceTest, DefinitionDatabaseFollowsItsLexicalRules) {
    dir_.Write("objects.db",
               "OBJECT 10 {\r\n CATEGORY weapons\r\n MODEL a.b.c\r\n SKIN 300\r\n COLOR0 0x1F\r\n COLOR1 1F\r\n"
               " TYPE=gun\r\n # a comment\r\n BOGUS word here\r\n FILENAME\tbolton\\x.v3c\r\n"
               " SHOW (\r\n two words\r\n  alpha_1 )\r\n beta\r\n )\r\n}\r\n"
               "OBJECT 10 {\r\n MODEL second\r\n}\r\n"
               "OBJECT 11\r\n MODEL skipped }\r\n"
               "OBJECT\r\n 12 {\r\n MAT stone\r\n TYPE\r\n proj\r\n NOMATPACK\r\n ICONFILE 99999999999\r\n}\r\n");
    cache()->LoadObjectsDatabase();
    const ObjectDef* d = cache()->FindObjectDef(10);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->model, "a");           // first record of an id wins; cut at the first dot
    EXPECT_STREQ(d->material, "DEFAULT");  // no MAT
    EXPECT_EQ(d->skin, 44);                // 300 modulo 256
    EXPECT_EQ(d->colors[0], 0x1Fu);
    EXPECT_EQ(d->colors[1], 0x1Fu);
    EXPECT_STREQ(d->type, "gun");                  // "=" separates like a blank
    EXPECT_STREQ(d->fileName, "\tbolton\\x.v3c");  // a tab after the keyword stays in the value
    EXPECT_STREQ(d->category, "weapons");          // a comment and an unknown word inside the record are skipped
    ASSERT_EQ(d->showNodes.size(), 3u);
    EXPECT_EQ(d->showNodes[0], "two");  // cut at its last blank
    EXPECT_EQ(d->showNodes[1], "alpha_1");
    EXPECT_EQ(d->showNodes[2], "beta");               // ")" on the last name's line takes the next line as a name
    EXPECT_EQ(cache()->FindObjectDef(11), nullptr);   // no "{"
    const ObjectDef* p = cache()->FindObjectDef(12);  // the id on the next line
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->material, "stone");
    EXPECT_STREQ(p->type, "");  // a value must stand on its keyword's line
    EXPECT_EQ(p->noMaterialPack, 1);
    EXPECT_EQ(p->iconId, 2147483647);  // saturated
    EXPECT_EQ(p->skin, 255);
}

TEST_F(ResourceTest, LoadersFileByKeyAndMarkKindsNodesAndLevels) {
    WriteModel("objs\\ladder.v3c", {Box("ladder")}, {{"objtype", "chair"}});
    WriteModel("objs\\seat.v3c", {Box("portal_a"), Box("clipper1"), Box("lamp", {{"hide", "1"}})},
               {{"objtype", "chair"}});
    WriteModel("objs\\seat2.v3c", {}, {{"objtype", "chair2"}});
    WriteModel("objs\\keys.v3c", {}, {{"keyboard", "1"}});
    WriteModel("bolton\\hmf\\armor\\vest.v3c", {Box("vest_lod1"), Box("vest_lod3")});
    WriteModel("weapons\\lpistol.v3c", {});
    WriteModel("bolton\\hmm\\ind_acc\\heads\\head000.v3c", {Box("eyes"), Box("eyelash")});
    dir_.Write(
        "objects.db",
        "OBJECT 1 {\r\nTYPE obj\r\nMODEL ladder\r\nFILENAME objs\\ladder.v3c\r\n}\r\n"
        "OBJECT 2 {\r\nTYPE obj\r\nMODEL seat\r\nFILENAME objs\\seat.v3c\r\n}\r\n"
        "OBJECT 3 {\r\nTYPE obj\r\nMODEL seat2\r\nFILENAME objs\\seat2.v3c\r\n}\r\n"
        "OBJECT 4 {\r\nTYPE obj\r\nMODEL keys\r\nFILENAME objs\\keys.v3c\r\n}\r\n"
        "OBJECT 5 {\r\nCATEGORY armor\r\nTYPE arm\r\nMODEL vest\r\nFILENAME bolton\\hmm\\armor\\vest.v3c\r\n}\r\n"
        "OBJECT 6 {\r\nCATEGORY weapons\r\nTYPE pst\r\nMODEL rpistol\r\nFILENAME weapons\\rpistol.v3c\r\n}\r\n");
    Resource* r = cache();
    r->LoadObjectsDatabase();
    const struct {
        int32_t id;
        const char* key;
        uint32_t kind;
        uint16_t placement;  // the word the world objects read: 0x1 ladder, 0x2 chair, 0x4 second chair
    } objects[] = {{1, "obj_ladder", kObjectKindLadder, 0x1},
                   {2, "obj_seat", kObjectKindChair, 0x2},
                   {3, "obj_seat2", kObjectKindChair2, 0x4},
                   {4, "obj_keys", kObjectKindKeyboard, 0x8}};
    // The physics side answers no object: each model is asked once and marked.
    PhysicsPreloadHooks().isInitialized = [] { return true; };
    PhysicsPreloadHooks().loadPreloaded = [](VFDIR*, const char*, int32_t, V3DMODEL*) {
        ++g_physicsAsks;
        return uint32_t(0);
    };
    for (const auto& o : objects) {
        SCOPED_TRACE(o.key);
        int32_t kind = -1;
        const ObjectDef* def = nullptr;
        ObjectModel* m = r->LoadObjectModel(nullptr, &def, o.id, &kind);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(kind, -1);  // world objects leave the kind alone
        EXPECT_EQ(ObjectKindOf(m), o.kind);
        EXPECT_EQ(m->placementFlags, o.placement);
        EXPECT_EQ(m->definitionId, o.id);
        EXPECT_EQ(r->objectModels.Find(o.key), m);
        EXPECT_TRUE(m->refWord & kRefNoPhysics);
        def = nullptr;
        EXPECT_EQ(r->LoadObjectModel(nullptr, &def, o.id, &kind), m);  // cached
    }
    EXPECT_EQ(g_physicsAsks, 4);
    ObjectModel* seat = static_cast<ObjectModel*>(r->objectModels.Find("obj_seat"));
    for (const char* hidden : {"portal_a", "clipper1", "lamp"})
        EXPECT_TRUE(V3D_FindNode(hidden, seat->model)->flags & 0x1) << hidden;
    EXPECT_FALSE(V3D_FindNode("base", seat->model)->flags & 0x1);

    // A female character wearing an item filed under "bolton\hmm\" loads the "bolton\hmf\" file; LOD 3 gives 4.
    ObjectDef copy;
    ObjectModel* vest = r->LoadBoltonForCharacter(5, "hmf", false, &copy);
    ASSERT_NE(vest, nullptr);
    EXPECT_EQ(r->boltonModels.Find("hmf_vest"), vest);
    EXPECT_EQ(vest->lodCount, 4);
    EXPECT_EQ(r->LoadBoltonForCharacter(5, "hmm", false, nullptr), nullptr);  // no male file written
    // A mirrored right-hand weapon is the left-hand model and file.
    ObjectModel* left = r->LoadBoltonForCharacter(6, "hmm", true, &copy);
    ASSERT_NE(left, nullptr);
    EXPECT_STREQ(copy.model, "lpistol");
    EXPECT_STREQ(copy.fileName, "weapons\\lpistol.v3c");
    EXPECT_EQ(r->boltonModels.Find("pst_lpistol"), left);
    EXPECT_EQ(r->FindCachedBolton(nullptr, 6, "hmm", true), left);
    // Heads: a missing number falls back to head 0; hair 0 loads nothing; head nodes cast no shadow.
    ObjectModel* head0 = r->LoadCharacterPart(0, kBoltonHead, "hmm", nullptr);
    ASSERT_NE(head0, nullptr);
    EXPECT_TRUE(V3D_FindNode("eyes", head0->model)->flags & 0x1000);
    EXPECT_EQ(r->LoadCharacterPart(3, kBoltonHead, "hmm", nullptr), head0);
    EXPECT_EQ(r->LoadCharacterPart(0, kBoltonHair, "hmm", nullptr), nullptr);
    EXPECT_EQ(r->LoadCharacterPart(1, 9, "hmm", nullptr), nullptr);

    // Levels: without a loader a map fails; "map:2" shares "map".
    char name[16] = "map";
    EXPECT_EQ(r->LoadMap(name, this), nullptr);
    LevelLoaderHooks().load = [](VFDIR*, const char* path) {
        EXPECT_STREQ(path, "Maps\\map");
        ++g_levelsMade;
        return reinterpret_cast<V3DLEVEL*>(new char[8]);
    };
    LevelLoaderHooks().free = [](V3DLEVEL* level) {
        ++g_levelsFreed;
        delete[] reinterpret_cast<char*>(level);
    };
    V3DLEVEL* level = r->LoadMap(name, this);
    char suffixed[16] = "map:2";
    EXPECT_EQ(r->LoadMap(suffixed, this), level);
    EXPECT_STREQ(suffixed, "map");
    EXPECT_EQ(g_levelsMade, 1);

    // Reset without bolt-ons keeps them and frees levels and objects; with them frees the bolt-ons too.
    r->Reset(false);
    EXPECT_EQ(g_levelsFreed, 1);
    EXPECT_EQ(r->objectModels.Count(), 0);
    EXPECT_EQ(r->boltonModels.Count(), 3);
    r->Reset(true);
    EXPECT_EQ(r->boltonModels.Count(), 0);
}

TEST_F(ResourceTest, VehicleDescriptionsAreReadOnceForTheirKind) {
    dir_.Write("objects.db",
               "OBJECT 20 {\n FILENAME vehicles\\car.v3c\n}\nOBJECT 21 {\n FILENAME vehicles\\car.v3c\n}\n"
               "OBJECT 22 {\n FILENAME vehicles\\bad\n}\n");
    cache()->LoadObjectsDatabase();
    EXPECT_EQ(cache()->FindVehicleDef(20), nullptr) << "no vehicle code, no description";

    static std::vector<std::string> asked;
    static int freed;
    static int description = 7;
    asked.clear();
    freed = 0;
    AssetOwnerHooks().loadVehicleDef = [](VFDIR*, const char* path) -> void* {
        asked.push_back(path);
        return std::string(path).find("bad") == std::string::npos ? &description : nullptr;
    };
    AssetOwnerHooks().freeVehicleDef = [](void* def) {
        EXPECT_EQ(def, &description);
        ++freed;
    };
    EXPECT_EQ(cache()->FindVehicleDef(20), &description);
    EXPECT_EQ(cache()->FindVehicleDef(21), &description);
    EXPECT_EQ(cache()->FindVehicleDef(22), nullptr);
    EXPECT_EQ(cache()->FindVehicleDef(22), nullptr);
    EXPECT_EQ(cache()->FindVehicleDef(99), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"vehicles\\car.pxv", "vehicles\\bad.pxv"}));
    cache()->Destroy();
    EXPECT_EQ(freed, 1);
}

}  // namespace
