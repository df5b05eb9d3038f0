// Browser: the dialog around a BrowserView: toolbar buttons, address and status edits, the history list, the layout
// by options, the page's events and the media view opened over the page for stream addresses.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "gui/widgets/wnd.h"
#include "render/browser_textures.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Wraps a page view in a window whose controls are governed by one word of option bits. Each
// option setter changes its bit and runs Layout, which recomputes all positions from the client
// size. Messages from the child controls arrive in HandleMessage, which turns them into
// navigation, history or media actions. In the other direction, each paint polls the view's change
// flags to refresh buttons and texts, while clicks and media requests come through OnBrowserEvent.
// History is held twice, as addresses in a list and as labels in list box rows, and a row's index
// selects its address.
constexpr int32_t kBarHeight = 28;
// With a gap of 4 this gives the step of 24 that Layout uses between buttons.
constexpr int32_t kButtonSize = 20;
constexpr int32_t kMinWidth = 200, kMinHeight = 150;
// If at least one of these bits is set, the top strip is reserved and painted; with none, the page
// starts at the client's top.
constexpr uint32_t kToolbarOptions = BRO_BACK | BRO_FORWARD | BRO_HISTORY | BRO_ADDRESS | BRO_STOP;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Media addresses the page may ask to play: these extensions anywhere in the address, or an "mms://" start.
constexpr const char* kMediaExtensions[] = {".mov", ".avi", ".wmv", ".asx", ".mp3", ".wav", ".wma"};

// A null caption leaves the label untouched. The result may be null, which Init checks for all its
// controls together.
Glyph* MakeButton(Glyph* client, const char* caption, int32_t x) {
    Glyph* b = View::CreateChild(ButtonClassId, client, x, 4, kButtonSize, kButtonSize);
    if (b && caption) {
        Glyph* label = Button::GetLabel(b);
        Edit::SetText(label, caption);
        Edit::SetAlignment(label, 3);
    }
    return b;
}

// Packs as alpha, red, green, blue from the high byte down, clamping each part first so that it
// cannot spill into its neighbour: (300, -5, 16, 255) gives 0xFFFF0010.
uint32_t PackClampedColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    auto c = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

void SetOption(Glyph* browser, uint32_t bit, int32_t on) {
    BrowserData* d = Browser::Data(browser);
    if (!d)
        return;
    d->options = on ? (d->options | bit) : (d->options & ~bit);
    // Layout runs even if the bit did not change. It also passes on the options that move nothing,
    // such as wheel scrolling and address typing.
    Browser::Layout(browser);
}
int32_t HasOption(const Glyph* browser, uint32_t bit) {
    const BrowserData* d = Browser::Data(browser);
    // Reduces the masked bit to 1 or 0, so callers never see the bit's own value.
    return d && (d->options & bit) ? 1 : 0;
}

// Shared by the child getters: the member pointer picks the field, and a glyph without browser
// data gives null.
Glyph* Field(const Glyph* browser, Glyph* BrowserData::*field) {
    const BrowserData* d = Browser::Data(browser);
    return d ? d->*field : nullptr;
}

// Places a control that its option turns on; hides it otherwise.
void Place(Glyph* glyph, bool on, int32_t x, int32_t y) {
    Glyph::Show(glyph, on);
    if (on)
        Glyph::Move(glyph, x, y);
}

// Closing the list also withdraws it as the view's pop-up; otherwise the next press on the page
// would be spent on closing a list that is already hidden.
void HideHistory(BrowserData* d) {
    if (d->historyList && Glyph::TestFlag(d->historyList, GF_SHOWN)) {
        Glyph::Show(d->historyList, 0);
        BrowserView::SetPopup(d->view, nullptr);
    }
}

void CloseMedia(Glyph* browser) {
    // A null address is PlayMedia's request to close; the autoplay argument is not used then.
    Browser::PlayMedia(nullptr, browser, 0);
}

