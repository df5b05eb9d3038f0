// Web pages as textures: the browser component's loading (its 24 entry points resolved by name from the component
// chosen by name), one V3DBROWSER record and one power-of-two A8R8G8B8 texture per page, the per-frame update that
// copies new page pixels into the texture, the stacking order of pages shown as screen overlays, mouse and key input
// with hit tests, and the keyboard focus a page takes. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DBROWSER;
namespace browser {
struct BrowserEntryPoints;
}

// Page flags.
enum : uint32_t {
    V3D_BROWSER_HIDDEN = 0x1,
    V3D_BROWSER_DISABLED = 0x2,
    V3D_BROWSER_NOCLICK = 0x4,
    V3D_BROWSER_TOPMOST = 0x8,
    V3D_BROWSER_RAISEONCLICK = 0x10,
};

// Pages are at most this many pixels a side (what the component draws); larger sizes are cut to it, so that the
// page record and the component's pixels always agree.
inline constexpr int32_t kV3DBrowserMaxSide = 4096;

// Event bits handed to a page's callback after an update.
enum : int32_t {
    V3D_BROWSER_EV_STATUS = 0x1,
    V3D_BROWSER_EV_SITE = 0x2,
    V3D_BROWSER_EV_CLICK = 0x4,
    V3D_BROWSER_EV_MEDIA = 0x8,
    V3D_BROWSER_EV_TITLE = 0x10,
};

// Called after an update whose outputs set any bit: (page, bits, context, extra).
using V3DBrowserCallback = void (*)(V3DBROWSER* browser, int32_t bits, void* context, void* extra);

struct V3DBROWSER {
    uint32_t flags;
    int32_t x, y;
    int32_t width, height;
    int32_t interval;  // milliseconds between renders; 0 renders on every update
    int32_t elapsed;   // milliseconds gathered towards the next render
    int32_t handle;    // the component's page handle
    V3DTEXTURE* texture;
    V3DBrowserCallback callback;
    void* callbackContext;
    void* callbackExtra;
    int32_t userValue;
    uint64_t serial;  // never reused while the process runs: tells a live page from a freed one at the same address
};

// The component used by the next V3D_BrowserInit, by its backend name ("litehtml", "record"); false for an unknown
// name (the choice stays). The default is the component's default backend.
bool V3D_BrowserSelectComponent(const char* name);
const char* V3D_BrowserSelectedComponent();

// Loads and initialises the component for the main window (shutting down a previous one first). Not initialised
// when the selected component lacks any of its entry points.
void V3D_BrowserInit(void* window);
void V3D_BrowserShutdown();
int V3D_BrowserIsReady();
// The resolved entry points, for the modules that call the component directly; null while not initialised.
const browser::BrowserEntryPoints* V3D_BrowserEntries();

