// The recipes window, the crafting queue window, the trade window and the abilities trainer on the headless desktop
// against a scripted game server: a learned recipe's tab and Create (2091 per craft), refused recipes, the 20
// favourites; the queue's window and abort; trade drops, credits and closing; the trainer's duplicates, Buy at the
// price of the player's credits and walking away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "tools/test_rows.h"
#include "ui/definitions.h"
#include "ui/economy/active_recipes_wnd.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/merchant_links.h"
#include "ui/economy/recipes_wnd.h"
#include "ui/economy/trade_wnd.h"
#include "ui/economy/trainer_wnd.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/tests/request_fixture.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

using zxtest::MessageBuilder;

constexpr int32_t kKnowledge = 32, kSkill = 160, kChips = 17;

// The recipes window over a pack of the test's own.
class TestRecipes final : public RecipesWnd {
public:
    int32_t PackSlotCount() override { return int32_t(pack.size()); }
    const ItemRecord* PackItem(int32_t slot) override { return &pack[size_t(slot)]; }
    std::vector<ItemRecord> pack;
};

std::unique_ptr<RecipeRecord> Recipe(int32_t id, int32_t component, int32_t needed, int32_t required = 5) {
    auto r = std::make_unique<RecipeRecord>();
    r->id = id;
    r->knowledgeId = kKnowledge;
    r->requiredSkill = required;
    r->trivialSkill = 30;
    r->noGainSkill = 40;
    r->craftTime = 60;
    r->product.baseId = 1300;
    std::snprintf(r->product.name, sizeof r->product.name, "Flask %d", id);
    r->slots[0].item.baseId = component;
    r->slots[0].needed = needed;
    r->slots[5].tool = r->slots[6].tool = 1;
    return r;
}

class CraftingWindowsTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        UiShell().gameState = [] { return uint8_t(11); };
        auto* knowledge = new KnowledgeRecord;
        knowledge->id = kKnowledge;
        knowledge->value = kSkill;
        std::snprintf(knowledge->name, sizeof knowledge->name, "Field Gunsmithing");
        ASSERT_TRUE(V3D_KeyListAddTail(ui->knowledgeDefinitions, kKnowledge, 0, knowledge));
        auto* skill = new AttributeEntry;
        skill->id = kSkill;
        std::snprintf(skill->name, sizeof skill->name, "Weaponsmithing");
        ASSERT_TRUE(V3D_KeyListAddTail(ui->attributeDefinitions, kSkill, 0, skill));
        player->attributes[kSkill] = 12;
        player->attributes[kChips] = 100;
        RecipeFavouriteList().count = 0;
    }
    void TearDown() override {
        delete queue_;
        delete recipes_;
        delete trade_;
        delete trainer_;
        FrameTimer::ReleaseAll();
        ResetEconomyLinks();
        ResetItemWindows();
        MerchantLinks() = MerchantLinkTable{};
        RecipeFavouriteList().count = 0;
        reqtest::RequestWindowTest::TearDown();
    }
    bool Pump() {
        const bool ok = nettest::PumpUntil([&] { return !server.Poll() || server.Done(); }, 5000);
        EXPECT_FALSE(server.Failed()) << server.Failure();
        return ok && !server.Failed();
    }
    void ExpectNothingMore() {
        nettest::PumpUntil([&] { return !server.Poll(); }, 50);
        EXPECT_FALSE(server.Failed()) << server.Failure();
    }
    void MakeRecipes() {
        recipes_ = new TestRecipes;
        ASSERT_TRUE(recipes_->Create(desktop_, nullptr));
        queue_ = new ActiveRecipesWnd(recipes_);
        ASSERT_TRUE(queue_->Create(desktop_, nullptr));
        recipes_->pack.push_back(ItemRecord(100, 1739));
        recipes_->pack.back().count = 7;
    }
    bool Learn(std::unique_ptr<RecipeRecord> r) { return recipes_->AddRecipe(r); }
    std::unique_ptr<ActiveCraft> Craft(uint32_t low, int32_t recipe, int32_t progress = 0) {
        auto c = std::make_unique<ActiveCraft>();
        c->id = UID{low, 0};
        c->recipeId = recipe;
        c->duration = 60;
        c->progress = progress;
        return c;
    }

    TestRecipes* recipes_ = nullptr;
    ActiveRecipesWnd* queue_ = nullptr;
    TradeWnd* trade_ = nullptr;
    TrainerWnd* trainer_ = nullptr;
};

