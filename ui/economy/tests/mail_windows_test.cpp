// The mail windows on the headless desktop against the mail manager with a memory peer: the inbox's status texts,
// rows and buttons, sending not allowed, a COD message's read window from Buy Item to "(Item has been taken)", a
// message deleted elsewhere, and the write window's recipients, quote, checks and send; plus the texts they share.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/frame_timer.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/mail_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

// The id is two 32-bit halves: 7002 in the low word and 3 in the high word. The packets carry the
// halves as two U32 values in that order, so FindMessage(kCod) finds the entry that FillBox fed as
// U32(7002), U32(3).
constexpr uint64_t kCod = 7002 | (uint64_t(3) << 32);  // the COD message's id
// The hooks installed in SetUp capture nothing, so what they hand out lives in globals. A test
// changes what the windows see by writing to these, and SetUp and TearDown put them back between
// tests.
double g_mailWindowNow = 100000.0;
msgtest::RecordingBuffer* g_mailOut = nullptr;
Glyph* g_desktop = nullptr;
uint32_t g_mailChips = 1000;
ItemRecord* g_mailPackItem = nullptr;

// Stands in for both ends of the mail traffic. Feed plays the server by dispatching a packet to
// the manager, which the windows then reflect, and Sent returns what the client wrote to the
// recording buffer. Click and Select play the user by handing a window the event its control would
// have sent.
class MailWindowTest : public gwtest::WindowTest {
protected:
    // The base fixture runs first because it provides desktop_, which the UiShell hook returns
    // through g_desktop. The manager is fetched last, when its services and the window links are
    // already in place.
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        g_desktop = desktop_;
        g_mailWindowNow = 100000.0;
        g_mailChips = 1000;
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        g_mailOut = out_.get();
        MailMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_mailOut; };
        s.serverDataVersion = [] { return 30; };
        s.syncedTime = [] { return g_mailWindowNow; };
        s.isIgnored = [](const char*) { return false; };
        s.isFriend = [](const char*) { return false; };
        SetMailMgrServices(s);
        UiShell().desktop = [] { return g_desktop; };
        UiShell().stringResource = [](int32_t id) -> const char* { return id == 2 ? "chips" : ""; };
        MailWindowLinks().playerName = [] { return "Ada"; };
        MailWindowLinks().playerChips = [] { return g_mailChips; };
        MailWindowLinks().packSlotItem = [](int32_t) -> const ItemRecord* { return g_mailPackItem; };
        // A call on the class, made before an inbox exists: the layout state is not tied to one
        // window, and a test that disallows sending shifts the buttons. Without the reset the
        // button positions in a later test could start from the shifted layout.
        MailInboxWnd::ResetSendingLayout();
        mgr = MailMgr::Instance();
    }
    // The order matters. The windows go first, while the manager, the services and the desktop
    // they may use still exist. The manager follows, then the timers, and the hooks are reset
    // before the globals they read are cleared. The base fixture is torn down last.
    void TearDown() override {
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();  // the buttons' tooltips (the UI manager frees them in the program)
        delete MailMgr::Instance();
        FrameTimer::ReleaseAll();
        SetMailMgrServices(MailMgrServices{});
        UiShell() = UiShellLinks{};
        MailWindowLinks() = MailWindowLinkTable{};
        g_mailOut = nullptr;
        g_mailPackItem = nullptr;
        gwtest::WindowTest::TearDown();
    }
    // Returns the recorded messages as pairs of number and payload and empties the buffer, so each
    // call reports what went out since the call before. Tests call it once and drop the result
    // just before an action, so that a following size of 1 counts that action alone.
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent() {
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // Loads the payload into a temporary incoming buffer and dispatches it at once, with no
    // connection in between. A failed ASSERT here leaves Feed but not the calling test, which goes
    // on with the packet undelivered.
    void Feed(int id, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, m.Data()));
        mgr->Dispatch(id, in);
    }
    // The tests vary just the options byte: with 4 the write buttons stay usable, with 0 the inbox
    // hides them.
    void Announce(uint8_t options = 4) {
        Feed(3000, MessageBuilder().U8(2).U8(3).U8(64).U16(2000).U8(0).U8(options).U8(0));
    }
    // Mailbox 761's list: the welcome with 50 credits from Bob and the COD message with an item.
    void FillBox() {
        // Opening the mailbox comes before the answer is built, because the answer has to begin
        // with the number of the request it belongs to, and CurrentRequest gives that number for
        // the latest opening.
        mgr->OpenMailbox(UID{761, 1});
        MessageBuilder m;
        m.U8(mgr->CurrentRequest());
        // Each entry is the id's low and high word, a flags word, the sender, the subject and two
        // times. Here the times lie two hours before and 29 days after the fixture's clock: with
        // the clock at 100000 they are 92800 and 2605600.
        m.U32(7001)
            .U32(3)
            .U16(0x1)
            .Str("Bob")
            .Str("Welcome")
            .F64(g_mailWindowNow - 7200)
            .F64(g_mailWindowNow + 86400 * 29);
        // The flags word is repeated unchanged in CodBody, so the list entry and the body describe
        // the same kind of message. The second time is 90000 s ahead, which is 25 hours.
        m.U32(7002)
            .U32(3)
            .U16(0x2 | 0x4 | 0x400)
            .Str("Trader Joe")
            .Str("Re: Your bandage")
            .F64(g_mailWindowNow - 600)
            .F64(g_mailWindowNow + 90000);
        // An id of zero in both words stands where the next entry would begin and closes the list.
        m.U32(0).U32(0);
        Feed(3001, m);
        FrameTimer::UpdateAll(0.01f);  // the refresh hold (0 s) ends
    }
    // The body answer for the COD message. The price travels as -25 and the read window shows 25.
    // The U16(16) before the text is its length: "Pay on delivery." has 16 characters, so a
    // changed text needs a changed number.
    void CodBody() {
        MessageBuilder b;
        b.U32(7002).U32(3).U16(0x2 | 0x4 | 0x400).U32(813).U32(3).I32(-25).Str("Bandage").I32(1739).I32(1739);
        b.U32(5).U32(3).U16(1).U8(100).U8(0).U16(0).U16(16).Str("Pay on delivery.");
        Feed(3002, b);
    }
    // The inbox is created with new and no test deletes it; that is left to DestroyAllWindows in
    // TearDown. A failed build is reported with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    MailInboxWnd* OpenInbox() {
        auto* w = new MailInboxWnd;
        EXPECT_TRUE(w->Build(desktop_, nullptr));
        w->Show(true, false);
        return w;
    }
    // Calls the window's handler directly, with the button's address as the first argument, as a
    // click notification carries it. Neither the mouse nor the button's enabled state is
    // consulted, so a test that cares whether a button can be used has to check that separately.
    static void Click(GameWindow* w, Glyph* button) {
        ASSERT_NE(button, nullptr);
        GlyphMessage m{};
        m.code = GM_CLICKED;
        m.args[0] = reinterpret_cast<intptr_t>(button);
        w->OnEvent(button, GM_CLICKED, &m.source);
    }
    // Marks the row in the list box and then tells the window itself, so the window has reacted by
    // the time Select returns and the event queue need not be run.
    static void Select(MailInboxWnd* w, int32_t row) {
        ListBox::SetRowSelected(w->List(), row, 1);
        GlyphMessage m{};
        m.code = GM_LIST_SELECTION;
        m.args[0] = reinterpret_cast<intptr_t>(w->List());
        m.args[1] = row;
        w->OnEvent(w->List(), GM_LIST_SELECTION, &m.source);
    }
    // Walks the desktop's children and keeps the last message box it meets. With several boxes
    // open the result is the last in child order; with none it is null, so callers assert on it
    // before reading the text.
    Glyph* LastBox() {
        Glyph* found = nullptr;
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
            if (Glyph::IsOfClass(MessageBoxClassId, g))
                found = g;
        return found;
    }
    // The edit control breaks lines with "\r\n". Each pass erases one character at the match, the
    // '\r', so "25 chips.\r\nAre" becomes "25 chips.\nAre" and the expected texts can be written
    // with a plain '\n'.
    static std::string BoxText(Glyph* box) {
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        std::string joined = text;
        for (size_t at; (at = joined.find("\r\n")) != std::string::npos;)
            joined.erase(at, 1);
        return joined;
    }
    // The money line reads its first text, the amount in a money display (only the ones group shown for an amount
    // below 100) and its second text, left to right without overlapping.
    static void ExpectMoneyLine(MailReadWnd* read, const char* before, uint32_t amount, const char* after) {
        Glyph* first = read->Control(MailReadWnd::kMoney);
        Glyph* second = read->Control(MailReadWnd::kMoneyAfter);
        MoneyDisplay* money = read->MoneyAmount();
        ASSERT_TRUE(first && second && money);
        EXPECT_STREQ(String::GetText(first), before);
        EXPECT_STREQ(String::GetText(second), after);
        EXPECT_EQ(money->GetAmount(), amount);
        char ones[16] = "";
        Edit::GetText(money->Digits(3), ones, sizeof ones);
        // Group 3 holds the amount's last two digits, so 25 gives "25". The next group must be
        // hidden, which limits this helper to amounts below 100.
        EXPECT_EQ(std::to_string(amount % 100), ones);
        EXPECT_TRUE(Glyph::IsVisible(money->Digits(3)));
        EXPECT_FALSE(Glyph::IsVisible(money->Digits(2)));
        Glyph* box = read->Control(MailReadWnd::kMoneyAmount);
        ASSERT_EQ(box, money->Container());
        EXPECT_TRUE(Glyph::IsVisible(box));
        // Compares right edges with left edges: the first text must end at or before the money
        // box, and the box's shown part at or before the second text. ShownWidth is used rather
        // than the box's full width because hidden groups take no room in the line.
        EXPECT_LE(first->x + String::GetTextWidth(first), box->x);
        EXPECT_GT(money->ShownWidth(), 0);
        EXPECT_LE(box->x + money->ShownWidth(), second->x);
        EXPECT_EQ(first->y, second->y);
    }
    // Scans the window list and keeps the last read window in list order. The nodes store untyped
    // pointers, so each is cast to GameWindow first, and the dynamic_cast then skips windows of
    // other kinds.
    MailReadWnd* NewestReadWindow() {
        MailReadWnd* found = nullptr;
        for (V3DLISTNODE* n = GameWindow::WindowList()->head; n; n = n->next)
            if (auto* r = dynamic_cast<MailReadWnd*>(static_cast<GameWindow*>(n->data)))
                found = r;
        return found;
    }

    // Borrowed from MailMgr::Instance() and deleted through it in TearDown, so a test must not
    // delete it.
    MailMgr* mgr = nullptr;
    std::unique_ptr<msgtest::RecordingBuffer> out_;
};

