// The corpse loot window and the dye kit against a scripted game server: the take and "done" requests byte for byte
// (Take All resting four seconds, a prone take without the grab, the stance left on hiding or by the player), an
// empty corpse, and the dye kit's stack of kits, palette pick, money check, request and reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "core/frame_timer.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/dye_kit_slot.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

constexpr UID kCorpse{0x33, 0x44};
constexpr uint32_t kMarker = 0xFEED;

std::vector<int>& Emotes() {
    static std::vector<int> emotes;
    return emotes;
}

class CorpseDyeTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        Emotes().clear();
        ItemSlotServicesTable() = ItemSlotServices{};
        ItemSlotServicesTable().connection = []() -> PacketBuffer* { return GameConnection(); };
        UiRequestLink().broadcastEmoteAnimation = [](uint16_t emote, uint8_t) { Emotes().push_back(emote); };
    }
    void TearDown() override {
        delete corpse_;
        delete preview_;
        ColorPreviewLink() = ColorPreviewLinks{};
        ItemSlotServicesTable() = ItemSlotServices{};
        FrameTimer::ReleaseAll();
        reqtest::RequestWindowTest::TearDown();
    }

    CorpseLootWnd* MakeCorpse() {
        corpse_ = new CorpseLootWnd;
        EXPECT_TRUE(corpse_->Create(desktop_, nullptr));
        return corpse_;
    }
    ColorPreviewWnd* MakePreview() {
        preview_ = new ColorPreviewWnd;
        EXPECT_TRUE(preview_->Create(desktop_, nullptr));
        return preview_;
    }
    static ItemRecord Item(int32_t itemId, int32_t baseId, const char* name) {
        ItemRecord r(itemId, baseId);
        r.SetProperties(0, 0, name, 0, 0, 0, 0, 0);
        r.count = 1;
        return r;
    }
    // Clicks a button of a window as the toolkit reports it (message 50 climbing to the window).
    static void Click(GameWindow* w, int32_t id) {
        Glyph* button = Glyph::FindChildById(w->client, id);
        ASSERT_NE(button, nullptr);
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        w->OnEvent(w->client, GM_CLICKED, &m.source);
    }
    // Proves (with a last marker message) that exactly the scripted messages arrived.
    void EndScript() {
        SendIMStatus(kMarker);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    static MessageBuilder Loot(int8_t slot, int32_t itemId) {
        return MessageBuilder().U32(kCorpse.low).U32(kCorpse.high).U8(uint8_t(slot)).U32(uint32_t(itemId));
    }
    static MessageBuilder Done() { return MessageBuilder().U32(0).U32(0); }

    CorpseLootWnd* corpse_ = nullptr;
    ColorPreviewWnd* preview_ = nullptr;
};

TEST_F(CorpseDyeTest, TakeAllRestsFourSecondsSoASecondPressWithinThemSendsNothing) {
    CorpseLootWnd* w = MakeCorpse();
    w->SetSlotItem(0, Item(501, 9, "Pistol"));
    w->SetSlotItem(5, Item(502, 9, "Rifle"));
    w->SetSlotItem(64, Item(503, 9, "Out of range"));  // ignored
    w->OnItemsArrived(kCorpse, true);
    ASSERT_TRUE(GameWindow::IsVisible(w));
    EXPECT_EQ(w->FindSlot(502), 5);
    EXPECT_EQ(w->FindSlot(503), -1);
    EXPECT_EQ(w->GetSlotItemId(64), 0);

    server.Expect(2056, Loot(-1, 0)).Expect(304, MessageBuilder().U32(kMarker));
    Click(w, CorpseLootWnd::kTakeAllId);
    EXPECT_FALSE(w->TakeAllEnabled());
    FrameTimer::UpdateAll(3.9f);
    Click(w, CorpseLootWnd::kTakeAllId);  // still resting: no second request
    EndScript();

    // Four seconds after the press the button is back and takes again.
    FrameTimer::UpdateAll(0.2f);
    EXPECT_TRUE(w->TakeAllEnabled());
    server.Expect(2056, Loot(-1, 0)).Expect(304, MessageBuilder().U32(kMarker));
    Click(w, CorpseLootWnd::kTakeAllId);
    EndScript();
}

