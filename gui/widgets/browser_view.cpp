// BrowserView: the page object, pointer and wheel input to the page, the per-frame update and painting with the
// mask image and alpha, and the accessors of the view's state.
#include "gui/widgets/browser_view.h"

#include <algorithm>
#include <cstring>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "platform/os/time_source.h"
#include "render/browser_textures.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

namespace {

// Shows a live page inside a glyph and feeds it input. Each paint puts the page on the view's
// screen rectangle, advances it by the elapsed time, stores the change flags it returns and draws
// its texture. Pointer messages place the page first and are then forwarded. The flag getters
// report the last stored update, whereas the text getters ask the page directly. The page belongs
// to a module that may be shut down earlier, so access goes through Live, which yields null once
// the page is gone.
constexpr int32_t kStartSize = 64;
// In seconds. After a long pause, say 3 s without painting, the page advances by 0.5 s rather than
// jumping.
constexpr float kMaxStep = 0.5f;
// Negative, so the sign flips: a wheel amount of 120 scrolls by -2 and -120 by 2. Amounts below 50
// either way divide to 0.
constexpr int32_t kWheelDivisor = -50;

// The alpha test goes off while blending, as it could cut out faint texels that should be mixed
// in.
void BlendOn() {
    V3D_SetRenderState(kRsAlphaTest, 0);
    V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}
void BlendOffTestOn() {
    V3D_DisableBlend();
    V3D_SetRenderState(kRsAlphaTest, 1);
}

// The view's page while the module still has it: a module shut down since the view was made freed it.
V3DBROWSER* Live(BrowserViewData* d) {
    // The module is asked first, because the serial may be read only from a page that still
    // exists. The serial then tells this page from a later one made at the same address.
    if (d->browser && (!V3D_BrowserIsKnown(d->browser) || d->browser->serial != d->pageSerial))
        d->browser = nullptr;
    return d->browser;
}
V3DBROWSER* Live(const BrowserViewData* d) {
    // Same test, but a const view cannot drop its stale pointer, so it is just reported as null.
    return d->browser && V3D_BrowserIsKnown(d->browser) && d->browser->serial == d->pageSerial ? d->browser : nullptr;
}

void ScreenCorner(const Glyph* view, int32_t* x, int32_t* y) {
    *x = view->absX + view->scrollX;
    *y = view->absY + view->scrollY;
}

// Keeps the page's rectangle on the view's screen rectangle (the texture grows when needed).
void PlacePage(Glyph* view, BrowserViewData* d) {
    int32_t x = 0, y = 0;
    ScreenCorner(view, &x, &y);
    // Done before each update and input call, so a view that has moved, scrolled or been resized
    // is matched before the page uses the coordinates.
    V3D_BrowserSetRect(Live(d), x, y, view->width, view->height);
}

// Picks one of three ways: modulated with a mask when mask and page have usable textures, plain
// copy when opaque, blended otherwise. All of them end with blending off and the alpha test on.
void Draw(const Glyph* view, const BrowserViewData* d) {
    V3DTEXTURE* page = V3D_BrowserGetTexture(Live(d));
    if (!page || d->alpha < 1)
        return;
    int32_t x = 0, y = 0;
    ScreenCorner(view, &x, &y);
    const int32_t w = view->width, h = view->height;
    const V3DBITMAP* mask = d->maskImage;
    if (mask && mask->texture && mask->texture->width > 0 && mask->texture->height > 0 && page->width > 0 &&
        page->height > 0) {
        // The page's texels (0, 0, w, h) and the mask's own rectangle of its texture, modulated.
        const float mw = float(mask->texture->width), mh = float(mask->texture->height);
        BlendOn();
        // The texture may be larger than the view, so the far corner is a fraction: a view 300
        // wide on a texture 512 wide ends at about 0.586.
        V3D_DrawTexturedQuad2(page, mask->texture, x, y, x + w, y + h, 0.0f, 0.0f, float(w) / float(page->width),
                              float(h) / float(page->height), float(mask->x) / mw, float(mask->y) / mh,
                              float(mask->x + mask->width) / mw, float(mask->y + mask->height) / mh, V3D_GetDepth2D(),
                              255, 255, 255, d->alpha);
        BlendOffTestOn();
        return;
    }
    // An opaque page is drawn as it stands (its texels' alpha cuts nothing out); a see-through one blended.
    if (d->alpha > 254) {
        V3D_DisableBlend();
        V3D_SetRenderState(kRsAlphaTest, 0);
        V3D_DrawSprite(page, 0, 0, w, h, x, y, w, h, 255);
    } else {
        BlendOn();
        V3D_DrawSprite(page, 0, 0, w, h, x, y, w, h, d->alpha);
    }
    BlendOffTestOn();
}

void Paint(Glyph* view, BrowserViewData* d) {
    if (!Live(d))
        return;
    PlacePage(view, d);
    const int64_t now = os::PerfCounter();
    // At least 1, since the frequency is a divisor.
    const int64_t frequency = std::max<int64_t>(os::PerfFrequency(), 1);
    const float dt = std::min(float(double(now - d->lastFrameTime) / double(frequency)), kMaxStep);
    d->lastFrameTime = now;
    int32_t outputs[5] = {0, 0, 0, 0, 0};
    int32_t result = 0, back = 0, forward = 0;
    V3DBROWSER* page = Live(d);
    GlyphWatch watch(view);
    // The update calls the event callback, which may close windows: the view is read again afterwards.
    V3D_BrowserUpdate(page, dt, &result, &back, &forward, outputs);
    // Three things may have changed during the callback: the view may be freed, its data gone or
    // its page replaced. In each case the results belong to nothing here and are dropped.
    if (!watch || !(d = BrowserView::Data(view)) || d->browser != page)
        return;
    // The flags are overwritten by every update, so a change shows for one paint only and must be
    // polled that often. During the event callback they still hold the previous update's values.
    d->updateResult = result;
    d->canGoBack = back;
    d->canGoForward = forward;
    d->statusChanged = outputs[0];
    d->siteChanged = outputs[1];
    d->clickPending = outputs[2];
    d->titleChanged = outputs[3];
    d->mediaPending = outputs[4];
    Draw(view, d);
}

// Empties the buffer first, so a missing page gives "". No size is passed: the buffer must hold
// whatever the getter writes, and the dialog uses kBrowserTextSize.
void GetText(Glyph* view, char* buffer, int32_t (*get)(V3DBROWSER*, char*)) {
    if (!buffer)
        return;
    buffer[0] = 0;
    if (BrowserViewData* d = BrowserView::Data(view); d && Live(d))
        get(Live(d), buffer);
}

}  // namespace

