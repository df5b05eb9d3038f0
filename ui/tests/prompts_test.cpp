// The prompt window, the popups, the menus and the questions as a player meets them: typed, clicked and answered in
// the game windows, with the requests checked byte for byte on the game connection.
#include <map>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "core/frame_timer.h"
#include "core/list.h"
#include "game/entities/world_object.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/popup_menu.h"
#include "ui/known_actions.h"
#include "ui/prompt_wnd.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

// The two halves differ, so a request that writes them swapped fails the byte comparison.
const UID kPromptObject{0x31u, 0x32u};

// The strings of the program's table that the questions use.
const std::map<int32_t, std::string> kStrings = {
    {8, "This item can not be destroyed"},
    {105, "Destroy"},
    {1001, "You have suffered fatal injuries.\nClick OK to go to the nearest regen chamber."},
    {1002, "Are you sure you want to %s the following item:"},
    {1043, "Salvage"},
    {1081, "Clear all augmentations from "},
    {1082, "The AP spent will not be refunded."},
};

// Starts a body with the low half first, eight bytes in all. A case appends the remaining fields
// to the returned builder before handing it to Expect.
MessageBuilder UidOf(const UID& uid) {
    return MessageBuilder().U32(uid.low).U32(uid.high);
}

// Adds to the request fixture a string table and helpers that act through glyph messages, so a
// case goes through the same handlers as a player's input. The helpers read results back from the
// controls, and the requests are checked by the scripted server.
class PromptsTest : public reqtest::RequestWindowTest {
protected:
    // The base runs first because it starts the connection and the UI manager. The string link has
    // to be set again for each case, since GameRig::Stop replaces UiShell() with a fresh
    // UiShellLinks. An id outside kStrings yields null.
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        UiShell().stringResource = [](int32_t id) -> const char* {
            auto it = kStrings.find(id);
            return it == kStrings.end() ? nullptr : it->second.c_str();
        };
    }
    // The popups go first, while the UI manager and the desktop still exist; the base then deletes
    // the manager and takes the window fixture down.
    void TearDown() override {
        DestroyUiPopups();
        reqtest::RequestWindowTest::TearDown();
    }
    // Sends one GM_CHARACTER per character to the Edit inside the box, not MLEdit::SetText, so
    // filters and Enter handling take part: "a1B" typed into the rename box leaves "aB". The
    // uint8_t cast keeps characters above 0x7F from becoming negative arguments.
    static void Type(Glyph* box, const std::string& text) {
        Glyph* edit = MLEdit::GetEdit(box);
        for (char c : text) {
            GlyphMessage m = MakeMessage(GM_CHARACTER, 0, 0, uint8_t(c));
            Glyph::SendMessage(edit, &m);
        }
    }
    // Gives the parent the notification a pressed button would cause. The button's enabled flag is
    // not consulted here, so a case that cares about it must check GF_ENABLED itself.
    static void Click(Glyph* parent, Glyph* button) {
        GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        Glyph::SendMessage(parent, &click);
    }
    static std::string Text(Glyph* box) {
        char text[256] = "";
        MLEdit::GetText(box, text, sizeof text);
        return text;
    }
    // The newest message box on the desktop.
    Glyph* LastBox() {
        Glyph* found = nullptr;
        // Walks the desktop's children until GetChild returns null and keeps the last match, so
        // "newest" means last in child order. With no box open the result is null.
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
            if (Glyph::IsOfClass(MessageBoxClassId, g))
                found = g;
        return found;
    }
    static std::string BoxText(Glyph* box) {
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        std::string joined = text;  // lines come back joined with CR LF
        // Each pass removes one CR and keeps its LF, so "a\r\nb" becomes "a\nb" and the loop ends
        // when no pair is left. The expected texts can then be written with plain \n.
        for (size_t at; (at = joined.find("\r\n")) != std::string::npos;)
            joined.erase(at, 1);
        return joined;
    }
    // The index selects a slot of the box's button array: in these cases 2 is Yes, 3 is No and 0
    // is the OK of the regen prompt. Desktop events are processed before returning, so the next
    // line of the case can check the outcome.
    void Answer(Glyph* box, int button) {
        Click(box, MessageBox::Data(box)->buttons[button]);
        Desktop::ProcessEvents();
    }
    // "text|command" per item, with "|off" for a disabled one.
    static std::vector<std::string> MenuRows() {
        std::vector<std::string> rows;
        Glyph* menu = PopupMenu::Current();
        for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i) {
            Glyph* item = Menu::GetItem(menu, i);
            Glyph* content = MenuItem::GetContent(item);
            // An item without content or text reads as "-", which is how the separator above
            // Profile comes out as "-|0". The disabled mark is taken from the content glyph's
            // flags, not from the item's.
            std::string row = content && String::GetText(content) ? String::GetText(content) : "-";
            row += "|" + std::to_string(item->controlId);
            if (content && !(content->flags & GF_ENABLED))
                row += "|off";
            rows.push_back(row);
        }
        return rows;
    }
};

