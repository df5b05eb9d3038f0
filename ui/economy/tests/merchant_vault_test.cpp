// The merchant and vault windows on the headless desktop against a scripted game server: the action button's rest,
// chips and other currencies, the money check, the sell price rule and its refusals, selling with and without a
// quantity, the visit's end; the vault's capacity, a refused withdraw with a split stack, a dead player and walking
// away.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "core/frame_timer.h"
#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "net/messages/tests/recording_buffer.h"
#include "platform/os/time_source.h"
#include "tools/test_rows.h"
#include "ui/character/merchant_pages.h"
#include "ui/definitions.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/merchant_links.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/economy/vault_wnd.h"
#include "ui/item_windows.h"
#include "ui/items/item_messages.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/local_player.h"
#include "ui/tests/request_fixture.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

// The two halves of the merchant's id, sent low word first in the buy and sell messages.
constexpr uint32_t kMerchantLow = 40, kMerchantHigh = 3;
constexpr int32_t kPackSlots = 8;
constexpr int32_t kTokens = 42;

// What the link hooks read and record for one test. The distance is kept squared, so the starting
// value of 100 means 10 units away. pack holds the item records and packSlots the slot objects
// that show them; a test that fills one does not change the other.
struct World {
    std::vector<std::string> reactions;
    double distanceSq = 100;
    int32_t currency = 0;
    ItemRecord pack[kPackSlots];
    std::vector<std::unique_ptr<InventorySlot>> packSlots;
    std::vector<std::string> sounds;
};
// The hooks capture nothing, so they reach the current test's World through this pointer. It is
// set in SetUp before the hooks are installed and cleared in TearDown after they are gone.
World* g_world = nullptr;

// Appends the merchant's id to the given builder and returns it, so a test can chain the rest of
// an expected buy or sell payload behind it.
MessageBuilder MerchantUid(MessageBuilder m = MessageBuilder()) {
    return m.U32(kMerchantLow).U32(kMerchantHigh);
}

// A count of 0 marks an item that is not a stack; its price is then that of one piece. The name is
// made from the id, which makes rows easy to tell apart in a failure.
ItemRecord Ware(int32_t itemId, int32_t value, uint16_t count = 0) {
    ItemRecord r(itemId, 9);
    std::snprintf(r.name, sizeof r.name, "Ware %d", itemId);
    r.value = value;
    r.count = count;
    return r;
}

