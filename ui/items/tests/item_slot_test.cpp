// The item slot widgets on the toolkit's desktop: a split dragged between containers with the request it sends, the
// drops that are refused or kept, the state icons by condition, the count label, and the tooltip window a slot opens,
// places, pins and outlives (or not).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/items/item_details.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_tooltip_wnd.h"
#include "ui/items/tests/items_fixture.h"
#include "ui/request_links.h"

namespace {

struct Recorded {
    std::vector<std::string> sounds;
    std::vector<std::string> chat;
    std::vector<uint32_t> requests;
    std::vector<int32_t> splitDialogs;
    int modifiers = 0;
    int dataVersion = 30;
    msgtest::RecordingBuffer* out = nullptr;
};
Recorded* g_rec = nullptr;

double Now() {
    return 5.0;
}

class ItemSlotTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        g_rec = &rec_;
        rec_.out = &out_;
        MakeDesktop();
        shared_ = AddBitmap("icon_1", 48, 48);
        AddIcon(30);
        AddObject(500, "weapon", "sword", 30);
        ItemSlotServices& s = ItemSlotServicesTable();
        s = ItemSlotServices{};
        s.playSound = [](const char* name) { g_rec->sounds.push_back(name); };
        s.soundExists = [](const char*) { return false; };
        s.postChat = [](const char* text) { g_rec->chat.push_back(text); };
        s.modifiers = [] { return g_rec->modifiers; };
        s.connection = []() -> PacketBuffer* { return g_rec->out; };
        s.dataVersion = [] { return g_rec->dataVersion; };
        s.showSplitDialog = [](void*, int32_t count, int32_t, int32_t) { g_rec->splitDialogs.push_back(count); };
        ItemDetailCache::SetClock(Now);
        ItemDetailCache::SetRequestSender([](uint32_t id) { g_rec->requests.push_back(id); });
        ItemTooltipWnd::Sources() = TooltipSources{};
    }
    void TearDown() override {
        ItemSlotServicesTable() = ItemSlotServices{};
        ItemTooltipWnd::Sources() = TooltipSources{};
        ItemDetailCache::DeleteInstance();
        ItemDetailCache::SetClock(nullptr);
        ItemDetailCache::SetRequestSender(nullptr);
        g_rec = nullptr;
        ItemsTest::TearDown();
    }

    static ItemRecord Sword(uint16_t count, int32_t itemId = 0x01020304) {
        ItemRecord r(itemId, 22);
        r.SetProperties(500, 0, "Sword", 0, 0, 0, 0, 0);
        r.count = count;
        return r;
    }
    // The requests sent so far as "number: bytes".
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& [id, bytes] : out_.Messages()) {
            std::string text = std::to_string(id) + ":";
            for (uint8_t b : bytes)
                text += " " + std::to_string(b);
            out.push_back(text);
        }
        return out;
    }
    // A drag from the pointer's place to (x, y) with the left button released there.
    void ReleaseAt(int32_t x, int32_t y) {
        Post(GM_POINTER_MOVE, x, y, 0, 1);
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
    }
    // Loads the pending details of base id 22 as a sword and tells the listeners.
    ItemDetails* AnswerDetails() {
        ItemDetails* d = ItemDetailCache::Instance()->FindOrRequest(22, 500);
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        std::snprintf(d->name, sizeof d->name, "Sword");
        std::snprintf(d->description, sizeof d->description, "A plain blade.");
        d->weight = 1500;
        d->loaded = true;
        ItemDetailCache::Instance()->Announce(0, 22);
        return d;
    }

    Recorded rec_;
    msgtest::RecordingBuffer out_;
    V3DBITMAP* shared_ = nullptr;
};

