// Browser textures: the component's loading and its entry points, page records with their textures, the update that
// copies page pixels into a texture, drawing, and the material library's browser blocks.
#include "render/browser_textures.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/media/pixel_format.h"
#include "platform/browser/browser.h"
#include "render/browser_textures_local.h"
#include "render/matlib_owners.h"
#include "render/media_owners.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

// Runs web pages through a loadable browser component and shows each one as a texture.
// V3D_BrowserInit resolves the component's entry points, and V3D_BrowserCreate then pairs a
// component handle with a texture in a page record. V3D_BrowserUpdate advances a page, reports its
// events and, at the page's interval, copies its pixels through ConvertPage; drawing uses the
// result. Everything hangs on the single State() object, which the input code shares. Pages can be
// freed from callbacks or by a shutdown, so holders check V3D_BrowserIsKnown and the serial before
// they touch one.
void (*V3D_BrowserFocusMainWindow)(void* window) = nullptr;

namespace browser_textures {

BrowserState& State() {
    // Built on first use and kept to the end of the program, so references to it stay valid.
    static BrowserState state;
    return state;
}

namespace {

// Milliseconds between two copies of a page's pixels: 50 allows about 20 a second, the slow value
// of 250 about 4.
constexpr int32_t kDefaultInterval = 50;
constexpr int32_t kSlowInterval = 250;
// In seconds; the most that one update can add to a page's clock.
constexpr float kMaxStep = 0.5f;

// The member pointer selects the slot and supplies its function type for the cast. The cast is not
// checked, so each name in ResolveAll has to match the slot beside it.
template <typename Fn>
void Assign(browser::BrowserEntryPoints& table, Fn browser::BrowserEntryPoints::*slot, browser::BrowserEntry entry) {
    table.*slot = reinterpret_cast<Fn>(entry);
}

// Resolves every entry point of the component by name; false when one is missing.
bool ResolveAll(const browser::BrowserEntryPoints* component, browser::BrowserEntryPoints* out) {
    using E = browser::BrowserEntryPoints;
    // The search goes on after a miss, so the log lists every entry point that is lacking and not
    // just the first.
    bool ok = true;
    auto get = [&](const char* name) {
        browser::BrowserEntry entry = browser::ResolveBrowserEntry(component, name);
        if (!entry) {
            LogPrintf(1, "Browser component lacks %s\n", name);
            ok = false;
        }
        return entry;
    };
    Assign(*out, &E::Browser_Init, get("Browser_Init"));
    Assign(*out, &E::Browser_Shutdown, get("Browser_Shutdown"));
    Assign(*out, &E::Browser_Create, get("Browser_Create"));
    Assign(*out, &E::Browser_Destroy, get("Browser_Destroy"));
    Assign(*out, &E::Browser_Back, get("Browser_Back"));
    Assign(*out, &E::Browser_Forward, get("Browser_Forward"));
    Assign(*out, &E::Browser_Stop, get("Browser_Stop"));
    Assign(*out, &E::Browser_NewURL, get("Browser_NewURL"));
    Assign(*out, &E::Browser_GetWidth, get("Browser_GetWidth"));
    Assign(*out, &E::Browser_GetHeight, get("Browser_GetHeight"));
    Assign(*out, &E::Browser_Resize, get("Browser_Resize"));
    Assign(*out, &E::Browser_Scroll, get("Browser_Scroll"));
    Assign(*out, &E::Browser_GetStatus, get("Browser_GetStatus"));
    Assign(*out, &E::Browser_GetSite, get("Browser_GetSite"));
    Assign(*out, &E::Browser_GetTitle, get("Browser_GetTitle"));
    Assign(*out, &E::Browser_GetClick, get("Browser_GetClick"));
    Assign(*out, &E::Browser_GetMedia, get("Browser_GetMedia"));
    Assign(*out, &E::Browser_Update, get("Browser_Update"));
    Assign(*out, &E::Browser_Render, get("Browser_Render"));
    Assign(*out, &E::Browser_ClearFocus, get("Browser_ClearFocus"));
    Assign(*out, &E::Browser_MouseUp, get("Browser_MouseUp"));
    Assign(*out, &E::Browser_MouseDown, get("Browser_MouseDown"));
    Assign(*out, &E::Browser_MouseMove, get("Browser_MouseMove"));
    Assign(*out, &E::Browser_Keyboard, get("Browser_Keyboard"));
    return ok;
}

// Turns 600 into 1024 and leaves 512 as it is; anything below 2 gives 1. The stop at 1 << 30 keeps
// the shift from overflowing.
int32_t NextPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// The texture side for a page side: the next power of two, never above what the device makes.
int32_t TextureSide(int32_t n) {
    // A limit of zero or less is treated as unknown and not applied. With a limit of 512 a page
    // side of 800 gets 512 instead of 1024, and ConvertPage then copies only the part that fits.
    const int32_t limit = V3D_GetMaxTextureSize();
    const int32_t side = NextPowerOfTwo(std::max(n, 1));
    return limit > 0 ? std::min(side, limit) : side;
}

// The component's pixel format codes and the converter formats they read as.
struct FormatRow {
    int32_t code;
    int converter;
    // Used to check that the pitch covers a full row of pixels.
    int32_t bytesPerPixel;
};
constexpr FormatRow kFormats[] = {
    {browser::kFormatBGRA, V3D_CVT_A8R8G8B8, 4},
    {browser::kFormatBGR, V3D_CVT_R8G8B8, 3},
    {browser::kFormatRGB, V3D_CVT_RGB, 3},
    {browser::kFormatARGB, V3D_CVT_ARGB, 4},
};

// Returns null for a code the table doesn't hold, which makes ConvertPage refuse the frame.
const FormatRow* FindFormat(int32_t code) {
    for (const FormatRow& row : kFormats)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Does nothing when the page is not in the list, so callers need not test first.
void RemoveFrom(std::vector<V3DBROWSER*>& list, const V3DBROWSER* b) {
    list.erase(std::remove(list.begin(), list.end(), b), list.end());
}

// The material library's browser blocks hold one of these: the page and its serial, so that a page freed by a
// shutdown is never touched again through the block.
struct MaterialPage {
    V3DBROWSER* page;
    uint64_t serial;
};

// The address is looked up before the page is read, since the record may be gone. The serial then
// rejects a newer page that was given the same address.
V3DBROWSER* Live(const MaterialPage* m) {
    return m && V3D_BrowserIsKnown(m->page) && m->page->serial == m->serial ? m->page : nullptr;
}

// An empty page name is passed on as null. The returned record stays allocated until MaterialFree
// deletes it.
void* MaterialCreate(const char* page, int width, int height) {
    V3DBROWSER* b = V3D_BrowserCreate(page && page[0] ? page : nullptr, width, height);
    if (!b)
        return nullptr;
    return new MaterialPage{b, b->serial};
}
V3DTEXTURE* MaterialTexture(void* instance) {
    return V3D_BrowserGetTexture(Live(static_cast<MaterialPage*>(instance)));
}
// The record is deleted even when its page is already gone; V3D_BrowserFree ignores the null that
// Live returns then.
void MaterialFree(void* instance) {
    auto* m = static_cast<MaterialPage*>(instance);
    V3D_BrowserFree(Live(m));
    delete m;
}
void MaterialUpdate(void* instance, float dt) {
    V3D_BrowserUpdate(Live(static_cast<MaterialPage*>(instance)), dt);
}

const V3DBROWSEROWNER kMaterialOwner = {MaterialCreate, MaterialTexture, MaterialFree};
const V3DBROWSERCONTROL kMaterialControl = {MaterialUpdate};

}  // namespace

// Copies one rendered frame into the page's texture, converting the pixel format row by row. Each
// refusal comes before the texture is locked, or because the lock failed, so the single unlock at
// the end is enough.
bool ConvertPage(V3DBROWSER* b, const uint8_t* pixels, int32_t pitch, int32_t format) {
    const FormatRow* row = FindFormat(format);
    // An unknown format is not converted: no row of unknown size is read.
    if (!row || !b->texture || !b->texture->format)
        return false;
    // Takes the smaller of page and texture, as a texture limited by the device can be smaller
    // than the page and a rounded one larger.
    const int32_t width = std::min(b->width, b->texture->width);
    const int32_t height = std::min(b->height, b->texture->height);
    if (width <= 0 || height <= 0)
        return false;
    // Rows closer than a row's bytes would overlap: the frame is refused before anything is read.
    if (pitch < width * row->bytesPerPixel)
        return false;
    // Sets up the conversion that V3D_PixelConvert carries out below, so it has to come first.
    if (!V3D_PixelSelectConverter(row->converter, nullptr, -1, &b->texture->format->desc))
        return false;
    void* bits = nullptr;
    int texturePitch = 0;
    if (!V3D_LockTexture(b->texture, 0, 0, &bits, &texturePitch, nullptr))
        return false;
    const uint8_t* source = pixels;
    uint8_t* target = static_cast<uint8_t*>(bits);
    int32_t written = 0;
    for (int32_t y = 0; y < height && written < height; ++y) {
        // A source row that produces no output leaves the target where it is, and the next output
        // follows the last without a gap.
        if (V3D_PixelConvert(source, target, width)) {
            target += texturePitch;
            ++written;
        }
        source += pitch;
    }
    V3D_UnlockTexture(b->texture, 0, 0);
    return true;
}

}  // namespace browser_textures

using browser_textures::State;

// Takes effect at the next V3D_BrowserInit; a running component is not exchanged. The name is kept
// as a pointer, so the string has to outlive its use here.
bool V3D_BrowserSelectComponent(const char* name) {
    if (!name || !browser::BrowserComponent(name))
        return false;
    State().component = browser::BrowserComponent(name);
    State().componentName = name;
    return true;
}

const char* V3D_BrowserSelectedComponent() {
    auto& s = State();
    return s.componentName ? s.componentName : browser::DefaultBrowserBackend();
}

void V3D_BrowserInit(void* window) {
    auto& s = State();
    // A second call closes the running component first, which frees every page made with it.
    if (s.ready)
        V3D_BrowserShutdown();
    s.window = window;
    const browser::BrowserEntryPoints* component = browser::BrowserComponent(V3D_BrowserSelectedComponent());
    if (!component) {
        LogPrintf(1, "Browser component %s not available\n", V3D_BrowserSelectedComponent());
        return;
    }
    // Resolved into a local table, so that a component lacking an entry point leaves the shared
    // table as it was.
    browser::BrowserEntryPoints entries{};
    if (!browser_textures::ResolveAll(component, &entries))
        return;
    s.entries = entries;
    // The component keeps its own files nowhere: it gets the program's browser folder name only as a label.
    s.entries.Browser_Init(window, "browser");
    // Set after the component's own start. While it is false no page can be created and input is
    // ignored.
    s.ready = true;
    s.focus = false;
    s.pages.clear();
    s.shown.clear();
    s.pressed = nullptr;
    s.defaultInterval = browser_textures::kDefaultInterval;
    // Lets the material library create, update and free pages through the functions above.
    V3D_SetBrowserOwner(&browser_textures::kMaterialOwner);
    V3D_SetBrowserControl(&browser_textures::kMaterialControl);
}

// Frees the pages while the component's entry points are still present, because V3D_BrowserFree
// calls Browser_Destroy for each. Only then is the component shut down and its table emptied.
void V3D_BrowserShutdown() {
    auto& s = State();
    if (!s.ready)
        return;
    // V3D_BrowserFree removes the page from this list, so the loop ends.
    while (!s.pages.empty())
        V3D_BrowserFree(s.pages.back());
    s.shown.clear();
    s.pressed = nullptr;
    s.focus = false;
    s.focusPage = nullptr;
    s.entries.Browser_Shutdown();
    s.entries = {};
    s.ready = false;
}

int V3D_BrowserIsReady() {
    return State().ready ? 1 : 0;
}

// Points into the shared state, whose table is emptied by a shutdown, so fetch it again instead of
// keeping it.
const browser::BrowserEntryPoints* V3D_BrowserEntries() {
    return State().ready ? &State().entries : nullptr;
}

// Makes a page with its texture and component handle, not yet on the shown list. It returns null
// only when the module is not initialised; a failed texture is logged and the page is kept.
V3DBROWSER* V3D_BrowserCreate(const char* url, int32_t width, int32_t height) {
    auto& s = State();
    if (!s.ready)
        return nullptr;
    width = std::clamp(width, 1, kV3DBrowserMaxSide);
    height = std::clamp(height, 1, kV3DBrowserMaxSide);
    auto* b = new V3DBROWSER{};
    // Copied once, so a later change of the default affects new pages only.
    b->interval = s.defaultInterval;
    b->width = width;
    b->height = height;
    // A new number for each page tells apart two pages that occupy the same address one after the
    // other.
    b->serial = ++s.lastSerial;
    b->texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    if (b->texture && !V3D_CreateTextureData(b->texture, browser_textures::TextureSide(width),
                                             browser_textures::TextureSide(height), 0, 1))
        LogPrintf(1, "Browser texture of %d x %d not made\n", width, height);
    // The component renders at the page size, not the texture size: a page of 800 x 600 gets a
    // texture of 1024 x 1024 if the device allows it.
    b->handle = s.entries.Browser_Create(width, height, url);
    s.pages.push_back(b);
    return b;
}

// Null and pointers that are not in the page list are ignored.
void V3D_BrowserFree(V3DBROWSER* b) {
    auto& s = State();
    if (!V3D_BrowserIsKnown(b))
        return;
    // Noted before the removal, because the focus test at the end has to know whether this was the
    // last shown page.
    const bool wasShown = std::find(s.shown.begin(), s.shown.end(), b) != s.shown.end();
    browser_textures::RemoveFrom(s.pages, b);
    browser_textures::RemoveFrom(s.shown, b);
    if (s.pressed == b)
        s.pressed = nullptr;
    V3D_ReleaseTexture(b->texture);
    s.entries.Browser_Destroy(b->handle);
    delete b;
    // Keys must never go to a page that is gone: the last shown page, or a page that took the focus (a view's
    // page is never on the stacking list).
    if ((wasShown && s.shown.empty()) || s.focusPage == b)
        V3D_BrowserClearFocus();
}

void V3D_BrowserSetRect(V3DBROWSER* b, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!b)
        return;
    b->x = x;
    b->y = y;
    width = std::clamp(width, 1, kV3DBrowserMaxSide);
    height = std::clamp(height, 1, kV3DBrowserMaxSide);
    const int32_t tw = browser_textures::TextureSide(width), th = browser_textures::TextureSide(height);
    // Rebuilt only when a rounded side changes: growing from 600 to 700 stays at 1024, from 300 to
    // 600 goes from 512 to 1024. The texture record itself is kept, so pointers to it remain
    // usable.
    if (b->texture && (b->texture->width != tw || b->texture->height != th)) {
        V3D_ReleaseTextureObjects(b->texture);
        V3D_CreateTextureData(b->texture, tw, th, 0, 1);
    }
    // A mere move does not reach the component; it is told only about a new size.
    if (b->width != width || b->height != height) {
        b->width = width;
        b->height = height;
        if (State().ready)
            State().entries.Browser_Resize(b->handle, width, height);
    }
}