TEST_F(CraftingWindowsTest, ALearnedRecipeGetsItsTabAndCreateSendsOneRequestPerCraft) {
    MakeRecipes();
    recipes_->Show(true, false);
    const Glyph* empty = Glyph::FindChildById(recipes_->client, RecipesWnd::kEmptyText);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(Glyph::IsVisible(empty));
    ASSERT_TRUE(Learn(Recipe(9001, 1739, 2)));
    EXPECT_EQ(recipes_->TabCount(), 1);
    EXPECT_EQ(recipes_->CurrentTab(), 0);
    EXPECT_FALSE(Glyph::IsVisible(empty));
    EXPECT_EQ(recipes_->TabKey(0), kSkill);
    EXPECT_NE(Glyph::FindChildById(recipes_->client, RecipesWnd::kTabButton), nullptr);

    // The component's definition is not known yet: it is asked for.
    server.Expect(2059, MessageBuilder().I32(1739));
    ASSERT_TRUE(recipes_->SelectRecipe(9001));
    EXPECT_TRUE(Pump());
    EXPECT_TRUE(recipes_->CreateEnabled());
    int32_t lo = 0, hi = 0;
    recipes_->SpinnerRange(&lo, &hi);
    EXPECT_EQ(hi, 3) << "seven held, two a craft";
    Spinner::SetValue(Glyph::FindChildById(recipes_->client, RecipesWnd::kSpinnerId), 2);
    server.Expect(RecipesWnd::kCreateMessage, MessageBuilder().I32(9001));
    server.Expect(RecipesWnd::kCreateMessage, MessageBuilder().I32(9001));
    recipes_->CreateRecipes();
    EXPECT_TRUE(Pump());
    EXPECT_EQ(recipes_->SpinnerValue(), 1);

    // A duplicate id, an unknown knowledge and a 21st skill tab are refused.
    EXPECT_FALSE(Learn(Recipe(9001, 1739, 2)));
    auto unknown = Recipe(9002, 1739, 1);
    unknown->knowledgeId = 99;
    EXPECT_FALSE(Learn(std::move(unknown)));
    for (int32_t i = 0; i < 20; ++i) {
        auto* k = new KnowledgeRecord;
        k->id = 200 + i;
        k->value = 300 + i;
        ASSERT_TRUE(V3D_KeyListAddTail(ui->knowledgeDefinitions, k->id, 0, k));
        auto* a = new AttributeEntry;
        a->id = 300 + i;
        std::snprintf(a->name, sizeof a->name, "Skill%d", i);
        ASSERT_TRUE(V3D_KeyListAddTail(ui->attributeDefinitions, a->id, 0, a));
        auto r = Recipe(9100 + i, 1739, 1);
        r->knowledgeId = 200 + i;
        EXPECT_EQ(Learn(std::move(r)), i < 19) << i;
    }
    EXPECT_EQ(recipes_->TabCount(), 20);
}

