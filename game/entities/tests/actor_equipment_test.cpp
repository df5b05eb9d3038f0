// Actor model and equipment over writer-made models on the recording device: a new body model with its orient mode
// and skeleton, counted item references, attachments, weapon types and tracers, armour sound classes, selection sets
// (20 without an end), colour tints, the bolt-on binding, and the holsters that are not drawn beyond 5000 units.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "game/entities/world_object.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "platform/gfx/record/record_backend.h"
#include "render/image_readers.h"
#include "render/v3d_2d.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"
#include "tools/terrain_writer.h"
#include "tools/test_rows.h"

namespace {

using actortest::ActorTest;
using objtest::BoxNode;
using objtest::kUnitBox;
using objtest::Props;

// The definitions the fake asset cache resolves.
ObjectModel* g_knight = nullptr;
ObjectDef g_knightDef;
AnimationSet* g_knightSet = nullptr;
AnimationSet* g_wolfSet = nullptr;
std::vector<ObjectModel*> g_queuedBoltons;
std::vector<std::string> g_selectionNames;

WeaponType g_rifle;

// An actor whose body armour makes its steps louder.
class ArmoredActor : public Actor {
public:
    explicit ArmoredActor(const UID& id) : Actor(id, kEntityCharacter, true) {}
    ArmorSoundState* GetArmorSoundState() override { return &sound; }
    ArmorSoundState sound;
};

class EquipmentTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_knight = nullptr;
        g_knightSet = g_wolfSet = nullptr;
        g_queuedBoltons.clear();
        g_selectionNames.clear();
        g_knightDef = ObjectDef{};
        g_rifle = WeaponType{};
        g_rifle.name = "rifle";
        g_rifle.flags = kWeaponRifle;
        ResourceLink().queueBoltonForRemoval = [](ObjectModel* m) { g_queuedBoltons.push_back(m); };
        ActorLink().findWeaponType = [](const char* n) -> const WeaponType* {
            return n && std::strcmp(n, "rifle") == 0 ? &g_rifle : nullptr;
        };
        ActorLink().selectionList = [](const char*) -> const std::vector<std::string>* { return &g_selectionNames; };
    }
    void TearDown() override {
        actors_.clear();
        for (ObjectModel* m : items_)
            FreeModel(m, true);
        ActorTest::TearDown();
    }

public:
    // A writer-made model record loaded as the asset side loads bolt-ons (its own ".mat" beside it); its one
    // reference is the test's.
    ObjectModel* Item(const std::string& file, const std::vector<modelwriter::Node>& nodes) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        for (const auto& n : nodes)
            w.NodeChunk(n);
        w.End();
        dir_.Write(file + ".v3c", w.bytes());
        dir_.Write(file + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        ObjectModel* record = LoadModel(nullptr, (file + ".v3c").c_str(), false, false);
        EXPECT_NE(record, nullptr);
        if (record) {
            record->refWord = 4;
            items_.push_back(record);
        }
        return record;
    }
    // A placed actor (scene object, no world) over the wolf model, with its equipment array.
    template <class T = Actor>
    T* Placed() {
        if constexpr (std::is_same_v<T, Actor>)
            actors_.push_back(std::make_unique<Actor>(UID{2, 0xA0000002u}, kEntityCharacter, true));
        else
            actors_.push_back(std::make_unique<T>(UID{2, 0xA0000002u}));
        auto* a = static_cast<T*>(actors_.back().get());
        a->Initialize(4, "Wolfy", nullptr, "wolf", 7, record_);
        a->FinishModelSetup(nullptr, scene_);
        a->CreateEquipment();
        EXPECT_NE(a->sceneObject, nullptr);
        return a;
    }
    static ObjectDef Def(int32_t id, const char* type = "", const char* matSound = "") {
        ObjectDef d;
        d.id = id;
        std::snprintf(d.type, sizeof d.type, "%s", type);
        std::snprintf(d.materialSound, sizeof d.materialSound, "%s", matSound);
        return d;
    }
    static int Hooks(Actor* a) { return a->sceneObject && a->sceneObject->hooks ? a->sceneObject->hooks->count : 0; }

    std::vector<ObjectModel*> items_;
};

}  // namespace