// One window is set up twice, with and without a second label, to show that Setup recomputes the
// whole layout. Without the label the client is 60 lower in height (175 to 115) and the buttons
// move up by the same 60 (145 to 85), staying 30 above the bottom edge.
TEST_F(PromptsTest, PromptWindowLaysOutByItsSecondLabel) {
    PromptWnd* w = GetPromptWnd(ui.get());
    ASSERT_NE(w, nullptr);
    // A second request for the prompt returns the same window, so the pointer w stays good for
    // every later Setup.
    EXPECT_EQ(GetPromptWnd(ui.get()), w);
    int32_t width = 0, height = 0;
    PromptWnd::Setup("Email or phone number:", w, kPromptObject, 65540, "Message:", 200);
    Frame::GetClientSize(w->glyph, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 175);
    EXPECT_EQ(w->Control(PromptWnd::kSubmit)->y, 145);
    EXPECT_EQ(w->Control(PromptWnd::kSubmit)->x, 10);
    EXPECT_EQ(w->Control(PromptWnd::kCancel)->x, 110);
    EXPECT_TRUE(w->Control(PromptWnd::kSecondEntry)->flags & GF_SHOWN);
    PromptWnd::Setup(nullptr, w, kPromptObject, 3, nullptr, 320);
    Frame::GetClientSize(w->glyph, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 115);
    EXPECT_EQ(w->Control(PromptWnd::kSubmit)->y, 85);
    // The buttons stay centred: the client grew from 200 to 320, and half of that 120 moves Submit
    // from 10 to 70. The entry spans the client less 10 on each side, 320 - 20 = 300.
    EXPECT_EQ(w->Control(PromptWnd::kSubmit)->x, 70);
    EXPECT_EQ(w->Control(PromptWnd::kCode)->width, 300);
    EXPECT_FALSE(w->Control(PromptWnd::kSecondEntry)->flags & GF_SHOWN);
    // Setup leaves the keyboard focus in the code entry's inner Edit, so the player can type
    // without clicking first.
    EXPECT_EQ(Desktop::GetFocus(desktop_), MLEdit::GetEdit(w->Control(PromptWnd::kCode)));
    // The focus tests: an Edit, inside a text-entry control.
    EXPECT_TRUE(IsEditFocused());
    EXPECT_TRUE(IsTextInputFocused());
    Desktop::SetFocus(desktop_, w->Control(PromptWnd::kSubmit));
    EXPECT_FALSE(IsEditFocused());
    EXPECT_FALSE(IsTextInputFocused());
    // Registration fills the service link through which other code asks the same focus question.
    // The second entry is still hidden from the last Setup, so the answer depends on the focus
    // alone and not on visibility.
    RegisterUiRequestServices();
    Desktop::SetFocus(desktop_, MLEdit::GetEdit(w->Control(PromptWnd::kSecondEntry)));
    EXPECT_TRUE(Services().isTextInputFocused());
}

