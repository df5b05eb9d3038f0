// Character equipment display: the hide lists and their cascade over writer-made bolt-ons, bolt-on sets and the mask,
// selection sets, the hair cycle, the weapon bolt-on numbers, the hair modes of the frame's placing, the default
// clothes, the equipment reload, the first-person slots and the distant head's painted face.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/character_paint.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_texture.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"

namespace {

using actortest::ActorTest;
using actortest::ForRows;
using objtest::Props;

// One node of a bolt-on: its name and properties.
struct NodeDesc {
    std::string name;
    Props props;
};
// A worn slot: the nodes of its model; `listed` (when given) are the names the definition lists, else the nodes'.
struct WornItem {
    int slot;
    std::vector<NodeDesc> nodes;
    // Nodes left out of this list are in the model but not in the definition. That is how a test
    // gives an item a second look such as cap_up, or lists right-hand names for a model made of
    // left-hand nodes. An empty list means every node is listed, so an item that lists nothing
    // cannot be described this way.
    std::vector<std::string> listed = {};
    const char* category = "clothes";
};

// One call of the update hook. The appearance stays empty when the hook got a null pointer, so its
// size tells whether the bytes were sent.
struct SentUpdate {
    uint32_t mask, value;
    std::vector<uint8_t> appearance;
};
std::vector<SentUpdate> g_sent;
std::vector<std::pair<int, int>> g_boltons;  // (slot, id) asked of the loader
std::map<std::string, std::string> g_config;
// Points at a vector owned by the test body, which must clear it before that vector goes out of
// scope. Null stands for a skeleton without a selection list.
const std::vector<std::string>* g_selection = nullptr;

class CharacterEquipmentTest : public ActorTest {
protected:
    // The hooks capture nothing and write to the file's globals, which outlive a single test. They
    // are cleared here so that counts such as g_sent.size() start from zero in each test.
    void SetUp() override {
        ActorTest::SetUp();
        g_sent.clear();
        g_boltons.clear();
        g_config.clear();
        g_selection = nullptr;
        ActorLink().sendCharUpdate = [](uint32_t mask, uint32_t value, const uint8_t* appearance) {
            g_sent.push_back({mask, value, {}});
            // The bytes are copied during the call, so the tests can read them later without
            // relying on the caller's buffer.
            if (appearance)
                g_sent.back().appearance.assign(appearance, appearance + kCharAppearanceSize);
        };
        ResourceLink().addBolton = [](Actor*, int32_t slot, int32_t id) { g_boltons.emplace_back(slot, id); };
        ActorLink().selectionList = [](const char*) { return g_selection; };
        EntityShell().configValue = [](const char* key) -> const char* {
            // A key that was not set answers null, which is different from a key set to "0"; find
            // is used because operator[] would add an empty entry.
            auto it = g_config.find(key);
            return it != g_config.end() ? it->second.c_str() : nullptr;
        };
    }
    // Characters go first, since they may still point at instances and models held by the test.
    // The instances follow, and then the records with the models they were made from.
    void TearDown() override {
        characters_.clear();
        for (V3DINSTANCE* i : instances_)
            V3D_FreeModelInstance(i);
        instances_.clear();
        records_.clear();
        ActorTest::TearDown();
    }

    // Passing false leaves the equipment array unassigned, for the tests of a character that has
    // none yet. The unique_ptr keeps the returned address valid when characters_ grows, as it does
    // in the tests that make one character per row.
    Character* MakeCharacter(bool equipped = true) {
        characters_.push_back(std::make_unique<Character>(UID{5, 0x10}));
        Character* c = characters_.back().get();
        c->Initialize(3, "Bob", nullptr, "hmm", 7, record_);
        if (equipped)
            c->equipment = new EquipmentEntry[Actor::kEquipmentSlots];
        return c;
    }
    // A writer-made model of boxes named as the nodes, with their properties.
    ObjectModel* Bolton(const std::vector<NodeDesc>& nodes) {
        std::vector<modelwriter::Node> written;
        for (const NodeDesc& n : nodes)
            written.push_back(objtest::BoxNode(n.name, "", objtest::kUnitBox, n.props));
        records_.push_back(std::make_unique<ObjectModel>());
        ObjectModel* m = records_.back().get();
        m->model = Model(written);
        m->refWord = 1u << 8;  // held by the test: the character never drops the last reference
        return m;
    }
    // The instance is noted for TearDown to free. A test that lends one to a character as headInst
    // or hairInst therefore sets that pointer back to null before the end, or two owners would
    // hold it.
    V3DINSTANCE* NewInstance(ObjectModel* m) {
        instances_.push_back(V3D_CreateModelInstance(m->model));
        return instances_.back();
    }
    // Needs a character with an equipment array. The id becomes 1000 + slot, so slot 6 gets 1006;
    // a non-zero id is what marks the slot as worn, and tests take an item off by writing 0 there
    // while its model and instance stay in the entry.
    void Wear(Character* c, const WornItem& w) {
        EquipmentEntry& e = c->equipment[w.slot];
        // The record of a replaced item stays in records_ until TearDown, so the old instance is
        // freed while its model still exists.
        e.model = Bolton(w.nodes);
        // The entry owns its instance (the actor frees it); a second item replaces the first.
        if (e.instance)
            V3D_FreeModelInstance(static_cast<V3DINSTANCE*>(e.instance));
        e.instance = V3D_CreateModelInstance(e.model->model);
        e.definition.id = 1000 + w.slot;
        std::snprintf(e.definition.category, sizeof e.definition.category, "%s", w.category);
        e.definition.showNodes = w.listed;
        if (w.listed.empty())
            for (const NodeDesc& n : w.nodes)
                e.definition.showNodes.push_back(n.name);
    }
    // Reads the flag from the instance's own node state, not from the shared model. A name that is
    // not found fails the test at once and then counts as not hidden, so a misspelt node cannot
    // pass as shown.
    static bool Hidden(void* instance, const std::string& node) {
        V3DINSTANCENODE* state = V3D_FindInstanceNode(node.c_str(), static_cast<V3DINSTANCE*>(instance));
        EXPECT_NE(state, nullptr) << node;
        return state && (state->flags & NODE_HIDDEN);
    }