// ---- Body model --------------------------------------------------------------------------------------------------

TEST_F(EquipmentTest, SetModelTakesTheNewBodyWithItsOrientModeSkeletonAndSceneObject) {
    g_knight =
        Item("knight", {BoxNode("base", "", kUnitBox, Props{{"orient", "1"}}), BoxNode("bip01", "base", kUnitBox),
                        BoxNode("spine", "bip01", kUnitBox), BoxNode("arm", "spine", kUnitBox)});
    ASSERT_NE(g_knight, nullptr);
    g_knightDef = Def(9, "knight");
    std::snprintf(g_knightDef.material, sizeof g_knightDef.material, "gold");
    g_wolfSet = Set("wolf");
    g_knightSet = Set("knight");
    ActorLink().actorModel = [](int32_t id, const ObjectDef** def) -> ObjectModel* {
        *def = id == 9 ? &g_knightDef : nullptr;
        return id == 9 ? g_knight : nullptr;
    };
    ActorLink().findAnimationSet = [](const char* n) { return std::strcmp(n, "knight") == 0 ? g_knightSet : nullptr; };

    Actor* a = MakeActor(g_wolfSet);
    a->FinishModelSetup(nullptr, scene_);
    V3DOBJECT* before = a->sceneObject;
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(record_->RefCount(), 2u);

    // 0, the current id and an id the cache does not resolve change nothing.
    for (int32_t id : {0, 7, 5}) {
        SCOPED_TRACE(id);
        a->SetModel(id);
        EXPECT_EQ(a->modelId, 7);
        EXPECT_EQ(a->model, record_);
        EXPECT_EQ(a->sceneObject, before);
    }

    // A controller of the old body that the new one does not replace (no world here) is not kept.
    a->physicsCharacter = a->movementCharacter = 77;
    a->ragdollDefinition = 5;
    a->SetModel(9);
    EXPECT_EQ(a->physicsCharacter, 0u);
    EXPECT_EQ(a->movementCharacter, 0u);
    EXPECT_EQ(a->ragdollDefinition, 0u);
    EXPECT_EQ(a->modelId, 9);
    EXPECT_EQ(a->model, g_knight);
    EXPECT_EQ(a->definition, &g_knightDef);
    EXPECT_EQ(a->orientMode, 1);
    EXPECT_STREQ(a->materialSet, "gold");
    EXPECT_STREQ(a->animationSetName, "knight");
    EXPECT_EQ(a->skeletonName, "knight");
    // The tree was made again from the knight's set over the new body; the wolf's set lost its only holder.
    EXPECT_EQ(a->animationSet, g_knightSet);
    ASSERT_NE(a->primaryClip, nullptr);
    EXPECT_EQ(a->primaryClip->model, g_knight->model);
    EXPECT_EQ(g_wolfSet->RefCount(), 0);
    EXPECT_EQ(g_knightSet->RefCount(), 1);
    // The references moved; the actor stands in the scene over the new model.
    EXPECT_EQ(record_->RefCount(), 1u);
    EXPECT_EQ(g_knight->RefCount(), 2u);
    ASSERT_NE(a->sceneObject, nullptr);
    EXPECT_EQ(V3D_GetObjectModel(a->sceneObject), g_knight->model);
}

TEST_F(EquipmentTest, ABodyOfTheSameSkeletonRebindsTheTreeAndKeepsItsSet) {
    // The wolf's set held by this actor alone: binding the tree again must not hand it to the removal queue.
    g_knight = Item("wolf2", {BoxNode("base", "", kUnitBox), BoxNode("bip01", "base", kUnitBox),
                              BoxNode("spine", "bip01", kUnitBox), BoxNode("arm", "spine", kUnitBox)});
    ASSERT_NE(g_knight, nullptr);
    g_knightDef = Def(8, "wolf");
    ActorLink().actorModel = [](int32_t id, const ObjectDef** def) -> ObjectModel* {
        *def = &g_knightDef;
        return id == 8 ? g_knight : nullptr;
    };
    AnimationSet* set = Set("wolf");
    Actor* a = MakeActor(set);
    ASSERT_EQ(set->RefCount(), 1);
    a->SetModel(8);
    EXPECT_EQ(a->animationSet, set);
    EXPECT_EQ(set->RefCount(), 1);
    EXPECT_TRUE(actortest::g_queuedSets.empty());
    ASSERT_NE(a->primaryClip, nullptr);
    EXPECT_EQ(a->primaryClip->model, g_knight->model);
}

