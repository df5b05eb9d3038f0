// The chat window in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
// output) against the demo: a walker's line with an item link shows "[Tonic Flask]"; a click on the options button
// opens the options menu, the pointer opens its "Options" sub-menu, and a click on the menu's "Region" makes the
// window speak in Region.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "gui/widgets/menu.h"
#include "gui/windows/popup_menu.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 120;
constexpr char kLinkText[] = "[Tonic Flask]";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

ChatWnd* MainChat() {
    UIMgr* ui = TheUIMgr();
    auto* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
    return chat ? chat->MainWindowIfAny() : nullptr;
}

std::string ChatText() {
    ChatWnd* w = MainChat();
    return w ? w->ViewText() : "";
}

// The view line holding the text and the text's first character in it.
bool FindInView(const char* text, Glyph** line, int32_t* at) {
    ChatWnd* w = MainChat();
    Glyph* edit = w ? w->ViewEdit() : nullptr;
    for (int32_t i = edit ? Edit::GetLineCount(edit) - 1 : -1; i >= 0; --i) {
        const char* shown = Edit::GetLineText(i, edit);
        const char* found = shown ? std::strstr(shown, text) : nullptr;
        if (found) {
            *line = Edit::GetLine(edit, i);
            *at = int32_t(found - shown);
            return true;
        }
    }
    return false;
}

void PointAt(const Glyph* g) {
    const intptr_t x = g->absX + g->width / 2, y = g->absY + g->height / 2;
    PostToMain(wnd::WM_MOUSEMOVE, 0, (y << 16) | x);
}

// Where the link's third character is on the screen; false without a shown link.
bool LinkPoint(int32_t* px, int32_t* py) {
    Glyph* line = nullptr;
    int32_t at = 0;
    if (!FindInView(kLinkText, &line, &at))
        return false;
    int32_t x = 0, y = 0, h = 0;
    String::GetCaretPosition(line, at + 2, &x, &y, &h);
    // A line of the view is drawn where its scroll offset puts it.
    *px = line->absX + line->scrollX + x + 1;
    *py = line->absY + line->scrollY + y + h / 2;
    return true;
}

Glyph* OptionsPopup() {
    Glyph* popup = PopupMenu::Current();
    return popup && PopupMenu::CurrentKind() == ChatWnd::kOptionsMenuKind && (popup->flags & GF_SHOWN) ? popup
                                                                                                      : nullptr;
}

Glyph* ItemOf(Glyph* menu, int32_t command) {
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph::GetControlId(Menu::GetItem(menu, i)) == command)
            return Menu::GetItem(menu, i);
    return nullptr;
}

Glyph* SaveItem() {
    Glyph* options = ItemOf(OptionsPopup(), 550);
    Glyph* submenu = options ? MenuItem::GetSubmenu(options) : nullptr;
    return submenu && (submenu->flags & GF_SHOWN) ? ItemOf(submenu, 16) : nullptr;
}

std::string Diagnosis() {
    char text[300];
    int32_t x = -1, y = -1;
    LinkPoint(&x, &y);
    Glyph* hit = x >= 0 ? Desktop::FindGlyphAt(Resources().desktop, x, y) : nullptr;
    std::snprintf(text, sizeof text, " state %d popup kind %d shown %d link at %d,%d on class %d", int(LoginFlow().gameState),
                  PopupMenu::CurrentKind(), OptionsPopup() != nullptr, x, y, hit ? int(hit->classId) : -1);
    return text + std::string(" chat '") + ChatText() + "' last demo '" + g_demo.LastLine() + "'";
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done"); },
         [] {
             Note("in the world");
             // The walkers' lines go to the chat window as well as over their heads.
             g_settingsWordB |= kWordB_NpcChat;
         }},
        {"the walker's link", [] { return ChatText().find(kLinkText) != std::string::npos; },
         [] {
             Note("link shown");
             Click(MainChat()->Control(kChatOptionsId));
         }},
        {"the options menu", [] { return OptionsPopup() && ItemOf(OptionsPopup(), 550); },
         [] {
             Note("options menu");
             PointAt(ItemOf(OptionsPopup(), 550));
         }},
        {"its options sub-menu", [] { return SaveItem() != nullptr; },
         [] {
             Note("options sub-menu");
             Click(ItemOf(OptionsPopup(), 21));
         }},
        {"speaking in Region", [] { return MainChat()->kind == 1; },
         [] {
             Note("region chosen");
             g_run.Close("");
         }},
    };
    return FromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    InstallChatCommandHandlers();
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(ChatMenusProgramTest, TheWalkersLinkIsShownAndTheOptionsMenuSwitchesTheChannel) {
    ProgramFolder folder("zx_chat_menus_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[in the world;link shown;options menu;options sub-menu;region chosen;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
