// The browser window and the page pane it is built around: the page view, the media view over it and the page mask,
// link clicks ("?close" hides the window) and media requests.
#include "ui/character/browser_wnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/stream_view.h"
#include "platform/window/main_window.h"
#include "render/browser_textures.h"
#include "render/matlib.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// Media addresses the page's requests are played for, tested in this order.
const char* const kMediaMarks[] = {".mov", ".avi", ".wmv", ".asx", "mms://", ".mp3", ".wav", ".wma"};

bool IsMediaAddress(const char* address) {
    for (const char* mark : kMediaMarks)
        if (std::strstr(address, mark))
            return true;
    return false;
}

// "1", "T" or "t" turns an option on, "0", "F" or "f" off; anything else leaves it.
void ReadSwitch(const char* value, bool* option) {
    if (value[0] == '1' || value[0] == 'T' || value[0] == 't')
        *option = true;
    else if (value[0] == '0' || value[0] == 'F' || value[0] == 'f')
        *option = false;
}

// A whole decimal number (sign allowed); false for anything else, 0 included (the keys take non-zero values only).
bool ReadNonZero(const char* value, int32_t* out) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end || n == 0 || n < -100000 || n > 100000)
        return false;
    *out = int32_t(n);
    return true;
}

// Takes a view out of the tree now and frees it through the desktop's queue (it may be the glyph whose message is
// being handled); at once when there is no desktop to free it later.
void RemoveView(Glyph* view, bool later = true) {
    if (!view)
        return;
    Glyph::Show(view, 0);
    Glyph::Detach(view);
    if (!later || !Glyph::DestroyLater(view))
        Glyph::Free(view);
}

}  // namespace

bool ReadMediaLink(const char* link, int32_t width, int32_t height, bool autoplay, MediaPlacement* out) {
    if (!link || !out)
        return false;
    *out = MediaPlacement{};
    out->width = width;
    out->height = height;
    out->autoplay = autoplay;
    std::snprintf(out->address, sizeof out->address, "%s", link);
    char* query = std::strchr(out->address, '?');
    if (!query)
        return true;
    *query++ = '\0';
    bool fixedWidth = false, fixedHeight = false;
    char pairs[sizeof out->address];
    std::snprintf(pairs, sizeof pairs, "%s", query);
    for (char* pair = pairs; pair && *pair;) {
        char* next = std::strchr(pair, '&');
        if (next)
            *next++ = '\0';
        char* value = std::strchr(pair, '=');
        if (value) {
            *value++ = '\0';
            int32_t n = 0;
            if (std::strcmp(pair, "autoplay") == 0) {
                ReadSwitch(value, &out->autoplay);
            } else if (std::strcmp(pair, "autoclose") == 0) {
                ReadSwitch(value, &out->autoclose);
            } else if (std::strcmp(pair, "controls") == 0) {
                ReadSwitch(value, &out->controls);
            } else if (std::strcmp(pair, "url") == 0) {
                std::snprintf(out->pageUrl, sizeof out->pageUrl, "%s", value);
            } else if (std::strcmp(pair, "x") == 0 && ReadNonZero(value, &n)) {
                // An offset shrinks a size taken from the page, never one that w or h gave.
                out->x = n;
                if (!fixedWidth)
                    out->width = out->width - n > 0 ? out->width - n : 0;
            } else if (std::strcmp(pair, "y") == 0 && ReadNonZero(value, &n)) {
                out->y = n;
                if (!fixedHeight)
                    out->height = out->height - n > 0 ? out->height - n : 0;
            } else if (std::strcmp(pair, "w") == 0 && ReadNonZero(value, &n) && n > 0) {
                out->width = n;
                out->follows = false;
                fixedWidth = true;
            } else if (std::strcmp(pair, "h") == 0 && ReadNonZero(value, &n) && n > 0) {
                out->height = n;
                out->follows = false;
                fixedHeight = true;
            }
        }
        pair = next;
    }
    return true;
}

void StartBrowserComponent() {
    if (!V3D_BrowserIsReady())
        V3D_BrowserInit(wnd::MainWindow().window);
}

// ---- BrowserPane --------------------------------------------------------------------------------------------------

bool BrowserPane::Make(Glyph* parent, int32_t width, int32_t height) {
    if (pageView_ || !parent)
        return pageView_ != nullptr;
    Glyph* view = Glyph::Create(BrowserView::GetClassId(), nullptr);
    if (!view) {
        LogPrintf(5, "Browser window: no page view (the browser component is not loaded)\n");
        return false;
    }
    Glyph::AppendChild(view, parent);
    Glyph::Move(view, 0, 0);
    Glyph::Resize(view, width, height);
    BrowserView::SetEventCallback(view, BrowserWnd::OnBrowserNotify, this, nullptr);
    BrowserView::SetWheelScroll(view, 1);
    pageView_ = view;
    return true;
}

void BrowserPane::LoadNavMask() {
    ReleaseMask();
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* texture = argb ? V3D_LoadTexture(argb, MainArchiveDir, kNavMaskFile, nullptr) : nullptr;
    if (!texture)
        return;
    if (texture->width <= 0 || texture->height <= 0) {
        V3D_ReleaseTexture(texture);
        return;
    }
    maskTexture_ = texture;
    mask_ = V3D_NewBitmap(texture, texture->width, texture->height);
    if (!mask_) {
        ReleaseMask();
        return;
    }
    if (pageView_)
        BrowserView::SetMaskImage(pageView_, mask_);
}

