// Mail in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null output) against
// the demo: a click on the vitals panel's mail button opens the inbox, which shows "Received 2 messages"; the COD
// message's read window buys its item (Yes), shows "(Item has been taken)" and the 25 chips paid in coins; a message
// typed to Warden is sent, and the demo's new-mail notice adds "You have a new mail from Warden." to the chat. Inbox
// rows are clicked by their names, the money mode is picked in its drop-down by a click on its row and the amount set with
// a coin group's arrow, all as input events of the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/economy/mail_windows.h"
#include "ui/items/money_display.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 200;
constexpr uint64_t kCodId = 7002 | (uint64_t(0xA0000003u) << 32);

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The COD message's row, by its sender's name.
Glyph* CodRow() {
    return Inbox() ? RowNamed(Inbox()->List(), "Trader Joe") : nullptr;
}
Glyph* MoneyCombo() {
    return WriteWindow() ? WriteWindow()->Control(MailWriteWnd::kMoneyMode) : nullptr;
}
// The money entry's hundreds group's up arrow.
Glyph* HundredsUp() {
    MoneyDisplay* money = WriteWindow() ? WriteWindow()->MoneyEntry() : nullptr;
    const SpinnerData* d = money ? Spinner::Data(money->Digits(2)) : nullptr;
    return d ? d->upButton : nullptr;
}
std::string ItemStatus() {
    MailReadWnd* r = ReadWindow();
    Glyph* s = r ? r->Control(MailReadWnd::kItemStatus) : nullptr;
    return s && String::GetText(s) ? String::GetText(s) : "";
}
// The message box whose text holds the words, and its Yes button.
Glyph* BoxWith(const std::string& words) {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = 0, n = Glyph::GetChildCount(desktop); i < n; ++i) {
        Glyph* box = Glyph::GetChild(desktop, i);
        if (!Glyph::IsOfClass(MessageBoxClassId, box) || !Glyph::IsVisible(box))
            continue;
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        if (std::string(text).find(words) != std::string::npos)
            return box;
    }
    return nullptr;
}
Glyph* YesOf(Glyph* box) {
    return box ? Glyph::FindChildById(box, MB_YES) : nullptr;
}