// Each output is optional. For a null page none of them is written.
void V3D_BrowserGetRect(const V3DBROWSER* b, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (!b)
        return;
    if (x)
        *x = b->x;
    if (y)
        *y = b->y;
    if (width)
        *width = b->width;
    if (height)
        *height = b->height;
}

int32_t V3D_BrowserGetWidth(const V3DBROWSER* b) {
    return b ? b->width : 0;
}
int32_t V3D_BrowserGetHeight(const V3DBROWSER* b) {
    return b ? b->height : 0;
}
V3DTEXTURE* V3D_BrowserGetTexture(const V3DBROWSER* b) {
    return b ? b->texture : nullptr;
}
// Zero means that every update may copy pixels; negative values become zero.
void V3D_BrowserSetInterval(V3DBROWSER* b, int32_t milliseconds) {
    if (b)
        b->interval = std::max(milliseconds, 0);
}
int32_t V3D_BrowserGetInterval(const V3DBROWSER* b) {
    return b ? b->interval : 0;
}
int32_t V3D_BrowserGetDefaultInterval() {
    return State().defaultInterval;
}
// Applies to pages created from now on. V3D_BrowserInit sets the normal interval again, so call
// this after it.
void V3D_BrowserSlowUpdates() {
    State().defaultInterval = browser_textures::kSlowInterval;
}