// A media query value: "0", "F", "f" turn a setting off, "1", "T", "t" on; anything else leaves it.
void ReadSwitch(const char* value, int32_t* setting) {
    // Only the first character counts, so "10" and "True" both mean on. An empty value has just
    // its terminator here and changes nothing.
    if (value[0] == '0' || value[0] == 'F' || value[0] == 'f')
        *setting = 0;
    else if (value[0] == '1' || value[0] == 'T' || value[0] == 't')
        *setting = 1;
}

// A media query integer (leading digits, optional sign); 0 for none. Values far beyond any screen are cut.
int32_t ReadInt(const char* value) {
    constexpr int32_t kLimit = 1 << 16;
    int64_t n = 0;
    const char* end = value + std::strlen(value);
    // from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
    if (*value == '+')
        ++value;
    // Stops at the first character that is not a digit, so "12px" gives 12. Without digits, or
    // when the number overflows 64 bits, n keeps its 0.
    std::from_chars(value, end, n);
    // "-70000" becomes -65536, which keeps the later sums of offsets and sizes far from int32_t
    // overflow.
    return int32_t(std::clamp<int64_t>(n, -kLimit, kLimit));
}

// The match is case-sensitive and not tied to the end, so "a.mp3?x=1" counts as media while
// "a.MP3" does not.
bool IsMediaAddress(const char* address) {
    if (std::strncmp(address, "mms://", 6) == 0)
        return true;
    for (const char* ext : kMediaExtensions)
        if (std::strstr(address, ext))
            return true;
    return false;
}

}  // namespace

int32_t Browser::GetClassId() {
    return BrowserClassId;
}
int32_t Browser::OwnDataSize() {
    return int32_t(sizeof(BrowserData));
}
BrowserData* Browser::Data(const Glyph* browser) {
    return static_cast<BrowserData*>(Glyph::GetClassData(browser, BrowserClassId));
}

// Has two paths: with a template that carries browser data it adopts the children already copied
// into the client; without one it builds the controls itself. Returning 0 reports failure.
int32_t Browser::Init(Glyph* browser, Glyph* source) {
    BrowserData* d = Data(browser);
    if (!d)
        return 0;
    Glyph* client = Window::GetClient(browser);
    Wnd::SetResizable(browser, 1);
    Wnd::SetFreeOnClose(browser);
    Wnd::ShowCloseButton(browser);
    Picture::SetPicture(client, nullptr);
    Picture::SetAlpha(client, 0);
    if (const BrowserData* t = Data(source)) {
        // The copy's children are copies of the template's, in the same places of the client.
        Glyph* tc = Window::GetClient(source);
        d->options = t->options;
        d->historyTextColor = t->historyTextColor;
        d->barColor = t->barColor;
        // Pointers cannot be copied, because they name the template's own children. Each is turned
        // into its index in the template's client and looked up at that index here: child 3 there
        // becomes child 3 here.
        for (Glyph* BrowserData::*field :
             {&BrowserData::mediaView, &BrowserData::backButton, &BrowserData::forwardButton,
              &BrowserData::historyButton, &BrowserData::stopButton, &BrowserData::addressEdit,
              &BrowserData::statusEdit, &BrowserData::historyList}) {
            const int32_t i = t->*field ? Glyph::IndexOfChild(tc, t->*field) : -1;
            d->*field = i < 0 ? nullptr : Glyph::GetChild(client, i);
        }
        if (t->view) {
            const int32_t i = Glyph::IndexOfChild(tc, t->view);
            d->view = i < 0 ? nullptr : Glyph::GetChild(client, i);
            // The media view is a child of the page view, not of the client, so it is looked up
            // there, replacing what the loop stored.
            if (t->mediaView)
                d->mediaView = Glyph::GetChild(d->view, Glyph::IndexOfChild(t->view, t->mediaView));
        }
        // Each dialog frees its own list in Destroy, so the copy needs a clone rather than the
        // same pointer.
        d->history = t->history ? V3D_ListClone(t->history) : nullptr;
        // The callback's owner must be this dialog, since OnBrowserEvent acts on the owner it is
        // given.
        BrowserView::SetEventCallback(d->view, OnBrowserEvent, browser, nullptr);
        return 1;
    }
    d->options = BRO_DEFAULT;
    d->historyTextColor = kOpaqueBlack;
    d->barColor = kOpaqueBlack;
    // The positions given from here on are provisional; Layout places the controls that are
    // switched on once all of them exist.
    d->view = View::CreateChild(BrowserViewClassId, client, 0, kBarHeight, 64, 64);
    d->backButton = MakeButton(client, "<<", 4);
    d->forwardButton = MakeButton(client, ">>", 28);
    d->historyButton = MakeButton(client, nullptr, 52);
    d->stopButton = MakeButton(client, "!!", 4);
    d->addressEdit = View::CreateChild(SLEditClassId, client, 76, 4, 400, 20);
    d->statusEdit = View::CreateChild(SLEditClassId, client, 4, 80, 400, 20);
    d->historyList = View::CreateChild(ListBoxClassId, client, 52, 24, 150, 200);
    // Later code uses these children without further checks, so a single missing one fails the
    // whole creation.
    if (!d->view || !d->backButton || !d->forwardButton || !d->historyButton || !d->stopButton || !d->addressEdit ||
        !d->statusEdit || !d->historyList)
        return 0;
    MLEdit::SetText(d->addressEdit, "http://");
    Edit::SetReadOnly(MLEdit::GetEdit(d->statusEdit), 1);
    Glyph::Show(d->historyList, 0);
    ViewCtrl::ClearKeepHorizontal(d->historyList);
    Glyph::Enable(ViewCtrl::GetHScrollBar(d->historyList), 0);
    BrowserView::SetEventCallback(d->view, OnBrowserEvent, browser, nullptr);
    Layout(browser);
    return 1;
}