// ---- Entries, references, weapons --------------------------------------------------------------------------------

TEST_F(EquipmentTest, EntriesHoldOneReferenceAttachOnceAndAClearedHandIsBarehanded) {
    ObjectModel* rifle = Item("rifle", {BoxNode("stock", "", kUnitBox, Props{{"bolton", "arm"}}),
                                        BoxNode("pfx_leftmf", "stock", kUnitBox, Props{{"tracerid", "12"}})});
    ASSERT_NE(rifle, nullptr);
    rifle->refWord = 0;  // the loader's reference went to the entry
    const ObjectDef def = Def(31, "rifle");

    Actor* bare = MakeActor(nullptr);
    bare->SetEquipment(27, &def, rifle);  // no array yet
    EXPECT_EQ(rifle->RefCount(), 0u);
    // The server's first bolt-on makes the array; the loader attaches the item later.
    static int asked = 0;
    ResourceLink().addBolton = [](Actor*, int32_t slot, int32_t id) { asked = slot * 1000 + id; };
    EXPECT_TRUE(bare->SetBolton(27, 31));
    EXPECT_EQ(asked, 27031);
    EXPECT_NE(bare->equipment, nullptr);

    Actor* a = Placed();
    for (int slot : {-1, 32}) {
        a->SetEquipment(slot, &def, rifle);
        a->AttachEquipmentModel(slot);
    }
    EXPECT_EQ(rifle->RefCount(), 0u);

    a->SetEquipment(27, &def, rifle);
    EXPECT_EQ(rifle->RefCount(), 1u);
    EXPECT_EQ(a->equipment[27].definition.id, 31);
    a->AttachEquipmentModel(27);
    a->AttachEquipmentModel(27);
    EXPECT_NE(a->equipment[27].instance, nullptr);
    EXPECT_EQ(Hooks(a), 1);
    EXPECT_EQ(a->rightWeaponType, &g_rifle);
    EXPECT_EQ(a->equipment[27].tracerId, 12);
    EXPECT_EQ(a->equipment[27].muzzleNode, V3D_FindNode("pfx_leftmf", rifle->model));

    // The same item again keeps its one reference and never reaches the removal queue; its attachment went.
    a->SetEquipment(27, &def, rifle);
    EXPECT_EQ(rifle->RefCount(), 1u);
    EXPECT_TRUE(g_queuedBoltons.empty());
    EXPECT_EQ(a->equipment[27].instance, nullptr);
    EXPECT_EQ(Hooks(a), 0);

    a->AttachEquipmentModel(27);
    a->SetEquipment(27, nullptr, nullptr);
    EXPECT_EQ(a->rightWeaponType, &BarehandedWeaponType());
    EXPECT_EQ(a->equipment[27].model, nullptr);
    EXPECT_EQ(a->equipment[27].definition.id, 0);
    EXPECT_EQ(rifle->RefCount(), 0u);
    EXPECT_EQ(g_queuedBoltons, std::vector<ObjectModel*>{rifle});
    EXPECT_EQ(Hooks(a), 0);
}