namespace {
// Changes one bit and leaves the others; a null page is ignored, which the public setters rely on.
void SetFlag(V3DBROWSER* b, uint32_t bit, bool on) {
    if (b)
        b->flags = on ? (b->flags | bit) : (b->flags & ~bit);
}
int GetFlag(const V3DBROWSER* b, uint32_t bit) {
    return b && (b->flags & bit) ? 1 : 0;
}
}  // namespace

// The flag has the opposite sense, so a new page with no flags set is visible.
void V3D_BrowserSetVisible(V3DBROWSER* b, int on) {
    SetFlag(b, V3D_BROWSER_HIDDEN, on == 0);
}
int V3D_BrowserIsVisible(const V3DBROWSER* b) {
    return b && !(b->flags & V3D_BROWSER_HIDDEN) ? 1 : 0;
}
void V3D_BrowserSetDisabled(V3DBROWSER* b, int on) {
    SetFlag(b, V3D_BROWSER_DISABLED, on != 0);
}
int V3D_BrowserIsDisabled(const V3DBROWSER* b) {
    return GetFlag(b, V3D_BROWSER_DISABLED);
}
void V3D_BrowserSetNoClick(V3DBROWSER* b, int on) {
    SetFlag(b, V3D_BROWSER_NOCLICK, on != 0);
}
int V3D_BrowserGetNoClick(const V3DBROWSER* b) {
    return GetFlag(b, V3D_BROWSER_NOCLICK);
}
void V3D_BrowserSetTopmost(V3DBROWSER* b, int on) {
    SetFlag(b, V3D_BROWSER_TOPMOST, on != 0);
}
int V3D_BrowserGetTopmost(const V3DBROWSER* b) {
    return GetFlag(b, V3D_BROWSER_TOPMOST);
}
void V3D_BrowserSetRaiseOnClick(V3DBROWSER* b, int on) {
    SetFlag(b, V3D_BROWSER_RAISEONCLICK, on != 0);
}
int V3D_BrowserGetRaiseOnClick(const V3DBROWSER* b) {
    return GetFlag(b, V3D_BROWSER_RAISEONCLICK);
}

