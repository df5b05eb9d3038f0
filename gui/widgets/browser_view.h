// The in-game web browser widgets. BrowserView: a View showing one web page (a browser texture), forwarding pointer
// and wheel input to the page and reporting its navigation events to an owner. Browser: a Dialog around one
// BrowserView with back, forward, history and stop buttons, an address edit, a status bar, a drop-down history list
// and a StreamView it opens over the page for stream addresses. Without the browser component the view has no page
// and every page operation does nothing. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DBITMAP;
struct V3DBROWSER;
struct V3DLIST;

// BrowserView options.
enum : uint32_t {
    BVO_WHEEL_SCROLL = 0x80,
};

// Browser options.
enum : uint32_t {
    BRO_BACK = 0x1,
    BRO_FORWARD = 0x2,
    BRO_HISTORY = 0x4,
    BRO_ADDRESS = 0x8,
    BRO_ADDRESS_TYPING = 0x10,
    BRO_STOP = 0x20,
    BRO_STATUS = 0x40,
    BRO_WHEEL = 0x80,
    BRO_DEFAULT = 0x7F,
};

// Sizes of the address buffers: typed or prefixed addresses, and media addresses and the page's answers.
inline constexpr int32_t kBrowserAddressSize = 260;
inline constexpr int32_t kBrowserTextSize = 512;
inline constexpr int32_t kBrowserStatusSize = 104;

struct BrowserViewData {
    int64_t lastFrameTime;  // the frame clock at the last drawing
    uint32_t options;
    int32_t alpha;  // 0..255
    int32_t canGoBack;
    int32_t canGoForward;
    int32_t statusChanged;
    int32_t updateResult;
    int32_t siteChanged;
    int32_t titleChanged;
    int32_t clickPending;
    int32_t mediaPending;
    V3DBITMAP* maskImage;  // drawn together with the page; null for none
    V3DBROWSER* browser;   // null without the component
    Glyph* popup;          // hidden by the next press on the view
    uint64_t pageSerial;   // the page's serial: a page freed by the module's shutdown is never used again
};

// Event callback of a view: (page, event bits, owner, user data); the bits are V3D_BROWSER_EV_*.
using BrowserEventCallback = void (*)(V3DBROWSER* browser, int32_t mask, void* owner, void* user);

struct BrowserView {
    // Registers both classes (BrowserView, then Browser); they are rows of the widget class table, so this only
    // reports whether they are registered.
    static int32_t Register();
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    // Makes the page at 64 x 64; 0 when it cannot be made (no component).
    static int32_t Init(Glyph* view, Glyph* source);
    static void Destroy(Glyph* view);
    static int32_t HandleMessage(Glyph* view, GlyphMessage* message);
    static BrowserViewData* Data(const Glyph* view);  // null for a glyph that is not a BrowserView

    // "http://" is put in front of an address without "://".
    static void Navigate(Glyph* view, const char* address);
    static void GoBack(Glyph* view);
    static void GoForward(Glyph* view);
    static void Stop(Glyph* view);
    static int32_t CanGoBack(const Glyph* view);
    static int32_t CanGoForward(const Glyph* view);
    static int32_t HasStatusChanged(const Glyph* view);
    static int32_t GetUpdateResult(const Glyph* view);
    static int32_t HasSiteChanged(const Glyph* view);
    static int32_t HasTitleChanged(const Glyph* view);
    static int32_t HasClick(const Glyph* view);
    static int32_t HasMedia(const Glyph* view);
    // buffer: kBrowserStatusSize bytes for the status, kBrowserTextSize for the others; "" without a page.
    static void GetStatus(Glyph* view, char* buffer);
    static void GetSite(Glyph* view, char* buffer);
    static void GetTitle(Glyph* view, char* buffer);
    static void GetClick(Glyph* view, char* buffer);
    static void GetMedia(Glyph* view, char* buffer);
    static void SetAlpha(Glyph* view, int32_t alpha);  // clamped to 0..255
    static int32_t GetAlpha(const Glyph* view);
    static void SetMaskImage(Glyph* view, V3DBITMAP* mask);
    static void SetPopup(Glyph* view, Glyph* popup);
    static void SetWheelScroll(Glyph* view, int32_t on);
    static int32_t IsWheelScroll(const Glyph* view);
    static void SetEventCallback(Glyph* view, BrowserEventCallback callback, void* owner, void* user);
    // The view's page while it is live; null without one (no component, or the module shut down since).
    static V3DBROWSER* GetBrowser(const Glyph* view);
    // How many times n can be halved while it stays above 1 (0 for n <= 1).
    static int32_t Log2Floor(int32_t n);
};