    // Members are destroyed in reverse order of declaration, so this order also lets the
    // characters go before the records they point to.
    std::vector<std::unique_ptr<ObjectModel>> records_;
    std::vector<V3DINSTANCE*> instances_;
    std::vector<std::unique_ptr<Character>> characters_;
};

// ---- Hide lists and their cascade ----------------------------------------------------------------------------------

TEST_F(CharacterEquipmentTest, HideListsOfTheSlotsAboveHideTheNodesTheyName) {
    struct Row {
        const char* what;
        std::vector<WornItem> worn;
        // The one slot handed to ApplyHideFlags; the pairs below it are slot and node name, and
        // may belong to other slots.
        int apply;
        std::vector<std::pair<int, std::string>> hidden, shown;
    };
    // Hide values are fragments of node names: "arm" matches both arm_l and arm_r. In the armour
    // row, applying slot 14 lets boot_top in slot 17 hide the thigh, and the shin, still visible,
    // then hides boot_top through "top". In the row after it the plate hides the thigh, so the
    // thigh's hideself on "legs" is ignored, while the visible legs still hide the knee.
    const std::vector<Row> rows = {
        {"a coat's arm fragment hides the shirt's sleeves",
         {{6, {{"shirt", {}}, {"arm_l", {}}, {"arm_r", {}}}}, {20, {{"coat", {{"hideshirt", "arm"}}}}}},
         20,
         {{6, "arm_l"}, {6, "arm_r"}},
         {{6, "shirt"}, {20, "coat"}}},
        {"under a coat the shirt's own hideself does not count, the coat's hidesleeve does",
         {{6, {{"shirt", {{"hideself", "shirt"}}}, {"cuff", {}}}}, {20, {{"coat", {{"hidesleeve", "cuff"}}}}}},
         6,
         {{6, "cuff"}},
         {{6, "shirt"}}},
        {"without a coat the shirt hides by its own hideself",
         {{6, {{"shirt", {{"hideself", "cuff"}}}, {"cuff", {}}}}},
         6,
         {{6, "cuff"}},
         {{6, "shirt"}}},
        {"the shirt's hideglove reaches both gloves, the left one by its mirrored names",
         {{6, {{"shirt", {{"hideglove", "wrist"}}}}},
          {9, {{"hand", {}}, {"wrist", {}}}},
          {12, {{"lhand", {}}, {"lwrist", {}}}, {"rhand", "rwrist"}}},
         6,
         {{9, "wrist"}, {12, "lwrist"}},
         {{9, "hand"}, {12, "lhand"}}},
        {"armour hides the trousers, the trousers hide the boots' tops",
         {{14, {{"thigh", {}}, {"shin", {{"hideboot", "top"}}}}},
          {17, {{"boot", {}}, {"boot_top", {{"hidepants", "thigh"}}}}}},
         14,
         {{14, "thigh"}, {17, "boot_top"}},
         {{14, "shin"}, {17, "boot"}}},
        {"a trouser node hidden by the armour adds no hideself of its own",
         {{14, {{"legs", {{"hideself", "knee"}}}, {"knee", {}}, {"thigh", {{"hideself", "legs"}}}}},
          {17, {{"plate", {{"hidepants", "thigh"}}}}}},
         14,
         {{14, "thigh"}, {14, "knee"}},
         {{14, "legs"}}},
        {"an empty hide value hides nothing",
         {{6, {{"shirt", {}}, {"arm", {}}}}, {20, {{"coat", {{"hideshirt", ","}}}}}},
         20,
         {},
         {{6, "shirt"}, {6, "arm"}}},
        {"the coat shows its holster nodes, which it does not list",
         {{20, {{"coat", {}}, {"holster_lback", {}}, {"holster_rback", {}}, {"belt", {}}}, {"coat"}}},
         20,
         {{20, "belt"}},
         {{20, "holster_lback"}, {20, "holster_rback"}}},
    };
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        // A new character for each row keeps flags set by one row from leaking into the next.
        Character* c = MakeCharacter();
        for (const WornItem& w : row.worn)
            Wear(c, w);
        // False lets the call go on to the neighbouring slots; the next test shows what true does
        // for an empty slot.
        c->ApplyHideFlags(row.apply, false);
        for (const auto& [slot, node] : row.hidden)
            EXPECT_TRUE(Hidden(c->equipment[slot].instance, node)) << slot << " " << node;
        for (const auto& [slot, node] : row.shown)
            EXPECT_FALSE(Hidden(c->equipment[slot].instance, node)) << slot << " " << node;
    });
}

