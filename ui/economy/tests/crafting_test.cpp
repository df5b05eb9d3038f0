// The crafting messages against a recording sink (recipe definitions at the versions that change them, crafts,
// refusal texts, the definition tables), the recipe book's counting and craftability with the queue's reservations,
// the skill tab order, and the queue's grouping, status and the craft an action picks.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"
#include "ui/economy/craft_queue.h"
#include "ui/economy/crafting_messages.h"
#include "ui/economy/recipe_book.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

// ---- The messages --------------------------------------------------------------------------------------------------

class RecordingSink final : public CraftingSink {
public:
    // Copies the record before deciding who owns it. With keep false it returns false and leaves
    // the pointer with the caller. With keep true the record moves into kept, and the copy in
    // recipes is still there to check. Copying after the move would dereference an empty pointer.
    bool AddRecipe(std::unique_ptr<RecipeRecord>& record) override {
        recipes.push_back(*record);
        return keep ? (kept.push_back(std::move(record)), true) : false;
    }
    void AddCraft(std::unique_ptr<ActiveCraft> craft) override { crafts.push_back(*craft); }
    void UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) override {
        // One row per update: the low half of the id, then flags, duration and progress. The high
        // half is not recorded, so a test on updates or removed can't tell two ids apart that
        // differ only there.
        updates.push_back({int32_t(id.low), flags, duration, progress});
    }
    void RemoveCraft(const UID& id) override { removed.push_back(int32_t(id.low)); }

    // False lets the tests look at the copies alone; the demo samples set it so that the sink
    // takes the records as an accepting owner would.
    bool keep = false;
    std::vector<RecipeRecord> recipes;
    std::vector<std::unique_ptr<RecipeRecord>> kept;
    std::vector<ActiveCraft> crafts;
    std::vector<std::vector<int32_t>> updates;
    std::vector<int32_t> removed;
};

// Connects the message handlers to a recording sink and a bare UIMgr through the global pointers,
// so each test reads its results from sink_ and ui_.
class CraftingMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheCraftingSink() = &sink_;
        SetTheUIMgr(&ui_);
    }
    void TearDown() override {
        // The globals point at members of this fixture, so they are cleared before those members
        // are destroyed. The link tables are reset as well, because single tests put their own
        // lambdas in them and a later test would otherwise call those.
        TheCraftingSink() = nullptr;
        SetTheUIMgr(nullptr);
        ResetUiRequestLinks();
        UiShell() = UiShellLinks{};
    }
    // Handles the message; the bytes it left unread.
    int Handle(int number, const std::vector<uint8_t>& payload, int version = 30) {
        // A fresh buffer for each message. The return value is the number of unread bytes, so 0
        // proves that the handler consumed the whole payload, fields it drops included.
        msgtest::RecordingBuffer buffer;
        EXPECT_TRUE(buffer.Load(number, payload));
        EXPECT_TRUE(HandleCraftingMessage(number, &buffer, version));
        return buffer.BytesLeft();
    }
    RecordingSink sink_;
    UIMgr ui_;
};

// A recipe with components {base, count, group} (all written; the version decides the count byte and the groups).
std::vector<uint8_t> Recipe(int version, const std::vector<std::array<int32_t, 3>>& components, int32_t tool,
                            bool productCount) {
    // Writes the fields in wire order. The no-gain skill (40) goes before the trivial skill (30),
    // and the facility id (5) is the last number before the components.
    MessageBuilder m;
    m.I32(77).I32(4).I32(1300).I32(6).I32(3004).Str("Tonic Flask");
    m.I32(31).I32(10).I32(999).I32(40).I32(30).I32(55).I32(22).I32(1).I32(2).I32(5);
    // Before version 24 there is no count byte, so the caller must pass exactly five components or
    // the reader takes the tool for a component.
    if (version >= 24)
        m.U8(uint8_t(components.size()));
    for (const auto& c : components) {
        m.I32(c[0]).I32(c[1]);
        if (version >= 24)
            m.I32(c[2]);
    }
    // A tool's grade is written only when the tool id is not 0. The second tool is always 0 here,
    // so no grade follows it.
    m.I32(tool);
    if (tool)
        m.I32(3);
    m.I32(0);
    // The product count is the last field, so it can be left out without moving anything before
    // it.
    if (productCount)
        m.U16(4);
    return m.Data();
}

