// The Navigator window: settings, placement, the music cap while shown, the location rules and the page address.
#include "ui/navigator_wnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/link_table.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/windows/window_services.h"
#include "platform/os/open_url.h"
#include "render/matlib.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// The place ShowLocation falls back on when the caller names none and none is kept yet.
constexpr const char kTemple[] = "temple";
constexpr int32_t kNoCap = 255;

// The names follow the field order of NavigatorBrowserTable, and kShellNames that of
// NavigatorShellTable; keep them in step when an entry is added.
const char* const kBrowserNames[] = {"NavigatorBrowser.navigate", "NavigatorBrowser.dropView"};
const char* const kShellNames[] = {"NavigatorShell.userId", "NavigatorShell.browsingMusicLevel",
                                   "NavigatorShell.setMusicCap"};

// strtol reads leading digits only: "640px" gives 640, text without a number gives 0. Zero,
// negative values and anything above 16384 yield the fallback, so a bad setting cannot make a
// window of absurd size.
int32_t SettingNumber(const char* key, int32_t fallback) {
    const char* text = UiShellCall::ConfigValue(key);
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= 16384 ? int32_t(value) : fallback;
}

void SetCap(int32_t cap) {
    if (NavigatorShell().setMusicCap)
        NavigatorShell().setMusicCap(cap);
}

}  // namespace

NavigatorBrowserTable& NavigatorBrowser() {
    static NavigatorBrowserTable table;
    return table;
}

NavigatorShellTable& NavigatorShell() {
    static NavigatorShellTable table;
    return table;
}

int NavigatorLinksMissing(const char** names, int capacity) {
    int count = linktable::Missing(NavigatorBrowser(), kBrowserNames, names, capacity, 0);
    // The first table's count is handed on, so the result covers both tables.
    return linktable::Missing(NavigatorShell(), kShellNames, names, capacity, count);
}

void AppendFormEncoded(const char* text, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    if (!text || !out)
        return;
    // The bytes are read as unsigned because a signed char of 0x80 or more would give a negative
    // index into kHex. Byte 0xE9 becomes "%E9": 0xE9 >> 4 is 14, 'E', and 0xE9 & 15 is 9.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '_' || *c == '.' || *c == '~';
        if (plain) {
            out->push_back(char(*c));
        } else if (*c == ' ') {
            out->push_back('+');
        } else {
            out->push_back('%');
            out->push_back(kHex[*c >> 4]);
            out->push_back(kHex[*c & 15]);
        }
    }
}

bool BuildNavigatorAddress(const char* base, const char* location, int32_t uid, const char* characterName,
                           const char* object, std::string* out) {
    if (!out)
        return false;
    // Emptied before the base is tested, so a refusal never leaves an earlier address behind;
    // ShowLocation relies on this when it tests lastAddress.
    out->clear();
    if (!os::IsWebAddress(base))
        return false;
    out->append(base);
    // No separator is put in here, so the base has to end with its own "?" or "&".
    out->append("currentlocation=");
    AppendFormEncoded(location, out);
    // Room for the longest value, "-2147483648", which takes 11 characters and the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", uid);
    out->append("&uid=").append(number).append("&cname=");
    AppendFormEncoded(characterName, out);
    if (object) {
        out->append("&object=");
        AppendFormEncoded(object, out);
    }
    return true;
}

// Runs even when hiding has dropped the view before, so dropView must accept a window that has no
// view.
NavigatorWnd::~NavigatorWnd() {
    if (NavigatorBrowser().dropView)
        NavigatorBrowser().dropView(this);
}

NavigatorWnd* NavigatorWnd::Create(Glyph* parent, int32_t width, int32_t height, const char* base) {
    int32_t barHeight = kDefaultBarHeight;
    if (V3DBITMAP* bar = V3D_MatLib_FindBitmap(GlyphClass::GetDefaultSkin(), "startr_mid"))
        barHeight = bar->height;
    int32_t screenW = 0, screenH = 0;
    UiShellCall::ScreenSize(&screenW, &screenH);
    auto* w = new NavigatorWnd;
    w->baseUrl = base ? base : "";
    // On a 1024 x 768 screen with a bar of 60, the default 614 x 384 window lands at x = 1024 -
    // 614 = 410 and y = 768 - 60 - 384 = 324.
    if (!BuildFrameSimple(w, parent, 0, kFrameStyle, screenW - width, screenH - barHeight - height, width, height,
                          nullptr)) {
        delete w;
        return nullptr;
    }
    // The base class's Show is called directly, so making the window neither touches the music cap
    // nor calls dropView.
    w->GameWindow::Show(false, false);
    return w;
}