TEST_F(ItemSlotTest, ASplitOfThreeDraggedToTheVaultSendsItAndACancelledSplitGivesItBack) {
    InventorySlot pack(0, 3, desktop_, 100, 100, 1, -1);
    InventorySlot vault(3, 7, desktop_, 300, 100, 2, -1);
    pack.SetItem(Sword(10));
    ASSERT_TRUE(pack.slot.IsIconVisible());
    EXPECT_STREQ(String::GetText(pack.slot.countLabel), "10");

    // A Shift-click asks for the split dialog with the stack's count.
    rec_.modifiers = 4;
    Post(GM_POINTER_MOVE, 120, 120, 0, 0);
    Post(GM_BUTTON_DOWN, 120, 120, 0, 1);
    Post(GM_BUTTON_UP, 120, 120, 0, 1);
    Frame();
    rec_.modifiers = 0;
    EXPECT_EQ(rec_.splitDialogs, (std::vector<int32_t>{10}));
    EXPECT_TRUE(Sent().empty());

    // The dialog's answer starts the split and a drag at once; releasing over the vault sends the move with 3.
    SplitSlotStack(&pack.slot, 3);
    EXPECT_EQ(pack.slot.record.count, 7);
    EXPECT_EQ(pack.slot.splitPending, 1);
    EXPECT_STREQ(String::GetText(pack.slot.countLabel), "7");
    ReleaseAt(320, 120);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2072: 3 0 7 3 0"}));
    EXPECT_EQ(rec_.sounds, (std::vector<std::string>{"drop"}));
    EXPECT_EQ(pack.dragging, 0);
    EXPECT_EQ(pack.slot.record.count, 7);  // until the server's answer

    // A second split of the whole rest is no split; a split of 2 released over nothing comes back.
    pack.slot.CancelSplit();
    pack.SetItem(Sword(10));
    SplitSlotStack(&pack.slot, 10);
    EXPECT_EQ(pack.slot.splitPending, 0);
    EXPECT_EQ(pack.slot.record.count, 10);
    Post(GM_POINTER_MOVE, 120, 120, 0, 0);
    Frame();
    SplitSlotStack(&pack.slot, 2);
    EXPECT_EQ(pack.slot.record.count, 8);
    ReleaseAt(600, 500);
    EXPECT_EQ(pack.slot.record.count, 10);
    EXPECT_EQ(pack.slot.splitPending, 0);
    EXPECT_STREQ(String::GetText(pack.slot.countLabel), "10");
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ItemSlotTest, ADataVersionOf21LimitsASplitTo255) {
    InventorySlot pack(0, 3, desktop_, 100, 100, 1, -1);
    pack.SetItem(Sword(400));
    rec_.dataVersion = 21;
    SplitSlotStack(&pack.slot, 300);
    EXPECT_EQ(pack.slot.splitAmount, 255);
    EXPECT_EQ(pack.slot.record.count, 145);
    pack.slot.CancelSplit();
    EXPECT_EQ(pack.slot.record.count, 400);
    // A slot that is gone is not touched.
    auto gone = std::make_unique<InventorySlot>(0, 4, desktop_, 200, 100, 1, -1);
    ItemSlot* dangling = &gone->slot;
    gone.reset();
    SplitSlotStack(dangling, 3);
}

TEST_F(ItemSlotTest, DropsThatAreRefusedKeptOrSent) {
    // Each case drops the source's item on the target by the desktop's drop message: the answer and what is sent.
    struct Case {
        const char* name;
        int32_t sourceKind, sourceIndex, targetKind, targetIndex;
        int32_t equipMask;
        bool accepted;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the same slot", 0, 3, 0, 3, 0, false, {}},
        {"pack to pack", 0, 3, 0, 4, 0, true, {"2025: 3 0 4 0 0 0"}},
        {"an unwearable item to the gear", 0, 3, 1, 6, 0, false, {}},
        {"a wearable item to the gear", 0, 3, 1, 6, 8, true, {"2023: 3 0 6 0 0"}},
        {"gear to gear is the gear window's", 1, 6, 1, 9, 8, true, {}},
        {"a locked gear slot", 1, 4, 1, 9, 8, false, {}},
        {"no such move", 2, 3, 3, 1, 8, true, {}},
    };
    for (const Case& c : cases) {
        out_.Reset();
        auto source = std::make_unique<InventorySlot>(c.sourceKind, c.sourceIndex, desktop_, 100, 100, 1, -1);
        auto target = std::make_unique<InventorySlot>(c.targetKind, c.targetIndex, desktop_, 300, 100, 1, -1);
        ItemRecord item = Sword(5);
        item.equipMask = c.equipMask;
        source->SetItem(item);
        GlyphMessage drop = MakeMessage(GM_MAY_DROP, GlyphArg(desktop_), GlyphArg(source->slot.icon),
                                        GlyphArg(source->background), GlyphArg(target->background), 320, 120);
        EXPECT_EQ(Glyph::SendMessage(target->background, &drop) != 0, c.accepted) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
    }
}