TEST_F(CraftingMessagesTest, RecipesAtTheVersionsThatChangeTheirComponents) {
    // Version 23: exactly five components of two words; 24: a count byte and group ids, extras read and dropped.
    const std::vector<std::array<int32_t, 3>> five = {{1739, 2, 0}, {1201, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // The count of -4 checks the lower limit: a component always needs at least one. The group id
    // 55 can only arrive at version 24, and must end up as the first slot's category.
    std::vector<std::array<int32_t, 3>> seven = {{1739, 2, 55}, {1201, -4, 0}};
    // Adds 900 to 904 behind the first two components. 900, 901 and 902 fill slots 2 to 4, while
    // 903 and 904 have no slot and must be read without spilling into the tool slot 5.
    for (int i = 0; i < 5; ++i)
        seven.push_back({900 + i, 1, 0});
    struct Case {
        int version;
        std::vector<std::array<int32_t, 3>> components;
        int32_t group0;
        int32_t third;
    };
    for (const Case& c : {Case{23, five, 0, 0}, Case{24, seven, 55, 900}}) {
        SCOPED_TRACE(c.version);
        sink_.recipes.clear();
        // Nothing may be left unread. At version 24 this shows that the two surplus components
        // were consumed, since otherwise the tool and the product count would be read from the
        // wrong place.
        EXPECT_EQ(Handle(2090, Recipe(c.version, c.components, 140, true), c.version), 0);
        ASSERT_EQ(sink_.recipes.size(), 1u);
        const RecipeRecord& r = sink_.recipes[0];
        EXPECT_EQ(r.id, 77);
        EXPECT_EQ(r.product.baseId, 1300);
        EXPECT_STREQ(r.product.name, "Tonic Flask");
        EXPECT_EQ(r.Level(), 6);
        EXPECT_EQ(r.knowledgeId, 31);
        EXPECT_EQ(r.requiredSkill, 10);
        EXPECT_EQ(r.noGainSkill, 40);
        EXPECT_EQ(r.trivialSkill, 30);
        EXPECT_EQ(r.craftTime, 55);
        EXPECT_EQ(r.facilityTime, 22);
        EXPECT_EQ(r.facilityId, 5);
        EXPECT_EQ(r.slots[0].item.baseId, 1739);
        EXPECT_EQ(r.slots[0].needed, 2);
        EXPECT_EQ(r.slots[0].item.category, c.group0);
        EXPECT_EQ(r.slots[1].needed, 1) << "a count of 0 or below needs one";
        EXPECT_EQ(r.slots[2].item.baseId, c.third);
        EXPECT_EQ(r.slots[5].item.baseId, 140);
        EXPECT_EQ(r.slots[5].item.grade, 3);
        EXPECT_TRUE(r.slots[5].tool && r.slots[6].tool);
        EXPECT_EQ(r.slots[6].item.baseId, 0);
        EXPECT_EQ(r.product.count, 4);
    }
    // Without the product count the recipe still arrives; a cut one does not.
    sink_.recipes.clear();
    EXPECT_EQ(Handle(2090, Recipe(30, {{1739, 1, 0}}, 0, false)), 0);
    EXPECT_EQ(sink_.recipes.size(), 1u);
    std::vector<uint8_t> cut = Recipe(30, {{1739, 1, 0}}, 0, false);
    // The payload ends with the four bytes of the second tool. Taking three away leaves that field
    // incomplete, so the handler must not pass a recipe on and the count from the step before
    // stays at 1.
    cut.resize(cut.size() - 3);
    Handle(2090, cut);
    EXPECT_EQ(sink_.recipes.size(), 1u);
}

TEST_F(CraftingMessagesTest, CraftsGoToTheSinkAndRefusalsNameTheirReason) {
    // The fields are the id (880, 7), the recipe, a number, a double, the duration and the
    // progress. The two after the recipe are not checked, but they must be read for 60 and 3 to
    // land in the right members.
    EXPECT_EQ(Handle(2091, MessageBuilder().I32(880).I32(7).I32(9001).I32(0).F64(12.5).I32(60).I32(3).Data()), 0);
    ASSERT_EQ(sink_.crafts.size(), 1u);
    EXPECT_EQ(sink_.crafts[0].id, (UID{880, 7}));
    EXPECT_EQ(sink_.crafts[0].recipeId, 9001);
    EXPECT_EQ(sink_.crafts[0].duration, 60);
    EXPECT_EQ(sink_.crafts[0].progress, 3);
    Handle(2092, MessageBuilder().U32(880).U32(7).I32(1).I32(60).I32(10).Data());
    Handle(2093, MessageBuilder().U32(880).U32(7).Data());
    EXPECT_EQ(sink_.updates, (std::vector<std::vector<int32_t>>{{880, 1, 60, 10}}));
    EXPECT_EQ(sink_.removed, std::vector<int32_t>{880});

    // Knows only two texts and returns null for the rest, which brings out the "Unknown String"
    // fallback with the string id in hex.
    UiShell().stringResource = [](int32_t id) -> const char* {
        return id == 400 ? "You don't have the knowledge necessary." : id == 403 ? "Missing a component." : nullptr;
    };
    struct Row {
        int32_t result;
        const char* text;
    };
    // The string id is 400 minus the result: -3 gives 403, and -11 gives 411, which is 0x19B.
    // INT32_MIN checks the wraparound: 400 + 0x80000000 gives 80000190, a subtraction that would
    // overflow in signed arithmetic.
    for (const Row& r : {Row{0, "You don't have the knowledge necessary."}, Row{-3, "Missing a component."},
                         Row{-11, "Unknown String: 0000019B"}, Row{INT32_MIN, "Unknown String: 80000190"}})
        EXPECT_EQ(CraftRefusalText(ui_, r.result), r.text) << r.result;
}

TEST_F(CraftingMessagesTest, DefinitionTablesKeepTheFirstDefinition) {
    Handle(2125, MessageBuilder().I32(9).Str("Rounds").Data());
    Handle(2125, MessageBuilder().I32(9).Str("Shells").Data());
    EXPECT_STREQ(ui_.ammunition.Find(9), "Rounds");
    Handle(2126, MessageBuilder().I32(5).Str("Bench").Data());
    EXPECT_STREQ(ui_.facilities.Find(5), "Bench");
    // This message carries id and name pairs until it ends, without a count in front. The names
    // are stored with parentheses added.
    EXPECT_EQ(Handle(2183, MessageBuilder().U16(7).Str("Scout").U16(8).Str("Smith").Data()), 0);
    EXPECT_STREQ(ui_.tags.Find(7), "(Scout)");
    EXPECT_STREQ(ui_.tags.Find(8), "(Smith)");
    Handle(2313, MessageBuilder().I32(3).Str("Workshop").Data());
    EXPECT_STREQ(ui_.labels.Find(3), "Workshop");

    // A harvest node without its fourth value reads 0; a repeated id keeps the first and reads nothing more.
    EXPECT_EQ(Handle(2180, MessageBuilder().I32(12).I32(31).Str("Iron Seam").I32(160).I32(1).I32(2).I32(3).Data()), 0);
    const std::vector<uint8_t> again = MessageBuilder().I32(12).I32(1).Str("Other").I32(1).I32(1).I32(1).I32(1).Data();
    // Only the four bytes of the id are consumed before the handler finds the node known and
    // stops, so the rest of the payload remains unread.
    EXPECT_EQ(Handle(2180, again), int(again.size()) - 4);
    const HarvestNode* node = ui_.harvestNodes.Find(12);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "Iron Seam");
    EXPECT_EQ(node->values[3], 0);

    // A placeable model without a palette is read whole; with one it is handed over.
    const std::vector<uint8_t> model = MessageBuilder().I32(601).I32(1201).I32(1).I32(25).I32(2).Str("Chair").Data();
    // No palette function is linked yet, since each test's TearDown resets the links. The handler
    // must still consume the whole message.
    EXPECT_EQ(Handle(2181, model), 0);
    // Static, so the lambda below can write to it without a capture.
    static std::string defined;
    UiRequestLink().paletteDefineModel = [](int32_t id, int32_t count, int32_t cost, int32_t category,
                                            const char* name, int32_t base) {
        // The base id is second in the message but the last argument here, so 1201 moves from
        // behind 601 to the end of the expected text.
        defined = std::to_string(id) + " " + std::to_string(count) + " " + std::to_string(cost) + " " +
                  std::to_string(category) + " " + name + " " + std::to_string(base);
    };
    Handle(2181, model);
    EXPECT_EQ(defined, "601 1 25 2 Chair 1201");
}

TEST_F(CraftingMessagesTest, TheDemoSamplesAreReadWhole) {
    sink_.keep = true;
    // Version 23 has the fixed five components and 30 the counted ones, so the samples go through
    // both recipe layouts.
    for (int version : {23, 30}) {
        ui_.harvestNodes.Clear();  // a repeated node reads no further
        for (const auto& [number, payload] : zxtest::DemoCraftingSamples(version))
            EXPECT_EQ(Handle(number, payload, version), 0) << number << " at " << version;
    }
}

// ---- The book ------------------------------------------------------------------------------------------------------

class FakeSources final : public RecipeSources {
public:
    int32_t PackSlotCount() override { return int32_t(pack.size()); }
    // Points into the vector, so the pointer is good only until the next Add, which may move the
    // items.
    const ItemRecord* PackItem(int32_t slot) override { return &pack[size_t(slot)]; }
    // Closes the loop between book and queue: the book asks its sources what is reserved, and the
    // answer comes from the queue that was built on the same book. Without a queue nothing is
    // reserved.
    int32_t Reserved(int32_t id, bool baseOnly) override { return queue ? queue->CountReserved(id, baseOnly) : 0; }
    int32_t DataVersion() override { return 30; }
    void Add(int32_t base, uint16_t count, int32_t group = 0, int32_t grade = 0) {
        // The item id is 100 plus the position in the pack, so each stack has its own id even when
        // several share a base id.
        ItemRecord r(int32_t(100 + pack.size()), base);
        r.count = count;
        r.category = group;
        r.grade = grade;
        pack.push_back(r);
    }
    std::vector<ItemRecord> pack;
    CraftQueue* queue = nullptr;
};

// Builds a recipe without going through a message. Components fill the slots from 0 and the tools
// sit in 5 and 6, so more than five components would overwrite the tool slots. The level serves
// both as the product's grade and as the first tool's.
std::unique_ptr<RecipeRecord> MakeRecipe(int32_t id, std::vector<std::pair<int32_t, int32_t>> components,
                                         int32_t tool = 0, int32_t level = 1) {
    auto r = std::make_unique<RecipeRecord>();
    r->id = id;
    r->product.baseId = 5000 + id;
    r->product.grade = level;
    for (size_t i = 0; i < components.size(); ++i) {
        r->slots[i].item.baseId = components[i].first;
        r->slots[i].needed = components[i].second;
    }
    r->slots[5].item.baseId = tool;
    r->slots[5].item.grade = level;
    r->slots[5].tool = r->slots[6].tool = 1;
    return r;
}

class RecipeBookTest : public ::testing::Test {
protected:
    RecipeRecord* Learn(std::unique_ptr<RecipeRecord> r) {
        // Read first, because a successful Insert takes the record and leaves r empty. The book's
        // own pointer is then looked up again by this id.
        const int32_t id = r->id;
        book_.RegisterSlots(*r, true);
        EXPECT_TRUE(book_.Insert(r));
        return book_.Find(id);
    }
    FakeSources pack_;
    // Declared after pack_, whose address it keeps, so the pack is built first and destroyed last.
    RecipeBook book_{&pack_};
};

TEST_F(RecipeBookTest, CraftabilityFollowsComponentsAndTools) {
    pack_.Add(1739, 7);
    pack_.Add(1201, 0);  // a count of 0 is one item
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> components;
        int32_t tool;
        int32_t crafts;
        bool ok;
    };
    // With seven of 1739 and one of 1201 in the pack, the crafts are the smallest held / needed,
    // rounded down: 7 / 2 = 3, then min(7 / 2, 1 / 1) = 1, then 7 / 8 = 0. A recipe without
    // components has no quotient and reads -1.
    const Case cases[] = {
        {"no component is never craftable", {}, 0, -1, false},
        {"seven of two: three crafts", {{1739, 2}}, 0, 3, true},
        {"the smallest quotient counts", {{1739, 2}, {1201, 1}}, 0, 1, true},
        {"more needed than held", {{1739, 8}}, 0, 0, false},
        // The first tool is missing, but the empty second tool slot passes.
        {"a one-tool recipe without its tool", {{1739, 1}}, 140, 7, true},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecipeRecord* r = Learn(MakeRecipe(id++, c.components, c.tool));
        bool changed = false;
        book_.UpdateCraftability(*r, true, &changed);
        EXPECT_EQ(r->crafts, c.crafts);
        EXPECT_EQ(r->materialsOk != 0, c.ok);
        if (c.tool) {
            EXPECT_EQ(r->slots[5].held, 0) << "the failing tool slot reads none held";
        }
    }
}