// The inbox is opened before any mail traffic, so each status text checked here is the window's
// reaction to a manager event and not something read once while it was built.
TEST_F(MailWindowTest, InboxFollowsTheMailboxAndItsSelection) {
    MailInboxWnd* inbox = OpenInbox();
    Announce();
    mgr->OpenMailbox(UID{761, 1});
    EXPECT_STREQ(inbox->StatusText(), "Receiving messages...");
    Feed(3001, MessageBuilder().U8(mgr->CurrentRequest()));
    EXPECT_STREQ(inbox->StatusText(), "Received 0 messages");
    // Lets the hold on refreshing run out, as in FillBox, so that the second opening of the same
    // mailbox is a fresh request with its own answer.
    FrameTimer::UpdateAll(0.01f);
    FillBox();
    EXPECT_STREQ(inbox->StatusText(), "Received 2 messages");
    ASSERT_EQ(ListBox::GetRowCount(inbox->List()), 2);
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(inbox->Button(MailInboxWnd::kRead)));
    // The COD message: Delete's tooltip says Reject; Reply and Forward are offered.
    const int32_t cod = inbox->RowOf(mgr->FindMessage(kCod));
    // The row comes from RowOf and not from the order in which the entries were fed, so the test
    // does not depend on how the list is sorted.
    Select(inbox, cod);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(inbox->Button(MailInboxWnd::kRead)));
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(inbox->Button(MailInboxWnd::kReply)));
    // Deleting a message that still holds something asks first.
    Click(inbox, inbox->Button(MailInboxWnd::kDelete));
    Glyph* box = LastBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(BoxText(box).find("COD item"), std::string::npos);
    // Check Mail asks for the last mailbox again.
    Sent();
    Click(inbox, inbox->Button(MailInboxWnd::kCheck));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3001);
}