// A page of width x height loading url (null: blank); null when the module is not initialised.
V3DBROWSER* V3D_BrowserCreate(const char* url, int32_t width, int32_t height);
// Frees a page made by V3D_BrowserCreate; a pointer that is not a live page is ignored.
void V3D_BrowserFree(V3DBROWSER* browser);
void V3D_BrowserSetRect(V3DBROWSER* browser, int32_t x, int32_t y, int32_t width, int32_t height);
void V3D_BrowserGetRect(const V3DBROWSER* browser, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
int32_t V3D_BrowserGetWidth(const V3DBROWSER* browser);
int32_t V3D_BrowserGetHeight(const V3DBROWSER* browser);
V3DTEXTURE* V3D_BrowserGetTexture(const V3DBROWSER* browser);
void V3D_BrowserSetInterval(V3DBROWSER* browser, int32_t milliseconds);  // negative stored as 0
int32_t V3D_BrowserGetInterval(const V3DBROWSER* browser);
int32_t V3D_BrowserGetDefaultInterval();
void V3D_BrowserSlowUpdates();  // the default interval becomes 250 ms

void V3D_BrowserSetVisible(V3DBROWSER* browser, int on);
int V3D_BrowserIsVisible(const V3DBROWSER* browser);
void V3D_BrowserSetDisabled(V3DBROWSER* browser, int on);
int V3D_BrowserIsDisabled(const V3DBROWSER* browser);
void V3D_BrowserSetNoClick(V3DBROWSER* browser, int on);
int V3D_BrowserGetNoClick(const V3DBROWSER* browser);
void V3D_BrowserSetTopmost(V3DBROWSER* browser, int on);
int V3D_BrowserGetTopmost(const V3DBROWSER* browser);
void V3D_BrowserSetRaiseOnClick(V3DBROWSER* browser, int on);
int V3D_BrowserGetRaiseOnClick(const V3DBROWSER* browser);
void V3D_BrowserSetCallback(V3DBROWSER* browser, V3DBrowserCallback callback, void* context, void* extra);
void V3D_BrowserSetUserValue(V3DBROWSER* browser, int32_t value);
int32_t V3D_BrowserGetUserValue(const V3DBROWSER* browser);

// The component's entry points for this page; 0 (nothing) for a null page. Text buffers: 104 bytes for the
// status, 512 for the others.
void V3D_BrowserNavigate(V3DBROWSER* browser, const char* url);
int32_t V3D_BrowserBack(V3DBROWSER* browser);
int32_t V3D_BrowserForward(V3DBROWSER* browser);
int32_t V3D_BrowserStop(V3DBROWSER* browser);
int32_t V3D_BrowserScroll(V3DBROWSER* browser, int32_t amount);
int32_t V3D_BrowserGetStatus(V3DBROWSER* browser, char* buffer);
int32_t V3D_BrowserGetSite(V3DBROWSER* browser, char* buffer);
int32_t V3D_BrowserGetTitle(V3DBROWSER* browser, char* buffer);
int32_t V3D_BrowserGetClick(V3DBROWSER* browser, char* buffer);
int32_t V3D_BrowserGetMedia(V3DBROWSER* browser, char* buffer);

// Asks the component for news and, once per interval, for new pixels. outputs (optional, 5 ints): status, site,
// click, title and media changed; result (optional): the component's own answer; canGoBack/canGoForward passed
// through. 1 when the texture was refreshed, else 0.
int V3D_BrowserUpdate(V3DBROWSER* browser, float seconds, int32_t* result = nullptr, int32_t* canGoBack = nullptr,
                      int32_t* canGoForward = nullptr, int32_t* outputs = nullptr);
int V3D_BrowserUpdateAll(float seconds);  // the shown pages, bottom to top; how many refreshed
int V3D_BrowserDraw(V3DBROWSER* browser);
int V3D_BrowserDrawAll();

// The stacking list of pages shown as screen overlays (the last one drawn on top; topmost pages above the others).
void V3D_BrowserShow(V3DBROWSER* browser);
void V3D_BrowserHide(V3DBROWSER* browser);
void V3D_BrowserRaise(V3DBROWSER* browser);
int V3D_BrowserGetShownCount();
// The shown page at position i from the bottom, null outside the list.
V3DBROWSER* V3D_BrowserGetShown(int index);

V3DBROWSER* V3D_BrowserHitTest(int32_t x, int32_t y);
int V3D_BrowserContains(const V3DBROWSER* browser, int32_t x, int32_t y);
// Input for the stacking list, in screen coordinates.
int V3D_BrowserMouseMove(int32_t x, int32_t y);
int V3D_BrowserMouseDown(int32_t x, int32_t y);
int V3D_BrowserMouseUp(int32_t x, int32_t y);
int V3D_BrowserKeyboard(int32_t key);
// Input for one page (pages on world surfaces and views), in screen coordinates; nothing for a hidden, disabled or
// no-click page.
void V3D_BrowserMouseMoveOn(V3DBROWSER* browser, int32_t x, int32_t y);
void V3D_BrowserMouseDownOn(V3DBROWSER* browser, int32_t x, int32_t y);
void V3D_BrowserMouseUpOn(V3DBROWSER* browser, int32_t x, int32_t y);
void V3D_BrowserKeyboardOn(V3DBROWSER* browser, int32_t key);

// Set while a page holds the keyboard focus (keys then go to the page, not the game).
int V3D_BrowserHasFocus();
// Gives the focus back to the game: clears the flag, tells the component and the main window.
void V3D_BrowserClearFocus();
// 1 when the pointer names a live page.
int V3D_BrowserIsKnown(const V3DBROWSER* browser);
// Gives the keyboard focus back to the main window (installed by the window's owner; may be null).
extern void (*V3D_BrowserFocusMainWindow)(void* window);