// Runs the windows against a scripted server. A test calls server.Expect first, then acts, then
// calls Pump to let the message arrive and be compared. Where no message may go out, it calls
// ExpectNothingMore instead.
class MerchantVaultTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        // The windows read this clock, so time stands still until a test advances it. That makes
        // the button's 200 ms rest exact and independent of how fast the test runs.
        os::SetTimeSource(&clock_);
        clock_.SetTickCount(100000);
        world_ = std::make_unique<World>();
        g_world = world_.get();
        for (int32_t i = 0; i < kPackSlots; ++i)
            world_->packSlots.push_back(std::make_unique<InventorySlot>(0, i, nullptr, 0, 0, 1, 0));
        MerchantLinkTable& l = MerchantLinks();
        l.distanceSq = [](const UID&, double* d2) {
            *d2 = g_world->distanceSq;
            return true;
        };
        l.characterReaction = [](const UID&, const char* name) { g_world->reactions.push_back(name); };
        l.merchantCurrency = [](const UID&) { return g_world->currency; };
        // Slots outside 0 to 7 give null, the same as for packItem below, so both hooks agree on
        // which slots exist.
        l.packSlot = [](int32_t slot) {
            return slot >= 0 && slot < kPackSlots ? g_world->packSlots[size_t(slot)].get() : nullptr;
        };
        l.packSlotCount = [] { return kPackSlots; };
        ItemWindows().packItem = [](int32_t slot) -> ItemRecord* {
            return slot >= 0 && slot < kPackSlots ? &g_world->pack[slot] : nullptr;
        };
        // The item messages reach the vault as the program wires them.
        ItemWindows().vaultCancelPendingMove = [](int32_t slot) { vault_->RestoreSlot(slot); };
        ItemWindows().vaultTakeItem = [](int32_t slot) { vault_->TakeItem(slot); };
        ItemWindows().vaultClose = [] { vault_->Show(false, true); };
        UiShell().playUISound = [](const char* name) { g_world->sounds.push_back(name); };
        if (!ui->attributeDefinitions)
            ui->attributeDefinitions = V3D_KeyListCreate();
        // Gives currency 42 its name. The window takes "Tokens" from this entry for its amount
        // line and for the question before a purchase, and the amount itself from the player's
        // attribute with the same index.
        auto* tokens = new AttributeEntry;
        tokens->id = kTokens;
        std::snprintf(tokens->name, sizeof tokens->name, "Tokens");
        ASSERT_TRUE(V3D_KeyListAddTail(ui->attributeDefinitions, kTokens, 0, tokens));
        player->attributes[MerchantWnd::kChips] = 1000;
        player->attributes[kTokens] = 55;
    }
    // The windows are deleted first, while the links, the World and the server are still there for
    // them. Then the hooks are reset, and the World they point to is freed after that. The time
    // source is cleared last; clock_ is a member and outlives this call.
    void TearDown() override {
        delete merchant_;
        merchant_ = nullptr;
        delete vault_;
        vault_ = nullptr;
        FrameTimer::ReleaseAll();
        MerchantLinks() = MerchantLinkTable{};
        ResetEconomyLinks();
        ResetItemWindows();
        world_.reset();
        g_world = nullptr;
        reqtest::RequestWindowTest::TearDown();
        os::SetTimeSource(nullptr);
    }
    // Polls until the script is finished, the poll fails or the limit is reached. It returns true
    // when the wait ended in time and the server saw no mismatch, so a test asserts on it before
    // checking the results.
    bool Pump() {
        const bool ok = nettest::PumpUntil([&] { return !server.Poll() || server.Done(); }, 5000);
        EXPECT_FALSE(server.Failed()) << server.Failure();
        return ok && !server.Failed();
    }
    // Nothing more arrives: the script ended and the client sent nothing else.
    void ExpectNothingMore() {
        // The condition holds only when polling fails, so a normal run waits out the whole limit.
        // That gives a message sent by mistake the time to arrive and be recorded as a failure.
        nettest::PumpUntil([&] { return !server.Poll(); }, 50);
        EXPECT_FALSE(server.Failed()) << server.Failure();
    }
    // Builds the window once and reuses it, so a test can visit again with another currency. The
    // currency is set before SetMerchant, so the hook already gives the new one when the window
    // turns to the merchant. Rows 0 and 1 are items 501 and 502 at 10 each.
    void OpenMerchant(int32_t currency = 0) {
        world_->currency = currency;
        if (!merchant_) {
            merchant_ = new MerchantWnd;
            ASSERT_TRUE(merchant_->Build(desktop_, nullptr));
        }
        merchant_->SetMerchant(UID{kMerchantLow, kMerchantHigh});
        merchant_->buyPage->SetRow(0, Ware(501, 10));
        merchant_->buyPage->SetRow(1, Ware(502, 10));
        merchant_->Show(true, true);
        Desktop::ProcessEvents();
    }
    void SelectBuyRow(int32_t row) {
        SelectRow(merchant_->buyPage->list, row);
    }
    void SelectSellRow(int32_t row) {
        SelectRow(merchant_->sellPage->sellList.list, row);
    }
    // The slot's list box row is selected as a click selects it (the list hears of it).
    void SelectRow(ItemSlotList* list, int32_t position) {
        InventorySlot* s = list->At(position);
        ASSERT_NE(s, nullptr);
        // A slot's position in the item list need not be its row number in the list box, so the
        // row is found by comparing handles.
        for (int32_t i = 0; i < ListBox::GetRowCount(list->scroller); ++i) {
            if (ListBox::GetRow(list->scroller, i) == s->row) {
                ListBox::SetRowSelected(list->scroller, i, 1);
                Desktop::ProcessEvents();
                return;
            }
        }
        FAIL() << "the row is not listed";
    }
    // The hook gives the squared distance, so the value is squared here: 499 becomes 249001 and
    // 501 becomes 251001, on either side of the limit of 250000. The broadcast then makes the
    // listening windows check their distance.
    void WalkAway(double distance) {
        world_->distanceSq = distance * distance;
        ListenerEvent e;
        e.kind = 0;
        e.source = EventSource::Application;
        EventListener::Broadcast(&e);
    }
    Glyph* LastBox() {
        Glyph* found = nullptr;
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
            if (Glyph::IsOfClass(MessageBoxClassId, g))
                found = g;
        return found;
    }
    // Erases the '\r' of each "\r\n", so the question can be compared with a text that has a plain
    // '\n'.
    static std::string BoxText(Glyph* box) {
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        std::string joined = text;
        for (size_t at; (at = joined.find("\r\n")) != std::string::npos;)
            joined.erase(at, 1);
        return joined;
    }
    // Looks through everything recorded since SetUp. A greeting seen early in a test stays in the
    // list, so the order and the number of reactions are not checked.
    bool Reacted(const std::string& name) const {
        for (const std::string& r : world_->reactions)
            if (r == name)
                return true;
        return false;
    }
    // The expectation is set before SetVaultCharacter because that call sends the request. The
    // message carries the keeper's id, 60 and 3; the same message with a zero id is what the
    // window sends on leaving.
    void OpenVault() {
        vault_ = new VaultWnd;
        ASSERT_TRUE(vault_->Create(desktop_, nullptr));
        server.Expect(VaultWnd::kMsgVaultItems, MessageBuilder().U8(0).U32(60).U32(3));
        vault_->SetVaultCharacter(UID{60, 3});
        ASSERT_TRUE(Pump());
        vault_->Show(true, false);
    }
    // Passes a server message through the item message handler, which reaches the vault through
    // the hooks from SetUp. The result is the number of unread bytes, so 0 shows that the handler
    // consumed the whole payload.
    int HandleItem(int number, const MessageBuilder& payload) {
        msgtest::RecordingBuffer buffer;
        EXPECT_TRUE(buffer.Load(number, payload.Data()));
        EXPECT_TRUE(HandleItemMessage(number, &buffer, 30));
        return buffer.BytesLeft();
    }

    os::ManualTimeSource clock_;
    std::unique_ptr<World> world_;
    MerchantWnd* merchant_ = nullptr;
    // Static because the ItemWindows hooks capture nothing and still have to reach the vault.
    // TearDown deletes it and sets it to null, so the next test starts without one.
    static VaultWnd* vault_;
};
VaultWnd* MerchantVaultTest::vault_ = nullptr;