// The announcement arrives while the inbox is already open, so the window has to rearrange itself.
// Delete moves left by three of its own widths, the room the hidden write buttons took. It then
// touches Read on its left, and Check Mail touches Delete on its right.
TEST_F(MailWindowTest, SendingNotAllowedHidesTheWriteButtonsAndClosesTheGap) {
    MailInboxWnd* inbox = OpenInbox();
    Glyph* del = inbox->Button(MailInboxWnd::kDelete);
    Glyph* read = inbox->Button(MailInboxWnd::kRead);
    const int32_t w = Glyph::GetWidth(del);
    const int32_t before = del->x;
    Announce(0);
    EXPECT_FALSE(inbox->Button(MailInboxWnd::kWrite)->flags & GF_SHOWN);
    EXPECT_EQ(del->x, before - 3 * w);
    EXPECT_EQ(inbox->Button(MailInboxWnd::kCheck)->x, del->x + w);
    EXPECT_EQ(del->x, read->x + Glyph::GetWidth(read));
}

// Follows one message through its states: listed, text requested, body shown, item bought,
// deleted. Each step feeds the server's answer by hand, so the window can be examined between
// request and answer.
TEST_F(MailWindowTest, BuyingTheCodItemShowsItTaken) {
    MailInboxWnd* inbox = OpenInbox();
    Announce();
    FillBox();
    Select(inbox, inbox->RowOf(mgr->FindMessage(kCod)));
    Sent();
    Click(inbox, inbox->Button(MailInboxWnd::kRead));
    MailReadWnd* read = NewestReadWindow();
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->StatusText(), "Retrieving message text");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3002);
    CodBody();
    // The attached item sits in a slot of its own (not the player's: no instance id), with its tooltip on.
    ASSERT_NE(read->ItemSlotOf(), nullptr);
    const ItemSlot& shown = read->ItemSlotOf()->slot;
    EXPECT_EQ(shown.record.itemId, 0);
    EXPECT_EQ(shown.record.baseId, 1739);
    EXPECT_STREQ(shown.record.name, "Bandage");
    EXPECT_NE(shown.icon, nullptr);
    EXPECT_TRUE(shown.tooltipsEnabled);
    EXPECT_EQ(read->Control(MailReadWnd::kItem), read->ItemSlotOf()->frame);
    ASSERT_NE(read->Control(MailReadWnd::kTakeItem), nullptr);
    ExpectMoneyLine(read, "You must pay ", 25, " to take the item in this message.");
    // Buy Item asks, Yes sends 3005; the answer shows the item taken.
    Click(read, read->Control(MailReadWnd::kTakeItem));
    Glyph* box = LastBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), "Taking this item costs 25 chips.\nAre you sure?");
    // Yes, as the box's button reports it.
    GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[2]));
    // The box gets the button's message first, then the event queue is run, so that an answer the
    // box posts rather than sends has also reached the read window before the sent packets are
    // examined.
    Glyph::SendMessage(box, &yes);
    Desktop::ProcessEvents();
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3005);
    EXPECT_EQ(sent[0].second, (MessageBuilder().U32(7002).U32(3).Data()));
    // The answer repeats the message's id and ends with a result code. With code 0 the window
    // marks the item as taken, hides Buy Item and rewords the money line, which keeps the amount
    // of 25.
    Feed(3005, MessageBuilder().U32(7002).U32(3).U8(0));
    EXPECT_STREQ(String::GetText(read->Control(MailReadWnd::kItemStatus)), "(Item has been taken)");
    EXPECT_STREQ(read->StatusText(), "Item taken");
    EXPECT_FALSE(read->Control(MailReadWnd::kTakeItem)->flags & GF_SHOWN);
    ExpectMoneyLine(read, "You have paid ", 25, " for the item that was in this message.");
    // Deleted elsewhere: the window says so once the list is whole again.
    mgr->DeleteMessage(kCod);
    // The message is removed from the manager and then the mailbox is listed again with no
    // entries. The read window reports the deletion when the finished list no longer contains its
    // message.
    mgr->OpenMailbox(UID{761, 1});
    Feed(3001, MessageBuilder().U8(mgr->CurrentRequest()).U32(0).U32(0));
    EXPECT_STREQ(read->StatusText(), "This message has been deleted.");
}