TEST_F(CharacterEquipmentTest, TakingTheCoatOffShowsTheSleevesAndTheHatDecidesTheHead) {
    Character* c = MakeCharacter();
    Wear(c, {6, {{"shirt", {}}, {"arm_l", {}}}});
    Wear(c, {9, {{"glove", {}}}});
    Wear(c, {20, {{"coat", {{"hideshirt", "arm"}, {"hideglove", "glove"}}}}});
    c->ApplyHideFlags(20, false);
    // Both nodes must be hidden at this point, otherwise finding them shown after the coat is gone
    // would prove nothing.
    ASSERT_TRUE(Hidden(c->equipment[6].instance, "arm_l"));
    ASSERT_TRUE(Hidden(c->equipment[9].instance, "glove"));
    // The coat goes: the empty slot re-applies the shirt and the gloves.
    c->equipment[20].definition.id = 0;
    c->ApplyHideFlags(20, false);
    EXPECT_FALSE(Hidden(c->equipment[6].instance, "arm_l"));
    EXPECT_FALSE(Hidden(c->equipment[9].instance, "glove"));
    // Without cascading an empty slot changes nothing.
    V3D_HideAllInstanceNodes(static_cast<V3DINSTANCE*>(c->equipment[6].instance));
    // The shirt's nodes were just hidden by hand as a marker. Had this call re-applied slot 6,
    // arm_l would be showing again.
    c->ApplyHideFlags(20, true);
    EXPECT_TRUE(Hidden(c->equipment[6].instance, "arm_l"));

    // A hat marked "head" hides the whole head; another hat shows it; no hat shows it.
    c->headInst = NewInstance(Bolton({{"head", {}}, {"jaw", {}}}));
    // The property sits on the hat's node, yet it acts on the head instance, which is no equipment
    // slot. The jaw is checked too because its name has nothing in common with the property.
    Wear(c, {0, {{"hood", {{"head", "1"}}}}});
    c->ApplyHideFlags(0, false);
    EXPECT_TRUE(Hidden(c->headInst, "head"));
    EXPECT_TRUE(Hidden(c->headInst, "jaw"));
    Wear(c, {0, {{"cap", {}}}});
    c->ApplyHideFlags(0, false);
    EXPECT_FALSE(Hidden(c->headInst, "jaw"));
    // The cap has already made the head visible, so it is hidden again by hand; only then does the
    // last check show that an empty hat slot brings it back.
    V3D_HideAllInstanceNodes(c->headInst);
    c->equipment[0].definition.id = 0;
    c->ApplyHideFlags(0, false);
    EXPECT_FALSE(Hidden(c->headInst, "head"));
    c->headInst = nullptr;  // the test's instance
}

// Bit n of the mask belongs to slot n. Going from 1 to 2 changes bits 0 and 1 (1 xor 2 = 3), so
// slots 0 and 1 are applied again and slot 2 must be left as it is.
TEST_F(CharacterEquipmentTest, ChangingTheMaskReappliesOnlyTheSlotsWhoseBitChanged) {
    Character* c = MakeCharacter();
    // The cap names cap_up as its bolt-on set and cap_up is not listed. With the slot's bit off
    // the cap shows and cap_up is hidden; with the bit on they change places.
    for (int slot : {0, 1, 2})
        Wear(c, {slot, {{"cap", {{"boltonset", "cap_up"}}}, {"cap_up", {}}}, {"cap"}});
    for (int slot : {0, 1, 2})
        c->ApplyHideFlags(slot, false);
    c->SetHideFlags(1);
    EXPECT_FALSE(Hidden(c->equipment[0].instance, "cap_up"));
    EXPECT_TRUE(Hidden(c->equipment[0].instance, "cap"));
    // Slot 2 is hidden by hand: a re-application would show it again.
    V3D_HideAllInstanceNodes(static_cast<V3DINSTANCE*>(c->equipment[2].instance));
    c->SetHideFlags(2);
    EXPECT_EQ(c->boltonSetMask, 2u);
    EXPECT_FALSE(Hidden(c->equipment[0].instance, "cap"));
    EXPECT_TRUE(Hidden(c->equipment[0].instance, "cap_up"));
    EXPECT_FALSE(Hidden(c->equipment[1].instance, "cap_up"));
    EXPECT_TRUE(Hidden(c->equipment[1].instance, "cap"));
    EXPECT_TRUE(Hidden(c->equipment[2].instance, "cap"));
    EXPECT_TRUE(Hidden(c->equipment[2].instance, "cap_up"));
}

// ---- Bolt-on sets and the hair cycle
// ---------------------------------------------------------------------------------

