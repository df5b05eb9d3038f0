// Mail in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null output) against
// the demo: a click on the vitals panel's mail button opens the inbox, which shows "Received 2 messages"; the COD
// message's read window buys its item (Yes) and shows "(Item has been taken)"; a message typed to Bob is sent, and the
// demo's new-mail notice adds "You have a new mail from Bob." to the chat.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/input_actions.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/economy/mail_windows.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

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

bool DemoSawPrefix(const std::string& prefix) {
    for (const std::string& l : g_demo.lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr();
}
VitalsWnd* Vitals() {
    return InWorld() ? dynamic_cast<VitalsWnd*>(TheUIMgr()->Window(UiWin::kVitals)) : nullptr;
}
MailInboxWnd* Inbox() {
    return InWorld() ? dynamic_cast<MailInboxWnd*>(TheUIMgr()->Window(UiWin::kMail)) : nullptr;
}
MailReadWnd* ReadWindow() {
    MailReadWnd* found = nullptr;
    for (V3DLISTNODE* n = GameWindow::WindowList() ? GameWindow::WindowList()->head : nullptr; n; n = n->next)
        if (auto* r = dynamic_cast<MailReadWnd*>(static_cast<GameWindow*>(n->data)); r && GameWindow::IsVisible(r))
            found = r;
    return found;
}
MailWriteWnd* WriteWindow() {
    MailWriteWnd* w = Inbox() ? Inbox()->KeptWriteWindow() : nullptr;
    return w && GameWindow::IsVisible(w) && w->FormBuilt() ? w : nullptr;
}
bool ShownGlyph(const Glyph* g) {
    return g && Glyph::IsVisible(g);
}
Glyph* CodRow() {
    MailInboxWnd* w = Inbox();
    const int32_t row = w && MailMgr::Exists() ? w->RowOf(MailMgr::Instance()->FindMessage(kCodId)) : -1;
    return row >= 0 ? ListBox::GetRow(w->List(), row) : nullptr;
}
std::string ItemStatus() {
    MailReadWnd* r = ReadWindow();
    Glyph* s = r ? r->Control(MailReadWnd::kItemStatus) : nullptr;
    return s && String::GetText(s) ? String::GetText(s) : "";
}
std::string MainChatText() {
    ChatMgr* chat = TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr;
    ChatWnd* main = chat ? chat->MainWindowIfAny() : nullptr;
    return main ? main->ViewText() : "";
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

// The vitals panel's mail button that shows.
Glyph* MailButton() {
    Glyph* active = Vitals() ? Vitals()->Control(VitalsWnd::kMailActive) : nullptr;
    return ShownGlyph(active) ? active : Vitals() ? Vitals()->Control(VitalsWnd::kMail) : nullptr;
}

std::string Diagnosis() {
    MailInboxWnd* inbox = Inbox();
    MailWriteWnd* write = WriteWindow();
    Glyph* button = MailButton();
    Glyph* under = button ? Desktop::FindGlyphAt(Resources().desktop, button->absX + button->width / 2,
                                                 button->absY + button->height / 2)
                          : nullptr;
    char text[800];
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
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // The player clicks the vitals panel's mail button (the new-mail one when it shows).
        {"in the world", [] { return g_demo.Saw("scene done") && ShownGlyph(MailButton()) && g_run.Wait() > 30; },
         [] {
             Click(MailButton());
             g_run.frames = 0;
         }},
        {"the inbox lists the box",
         [] {
             return Inbox() && GameWindow::IsVisible(Inbox()) &&
                    std::string(Inbox()->StatusText()) == "Received 2 messages" && CodRow() && g_run.Wait() > 3;
         },
         [] {
             Note("Received 2 messages");
             Click(CodRow());
         }},
        {"the COD row selected",
         [] { return Inbox()->GetSelectedMessage() && Glyph::IsEffectivelyEnabled(Inbox()->Button(MailInboxWnd::kRead)); },
         [] { Click(Inbox()->Button(MailInboxWnd::kRead)); }},
        {"its read window with Buy Item",
         [] { return ReadWindow() && ShownGlyph(ReadWindow()->Control(MailReadWnd::kTakeItem)) && g_run.Wait() > 3; },
         [] { Click(ReadWindow()->Control(MailReadWnd::kTakeItem)); }},
        {"the price asked", [] { return YesOf(BoxWith("Taking this item costs 25 chips.")) != nullptr; },
         [] { Click(YesOf(BoxWith("Taking this item costs 25 chips."))); }},
        {"the item taken",
         [] { return g_demo.Saw("mail 3005 7002") && ItemStatus() == "(Item has been taken)"; },
         [] {
             Note("3005, item taken");
             ReadWindow()->Close();
             Click(Inbox()->Button(MailInboxWnd::kWrite));
         }},
        {"the write window", [] { return WriteWindow() != nullptr && g_run.Wait() > 3; },
         [] {
             Click(WriteWindow()->Control(MailWriteWnd::kTo));
             Text("Bob");
             g_run.frames = 0;
         }},
        {"the subject", [] { return g_run.Wait() > 3; },
         [] {
             Click(WriteWindow()->Control(MailWriteWnd::kSubject));
             Text("Thanks");
             g_run.frames = 0;
         }},
        {"the form filled", [] { return g_run.Wait() > 3; },
         [] { Click(WriteWindow()->Control(MailWriteWnd::kSend)); }},
        {"sent, and Bob's notice",
         [] {
             return DemoSawPrefix("mail 3008 ") || MainChatText().find("You have a new mail from Bob.") != std::string::npos;
         },
         [] {}},
        {"the notice in the chat",
         [] { return MainChatText().find("You have a new mail from Bob.") != std::string::npos; },
         [] {
             Note("3008, new mail from Bob");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

TEST(MailProgramTest, TheInboxListsBuysTheCodItemAndAMessageToBobIsSent) {
    ProgramFolder folder("zx_mail_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Received 2 messages;3005, item taken;3008, new mail from Bob;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