// ---- Merchant --------------------------------------------------------------------------------------------------

TEST_F(MerchantVaultTest, ActionButtonRestsTwoHundredMillisecondsOnTheApplicationClock) {
    OpenMerchant();
    SelectBuyRow(0);
    // The payload after the id is the row, the item's id and the quantity. The same bytes are
    // expected twice, since the second purchase repeats the first.
    const MessageBuilder buy = MerchantUid().U8(0).I32(501).U16(1);
    server.Expect(MerchantWnd::kMsgBuy, buy);
    Click(merchant_->actionButton);
    clock_.AdvanceMilliseconds(150);
    Click(merchant_->actionButton);  // within the rest: refused
    ASSERT_TRUE(Pump());
    ExpectNothingMore();
    EXPECT_FALSE(merchant_->ActionEnabled());

    // Any event after 200 ms wakes the button; the next click buys again.
    clock_.AdvanceMilliseconds(51);
    server.Expect(MerchantWnd::kMsgBuy, buy);
    // This click comes 201 ms after the first one but just 51 ms after the refused one. That it
    // buys shows that a refused click does not start the rest anew.
    Click(merchant_->actionButton);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(merchant_->tradeFlags & MerchantWnd::kBought, MerchantWnd::kBought);
}

struct CurrencyRow {
    const char* name;
    int32_t currency;
    bool chips;
};