// Three uses of the one prompt window: a lock code, which closes it once sent; the rename, which
// keeps it open and blocks resubmitting for a time; and a photo number, handled without a request.
// The local player's name is "Abe", from the fixture's PlayerLink.
TEST_F(PromptsTest, LockCodeGoesOutOnEnterAndTheRenameWaitsThreeSeconds) {
    // A lock code typed and entered with Enter: sent with the code, the prompt closes.
    ShowTextPrompt(ui.get(), kPromptObject, 7, nullptr, nullptr);
    PromptWnd* w = GetPromptWnd(ui.get());
    ASSERT_TRUE(GameWindow::IsVisible(w));
    Type(w->Control(PromptWnd::kCode), "1234");
    EXPECT_EQ(Text(w->Control(PromptWnd::kCode)), "1234");
    {
        // The capture lives only in this block, around the Enter that sends the code. The log
        // level is not restored at the closing brace; GameRig::Stop puts the previous one back.
        nettest::DebugCapture log;
        LogSetLevel(12);
        Type(w->Control(PromptWnd::kCode), "\r");
        // The code never reaches the log.
        EXPECT_EQ(log.Count("Password='[redacted]'"), 1);
        EXPECT_EQ(log.Count("1234"), 0);
    }
    MessageBuilder code = UidOf(kPromptObject);
    // Expect may follow the sending because the server is only stepped inside RunScript. The body
    // is the object's UID, the number 7 given to the prompt, a byte 1 and the typed code.
    server.Expect(2137, code.U16(7).U8(1).Str("1234"));
    ASSERT_TRUE(RunScript()) << server.Failure();
    EXPECT_FALSE(GameWindow::IsVisible(w));

    // The rename: letters only, at least three, not the current name in another case.
    ShowRenamePrompt(ui.get());
    Glyph* box = w->Control(PromptWnd::kCode);
    Glyph* submit = w->Control(PromptWnd::kSubmit);
    EXPECT_FALSE(submit->flags & GF_ENABLED);
    // The digit is dropped, which leaves two letters, one short of the minimum, so Submit stays
    // disabled. The "e" that follows makes three and enables it.
    Type(box, "a1B");
    EXPECT_EQ(Text(box), "aB");
    EXPECT_FALSE(submit->flags & GF_ENABLED);
    Type(box, "e");
    EXPECT_TRUE(submit->flags & GF_ENABLED);
    Click(w->client, submit);  // "aBe" is the player's own name: refused, nothing sent
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_EQ(Text(box), "aBe");
    MLEdit::SetText(box, "");
    Type(box, "Zora");
    Click(w->client, submit);
    server.Expect(2135, MessageBuilder().U32(0x10).Str("Zora"));
    ASSERT_TRUE(RunScript()) << server.Failure();
    // Unlike the lock code, a sent rename leaves the prompt open with Submit disabled until the
    // resubmit timer runs out.
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_FALSE(submit->flags & GF_ENABLED);
    // The steps add up: 2.9 seconds is still inside the wait, and 0.2 more makes 3.1 and passes
    // the three seconds. The timer pointer is null after it fires, so nothing refers to a finished
    // timer.
    FrameTimer::UpdateAll(2.9f);
    EXPECT_FALSE(submit->flags & GF_ENABLED);
    FrameTimer::UpdateAll(0.2f);
    EXPECT_TRUE(submit->flags & GF_ENABLED);
    EXPECT_EQ(w->resubmitTimer, nullptr);

    // A photo number names the picture "photo004" in the screenshots folder.
    nettest::DebugCapture log;
    LogSetLevel(12);
    // 65540 is 65536 + 4, and the 4 becomes the three-digit "004" in the file name. The call
    // returns true even though the picture is not found.
    EXPECT_TRUE(OnTextPromptOk(&kPromptObject, 65540, "bob", "hi"));
    EXPECT_EQ(log.Count("Pic not found: screenshots\\photo004.jpg"), 1);
    // Cancel closes.
    ShowTextPrompt(ui.get(), kPromptObject, 7, "Code?", nullptr);
    Click(w->client, w->Control(PromptWnd::kCancel));
    EXPECT_FALSE(GameWindow::IsVisible(w));
}

// One popup serves both windows: the pointer taken after the first showing is used again after the
// second. What changes is which controls are shown, where they sit and the client height, 77 for
// the first window and 84 for the plain one.
TEST_F(PromptsTest, WindowOptionsPopupFitsTheWindowsFlags) {
    gwtest::TestWindow* frameless = Build(0x200 | 0x2000, 50, 50, 100, 100, "A");
    gwtest::TestWindow* plain = Build(0, 60, 60, 100, 100, "B");
    plain->frameAlpha = 128;
    PlayerLink().aiming = [] { return true; };
    ShowWindowOptionsPopup(ui.get(), plain, 10, 10);
    EXPECT_EQ(WindowOptionsPopup(), nullptr);  // nothing while aiming
    // The link must be cleared again, or the following calls would show nothing either.
    PlayerLink().aiming = nullptr;

    // The requested x is negative on purpose: the popup has to be moved back so that its left edge
    // is not off the desktop.
    ShowWindowOptionsPopup(ui.get(), frameless, -20, 30);
    GameWindow* popup = WindowOptionsPopup();
    ASSERT_NE(popup, nullptr);
    int32_t width = 0, height = 0;
    Frame::GetClientSize(popup->glyph, &width, &height);
    EXPECT_EQ(width, 140);
    EXPECT_EQ(height, 77);
    EXPECT_TRUE(GameWindow::IsVisible(popup));
    EXPECT_GE(popup->glyph->x, 0);
    auto control = [&](int32_t id) { return Glyph::FindChildById(popup->client, id); };
    EXPECT_FALSE(Glyph::IsVisible(control(1)));
    EXPECT_TRUE(Glyph::IsVisible(control(2)));
    EXPECT_TRUE(Glyph::IsVisible(control(7)));
    EXPECT_EQ(control(2)->y, 24);  // moved up by the hidden frame controls

    ShowWindowOptionsPopup(ui.get(), plain, 10, 10);
    Frame::GetClientSize(popup->glyph, &width, &height);
    EXPECT_EQ(height, 84);
    char text[16] = "";
    Edit::GetText(control(3), text, sizeof text);
    // The frame alpha set above is 128 out of 255, which is 50.2 percent and shows as "50%".
    EXPECT_STREQ(text, "50%");
    EXPECT_FALSE(Glyph::IsVisible(control(7)));
    // Moving the window-opacity slider changes the window.
    ScrollBar::SetValue(control(2), 40);
    GlyphMessage moved = MakeMessage(GM_SCROLL_VALUE, 0, GlyphArg(control(2)));
    Glyph::SendMessage(popup->client, &moved);
    EXPECT_EQ(plain->contentAlpha, 102);
}