TEST_F(CharacterEquipmentTest, TogglingABoltonSetNeedsAVisibleBoltonsetNode) {
    Character* c = MakeCharacter();
    Wear(c, {3, {{"scarf", {}}}});
    Wear(c, {4, {{"hood", {{"boltonset", "hood_up"}}}, {"hood_up", {}}}, {"hood"}});
    Wear(c, {5, {{"cape", {{"boltonset", "cape_up"}}}, {"cape_up", {}}}, {"cape"}});
    V3D_HideNode(V3D_FindNode("cape", c->equipment[5].model->model));  // only a hidden node has the property
    // Slot 3 has no boltonset property, slot 5 has it on a hidden node, and 33, -1 and 40 are out
    // of range. The number 32 is missing here because it steps the hair style instead.
    for (int slot : {3, 5, 33, -1, 40}) {
        c->ToggleBoltonSet(slot);
        EXPECT_EQ(c->boltonSetMask, 0u) << slot;
    }
    EXPECT_TRUE(g_sent.empty());
    // Slot 4 turns on bit 4, so the mask becomes 1 << 4 = 0x10. The message carries the whole new
    // mask as its value, not the slot number.
    c->ToggleBoltonSet(4);
    EXPECT_EQ(c->boltonSetMask, 0x10u);
    EXPECT_FALSE(Hidden(c->equipment[4].instance, "hood_up"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].mask, 0x100u);
    EXPECT_EQ(g_sent[0].value, 0x10u);
    // The second toggle clears the bit and sends a message as well, which makes the two messages
    // counted at the end of the test.
    c->ToggleBoltonSet(4);
    EXPECT_EQ(c->boltonSetMask, 0u);
    EXPECT_FALSE(Hidden(c->equipment[4].instance, "hood"));
    // Without equipment nothing happens at all.
    Character* bare = MakeCharacter(false);
    // Neither a bolt-on slot nor the hair step may touch the missing array, and the count staying
    // at 2 shows that nothing was sent.
    bare->ToggleBoltonSet(4);
    bare->ToggleBoltonSet(32);
    EXPECT_EQ(g_sent.size(), 2u);
}

// LoadHairCycleList turns the hair model's boltonset value into a list of style bytes, and
// ToggleBoltonSet(32) steps through that list. The rows check the stored list first and then the
// style that one step picks.
TEST_F(CharacterEquipmentTest, HairCycleListAndItsNextStyle) {
    struct Row {
        const char* what;
        const char* styles;
        std::vector<int> list;  // what the list holds; fewer than 20 end with 255
        int from, to;           // the current style and the one the toggle picks (-1: nothing sent)
    };
    std::string many;
    std::vector<int> first20;
    // Builds "1,2,...,25" and the first 20 numbers of it. With style 20 current the step goes to
    // 1, because 21 to 25 were not kept.
    for (int i = 1; i <= 25; ++i) {
        many += std::to_string(i) + (i < 25 ? "," : "");
        if (i <= 20)
            first20.push_back(i);
    }
    const std::vector<Row> rows = {
        {"the next style", "3,5,9", {3, 5, 9}, 5, 9},
        {"after the last comes the first", "3,5,9", {3, 5, 9}, 9, 3},
        {"a style not listed goes to the first", "3,5,9", {3, 5, 9}, 7, 3},
        {"a list longer than 20 keeps 20 and has no end", many.c_str(), first20, 20, 1},
        {"an empty list changes nothing", "", {}, 4, -1},
    };
    // A player whose appearance arrives before its equipment keeps its list all the same.
    Character* early = MakeCharacter(false);
    early->hairModel = Bolton({{"full", {{"boltonset", "2,4"}}}});
    // The character has no equipment array at this point; loading the list has to create one, as
    // the check below requires.
    early->LoadHairCycleList();
    early->hairModel = nullptr;
    ASSERT_NE(early->equipment, nullptr);
    // From "2,4" the list holds 2, 4 and then the end mark 255 at index 2.
    EXPECT_EQ(early->equipment[31].selectionSets[1], 4);
    EXPECT_EQ(early->equipment[31].selectionSets[2], 255);
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        g_sent.clear();
        Character* c = MakeCharacter();
        Props props;
        // For the empty row the property is left out altogether, so that row tests a hair node
        // without boltonset, not one with an empty value.
        if (*row.styles)
            props = {{"boltonset", row.styles}};
        c->hairModel = Bolton({{"full", props}});
        c->LoadHairCycleList();
        // The hair list is kept in the selection-set bytes of slot 31.
        const uint8_t* list = c->equipment[31].selectionSets;
        for (size_t i = 0; i < row.list.size(); ++i)
            EXPECT_EQ(list[i], row.list[i]) << i;
        // A full list of 20 has no room for the end mark, so there is nothing to look for after
        // it.
        if (row.list.size() < 20) {
            EXPECT_EQ(list[row.list.size()], 255);
        }
        // The low byte is the style and the high byte the colour. In the first row 0x0705 must
        // become 0x0709, with the 7 unchanged.
        c->hair = uint16_t(0x0700 | row.from);
        c->ToggleBoltonSet(32);
        c->hairModel = nullptr;  // the test's record
        if (row.to < 0) {
            EXPECT_TRUE(g_sent.empty());
            EXPECT_EQ(c->hair, 0x0700 | row.from);
            return;
        }
        EXPECT_EQ(c->hair, 0x0700 | row.to);
        ASSERT_EQ(g_sent.size(), 1u);
        // Unlike a bolt-on toggle, a hair change sends the appearance bytes: the style is at index
        // 1 and the colour at index 2.
        EXPECT_EQ(g_sent[0].mask, 0x02u);
        ASSERT_EQ(g_sent[0].appearance.size(), kCharAppearanceSize);
        EXPECT_EQ(g_sent[0].appearance[1], row.to);
        EXPECT_EQ(g_sent[0].appearance[2], 7);  // the colour stays
    });
}