TEST_F(CorpseDyeTest, AProneTakeSendsWithoutTheGrabAndHidingEndsLootingWithDone) {
    CorpseLootWnd* w = MakeCorpse();
    w->SetSlotItem(3, Item(777, 9, "Canteen"));
    w->OnItemsArrived(kCorpse, true);
    player->stance = 2;  // prone
    server.Expect(2056, Loot(3, 777));
    w->TakeItem(3, 777);
    EXPECT_TRUE(Emotes().empty());
    // Standing (bare-handed), the grab plays and is broadcast; the take is the same.
    player->stance = 0;
    server.Expect(2056, Loot(3, 777));
    ASSERT_TRUE(w->OnMenuCommand(3, 1008));  // " Take " of the row's menu
    EXPECT_EQ(Emotes(), (std::vector<int>{436}));

    // Hiding while looting: upright again, "done" with the zero UID, the rows cleared.
    player->stance = 134;
    server.Expect(2051, Done()).Expect(304, MessageBuilder().U32(kMarker));
    w->Show(false, true);
    EXPECT_EQ(player->stance, 0);
    EXPECT_EQ(w->GetSlotRecord(3), nullptr);
    EXPECT_FALSE(w->OnMenuCommand(3, 1008));  // an empty row takes nothing
    EndScript();
}

TEST_F(CorpseDyeTest, StandingUpFromLootingClosesWithoutTouchingTheStanceAndAnEmptyCorpseClosesAtOnce) {
    CorpseLootWnd* w = MakeCorpse();
    w->SetSlotItem(0, Item(501, 9, "Pistol"));
    w->OnItemsArrived(kCorpse, true);
    ASSERT_TRUE(w->Shows(kCorpse));
    server.Expect(2051, Done());
    player->stance = 9;  // the player already changed stance
    int32_t stances[2] = {134, 9};
    ListenerEvent event{5, stances, EventSource::Player};
    EventListener::Broadcast(&event);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(player->stance, 9);
    EXPECT_EQ(w->endStanceOnClose, 1);

    // Shift held at the opening of an empty corpse: nothing to take, the window shows and closes with "done".
    w->takeAllPending = 1;
    server.Expect(2051, Done()).Expect(304, MessageBuilder().U32(kMarker));
    w->OnItemsArrived(kCorpse, false);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(w->takeAllPending, 0);
    EndScript();
}

TEST_F(CorpseDyeTest, ShiftAtTheOpeningTakesEverythingOnceTheListArrives) {
    CorpseLootWnd* w = MakeCorpse();
    w->takeAllPending = 1;
    w->SetSlotItem(1, Item(501, 9, "Pistol"));
    server.Expect(2056, Loot(-1, 0)).Expect(304, MessageBuilder().U32(kMarker));
    w->OnItemsArrived(kCorpse, true);
    EXPECT_EQ(w->takeAllPending, 0);
    EndScript();
}

// ---- The dye kit ----------------------------------------------------------------------------------------------

ItemRecord Kit(uint16_t count, uint32_t range = 0x120A) {
    ItemRecord k(0x7777, 901);
    k.SetProperties(0, 0, "Blue Dye", 0, 0, 0, 0, 0);
    k.colorFlags = kColorWordWhole;
    k.dyeWord = range;
    k.count = count;
    return k;
}

ItemRecord Shirt() {
    ItemRecord s(0x5151, 900);
    s.SetProperties(0, 0, "Work Shirt", 1 << 6, 0, 0, 0, 0);
    s.dyeWord = 0x07000000u;  // three channels, not dyed yet
    s.count = 1;
    return s;
}

TEST_F(CorpseDyeTest, AStackOfTwoKitsServesTwoChannelsAndOkSendsTheDyeRequest) {
    ColorPreviewWnd* w = MakePreview();
    w->Show(true, false);
    const ItemRecord shirt = Shirt();
    ColorPreviewWnd::OpenForItem(w, shirt);
    ASSERT_TRUE(w->IsBound());
    EXPECT_EQ(w->mode, 1);
    EXPECT_EQ(w->equipSlot, 6);

    InventorySlot pack(0, 4, desktop_, 600, 10, 1, -1);
    pack.SetItem(Kit(2));
    EXPECT_TRUE(w->DropOnWindow(&pack));
    EXPECT_TRUE(w->DropOnWindow(&pack));
    EXPECT_FALSE(w->DropOnWindow(&pack));  // the stack of two is used up
    EXPECT_TRUE(w->KitSlot(0)->HasKit());
    EXPECT_TRUE(w->KitSlot(1)->HasKit());
    EXPECT_FALSE(w->KitSlot(2)->HasKit());

    // The first kit's palette: nine colours, the last one picked.
    w->TogglePalette(0);
    EXPECT_EQ(w->paletteChannel, 0);
    EXPECT_EQ(w->paletteCount, 9);
    EXPECT_EQ(w->paletteView->width, 121);
    EXPECT_EQ(w->paletteView->height, 31);
    Glyph* ninth = Glyph::FindChildById(w->paletteView, 108);
    ASSERT_NE(ninth, nullptr);
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, 0, 0, 0, 0, 0, 1);
    Glyph::SendMessage(ninth, &press);
    EXPECT_EQ(w->currentColour, 18u);
    EXPECT_EQ(w->paletteChannel, -1);  // a pick closes the palette

    // Ok with the money for it: action 60 (type 19) on the item, both kits, the colour word.
    KnownAction* action = AddKnownAction(ui.get(), 60, nullptr, "Dye", "Dye an item");
    ASSERT_NE(action, nullptr);
    action->category = kItemActionCategory;
    action->itemActionType = 19;
    player->attributes[17] = 1000;
    w->SetCost(250);
    server.Expect(2107, MessageBuilder().U32(60).U8(4).U32(0x5151).U32(0).U32(0x7777).U32(0x7777).U32(0).U32(18))
        .Expect(304, MessageBuilder().U32(kMarker));
    Click(w, 3);
    EndScript();
    // The window closed and let go of everything.
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_FALSE(w->IsBound());
    EXPECT_FALSE(w->KitSlot(0)->HasKit());
    EXPECT_EQ(w->equipSlot, 255);
}