// The splitStack links of the next two cases record their call here. The values outlive a case, so
// one that expects no split must clear them first.
void* g_splitItem = nullptr;
int32_t g_splitCount = 0;

TEST_F(PromptsTest, SplitStackSpinnerFollowsTheDataVersion) {
    int item = 0, other = 0;
    ShowSplitStackDialog(ui.get(), &item, 1, 10, 10);
    EXPECT_EQ(SplitStackPopup(), nullptr);  // a stack of one cannot be split

    // Below version 22 the range stops at 255 even for a stack of 300. From 22 on it reaches 299,
    // one less than the stack, so at least one item stays behind.
    SetVersion(21);
    ShowSplitStackDialog(ui.get(), &item, 300, 10, 10);
    GameWindow* popup = SplitStackPopup();
    ASSERT_NE(popup, nullptr);
    Glyph* spinner = Glyph::FindChildById(popup->client, 1);
    float low = 0, high = 0;
    Spinner::GetRange(spinner, &low, &high);
    EXPECT_EQ(low, 1.0f);
    EXPECT_EQ(high, 255.0f);
    SetVersion(22);
    // 100 is neither the starting value nor a limit of the range, so finding it after the next
    // showing proves that the value was kept and not set again.
    Spinner::SetValue(spinner, 100);
    ShowSplitStackDialog(ui.get(), &item, 300, 10, 10);
    Spinner::GetRange(spinner, &low, &high);
    EXPECT_EQ(high, 299.0f);
    EXPECT_EQ(Spinner::GetValue(spinner), 100.0f);  // the same item keeps its value
    ShowSplitStackDialog(ui.get(), &other, 300, 10, 10);
    EXPECT_EQ(Spinner::GetValue(spinner), 1.0f);  // another item starts at 1

    UiRequestLink().splitStack = [](void* record, int32_t quantity) {
        g_splitItem = record;
        g_splitCount = quantity;
    };
    Spinner::SetValue(spinner, 12);
    Glyph* field = MLEdit::GetEdit(Spinner::Data(spinner)->field);
    EXPECT_EQ(Desktop::GetFocus(desktop_), field);
    // The submit goes straight to the popup's client with the field's Edit as its source and Enter
    // as the character. The record handed to the link is the item shown last, not the first one.
    GlyphMessage submit = MakeMessage(GM_SUBMIT, 0, GlyphArg(field), '\r');
    Glyph::SendMessage(popup->client, &submit);
    EXPECT_EQ(g_splitItem, &other);
    EXPECT_EQ(g_splitCount, 12);
    EXPECT_FALSE(GameWindow::IsVisible(popup));
}

// Here the submit message is sent to the Edit itself and has to pass up through the spinner to the
// popup. This checks that the spinner takes over the typed text before the split reads its value,
// and that the character tells Enter from a loss of focus.
TEST_F(PromptsTest, EnterTypedInTheSplitFieldSplitsTheTypedQuantityAndLeavingItDoesNot) {
    int item = 0;
    SetVersion(22);
    g_splitItem = nullptr;
    g_splitCount = 0;
    UiRequestLink().splitStack = [](void* record, int32_t quantity) {
        g_splitItem = record;
        g_splitCount = quantity;
    };
    ShowSplitStackDialog(ui.get(), &item, 10, 10, 10);
    GameWindow* popup = SplitStackPopup();
    ASSERT_NE(popup, nullptr);
    Glyph* spinner = Glyph::FindChildById(popup->client, 1);
    Glyph* field = Spinner::Data(spinner)->field;
    Glyph* edit = MLEdit::GetEdit(field);
    ASSERT_NE(edit, nullptr);
    // SetText changes only what the field shows; the spinner's value becomes 4 through the commit
    // message sent below.
    MLEdit::SetText(field, "4");
    // The field commits on losing the focus (character 0): the value is kept, nothing is split.
    GlyphMessage left = MakeMessage(GM_SUBMIT, 0, GlyphArg(edit), 0);
    Glyph::SendMessage(edit, &left);
    EXPECT_EQ(Spinner::GetValue(spinner), 4.0f);
    EXPECT_EQ(g_splitItem, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(popup));
    // Enter, as the field's Edit sends it to itself: the typed quantity is split and the popup hides.
    MLEdit::SetText(field, "3");
    GlyphMessage enter = MakeMessage(GM_SUBMIT, 0, GlyphArg(edit), '\r');
    Glyph::SendMessage(edit, &enter);
    EXPECT_EQ(g_splitItem, &item);
    EXPECT_EQ(g_splitCount, 3);
    EXPECT_FALSE(GameWindow::IsVisible(popup));
}

// The objectMenuInfo link reads these two on each call, so the menu case can change what the
// object reports without installing the link again.
bool g_pickable = false;
uint32_t g_useFlags = 0;

