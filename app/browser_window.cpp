// Opening web links (the system's browser or the in-game browser dialog) and the browser windows of the other windows:
// the Navigator's page, the attributes help window and the debug aids' window.
#include "app/browser_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/gui_shell.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/log.h"
#include "game/entities/debug_aids.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/window_services.h"
#include "platform/os/open_url.h"
#include "render/matlib.h"
#include "ui/character/attribute_links.h"
#include "ui/character/browser_wnd.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/navigator_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

constexpr int32_t kDefaultWidth = 800, kDefaultHeight = 512;
constexpr int32_t kWindowX = 40, kWindowY = 40;
constexpr int32_t kHelpWidth = 800, kHelpHeight = 418;
// The attributes help window: titled, with a close button.
constexpr uint32_t kHelpFrameStyle = GWF_TITLED | GWF_CLOSE;

// The navigation buttons' labels, by the widget's slots: back, forward, history, stop.
constexpr const char* kButtonLabels[4] = {"<<", ">>", "", "!!"};
// The colour scheme's entries of the dialog's frame and of its title strip: the windows' background and header
// colours of the skin palette, as every game window has them.
constexpr int kFrameColourEntry = 32, kTitleColourEntry = 70;

// An entry of the colour scheme's default table as bytes (each component times 255, truncated); white without a
// colour scheme.
void SchemeColour(int entry, int32_t rgba[4]) {
    AppObject* app = GetAppObject();
    float c[4];
    if (!app || !Areas().paletteColour || !Areas().paletteColour(app->colourScheme, "default", entry, c)) {
        std::fill(rgba, rgba + 4, 255);
        return;
    }
    for (int i = 0; i < 4; ++i)
        rgba[i] = int32_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f);
}

// The frame's border pieces in the frame colour, its top strip (the title bar) in the title colour.
void ColourFrame(Glyph* browser) {
    int32_t frame[4], title[4];
    SchemeColour(kFrameColourEntry, frame);
    SchemeColour(kTitleColourEntry, title);
    for (int32_t piece = 0; piece < FP_STRIP; ++piece) {
        const int32_t* c = piece == FP_TOP ? title : frame;
        if (Glyph* g = Frame::GetPiece(browser, piece))
            Picture::SetColor(g, c[0], c[1], c[2], c[3]);
    }
}

int32_t ConfigSize(const char* key, int32_t fallback) {
    const int value = GetConfigInt(key);
    return value > 0 ? value : fallback;
}

// ---- The Navigator's page -----------------------------------------------------------------------------------------

// The page of each Navigator window, made on its first page. A dropped page waits in the dropped list until the next
// upkeep: it may be dropped from inside its own notification (its "?close" link hides the window).
struct NavigatorPage {
    uint64_t serial = 0;
    std::unique_ptr<BrowserPane> pane;
};
std::map<GameWindow*, NavigatorPage> g_navigatorPages;
std::vector<std::unique_ptr<BrowserPane>> g_droppedPanes;

void FreeDroppedPanes() {
    g_droppedPanes.clear();
}

void DropNavigatorView(GameWindow* window) {
    auto it = g_navigatorPages.find(window);
    if (it == g_navigatorPages.end())
        return;
    it->second.pane->Drop();
    g_droppedPanes.push_back(std::move(it->second.pane));
    g_navigatorPages.erase(it);
}

void NavigateNavigator(GameWindow* window, const char* address) {
    if (!window || !window->client || !address)
        return;
    FreeDroppedPanes();
    auto it = g_navigatorPages.find(window);
    // A window made at the address of a gone one does not inherit its page (whose glyphs went with the old one).
    if (it != g_navigatorPages.end() && it->second.serial != window->serial) {
        it->second.pane->Forget();
        g_droppedPanes.push_back(std::move(it->second.pane));
        g_navigatorPages.erase(it);
        it = g_navigatorPages.end();
    }
    if (it == g_navigatorPages.end()) {
        StartBrowserComponent();
        auto pane = std::make_unique<BrowserPane>(window);
        int32_t width = 0, height = 0;
        GameWindow::GetClientSize(window, &width, &height);
        if (!pane->Make(window->client, width, height))
            return;
        pane->LoadNavMask();
        it = g_navigatorPages.emplace(window, NavigatorPage{window->serial, std::move(pane)}).first;
    }
    it->second.pane->Navigate(address);
}

// ---- The attributes help window -------------------------------------------------------------------------------

GameWindow* MakeAttributesBrowser(const UiWindowRequest& request) {
    const int32_t width = ConfigSize("AttributesBrowserWidth", kHelpWidth);
    const int32_t height = ConfigSize("AttributesBrowserHeight", kHelpHeight);
    int32_t screenW = 0, screenH = 0;
    UiShellCall::ScreenSize(&screenW, &screenH);
    auto* w = new BrowserWnd;
    const int32_t x = screenW > width ? (screenW - width) / 2 : 0;
    const int32_t y = screenH > height ? (screenH - height) / 2 : 0;
    if (!w->Create(UiShellCall::Desktop(), kHelpFrameStyle, width, height, x, y, request.title)) {
        delete w;
        return nullptr;
    }
    w->GameWindow::Show(false, false);
    return w;
}

// The attributes browser window shown (made on first use) with the address loaded: the help of one attribute, or
// the attributes page of the UI manager.
void ShowAttributesBrowser(const char* address) {
    UIMgr* ui = TheUIMgr();
    if (!address || !address[0] || !ui)
        return;
    auto* w = dynamic_cast<BrowserWnd*>(ui->Window(UiWin::kAttributesBrowser));
    if (!w)
        w = dynamic_cast<BrowserWnd*>(ui->CreateOnDemand(UiWin::kAttributesBrowser));
    if (!w)
        return;
    w->Show(true, true);
    w->Navigate(address);
}