TEST_F(RecipeBookTest, PackChangesMoveTheHeldCountsAndGroupsCountEveryMember) {
    pack_.Add(1739, 3);
    RecipeRecord* r = Learn(MakeRecipe(1, {{1739, 2}}));
    book_.UpdateCraftability(*r, true, nullptr);
    EXPECT_EQ(r->crafts, 1);
    // This item is never put in the pack. The held count moves by the amount passed in: 3 + 4 = 7,
    // and 7 / 2 gives three crafts, although the pack still has only three.
    ItemRecord more(300, 1739);
    book_.OnPackItemChanged(more, 4, false, false, true);
    book_.UpdateCraftability(*r, true, nullptr);
    EXPECT_EQ(r->crafts, 3);
    book_.OnPackItemChanged(more, -50, false, false, true);
    EXPECT_EQ(book_.FindHeldEntry(1739)->held, 0) << "never below none";
    // Outside the world a change waits for the recount, unless forced.
    book_.OnPackItemChanged(more, 5, false, false, false);
    EXPECT_EQ(book_.FindHeldEntry(1739)->held, 0);

    // A component named by its group: every item of the group counts for it.
    auto grouped = MakeRecipe(2, {{70, 2}});
    pack_.Add(801, 2, 70);
    pack_.Add(802, 3, 70);
    // Two of 801 and three of 802 make five of group 70, and 5 / 2 gives two crafts.
    RecipeRecord* g = Learn(std::move(grouped));
    book_.UpdateCraftability(*g, true, nullptr);
    EXPECT_EQ(g->crafts, 2);
    // Index 1 is the 801 stack, because the 1739 stack was added first. No recipe names 801; it
    // counts as a recipe item through its group alone.
    EXPECT_TRUE(book_.IsRecipeItem(pack_.pack[1]));
    ItemRecord stranger(400, 999);
    EXPECT_FALSE(book_.IsRecipeItem(stranger));
}