// Each menu is checked twice over: the rows it lists under different link answers, then the
// requests its commands send. The command handlers are called directly, so they do not depend on
// an open menu or on a row being enabled.
TEST_F(PromptsTest, MenusListTheirCommandsAndRunThem) {
    g_pickable = false;  // what an earlier run of the case left
    g_useFlags = 0;
    // Characters: none for non-players, the null or own character.
    Actor npc(UID{5, 0xA0000000u}, 7);
    Actor stranger(UID{5, 0x100}, 1);
    stranger.SetName("Bob");
    EXPECT_FALSE(ShowCharacterMenu(ui.get(), &npc, 10, 10));
    EXPECT_FALSE(ShowCharacterMenu(ui.get(), nullptr, 10, 10));
    EXPECT_FALSE(ShowCharacterMenu(ui.get(), player.get(), 10, 10));
    // Bob is put on the ignore list first, so Add to Ignore appears disabled in both listings
    // below. Being dead disables Trade, and group state 4 offers the raid invitation where state 0
    // offers the team one.
    V3D_ListAddTail(ui->ignores, "Bob", 0, nullptr);
    PlayerLink().groupState = [] { return 4; };
    UiRequestLink().characterDead = [](Actor*) { return true; };
    EXPECT_TRUE(ShowCharacterMenu(ui.get(), &stranger, 10, 10));
    EXPECT_EQ(PopupMenu::CurrentKind(), 9);
    EXPECT_EQ(MenuRows(), (std::vector<std::string>{" Add to Ignore |1046|off", " Add to Friends |1044",
                                                    " Invite to Raid |1030", " Trade |1028|off"}));
    PlayerLink().groupState = [] { return 0; };
    UiRequestLink().characterDead = nullptr;
    UiRequestLink().duelAvailable = [] { return true; };
    UiShell().configValue = [](const char* key) -> const char* {
        // Only this key is answered, and its "1" adds the separator and the Profile row at the end
        // of the menu.
        return std::string(key) == "EnableProfile" ? "1" : nullptr;
    };
    EXPECT_TRUE(ShowCharacterMenu(ui.get(), &stranger, 10, 10));
    EXPECT_EQ(MenuRows(),
              (std::vector<std::string>{" Add to Ignore |1046|off", " Add to Friends |1044", " Invite to Team |1029",
                                        " Duel |1068", " Trade |1028", "-|0", " Profile |1043"}));
    ClosePopupMenu(false);

    // The character commands that are requests.
    server.Expect(301, MessageBuilder().Str("Bob").Str(""));
    server.Expect(306, MessageBuilder().Str("Bob"));
    server.Expect(2140, UidOf(stranger.uid));
    server.Expect(2051, UidOf(stranger.uid));
    // The commands run in the order of the four expected messages: 1044 sends 301, 1046 sends 306,
    // 1028 sends 2140 and 1026 sends 2051. The last id, 1999, has no message expected for it. 1046
    // still sends although its row was disabled, because the handler does not look at the row.
    OnCharacterMenuCommand(ui.get(), &stranger, 1044);
    OnCharacterMenuCommand(ui.get(), &stranger, 1046);
    OnCharacterMenuCommand(ui.get(), &stranger, 1028);
    OnCharacterMenuCommand(ui.get(), &stranger, 1026);
    OnCharacterMenuCommand(ui.get(), &stranger, 1999);
    ASSERT_TRUE(RunScript()) << server.Failure();

    // Objects: an item on the ground or something to activate.
    WorldObject box(kPromptObject, 2);
    box.SetName("Crate");
    UiRequestLink().objectMenuInfo = [](WorldObject*, ObjectMenuInfo* info) {
        info->pickableItem = g_pickable;
        info->itemId = 44;
        info->useFlags = g_useFlags;
    };
    g_pickable = true;
    EXPECT_TRUE(ShowObjectMenu(ui.get(), &box, 10, 10));
    EXPECT_EQ(PopupMenu::CurrentKind(), 10);
    EXPECT_EQ(MenuRows(), (std::vector<std::string>{" Destroy |1019", " Take |1008", " Examine |1000"}));
    g_pickable = false;
    EXPECT_TRUE(ShowObjectMenu(ui.get(), &box, 10, 10));
    EXPECT_EQ(MenuRows(), std::vector<std::string>{" Activate |1013"});
    ClosePopupMenu(false);

    // Two separate builders are needed, since each goes on to append its own fields after the UID.
    MessageBuilder trigger = UidOf(kPromptObject), locked = UidOf(kPromptObject);
    server.Expect(2018, MessageBuilder().U32(44));
    server.Expect(2021, MessageBuilder().U32(44));
    server.Expect(2026, trigger.I32(-1));
    server.Expect(2137, locked.U16(0).U8(1));
    OnObjectMenuCommand(ui.get(), &box, 1000);
    OnObjectMenuCommand(ui.get(), &box, 1008);
    OnObjectMenuCommand(ui.get(), &box, 1013);
    // With flag 0x2 the same Activate command sends 2137 with number 0, byte 1 and no code string,
    // where without flags it sent 2026. With 0x4 it opens the prompt for the object instead.
    g_useFlags = 0x2;
    OnObjectMenuCommand(ui.get(), &box, 1013);
    ASSERT_TRUE(RunScript()) << server.Failure();
    // A code lock asks for the code first.
    g_useFlags = 0x4;
    OnObjectMenuCommand(ui.get(), &box, 1013);
    PromptWnd* prompt = GetPromptWnd(ui.get());
    EXPECT_TRUE(GameWindow::IsVisible(prompt));
    EXPECT_EQ(prompt->target, kPromptObject);
    // Destroy asks, and Yes sends it for the whole stack with the ground's slot code.
    OnObjectMenuCommand(ui.get(), &box, 1019);
    Glyph* question = LastBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(BoxText(question), "Are you sure you want to destroy the following item:\nCrate");
    server.Expect(2057, MessageBuilder().U32(44).U8(255).U16(0));
    Answer(question, 2);
    ASSERT_TRUE(RunScript()) << server.Failure();
}

