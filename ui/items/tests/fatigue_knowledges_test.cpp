// The fatigue restore window against a scripted game server (the fatigue question and the restore action byte for
// byte, a third item, a mismatched pair, an answer of 0, Cancel, drags back to the pack) and the knowledges window
// (a knowledge listed once, rows built at the next showing, removing the selected one).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "ui/definitions.h"
#include "ui/items/fatigue_restore_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/knowledges_wnd.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

constexpr uint32_t kFatigueMarker = 0xFEED;
constexpr int32_t kRestoreAction = 77;

class FatigueTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        for (int i = 0; i < 4; ++i)
            pack_.push_back(new InventorySlot(0, i, desktop_, 10 + 50 * i, 10, 1, 0));
        window_ = new FatigueRestoreWnd;
        ASSERT_TRUE(window_->Build(desktop_));
    }
    void TearDown() override {
        // The window lets go of its pack slots first, as the pack's release does.
        for (InventorySlot* s : pack_) {
            window_->ReleaseSlot(s);
            delete s;
        }
        reqtest::RequestWindowTest::TearDown();
    }
    // Pack slot i holds an item of the category.
    InventorySlot* Pack(int i, int32_t itemId, int32_t category, const char* name) {
        ItemRecord r(itemId, 500 + i);
        r.SetProperties(0, 0, name, 0x10, 0, 0, category, 0);
        r.count = 1;
        pack_[size_t(i)]->SetItem(r);
        return pack_[size_t(i)];
    }
    void EndScript() {
        server.Expect(304, MessageBuilder().U32(kFatigueMarker));
        SendIMStatus(kFatigueMarker);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    void Click(int32_t id) {
        Glyph* button = Glyph::FindChildById(window_->client, id);
        ASSERT_NE(button, nullptr);
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        window_->OnEvent(window_->client, GM_CLICKED, &m.source);
    }
    bool AcceptEnabled() { return Glyph::IsEffectivelyEnabled(Glyph::FindChildById(window_->client, 3)) != 0; }
    std::string Message() {
        char text[256] = {};
        Edit::GetText(window_->messageLine, text, sizeof text);
        return text;
    }

    std::vector<InventorySlot*> pack_;
    FatigueRestoreWnd* window_ = nullptr;
};

TEST_F(FatigueTest, APairAsksTheServerAndAcceptUsesTheLowerItemOnTheUpperOne) {
    // The consumed item's id is above 65535: the answer names it by its low 16 bits.
    InventorySlot* upper = Pack(0, 0x1234, 7, "Rifle");
    InventorySlot* lower = Pack(1, 0x25151, 7, "Old Rifle");
    window_->Offer(upper);
    EXPECT_TRUE(GameWindow::IsVisible(window_));
    EXPECT_FALSE(upper->useEnabled);  // greyed while in the window
    server.Expect(2315, MessageBuilder().U32(0x25151).U32(0x1234));
    window_->Offer(lower);
    EndScript();
    EXPECT_FALSE(AcceptEnabled());

    window_->OnFatigueRange(0x9999, 1, 40, "other item");  // not the lower item: ignored
    EXPECT_FALSE(AcceptEnabled());
    window_->OnFatigueRange(0x5151, 0, 40, "refused");  // a result below 1: ignored
    EXPECT_EQ(Message(), "");
    window_->OnFatigueRange(0x5151, 1, 40, "Consuming this item will restore 40 fatigue to your Rifle");
    EXPECT_TRUE(AcceptEnabled());
    EXPECT_EQ(Message(), "Consuming this item will restore 40 fatigue to your Rifle");

    KnownAction* action = AddKnownAction(ui.get(), kRestoreAction, nullptr, "Restore", "Restore fatigue");
    ASSERT_NE(action, nullptr);
    action->category = kItemActionCategory;
    action->itemActionType = FatigueRestoreWnd::kRestoreItemAction;
    // The known action of item action type 18, on the lower item with the upper item as the target.
    server.Expect(2107, MessageBuilder().U32(kRestoreAction).U8(4).U32(0x25151).U32(0x1234));
    Click(FatigueRestoreWnd::kAcceptId);
    EndScript();
    EXPECT_FALSE(GameWindow::IsVisible(window_));
    EXPECT_TRUE(upper->useEnabled);
    EXPECT_TRUE(lower->useEnabled);
}

TEST_F(FatigueTest, AThirdItemReplacesTheLowerOneAndAMismatchIsRefused) {
    InventorySlot* upper = Pack(0, 11, 7, "Rifle");
    InventorySlot* first = Pack(1, 12, 7, "Old Rifle");
    InventorySlot* second = Pack(2, 13, 7, "Older Rifle");
    InventorySlot* hat = Pack(3, 14, 9, "Hat");
    window_->Offer(upper);
    server.Expect(2315, MessageBuilder().U32(12).U32(11)).Expect(2315, MessageBuilder().U32(13).U32(11));
    window_->Offer(first);
    window_->Offer(second);
    EndScript();
    EXPECT_TRUE(first->useEnabled);  // given back to the pack
    EXPECT_FALSE(second->useEnabled);
    ASSERT_NE(window_->GetSlotRecord(1), nullptr);
    EXPECT_EQ(window_->GetSlotRecord(1)->itemId, 13);

    // Another type is refused with the reason; nothing is sent.
    window_->Offer(hat);
    EXPECT_EQ(Message(), "You can only repair with items that are of the same type");
    EXPECT_TRUE(hat->useEnabled);
    EXPECT_EQ(window_->GetSlotRecord(1)->itemId, 13);
    EndScript();
}