// Frees just the address list, the one thing held outside the glyph tree by this class; clearing
// the pointer keeps it from being used again.
void Browser::Destroy(Glyph* browser) {
    if (BrowserData* d = Data(browser)) {
        V3D_ListDestroyFree(d->history);
        d->history = nullptr;
    }
}

// Fills the toolbar from the left: x is the next free place and a is the width left for the
// address edit. With all controls on and W = 500, a goes 492, 468, 444, 420, 396 and x ends at 76.
// The edit then spans 76 to 472, leaving a gap of 4 before the stop button at 476.
void Browser::Layout(Glyph* browser) {
    BrowserData* d = Data(browser);
    Glyph* client = Window::GetClient(browser);
    if (!d || !client || !d->view)
        return;
    const uint32_t o = d->options;
    const int32_t W = client->width, H = client->height;
    int32_t a = W - 8;
    Glyph::Show(d->statusEdit, (o & BRO_STATUS) != 0);
    if (o & BRO_STATUS) {
        Glyph::Move(d->statusEdit, 4, H - 24);
        Glyph::Resize(d->statusEdit, W - 8, 20);
    }
    Place(d->stopButton, o & BRO_STOP, W - 24, 4);
    // That is W - 8 less one button step of 24, as the stop button sits at the right edge and does
    // not move x.
    if (o & BRO_STOP)
        a = W - 32;
    int32_t x = 4;
    Place(d->backButton, o & BRO_BACK, 4, 4);
    if (o & BRO_BACK) {
        x = 28;
        a -= 24;
    }
    Place(d->forwardButton, o & BRO_FORWARD, x, 4);
    if (o & BRO_FORWARD) {
        x += 24;
        a -= 24;
    }
    Place(d->historyButton, o & BRO_HISTORY, x, 4);
    if (o & BRO_HISTORY) {
        // 24 is the button's lower edge (4 + 20), so the list drops down directly below it.
        Glyph::Move(d->historyList, x, 24);
        x += 24;
        a -= 24;
    } else {
        // Without its button the user could no longer toggle the list, so an open one is closed
        // too.
        HideHistory(d);
    }
    Place(d->addressEdit, o & BRO_ADDRESS, x, 4);
    // In a narrow window the buttons can use up more than the width, making a negative.
    if (o & BRO_ADDRESS)
        Glyph::Resize(d->addressEdit, std::max(a, 0), 20);
    if (Glyph* edit = MLEdit::GetEdit(d->addressEdit)) {
        const bool typing = (o & BRO_ADDRESS_TYPING) != 0;
        // Enable is called only when the state really differs, as Layout runs on every resize and
        // option change.
        if (typing != (Glyph::TestFlag(edit, GF_ENABLED) != 0))
            Glyph::Enable(edit, typing);
    }
    BrowserView::SetWheelScroll(d->view, (o & BRO_WHEEL) ? 1 : 0);
    const int32_t top = (o & kToolbarOptions) ? kBarHeight : 0;
    const int32_t bottom = (o & BRO_STATUS) ? kBarHeight : 0;
    Glyph::Move(d->view, 0, top);
    // The page gets what the strips leave: with H = 300 and both strips it is 244 high, starting
    // at 28. A very low client gives 0, never a negative height.
    Glyph::Resize(d->view, W, std::max(H - top - bottom, 0));
    // A player given its own width or height by its address has this flag off and keeps its size.
    if (d->mediaView && StreamView::IsFitToParent(d->mediaView))
        Glyph::Resize(d->mediaView, d->view->width, d->view->height);
}