// Both 0 and 17 mean chips: the sell and buyback tabs show and a purchase goes out at once. With
// another currency the tabs are hidden, the currency line appears and the purchase waits for an
// answer. The three visits share one window, so each must undo what the previous one showed.
TEST_F(MerchantVaultTest, ChipsUnderEitherIndexAndAnotherCurrencyAsksFirst) {
    const CurrencyRow rows[] = {{"index 0", 0, true}, {"index 17", 17, true}, {"tokens", kTokens, false}};
    for (const CurrencyRow& row : rows) {
        SCOPED_TRACE(row.name);
        OpenMerchant(row.currency);
        EXPECT_EQ(merchant_->sellPage->tabButton && Glyph::IsVisible(merchant_->sellPage->tabButton), row.chips);
        EXPECT_EQ(merchant_->buybackPage->tabButton && Glyph::IsVisible(merchant_->buybackPage->tabButton), row.chips);
        EXPECT_EQ(Glyph::IsVisible(merchant_->currencyText) != 0, !row.chips);
        if (!row.chips) {
            EXPECT_STREQ(String::GetText(merchant_->currencyText), "Tokens: 55");
        }
        const MessageBuilder buy = MerchantUid().U8(1).I32(502).U16(1);
        if (row.chips) {
            server.Expect(MerchantWnd::kMsgBuy, buy);
            merchant_->Buy(1, -1, false);
            ASSERT_TRUE(Pump());
        } else {
            // The quantity of -1 leaves the choice to the window, which asks for one piece.
            // Nothing may reach the server before the question is answered.
            merchant_->Buy(1, -1, false);
            ExpectNothingMore();
            Glyph* box = LastBox();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(BoxText(box), "This item costs 10 Tokens.\n Are you sure?");
            // Yes buys the row asked about.
            server.Expect(MerchantWnd::kMsgBuy, buy);
            Click(Glyph::FindChildById(box, int32_t(MB_YES)));
            ASSERT_TRUE(Pump());
        }
        // Ends the visit before the next row. Without this expectation the farewell message with
        // its zero id would count as a failure when the window hides.
        server.Expect(MerchantWnd::kMsgSalesItems, MessageBuilder().U32(0).U32(0));
        merchant_->Show(false, true);
        ASSERT_TRUE(Pump());
    }
}

// Three at 10 cost 30, and 25 chips do not cover it. The purchase stops in the client: the
// merchant reacts, the chat gets a line, no message goes out and no trade is noted.
TEST_F(MerchantVaultTest, TwentyFiveChipsDoNotBuyThreeAtTen) {
    player->attributes[MerchantWnd::kChips] = 25;
    OpenMerchant();
    merchant_->Buy(0, 3, false);
    ExpectNothingMore();
    EXPECT_TRUE(Reacted("merch_noten"));
    ASSERT_FALSE(reqtest::RecordingChat::Lines().empty());
    EXPECT_EQ(reqtest::RecordingChat::Lines().back(), "|You don't have enough chips.");
    EXPECT_EQ(merchant_->tradeFlags, 0);

    // Server values cannot overflow the check: 65535 at INT32_MAX each is far above any amount.
    player->attributes[MerchantWnd::kChips] = INT32_MAX;
    merchant_->buyPage->SetRow(2, Ware(503, INT32_MAX));
    // The total is 65535 times 2147483647, or 140735340806145. Cut to 32 bits it would be
    // 2147418113, less than the player's 2147483647, and would look affordable, so the check needs
    // a wider type.
    merchant_->Buy(2, 0xFFFF, false);
    ExpectNothingMore();
}

// One case of the price rule. The reserved number is what the countReserved hook returns; any of
// the property, state or reserved columns can make an otherwise sellable item unsellable.
struct PriceRow {
    const char* name;
    int32_t percent;
    int32_t value;
    uint16_t count;
    uint32_t properties;
    uint32_t stateFlags;
    int32_t reserved;
    bool sellable;
    int32_t shown;  // the price shown when sellable
};

TEST_F(MerchantVaultTest, SellPriceRule) {
    // At 25 percent a value of 10 gives 2.5, shown as 2. Four of them give 10 and not 8, so the
    // fraction is dropped after multiplying by the count. A value of 3 gives 0.75, below 1, and
    // cannot be sold. The two extreme rows go past what 32 bits hold in each direction and are
    // clamped.
    const PriceRow rows[] = {
        {"quarter of 10", 25, 10, 0, 0, 0, 0, true, 2},
        {"stack of 4", 25, 10, 4, 0, 0, 0, true, 10},
        {"below 1", 25, 3, 0, 0, 0, 0, false, 0},
        {"not sellable", 25, 10, 0, kItemNotSellable, 0, 0, false, 0},
        {"precious", 25, 10, 0, 0, kStatePrecious, 0, false, 0},
        {"reserved by a craft", 25, 10, 0, 0, 0, 1, false, 0},
        {"clamped to int32", 200, INT32_MAX, 65535, 0, 0, 0, true, INT32_MAX},
        {"negative clamped", 100, INT32_MIN, 2, 0, 0, 0, false, 0},
    };
    OpenMerchant();
    // Static so that the hook, which captures nothing, can read it while the loop changes it from
    // row to row.
    static int32_t reserved = 0;
    EconomyLinks().countReserved = [](int32_t, bool) { return reserved; };
    for (const PriceRow& row : rows) {
        SCOPED_TRACE(row.name);
        merchant_->sellPage->sellPercent = row.percent;
        reserved = row.reserved;
        ItemRecord r = Ware(700, row.value, row.count);
        r.properties = row.properties;
        r.stateFlags = row.stateFlags;
        merchant_->sellPage->sellList.SetRowItem(3, r);
        ASSERT_EQ(merchant_->sellPage->sellList.RowSellable(3), row.sellable);
        if (row.sellable) {
            InventorySlot* s = merchant_->sellPage->sellList.Row(3);
            // SellPrice stores the per-unit price in the record it is given. Working on a copy
            // keeps r as it was, and each row builds a new record so that no stored price carries
            // over.
            ItemRecord copy(r);
            EXPECT_EQ(int32_t(SellPrice(copy, row.percent)), row.shown);
            ASSERT_NE(s->countText, nullptr);
            EXPECT_EQ(std::string(String::GetText(s->countText)), std::to_string(row.shown));
        }
    }
    // The per-unit price is cached in the record: a later percent does not change it.
    ItemRecord cached = Ware(701, 10);
    EXPECT_DOUBLE_EQ(SellPrice(cached, 25), 2.5);
    // Worked out afresh, 90 percent of 10 would be 9. The 2.5 stored by the first call is returned
    // instead, so a record that is to follow a new percent has to be a fresh one.
    EXPECT_DOUBLE_EQ(SellPrice(cached, 90), 2.5);
}