// ---- Selection sets
// ---------------------------------------------------------------------------------------------------

TEST_F(CharacterEquipmentTest, SelectionSetsFromTheNodesOfArmourAndClothes) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("s" + std::to_string(i));
    g_selection = &names;
    std::string many;
    // Gives 25 names from s29 down to s5. The 20 that are kept run from 29 to 10, so the order of
    // the property decides which ones stay, not the order of the skeleton's list.
    for (int i = 29; i >= 5; --i)
        many += "s" + std::to_string(i) + ",";
    struct Row {
        const char* what;
        WornItem worn;
        uint32_t mask;
        std::vector<int> expected;  // fewer than 20 end with 255
    };
    // In the row for slot 7 the bit 1 << 7 puts sleeve_up in place of the sleeve, so the answer is
    // 9 and not 1. In the row for slot 10 the definition lists rboot and the model has both boots;
    // the left slot reads lboot, so the answer is 3 and not 8.
    const std::vector<Row> rows = {
        {"names in list order of the property, unknown names skipped",
         {6, {{"shirt", {{"selset", "s4,nope,s2"}}}, {"arm", {{"selset", "s7"}}}}},
         0,
         {4, 2, 7}},
        {"more than 20 keep the first 20 without an end",
         {6, {{"shirt", {{"selset", many}}}}},
         0,
         [] {
             std::vector<int> v;
             for (int i = 29; i >= 10; --i)
                 v.push_back(i);
             return v;
         }()},
        {"the bolt-on set's node answers while its bit is on",
         {7,
          {{"sleeve", {{"selset", "s1"}, {"boltonset", "sleeve_up"}}}, {"sleeve_up", {{"selset", "s9"}}}},
          {"sleeve"}},
         1u << 7,
         {9}},
        {"a left-side slot reads its mirrored nodes",
         {10, {{"lboot", {{"selset", "s3"}}}, {"rboot", {{"selset", "s8"}}}}, {"rboot"}},
         0,
         {3}},
        {"a weapon category covers nothing", {6, {{"shirt", {{"selset", "s4"}}}}, {}, "weapon"}, 0, {}},
        {"slots below 4 cover nothing", {2, {{"hat", {{"selset", "s4"}}}}}, 0, {}},
    };
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        Character* c = MakeCharacter();
        Wear(c, row.worn);
        // The mask is written directly, without SetHideFlags, so the result depends on
        // BuildSelectionSets reading the mask itself.
        c->boltonSetMask = row.mask;
        // No row expects 77, so a list the call failed to write is noticed. This matters most in
        // the rows that cover nothing, where the end mark must still be written at index 0.
        std::memset(c->equipment[row.worn.slot].selectionSets, 77, 20);
        c->BuildSelectionSets(row.worn.slot);
        const uint8_t* list = c->equipment[row.worn.slot].selectionSets;
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(list[i], row.expected[i]) << i;
        if (row.expected.size() < 20) {
            EXPECT_EQ(list[row.expected.size()], 255);
        }
    });
    // A skeleton without a list: the slot's list is only emptied.
    g_selection = nullptr;
    // The slot is an ordinary shirt with a selset that worked above; the missing skeleton list is
    // the one reason for the empty result.
    Character* c = MakeCharacter();
    Wear(c, {6, {{"shirt", {{"selset", "s4"}}}}});
    c->BuildSelectionSets(6);
    EXPECT_EQ(c->equipment[6].selectionSets[0], 255);
}

// ---- Weapons
// ----------------------------------------------------------------------------------------------------------