void BrowserPane::ReleaseMask() {
    if (pageView_ && mask_)
        BrowserView::SetMaskImage(pageView_, nullptr);
    if (mask_)
        V3D_FreeBitmap(mask_);
    if (maskTexture_)
        V3D_ReleaseTexture(maskTexture_);
    mask_ = nullptr;
    maskTexture_ = nullptr;
}

void BrowserPane::Navigate(const char* address) {
    PlayMedia(nullptr, false);
    if (pageView_ && address)
        BrowserView::Navigate(pageView_, address);
}

void BrowserPane::PlayMedia(const char* link, bool autoplay) {
    if (!link) {
        RemoveView(mediaView_);
        mediaView_ = nullptr;
        return;
    }
    if (!pageView_)
        return;
    MediaPlacement m;
    ReadMediaLink(link, pageView_->width, pageView_->height, autoplay, &m);
    if (!mediaView_) {
        mediaView_ = Glyph::Create(StreamView::GetClassId(), nullptr);
        if (!mediaView_)
            return;
        Glyph::AppendChild(mediaView_, pageView_);
    }
    if (m.pageUrl[0])
        BrowserView::Navigate(pageView_, m.pageUrl);
    Glyph::Move(mediaView_, m.x, m.y);
    Glyph::Resize(mediaView_, m.width, m.height);
    mediaFollows_ = m.follows;
    StreamView::SetFitToParent(mediaView_, m.follows ? 1 : 0);
    StreamView::SetCloseWhenFinished(mediaView_, m.autoclose ? 1 : 0);
    StreamView::SetControls(m.controls ? 1 : 0, mediaView_);
    StreamView::Open(mediaView_, m.address, m.autoplay ? 1 : 0);
}

void BrowserPane::OnNotify(int32_t mask) {
    if (!pageView_)
        return;
    // Hiding the window may drop this pane (the Navigator drops its page when hidden): it is the last thing done.
    bool close = false;
    if (mask & V3D_BROWSER_EV_CLICK) {
        char address[kBrowserTextSize] = {};
        BrowserView::GetClick(pageView_, address);
        address[sizeof address - 1] = '\0';
        PlayMedia(nullptr, false);
        close = std::strstr(address, "?close") != nullptr;
    }
    if ((mask & V3D_BROWSER_EV_MEDIA) && !close) {
        char address[kBrowserTextSize] = {};
        BrowserView::GetMedia(pageView_, address);
        address[sizeof address - 1] = '\0';
        if (IsMediaAddress(address))
            PlayMedia(address, true);
    }
    if (close && owner_)
        owner_->Show(false, true);
}

void BrowserPane::Resized(int32_t width, int32_t height) {
    if (!pageView_)
        return;
    Glyph::Resize(pageView_, width, height);
    if (mediaView_ && mediaFollows_)
        Glyph::Resize(mediaView_, width, height);
}

void BrowserPane::CloseFinishedMedia() {
    if (!mediaView_ || !StreamView::IsCloseWhenFinished(mediaView_))
        return;
    V3DVIDEO* video = StreamView::GetVideo(mediaView_);
    const bool finished = !video || (StreamVideo().isFinished && StreamVideo().isFinished(video));
    if (finished)
        PlayMedia(nullptr, false);
}

void BrowserPane::SetPageAlpha(int32_t alpha) {
    if (pageView_)
        BrowserView::SetAlpha(pageView_, alpha < kMinPageAlpha ? kMinPageAlpha : alpha);
}

void BrowserPane::Drop(bool now) {
    RemoveView(mediaView_, !now);
    mediaView_ = nullptr;
    ReleaseMask();
    if (pageView_) {
        // No more news from a page on its way out.
        BrowserView::SetEventCallback(pageView_, nullptr, nullptr, nullptr);
        RemoveView(pageView_, !now);
        pageView_ = nullptr;
    }
}

void BrowserPane::Forget() {
    pageView_ = nullptr;
    mediaView_ = nullptr;
    ReleaseMask();
}

// ---- BrowserWnd ---------------------------------------------------------------------------------------------------

BrowserWnd::~BrowserWnd() {
    // The media view and the mask first, then the page view, then the window's glyphs. A window is never deleted
    // from inside its page's notification (a "?close" page only hides it), so the views go at once.
    pane_.Drop(true);
}

bool BrowserWnd::Create(Glyph* parent, uint32_t frameFlags, int32_t width, int32_t height, int32_t x, int32_t y,
                        const char* title) {
    StartBrowserComponent();
    if (!BuildFrameSimple(this, parent, 0, frameFlags, x, y, width, height, title))
        return false;
    pane_.Make(client, width, height);
    return true;
}

void BrowserWnd::OnBrowserNotify(V3DBROWSER*, int32_t mask, void* owner, void*) {
    if (owner)
        static_cast<BrowserPane*>(owner)->OnNotify(mask);
}

int32_t BrowserWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == 9 && g == client) {
        int32_t width = 0, height = 0;
        GetClientSize(this, &width, &height);
        pane_.Resized(width, height);
    } else if (message == 11 && g == client) {
        pane_.CloseFinishedMedia();
    }
    return GameWindow::OnEvent(g, message, args);
}

void BrowserWnd::SetAlpha(int32_t kind, int32_t alpha) {
    if (kind == 1) {
        SetFrameAlpha(alpha);
        return;
    }
    SetContentAlpha(alpha);
    if (kind == 2)
        pane_.SetPageAlpha(alpha);
}