struct BrowserData {
    uint32_t options;
    uint32_t historyTextColor;  // 0xAARRGGBB
    uint32_t barColor;          // 0xAARRGGBB
    Glyph* mediaView;           // StreamView over the page, or null
    Glyph* view;                // the BrowserView
    Glyph* backButton;
    Glyph* forwardButton;
    Glyph* historyButton;
    Glyph* stopButton;
    Glyph* addressEdit;
    Glyph* statusEdit;
    Glyph* historyList;
    V3DLIST* history;  // the history addresses as entry names; null until the first entry
};

struct Browser {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* browser, Glyph* source);
    static void Destroy(Glyph* browser);
    static int32_t HandleMessage(Glyph* browser, GlyphMessage* message);
    static BrowserData* Data(const Glyph* browser);  // null for a glyph that is not a Browser

    // Null does nothing; "http://" is put in front of an address without "://"; the address edit shows it.
    static void Navigate(Glyph* browser, const char* address);
    // Opens the media view over the page for address (with its query settings), or closes it for null.
    static void PlayMedia(const char* address, Glyph* browser, int32_t autoplay);
    static void AddHistory(Glyph* browser, const char* label, const char* address);
    static void ClearHistory(Glyph* browser);
    static void SetTitle(Glyph* browser, const char* text);
    static void SetHistoryTextColor(Glyph* browser, int32_t red, int32_t green, int32_t blue, int32_t alpha);
    static void GetHistoryTextColor(const Glyph* browser, int32_t* red, int32_t* green, int32_t* blue, int32_t* alpha);
    static void SetBarColor(Glyph* browser, int32_t red, int32_t green, int32_t blue, int32_t alpha);
    static void GetBarColor(const Glyph* browser, int32_t* red, int32_t* green, int32_t* blue, int32_t* alpha);
    static void SetBackButton(Glyph* browser, int32_t on);
    static void SetForwardButton(Glyph* browser, int32_t on);
    static void SetStatusBarShown(Glyph* browser, int32_t on);
    static void SetAddressEditShown(Glyph* browser, int32_t on);
    static void SetAddressTyping(Glyph* browser, int32_t on);
    static void SetStopButton(Glyph* browser, int32_t on);
    static void HideHistoryButton(Glyph* browser);
    static void SetWheelScroll(Glyph* browser);
    static int32_t HasBackButton(const Glyph* browser);
    static int32_t HasForwardButton(const Glyph* browser);
    static int32_t HasHistoryButton(const Glyph* browser);
    static int32_t HasAddressEdit(const Glyph* browser);
    static int32_t HasAddressTyping(const Glyph* browser);
    static int32_t HasStopButton(const Glyph* browser);
    static int32_t HasStatusBar(const Glyph* browser);
    static int32_t HasWheelScroll(const Glyph* browser);
    static Glyph* GetView(const Glyph* browser);
    static Glyph* GetMediaView(const Glyph* browser);
    static Glyph* GetBackButton(const Glyph* browser);
    static Glyph* GetForwardButton(const Glyph* browser);
    static Glyph* GetHistoryButton(const Glyph* browser);
    static Glyph* GetStopButton(const Glyph* browser);
    static Glyph* GetAddressEdit(const Glyph* browser);
    static Glyph* GetStatusEdit(const Glyph* browser);
    static Glyph* GetHistoryList(const Glyph* browser);
    static void Layout(Glyph* browser);
    // The view's event callback: owner is the Browser.
    static void OnBrowserEvent(V3DBROWSER* page, int32_t mask, void* owner, void* user);
};