// Every tab's tree shares the first tab's filter panel: a filter changed while another tab is shown hides the first
// tab's sections (each tree shows only the selected tab's), and choosing the first tab again shows them. A section's
// rows stand in the order of their names' first letters.
TEST_F(CraftingWindowsTest, TabsShowTheirOwnSectionsAndRowsStandByFirstLetter) {
    MakeRecipes();
    recipes_->Show(true, false);
    for (const auto& [id, name] : std::vector<std::pair<int32_t, const char*>>{
             {9001, "Zeta Tonic"}, {9002, "Mild Salve"}, {9003, "Alpha Rounds"}, {9004, "Bandage Roll"}}) {
        auto r = Recipe(id, 1739, 2);
        std::snprintf(r->product.name, sizeof r->product.name, "%s", name);
        ASSERT_TRUE(Learn(std::move(r)));
    }
    auto* k = new KnowledgeRecord;
    k->id = 40;
    k->value = 161;
    ASSERT_TRUE(V3D_KeyListAddTail(ui->knowledgeDefinitions, k->id, 0, k));
    auto* a = new AttributeEntry;
    a->id = 161;
    std::snprintf(a->name, sizeof a->name, "Tailoring");
    ASSERT_TRUE(V3D_KeyListAddTail(ui->attributeDefinitions, a->id, 0, a));
    auto other = Recipe(9100, 1739, 2);
    other->knowledgeId = 40;
    ASSERT_TRUE(Learn(std::move(other)));
    ASSERT_EQ(recipes_->TabCount(), 2);

    const auto order = [&] {
        Glyph* section = recipes_->FindRecipe(9001)->sectionList;
        std::vector<int32_t> ids;
        for (int32_t i = 0; section && i < ListBox::GetRowCount(section); ++i)
            ids.push_back(reinterpret_cast<RecipeRecord*>(Glyph::GetUserA(ListBox::GetRow(section, i)))->id);
        return ids;
    };
    const auto shown = [&](int32_t id) {
        const RecipeRecord* r = recipes_->FindRecipe(id);
        Glyph* main = Glyph::FindChildById(recipes_->client, RecipesWnd::kListId + (id == 9100 ? 1 : 0));
        return r && r->row && main && ListBox::GetRowCount(main) > 0 &&
               !Glyph::TestFlag(ListBox::GetRow(main, 0), GF_FILTERED) && !Glyph::TestFlag(r->row, GF_FILTERED);
    };
    recipes_->SelectTab(1);
    recipes_->SelectTab(0);
    EXPECT_EQ(order(), (std::vector<int32_t>{9003, 9004, 9002, 9001}));
    EXPECT_TRUE(shown(9001));
    // Each row's first cell is its product's icon.
    const RecipeRecord* zeta = recipes_->FindRecipe(9001);
    ASSERT_NE(recipes_->RowIcon(zeta->row), nullptr);
    EXPECT_EQ(ListBoxRow::GetCell(zeta->row, zeta->sectionList, 0), recipes_->RowIcon(zeta->row)->icon);
    EXPECT_EQ(recipes_->RowIcon(zeta->row)->record.baseId, 1300);

    recipes_->SelectTab(1);
    EXPECT_TRUE(shown(9100));
    EXPECT_FALSE(recipes_->OtherTabsList(recipes_->FindRecipe(9100)->sectionList));
    EXPECT_TRUE(recipes_->OtherTabsList(recipes_->FindRecipe(9001)->sectionList));
    // A change on the shared panel filters every tree: the first tab's sections are hidden while the second shows.
    Glyph* first = Glyph::FindChildById(recipes_->client, RecipesWnd::kListId);
    ASSERT_NE(first, nullptr);
    ListBox::Refilter(first);
    EXPECT_TRUE(Glyph::TestFlag(ListBox::GetRow(first, 0), GF_FILTERED));
    recipes_->SelectTab(0);
    EXPECT_TRUE(shown(9001));
    EXPECT_TRUE(shown(9003));
}

TEST_F(CraftingWindowsTest, TheTwentyFirstFavouriteIsRefused) {
    MakeRecipes();
    for (int32_t i = 0; i < 21; ++i) {
        ASSERT_TRUE(Learn(Recipe(500 + i, 1739, 1)));
        RecipeRecord* r = recipes_->FindRecipe(500 + i);
        EXPECT_EQ(recipes_->AddFavourite(*r, true), i < 20) << i;
    }
    EXPECT_EQ(RecipeFavouriteList().count, 20);
    ASSERT_FALSE(reqtest::RecordingChat::Lines().empty());
    EXPECT_EQ(reqtest::RecordingChat::Lines().back(), "|You may only have 20 favorites at one time.");
    std::string lines;
    RecipesWnd::WriteFavourites(&lines);
    EXPECT_EQ(lines.rfind("RECIPEFAVE=id500\r\n", 0), 0u);
    RecipeRecord* first = recipes_->FindRecipe(500);
    recipes_->ToggleFavourite(*first);
    EXPECT_EQ(RecipeFavouriteList().count, 19);
    EXPECT_EQ(RecipeFavouriteList().ids[0], 501);
}