TEST_F(MerchantVaultTest, SellingAStackWithTheSpinnerAndWithoutAQuantity) {
    // Pack slot 2 holds a stack of 20 and slot 5 a single item; the other slots stay empty, which
    // is why row 0 cannot be sold. They are filled before the window opens so that the sell page
    // finds them there.
    world_->pack[2] = Ware(801, 40, 20);
    world_->pack[5] = Ware(802, 40, 1);
    OpenMerchant();
    merchant_->SelectTab(MerchantWnd::kSellTab);
    char label[16] = "";
    Edit::GetText(Button::GetLabel(merchant_->actionButton), label, sizeof label);
    EXPECT_STREQ(label, "Sell");
    ASSERT_TRUE(merchant_->sellPage->sellList.RowSellable(2));
    EXPECT_FALSE(merchant_->sellPage->sellList.RowSellable(0));

    // A stack of 20 shows the spinner 1-20 at 20; a single item hides it.
    SelectSellRow(2);
    ASSERT_TRUE(merchant_->SpinnerShown());
    EXPECT_EQ(merchant_->SpinnerValue(), 20);
    // A sale names the pack slot and the quantity, not the item's id. The spinner is not touched,
    // so the button sells the whole stack it starts at.
    server.Expect(MerchantWnd::kMsgSell, MerchantUid().U16(2).U16(20));
    Click(merchant_->actionButton);
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(world_->packSlots[2]->useEnabled);  // greyed until the server answers
    SelectSellRow(5);
    EXPECT_FALSE(merchant_->SpinnerShown());

    // The row menu's " Sell " sends no quantity.
    server.Expect(MerchantWnd::kMsgSell, MerchantUid().U16(5).U16(0));
    // The menu command bypasses the spinner and the action button. Its quantity of 0 differs from
    // the button's explicit count, and the message is otherwise the same.
    EXPECT_TRUE(merchant_->sellPage->sellList.OnMenuCommand(5, SellList::kSell));
    ASSERT_TRUE(Pump());

    // Closing after a sale: the farewell, and the visit's end.
    server.Expect(MerchantWnd::kMsgSalesItems, MessageBuilder().U32(0).U32(0));
    Click(merchant_->doneButton);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(Reacted("merch_leave"));
}

// Both ways of ending a visit send the message with a zero id. The farewell depends on a trade
// having taken place: nothing was bought or sold here, so it stays away.
TEST_F(MerchantVaultTest, LookingOnlyLeavesWithoutFarewellAndWalkingAwayEndsTheVisit) {
    OpenMerchant();
    EXPECT_TRUE(Reacted("merch_greet"));
    WalkAway(499);
    EXPECT_TRUE(GameWindow::IsVisible(merchant_));
    server.Expect(MerchantWnd::kMsgSalesItems, MessageBuilder().U32(0).U32(0));
    WalkAway(501);
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(GameWindow::IsVisible(merchant_));
    EXPECT_FALSE(Reacted("merch_leave"));
}