void OpenAttributeHelp(const char* helpName) {
    ShowAttributesBrowser(AttributeHelpAddress(helpName).c_str());
}

// ---- The debug aids' window ---------------------------------------------------------------------------------------

int OpenDebugWindow(const char* url, bool narrow) {
    const std::string address = BrowserAddress(url);
    Glyph* desktop = UiShellCall::Desktop();
    if (address.empty() || !desktop)
        return 0;
    auto* w = new BrowserWnd;
    if (!w->Create(desktop, DebugBrowserFrameStyle(narrow), kDebugBrowserWidth, kDebugBrowserHeight, 0, 0)) {
        delete w;
        return 0;
    }
    w->onClose = DeleteWindowOnClose;
    w->Show(true, false);
    w->Navigate(address.c_str());
    return w->PageView() ? 1 : 0;
}

// The label colour bytes of the navigation buttons (blue, green, red, alpha as the widget stores them).
void StyleNavigationButton(Glyph* button, const char* label) {
    if (!button)
        return;
    if (Glyph* client = Window::GetClient(button))
        Picture::SetColor(client, 0, 0, 0, 0);
    if (Glyph* text = Button::GetLabel(button)) {
        Edit::SetAlignment(text, 3);
        Edit::SetColor(text, 0xFF, 0xFF, 0xC0, 0xFF);
        Edit::SetText(text, label);
    }
}

}  // namespace

std::string BrowserAddress(const char* url) {
    if (!url || !*url)
        return {};
    const std::string text = url;
    if (text.find("://") != std::string::npos)
        return text;
    // "name:" before any '/' names a scheme unless what follows is a port number ("host:8080/...").
    const size_t colon = text.find(':');
    const size_t slash = text.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        size_t end = colon + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        const bool port = end > colon + 1 && (end == text.size() || text[end] == '/');
        if (!port)
            return {};
    }
    return "http://" + text;
}

int OpenUrl(const char* url, int navigation, int inGame) {
    if (!url || !*url)
        return 0;
    const std::string address = BrowserAddress(url);
    if (address.empty()) {
        LogPrintf(1, "OpenUrl: not a web address that can be opened\n");
        return 0;
    }
    if (!inGame)
        return os::OpenUrl(address.c_str()) ? 1 : 0;
    StartBrowserComponent();
    const int32_t width = ConfigSize("BrowserWidth", kDefaultWidth);
    const int32_t height = ConfigSize("BrowserHeight", kDefaultHeight);
    return OpenBrowserWindow(address.c_str(), navigation, width, height) ? 1 : 0;
}

Glyph* OpenBrowserWindow(const char* url, int navigation, int32_t width, int32_t height) {
    Glyph* desktop = UiShellCall::Desktop();
    if (!desktop)
        return nullptr;
    Glyph* browser = Glyph::Create(Browser::GetClassId(), nullptr);
    if (!browser)
        return nullptr;
    ColourFrame(browser);
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    Frame::SetSkin(browser, skin, "titlewin_");
    ResetControlTint(Wnd::GetTitle(browser));
    if (Glyph* close = Wnd::GetCloseButton(browser)) {
        V3DBITMAP* up = V3D_MatLib_FindBitmap(skin, "closeup");
        Button::SetPictures(close, up, V3D_MatLib_FindBitmap(skin, "closedown"),
                            V3D_MatLib_FindBitmap(skin, "closehvr"));
        if (up)
            Glyph::Resize(close, up->width, up->height);
    }
    Glyph* const buttons[4] = {Browser::GetBackButton(browser), Browser::GetForwardButton(browser),
                               Browser::GetHistoryButton(browser), Browser::GetStopButton(browser)};
    for (int i = 0; i < 4; ++i)
        StyleNavigationButton(buttons[i], kButtonLabels[i]);
    Browser::Navigate(browser, url);
    Browser::SetWheelScroll(browser);
    if (!navigation)
        Browser::HideHistoryButton(browser);
    Wnd::SetFreeOnClose(browser);
    Glyph::AppendChild(browser, desktop);
    Glyph::Move(browser, kWindowX, kWindowY);
    Glyph::Resize(browser, width, height);
    Glyph::BringToFront(browser);
    for (const BrowserBookmark& mark : kBrowserBookmarks)
        Browser::AddHistory(browser, mark.label, mark.address);
    return browser;
}

std::string AttributeHelpAddress(const char* helpName) {
    const char* format = UiShellCall::ConfigValue("AttributesURL");
    if (!format || !format[0] || !helpName)
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string address;
    bool filled = false;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && !filled) {
            for (const unsigned char* c = reinterpret_cast<const unsigned char*>(helpName); *c; ++c) {
                if (std::isalnum(*c) || *c == '-' || *c == '_' || *c == '.') {
                    address += char(*c);
                } else {
                    address += '%';
                    address += kHex[*c >> 4];
                    address += kHex[*c & 15];
                }
            }
            filled = true;
            ++p;
        } else {
            address += *p;
        }
    }
    return os::IsWebAddress(address.c_str()) ? address : std::string();
}

void RegisterBrowserWindows() {
    EntityShell().openInGameBrowser = [](const char* address) { OpenUrl(address, 0, 1); };
    EntityShell().openBrowserWindow = OpenDebugWindow;
    NavigatorBrowser().navigate = NavigateNavigator;
    NavigatorBrowser().dropView = DropNavigatorView;
    AttributeHelpBrowser().navigate = OpenAttributeHelp;
    FlashPanels().openAttributesBrowser = ShowAttributesBrowser;
    UiWindows().SetFactory(UiWin::kAttributesBrowser, MakeAttributesBrowser);
    HudUpkeepLink().updateBrowserWindows = FreeDroppedPanes;
}