TEST(CharacterWeapons, BoltonNumbersAndSecondHolders) {
    // The type numbers are all different and leave out 3 and 4, which serve as overrides or the
    // fixed left-hand number. A wrong answer therefore shows which weapon or side it came from.
    WeaponType rifle, pistol, grenade, knife;
    rifle.flags = kWeaponRifle | kWeaponTwoHanded;
    rifle.boltOnRight = 1, rifle.boltOnLeft = 2;
    pistol.flags = kWeaponPistol;
    pistol.boltOnRight = 5, pistol.boltOnLeft = 6;
    grenade.flags = kWeaponGrenade;
    grenade.boltOnRight = 7, grenade.boltOnLeft = 8;
    knife.moreFlags = kWeaponMelee1;
    knife.boltOnRight = 9, knife.boltOnLeft = 10;
    struct Row {
        int slot;
        const WeaponType* type;
        // A stance slot of 0 means that no stance moves a weapon, and 255 means that a hand has no
        // override. An override of 0 is a real value: for slot 25 it replaces the pistol's own 5.
        int stanceSlot, right, left;
        int number, holder;
    };
    const std::vector<Row> rows = {
        // Holsters by the type's numbers.
        {21, &rifle, 0, 255, 255, 1, 20},
        {22, &rifle, 0, 255, 255, 2, 20},
        {23, &knife, 0, 255, 255, 9, 13},
        {24, &grenade, 0, 255, 255, 7, 13},
        {24, &knife, 0, 255, 255, 10, 13},
        {25, &pistol, 0, 255, 255, 5, 15},
        {26, &pistol, 0, 255, 255, 6, 18},
        // The slot the stance moves takes a hand's override; another slot keeps its number.
        {25, &pistol, 25, 0, 255, 0, -1},
        {26, &pistol, 26, 255, 4, 4, -1},
        {26, &pistol, 25, 0, 255, 6, 18},
        {21, &rifle, 21, 3, 255, 3, 20},
        // The right hand: "bolton" unless a stance runs with an override set and not 0.
        {27, &rifle, 0, 3, 255, 0, -1},
        {27, &rifle, 21, 3, 255, 3, 20},
        {27, &rifle, 21, 255, 255, 0, -1},
        {27, &rifle, 21, 0, 255, 0, -1},
        // The left hand: 4 unless the stance moves 26, or 24 with a left override.
        {28, &pistol, 0, 255, 6, 4, -1},
        {28, &pistol, 26, 255, 6, 6, 18},
        {28, &pistol, 26, 255, 255, 255, -1},
        {28, &grenade, 24, 255, 255, 4, -1},
        {28, &grenade, 24, 255, 8, 8, 13},
        // Not a weapon slot.
        {20, &rifle, 0, 255, 255, 255, -1},
    };
    ForRows(rows, [](const Row& r) {
        const int number = WeaponBoltonNumber(r.slot, *r.type, r.stanceSlot, r.right, r.left);
        EXPECT_EQ(number, r.number) << "slot " << r.slot;
        // 255 means there is no bolt-on, so no holder is asked for it and the -1 in those rows is
        // not compared.
        if (number != 255) {
            EXPECT_EQ(WeaponHolderSlot(*r.type, number), r.holder) << "slot " << r.slot;
        }
    });
}

// ---- The frame's placing ------------------------------------------------------------------------------------------

TEST_F(CharacterEquipmentTest, HairModeFollowsTheHeadItemAndTheDistance) {
    struct Row {
        const char* what;
        Props hat;  // none: no hat
        bool hatWorn;
        Props shirt;
        bool shirtWorn;
        // Distances are squared: 2000000 is about 1414 units and 26000000 about 5099.
        float distanceSq;
        const char* shown;  // the hair node left showing (null: none)
    };
    const std::vector<Row> rows = {
        {"no hat: the full hair", {}, false, {}, false, 0, "full"},
        {"a hat: half the hair", {}, true, {}, false, 0, "half"},
        {"a hat with hair none hides the hair", {{"hair", "none"}}, true, {}, false, 0, nullptr},
        {"a hat with hair full keeps it", {{"hair", "full"}}, true, {}, false, 0, "full"},
        {"a hooded shirt hides the hair under a hat", {}, true, {{"hair", "none"}}, true, 0, nullptr},
        {"the shirt cannot bring back what the hat hid",
         {{"hair", "none"}},
         true,
         {{"hair", "full"}},
         true,
         0,
         nullptr},
        {"a hat hung on the hair shows the full hair", {{"hairbolt", "hair_top"}}, true, {}, false, 0, "full"},
        {"far away the low-detail hair", {}, false, {}, false, 2000000, "full_lod"},
        {"farther no hair", {}, false, {}, false, 26000000, nullptr},
    };
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        Character* c = MakeCharacter();
        ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
        c->hairModel = Bolton({{"full", {}}, {"half", {}}, {"full_lod", {}}});
        c->hairInst = NewInstance(c->hairModel);
        if (row.hatWorn)
            Wear(c, {0, {{"hat", row.hat}}});
        if (row.shirtWorn)
            Wear(c, {6, {{"shirt", row.shirt}}});
        c->equipment[6].definition.id = row.shirtWorn ? 1006 : 0;
        c->viewDistanceSq = row.distanceSq;
        c->PreDraw(scene_, -1, 0.03f);
        // Every node is compared, so a second node left showing fails the row as surely as a
        // missing one; with no expected node all three must be hidden.
        for (const char* node : {"full", "half", "full_lod"})
            EXPECT_EQ(Hidden(c->hairInst, node), !row.shown || std::strcmp(node, row.shown) != 0) << node;
        c->hairInst = nullptr;  // the test's
        c->hairModel = nullptr;
    });
}