int32_t BrowserView::Register() {
    return BrowserViewClassId >= 0 && BrowserClassId >= 0 ? 1 : 0;
}
int32_t BrowserView::GetClassId() {
    return BrowserViewClassId;
}
int32_t BrowserView::OwnDataSize() {
    return int32_t(sizeof(BrowserViewData));
}
BrowserViewData* BrowserView::Data(const Glyph* view) {
    return static_cast<BrowserViewData*>(Glyph::GetClassData(view, BrowserViewClassId));
}

int32_t BrowserView::Init(Glyph* view, Glyph* source) {
    BrowserViewData* d = Data(view);
    if (!d)
        return 0;
    std::memset(d, 0, sizeof *d);
    // Starts the clock now, so the first paint measures from creation and not from zero.
    d->lastFrameTime = os::PerfCounter();
    d->alpha = 255;
    if (const BrowserViewData* t = Data(source)) {
        // A copy shows its own page with the template's settings; the owner installs its own callback.
        d->options = t->options;
        d->alpha = t->alpha;
        // The copy shares the template's mask bitmap; Destroy does not free it.
        d->maskImage = t->maskImage;
    }
    Picture::SetPicture(view, nullptr);
    Picture::SetAlpha(view, 0);
    // The size is a placeholder, as the first paint fits the page to the view.
    d->browser = V3D_BrowserCreate(nullptr, kStartSize, kStartSize);
    d->pageSerial = d->browser ? d->browser->serial : 0;
    return d->browser ? 1 : 0;
}