// A component named by its group beside one named by a member of that group: the member's slot takes its share
// (the smaller of its needed and held counts, the member's own count already worked out when it comes first) from
// what the group's slot sees. Pack: two of 801 and three of 802, both of group 70; five of the group.
TEST_F(RecipeBookTest, AMemberBesideItsGroupIsNotCountedTwice) {
    pack_.Add(801, 2, 70);
    pack_.Add(802, 3, 70);
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> components;
        std::vector<int32_t> held;  // per component slot after the update
        int32_t crafts;
    };
    // In the first row the member takes min(1, 2) = 1, so the group sees 5 - 1 = 4 and the crafts
    // are min(4 / 2, 2 / 1) = 2. In the third it takes min(3, 2) = 2 and the group sees 3, but 2 /
    // 3 allows no craft. In the fourth the members take 1 + 2, which leaves the group 2, and 802
    // limits the crafts to 3 / 2 = 1.
    const Case cases[] = {
        {"group first, the member takes one", {{70, 2}, {801, 1}}, {4, 2}, 2},
        {"member first, the member takes one", {{801, 1}, {70, 2}}, {2, 4}, 2},
        {"the member needs more than it holds: it takes what it holds", {{801, 3}, {70, 1}}, {2, 3}, 0},
        {"two members take each their share", {{801, 1}, {802, 2}, {70, 1}}, {2, 3, 2}, 1},
        {"an unrelated id takes nothing", {{70, 1}, {1739, 1}}, {5, 0}, 0},
        {"the group alone", {{70, 5}}, {5}, 1},
    };
    // Each case gets its own id, since the book would refuse a second recipe under the same one.
    int32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecipeRecord* r = Learn(MakeRecipe(id++, c.components));
        book_.UpdateCraftability(*r, true, nullptr);
        for (size_t i = 0; i < c.held.size(); ++i)
            EXPECT_EQ(r->slots[i].held, c.held[i]) << "slot " << i;
        EXPECT_EQ(r->crafts, c.crafts);
    }
}