TEST_F(CharacterEquipmentTest, HolstersArePlacedOnlyNearAndNotInFirstPerson) {
    struct Row {
        const char* what;
        float distanceSq;
        bool localFirstPerson;
        bool holsterPlaced;
    };
    // The limit of 5000 units is 25000000 when squared, and the first two rows lie on either side
    // of it.
    const std::vector<Row> rows = {
        {"near", 24000000, false, true},
        {"beyond 5000 units", 26000000, false, false},
        {"the player's own in first person", 0, true, false},
    };
    CameraLink().mode = [] { return 0; };
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        Character* c = MakeCharacter();
        ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
        c->localPlayer = row.localFirstPerson;
        Wear(c, {25, {{"pistol", {}}}});
        Wear(c, {27, {{"rifle", {}}}});
        c->viewDistanceSq = row.distanceSq;
        c->PlaceEquipment(row.localFirstPerson, nullptr, 0.03f, nullptr);
        // The wielded weapon serves as a control: since it was placed, a missing holster
        // attachment comes from the holster rule and not from placing that failed altogether.
        EXPECT_NE(c->equipment[27].attachment, nullptr);  // the wielded weapon stays
        EXPECT_EQ(c->equipment[25].attachment != nullptr, row.holsterPlaced);
    });
}

TEST_F(CharacterEquipmentTest, DefaultClothesAreAskedForOnceUntilWorn) {
    // The shirt has a usable id while the trousers are set to "0", which must lead to no request;
    // the expected list therefore holds slot 6 alone.
    g_config["DefaultShirtID"] = "77";
    g_config["DefaultPantsID"] = "0";
    Character* c = MakeCharacter();
    ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
    c->PreDraw(scene_, -1, 0.03f);
    c->PreDraw(scene_, -1, 0.03f);  // the loader has not answered yet
    EXPECT_EQ(g_boltons, (std::vector<std::pair<int, int>>{{6, 77}}));
    // Worn, then taken off: asked again.
    c->equipment[6].definition.id = 77;
    // The loader hook only records requests, so the test fills the slot by hand. This frame sees
    // the shirt worn, and the next one finds the slot empty and may ask again.
    c->PreDraw(scene_, -1, 0.03f);
    c->equipment[6].definition.id = 0;
    c->PreDraw(scene_, -1, 0.03f);
    EXPECT_EQ(g_boltons, (std::vector<std::pair<int, int>>{{6, 77}, {6, 77}}));
}

// ---- Reload -------------------------------------------------------------------------------------------------------

TEST_F(CharacterEquipmentTest, ReloadAsksForTheWornItemsAndRebindsTheHair) {
    // Counts the calls of the virtual hook, which ReloadEquipment must make once per reload.
    struct Counted : Character {
        using Character::Character;
        void OnEquipmentReloaded() override { ++reloaded; }
        int reloaded = 0;
    };
    // The character is local because MakeCharacter creates the base class. It is destroyed at the
    // end of the test body, before TearDown frees the hair instance and the records.
    auto c = std::make_unique<Counted>(UID{5, 0x10});
    c->Initialize(3, "Bob", nullptr, "hmm", 7, record_);
    ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
    c->equipment = new EquipmentEntry[Actor::kEquipmentSlots];
    c->equipment[3].definition.id = 55;
    c->equipment[17].definition.id = 66;
    c->equipment[27].definition.id = 99;  // a hand: not a worn slot
    c->hairModel = Bolton({{"full", {}}});
    c->hairInst = NewInstance(c->hairModel);
    // Binds the hair instance to the scene object by hand, giving the reload an existing binding
    // to replace.
    c->hairEffects = V3D_AddObjectHookRecord(c->sceneObject, intptr_t(c->hairInst), 0);
    c->ReloadEquipment();
    // A second reload shows whether bindings pile up: if old ones were left behind, the hook count
    // checked below would be above 1.
    c->ReloadEquipment();
    EXPECT_EQ(g_boltons, (std::vector<std::pair<int, int>>{{3, 55}, {17, 66}, {3, 55}, {17, 66}}));
    EXPECT_EQ(c->reloaded, 2);
    EXPECT_EQ(c->headTextureDirty, 1);
    EXPECT_EQ(c->bodyTextureDirty, 1);
    // One binding of the hair, the one the character holds: the old ones were untied, not forgotten.
    ASSERT_NE(c->hairEffects, nullptr);
    // The count shows that no older binding remains, and the next check shows that the remaining
    // one refers to the character's current hair instance.
    EXPECT_EQ(c->sceneObject->hooks->count, 1);
    EXPECT_EQ(static_cast<V3DHOOKRECORD*>(c->hairEffects)->first, intptr_t(c->hairInst));
    c->hairInst = nullptr;  // the test's instance
    c->hairModel = nullptr;
}

TEST_F(CharacterEquipmentTest, FirstPersonSlots) {
    // Static, so that the camera hook can read it without a capture and each row can change it.
    static float s_pitch = 0;
    CameraLink().pitch = [] { return s_pitch; };
    Character* c = MakeCharacter();
    struct Row {
        int stance;
        float pitch;
        std::vector<int> visible;
    };
    // Slots 6 and 20 depend on stance and pitch, while 8, 9, 11 and 12 show in every row. On
    // horseback 300 still shows the first two and 301 does not; standing upright, even 400 keeps
    // them.
    const std::vector<Row> rows = {
        {STANCE_UPRIGHT, 400, {6, 8, 9, 11, 12, 20}},
        {STANCE_RIDINGHORSE, 300, {6, 8, 9, 11, 12, 20}},
        {STANCE_RIDINGHORSE, 301, {8, 9, 11, 12}},
        {STANCE_DRIVING, 400, {8, 9, 11, 12}},
    };
    ForRows(rows, [&](const Row& row) {
        c->stance = row.stance;
        s_pitch = row.pitch;
        std::vector<int> visible;
        // Starts below the first slot so that a negative number is also shown to be refused.
        for (int slot = -1; slot <= 32; ++slot)
            if (c->IsFirstPersonVisibleSlot(slot))
                visible.push_back(slot);
        EXPECT_EQ(visible, row.visible);
    });
}