void BrowserView::Destroy(Glyph* view) {
    if (BrowserViewData* d = Data(view)) {
        // Goes through Live because a module shutdown may already have freed the page, and freeing
        // it again must be avoided.
        V3D_BrowserFree(Live(d));
        d->browser = nullptr;
    }
}

// Paint, creation and the two request messages are fully handled here. Pointer messages reach the
// page and then View as well, while a wheel message stops here once the page has scrolled.
int32_t BrowserView::HandleMessage(Glyph* view, GlyphMessage* m) {
    BrowserViewData* d = Data(view);
    if (!d || !m)
        return View::HandleMessage(view, m);
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    switch (m->code) {
        case GM_PAINT:
            Paint(view, d);
            return 1;
        case GM_CREATED:
        case GM_RESIZE_REQUEST:
        case GM_MOVE_REQUEST:
            return 1;
        case GM_BUTTON_DOWN:
            if (Glyph* popup = d->popup) {
                // The press only closes the pop-up; the page never sees it.
                d->popup = nullptr;
                Glyph::Show(popup, 0);
            } else if (Live(d)) {
                // With the capture held, the release reaches this view even when the pointer has
                // left it, so the page does not miss the end of a drag.
                Desktop::SetCapture(Desktop::GetCurrent(), view);
                PlacePage(view, d);
                V3D_BrowserMouseDownOn(Live(d), x, y);
            }
            break;
        case GM_WHEEL:
            if ((d->options & BVO_WHEEL_SCROLL) && Live(d)) {
                PlacePage(view, d);
                // A wheel turn outside the page is left to the base class.
                if (V3D_BrowserContains(Live(d), x, y)) {
                    V3D_BrowserScroll(Live(d), int32_t(m->args[2]) / kWheelDivisor);
                    return 1;
                }
            }
            break;
        case GM_BUTTON_UP:
            // Released only if this view holds it, so another glyph's capture is untouched; this
            // happens even when the page is gone.
            if (Glyph* desktop = Desktop::GetCurrent(); Desktop::GetCapture(desktop) == view)
                Desktop::SetCapture(desktop, nullptr);
            if (Live(d)) {
                PlacePage(view, d);
                V3D_BrowserMouseUpOn(Live(d), x, y);
            }
            break;
        case GM_POINTER_MOVE:
            if (Live(d)) {
                PlacePage(view, d);
                V3D_BrowserMouseMoveOn(Live(d), x, y);
            }
            break;
        default:
            break;
    }
    return View::HandleMessage(view, m);
}

void BrowserView::Navigate(Glyph* view, const char* address) {
    BrowserViewData* d = Data(view);
    if (!d || !Live(d) || !address)
        return;
    char url[kBrowserAddressSize];
    // A prefixed address keeps the buffer: at most 252 characters of the typed text.
    const char* prefix = std::strstr(address, "://") ? "" : "http://";
    const size_t p = std::strlen(prefix);
    // Leaves room for the prefix and the terminator, and longer text is cut. The prefix takes 7
    // bytes, or none when the address already has "://".
    const size_t n = std::min(std::strlen(address), sizeof url - 1 - p);
    std::memcpy(url, prefix, p);
    std::memcpy(url + p, address, n);
    url[p + n] = 0;
    V3D_BrowserNavigate(Live(d), url);
}

void BrowserView::GoBack(Glyph* view) {
    if (BrowserViewData* d = Data(view))
        V3D_BrowserBack(Live(d));
}
void BrowserView::GoForward(Glyph* view) {
    if (BrowserViewData* d = Data(view))
        V3D_BrowserForward(Live(d));
}
void BrowserView::Stop(Glyph* view) {
    if (BrowserViewData* d = Data(view))
        V3D_BrowserStop(Live(d));
}

namespace {
// Values date from the last completed paint, and a glyph without view data reads as 0.
int32_t Field(const Glyph* view, int32_t BrowserViewData::*field) {
    const BrowserViewData* d = BrowserView::Data(view);
    return d ? d->*field : 0;
}
}  // namespace

