// The browser component stand-in: web pages kept by handle, fetched over plain http, laid out and drawn into 32-bit
// pixels that the engine copies into textures, with navigation, history, scrolling, mouse and key input, and link and
// media reports. The component is a table of its 24 entry points; backends are chosen by name: "litehtml" (pages
// laid out and drawn by litehtml) and "record" (every call logged, pixels and outputs scripted, for tests). Every
// entry point is called from the main thread only; fetching runs on the component's own worker thread.
#pragma once

#include <cstdint>

namespace browser {

// Capacities of the callers' text buffers: the status text, and the address, title, clicked link and media address.
inline constexpr int kStatusTextSize = 104;
inline constexpr int kTextSize = 512;

// Pixel format codes of Browser_Render: rows top-down, the given pitch apart.
inline constexpr int32_t kFormatBGRA = 4;    // bytes blue, green, red, alpha
inline constexpr int32_t kFormatBGR = 3;     // bytes blue, green, red
inline constexpr int32_t kFormatRGB = -3;    // bytes red, green, blue
inline constexpr int32_t kFormatARGB = -4;   // bytes alpha, red, green, blue

// Key values of Browser_Keyboard that scroll the page (virtual-key codes).
inline constexpr int32_t kKeySpace = 0x20, kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyEnd = 0x23,
                         kKeyHome = 0x24, kKeyUp = 0x26, kKeyDown = 0x28;
// Browser_Scroll's amount is a wheel delta: 120 a notch, positive towards the top of the page.
inline constexpr int32_t kWheelNotch = 120;

struct BrowserEntryPoints {
    // window: the main window's handle (kept, unused); folder: the component's folder (kept, unused).
    void (*Browser_Init)(void* window, const char* folder);
    // Stops fetching (the worker is joined with a bound) and frees every page.
    void (*Browser_Shutdown)();
    // A page of width x height pixels loading url (null: a blank page); its handle (never reused), 0 on failure.
    int32_t (*Browser_Create)(int32_t width, int32_t height, const char* url);
    void (*Browser_Destroy)(int32_t handle);
    // 1 when the page moved in its history or stopped loading, else 0.
    int32_t (*Browser_Back)(int32_t handle);
    int32_t (*Browser_Forward)(int32_t handle);
    int32_t (*Browser_Stop)(int32_t handle);
    void (*Browser_NewURL)(int32_t handle, const char* url);
    int32_t (*Browser_GetWidth)();
    int32_t (*Browser_GetHeight)();
    void (*Browser_Resize)(int32_t handle, int32_t width, int32_t height);
    // amount as kWheelNotch says; 1 when the page moved.
    int32_t (*Browser_Scroll)(int32_t handle, int32_t amount);
    // Write the text zero-terminated, cut to the buffer (kStatusTextSize for the status, kTextSize for the others);
    // the length written.
    int32_t (*Browser_GetStatus)(int32_t handle, char* buffer);
    int32_t (*Browser_GetSite)(int32_t handle, char* buffer);
    int32_t (*Browser_GetTitle)(int32_t handle, char* buffer);
    int32_t (*Browser_GetClick)(int32_t handle, char* buffer);
    int32_t (*Browser_GetMedia)(int32_t handle, char* buffer);
    // Takes what the worker fetched and never waits for it. canGoBack and canGoForward (either may be null) get the
    // history's state; each of the five outputs (none may be null) is 1 when, since the last update, the status,
    // the address, a clicked link, the title or a media request changed. Answers 1 while the page or its images are loading.
    int32_t (*Browser_Update)(int32_t handle, int32_t* canGoBack, int32_t* canGoForward, int32_t* statusChanged,
                              int32_t* siteChanged, int32_t* clickPending, int32_t* titleChanged,
                              int32_t* mediaPending);
    // The page's pixels (width x height, valid until the next call into the component), or null when there is
    // nothing new to draw.
    const uint8_t* (*Browser_Render)(int32_t handle, int32_t* pitch, int32_t* format);
    void (*Browser_ClearFocus)();
    // Points relative to the page's top-left.
    void (*Browser_MouseUp)(int32_t handle, int32_t x, int32_t y);
    void (*Browser_MouseDown)(int32_t handle, int32_t x, int32_t y);
    void (*Browser_MouseMove)(int32_t handle, int32_t x, int32_t y);
    void (*Browser_Keyboard)(int32_t handle, int32_t key);
};

struct BrowserBackend {
    const char* name;
    const BrowserEntryPoints* entries;
};

// The backend table, ended by a row whose name is null.
const BrowserBackend* BrowserBackends();
// The entry points of the named backend, or null for an unknown name.
const BrowserEntryPoints* BrowserComponent(const char* name);
// The default backend's name ("litehtml").
const char* DefaultBrowserBackend();

// One entry point of a component looked up by its name ("Browser_Update"), null when there is none.
using BrowserEntry = void (*)();
BrowserEntry ResolveBrowserEntry(const BrowserEntryPoints* component, const char* name);

}  // namespace browser