std::string Diagnosis() {
    MailInboxWnd* inbox = Inbox();
    MailWriteWnd* write = WriteWindow();
    Glyph* button = MailButton();
    Glyph* under = button ? Desktop::FindGlyphAt(Resources().desktop, button->absX + button->width / 2,
                                                 button->absY + button->height / 2)
                          : nullptr;
    Glyph* combo = MoneyCombo();
    Glyph* underCombo = combo ? Desktop::FindGlyphAt(Resources().desktop, combo->absX + combo->width / 2,
                                                     combo->absY + combo->height / 2)
                              : nullptr;
    Glyph* modes = combo ? SimpleCombobox::GetListBox(combo) : nullptr;
    Glyph* chipsRow = RowNamed(modes, "Chips");
    Glyph* underRow = chipsRow ? Desktop::FindGlyphAt(Resources().desktop, chipsRow->absX + chipsRow->width / 2,
                                                      chipsRow->absY + chipsRow->height / 2)
                               : nullptr;
    Glyph* up = HundredsUp();
    char comboText[400];
    std::snprintf(
        comboText, sizeof comboText,
        " combo %d,%d %dx%d shown %d enabled %d under class %d id %d list shown %d rows %d chips row y %d "
        "under it in list %d mode %d up shown %d amount %u focus class %d",
        combo ? combo->absX : -1, combo ? combo->absY : -1, combo ? combo->width : -1, combo ? combo->height : -1,
        int(ShownGlyph(combo)), combo ? int((combo->flags & GF_ENABLED) != 0) : -1,
        underCombo ? underCombo->classId : -1, underCombo ? underCombo->controlId : -1, int(ShownGlyph(modes)),
        modes ? ListBox::GetRowCount(modes) : -1, chipsRow ? chipsRow->absY : -1,
        int(underRow && Glyph::IsDescendantOf(underRow, modes)),
        WriteWindow() && WriteWindow()->Message() ? int(WriteWindow()->Message()->flags) : -1, int(ShownGlyph(up)),
        WriteWindow() && WriteWindow()->MoneyEntry() ? WriteWindow()->MoneyEntry()->GetAmount() : 0u,
        Desktop::GetFocus(Resources().desktop) ? Desktop::GetFocus(Resources().desktop)->classId : -1);
    char text[1200];
    std::snprintf(text, sizeof text,
                  " under class %d id %d is button %d in vitals %d mail button %d,%d %dx%d shown %d state %d vitals %d inbox %s status '%s' read %d item '%s' write %d write status '%s' cost %u "
                  "box %d last demo '%s'",
                  under ? under->classId : -1, under ? under->controlId : -1, under == button,
                  under && Vitals() && Glyph::IsDescendantOf(under, Vitals()->glyph), button ? button->absX : -1, button ? button->absY : -1, button ? button->width : -1,
                  button ? button->height : -1, int(ShownGlyph(button)), int(LoginFlow().gameState),
                  Vitals() != nullptr,
                  inbox ? (GameWindow::IsVisible(inbox) ? "shown" : "hidden") : "none",
                  inbox ? inbox->StatusText() : "", ReadWindow() != nullptr, ItemStatus().c_str(), write != nullptr,
                  write ? write->StatusText() : "", write ? write->ShownShippingCost() : 0u,
                  BoxWith("Taking this item costs 25 chips.") != nullptr, g_demo.LastLine().c_str());
    return text + std::string(comboText);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {{"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }}};
    // The player clicks the vitals panel's mail button (the new-mail one when it shows).
    Append(&road, OpenTheInbox(g_demo, g_run, "Received 2 messages"));
    std::vector<Step> cod = {
        {"the COD row", [] { return CodRow() != nullptr; }, [] { Click(CodRow()); }},
        {"the COD row selected",
         [] {
             return Inbox()->GetSelectedMessage() == MailMgr::Instance()->FindMessage(kCodId) &&
                    Glyph::IsEffectivelyEnabled(Inbox()->Button(MailInboxWnd::kRead));
         },
         [] { Click(Inbox()->Button(MailInboxWnd::kRead)); }},
        {"its read window with Buy Item",
         [] { return ReadWindow() && ShownGlyph(ReadWindow()->Control(MailReadWnd::kTakeItem)) && g_run.Wait() > 3; },
         [] { Click(ReadWindow()->Control(MailReadWnd::kTakeItem)); }},
        {"the price asked", [] { return YesOf(BoxWith("Taking this item costs 25 chips.")) != nullptr; },
         [] { Click(YesOf(BoxWith("Taking this item costs 25 chips."))); }},
        {"the item taken", [] { return g_demo.Saw("mail 3005 7002") && ItemStatus() == "(Item has been taken)"; },
         [] {
             Note("3005, item taken");
             // The price paid stands in coins between the money line's two texts.
             MoneyDisplay* paid = ReadWindow()->MoneyAmount();
             if (paid && ShownGlyph(paid->Container()) && paid->GetAmount() == 25)
                 Note("paid 25 in coins");
         }},
        {"the read window's close box", [] { return CloseBoxOf(ReadWindow()) != nullptr; },
         [] { Click(CloseBoxOf(ReadWindow())); }},
        {"the read window closed", [] { return !ReadWindow(); }, [] {}},
    };
    Append(&road, std::move(cod));
    Append(&road, WriteToTheWarden("Thanks"));
    std::vector<Step> money = {
        // The money mode through the drop-down: a click opens it, a click on its "Chips" row below the control
        // picks it.
        {"the money mode", [] { return ShownGlyph(MoneyCombo()); },
         [] {
             Click(MoneyCombo());
             g_run.frames = 0;
         }},
        {"the money modes listed",
         [] { return RowNamed(SimpleCombobox::GetListBox(MoneyCombo()), "Chips") != nullptr && g_run.Wait() > 2; },
         [] { Click(RowNamed(SimpleCombobox::GetListBox(MoneyCombo()), "Chips")); }},
        // 100 chips: one up the hundreds group's arrow.
        {"the money entry", [] { return ShownGlyph(HundredsUp()); }, [] { Click(HundredsUp()); }},
        {"the cost of 100 chips quoted",
         [] { return DemoSawPrefix(g_demo, "mail 3007 ", " 1 100") && WriteWindow()->ShownShippingCost() == 11; },
         [] { Note("cost 11"); }},
    };
    Append(&road, std::move(money));
    Append(&road, SendToTheWarden(g_demo, g_run, 100, "Thanks"));
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(MailProgramTest, TheInboxListsBuysTheCodItemAndAMessageToWardenIsAnswered) {
    ProgramFolder folder("zx_mail_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Received 2 messages;3005, item taken;paid 25 in coins;cost 11;"
                "3008, new mail from Warden;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(MailProgramTest, TheInboxListsBuysTheCodItemAndAMessageToWardenIsAnswered) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