TEST_F(ItemSlotTest, TheStateIconsFollowTheConditionAndTheBreakIsToldOnce) {
    InventorySlot pack(0, 3, desktop_, 100, 100, 1, -1);
    ItemRecord item = Sword(1);
    item.minCondition = 20;
    // Ratio (36 - 20) / 80 = 0.2: the bar alone.
    item.condition = 36;
    pack.SetItem(item);
    EXPECT_TRUE(Glyph::IsVisible(pack.slot.conditionBar));
    EXPECT_FALSE(Glyph::IsVisible(pack.slot.brokenOverlay));
    // Ratio 0 from a known condition: the overlay at 127, one chat line and the two sounds.
    item.condition = 20;
    pack.SetItem(item);
    EXPECT_FALSE(Glyph::IsVisible(pack.slot.conditionBar));
    EXPECT_TRUE(Glyph::IsVisible(pack.slot.brokenOverlay));
    EXPECT_EQ(Picture::GetAlpha(pack.slot.brokenOverlay), 127);
    EXPECT_EQ(rec_.chat, (std::vector<std::string>{"Sword has been broken."}));
    EXPECT_EQ(rec_.sounds, (std::vector<std::string>{"event_49", "event_50"}));
    // Again at 0 with the overlay shown: no second line.
    pack.SetItem(item);
    EXPECT_EQ(rec_.chat.size(), 1u);

    // A new item at ratio 0.05: the overlay at 63, silently; in a hand slot (kind 10) a break posts nothing.
    InventorySlot other(0, 4, desktop_, 200, 100, 1, -1);
    item.condition = 24;
    other.SetItem(item);
    EXPECT_TRUE(Glyph::IsVisible(other.slot.brokenOverlay));
    EXPECT_EQ(Picture::GetAlpha(other.slot.brokenOverlay), 63);
    InventorySlot hand(10, 0, desktop_, 300, 100, 1, -1);
    item.condition = 40;
    hand.SetItem(item);
    item.condition = 20;
    hand.SetItem(item);
    EXPECT_TRUE(Glyph::IsVisible(hand.slot.brokenOverlay));
    EXPECT_EQ(rec_.chat.size(), 1u);
}

TEST_F(ItemSlotTest, TheCountShowsForStacksAndForSingleItemsThatCannotBeWorn) {
    InventorySlot pack(0, 3, desktop_, 100, 100, 1, -1);
    struct Case {
        uint16_t count;
        int32_t equipMask;
        const char* label;
    };
    for (Case c : {Case{1, 0, "1"}, Case{1, 8, ""}, Case{2, 8, "2"}, Case{0, 0, ""}}) {
        ItemRecord item = Sword(c.count);
        item.equipMask = c.equipMask;
        pack.SetItem(item);
        EXPECT_STREQ(String::GetText(pack.slot.countLabel), c.label) << c.count << " " << c.equipMask;
    }
}

TEST_F(ItemSlotTest, InAListTheSlotIsARowWhileItHoldsAnItem) {
    Glyph* box = New(ListBoxClassId, desktop_, 10, 300, 300, 200);
    ListBox::SetColumnCount(box, 3);
    auto listed = std::make_unique<InventorySlot>(0, 4, desktop_, 0, 0, 1, -1);
    listed->Create(box);
    ASSERT_NE(listed->row, nullptr);
    listed->Create(box);  // once
    EXPECT_EQ(ListBox::GetRowCount(box), 0);
    EXPECT_EQ(listed->slot.icon->width, 30);
    EXPECT_EQ(Glyph::GetParent(listed->background), listed->rowIcon);
    EXPECT_EQ(InventorySlot::FromControl(listed->row), listed.get());

    listed->SetItem(Sword(5));
    EXPECT_EQ(ListBox::GetRowCount(box), 1);
    EXPECT_EQ(listed->rowShared, 1);
    EXPECT_STREQ(String::GetText(listed->nameLabel), "Sword");
    listed->SetCountText(5);
    EXPECT_STREQ(String::GetText(listed->countText), "5");
    listed->SetItem(Sword(4));
    EXPECT_EQ(ListBox::GetRowCount(box), 1);
    listed->SetItem(ItemRecord());
    EXPECT_EQ(ListBox::GetRowCount(box), 0);
    EXPECT_EQ(listed->rowShared, 0);
    // Gone while its row is listed: the list keeps a row that no longer answers for the slot.
    listed->SetItem(Sword(5));
    Glyph* row = listed->row;
    listed.reset();
    EXPECT_EQ(ListBox::GetRowCount(box), 1);
    EXPECT_EQ(InventorySlot::FromControl(row), nullptr);
}

