// The browser window: a game window showing a web page through a BrowserView, with a media player (a StreamView laid
// over the page) for video and sound links configured by the link's query, and page links containing "?close" that
// hide the window. BrowserPane holds the page, media view and mask of any game window (the Navigator keeps one in its
// own window); BrowserWnd is the game window built around one. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

struct V3DBITMAP;
struct V3DBROWSER;
struct V3DTEXTURE;

// The page mask picture, from the client's archive.
inline constexpr const char kNavMaskFile[] = "images\\navmask.tga";
// The page view's alpha never falls below this for a content alpha (kind 2): a faded window keeps its page readable.
inline constexpr int32_t kMinPageAlpha = 32;

// Where a media view goes and how it plays, as a media link's query sets it.
struct MediaPlacement {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool follows = true;  // the view takes the page view's size when the window is resized
    bool autoplay = false;
    bool autoclose = false;
    bool controls = true;
    char address[512] = {};  // the link before its query, cut to the buffer
    char pageUrl[512] = {};  // the query's "url" value, empty when none
};
// Applies the query of a media link (after its first "?": key=value pairs separated by "&", pairs without "=" and
// unknown keys or values skipped) to defaults of (0, 0), width x height, following the page, autoplay as given,
// autoclose off and controls on. x and y move the view and shrink it by as much (never below 0); w and h set the size
// and stop the following. False for a null link.
bool ReadMediaLink(const char* link, int32_t width, int32_t height, bool autoplay, MediaPlacement* out);

class BrowserPane {
public:
    explicit BrowserPane(GameWindow* owner) : owner_(owner) {}
    ~BrowserPane() { Drop(); }
    BrowserPane(const BrowserPane&) = delete;
    BrowserPane& operator=(const BrowserPane&) = delete;

    // The page view of width x height at (0, 0) in parent, reporting to this pane, wheel scrolling on. False when
    // the view cannot be made (no browser component): the window then stays without a page.
    bool Make(Glyph* parent, int32_t width, int32_t height);
    // The mask from kNavMaskFile, kept as the page view's mask; none when the file cannot be loaded.
    void LoadNavMask();
    // Removes any media view, then sends the page view to the address ("http://" put in front without "://").
    void Navigate(const char* address);
    // Plays a media link over the page (its query placing the view); null removes the media view.
    void PlayMedia(const char* link, bool autoplay);
    // The page view's notification bits: 0x4 a link was clicked, 0x8 the page asks for media.
    void OnNotify(int32_t mask);
    // The window's client was resized: the page view follows, and the media view when it follows the page.
    void Resized(int32_t width, int32_t height);
    // Once a frame (the client's paint): a finished clip with autoclose set leaves.
    void CloseFinishedMedia();
    // The page's own alpha (kept at least kMinPageAlpha).
    void SetPageAlpha(int32_t alpha);
    // Removes the media view, the mask and the page view. Unless now is set the views are only taken out of the
    // window at once and freed by the desktop's queue, which makes it safe inside the page view's own notification.
    void Drop(bool now = false);

    // Lets go of the views without touching them (their window and its glyphs are gone already); the mask is
    // released.
    void Forget();

    Glyph* PageView() const { return pageView_; }
    Glyph* MediaView() const { return mediaView_; }
    V3DBITMAP* PageMask() const { return mask_; }

private:
    void ReleaseMask();

    GameWindow* owner_;
    Glyph* pageView_ = nullptr;
    Glyph* mediaView_ = nullptr;
    bool mediaFollows_ = true;
    V3DBITMAP* mask_ = nullptr;
    V3DTEXTURE* maskTexture_ = nullptr;
};

class BrowserWnd : public GameWindow {
public:
    BrowserWnd() : pane_(this) {}
    // The media view and the mask go first, then the page view with the window.
    ~BrowserWnd() override;

    // Starts the browser component on first use, builds the frame (client width x height at x, y under parent) and
    // the page view filling it. False when the frame cannot be built.
    bool Create(Glyph* parent, uint32_t frameFlags, int32_t width, int32_t height, int32_t x, int32_t y,
                const char* title = nullptr);
    void LoadNavMask() { pane_.LoadNavMask(); }
    void Navigate(const char* address) { pane_.Navigate(address); }
    void PlayMedia(const char* link, bool autoplay) { pane_.PlayMedia(link, autoplay); }
    // The page view's notification callback (owner: the pane).
    static void OnBrowserNotify(V3DBROWSER* page, int32_t mask, void* owner, void* user);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetAlpha(int32_t kind, int32_t alpha) override;

    Glyph* PageView() const { return pane_.PageView(); }
    Glyph* MediaView() const { return pane_.MediaView(); }
    V3DBITMAP* PageMask() const { return pane_.PageMask(); }

private:
    BrowserPane pane_;
};

// Starts the browser component for the main window unless it runs already (the first browser window made).
void StartBrowserComponent();