// The pages lie inside the tab group's area: the pointer over the merchant's list finds it, not the window.
TEST_F(MerchantVaultTest, ThePagesTakeThePointer) {
    // The glyph under a point in the middle of g, found from the desktop (the screen position through its parents).
    auto hitsInside = [this](Glyph* g) {
        // The middle is computed in the coordinates of g's parent and then converted to the
        // screen, because FindGlyphAt is given screen positions.
        int32_t x = g->x + g->width / 2, y = g->y + g->height / 2;
        Glyph::ParentToScreen(g, &x, &y);
        // The glyph found may be a child of g, such as a row of the list, so the search climbs
        // through the parents and accepts g anywhere on the way up.
        for (Glyph* hit = Glyph::FindGlyphAt(desktop_, x, y); hit; hit = Glyph::GetParent(hit))
            if (hit == g)
                return true;
        return false;
    };
    OpenMerchant();
    EXPECT_TRUE(hitsInside(merchant_->buyPage->list->scroller));
}

// ---- Vault -----------------------------------------------------------------------------------------------------

TEST_F(MerchantVaultTest, VaultCapacityShrinksFrom64To10) {
    // The count line's band takes the application's status-band colour.
    UiShell().colour = [](UiColour which) { return which == UiColour::kStatusBand ? 0xC0302010u : 0xFFFFFFFFu; };
    // The colour hook is installed before the vault is built, as the band gets its colour then.
    // The packed value has alpha in the top byte and red in the lowest: 0xC0302010 gives red 0x10,
    // green 0x20, blue 0x30 and alpha 0xC0.
    OpenVault();
    VaultItemList* page = vault_->personal;
    int32_t r = 0, g = 0, b = 0, a = 0;
    Picture::GetColor(page->band, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{0x10, 0x20, 0x30, 0xC0}));
    EXPECT_STREQ(page->CountText(), "0 / 64");
    for (int32_t slot : {0, 5, 12, 40})
        vault_->AddItem(Ware(900 + slot, 5, 3), slot, false);
    EXPECT_STREQ(page->CountText(), "4 / 64");
    // The capacity of 64 covers slots 0 to 63, so slot 64 is the first one outside it.
    vault_->AddItem(Ware(999, 5), 64, false);  // beyond the capacity: ignored
    EXPECT_STREQ(page->CountText(), "4 / 64");
    int32_t found = -1;
    EXPECT_TRUE(page->FindSlot(912, &found));
    EXPECT_EQ(found, 12);

    // Slots 0 and 5 survive and slots 12 and 40 fall away with their items, so the count goes from
    // 4 to 2 and item 912 can no longer be found.
    vault_->SetCapacity(10);
    EXPECT_EQ(page->panel.Count(), 10);
    EXPECT_STREQ(page->CountText(), "2 / 10");
    EXPECT_FALSE(page->FindSlot(912, &found));
    // Items 900 and 905 change places. The next swap names slot 12, which is gone since the
    // shrink, and must leave slot 0 as it is rather than empty it.
    vault_->SwapSlots(0, 5);
    EXPECT_EQ(page->GetSlotItemId(0), 905);
    EXPECT_EQ(page->GetSlotItemId(5), 900);
    vault_->SwapSlots(0, 12);  // beyond the capacity: nothing
    EXPECT_EQ(page->GetSlotItemId(0), 905);
    // The server's value change reaches the slot's item in place; an empty slot has none to change.
    vault_->UpdateSlot(5, 77);
    EXPECT_EQ(page->GetSlotItem(5)->value, 77);
    EXPECT_EQ(page->GetSlotItemId(5), 900);
    vault_->UpdateSlot(7, 77);
    EXPECT_EQ(page->GetSlotItem(7), nullptr);
    // Guild contents are dropped while no guild page is mounted.
    vault_->AddItem(Ware(950, 5), 1, true);
    // Slot 1 of the personal page stays empty, with 0 as its item id: a guild item must not land
    // in the personal page merely because no other page is there.
    EXPECT_EQ(page->GetSlotItemId(1), 0);
}