namespace {

void PaintBars(Glyph* browser, BrowserData* d) {
    Glyph* client = Window::GetClient(browser);
    if (!client)
        return;
    // Fills are in screen coordinates, so the client's absolute place and scroll offset are added
    // up first.
    const int32_t x = client->absX + client->scrollX, y = client->absY + client->scrollY;
    int32_t r = 0, g = 0, b = 0, a = 0;
    UnpackColor(d->barColor, &r, &g, &b, &a);
    // Leaves before any render state is touched, so a fully transparent bar colour costs nothing.
    if (a <= 0 || !(d->options & (kToolbarOptions | BRO_STATUS)))
        return;
    if (a < 255) {
        V3D_SetRenderState(kRsAlphaTest, 0);
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    }
    if (d->options & kToolbarOptions)
        V3D_FillRect(x, y, client->width, kBarHeight, r, g, b, a);
    if (d->options & BRO_STATUS)
        V3D_FillRect(x, y + client->height - kBarHeight, client->width, kBarHeight, r, g, b, a);
    // Run for opaque bars too, so that whatever is painted next finds blending off and the alpha
    // test on.
    V3D_DisableBlend();
    V3D_SetRenderState(kRsAlphaTest, 1);
}

// Runs on every paint, so each control is touched only when the page's state differs from what it
// shows.
void FollowPage(Glyph* browser, BrowserData* d) {
    for (Glyph* button : {d->backButton, d->forwardButton}) {
        const int32_t can =
            button == d->backButton ? BrowserView::CanGoBack(d->view) : BrowserView::CanGoForward(d->view);
        if ((can != 0) != (Glyph::TestFlag(button, GF_ENABLED) != 0))
            Glyph::Enable(button, can);
    }
    char text[kBrowserTextSize];
    if (BrowserView::HasStatusChanged(d->view)) {
        BrowserView::GetStatus(d->view, text);
        MLEdit::SetText(d->statusEdit, text);
    }
    // The address is replaced only when the page reports a new one; otherwise text the user is
    // typing would be overwritten on each frame.
    if (BrowserView::HasSiteChanged(d->view)) {
        BrowserView::GetSite(d->view, text);
        MLEdit::SetText(d->addressEdit, text);
    }
    if (BrowserView::HasTitleChanged(d->view)) {
        BrowserView::GetTitle(d->view, text);
        Browser::SetTitle(browser, text);
    }
}

}  // namespace