// The packTab link of the next case returns this as the tab's flags, so a tab can change between
// two questions.
uint32_t g_tabFlags = 0;

// Each question is checked for its text and then answered. The expected requests pile up over the
// case and one RunScript at the end compares them, so they must be listed in the order in which
// the answers send them.
TEST_F(PromptsTest, QuestionsAskFirstAndYesSends) {
    g_tabFlags = 0;  // what an earlier run of the case left
    // Texts: a stack of one and a nameless stack show no count.
    SendDestroyItem("Helm", 12, 1, 3, true, false);
    EXPECT_EQ(BoxText(LastBox()), "Are you sure you want to destroy the following item:\nHelm");
    Answer(LastBox(), 3);  // No
    // The count 5 is left out because there is no name to put it after, while the same count with
    // "Arrow" below reads "Arrow x5".
    SendDestroyItem(nullptr, 12, 5, 3, true, false);
    EXPECT_EQ(BoxText(LastBox()), "Are you sure you want to destroy the following item:\n");
    Answer(LastBox(), 3);
    SendDestroyItem("Arrow", 12, 5, 3, true, false);
    EXPECT_EQ(BoxText(LastBox()), "Are you sure you want to destroy the following item:\nArrow x5");

    // Yes on a pack tab sends slot 255 with the count; a tab that forbids destroying shows the line instead.
    UiRequestLink().packTab = [](int32_t, bool* enabled, uint32_t* flags) {
        *enabled = true;
        *flags = g_tabFlags;
        return true;
    };
    server.Expect(2057, MessageBuilder().U32(12).U8(255).U16(5));
    Answer(LastBox(), 2);
    // With 0x4 set, Yes leads to no request, so no Expect goes with this question. The line shown
    // in its place is string 8 of the table.
    g_tabFlags = 0x4;
    SendDestroyItem("Arrow", 12, 5, 3, true, false);
    Answer(LastBox(), 2);
    // An equipment code stays as it is.
    SendDestroyItem("Helm", 13, 1, 250, true, true);
    // Slot 250 goes out unchanged, unlike slot 3 above, which became 255. A stack of one is sent
    // as count 0, while the five arrows were sent as 5.
    server.Expect(2057, MessageBuilder().U32(13).U8(250).U16(0));
    Answer(LastBox(), 2);

    // Salvage runs item action 15; clearing augmentations sends 2411.
    KnownAction* salvage = AddKnownAction(ui.get(), 70, nullptr, "Salvage", "");
    // SalvageItem finds the action to run by this category and type among the known actions, so
    // the request below carries this action's id, 70, followed later by the item 14. The question
    // takes the word from string 1043 and puts it in lower case.
    salvage->category = kItemActionCategory;
    salvage->itemActionType = 15;
    SalvageItem(ui.get(), 14, "Gun", true);
    EXPECT_EQ(BoxText(LastBox()),
              "Are you sure you want to salvage the following item:\nGun\nIt will be destroyed in the process.");
    server.Expect(2107, MessageBuilder().I32(70).U8(4).U32(14).U32(0));
    Answer(LastBox(), 2);
    SendClearAugmentations(15, "Gun", true);
    EXPECT_EQ(BoxText(LastBox()), "Clear all augmentations from Gun?\nThe AP spent will not be refunded.");
    server.Expect(2411, MessageBuilder().U32(15));
    Answer(LastBox(), 2);

    // The regen prompt is shown once; OK sends the request.
    RequestRegen(ui.get(), true);
    Glyph* regen = LastBox();
    ASSERT_TRUE(HasRegenPrompt());
    // A second request while the question is open must not stack another box, so the last box is
    // still the first one. Only after OK does HasRegenPrompt turn false.
    RequestRegen(ui.get(), true);
    EXPECT_EQ(LastBox(), regen);
    EXPECT_EQ(BoxText(regen), kStrings.at(1001));
    server.Expect(2117);
    Answer(regen, 0);
    EXPECT_FALSE(HasRegenPrompt());
    ASSERT_TRUE(RunScript()) << server.Failure();
}