TEST(EquipmentRows, WeaponTypesOfTheHands) {
    const WeaponType* bare = &BarehandedWeaponType();
    struct Row {
        int slot;
        const char* typeName;
        bool readModel;
        const char* file;
        const WeaponType* right;
        const WeaponType* left;
        int32_t tracer;
        const char* muzzle;  // null: untouched
        uint8_t animate;
    };
    const std::vector<Row> rows = {
        {27, "rifle", true, "plain", &g_rifle, bare, 7, "weapon", 0},
        {28, "rifle", true, "muzzles", bare, &g_rifle, 0, "pfx_mf", 0},
        // Without reading the model: the type only, the tracer reset, the animation left alone.
        {27, "rifle", false, "plain", &g_rifle, bare, 0, nullptr, 1},
        // No name, or a name the table does not know: barehanded.
        {27, nullptr, true, "plain", bare, bare, 0, nullptr, 1},
        {28, "lance", false, "plain", bare, bare, 0, nullptr, 1},
        // Other slots keep everything.
        {25, "rifle", true, "plain", bare, bare, 99, nullptr, 1},
    };
    actortest::ForRows(rows, [&](const Row& row) {
        testrows::OnFreshFixture<EquipmentTest>([&](EquipmentTest& t) {
            ObjectModel* muzzles =
                t.Item("muzzles", {BoxNode("weapon", "", kUnitBox), BoxNode("pfx_mf", "weapon", kUnitBox),
                                   BoxNode("pfx_leftmf", "weapon", kUnitBox)});
            ObjectModel* plain = t.Item("plain", {BoxNode("weapon", "", kUnitBox, Props{{"tracerid", "7"}})});
            ASSERT_TRUE(muzzles && plain);
            ObjectModel* record = std::strcmp(row.file, "plain") == 0 ? plain : muzzles;
            Actor* a = t.Placed();
            a->rightWeaponType = a->leftWeaponType = bare;
            const ObjectDef def = EquipmentTest::Def(3);
            a->SetEquipment(row.slot, &def, record);
            a->equipment[row.slot].tracerId = 99;
            a->equipment[row.slot].animate = 1;
            a->SetWeaponType(row.slot, row.typeName, row.readModel);
            EXPECT_EQ(a->rightWeaponType, row.right);
            EXPECT_EQ(a->leftWeaponType, row.left);
            EXPECT_EQ(a->equipment[row.slot].tracerId, row.tracer);
            EXPECT_EQ(a->equipment[row.slot].animate, row.animate);
            if (row.muzzle) {
                EXPECT_EQ(a->equipment[row.slot].muzzleNode, V3D_FindNode(row.muzzle, record->model));
            }
        });
    });
}

TEST(EquipmentRows, BodyArmourSetsTheStepLoudness) {
    struct Row {
        int slot;
        int32_t id;  // 0: the slot is cleared
        const char* matSound;
        int armorClass;
        float factor;
    };
    const std::vector<Row> rows = {
        {17, 5, "cloth", 1, 0.5f},
        {17, 5, "boot", 1, 0.5f},
        {17, 5, "medium", 2, 0.75f},
        {17, 5, "med_armor", 2, 0.75f},
        {17, 5, "armor", 2, 0.75f},
        {17, 5, "heavy", 3, 1.0f},
        {17, 5, "hvy_armor", 3, 1.0f},
        {17, 5, "batt_armor", 3, 1.0f},
        {17, 5, "leather", 0, 0.25f},
        {17, 0, nullptr, 0, 0.25f},
        // Only the body armour's slot counts.
        {16, 5, "heavy", 9, 9.0f},
    };
    actortest::ForRows(rows, [&](const Row& row) {
        testrows::OnFreshFixture<EquipmentTest>([&](EquipmentTest& t) {
            auto* a = t.Placed<ArmoredActor>();
            a->sound = ArmorSoundState{9, 9.0f, 0};
            const ObjectDef def = EquipmentTest::Def(row.id, "", row.matSound ? row.matSound : "");
            a->SetEquipment(row.slot, row.id ? &def : nullptr, nullptr);
            EXPECT_EQ(a->sound.armorClass, row.armorClass);
            EXPECT_FLOAT_EQ(a->sound.armorFactor, row.factor);
        });
    });
}

// ---- Selection sets ----------------------------------------------------------------------------------------------