// Returning 1 ends the handling here; the cases that call Dialog::HandleMessage let the base class
// act as well. Without data or a view, everything goes to the base class.
int32_t Browser::HandleMessage(Glyph* browser, GlyphMessage* m) {
    BrowserData* d = Data(browser);
    if (!d || !m || !d->view)
        return Dialog::HandleMessage(browser, m);
    switch (m->code) {
        case GM_CREATED:
            return 1;
        case GM_RESIZE_REQUEST: {
            // The arguments carry pointers to the proposed size, and either may be null. They are
            // raised in place before the base class sees them: 120 by 400 becomes 200 by 400.
            auto* w = reinterpret_cast<int32_t*>(m->args[0]);
            auto* h = reinterpret_cast<int32_t*>(m->args[1]);
            if (w && *w < kMinWidth)
                *w = kMinWidth;
            if (h && *h < kMinHeight)
                *h = kMinHeight;
            return Dialog::HandleMessage(browser, m);
        }
        case GM_RESIZED: {
            // The base handler may lead to this dialog being freed; the watch then tests false and
            // nothing more is read from it.
            GlyphWatch watch(browser);
            Dialog::HandleMessage(browser, m);
            if (!watch || !(d = Data(browser)))
                return 1;
            Layout(browser);
            Edit::SetCaret(MLEdit::GetEdit(d->addressEdit), 0, 0);
            return 1;
        }
        case GM_PAINT:
            // The dialog's own picture first, then the bars over it.
            Dialog::HandleMessage(browser, m);
            // Data is fetched again because the base class's paint may have changed what the glyph
            // holds.
            if (!(d = Data(browser)))
                return 1;
            // The end of playback is polled here, once per paint. The isFinished entry may be
            // absent, in which case the player stays open.
            if (d->mediaView && StreamView::IsCloseWhenFinished(d->mediaView)) {
                V3DVIDEO* video = StreamView::GetVideo(d->mediaView);
                if (video && StreamVideo().isFinished && StreamVideo().isFinished(video))
                    CloseMedia(browser);
            }
            PaintBars(browser, d);
            FollowPage(browser, d);
            return 1;
        case GM_SUBMIT: {
            HideHistory(d);
            Glyph* edit = ArgGlyph(m->args[0]);
            // The sender is the edit inside the address control, not the control itself, hence the
            // comparison with GetEdit.
            if (edit && edit == MLEdit::GetEdit(d->addressEdit)) {
                char address[kBrowserAddressSize] = "";
                MLEdit::GetText(d->addressEdit, address, int32_t(sizeof address));
                Navigate(browser, address);
            }
            return 1;
        }
        case GM_CLICKED: {
            Glyph* button = ArgGlyph(m->args[0]);
            if (button == d->historyButton) {
                if (!Glyph::TestFlag(d->historyList, GF_SHOWN)) {
                    // With no history list created yet, the button does nothing rather than open
                    // an empty list.
                    if (d->history) {
                        Glyph::Show(d->historyList, 1);
                        Glyph::BringToFront(d->historyList);
                        // Registers the list with the view, so that a press on the page closes it.
                        BrowserView::SetPopup(d->view, d->historyList);
                    }
                } else {
                    HideHistory(d);
                }
                return 1;
            }
            // A click on some other button closes the list before that button acts.
            HideHistory(d);
            if (button == d->backButton) {
                // The player lies over the page and would hide the result, so it goes first; the
                // next two buttons do the same.
                CloseMedia(browser);
                BrowserView::GoBack(d->view);
            } else if (button == d->forwardButton) {
                CloseMedia(browser);
                BrowserView::GoForward(d->view);
            } else if (button == d->stopButton) {
                CloseMedia(browser);
                BrowserView::Stop(d->view);
            } else {
                return Dialog::HandleMessage(browser, m);
            }
            return 1;
        }
        case GM_LIST_SELECTION: {
            // A selection reported while the list is hidden is not a choice by the user here, and
            // goes to the base class.
            if (ArgGlyph(m->args[0]) != d->historyList || !Glyph::TestFlag(d->historyList, GF_SHOWN))
                return Dialog::HandleMessage(browser, m);
            HideHistory(d);
            const int32_t index = int32_t(m->args[1]);
            const char* address = nullptr;
            // The row index comes from the message, so it is checked against the address list
            // before the lookup.
            if (d->history && index >= 0 && index < d->history->count)
                address = V3D_ListGetAt(d->history, index, nullptr, nullptr);
            if (address) {
                // The entry's name lives in the list: the navigation may change the list.
                char copy[kBrowserAddressSize];
                std::snprintf(copy, sizeof copy, "%s", address);
                Navigate(browser, copy);
            }
            return 1;
        }
        default:
            return Dialog::HandleMessage(browser, m);
    }
}