// V3D_BrowserUpdate calls it with the event bits, the context and the extra pointer. The callback
// may free its own page.
void V3D_BrowserSetCallback(V3DBROWSER* b, V3DBrowserCallback callback, void* context, void* extra) {
    if (!b)
        return;
    b->callback = callback;
    b->callbackContext = context;
    b->callbackExtra = extra;
}
void V3D_BrowserSetUserValue(V3DBROWSER* b, int32_t value) {
    if (b)
        b->userValue = value;
}
int32_t V3D_BrowserGetUserValue(const V3DBROWSER* b) {
    return b ? b->userValue : 0;
}

namespace {
// The component's entry points, or null for a null page or a module that is not initialised.
const browser::BrowserEntryPoints* For(const V3DBROWSER* b) {
    return b && State().ready ? &State().entries : nullptr;
}
void EmptyText(char* buffer) {
    if (buffer)
        buffer[0] = 0;
}
}  // namespace

void V3D_BrowserNavigate(V3DBROWSER* b, const char* url) {
    if (const auto* e = For(b); e && url)
        e->Browser_NewURL(b->handle, url);
}
// The navigation calls return the component's own result, and 0 when there is no page or no
// running component.
int32_t V3D_BrowserBack(V3DBROWSER* b) {
    const auto* e = For(b);
    return e ? e->Browser_Back(b->handle) : 0;
}
int32_t V3D_BrowserForward(V3DBROWSER* b) {
    const auto* e = For(b);
    return e ? e->Browser_Forward(b->handle) : 0;
}
int32_t V3D_BrowserStop(V3DBROWSER* b) {
    const auto* e = For(b);
    return e ? e->Browser_Stop(b->handle) : 0;
}
int32_t V3D_BrowserScroll(V3DBROWSER* b, int32_t amount) {
    const auto* e = For(b);
    return e ? e->Browser_Scroll(b->handle, amount) : 0;
}