// The book keeps one record per id, finds each and visits them in id order whatever order they came in.
TEST_F(RecipeBookTest, RecordsByIdInOrder) {
    for (int32_t id : {30, 10, 20, 5, 25})
        Learn(MakeRecipe(id, {{1739, 1}}));
    // Has no components, so the check of slot 0 at the end can tell whether the first record was
    // replaced.
    auto again = MakeRecipe(20, {});
    EXPECT_FALSE(book_.Insert(again)) << "a known id is refused";
    ASSERT_TRUE(again) << "the caller keeps a refused record";
    std::vector<int32_t> seen;
    book_.ForEach([&](RecipeRecord& r) { seen.push_back(r.id); });
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 10, 20, 25, 30}));
    for (int32_t id : {5, 10, 20, 25, 30})
        EXPECT_EQ(book_.Find(id) ? book_.Find(id)->id : 0, id);
    // The misses cover a gap between two ids, one past the highest, and one below the lowest.
    EXPECT_EQ(book_.Find(15), nullptr);
    EXPECT_EQ(book_.Find(31), nullptr);
    EXPECT_EQ(book_.Find(0), nullptr);
    EXPECT_EQ(book_.Find(20)->slots[0].item.baseId, 1739) << "the first record under an id stays";
}

// A full book refuses further records; a cleared one takes them again.
TEST(RecipeBookLimitTest, AFullBookRefusesMore) {
    // Inserting, finding and clearing need no sources, so none are given.
    RecipeBook book(nullptr);
    for (int32_t id = 1; id <= int32_t(RecipeBook::kMaxRecipes); ++id) {
        auto r = std::make_unique<RecipeRecord>();
        r->id = id;
        ASSERT_TRUE(book.Insert(r));
    }
    auto extra = std::make_unique<RecipeRecord>();
    // Id 0 was not used by the loop, so the refusal must come from the limit and not from a
    // repeated id.
    extra->id = 0;
    EXPECT_FALSE(book.Insert(extra));
    EXPECT_EQ(book.Count(), RecipeBook::kMaxRecipes);
    book.Clear();
    EXPECT_EQ(book.Count(), 0u);
    // The refused record was left with the caller, so the same pointer can be offered again.
    EXPECT_TRUE(book.Insert(extra));
    EXPECT_NE(book.Find(0), nullptr);
}