void Browser::Navigate(Glyph* browser, const char* address) {
    BrowserData* d = Data(browser);
    if (!d || !address)
        return;
    char url[kBrowserAddressSize];
    const char* prefix = std::strstr(address, "://") ? "" : "http://";
    std::snprintf(url, sizeof url, "%s%s", prefix, address);
    MLEdit::SetText(d->addressEdit, url);
    BrowserView::Navigate(d->view, url);
}

void Browser::PlayMedia(const char* address, Glyph* browser, int32_t autoplay) {
    BrowserData* d = Data(browser);
    if (!d || !d->view)
        return;
    if (!address) {
        if (Glyph* media = d->mediaView) {
            // Cleared before the removal, so that code run by RemoveChild or Free finds no media
            // view instead of a dying one.
            d->mediaView = nullptr;
            View::RemoveChild(d->view, media);
            Glyph::Free(media);
        }
        return;
    }
    if (!d->mediaView)
        d->mediaView = View::CreateChild(StreamViewClassId, d->view, 0, 0, d->view->width, d->view->height);
    if (!d->mediaView)
        return;
    int32_t x = 0, y = 0, w = d->view->width, h = d->view->height;
    int32_t fit = 1, autoclose = 0, controls = 1;
    char text[kBrowserTextSize];
    // Parsing writes terminators into the text, so it works on a copy; what remains before the '?'
    // is the address opened at the end.
    std::snprintf(text, sizeof text, "%s", address);
    if (char* query = std::strchr(text, '?')) {
        *query++ = 0;
        while (query && *query) {
            char* next = std::strchr(query, '&');
            if (next)
                *next++ = 0;
            // A part without '=' is passed over, as is an unknown key.
            if (char* eq = std::strchr(query, '=')) {
                *eq = 0;
                const char* key = query;
                const char* value = eq + 1;
                if (std::strcmp(key, "autoplay") == 0) {
                    ReadSwitch(value, &autoplay);
                } else if (std::strcmp(key, "autoclose") == 0) {
                    ReadSwitch(value, &autoclose);
                } else if (std::strcmp(key, "controls") == 0) {
                    ReadSwitch(value, &controls);
                } else if (std::strcmp(key, "url") == 0) {
                    Navigate(browser, value);
                    // Navigating may end with the dialog or the player gone, so both are looked up
                    // again before parsing goes on.
                    if (!(d = Data(browser)) || !d->mediaView)
                        return;
                } else if (std::strcmp(key, "x") == 0) {
                    // An offset past the size leaves an empty player, never a negative size.
                    if (const int32_t n = ReadInt(value)) {
                        // The left edge moves and the right edge stays: in a view 400 wide, x=100
                        // gives a width of 300.
                        x += n;
                        w = std::max(w - n, 0);
                    }
                } else if (std::strcmp(key, "y") == 0) {
                    if (const int32_t n = ReadInt(value)) {
                        y += n;
                        h = std::max(h - n, 0);
                    }
                } else if (std::strcmp(key, "w") == 0) {
                    if (const int32_t n = ReadInt(value)) {
                        // Sets the width outright, so key order counts: "x=100&w=320" ends 320
                        // wide, "w=320&x=100" ends 220 wide. A value of 0 or without digits is
                        // ignored, a negative one gives 0.
                        w = std::max(n, 0);
                        fit = 0;
                    }
                } else if (std::strcmp(key, "h") == 0) {
                    if (const int32_t n = ReadInt(value)) {
                        h = std::max(n, 0);
                        fit = 0;
                    }
                }
            }
            query = next;
        }
    }
    // Taken after the parsing, since a "url" setting may have changed the field meanwhile.
    Glyph* media = d->mediaView;
    Glyph::Move(media, x, y);
    Glyph::Resize(media, w, h);
    StreamView::SetFitToParent(media, fit);
    StreamView::SetCloseWhenFinished(media, autoclose);
    StreamView::SetControls(controls, media);
    StreamView::Open(media, text, autoplay);
}