TEST_F(EquipmentTest, SelectionSetsOfAnItemsShownNodes) {
    for (int i = 0; i < 30; ++i)
        g_selectionNames.push_back("s" + std::to_string(i));
    std::string many;
    for (int i = 1; i <= 22; ++i)
        many += (i > 1 ? "," : "") + ("s" + std::to_string(i));
    struct Row {
        std::vector<std::string> shown;
        std::vector<int> expected;  // the whole 20 bytes are compared up to the first 255
        bool ended;
    };
    const std::vector<Row> rows = {
        // 22 names: the first 20 kept, no end marker.
        {{"many"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, false},
        // Unknown names and nodes without the property add nothing; names are appended node after node.
        {{"few", "plain", "missing", "more"}, {5, 7, 29}, true},
        {{}, {}, true},
    };
    ObjectModel* armour =
        Item("armour", {BoxNode("many", "", kUnitBox, Props{{"selset", many}}),
                        BoxNode("few", "", kUnitBox, Props{{"selset", "s5, s7,nothere"}}),
                        BoxNode("plain", "", kUnitBox), BoxNode("more", "", kUnitBox, Props{{"selset", "s29"}})});
    ASSERT_NE(armour, nullptr);
    Actor* a = Placed();
    actortest::ForRows(rows, [&](const Row& row) {
        ObjectDef def = Def(4);
        def.showNodes = row.shown;
        a->SetEquipment(9, &def, armour);
        a->BuildSelectionSets(9);
        const uint8_t* sets = a->equipment[9].selectionSets;
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(sets[i], row.expected[i]) << i;
        if (row.ended) {
            EXPECT_EQ(sets[row.expected.size()], 255);
        }
    });
    // Slots outside the array do nothing.
    a->BuildSelectionSets(-1);
    a->BuildSelectionSets(32);
}

// ---- Tints -------------------------------------------------------------------------------------------------------

TEST_F(EquipmentTest, ColourTintsFromThePaletteOrTheItemsColours) {
    V3DPIXELDESC desc{};
    V3DPALETTE* custom = V3D_NewPalette(&desc);
    ASSERT_NE(custom, nullptr);
    custom->colors[3][0] = 1.0f, custom->colors[3][1] = 0.0f, custom->colors[3][2] = 1.0f;
    ASSERT_TRUE(V3D_MatLib_Add(record_->materialLibrary, V3D_ML_PALETTES, "custom", custom));
    Actor* a = Placed();
    ObjectDef own = Def(1);
    own.colors[1] = 0x102030;
    a->definition = &own;
    struct Row {
        bool itemDef;
        uint32_t colour0;
        uint32_t tint;
        int expected[3][3];
    };
    const std::vector<Row> rows = {
        // Index 0 takes COLOR0: red in the low byte.
        {true, 0xFF8000, 0, {{0x00, 0x80, 0xFF}, {160, 160, 160}, {160, 160, 160}}},
        // Index 3 of the palette for register 1; an empty COLOR is grey.
        {true, 0, 0x000300, {{160, 160, 160}, {255, 0, 255}, {160, 160, 160}}},
        // Without an item definition the actor's own colours count.
        {false, 0, 0x030000, {{160, 160, 160}, {0x30, 0x20, 0x10}, {255, 0, 255}}},
    };
    actortest::ForRows(rows, [&](const Row& row) {
        ObjectDef item = Def(2);
        item.colors[0] = row.colour0;
        Actor::ApplyColorTints(row.itemDef ? &item : nullptr, a, row.tint);
        for (int n = 0; n < 3; ++n) {
            int rgb[3];
            V3D_GetCustomColor(n, rgb);
            EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(row.expected[n], row.expected[n] + 3)) << n;
        }
    });
    Actor::ApplyColorTints(nullptr, nullptr, 0);
    int rgb[3];
    V3D_GetCustomColor(2, rgb);
    EXPECT_EQ(rgb[0], 160);
}

// ---- Binding and drawing -----------------------------------------------------------------------------------------