TEST_F(RecipeBookTest, PendingCraftsReserveWhatTheyWillUse) {
    // Seven held, two pending crafts of three each: one left, so none can be crafted.
    pack_.Add(1739, 4);
    pack_.Add(1739, 3);
    CraftQueue queue(&book_, &pack_);
    // From here on the book's counts take off what the queue reserves. Without this link the
    // crafts would stay at 2 below.
    pack_.queue = &queue;
    RecipeRecord* r = Learn(MakeRecipe(9, {{1739, 3}}));
    book_.UpdateCraftability(*r, true, nullptr);
    EXPECT_EQ(r->crafts, 2);
    for (uint32_t low : {1u, 2u}) {
        auto c = std::make_unique<ActiveCraft>();
        c->id = UID{low, 0};
        c->recipeId = 9;
        ASSERT_TRUE(queue.AddCraft(std::move(c), 0));
    }
    // Two pending crafts of three each. Reservations are kept per stack: the first craft takes 3
    // of the stack of 4, the second takes the last one there and 2 from the stack of 3, which
    // makes three entries.
    EXPECT_EQ(queue.CountReserved(1739, true), 6);
    EXPECT_EQ(queue.ReservedCount(), 3u) << "the second craft takes one from the first stack, two from the second";
    // Held is 7 - 6 = 1, too few for the three needed. The call returns false, in line with
    // materialsOk. When craft 1 starts, three come free: 7 - 3 = 4, and 4 / 3 gives one craft
    // again.
    const bool shortNow = book_.UpdateCraftability(*r, true, nullptr);
    EXPECT_FALSE(shortNow);
    EXPECT_EQ(r->slots[0].held, 1);
    EXPECT_EQ(r->crafts, 0);
    EXPECT_FALSE(r->materialsOk);
    // Once a craft starts, its reservation goes.
    queue.UpdateCraft(UID{1, 0}, kCraftRunning, 60, 0, 0);
    book_.UpdateCraftability(*r, true, nullptr);
    EXPECT_EQ(r->crafts, 1);
}