TEST_F(FatigueTest, NoFatigueKeepsAcceptOffCancelSendsNothingAndDragsGoBackOnlyToThePack) {
    InventorySlot* upper = Pack(0, 21, 7, "Rifle");
    InventorySlot* lower = Pack(1, 22, 7, "Old Rifle");
    window_->Offer(upper);
    server.Expect(2315, MessageBuilder().U32(22).U32(21));
    window_->Offer(lower);
    EndScript();
    window_->OnFatigueRange(22, 1, 0, "The Rifle fatigue cannot be restored higher.");
    EXPECT_FALSE(AcceptEnabled());
    Click(FatigueRestoreWnd::kAcceptId);  // a disabled Accept does nothing
    EXPECT_TRUE(GameWindow::IsVisible(window_));

    // The lower item dropped on a vault slot stays; on a pack slot it leaves the window.
    InventorySlot vault(3, 0, desktop_, 300, 10, 1, 0);
    EXPECT_TRUE(window_->lowerSlot->OnDragEnd(nullptr, &vault));
    EXPECT_NE(window_->GetSlotRecord(1), nullptr);
    EXPECT_FALSE(window_->lowerSlot->OnDragEnd(nullptr, window_->upperSlot));
    EXPECT_TRUE(window_->lowerSlot->OnDragEnd(nullptr, pack_[3]));
    EXPECT_EQ(window_->GetSlotRecord(1), nullptr);
    EXPECT_TRUE(lower->useEnabled);

    Click(FatigueRestoreWnd::kCancelId);
    EXPECT_FALSE(GameWindow::IsVisible(window_));
    EXPECT_TRUE(upper->useEnabled);
    EndScript();  // nothing but the marker
}

class KnowledgesTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        UiShell().gameState = [] { return InWorld(); };
        InWorld() = 11;
        window_ = new KnowledgesWnd;
        ASSERT_TRUE(window_->Build(desktop_, nullptr));
    }
    static uint8_t& InWorld() {
        static uint8_t state = 0;
        return state;
    }
    // What the knowledge message does: one record per id in the UI manager's list, then the window's row.
    void Learn(int32_t id, const char* name, const char* text) {
        if (FindKnowledge(ui.get(), id))
            return;
        auto* record = new KnowledgeRecord;
        record->id = id;
        std::snprintf(record->name, sizeof record->name, "%s", name);
        std::snprintf(record->description, sizeof record->description, "%s", text);
        V3D_KeyListAddTail(ui->knowledgeDefinitions, id, 0, record);
        window_->AddKnowledge(*record);
    }
    void Forget(int32_t id) {
        window_->RemoveKnowledge(id);
        KnowledgeRecord* record = FindKnowledge(ui.get(), id);
        V3D_KeyListRemoveData(ui->knowledgeDefinitions, record);
        delete record;
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ListBox::GetRowCount(window_->list); ++i)
            out.push_back(String::GetText(ListBox::GetFirstCell(window_->list, i)));
        return out;
    }
    std::string Description() {
        char text[256];
        window_->GetDescription(text, sizeof text);
        return text;
    }

    KnowledgesWnd* window_ = nullptr;
};

TEST_F(KnowledgesTest, AKnowledgeIsListedOnceAndRowsWaitForTheNextShowingOutsideTheWorld) {
    ASSERT_NE(ui->knowledgeDefinitions, nullptr);
    // The hidden window takes no keys from the player.
    for (Glyph* g = Desktop::GetFocus(desktop_); g; g = g->parent)
        EXPECT_NE(g, window_->glyph) << "the focus is in the hidden knowledges window";
    InWorld() = 4;
    Learn(5, "Welding", "Join metal.");
    Learn(5, "Welding", "Join metal.");
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(window_->needsRefill);
    window_->Show(true, false);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Welding"});
    InWorld() = 11;
    Learn(6, "Brewing", "Make beer.");
    Learn(6, "Brewing", "Make beer.");
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(KnowledgesTest, RemovingTheSelectedKnowledgeEmptiesTheDescriptionAndSelectsTheFirstRow) {
    Learn(1, "Alchemy", "Mix things.");
    Learn(2, "Brewing", "Make beer.");
    Learn(3, "Cooking", "Make food.");
    const int32_t third = 2;
    ListBox::SetRowSelected(window_->list, third, 1);
    ListBox::NotifySelection(window_->list, third);
    EXPECT_EQ(Description(), "Make food.");
    Forget(3);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alchemy", "Brewing"}));
    EXPECT_EQ(ListBox::GetSelectedIndex(window_->list), 0);
    EXPECT_EQ(Description(), "Mix things.");

    // The smallest client keeps the description 44 high at the bottom.
    GameWindow::SetMinClientSize(window_, KnowledgesWnd::kMinWidth, KnowledgesWnd::kMinHeight);
    EXPECT_EQ(window_->description->height, 44);
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(window_, &w, &h);
    EXPECT_EQ(window_->description->y, h - 48);
}

}  // namespace