// Adds the address to the list and a label row to the list box. The selection handler uses a row's
// index to find its address, so both must stay in the same order.
void Browser::AddHistory(Glyph* browser, const char* label, const char* address) {
    BrowserData* d = Data(browser);
    if (!d || !address)
        return;
    // Created on first use; until then the null pointer is what keeps the history button from
    // opening the list.
    if (!d->history && !(d->history = V3D_ListCreate()))
        return;
    if (!V3D_ListAddTail(d->history, address, 0, nullptr))
        return;
    Glyph* row = String::CreateWithText(label ? label : "");
    if (!row)
        return;
    int32_t r = 0, g = 0, b = 0, a = 0;
    // The colour is fixed when the row is made, so a later SetHistoryTextColor affects only rows
    // added afterwards.
    UnpackColor(d->historyTextColor, &r, &g, &b, &a);
    String::SetColor(row, r, g, b, a);
    ListBox::AddSingleCellRow(d->historyList, row);
}

// Rows and addresses go together, as a row left behind would select a wrong address or none.
// AddHistory creates a new list when needed.
void Browser::ClearHistory(Glyph* browser) {
    BrowserData* d = Data(browser);
    if (!d)
        return;
    ListBox::DeleteAllRows(d->historyList);
    V3D_ListDestroyFree(d->history);
    d->history = nullptr;
}

void Browser::SetTitle(Glyph* browser, const char* text) {
    if (Data(browser))
        Edit::SetText(Wnd::GetTitle(browser), text ? text : "");
}

void Browser::SetHistoryTextColor(Glyph* browser, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    if (BrowserData* d = Data(browser))
        d->historyTextColor = PackClampedColor(red, green, blue, alpha);
}
// Without browser data the outputs are left unwritten, so callers should set them beforehand;
// GetBarColor behaves alike.
void Browser::GetHistoryTextColor(const Glyph* browser, int32_t* red, int32_t* green, int32_t* blue, int32_t* alpha) {
    if (const BrowserData* d = Data(browser))
        UnpackColor(d->historyTextColor, red, green, blue, alpha);
}
// Needs no Layout, because PaintBars reads the colour on each paint. Alpha 0 hides the bars but
// keeps their space.
void Browser::SetBarColor(Glyph* browser, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    if (BrowserData* d = Data(browser))
        d->barColor = PackClampedColor(red, green, blue, alpha);
}
void Browser::GetBarColor(const Glyph* browser, int32_t* red, int32_t* green, int32_t* blue, int32_t* alpha) {
    if (const BrowserData* d = Data(browser))
        UnpackColor(d->barColor, red, green, blue, alpha);
}