TEST_F(ItemSlotTest, HoveringAsksForTheDetailsAndTheirArrivalOpensThePlacedTooltip) {
    InventorySlot pack(0, 3, desktop_, 100, 40, 1, -1);
    pack.SetItem(Sword(1));
    // The pointer rests on the icon past the desktop's tooltip delay.
    Post(GM_POINTER_MOVE, 120, 60, 0, 0);
    for (int i = 0; i < 4; ++i)
        Frame(1000);
    EXPECT_EQ(rec_.requests, (std::vector<uint32_t>{22u | kDefineItemAnswer}));
    EXPECT_EQ(pack.slot.tooltip, nullptr);
    EXPECT_EQ(pack.slot.waitingForDetails, 1);
    // Asked again while pending: nothing more is sent.
    pack.slot.ShowTooltip(false);
    EXPECT_EQ(rec_.requests.size(), 1u);

    AnswerDetails();
    ASSERT_NE(pack.slot.tooltip, nullptr);
    ItemTooltipWnd* tip = pack.slot.tooltip;
    EXPECT_EQ(pack.slot.waitingForDetails, 0);
    EXPECT_STREQ(String::GetText(tip->nameLabel), "Sword");
    EXPECT_STREQ(String::GetText(tip->descriptionLabel), "A plain blade.");
    EXPECT_EQ(ItemSlot::CurrentTooltipSlot(), &pack.slot);
    EXPECT_NE(pack.slot.pinButton, nullptr);
    // Placed at the first position that fits on the 800 x 600 desktop around the icon at (100, 40): 0 (above: top
    // 40 - h < 0) and 3 (below, right-aligned: left 148 - 290 < 0) fail, 1 is above too, then 2 (below,
    // left-aligned) fits.
    ASSERT_GT(tip->glyph->height, 40);
    EXPECT_EQ(pack.slot.tooltipLeft, 100);
    EXPECT_EQ(pack.slot.tooltipTop, 88);
    EXPECT_EQ(tip->glyph->absX, 100);
    EXPECT_EQ(tip->glyph->absY, 88);

    // Closing deletes the unpinned window; the slot forgets it.
    pack.slot.DestroyTooltip();
    EXPECT_EQ(pack.slot.tooltip, nullptr);
    EXPECT_EQ(pack.slot.pinButton, nullptr);
    EXPECT_EQ(ItemSlot::CurrentTooltipSlot(), nullptr);
}

TEST_F(ItemSlotTest, TheHoverTooltipClosesWhenThePointerLeavesTheIcon) {
    AnswerDetails();
    InventorySlot pack(0, 3, desktop_, 100, 40, 1, -1);
    pack.SetItem(Sword(1));
    Post(GM_POINTER_MOVE, 120, 60, 0, 0);
    for (int i = 0; i < 4; ++i)
        Frame(1000);
    ASSERT_NE(pack.slot.tooltip, nullptr);
    EXPECT_EQ(Glyph::GetTooltip(pack.slot.icon), pack.slot.tooltip->glyph);
    // Over the icon's pin button the tooltip stays; off the icon it closes.
    Post(GM_POINTER_MOVE, 102, 42, 0, 0);
    Frame(100);
    EXPECT_NE(pack.slot.tooltip, nullptr);
    Post(GM_POINTER_MOVE, 700, 500, 0, 0);
    for (int i = 0; i < 3; ++i)
        Frame(1000);
    EXPECT_EQ(pack.slot.tooltip, nullptr);
    EXPECT_EQ(Glyph::GetTooltip(pack.slot.icon), nullptr);
}