TEST_F(CraftingWindowsTest, TheQueueWindowShowsItsCraftsAndAbortsTheGroupsLast) {
    MakeRecipes();
    ASSERT_TRUE(Learn(Recipe(9001, 1739, 2)));
    for (uint32_t low : {1u, 2u, 3u})
        recipes_->AddCraft(Craft(low, 9001));
    EXPECT_TRUE(GameWindow::IsVisible(queue_));
    EXPECT_TRUE(Toggle::IsOn(Glyph::FindChildById(recipes_->client, RecipesWnd::kActiveId)));
    ASSERT_EQ(queue_->RowCount(), 1);
    EXPECT_EQ(queue_->RowText(0), "3|Flask 9001|Pending");
    // Six of seven are reserved: none left for a craft.
    RecipeRecord* r = recipes_->FindRecipe(9001);
    EXPECT_EQ(r->crafts, 0);

    ASSERT_TRUE(queue_->SelectRow(0));
    server.Expect(ActiveRecipesWnd::kMsgCancel, MessageBuilder().U32(3));
    queue_->Act(false, false);
    EXPECT_TRUE(Pump());
    recipes_->RemoveCraft(UID{3, 0});
    recipes_->RemoveCraft(UID{2, 0});
    EXPECT_EQ(queue_->RowText(0), "1|Flask 9001|Pending");
    // The last craft, once running with progress, asks first.
    recipes_->UpdateCraft(UID{1, 0}, kCraftRunning, 60, 10);
    ASSERT_TRUE(queue_->SelectRow(0));
    queue_->Act(false, false);
    ExpectNothingMore();
    recipes_->RemoveCraft(UID{1, 0});
    EXPECT_EQ(queue_->RowCount(), 0);
    EXPECT_FALSE(GameWindow::IsVisible(queue_));
}