TEST_F(MerchantVaultTest, RefusedWithdrawRestoresTheSplitAndAcceptedOneEmptiesTheSlot) {
    OpenVault();
    vault_->AddItem(Ware(903, 5, 10), 3, false);
    InventorySlot* s = vault_->personal->GetSlot(3);
    // A split of 4 is pending (dragged out of the stack) when the server refuses.
    s->slot.record.count = 6;
    // The stack of 10 is shown as 6 with 4 split off. A refusal has to add the 4 back and clear
    // the pending mark; otherwise the vault would go on showing a smaller stack than the server
    // holds.
    s->slot.splitAmount = 4;
    s->slot.splitPending = 1;
    EXPECT_EQ(HandleItem(2071, MessageBuilder().U8(3).U8(0)), 0);
    EXPECT_EQ(s->slot.record.count, 10);
    EXPECT_EQ(s->slot.splitPending, 0);

    // A double click withdraws; the server's yes empties the slot.
    server.Expect(VaultWnd::kMsgWithdraw, MessageBuilder().U8(3).U16(65535).U16(0));
    vault_->WithdrawItem(3);
    ASSERT_TRUE(Pump());
    // The payload is the slot and the server's verdict. A 0 led to RestoreSlot above; the 1 here
    // leads to TakeItem, which empties the slot. The item stays in place until this answer
    // arrives, since the request alone does not remove it.
    EXPECT_EQ(HandleItem(2071, MessageBuilder().U8(3).U8(1)), 0);
    EXPECT_EQ(vault_->personal->GetSlotItem(3), nullptr);
    EXPECT_STREQ(vault_->personal->CountText(), "0 / 64");
}

TEST_F(MerchantVaultTest, DeadPlayerCannotWithdrawAndWalkingAwaySaysDone) {
    OpenVault();
    vault_->AddItem(Ware(904, 5), 4, false);
    // The dead flag is added to the existing bits. The withdraw must then stop before it sends,
    // leave the item in its slot and say why in the chat.
    player->animationFlags |= local_player::kAnimDead;
    vault_->WithdrawItem(4);
    ExpectNothingMore();
    ASSERT_FALSE(reqtest::RecordingChat::Lines().empty());
    EXPECT_EQ(reqtest::RecordingChat::Lines().back(), "|You can't do that while dead.");
    EXPECT_NE(vault_->personal->GetSlotItem(4), nullptr);

    // Leaving by distance tells the server with the same message that opened the visit, now with a
    // zero id.
    server.Expect(VaultWnd::kMsgVaultItems, MessageBuilder().U8(0).U32(0).U32(0));
    WalkAway(501);
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(GameWindow::IsVisible(vault_));
}

// ---- The vault window object -----------------------------------------------------------------------------------

TEST_F(MerchantVaultTest, VaultObjectWithoutBuildListensAndLeavesTheListenerSet) {
    // The count is compared with this starting value because other listeners may be registered
    // already.
    const size_t before = EventListener::ListenerCount();
    auto* w = new VaultWnd;
    EXPECT_EQ(EventListener::ListenerCount(), before + 1);  // registered at construction, before any build
    EXPECT_EQ(w->tabs.pages, nullptr);
    EXPECT_EQ(w->tabs.current, -1);
    EXPECT_EQ(w->tabs.bar, nullptr);
    EXPECT_EQ(w->personal, nullptr);
    EXPECT_EQ(w->guildPage, nullptr);
    EXPECT_TRUE(w->keeperUid.IsNull());
    // A position event before the window exists changes nothing and is passed on.
    ListenerEvent e;
    ListenerEvent* held = &e;
    // The cast selects the listener's OnEvent, as the window has a handler of the same name for
    // its glyphs. The false result means that the event goes on to other listeners.
    EXPECT_FALSE(static_cast<EventListener*>(w)->OnEvent(held));
    delete w;
    EXPECT_EQ(EventListener::ListenerCount(), before);
}

// The tab group's first page and the personal pointer are the same object. The tab group owns it;
// personal is a plain reference and must not be deleted separately.
TEST_F(MerchantVaultTest, VaultObjectBuiltHoldsOnePageAndDeletesItOnce) {
    const size_t before = EventListener::ListenerCount();
    vault_ = new VaultWnd;
    ASSERT_TRUE(vault_->Create(desktop_, nullptr));
    EXPECT_EQ(vault_->capacity, 64);
    EXPECT_EQ(vault_->guildCapacity, 64);
    ASSERT_NE(vault_->personal, nullptr);
    EXPECT_EQ(vault_->tabs.PageCount(), 1);
    EXPECT_EQ(vault_->tabs.Page(0), vault_->personal);
    EXPECT_EQ(vault_->tabs.current, 0);
    EXPECT_EQ(vault_->guildPage, nullptr);
    // The tab group deletes the page (a second delete or a leak would show under the sanitizers), then the listener
    // leaves the set.
    delete vault_;
    // Cleared so that TearDown does not delete the window a second time.
    vault_ = nullptr;
    EXPECT_EQ(EventListener::ListenerCount(), before);
}