TEST_F(ItemSlotTest, APinnedTooltipOutlivesItsSlotAndAClosedOneIsForgotten) {
    AnswerDetails();
    auto pack = std::make_unique<InventorySlot>(0, 3, desktop_, 100, 100, 1, -1);
    pack->SetItem(Sword(1));
    pack->Examine();
    ASSERT_NE(pack->slot.tooltip, nullptr);
    ItemTooltipWnd* tip = pack->slot.tooltip;
    EXPECT_TRUE(tip->IsPinned());
    EXPECT_EQ(tip->ownerSlot, &pack->slot);
    EXPECT_EQ(pack->slot.pinButton, nullptr);
    ASSERT_NE(tip->previewSlot, nullptr);
    EXPECT_FALSE(Glyph::IsVisible(tip->nameLabel));
    // The pinned window relays its wrapped text and preview icon to a new client width.
    tip->Relayout(400);
    EXPECT_EQ(tip->descriptionLabel->x, 2);
    EXPECT_EQ(tip->descriptionLabel->width, 360);
    EXPECT_EQ(tip->previewSlot->icon->x, 352);
    // The slot goes; the window stays and no longer points at it.
    pack.reset();
    EXPECT_EQ(tip->ownerSlot, nullptr);
    tip->Close();

    // A pinned window closed by the player: its slot forgets it and can open a new one.
    InventorySlot again(0, 4, desktop_, 100, 100, 1, -1);
    again.SetItem(Sword(1));
    again.Examine();
    ASSERT_NE(again.slot.tooltip, nullptr);
    again.slot.tooltip->Close();
    EXPECT_EQ(again.slot.tooltip, nullptr);
    again.slot.ShowTooltip(false);
    EXPECT_NE(again.slot.tooltip, nullptr);
}

TEST_F(ItemSlotTest, ComparisonPopupsAndTheirSourceUnlinkEachOtherWhenEitherGoes) {
    auto hovered = std::make_unique<ItemSlot>(desktop_, 10, 10, -1);
    auto first = std::make_unique<ItemSlot>(desktop_, 70, 10, -1);
    auto second = std::make_unique<ItemSlot>(desktop_, 130, 10, -1);
    hovered->AddComparison(first.get());
    hovered->AddComparison(first.get());
    EXPECT_EQ(hovered->comparisons[1], nullptr);
    hovered->AddComparison(second.get());
    first->comparisonSource = second->comparisonSource = hovered.get();
    first.reset();
    EXPECT_EQ(hovered->comparisons[0], nullptr);
    EXPECT_EQ(hovered->comparisons[1], second.get());
    hovered.reset();
    EXPECT_EQ(second->comparisonSource, nullptr);
}

InventorySlot* g_gear[2] = {nullptr, nullptr};