// Runs the kept write window through a whole send: refused without a recipient, quoted, refused
// for lack of chips, accepted, then closed and reset. The quote's cost is needed for the money
// check that follows it.
TEST_F(MailWindowTest, WriteWindowQuotesChecksAndSends) {
    MailInboxWnd* inbox = OpenInbox();
    Announce();
    Sent();
    Click(inbox, inbox->Button(MailInboxWnd::kWrite));
    MailWriteWnd* write = inbox->KeptWriteWindow();
    ASSERT_NE(write, nullptr);
    ASSERT_TRUE(write->FormBuilt());
    // Without a recipient nothing is sent.
    Click(write, write->Control(MailWriteWnd::kSend));
    EXPECT_STREQ(write->StatusText(), "Please enter a recipient name");
    write->SetToText("Bob");
    write->SetSubjectText("Thanks");
    write->SetBodyText("hi");
    // "Chips" picked in the money mode's drop-down shows the money entry.
    Glyph* modes = SimpleCombobox::GetListBox(write->Control(MailWriteWnd::kMoneyMode));
    // Row 1 is "Chips". The selection reaches the write window through the event queue, so the
    // money entry is looked at after ProcessEvents.
    ListBox::SetRowSelected(modes, 1, 1);
    Desktop::ProcessEvents();
    ASSERT_NE(write->MoneyEntry(), nullptr);
    EXPECT_TRUE(write->MoneyEntry()->Container()->flags & GF_SHOWN);
    write->SetMoney(MailWriteWnd::kMoneyChips, 100);
    // The quote goes out 1.5 s after the last change; its answer shows the cost.
    FrameTimer::UpdateAll(1.4f);
    EXPECT_TRUE(Sent().empty());
    // Together with the 1.4 s before it this makes 1.6 s since SetMoney, past the 1.5 s wait. The
    // pair of steps pins the delay from both sides.
    FrameTimer::UpdateAll(0.2f);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3007);
    EXPECT_EQ(sent[0].second, (MessageBuilder().U8(mgr->RequestCounter()).U8(1).I32(100).Data()));
    // The answer carries the counter of the quote just sent, which ties the cost of 11 to that
    // request.
    Feed(3007, MessageBuilder().U8(mgr->RequestCounter()).I32(11));
    EXPECT_EQ(write->ShownShippingCost(), 11u);
    // Too little money for the cost: refused.
    g_mailChips = 5;
    Click(write, write->Control(MailWriteWnd::kSend));
    EXPECT_STREQ(write->StatusText(), "You do not have enough chips to send this message");
    // Sending 100 chips at a cost of 11 takes 111. The 5 chips of the refused try are too few and
    // 1000 are enough, and the same form is sent again without being filled in anew.
    g_mailChips = 1000;
    Click(write, write->Control(MailWriteWnd::kSend));
    EXPECT_STREQ(write->StatusText(), "Message has been sent to the server");
    EXPECT_TRUE(write->Locked());
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3008);
    MessageBuilder expected;
    // The U16(2) is the length of the body "hi", and the U8(1) before "Bob" is the number of
    // recipients. The two zero words after the name stand where an attached item would be named.
    expected.U8(mgr->RequestCounter()).U8(1).I32(100).Str("Thanks").U16(2).U8(1).Str("Bob").U32(0).U32(0).Str("hi");
    EXPECT_EQ(sent[0].second, expected.Data());
    Feed(3008, MessageBuilder().U8(mgr->RequestCounter()).U8(0));
    EXPECT_STREQ(write->StatusText(), "Message is being sent");
    // The kept window closes a second later, and is reset for the next message.
    FrameTimer::UpdateAll(1.1f);
    // Closing hides the kept window and does not destroy it: the inbox still returns the same
    // pointer, now with an empty status. The recipient is remembered at the end of a successful
    // send.
    EXPECT_FALSE(GameWindow::IsVisible(write));
    EXPECT_EQ(inbox->KeptWriteWindow(), write);
    EXPECT_STREQ(write->StatusText(), "");
    EXPECT_EQ(mgr->RecentRecipients(), (std::vector<std::string>{"Bob"}));
}

