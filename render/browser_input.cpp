// Browser textures on the screen: the stacking list of shown pages, hit tests, mouse and key input for the list and
// for one page, and the keyboard focus a page takes on a click.
#include <algorithm>

#include "render/browser_textures.h"
#include "render/browser_textures_local.h"

using browser_textures::State;

namespace {

// Keeps the shown pages in a list ordered from bottom to top and routes input through it. Hit
// tests and keys walk the list from its end, so the page on top is asked first. A press is
// remembered in the shared state until the release, which goes to the same page and gives it the
// keyboard focus. The methods ending in On send input to one given page without using the list.
bool Blocked(const V3DBROWSER* b) {
    return (b->flags & (V3D_BROWSER_HIDDEN | V3D_BROWSER_DISABLED)) != 0;
}

// The right and bottom edges lie outside: a page at x 100 with width 50 covers 100 to 149. The
// differences are taken in 64 bits because two 32-bit coordinates can be too far apart for 32.
bool Inside(const V3DBROWSER* b, int32_t x, int32_t y) {
    const int64_t dx = int64_t(x) - b->x, dy = int64_t(y) - b->y;
    return dx >= 0 && dx < b->width && dy >= 0 && dy < b->height;
}

bool OnList(const V3DBROWSER* b) {
    const auto& shown = State().shown;
    return std::find(shown.begin(), shown.end(), b) != shown.end();
}

}  // namespace

// A topmost page, or the first one, goes on top. Any other page enters at the bottom, beneath all
// those already shown, until V3D_BrowserRaise lifts it.
void V3D_BrowserShow(V3DBROWSER* b) {
    auto& s = State();
    if (!V3D_BrowserIsKnown(b) || OnList(b))
        return;
    if (s.shown.empty() || (b->flags & V3D_BROWSER_TOPMOST))
        s.shown.push_back(b);
    else
        s.shown.insert(s.shown.begin(), b);
}

void V3D_BrowserHide(V3DBROWSER* b) {
    auto& s = State();
    if (!b || !OnList(b))
        return;
    s.shown.erase(std::remove(s.shown.begin(), s.shown.end(), b), s.shown.end());
    // Otherwise the next release would still be sent to the hidden page.
    if (s.pressed == b)
        s.pressed = nullptr;
    // The last shown page, or the page holding the focus, gone from the screen: keys go back to the game.
    if (s.shown.empty() || s.focusPage == b)
        V3D_BrowserClearFocus();
}

// Moves a shown page up but keeps plain pages under the topmost ones: raising the first of plain,
// plain, topmost places it second.
void V3D_BrowserRaise(V3DBROWSER* b) {
    auto& list = State().shown;
    if (list.size() < 2 || !OnList(b) || list.back() == b)
        return;
    // Erased before the new place is searched for, because erasing invalidates iterators into the
    // list.
    list.erase(std::find(list.begin(), list.end(), b));
    if (b->flags & V3D_BROWSER_TOPMOST) {
        list.push_back(b);
        return;
    }
    // Just below the run of topmost pages at the top (at the top without one, at the bottom when all are topmost).
    auto at = list.end();
    while (at != list.begin() && ((*(at - 1))->flags & V3D_BROWSER_TOPMOST))
        --at;
    list.insert(at, b);
}

int V3D_BrowserGetShownCount() {
    return static_cast<int>(State().shown.size());
}

V3DBROWSER* V3D_BrowserGetShown(int index) {
    const auto& shown = State().shown;
    return index >= 0 && index < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(index)] : nullptr;
}

// Hidden and disabled pages let the point through to the page beneath. A page with
// V3D_BROWSER_NOCLICK is still returned, so callers test that flag themselves.
V3DBROWSER* V3D_BrowserHitTest(int32_t x, int32_t y) {
    const auto& shown = State().shown;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (!Blocked(*it) && Inside(*it, x, y))
            return *it;
    return nullptr;
}

int V3D_BrowserContains(const V3DBROWSER* b, int32_t x, int32_t y) {
    return b && !(b->flags & V3D_BROWSER_HIDDEN) && Inside(b, x, y) ? 1 : 0;
}