TEST_F(MerchantVaultTest, VaultAlphaKindOneIsTheFramesAndKindTwoReachesThePages) {
    // The frame builder sets both alphas while the window is built, before any page exists.
    WindowPlacement p{};
    p.x = 10;
    p.y = 10;
    p.width = 300;
    p.height = 300;
    // Two alphas are packed into 16 bits, the frame's in the high byte and the content's in the
    // low byte: 200 * 256 + 150 = 51350.
    p.alphas = uint16_t(200 << 8 | 150);
    vault_ = new VaultWnd;
    ASSERT_TRUE(vault_->Create(desktop_, &p));
    EXPECT_EQ(vault_->frameAlpha, 200);
    EXPECT_EQ(vault_->contentAlpha, 150);
    InventorySlot* slot = vault_->personal->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Picture::GetAlpha(slot->background), 150);  // the page takes the layout's content alpha
    // Kind 1 changes the frame alone, so the slot's background keeps 150. Kind 2 below changes the
    // content value and is carried on to the slots already built, while the frame keeps 90.
    vault_->SetAlpha(1, 90);
    EXPECT_EQ(vault_->frameAlpha, 90);
    EXPECT_EQ(vault_->contentAlpha, 150);
    EXPECT_EQ(Picture::GetAlpha(slot->background), 150);
    vault_->SetAlpha(2, 60);
    EXPECT_EQ(vault_->frameAlpha, 90);
    EXPECT_EQ(vault_->contentAlpha, 60);
    EXPECT_EQ(Picture::GetAlpha(slot->background), 60);
}

TEST_F(MerchantVaultTest, VaultPositionEventsCloseOnlyBeyondFiveHundredUnits) {
    struct Row {
        const char* name;
        bool shown;
        bool keeper;
        double distance;
        bool closes;
    } rows[] = {
        {"hidden", false, true, 900, false},
        {"shown without a keeper", true, false, 900, false},
        {"exactly 500 away", true, true, 500, false},
        {"just beyond 500", true, true, 500.01, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each case gets a new window, so neither visibility nor keeper carries over. Deleting
        // null is harmless in the first round, and the last window is left to TearDown.
        delete vault_;
        vault_ = new VaultWnd;
        ASSERT_TRUE(vault_->Create(desktop_, nullptr));
        if (r.keeper) {
            server.Expect(VaultWnd::kMsgVaultItems, MessageBuilder().U8(0).U32(60).U32(3));
            vault_->SetVaultCharacter(UID{60, 3});
            ASSERT_TRUE(Pump());
        }
        if (r.shown)
            vault_->Show(true, false);
        // Cleared after the window has been shown, so that the sounds checked below belong to the
        // position event and not to the opening.
        gwtest::Sounds().clear();
        if (r.closes)
            server.Expect(VaultWnd::kMsgVaultItems, MessageBuilder().U8(0).U32(0).U32(0));
        // Exactly 500 gives 250000, which is still within reach, while 500.01 gives about 250010
        // and closes the window. The comparison is therefore a strict one.
        world_->distanceSq = r.distance * r.distance;
        ListenerEvent e;
        ListenerEvent* held = &e;
        // The result is false in the closing case as well: the vault does not consume the position
        // event, so other windows can react to it too.
        EXPECT_FALSE(static_cast<EventListener*>(vault_)->OnEvent(held));
        if (r.closes) {
            ASSERT_TRUE(Pump());
        }
        ExpectNothingMore();
        EXPECT_EQ(GameWindow::IsVisible(vault_), r.shown && !r.closes);
        EXPECT_EQ(gwtest::Sounds(), r.closes ? std::vector<std::string>{"window_close"} : std::vector<std::string>{});
    }
}

TEST_F(MerchantVaultTest, HidingAHiddenVaultSaysNothing) {
    vault_ = new VaultWnd;
    ASSERT_TRUE(vault_->Create(desktop_, nullptr));
    gwtest::Sounds().clear();
    // The window was built but not shown. No expectation is set, so a farewell message would fail
    // the check that follows, and a closing sound would show up in the list cleared above.
    vault_->Show(false, true);
    ExpectNothingMore();
    EXPECT_TRUE(gwtest::Sounds().empty());
}

}  // namespace