TEST(RecipeTabOrderTest, OrderCountAndUnlistedSkills) {
    struct Case {
        const char* text;
        std::vector<int32_t> order;
    };
    // COUNT decides the length: a shorter ORDER repeats its last entry, a longer one is cut, and
    // 99 is limited to 20. An entry keeps at most seven digits, so 123456789 becomes 1234567 and
    // the next entry is still read as 2. Without ORDER, or without the section, the list is empty
    // whatever COUNT says.
    const Case cases[] = {
        {"[TABORDER]\nORDER=12,7\nCOUNT=4\n", {12, 7, 7, 7}},
        {"[TABORDER]\nORDER=3,4,5\nCOUNT=2\n", {3, 4}},
        {"[TABORDER]\nORDER=123456789,2\nCOUNT=2\n", {1234567, 2}},
        {"[TABORDER]\nCOUNT=3\n", {}},
        {"[OTHER]\nORDER=1\nCOUNT=1\n", {}},
        {"[TABORDER]\nORDER=1\nCOUNT=99\n", std::vector<int32_t>(20, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        IniFile ini;
        ASSERT_TRUE(ini.LoadFromText(text.data()));
        RecipeTabOrder order;
        order.Load(&ini);
        std::vector<int32_t> got;
        for (int32_t i = 0; i < order.Count(); ++i)
            got.push_back(order.At(i));
        EXPECT_EQ(got, c.order);
    }
    std::string text = "[TABORDER]\nORDER=12,7\nCOUNT=2\n";
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromText(text.data()));
    RecipeTabOrder order;
    order.Load(&ini);
    EXPECT_EQ(order.Position(7), 1);
    // Asking for an unlisted skill changes the order: 40 gets the first place after the two listed
    // ones, 30 the next, and 40 keeps its place when asked again. The sequence of these checks
    // therefore matters.
    EXPECT_EQ(order.Position(40), 2) << "unlisted skills follow in the order asked";
    EXPECT_EQ(order.Position(30), 3);
    EXPECT_EQ(order.Position(40), 2);
}

TEST(RecipeSkillColourTest, ColoursFollowTheThresholds) {
    RecipeRecord r;
    r.requiredSkill = 10;
    r.trivialSkill = 30;
    r.noGainSkill = 40;
    struct Row {
        int32_t value, colour;
        bool ok;
    };
    // Each threshold belongs to the band it opens: 10 is already normal, 30 trivial and 40 no
    // gain. Only a value below the required skill makes ok false.
    for (const Row& row : {Row{9, kRecipeTooHard, false}, Row{10, kRecipeNormal, true}, Row{30, kRecipeTrivial, true},
                           Row{40, kRecipeNoGain, true}}) {
        bool ok = false;
        EXPECT_EQ(RecipeSkillColour(r, row.value, &ok), row.colour) << row.value;
        EXPECT_EQ(ok, row.ok) << row.value;
    }
}

// ---- The queue -----------------------------------------------------------------------------------------------------

class CraftQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = MakeRecipe(9, {{1739, 1}});
        book_.RegisterSlots(*r, true);
        book_.Insert(r);
        pack_.Add(1739, 20);
        // The queue reserves for its pending crafts and the pack reports those reservations to the
        // book; the 20 items are enough for every craft the tests add.
        pack_.queue = &queue_;
        // The callback has no capture, so the queue hands back the owner, through which it reaches
        // this fixture's counter.
        queue_.events.owner = this;
        queue_.events.finished = [](void* self) { ++static_cast<CraftQueueTest*>(self)->finished_; };
    }
    void Add(uint32_t low, int32_t recipe = 9) {
        auto c = std::make_unique<ActiveCraft>();
        c->id = UID{low, 0};
        c->recipeId = recipe;
        c->duration = 60;
        // The result is not checked, because one test adds a craft with an unknown recipe and
        // expects it to be refused. The craft is added at time 100, which the later updates
        // continue from.
        queue_.AddCraft(std::move(c), 100);
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (const ActiveCraft* c : queue_.Rows())
            out.push_back(c->countText + "|" + c->status);
        return out;
    }
    FakeSources pack_;
    RecipeBook book_{&pack_};
    // Keeps the addresses of the book and the pack, so it must be declared after both.
    CraftQueue queue_{&book_, &pack_};
    int finished_ = 0;
};