int V3D_BrowserMouseMove(int32_t x, int32_t y) {
    auto& s = State();
    if (!s.ready)
        return 0;
    int inside = 0;
    // Iterates over a copy, so a change to the shown list during a component call doesn't
    // invalidate the iterators.
    const std::vector<V3DBROWSER*> shown = s.shown;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        V3DBROWSER* b = *it;
        if (b->flags & (V3D_BROWSER_HIDDEN | V3D_BROWSER_NOCLICK))
            continue;
        // Sent even when the pointer is outside the page, so the page coordinates can be negative.
        s.entries.Browser_MouseMove(b->handle, x - b->x, y - b->y);
        if (Inside(b, x, y))
            inside = 1;
    }
    return inside;
}

int V3D_BrowserMouseDown(int32_t x, int32_t y) {
    auto& s = State();
    V3DBROWSER* b = V3D_BrowserHitTest(x, y);
    // A page that takes no clicks ends the search here; the press isn't offered to the page below
    // it.
    if (!s.ready || !b || (b->flags & V3D_BROWSER_NOCLICK))
        return 0;
    if (b->flags & V3D_BROWSER_RAISEONCLICK)
        V3D_BrowserRaise(b);
    s.entries.Browser_MouseDown(b->handle, x - b->x, y - b->y);
    s.pressed = b;
    return 1;
}

// The release follows the press wherever the pointer is now, and focus is taken here and not on
// the press.
int V3D_BrowserMouseUp(int32_t x, int32_t y) {
    auto& s = State();
    V3DBROWSER* b = s.pressed;
    if (!s.ready || !b)
        return 0;
    s.entries.Browser_MouseUp(b->handle, x - b->x, y - b->y);
    s.pressed = nullptr;
    s.focus = true;
    s.focusPage = b;
    return 1;
}

// Keys go to the highest page that is neither hidden nor disabled; focusPage is not consulted.
int V3D_BrowserKeyboard(int32_t key) {
    auto& s = State();
    const auto& shown = s.shown;
    for (auto it = shown.rbegin(); s.ready && it != shown.rend(); ++it)
        if (!Blocked(*it)) {
            s.entries.Browser_Keyboard((*it)->handle, key);
            return 1;
        }
    return 0;
}

namespace {
// Stricter than Blocked: the direct calls also refuse pages marked as taking no clicks, for keys
// as well.
bool Takes(const V3DBROWSER* b) {
    return b && State().ready && !(b->flags & (V3D_BROWSER_HIDDEN | V3D_BROWSER_DISABLED | V3D_BROWSER_NOCLICK));
}
}  // namespace

void V3D_BrowserMouseMoveOn(V3DBROWSER* b, int32_t x, int32_t y) {
    if (Takes(b))
        State().entries.Browser_MouseMove(b->handle, x - b->x, y - b->y);
}
void V3D_BrowserMouseDownOn(V3DBROWSER* b, int32_t x, int32_t y) {
    if (Takes(b))
        State().entries.Browser_MouseDown(b->handle, x - b->x, y - b->y);
}
// Gives the page focus even if it was never on the shown list, and needs no earlier press.
void V3D_BrowserMouseUpOn(V3DBROWSER* b, int32_t x, int32_t y) {
    if (!Takes(b))
        return;
    State().entries.Browser_MouseUp(b->handle, x - b->x, y - b->y);
    State().focus = true;
    State().focusPage = b;
}
void V3D_BrowserKeyboardOn(V3DBROWSER* b, int32_t key) {
    if (Takes(b))
        State().entries.Browser_Keyboard(b->handle, key);
}

int V3D_BrowserHasFocus() {
    return State().focus ? 1 : 0;
}

void V3D_BrowserClearFocus() {
    auto& s = State();
    s.focusPage = nullptr;
    if (!s.focus)
        return;
    // Lowered before the calls out, so a nested V3D_BrowserClearFocus returns early.
    s.focus = false;
    if (s.ready && s.entries.Browser_ClearFocus)
        s.entries.Browser_ClearFocus();
    // The hook is optional and comes last, after the component has given up its focus.
    if (V3D_BrowserFocusMainWindow)
        V3D_BrowserFocusMainWindow(s.window);
}