// Each use defines one public getter that forwards to the entry point of the same name. When the
// component can't be asked the buffer is emptied, so the caller doesn't read old text.
#define V3D_BROWSER_GETTER(Name)                             \
    int32_t V3D_Browser##Name(V3DBROWSER* b, char* buffer) { \
        const auto* e = For(b);                              \
        if (!e || !buffer) {                                 \
            EmptyText(buffer);                               \
            return 0;                                        \
        }                                                    \
        return e->Browser_##Name(b->handle, buffer);         \
    }
V3D_BROWSER_GETTER(GetStatus)
V3D_BROWSER_GETTER(GetSite)
V3D_BROWSER_GETTER(GetTitle)
V3D_BROWSER_GETTER(GetClick)
V3D_BROWSER_GETTER(GetMedia)
#undef V3D_BROWSER_GETTER

int V3D_BrowserUpdate(V3DBROWSER* b, float seconds, int32_t* result, int32_t* canGoBack, int32_t* canGoForward,
                      int32_t* outputs) {
    const auto* e = For(b);
    // A step of exactly zero counts as no time passed: the page is not advanced and no events are
    // reported.
    if (!e || (b->flags & (V3D_BROWSER_HIDDEN | V3D_BROWSER_DISABLED)) || seconds == 0.0f)
        return 0;
    // After a stall of 2 seconds the page advances by half a second.
    seconds = std::min(seconds, browser_textures::kMaxStep);
    int32_t o[5] = {0, 0, 0, 0, 0};
    const int32_t r = e->Browser_Update(b->handle, canGoBack, canGoForward, &o[0], &o[1], &o[2], &o[3], &o[4]);
    if (result)
        *result = r;
    // The caller's array must have room for five values.
    if (outputs)
        std::memcpy(outputs, o, sizeof o);
    if (b->callback) {
        // Outputs: status, site, click, title, media.
        const int32_t bits = (o[0] ? V3D_BROWSER_EV_STATUS : 0) | (o[1] ? V3D_BROWSER_EV_SITE : 0) |
                             (o[2] ? V3D_BROWSER_EV_CLICK : 0) | (o[3] ? V3D_BROWSER_EV_TITLE : 0) |
                             (o[4] ? V3D_BROWSER_EV_MEDIA : 0);
        if (bits) {
            // Copied before the call, because b may be gone afterwards and can't be read for it
            // then.
            const uint64_t serial = b->serial;
            b->callback(b, bits, b->callbackContext, b->callbackExtra);
            // The callback may have freed the page.
            if (!V3D_BrowserIsKnown(b) || b->serial != serial)
                return 0;
        }
    }
    if (b->interval > 0) {
        // At least one millisecond, so that very short frames, such as 0.0005 seconds, still add
        // up to an interval.
        const int32_t step = std::max(1, static_cast<int32_t>(seconds * 1000.0f));
        b->elapsed += step;
        if (b->elapsed < b->interval)
            return 0;
        // Keeps the excess: with an interval of 50 and steps of 16 the fourth call reaches 64,
        // copies the page and carries 14 over.
        b->elapsed %= b->interval;
    }
    int32_t pitch = 0, format = 0;
    const uint8_t* pixels = e->Browser_Render(b->handle, &pitch, &format);
    // No pixels means the texture keeps its last content, and the caller is told that nothing
    // changed.
    if (!pixels)
        return 0;
    return browser_textures::ConvertPage(b, pixels, pitch, format) ? 1 : 0;
}