// A running craft's bar over a 100-pixel name cell: the share crafted, never wider than the cell; no bar for a craft
// that waits, pauses or has finished.
TEST(ActiveRecipesBars, TheShareCraftedOfTheNameCell) {
    struct Row {
        const char* name;
        int32_t flags, duration, progress, width;
    };
    const Row rows[] = {
        {"half way", kCraftRunning, 60, 30, 50},
        {"just started", kCraftRunning, 60, 0, 0},
        {"past its time", kCraftRunning, 60, 75, 100},
        {"no duration", kCraftRunning, 0, 10, 0},
        {"a clock that went back", kCraftRunning, 60, -20, 0},
        {"pending", 0, 60, 0, -1},
        {"paused", kCraftRunning | kCraftPaused, 60, 30, -1},
        {"finished", kCraftRunning | kCraftFinished, 60, 60, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ActiveCraft c;
        c.flags = row.flags;
        c.duration = row.duration;
        c.progress = row.progress;
        EXPECT_EQ(ActiveRecipesWnd::ProgressBarWidth(c, 100), row.width);
    }
}

// The selected recipe's detail slots: a component shows "held/needed" in the colour of enough (133) or too few (134);
// a tool's frame takes the colour of one held or none; empty slots show nothing.
TEST_F(CraftingWindowsTest, TheDetailSlotsShowHeldOverNeededInTheColourOfEnough) {
    MakeRecipes();
    recipes_->Show(true, false);
    auto enough = Recipe(9001, 1739, 2);
    auto tooFew = Recipe(9002, 1739, 9);
    tooFew->slots[5].item.baseId = 140;  // a tool the pack lacks
    tooFew->slots[5].tool = 1;
    ASSERT_TRUE(Learn(std::move(enough)));
    ASSERT_TRUE(Learn(std::move(tooFew)));
    server.Expect(2059, MessageBuilder().I32(1739));
    ASSERT_TRUE(recipes_->SelectRecipe(9001));
    EXPECT_TRUE(Pump());
    EXPECT_EQ(recipes_->DetailCountText(0), "7/2");
    EXPECT_EQ(recipes_->DetailColour(0), 133);
    EXPECT_EQ(recipes_->DetailCountText(1), "");
    EXPECT_EQ(recipes_->DetailColour(1), -1);
    EXPECT_EQ(recipes_->DetailColour(5), -1);

    // The component's definition is still unanswered: asked for again with the tool's.
    server.Expect(2059, MessageBuilder().I32(1739));
    server.Expect(2059, MessageBuilder().I32(140));
    ASSERT_TRUE(recipes_->SelectRecipe(9002));
    EXPECT_TRUE(Pump());
    EXPECT_EQ(recipes_->DetailCountText(0), "7/9");
    EXPECT_EQ(recipes_->DetailColour(0), 134);
    EXPECT_EQ(recipes_->DetailCountText(5), "");
    EXPECT_EQ(recipes_->DetailColour(5), 134);
    recipes_->pack.push_back(ItemRecord(101, 140));
    recipes_->pack.back().grade = 1;
    recipes_->OnPackItemChanged(recipes_->pack.back(), 1, true, false);
    recipes_->RefreshAllCraftability(true);
    EXPECT_EQ(recipes_->DetailColour(5), 133);
    // Painting the details and the queue's bars draws over the desktop without touching what it shows.
    recipes_->AddCraft(Craft(1, 9001, 10));
    recipes_->UpdateCraft(UID{1, 0}, kCraftRunning, 60, 10);
    intptr_t args[16] = {};  // the source word and the arguments of a delivered message
    for (int32_t message : {GM_PAINT, GM_PAINT_AFTER}) {
        recipes_->OnEvent(recipes_->client, message, args);
        queue_->OnEvent(queue_->client, message, args);
    }
    EXPECT_EQ(recipes_->DetailCountText(0), "7/9");
}

TEST_F(CraftingWindowsTest, TradeOffersCreditsAndClosing) {
    trade_ = new TradeWnd;
    ASSERT_TRUE(trade_->Create(desktop_));
    trade_->SetPartner(UID{7, 1}, "Abe");
    trade_->Show(true, false);
    InventorySlot pack(0, 4, nullptr, 0, 0, 1, 0);
    ItemRecord bound(300, 1739);
    bound.properties = 0x1;  // no trade
    pack.SetItem(bound);
    EXPECT_FALSE(trade_->OfferFromPack(&pack));
    EXPECT_EQ(trade_->SlotItem(0), nullptr);

    ItemRecord bandage(301, 1739);
    bandage.count = 3;
    pack.SetItem(bandage);
    server.Expect(TradeWnd::kMsgItem, MessageBuilder().U8(0).U8(4).I32(301).U16(3));
    EXPECT_TRUE(trade_->OfferFromPack(&pack));
    EXPECT_TRUE(Pump());
    ASSERT_NE(trade_->SlotItem(0), nullptr);

    // Dragged off the window (dropped on no slot), the offer is withdrawn with count -1; the item stays until the
    // server clears the slot.
    InventorySlot* offered = trade_->SlotAt(0);
    ASSERT_NE(offered, nullptr);
    server.Expect(TradeWnd::kMsgItem, MessageBuilder().U8(0).U8(4).I32(301).U16(0xFFFF));
    Glyph::Show(offered->slot.icon, 1);  // the icon as its picture shows it (the headless desktop loads none)
    GlyphMessage drag{};
    drag.code = GM_DRAG_MAY_BEGIN;
    EXPECT_EQ(InventorySlot::DragDropHandler(offered->background, &drag), 1) << "an offered item may be dragged";
    drag.code = GM_DRAG_ABORTED;
    InventorySlot::DragDropHandler(offered->background, &drag);
    EXPECT_TRUE(Pump());
    ASSERT_NE(trade_->SlotItem(0), nullptr);
    // The partner's side is never withdrawn, nor is an empty own slot dragged.
    trade_->WithdrawOffer(8);
    trade_->WithdrawOffer(1);
    ExpectNothingMore();

    // The same amount twice is sent once, as 0 then the amount; more than the player has is not sent.
    server.Expect(TradeWnd::kMsgCredits, MessageBuilder().I32(0));
    server.Expect(TradeWnd::kMsgCredits, MessageBuilder().I32(40));
    trade_->OnCreditsEntered(40);
    trade_->OnCreditsEntered(40);
    trade_->OnCreditsEntered(500);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(trade_->OfferedCredits(), 40);

    // The server's refusal of slot 9 would be the partner's side: nothing of the player's is cleared.
    trade_->SetSlot(8, -1, bandage);
    trade_->SetPartnerCredits(25);
    // Each name takes the accepted colour once its side has accepted.
    EXPECT_EQ(trade_->NameColour(false), trade_->NameColour(true));
    trade_->SetAcceptState(TradeWnd::kPartnerAccepted);
    EXPECT_NE(trade_->NameColour(true), trade_->NameColour(false));
    trade_->SetAcceptState(TradeWnd::kPlayerAccepted | TradeWnd::kPartnerAccepted);
    EXPECT_EQ(trade_->NameColour(false), trade_->NameColour(true));
    intptr_t args[16] = {};  // the source word and the arguments of a delivered message
    trade_->OnEvent(trade_->client, GM_PAINT_AFTER, args);
    server.Expect(TradeWnd::kMsgAccept);
    trade_->SendAccept();
    EXPECT_TRUE(Pump());
    server.Expect(TradeWnd::kMsgCancel);
    trade_->SetAcceptState(TradeWnd::kTradeDone);
    EXPECT_TRUE(Pump());
    EXPECT_FALSE(GameWindow::IsVisible(trade_));
    EXPECT_EQ(trade_->SlotItem(0), nullptr);
    EXPECT_EQ(trade_->SlotItem(8), nullptr);
    EXPECT_EQ(trade_->OfferedCredits(), 0);
    trade_->Show(false, false);
    ExpectNothingMore();
}

TEST_F(CraftingWindowsTest, TrainerListsOnceBuysAtThePriceAndClosesPastFiveHundredUnits) {
    static double distanceSq = 0;
    MerchantLinks().distanceSq = [](const UID&, double* d2) {
        *d2 = distanceSq;
        return true;
    };
    trainer_ = new TrainerWnd;
    ASSERT_TRUE(trainer_->Create(desktop_, nullptr));
    trainer_->SetTrainer(UID{767, 5});
    TrainerEntry e;
    e.slot = 2;
    e.id = 41;
    std::snprintf(e.name, sizeof e.name, "Quick Draw");
    e.value4 = 100;  // the price: exactly the player's credits
    trainer_->AddAbility(e);
    trainer_->AddAbility(e);
    e.id = 42;
    e.value4 = 101;
    trainer_->AddAbility(e);
    trainer_->RefreshList();
    trainer_->Show(true, false);
    EXPECT_EQ(trainer_->AbilityCount(), 2);
    trainer_->ToggleFilter(TrainerWnd::kHideUnaffordable);
    EXPECT_EQ(trainer_->ShownCount(), 1);

    ASSERT_TRUE(trainer_->SelectAbility(41));
    server.Expect(TrainerWnd::kMsgBuy, MessageBuilder().U32(767).U32(5).U8(2).I32(41));
    trainer_->Buy();
    EXPECT_TRUE(Pump());
    ASSERT_TRUE(trainer_->SelectAbility(42));
    trainer_->Buy();
    ExpectNothingMore();
    EXPECT_EQ(reqtest::RecordingChat::Lines().back(), "|You don't have enough chips.");

    distanceSq = 500.0 * 500.0;
    EXPECT_FALSE(trainer_->CheckDistance());
    distanceSq = 501.0 * 501.0;
    EXPECT_TRUE(trainer_->CheckDistance());
    EXPECT_FALSE(GameWindow::IsVisible(trainer_));
    EXPECT_EQ(trainer_->AbilityCount(), 0);
}

}  // namespace