TEST_F(ItemSlotTest, TheEquippedItemsOpenBesideTheTooltipAndShiftCyclesThem) {
    AnswerDetails();
    InventorySlot pack(0, 3, desktop_, 40, 300, 1, -1);
    InventorySlot gearA(1, 27, desktop_, 600, 40, 1, -1);
    InventorySlot gearB(1, 28, desktop_, 660, 40, 1, -1);
    pack.SetItem(Sword(1));
    gearA.SetItem(Sword(1, 77));
    gearB.SetItem(Sword(1, 78));
    g_gear[0] = &gearA;
    g_gear[1] = &gearB;
    ItemWindows().gearComparisons = [](int32_t, ItemSlot** first, ItemSlot** second) {
        *first = g_gear[0] ? &g_gear[0]->slot : nullptr;
        *second = g_gear[1] ? &g_gear[1]->slot : nullptr;
    };
    // Without the game's feature switch no item is compared.
    pack.slot.ShowTooltip(false);
    ASSERT_NE(pack.slot.tooltip, nullptr);
    EXPECT_EQ(gearA.slot.tooltip, nullptr);
    pack.slot.DestroyTooltip();

    UiRequestLink().duelAvailable = [] { return true; };
    pack.slot.ShowTooltip(false);
    ASSERT_NE(pack.slot.tooltip, nullptr);
    EXPECT_EQ(pack.slot.comparisonTotal, 3);
    ASSERT_NE(gearA.slot.tooltip, nullptr);
    ASSERT_NE(gearB.slot.tooltip, nullptr);
    EXPECT_STREQ(String::GetText(gearA.slot.tooltip->prefixLabel), "Equipped: 1/2 (Press <Shift> for next)");
    EXPECT_STREQ(String::GetText(gearB.slot.tooltip->prefixLabel), "Equipped: 2/2 (Press <Shift> for next)");
    // The first popup stands at the top of the hovered tooltip, to its right.
    const Glyph* own = pack.slot.tooltip->glyph;
    EXPECT_EQ(gearA.slot.tooltip->glyph->absX, own->absX + own->width);
    EXPECT_EQ(gearA.slot.tooltip->glyph->absY, own->absY);
    // Shift: the second is the current one; again, back to the first.
    pack.slot.NextComparison();
    EXPECT_EQ(pack.slot.currentComparison, 1);
    EXPECT_EQ(gearA.slot.tooltip, nullptr);
    EXPECT_NE(gearB.slot.tooltip, nullptr);
    pack.slot.NextComparison();
    EXPECT_EQ(pack.slot.currentComparison, 0);
    EXPECT_NE(gearA.slot.tooltip, nullptr);
    // Closing the tooltip closes the popups and unlinks them.
    pack.slot.DestroyTooltip();
    EXPECT_EQ(gearA.slot.tooltip, nullptr);
    EXPECT_EQ(gearB.slot.tooltip, nullptr);
    EXPECT_EQ(gearA.slot.comparisonSource, nullptr);

    // Only an empty first and a held second: the second is the one popup, plainly "Equipped"; Shift stays on it.
    gearA.SetItem(ItemRecord());
    pack.slot.ShowTooltip(false);
    EXPECT_EQ(pack.slot.comparisons[0], &gearB.slot);
    EXPECT_EQ(pack.slot.comparisons[1], nullptr);
    ASSERT_NE(gearB.slot.tooltip, nullptr);
    EXPECT_STREQ(String::GetText(gearB.slot.tooltip->prefixLabel), "Equipped");
    pack.slot.NextComparison();
    EXPECT_EQ(pack.slot.currentComparison, 0);
    pack.slot.DestroyTooltip();
    UiRequestLink().duelAvailable = nullptr;
    g_gear[0] = g_gear[1] = nullptr;
}

TEST_F(ItemSlotTest, TheCrafterNameArrivingLaterFillsTheOpenTooltip) {
    AnswerDetails();
    ItemTooltipWnd::Sources().playerName = [](const UID& uid) -> const char* {
        return uid == UID{5, 6} ? "Smith" : nullptr;
    };
    InventorySlot pack(0, 3, desktop_, 100, 100, 1, -1);
    ItemRecord item = Sword(1);
    item.crafter = UID{5, 6};
    pack.SetItem(item);
    // The name is not known yet when the tooltip opens.
    auto known = ItemTooltipWnd::Sources().playerName;
    ItemTooltipWnd::Sources().playerName = nullptr;
    pack.slot.ShowTooltip(false);
    ASSERT_NE(pack.slot.tooltip, nullptr);
    ASSERT_NE(pack.slot.tooltip->crafterLabel, nullptr);
    EXPECT_STREQ(String::GetText(pack.slot.tooltip->crafterLabel), "");
    // The name cache tells every listener when a name becomes known; only the crafter's fills the line.
    ItemTooltipWnd::Sources().playerName = known;
    auto nameKnown = [](UID uid) {
        ListenerEvent event;
        event.kind = kListenerEventNameKnown;
        event.source = EventSource::Ui;
        event.object = &uid;
        EventListener::Broadcast(&event);
    };
    nameKnown(UID{7, 8});
    EXPECT_STREQ(String::GetText(pack.slot.tooltip->crafterLabel), "");
    nameKnown(UID{5, 6});
    EXPECT_STREQ(String::GetText(pack.slot.tooltip->crafterLabel), "Smith");
}

}  // namespace