int V3D_BrowserUpdateAll(float seconds) {
    auto& s = State();
    if (s.shown.empty() || seconds == 0.0f)
        return 0;
    int count = 0;
    // A copy: a page's callback may show, hide or free pages.
    const std::vector<V3DBROWSER*> shown = s.shown;
    // Looked up again before each update, as the callback of an earlier page may have freed this
    // one.
    for (V3DBROWSER* b : shown)
        if (V3D_BrowserIsKnown(b))
            count += V3D_BrowserUpdate(b, seconds);
    // The number of pages whose texture received new pixels, not the number of pages visited.
    return count;
}

int V3D_BrowserDraw(V3DBROWSER* b) {
    if (!b || (b->flags & (V3D_BROWSER_HIDDEN | V3D_BROWSER_DISABLED)) || !b->texture)
        return 0;
    // Source and target have the same size, so the page is drawn unscaled and the unused border of
    // the rounded texture is left out.
    V3D_DrawSprite(b->texture, 0, 0, b->width, b->height, b->x, b->y, b->width, b->height, 255);
    return 1;
}

int V3D_BrowserDrawAll() {
    int count = 0;
    // Goes from the bottom of the stack to the top, so higher pages cover lower ones.
    for (V3DBROWSER* b : State().shown)
        count += V3D_BrowserDraw(b);
    return count;
}

// Compares addresses and does not read through b, so it can be asked about a page that has been
// freed.
int V3D_BrowserIsKnown(const V3DBROWSER* b) {
    if (!b)
        return 0;
    const auto& pages = State().pages;
    return std::find(pages.begin(), pages.end(), b) != pages.end() ? 1 : 0;
}