TEST_F(EquipmentTest, BoltonNodesFollowTheBodyNodesTheyName) {
    Actor* a = Placed();
    // The body's arm moved: its pose is what the instance captured.
    V3DMODEL* body = record_->model;
    V3DMATRIX moved = V3D_IdentityMatrix;
    moved.m[3] = 5, moved.m[7] = 6, moved.m[11] = 7;
    V3D_SetNodeMatrix(V3D_FindNode("arm", body), &moved);
    V3D_UpdateModelMatrices(body);
    V3DINSTANCE* bodyInstance = V3D_GetObjectInstance(a->sceneObject);
    V3D_StoreInstanceTransforms(nullptr, bodyInstance);
    double arm[3];
    V3D_GetInstanceNodePosition(V3D_FindNode("arm", body), arm, bodyInstance);
    ASSERT_NE(arm[0], 0.0);

    ObjectModel* hat =
        Item("hat", {BoxNode("hat", "", kUnitBox, Props{{"bolton", "arm"}}), BoxNode("loose", "", kUnitBox)});
    ASSERT_NE(hat, nullptr);
    V3DINSTANCE* instance = V3D_CreateModelInstance(hat->model);
    const double at[3] = {100, 200, 300};
    BindBoltonNodes(instance, bodyInstance, nullptr, at, "bolton");
    double pos[3];
    V3D_GetInstanceNodePosition(V3D_FindNode("hat", hat->model), pos, instance);
    EXPECT_EQ(std::vector<double>(pos, pos + 3), std::vector<double>(arm, arm + 3));
    // A node naming nothing stays where the model has it, at the body's transform.
    V3D_GetInstanceNodePosition(V3D_FindNode("loose", hat->model), pos, instance);
    EXPECT_EQ(std::vector<double>(pos, pos + 3), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(std::vector<double>(instance->position, instance->position + 3), std::vector<double>(at, at + 3));

    // Another instance that has the node is asked first.
    ObjectModel* other = Item("other", {BoxNode("arm", "", kUnitBox)});
    ASSERT_NE(other, nullptr);
    V3DINSTANCE* otherInstance = V3D_CreateModelInstance(other->model);
    BindBoltonNodes(instance, bodyInstance, otherInstance, at, "bolton");
    V3D_GetInstanceNodePosition(V3D_FindNode("hat", hat->model), pos, instance);
    EXPECT_EQ(std::vector<double>(pos, pos + 3), std::vector<double>({0, 0, 0}));
    V3D_FreeModelInstance(otherInstance);
    V3D_FreeModelInstance(instance);

    // The plain-model form: the hat's node follows the body model's arm as the model is drawn.
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    V3D_BeginModelDraw();
    DrawBoltonModel(hat, body, camera);
    V3D_EndModelDraw();
    V3D_DestroyCamera(camera);
    float bodyArm[3], hatNode[3];
    V3D_GetNodeWorldPosition(V3D_FindNode("arm", body), bodyArm);
    V3D_GetNodeWorldPosition(V3D_FindNode("hat", hat->model), hatNode);
    EXPECT_EQ(std::vector<float>(hatNode, hatNode + 3), std::vector<float>(bodyArm, bodyArm + 3));
}

TEST_F(EquipmentTest, HolstersAreNotDrawnBeyond5000Units) {
    ObjectModel* rifle = Item("rifle", {BoxNode("stock", "", kUnitBox)});
    ObjectModel* pistol = Item("pistol", {BoxNode("grip", "", kUnitBox)});
    ASSERT_TRUE(rifle && pistol);
    Actor* a = Placed();
    const ObjectDef def = Def(6);
    a->SetEquipment(27, &def, rifle);
    a->SetEquipment(25, &def, pistol);
    // An entry without an item is never drawn.
    a->SetEquipment(24, &def, rifle);
    a->equipment[24].definition.id = 0;
    for (int slot : {24, 25, 27})
        a->AttachEquipmentModel(slot);
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    V3D_SetCameraPositionD(camera, -400, 0, 10);
    V3D_SetCameraDirection(camera, 1, 0, 0);
    V3D_UpdateCamera(camera);
    struct Row {
        float distanceSq;
        size_t draws;
    };
    auto drawsOf = [&] {
        gfx::record::ClearLog();
        V3D_BeginModelDraw();
        a->DrawEquipment(camera);
        V3D_RenderQueueFlush(camera);
        V3D_EndModelDraw();
        return gfx::record::LogTexts({"DrawIndexedPrimitive"}).size();
    };
    a->viewDistanceSq = 0;
    const size_t one = drawsOf() / 2;  // each item is one box
    ASSERT_GT(one, 0u);
    actortest::ForRows(
        std::vector<Row>{
            {24999999.0f, 2 * one}, {25000000.0f, 2 * one}, {25000002.0f, one}, {1e30f, one}, {100.0f, 2 * one}},
        [&](const Row& row) {
            a->viewDistanceSq = row.distanceSq;
            EXPECT_EQ(drawsOf(), row.draws);
        });
    V3D_DestroyCamera(camera);
}

// Worn items in their own colours as drawn: each item's bump material picks its custom colours through its selection
// map, and every item's draw carries the colours of its own entry (its COLOR0, or grey without one), not those of the
// item drawn before it.
TEST_F(EquipmentTest, TintableItemsAreDrawnInTheirOwnColours) {
    auto tga = [&](const std::string& file, uint8_t r, uint8_t g, uint8_t b) {
        dir_.Write(file, terrainwriter::GroundTga(4, 4, 32,
                                                  [&](int, int, uint8_t* rgb) { rgb[0] = r, rgb[1] = g, rgb[2] = b; }));
    };
    tga("paint.tga", 255, 255, 255);
    tga("paint_nm.tga", 128, 128, 255);
    tga("paint_sel.tga", 255, 0, 0);  // all of the surface takes the first custom colour
    ResourceLink().textureFormats = [](const V3DFORMAT** formats) {
        for (int i = 0; i < 4; ++i)
            formats[i] = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    };
    const std::string tinted =
        "TEXTURE colour {\n  FILE paint.tga\n}\nTEXTURE normal {\n  FILE paint_nm.tga\n}\n"
        "TEXTURE select {\n  FILE paint_sel.tga\n}\nMATERIAL stone {\n  TEXTURE colour\n  TEXTURE2 normal\n"
        "  TEXTURE3 select\n  DOTBUMP\n  CUSTOMCOLOR\n}\n";
    auto item = [&](const std::string& stem) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(BoxNode(stem, "", kUnitBox));
        w.End();
        dir_.Write(stem + ".v3c", w.bytes());
        dir_.Write(stem + ".mat", tinted);
        ObjectModel* m = LoadModel(nullptr, (stem + ".v3c").c_str(), false, false);
        EXPECT_NE(m, nullptr);
        if (m) {
            m->refWord = 4;
            items_.push_back(m);
        }
        return m;
    };
    ObjectModel* tintedHat = item("hat");
    ObjectModel* tintedScarf = item("scarf");
    ASSERT_TRUE(tintedHat && tintedScarf);
    Actor* a = Placed();
    ObjectDef hatDef = Def(7), scarfDef = Def(8);
    hatDef.colors[0] = 0x2080E0;  // red 0xE0 in the low byte
    a->SetEquipment(0, &hatDef, tintedHat);
    a->SetEquipment(1, &scarfDef, tintedScarf);
    for (int slot : {0, 1}) {
        a->AttachEquipmentModel(slot);
        ASSERT_TRUE(static_cast<V3DINSTANCE*>(a->equipment[slot].instance)->flags & INSTANCE_CUSTOMCOLOR) << slot;
    }
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    V3D_SetCameraPositionD(camera, -400, 0, 10);
    V3D_SetCameraDirection(camera, 1, 0, 0);
    V3D_UpdateCamera(camera);
    V3D_SetCustomColor(0, 1, 2, 3);  // left over from elsewhere
    gfx::record::ClearLog();
    V3D_BeginModelDraw();
    a->DrawEquipment(camera);
    V3D_RenderQueueFlush(camera);
    V3D_EndModelDraw();
    // The first custom colour of every draw: pixel register 5, as the last constants before the draw left it.
    std::vector<std::vector<int>> drawn;
    std::vector<int> register5;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        unsigned first = 0, count = 0;
        if (std::sscanf(call.text.c_str(), "SetPixelShaderConstantF %u %u", &first, &count) == 2 && first <= 5 &&
            first + count > 5 && call.data.size() >= (6 - first) * 16) {
            float rgb[3];
            std::memcpy(rgb, call.data.data() + (5 - first) * 16, sizeof rgb);
            register5 = {int(rgb[0] * 255 + 0.5f), int(rgb[1] * 255 + 0.5f), int(rgb[2] * 255 + 0.5f)};
        } else if (call.text.rfind("DrawIndexedPrimitive", 0) == 0) {
            drawn.push_back(register5);
        }
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::vector<int>>{{160, 160, 160}, {0xE0, 0x80, 0x20}}));
    V3D_DestroyCamera(camera);
}