int32_t BrowserView::CanGoBack(const Glyph* view) {
    return Field(view, &BrowserViewData::canGoBack);
}
int32_t BrowserView::CanGoForward(const Glyph* view) {
    return Field(view, &BrowserViewData::canGoForward);
}
int32_t BrowserView::HasStatusChanged(const Glyph* view) {
    return Field(view, &BrowserViewData::statusChanged);
}
int32_t BrowserView::GetUpdateResult(const Glyph* view) {
    return Field(view, &BrowserViewData::updateResult);
}
int32_t BrowserView::HasSiteChanged(const Glyph* view) {
    return Field(view, &BrowserViewData::siteChanged);
}
int32_t BrowserView::HasTitleChanged(const Glyph* view) {
    return Field(view, &BrowserViewData::titleChanged);
}
int32_t BrowserView::HasClick(const Glyph* view) {
    return Field(view, &BrowserViewData::clickPending);
}
int32_t BrowserView::HasMedia(const Glyph* view) {
    return Field(view, &BrowserViewData::mediaPending);
}

void BrowserView::GetStatus(Glyph* view, char* buffer) {
    GetText(view, buffer, V3D_BrowserGetStatus);
}
void BrowserView::GetSite(Glyph* view, char* buffer) {
    GetText(view, buffer, V3D_BrowserGetSite);
}
void BrowserView::GetTitle(Glyph* view, char* buffer) {
    GetText(view, buffer, V3D_BrowserGetTitle);
}
void BrowserView::GetClick(Glyph* view, char* buffer) {
    GetText(view, buffer, V3D_BrowserGetClick);
}
void BrowserView::GetMedia(Glyph* view, char* buffer) {
    GetText(view, buffer, V3D_BrowserGetMedia);
}

void BrowserView::SetAlpha(Glyph* view, int32_t alpha) {
    // At 0 nothing is drawn, yet Paint still updates the page and its events go on; 255 selects
    // the opaque path.
    if (BrowserViewData* d = Data(view))
        d->alpha = std::clamp(alpha, 0, 255);
}
int32_t BrowserView::GetAlpha(const Glyph* view) {
    const BrowserViewData* d = Data(view);
    return d ? d->alpha : 0;
}
void BrowserView::SetMaskImage(Glyph* view, V3DBITMAP* mask) {
    // The pointer is stored as given, so the bitmap must outlive its use here. Null returns to
    // drawing without a mask.
    if (BrowserViewData* d = Data(view))
        d->maskImage = mask;
}
// Holds one pop-up at a time; the next button press in the view hides it and forgets it. Null
// withdraws it without hiding it.
void BrowserView::SetPopup(Glyph* view, Glyph* popup) {
    if (BrowserViewData* d = Data(view))
        d->popup = popup;
}
void BrowserView::SetWheelScroll(Glyph* view, int32_t on) {
    if (BrowserViewData* d = Data(view))
        d->options = on ? (d->options | BVO_WHEEL_SCROLL) : (d->options & ~BVO_WHEEL_SCROLL);
}
int32_t BrowserView::IsWheelScroll(const Glyph* view) {
    const BrowserViewData* d = Data(view);
    return d && (d->options & BVO_WHEEL_SCROLL) ? 1 : 0;
}
void BrowserView::SetEventCallback(Glyph* view, BrowserEventCallback callback, void* owner, void* user) {
    // The callback is registered on the page, not kept in the view, so a copied view with its own
    // page needs its own call.
    if (BrowserViewData* d = Data(view))
        V3D_BrowserSetCallback(Live(d), callback, owner, user);
}
V3DBROWSER* BrowserView::GetBrowser(const Glyph* view) {
    const BrowserViewData* d = Data(view);
    return d ? Live(d) : nullptr;
}

// Counts halvings until 1 is left: 300 gives 8, as 256 is the largest power of two within it.
// Values of 1 or less give 0.
int32_t BrowserView::Log2Floor(int32_t n) {
    int32_t count = 0;
    while (n > 1) {
        n >>= 1;
        ++count;
    }
    return count;
}