TEST_F(CraftQueueTest, WaitingCraftsShareARowUntilTheFirstFinishes) {
    Add(1);
    Add(2);
    Add(3);
    EXPECT_EQ(Rows(), std::vector<std::string>{"3|Pending"});
    queue_.UpdateCraft(UID{1, 0}, kCraftRunning, 60, 0, 100);
    // Durations and progress are in tenths of a second, so 60 shows as 6s. The running craft still
    // shares its row with the two waiting ones, hence the count of 3.
    EXPECT_EQ(Rows(), std::vector<std::string>{"3|6s"});
    queue_.UpdateCraft(UID{1, 0}, kCraftFinished, 60, 60, 106);
    // The finished craft keeps its own row with a blank count, and the two still waiting move to a
    // new row behind it.
    EXPECT_EQ(Rows(), (std::vector<std::string>{" |Finished", "2|Pending"}));
    EXPECT_EQ(finished_, 1);
    queue_.UpdateCraft(UID{1, 0}, kCraftFinished, 60, 60, 107);
    EXPECT_EQ(finished_, 1) << "a finished craft finishes once";
    EXPECT_EQ(Rows().size(), 2u);
    // A grouped craft going lowers its row's count; a craft with a row takes its row along.
    queue_.RemoveCraft(UID{3, 0});
    EXPECT_EQ(Rows(), (std::vector<std::string>{" |Finished", "1|Pending"}));
    queue_.RemoveCraft(UID{1, 0});
    EXPECT_EQ(Rows(), std::vector<std::string>{"1|Pending"});
    EXPECT_FALSE(queue_.RemoveCraft(UID{42, 0}));
    EXPECT_FALSE(queue_.UpdateCraft(UID{42, 0}, 0, 0, 0, 0));
    // A recipe the book does not know is refused.
    Add(5, 77);
    // Only craft 2 is left; the craft for recipe 77 never entered the queue.
    EXPECT_EQ(queue_.Crafts().size(), 1u);
}

TEST_F(CraftQueueTest, TheCraftAnActionPicks) {
    Add(1);
    Add(2);
    Add(3);
    // The row is craft 1 itself, the first one added. That craft is never removed in this test, so
    // the pointer stays usable throughout.
    ActiveCraft* row = queue_.Rows()[0];
    bool confirm = false;
    // Aborting on a group's row takes its last queued craft without asking.
    EXPECT_EQ(queue_.ActionTarget(row, false, false, &confirm), queue_.Find(UID{3, 0}));
    EXPECT_FALSE(confirm);
    // With the two other crafts gone the row stands for one craft only, which is the case where
    // progress matters.
    queue_.RemoveCraft(UID{3, 0});
    queue_.RemoveCraft(UID{2, 0});
    // A single craft with progress asks first; confirmed, it is the craft itself.
    queue_.UpdateCraft(UID{1, 0}, kCraftRunning, 60, 10, 100);
    // Null together with confirm set means nothing may be done yet: the caller has to ask and call
    // again with the third argument true, as the check after it does.
    EXPECT_EQ(queue_.ActionTarget(row, false, false, &confirm), nullptr);
    EXPECT_TRUE(confirm);
    EXPECT_EQ(queue_.ActionTarget(row, false, true, &confirm), row);
    // Complete on a finished craft acts on that craft.
    queue_.UpdateCraft(UID{1, 0}, kCraftFinished, 60, 60, 106);
    // The second argument chooses Complete instead of Abort. No question is needed here, and
    // confirm, still true from before, must be set back to false.
    EXPECT_EQ(queue_.ActionTarget(row, true, false, &confirm), row);
    EXPECT_FALSE(confirm);
}

TEST_F(CraftQueueTest, StatusesTicksAndTheFinishingWarning) {
    EXPECT_TRUE(queue_.AnyCraftFinishing()) << "no craft has started";
    Add(1);
    queue_.UpdateCraft(UID{1, 0}, kCraftRunning, 600, 0, 100);
    EXPECT_FALSE(queue_.AnyCraftFinishing());
    // Tick takes seconds while progress counts tenths: from 100 to 130 are 30 seconds, so progress
    // becomes 300 of 600.
    EXPECT_TRUE(queue_.Tick(130));
    EXPECT_EQ(queue_.Rows()[0]->progress, 300);
    // 600 - 560 leaves 40 tenths, or four seconds, which is close enough for the warning. With the
    // full 600 left it was not given.
    queue_.UpdateCraft(UID{1, 0}, kCraftRunning, 600, 560, 200);
    EXPECT_TRUE(queue_.AnyCraftFinishing());
    struct Row {
        int32_t flags;
        const char* status;
        int32_t colour;
    };
    // Each row sets two flags to show which one wins: paused over running, and completed over
    // finished.
    for (const Row& r : {Row{kCraftRunning | kCraftPaused, "Paused", kCraftPendingColour},
                         Row{kCraftCompleted | kCraftFinished, "Completed", kCraftCompletedColour}}) {
        queue_.UpdateCraft(UID{1, 0}, r.flags, 600, 0, 100);
        EXPECT_EQ(queue_.Rows()[0]->status, r.status);
        EXPECT_EQ(queue_.Rows()[0]->statusColour, r.colour);
    }
}

}  // namespace