// ---- Equipment displays ------------------------------------------------------------------------------------------

namespace {
ObjectModel* g_hat = nullptr;
ObjectDef g_hatDef;
}  // namespace

TEST_F(EquipmentTest, AnEquipmentDisplayShowsItsItemOnTheStand) {
    ObjectModel* stand = Item("stand", {BoxNode("base", "", kUnitBox), BoxNode("arm", "base", kUnitBox)});
    g_hat = Item("hat01", {BoxNode("hat", "", kUnitBox, Props{{"bolton", "arm"}}), BoxNode("feather", "", kUnitBox)});
    ASSERT_TRUE(stand && g_hat);
    g_hatDef = Def(40);
    std::snprintf(g_hatDef.category, sizeof g_hatDef.category, "clothes");
    std::snprintf(g_hatDef.model, sizeof g_hatDef.model, "hat01");
    g_hatDef.showNodes = {"hat"};
    ResourceLink().itemModel = [](int32_t id, const ObjectDef** def) -> ObjectModel* {
        *def = id == 40 ? &g_hatDef : nullptr;
        return id == 40 ? g_hat : nullptr;
    };

    // An id the item table does not know makes no display.
    auto* unknown = new WorldObject(UID{5, 6}, kEntityDisplay);
    unknown->modelId = 41;
    unknown->SetModelRecord(stand);
    unknown->Build(scene_);
    ASSERT_NE(unknown->sceneObject, nullptr);
    EXPECT_EQ(unknown->displayInstance, nullptr);
    EXPECT_EQ(unknown->sceneObject->drawCallback, nullptr);
    delete unknown;

    auto* display = new WorldObject(UID{5, 7}, kEntityDisplay);
    display->modelId = 40;
    display->SetModelRecord(stand);
    display->Build(scene_);
    ASSERT_NE(display->displayInstance, nullptr);
    EXPECT_EQ(display->sceneObject->drawCallback, &WorldObjectDrawCallback);
    EXPECT_EQ(g_hat->RefCount(), 2u);
    // A hat: its third name holds "hat". Only the nodes the item names are shown.
    EXPECT_EQ(display->displayCategory, 3);
    EXPECT_TRUE(V3D_FindInstanceNode("feather", display->displayInstance)->flags & NODE_HIDDEN);
    EXPECT_FALSE(V3D_FindInstanceNode("hat", display->displayInstance)->flags & NODE_HIDDEN);

    // The update puts the hat on the stand's arm.
    V3DMATRIX moved = V3D_IdentityMatrix;
    moved.m[3] = 3, moved.m[7] = 4, moved.m[11] = 5;
    V3D_SetNodeMatrix(V3D_FindNode("arm", stand->model), &moved);
    V3D_UpdateModelMatrices(stand->model);
    V3D_StoreInstanceTransforms(nullptr, V3D_GetObjectInstance(display->sceneObject));
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    WorldObjectDrawCallback(camera, display->sceneObject, -1);
    double arm[3], hat[3];
    V3D_GetInstanceNodePosition(V3D_FindNode("arm", stand->model), arm, V3D_GetObjectInstance(display->sceneObject));
    V3D_GetInstanceNodePosition(V3D_FindNode("hat", g_hat->model), hat, display->displayInstance);
    EXPECT_NE(arm[0], 0.0);
    EXPECT_EQ(std::vector<double>(hat, hat + 3), std::vector<double>(arm, arm + 3));

    // Drawn: the stand and the hat.
    gfx::record::ClearLog();
    display->DrawDisplay(display->sceneObject, camera);
    V3D_RenderQueueFlush(camera);
    EXPECT_GT(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), 0u);
    V3D_DestroyCamera(camera);

    // The item goes with the display.
    delete display;
    EXPECT_EQ(g_hat->RefCount(), 1u);
}