std::vector<UID> g_named;

// Collects the players whose names became known. The source and kind are tested before the cast
// because the event's object is read as a UID only for that event. The UID is copied out, and
// returning false is this listener's answer for every event.
class NameListener : public EventListener {
public:
    bool OnEvent(ListenerEvent*& event) override {
        if (event->source == EventSource::Ui && event->kind == kListenerEventNameKnown)
            g_named.push_back(*static_cast<const UID*>(event->object));
        return false;
    }
};

TEST_F(PromptsTest, PlayerNamesAreAskedUntilKnown) {
    g_named.clear();  // what an earlier run of the case heard
    NameListener listener;
    const UID who{0x41, 0x42};
    // An empty UID gives null at once and has no request expected for it.
    EXPECT_EQ(LookupPlayerName(ui.get(), UID{}), nullptr);
    // Two expectations for one player: a lookup that finds no name asks the server each time, so
    // the second call sends the request again.
    server.Expect(2128, UidOf(who));
    server.Expect(2128, UidOf(who));
    EXPECT_EQ(LookupPlayerName(ui.get(), who), nullptr);
    EXPECT_EQ(LookupPlayerName(ui.get(), who), nullptr);
    ASSERT_TRUE(RunScript()) << server.Failure();
    AddPlayerName(ui.get(), who, "Zed");
    EXPECT_EQ(g_named, std::vector<UID>{who});
    EXPECT_STREQ(LookupPlayerName(ui.get(), who), "Zed");
    // A null name is stored as the marker "_@@_", so later lookups return a string and not null.
    AddPlayerName(ui.get(), UID{0x43, 0}, nullptr);
    EXPECT_STREQ(LookupPlayerName(ui.get(), UID{0x43, 0}), "_@@_");
    server.Expect(304, MessageBuilder().U32(3));  // nothing else went out
    // This request serves as an end mark. Had a lookup of a known name asked the server again,
    // that message would arrive before 304 and the script would not match.
    SendIMStatus(3);
    ASSERT_TRUE(RunScript()) << server.Failure();
}

}  // namespace