void NavigatorWnd::Show(bool show, bool) {
    GameWindow::Show(show, false);
    if (show) {
        // The level is asked for at each showing, so a changed setting takes effect the next time
        // the window is shown.
        const int32_t level = NavigatorShell().browsingMusicLevel ? NavigatorShell().browsingMusicLevel() : kNoCap;
        SetCap(level);
    } else {
        SetCap(kNoCap);
        if (NavigatorBrowser().dropView)
            NavigatorBrowser().dropView(this);
    }
}

void NavigatorWnd::ShowLocation(const char* characterName, const char* object, bool objectPage) {
    if (!objectPage) {
        // A null object keeps the place already stored and loads its page again; only with nothing
        // stored does it become kTemple.
        const char* wanted = object ? object : (location[0] ? nullptr : kTemple);
        if (wanted) {
            // Compares no more than the 127 characters location can hold, so a longer place that
            // was cut when stored still counts as the same. The return comes before everything
            // else: the page is not reloaded and a hidden window stays hidden.
            if (std::strncmp(wanted, location, sizeof location - 1) == 0)
                return;
            std::snprintf(location, sizeof location, "%s", wanted);
        }
    } else if (!location[0]) {
        std::snprintf(location, sizeof location, "%s", kTemple);
    }
    char name[128];
    std::snprintf(name, sizeof name, "%s", characterName ? characterName : "");
    // A hidden window only remembers the place; ToggleNavigator loads the page when it next shows
    // the window. An object page skips this test and brings the window up itself.
    if (!objectPage && !GameWindow::IsVisible(this)) {
        refreshPending = true;
        return;
    }
    const int32_t uid = NavigatorShell().userId ? NavigatorShell().userId() : 0;
    // The object goes into the address only and never into location, so a later location page
    // still knows the place. On failure lastAddress is empty, navigation is skipped and the window
    // is shown all the same.
    if (!BuildNavigatorAddress(baseUrl.c_str(), location, uid, name, objectPage ? object : nullptr, &lastAddress))
        LogPrintf(5, "Navigator: no guide address configured\n");
    refreshPending = false;
    if (!lastAddress.empty()) {
        if (NavigatorBrowser().navigate)
            NavigatorBrowser().navigate(this, lastAddress.c_str());
        else
            LogPrintf(5, "Navigator page: %s\n", lastAddress.c_str());
    }
    Show(true, false);
}

GameWindow* MakeNavigatorWindow(const UiWindowRequest&) {
    const char* url = UiShellCall::ConfigValue("Navigator URL");
    return NavigatorWnd::Create(UiShellCall::Desktop(), SettingNumber("Navigator Width", NavigatorWnd::kDefaultWidth),
                                SettingNumber("Navigator Height", NavigatorWnd::kDefaultHeight),
                                url ? url : kNavigatorDefaultUrl);
}

NavigatorWnd* TheNavigatorWnd() {
    UIMgr* ui = TheUIMgr();
    // The cast holds as long as MakeNavigatorWindow is the factory of this slot.
    return ui ? static_cast<NavigatorWnd*>(ui->Window(UiWin::kNavigatorBrowser)) : nullptr;
}

void ToggleNavigator() {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    if (NavigatorWnd* window = TheNavigatorWnd()) {
        const bool show = !GameWindow::IsVisible(window);
        window->Show(show, false);
        // This has to follow Show, since ShowLocation on a hidden window would merely set
        // refreshPending again.
        if (show && window->refreshPending)
            ShowLocationPage(nullptr, false);
        return;
    }
    // Made hidden; the first toggle then shows it with the page of the player's place, as every later one does.
    if (ui->CreateOnDemand(UiWin::kNavigatorBrowser)) {
        if (NavigatorWnd* window = TheNavigatorWnd()) {
            window->Show(true, false);
            window->refreshPending = false;
            ShowLocationPage(nullptr, false);
        }
    }
}

bool ShowLocationPage(const char* object, bool objectPage) {
    NavigatorWnd* window = TheNavigatorWnd();
    if (!window)
        return false;
    // True means that a window took the request, not that a page was loaded: the place may be
    // unchanged, or the load put off until the window is shown.
    window->ShowLocation(UiShellCall::CharacterName(), object, objectPage);
    return true;
}