void Browser::SetBackButton(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_BACK, on);
}
void Browser::SetForwardButton(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_FORWARD, on);
}
void Browser::SetStatusBarShown(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_STATUS, on);
}
void Browser::SetAddressEditShown(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_ADDRESS, on);
}
// Governs whether the user can edit the address; the edit stays visible and still follows the
// page.
void Browser::SetAddressTyping(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_ADDRESS_TYPING, on);
}
void Browser::SetStopButton(Glyph* browser, int32_t on) {
    SetOption(browser, BRO_STOP, on);
}
// Clears the bit, and Layout then closes an open list as well.
void Browser::HideHistoryButton(Glyph* browser) {
    SetOption(browser, BRO_HISTORY, 0);
}
void Browser::SetWheelScroll(Glyph* browser) {
    SetOption(browser, BRO_WHEEL, 1);
}
int32_t Browser::HasBackButton(const Glyph* browser) {
    return HasOption(browser, BRO_BACK);
}
int32_t Browser::HasForwardButton(const Glyph* browser) {
    return HasOption(browser, BRO_FORWARD);
}
int32_t Browser::HasHistoryButton(const Glyph* browser) {
    return HasOption(browser, BRO_HISTORY);
}
int32_t Browser::HasAddressEdit(const Glyph* browser) {
    return HasOption(browser, BRO_ADDRESS);
}
int32_t Browser::HasAddressTyping(const Glyph* browser) {
    return HasOption(browser, BRO_ADDRESS_TYPING);
}
int32_t Browser::HasStopButton(const Glyph* browser) {
    return HasOption(browser, BRO_STOP);
}
int32_t Browser::HasStatusBar(const Glyph* browser) {
    return HasOption(browser, BRO_STATUS);
}
int32_t Browser::HasWheelScroll(const Glyph* browser) {
    return HasOption(browser, BRO_WHEEL);
}

Glyph* Browser::GetView(const Glyph* browser) {
    return Field(browser, &BrowserData::view);
}
// Null whenever no player is open, so callers must expect that in normal use.
Glyph* Browser::GetMediaView(const Glyph* browser) {
    return Field(browser, &BrowserData::mediaView);
}
Glyph* Browser::GetBackButton(const Glyph* browser) {
    return Field(browser, &BrowserData::backButton);
}
Glyph* Browser::GetForwardButton(const Glyph* browser) {
    return Field(browser, &BrowserData::forwardButton);
}
Glyph* Browser::GetHistoryButton(const Glyph* browser) {
    return Field(browser, &BrowserData::historyButton);
}
Glyph* Browser::GetStopButton(const Glyph* browser) {
    return Field(browser, &BrowserData::stopButton);
}
Glyph* Browser::GetAddressEdit(const Glyph* browser) {
    return Field(browser, &BrowserData::addressEdit);
}
Glyph* Browser::GetStatusEdit(const Glyph* browser) {
    return Field(browser, &BrowserData::statusEdit);
}
Glyph* Browser::GetHistoryList(const Glyph* browser) {
    return Field(browser, &BrowserData::historyList);
}

// The view calls this from inside its page update. An event from a page other than the view's
// present one is ignored.
void Browser::OnBrowserEvent(V3DBROWSER* page, int32_t mask, void* owner, void*) {
    auto* browser = static_cast<Glyph*>(owner);
    BrowserData* d = Data(browser);
    if (!d || BrowserView::GetBrowser(d->view) != page)
        return;
    char address[kBrowserTextSize];
    if (mask & V3D_BROWSER_EV_CLICK) {
        BrowserView::GetClick(d->view, address);
        // Clicks are handled before media, so one call carrying both closes the old player and
        // then opens the new one; the other order would close the new one.
        CloseMedia(browser);
    }
    if (mask & V3D_BROWSER_EV_MEDIA) {
        BrowserView::GetMedia(d->view, address);
        // Ends the text inside the buffer whatever was written, since the search that follows
        // relies on a terminator.
        address[sizeof address - 1] = 0;
        if (IsMediaAddress(address))
            PlayMedia(address, browser, 1);
    }
}