TEST_F(MailWindowTest, ToDropDownOffersFriendsRecentRecipientsAndGuildMembers) {
    Announce();
    // The hook reports names one at a time through the add callback. The context pointer is the
    // caller's own and has to be passed back unchanged.
    MailWindowLinks().friendNames = [](void* context, void (*add)(void*, const char*)) { add(context, "Cleo"); };
    EconomyLinks().guildRosterNames = [](void* context, void (*add)(void*, const char*)) {
        add(context, "Dax");
        add(context, "Cleo");  // a friend in the guild is offered once
    };
    mgr->AddRecentRecipient("Bob");
    auto* write = new MailWriteWnd(desktop_, nullptr, MailWriteWnd::kModeNew, true);
    ASSERT_TRUE(write->FormBuilt());
    Glyph* toList = write->Control(MailWriteWnd::kToList);
    ASSERT_NE(toList, nullptr);
    // The arrow opens the list, filled in order: friends, recent recipients, the guild's members.
    GlyphMessage open = MakeMessage(GM_CLICKED, 0, GlyphArg(Combobox::GetButton(toList)));
    Glyph::SendMessage(toList, &open);
    Glyph* list = Combobox::GetListBox(toList);
    // Four names are offered, "Cleo" twice, so three rows remain. She keeps her place among the
    // friends, the group filled first.
    ASSERT_EQ(ListBox::GetRowCount(list), 3);
    const char* expected[] = {"Cleo", "Bob", "Dax"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(String::GetText(ListBox::GetFirstCell(list, i)), expected[i]) << i;
    // A pick writes the name into the To box, which becomes the recipient.
    ListBox::SetRowSelected(list, 2, 1);
    Desktop::ProcessEvents();
    // Copies the form's fields into the message. The pick itself changes the To box, so the
    // recipients are read after this call.
    write->CollectForm();
    ASSERT_EQ(write->Message()->recipients.size(), 1u);
    EXPECT_STREQ(write->Message()->recipients[0].name, "Dax");
    // The fixture's own TearDown resets MailWindowLinks and UiShell but not this table, so the
    // roster hook is removed here before it can reach another test.
    EconomyLinks() = EconomyLinkTable{};
    write->Close();
}

TEST_F(MailWindowTest, AReplyHidesTheToDropDown) {
    Announce();
    FillBox();
    MailMessage* welcome = mgr->FindMessage(7001 | (uint64_t(3) << 32));
    ASSERT_NE(welcome, nullptr);
    auto* write = new MailWriteWnd(desktop_, welcome, MailWriteWnd::kModeReply, true);
    ASSERT_TRUE(write != nullptr);
    if (!write->FormBuilt()) {  // the reply waits for the source's body
        MessageBuilder b;
        // The welcome message has no item, so the text's length and the text follow straight after
        // the amount, without the item fields that CodBody sends.
        b.U32(7001).U32(3).U16(0x1).U32(0).U32(0).I32(0).U16(2).Str("hi");
        Feed(3002, b);
    }
    ASSERT_TRUE(write->FormBuilt());
    EXPECT_FALSE(Combobox::GetButton(write->Control(MailWriteWnd::kToList))->flags & GF_SHOWN);
    write->Close();
}

TEST_F(MailWindowTest, AttachedItemRulesAndAMovedItem) {
    Announce();
    auto* write = new MailWriteWnd(desktop_, nullptr, MailWriteWnd::kModeNew, true);
    ASSERT_TRUE(write->FormBuilt());
    ItemRecord locked(9, 1739);
    // This bit alone makes the item unmailable: the bandage below has the same base id, 1739,
    // leaves its properties unset and is accepted.
    locked.properties = 0x8;
    write->AttachItem(locked, 3);
    EXPECT_STREQ(write->StatusText(), "That item can not be mailed");
    EXPECT_EQ(write->Message()->outgoingItem, 0u);
    ItemRecord bandage(10, 1739);
    bandage.modelId = 1739;
    bandage.count = 2;
    std::strcpy(bandage.name, "Bandage");
    write->AttachItem(bandage, 3);
    EXPECT_EQ(write->Message()->outgoingItem, 10u);
    EXPECT_TRUE(write->Control(MailWriteWnd::kRemoveItem)->flags & GF_SHOWN);
    // The pack slot now holds something else: the send is refused.
    ItemRecord other(11, 1400);
    // The hook ignores the slot number and returns this record for whichever slot is asked about.
    // Its item id 11 differs from the attached 10, which is how the window notices the move.
    g_mailPackItem = &other;
    write->SetToText("Bob");
    write->Send();
    EXPECT_STREQ(write->StatusText(), "The attached item has been moved");
    // A COD of 0 with the item asks first.
    g_mailPackItem = &bandage;
    write->SetMoney(MailWriteWnd::kMoneyCOD, 0);
    write->Send();
    Glyph* box = LastBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(BoxText(box).find("Send it anyway?"), std::string::npos);
    // Removing the item while the question is still open clears the attachment in the message at
    // once.
    Click(write, write->Control(MailWriteWnd::kRemoveItem));
    EXPECT_EQ(write->Message()->outgoingItem, 0u);
}

// ---- Texts the windows share ----

TEST(MailWindowTextTest, StatusRecipientsPrefixesAndSendTexts) {
    EXPECT_EQ(MailboxStateText(kMailboxComplete, 0), "Received 0 messages");
    EXPECT_EQ(MailboxStateText(kMailboxComplete, 1), "Received 1 message");
    EXPECT_EQ(MailboxStateText(kMailboxReceiving, 3), "Received 3 messages...");
    EXPECT_EQ(MailboxStateText(kMailboxTooFar, 0), "You are too far from the mailbox");

    MailMessage* m = new MailMessage;
    ParseRecipients("Ann, Bob;;Cid\nDan", m);
    // Commas, semicolons and line breaks separate names. The space before "Bob" is trimmed and the
    // empty part between the two semicolons is dropped, so four separators give three names.
    ASSERT_EQ(m->recipients.size(), 3u);
    EXPECT_STREQ(m->recipients[0].name, "Ann");
    EXPECT_STREQ(m->recipients[1].name, "Bob");
    EXPECT_STREQ(m->recipients[2].name, "Cid");
    // Only flagged names are listed. Two are joined by "and"; with the third flagged below, a
    // comma stands between the first two and "and" before the last.
    m->recipients[0].invalid = m->recipients[2].invalid = 1;
    m->sendStatus = kMailSendInvalidNames;
    EXPECT_EQ(SendStatusText(m), "Ann and Cid are not valid names");
    m->recipients[1].invalid = 1;
    EXPECT_EQ(SendStatusText(m), "Ann, Bob and Cid are not valid names");
    m->Release();

    // Mode 1 forwards and mode 0 replies. A subject that already has the prefix of its own mode,
    // in whatever case, is left alone, while a reply to "FW: x" still gains "RE:" because the
    // other prefix does not count.
    const struct {
        const char* subject;
        int mode;
        const char* quoted;
    } rows[] = {{"Hello", 1, "FW:Hello"}, {"fW: Hello", 1, "fW: Hello"}, {"Hello", 0, "RE:Hello"},
                {"re:x", 0, "re:x"}, {"FW: x", 0, "RE:FW: x"}};
    for (const auto& r : rows)
        EXPECT_EQ(QuotedSubject(r.subject, r.mode), r.quoted) << r.subject;
    EXPECT_EQ(SendCodeText(kMailTooManyRecipients, 1),
              "Message not sent - You can only send a message to 1 person at a time");
    EXPECT_EQ(SendCodeText(kMailTooManyRecipients, 5),
              "Message not sent - You can only send a message to 5 people at a time");
}

TEST(MailWindowTextTest, MoneyLineAroundTheAmount) {
    const struct {
        uint32_t flags;
        const char* before;
        uint32_t amount;
        const char* after;
    } rows[] = {
        {kMailHasCredits, "There is ", 50, " with this message."},
        {kMailHasCredits | kMailMoneyDone, "You have taken ", 50, " from this message."},
        {kMailHasCOD | kMailHasItem, "You must pay ", 25, " to take the item in this message."},
        {kMailHasCOD | kMailMoneyDone, "You have paid ", 25, " for the item that was in this message."},
        {kMailHasItem, "", 0, ""},
    };
    for (const auto& r : rows) {
        MailMessage* m = new MailMessage;
        m->flags = r.flags;
        // Both amounts are set for each row, so the flags alone decide which one the line shows;
        // the row with just an item must show neither.
        m->credits = 50;
        m->codPrice = 25;
        const MoneyLineParts p = MoneyLineText(m);
        EXPECT_EQ(p.before, r.before) << r.flags;
        EXPECT_EQ(p.amount, r.amount) << r.flags;
        EXPECT_EQ(p.after, r.after) << r.flags;
        m->Release();
    }
    // A negative amount from the server shows as none.
    MailMessage* m = new MailMessage;
    m->flags = kMailHasCredits;
    m->credits = -5;
    // The result is unsigned. Converted directly, -5 would become 4294967291, so the value has to
    // be cut to 0 before the conversion.
    EXPECT_EQ(MoneyLineText(m).amount, 0u);
    m->Release();
}

}  // namespace
