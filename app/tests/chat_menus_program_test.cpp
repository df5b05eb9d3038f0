// The chat window in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: a walker's
// line with an item link shows "[Tonic Flask]"; a click on it asks the server for the item (2018) and shows the
// item's pinned tooltip; the options button opens the options menu, the pointer opens its "Options" sub-menu, whose
// "Save Chat Log" writes the window's lines into the Logs folder; and a click on the menu's "Region" makes the window
// speak in Region.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "gui/desktop.h"
#include "gui/widgets/menu.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/items/item_tooltip_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr char kLinkText[] = "[Tonic Flask]";
constexpr char kLinkedItemAsked[] = "item 2018 1300";  // the demo's line for the details of the linked item

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    size_t askedBeforeClick = 0;  // the demo's 2018 lines for the linked item before the click
};
Run g_run;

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

size_t LinkedItemAsked() {
    size_t n = 0;
    for (const std::string& l : g_demo.lines)
        n += l.rfind(kLinkedItemAsked, 0) == 0;
    return n;
}

// The shown, pinned item tooltip window on the desktop; null when none.
ItemTooltipWnd* PinnedTooltip() {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = 0, n = desktop ? Glyph::GetChildCount(desktop) : 0; i < n; ++i) {
        Glyph* g = Glyph::GetChild(desktop, i);
        auto* tooltip = dynamic_cast<ItemTooltipWnd*>(GameWindow::FindWindowOfGlyph(g));
        if (tooltip && tooltip->IsPinned() && (g->flags & GF_SHOWN))
            return tooltip;
    }
    return nullptr;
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

// The text of the first saved chat log in the program's Logs folder; empty when there is none.
std::string SavedLog() {
    DIR* dir = opendir("Logs");
    std::string path;
    for (dirent* e = dir ? readdir(dir) : nullptr; e && path.empty(); e = readdir(dir))
        if (std::strncmp(e->d_name, "Chat_", 5) == 0)
            path = std::string("Logs/") + e->d_name;
    if (dir)
        closedir(dir);
    std::ifstream file(path, std::ios::binary);
    return path.empty() ? "" : std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void XPoint(const Glyph* g, bool click) {
    if (g)
        XPointAt(g->absX + g->width / 2, g->absY + g->height / 2, click);
}

std::string Diagnosis() {
    char text[300];
    int32_t x = -1, y = -1;
    LinkPoint(&x, &y);
    Glyph* hit = x >= 0 ? Desktop::FindGlyphAt(Resources().desktop, x, y) : nullptr;
    std::snprintf(text, sizeof text, " state %d popup kind %d shown %d save %d link at %d,%d on class %d tooltip %d",
                  int(LoginFlow().gameState), PopupMenu::CurrentKind(), OptionsPopup() != nullptr,
                  SaveItem() != nullptr, x, y, hit ? int(hit->classId) : -1, PinnedTooltip() != nullptr);
    return text + std::string(" chat '") + ChatText() + "' last demo '" + g_demo.LastLine() + "'";
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return {
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && g_run.Wait() > 10; },
         [] {
             Note("in the world");
             XFocusMainWindow();
             // The walkers' lines go to the chat window as well as over their heads.
             g_settingsWordB |= kWordB_NpcChat;
         }},
        {"the walker's link", [] { return ChatText().find(kLinkText) != std::string::npos; },
         [] {
             Note("link shown");
             int32_t x = 0, y = 0;
             LinkPoint(&x, &y);
             g_run.askedBeforeClick = LinkedItemAsked();
             XPointAt(x, y, true);
         }},
        {"the link's details asked", [] { return LinkedItemAsked() > g_run.askedBeforeClick; },
         [] { Note("2018 asked"); }},
        {"the item's pinned tooltip", [] { return PinnedTooltip() != nullptr; },
         [] {
             ItemTooltipWnd* tooltip = PinnedTooltip();
             Note(std::string("tooltip ") + tooltip->title);
             XClick(CloseBoxOf(tooltip));
         }},
        {"the tooltip closed by its close box", [] { return PinnedTooltip() == nullptr; },
         [] { XPoint(MainChat()->Control(kChatOptionsId), true); }},
        {"the options menu", [] { return OptionsPopup() && ItemOf(OptionsPopup(), 550); },
         [] {
             Note("options menu");
             XPoint(ItemOf(OptionsPopup(), 550), false);
         }},
        {"its options sub-menu", [] { return SaveItem() != nullptr; },
         [] {
             Note("options sub-menu");
             XPoint(SaveItem(), true);
         }},
        {"the saved log", [] { return SavedLog().find(kLinkText) != std::string::npos; },
         [] {
             Note("log saved");
             XPoint(MainChat()->Control(kChatOptionsId), true);
         }},
        {"the options menu again", [] { return OptionsPopup() && ItemOf(OptionsPopup(), 21); },
         [] { XPoint(ItemOf(OptionsPopup(), 21), true); }},
        {"speaking in Region", [] { return MainChat()->kind == 1; },
         [] {
             Note("region chosen");
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

#ifdef ZX_XVFB
TEST(ChatMenusProgramTest, TheWalkersLinkShowsItsItemAndTheOptionsMenuSavesTheLogAndSwitchesTheChannel) {
    ProgramFolder folder("zx_chat_menus_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[in the world;link shown;2018 asked;tooltip Tonic Flask;"
                "options menu;options sub-menu;log saved;region chosen;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ChatMenusProgramTest, TheWalkersLinkShowsItsItemAndTheOptionsMenuSavesTheLogAndSwitchesTheChannel) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