TEST_F(CorpseDyeTest, TooLittleMoneyKeepsTheWindowAndAKitBelowTheItemsLevelIsRefused) {
    ColorPreviewWnd* w = MakePreview();
    w->Show(true, false);
    ItemRecord shirt = Shirt();
    shirt.grade = 20;
    ColorPreviewWnd::OpenForItem(w, shirt);
    InventorySlot pack(0, 4, desktop_, 600, 10, 1, -1);
    ItemRecord weak = Kit(1);
    weak.grade = 10;
    pack.SetItem(weak);
    EXPECT_FALSE(w->DropOnWindow(&pack));
    ItemRecord strong = Kit(1);
    strong.grade = 30;
    pack.SetItem(strong);
    EXPECT_TRUE(w->DropOnWindow(&pack));

    player->attributes[17] = 100;
    w->SetCost(500);
    reqtest::RecordingChat::Lines().clear();
    server.Expect(304, MessageBuilder().U32(kMarker));
    Click(w, 3);
    EndScript();
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_EQ(reqtest::RecordingChat::Lines(), (std::vector<std::string>{"|You don't have enough chips."}));
}

TEST_F(CorpseDyeTest, TheDyedItemsPackSlotIsGreyedUntilReleasedOrTheWindowCloses) {
    ColorPreviewWnd* w = MakePreview();
    w->Show(true, false);
    InventorySlot pack(0, 4, desktop_, 600, 10, 1, -1);
    pack.SetItem(Shirt());
    ASSERT_TRUE(w->DropOnWindow(&pack));
    EXPECT_EQ(w->sourceSlot, &pack);
    EXPECT_EQ(pack.useEnabled, 0);
    // The pack deletes the slot: it is released first.
    w->ReleaseSourceSlot(&pack);
    EXPECT_EQ(w->sourceSlot, nullptr);
    EXPECT_EQ(pack.useEnabled, 1);

    ASSERT_TRUE(w->DropOnWindow(&pack));
    EXPECT_EQ(pack.useEnabled, 0);
    w->Show(false, false);
    EXPECT_EQ(pack.useEnabled, 1);
    EXPECT_EQ(w->sourceSlot, nullptr);
}

TEST_F(CorpseDyeTest, PaintingAnActorInTheWorldShowsTheColourAndClosingRestoresIt) {
    Actor bike(UID{0x90, 0x3000}, 7);
    bike.attributes[191] = 0x030201;
    bike.attributes[31] = 5;
    static Actor* s_bike = nullptr;
    s_bike = &bike;
    ColorPreviewLink().findActor = [](const UID& uid) { return s_bike && uid == s_bike->uid ? s_bike : nullptr; };
    ColorPreviewWnd* w = MakePreview();
    ColorPreviewWnd::OpenForActor(w, &bike);
    EXPECT_EQ(w->mode, 0);
    EXPECT_EQ(w->targetLevel, 5);
    EXPECT_EQ(w->originalColour, 0x030201u);
    CheckBox::SetChecked(Glyph::FindChildById(w->client, 2), 1);
    w->SetChannelColour(0, 10, 20, 30, 9, 255);
    EXPECT_EQ(uint32_t(bike.attributes[191]), 0x030209u);
    // Cancel: the actor's own colour returns.
    Click(w, 4);
    EXPECT_EQ(uint32_t(bike.attributes[191]), 0x030201u);
    EXPECT_FALSE(w->IsBound());
    s_bike = nullptr;
}

}  // namespace