// ---- The distant head --------------------------------------------------------------------------------------------

// The distant head is a model of its own, with its own "head" material: far away it is drawn in the near head's
// picture (the painted face once composed), and its material keeps its own picture once drawn.
TEST_F(CharacterEquipmentTest, TheDistantHeadWearsTheNearHeadsFace) {
    // The world lives on the stack, so the global pointer to it is cleared at the end of the test,
    // before it goes out of scope.
    GameWorld world;
    SetGameWorld(&world);
    // Writes a model and a material file under the same stem and loads them. Both heads name their
    // material "head", but each gets its own library, so the pictures can differ.
    auto head = [&](const std::string& stem) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"head"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
        w.End();
        dir_.Write(stem + ".v3c", w.bytes());
        dir_.Write(stem + ".mat", "MATERIAL head {\n  SHINE (1)\n}\n");
        ObjectModel* m = LoadModel(nullptr, (stem + ".v3c").c_str(), false, false);
        EXPECT_NE(m, nullptr);
        return m;
    };
    auto picture = [] {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, 4, 4, 1, 1), 1);
        return t;
    };
    ObjectModel* nearHead = head("head000");
    ObjectModel* farHead = head("headlod");
    ASSERT_TRUE(nearHead && farHead);
    V3DMATERIAL* nearMaterial = V3D_MatLib_FindMaterial(nearHead->materialLibrary, "head");
    V3DMATERIAL* farMaterial = V3D_MatLib_FindMaterial(farHead->materialLibrary, "head");
    ASSERT_TRUE(nearMaterial && farMaterial);
    // Each material and the painted face get a separate picture, so the name found in the log
    // tells which one was drawn.
    nearMaterial->texture = picture();
    farMaterial->texture = picture();
    LtfRequest painted{};
    painted.texture = picture();

    Character* c = MakeCharacter(false);
    ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
    c->headModel = nearHead;
    c->headLodModel = farHead;
    c->headInst = NewInstance(nearHead);
    c->headLodInst = NewInstance(farHead);
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    V3D_SetCameraPositionD(camera, -400, 0, 10);
    V3D_SetCameraDirection(camera, 1, 0, 0);
    V3D_UpdateCamera(camera);
    auto name = [](V3DTEXTURE* t) { return gfx::record::NameOf(t->deviceTexture); };
    struct Row {
        const char* what;
        float distanceSq;
        bool withPaint;
        V3DTEXTURE* shown;
    };
    // Built after the pictures are assigned, because the rows copy the texture pointers. The last
    // row has no painted face, so the distant head must fall back to the near head's own picture.
    const std::vector<Row> rows = {
        {"near, painted", 0, true, painted.texture},
        {"far, painted", 4000000.0f, true, painted.texture},
        {"far, not painted yet", 4000000.0f, false, nearMaterial->texture},
    };
    ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.what);
        c->viewDistanceSq = row.distanceSq;
        c->headConfigData = row.withPaint ? &painted : nullptr;
        // Confirms which head is in use before drawing; 4000000 is 2000 units squared. Without
        // this a far row could pass by drawing the near head.
        ASSERT_EQ(c->UseDistantHead(), row.distanceSq > 0);
        // Read before drawing, so that a picture swapped in and not put back is caught by the last
        // check of the row.
        V3DTEXTURE* const farOwn = farMaterial->texture;
        gfx::record::ClearLog();
        c->Draw(nullptr, camera, 0.03f);
        // The queue is flushed before the log is read and the material compared, so draws still
        // waiting in it are included in both checks.
        V3D_RenderQueueFlush(camera);
        std::string bound;
        for (const std::string& call : gfx::record::LogTexts({"SetTexture "}))
            bound += call + ";";
        // The space before and the semicolon after make the match exact: a name ending in 1 is not
        // found inside one ending in 12.
        EXPECT_NE(bound.find(" " + name(row.shown) + ";"), std::string::npos) << bound;
        EXPECT_EQ(bound.find(" " + name(farOwn) + ";"), std::string::npos) << bound;
        EXPECT_EQ(farMaterial->texture, farOwn);
    });
    V3D_DestroyCamera(camera);
    // The request is a local variable and the character lives until TearDown, so the pointer must
    // not outlast this function.
    c->headConfigData = nullptr;
    c->headInst = c->headLodInst = nullptr;  // the test's
    c->headModel = c->headLodModel = nullptr;
    // The test made these pictures, so it releases them itself. The material pointers are then
    // cleared, so that freeing the models does not meet textures that were already released.
    for (V3DTEXTURE* t : {nearMaterial->texture, farMaterial->texture, painted.texture})
        V3D_ReleaseTexture(t);
    nearMaterial->texture = farMaterial->texture = nullptr;
    FreeModel(nearHead, true);
    FreeModel(farHead, true);
    SetGameWorld(nullptr);
}

}  // namespace