namespace {

// Filled by the factories and the setup links in call order, so the comparisons at the end of the
// case check both how often and in which order things happened.
std::vector<std::string> g_made;
std::vector<std::string> g_setup;

// Every factory makes a hidden test window on the desktop and records the title it got.
GameWindow* MakeRecorded(const UiWindowRequest& request) {
    auto* w = new gwtest::TestWindow;
    WindowPlacement p;
    p.x = p.y = 10;
    p.width = p.height = 50;
    GameWindow::BuildFrame(w, Desktop::GetCurrent(), 1, 0, &p, request.title);
    // The window is left hidden, so one found visible later was shown by its opener and not by its
    // factory. A request without a title is recorded as "-".
    w->Show(false, false);
    g_made.push_back(request.title ? request.title : "-");
    return w;
}

// The factories stand in for the real windows, so the case sees only what the openers do: make a
// window at first use, set it up, and show or hide it. Each of the fifteen kinds appears once in
// g_made.
TEST_F(PromptsTest, OpenersMakeTheirWindowsOnceAndShowOrHideThem) {
    g_made.clear();
    g_setup.clear();
    const UiWin kinds[] = {UiWin::kHeadPanel,       UiWin::kUserPalette,      UiWin::kMail,
                           UiWin::kAuction,         UiWin::kGuildRanks,       UiWin::kGuildCreation,
                           UiWin::kGuildInvitation, UiWin::kDuelStatus,       UiWin::kGuildWar,
                           UiWin::kColourPreview,   UiWin::kAbilitiesTrainer, UiWin::kPet,
                           UiWin::kAchievements,    UiWin::kPetVitals,        UiWin::kCompanion};
    for (UiWin which : kinds)
        UiWindows().SetFactory(which, MakeRecorded);
    UiRequestLink().headPanelLoad = [](GameWindow*) { g_setup.push_back("head panel loaded"); };
    UiRequestLink().paletteSetNumber = [](GameWindow*, int32_t n) { g_setup.push_back("number " + std::to_string(n)); };
    UiRequestLink().paletteEmpty = [](GameWindow*) { g_setup.push_back("palette emptied"); };
    UiRequestLink().transportListMode = [](GameWindow*, int32_t mode) {
        g_setup.push_back("mode " + std::to_string(mode));
    };
    auto visible = [&](UiWin which) { return GameWindow::IsVisible(ui->Window(which)); };

    OpenHeadPanel(ui.get());
    EXPECT_TRUE(visible(UiWin::kHeadPanel));
    // The second call makes no new window but loads the panel again, so g_setup holds "head panel
    // loaded" twice against a single "Head Panel" in g_made.
    OpenHeadPanel(ui.get());  // made once
    // The palette is numbered once; shown with the connection open it asks the server for the model list.
    server.Expect(2181);
    ShowUserPalette(ui.get(), true);
    ShowUserPalette(ui.get(), false);
    EXPECT_FALSE(visible(UiWin::kUserPalette));
    ASSERT_TRUE(RunScript()) << server.Failure();
    for (void (*open)(UIMgr*) : {OpenMailWnd, OpenAuctionHouse, OpenGuildWnd, OpenCreateGuildWnd, OpenDuelStatusWnd,
                                 OpenColorPreviewWnd, OpenAbilitiesTrainerWnd})
        open(ui.get());
    for (UiWin which : {UiWin::kMail, UiWin::kAuction, UiWin::kGuildRanks, UiWin::kGuildCreation, UiWin::kDuelStatus,
                        UiWin::kColourPreview, UiWin::kAbilitiesTrainer})
        EXPECT_TRUE(visible(which));
    CreateGuildInvitationWnd(ui.get());
    EXPECT_FALSE(visible(UiWin::kGuildInvitation));
    ShowGuildWarWnd(ui.get(), true);
    EXPECT_TRUE(visible(UiWin::kGuildWar));
    OpenPetInfoWnd(ui.get());
    EXPECT_FALSE(visible(UiWin::kPet));  // made, not shown
    ToggleAchievementsWnd(ui.get());
    EXPECT_TRUE(visible(UiWin::kAchievements));
    ToggleAchievementsWnd(ui.get());
    EXPECT_FALSE(visible(UiWin::kAchievements));
    ShowPetVitals(ui.get(), true);
    EXPECT_TRUE(visible(UiWin::kPetVitals));
    ShowStable(ui.get(), true, nullptr);
    EXPECT_TRUE(visible(UiWin::kCompanion));
    // The stable and the garage share the kCompanion window, so hiding the garage hides the window
    // the stable opened. That is why g_made ends with a single "Transportation List".
    ShowGarage(ui.get(), false, nullptr);
    EXPECT_FALSE(visible(UiWin::kCompanion));

    EXPECT_EQ(g_made, (std::vector<std::string>{"Head Panel", "-", "-", "-", "-", "-", "Duel Status", "Color Preview",
                                                "Abilities Trainer", "-", "-", "Pet Info", "-", "Pet Vitals",
                                                "Transportation List"}));
    EXPECT_EQ(g_setup, (std::vector<std::string>{"head panel loaded", "head panel loaded", "number 10000",
                                                 "palette emptied", "mode 2"}));
    // GameRig::Stop does not reset the window table, so the case does it itself and the recording
    // factories do not carry over into later cases.
    UiWindows().Reset();
}

}  // namespace

namespace {

// The links supply a recipe and what the player has, and the built text is compared line by line.
// The knowledge line is listed even though knowsKnowledge answers true.
TEST_F(PromptsTest, RecipeRequirementLinesNameWhatIsMissing) {
    UiRequestLink().findRecipe = [](int32_t id, RecipeRequirement* out) {
        *out = RecipeRequirement{"Metalwork", 3, 4, 20, 900, 2};
        return id == 7;
    };
    UiRequestLink().knowsKnowledge = [](int32_t) { return true; };
    UiRequestLink().skillName = [](int32_t) -> const char* { return "Smithing"; };
    UiRequestLink().skillIndex = [](int32_t) { return 12; };
    UiRequestLink().packItemCount = [](int32_t) { return 1; };
    // skillIndex answers 12, so this attribute is the 15 in "(15/20)"; the 20 comes from the
    // recipe. In the same way "(1/2)" sets the one tool in the pack against the two required.
    player->attributes[12] = 15;
    Glyph* text = BuildRecipeRequirementText("Sword", 7);
    ASSERT_NE(text, nullptr);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < Edit::GetLineCount(text); ++i)
        lines.push_back(Edit::GetLineText(i, text));
    EXPECT_EQ(lines, (std::vector<std::string>{" Sword ", " Knowledge: Metalwork ", " Skill: Smithing (15/20) ",
                                               " Tool:  (1/2)"}));
    // The tool's name is not known yet: its template is asked for.
    server.Expect(2059, MessageBuilder().U32(0x80000000u | 900));
    ASSERT_TRUE(RunScript()) << server.Failure();
    // Recipe 8 is unknown to findRecipe, yet the same glyph comes back. The text is kept between
    // calls, so the case has to release it explicitly before the fixture goes down.
    EXPECT_EQ(BuildRecipeRequirementText("Sword", 8), text);  // one glyph, kept
    ReleaseRecipeRequirementText();
}

}  // namespace
