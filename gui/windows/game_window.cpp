// GameWindow: construction and destruction, the frame build, the frame and client handlers, the base slots, and the
// global window list.
#include "gui/windows/game_window.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/game_window_local.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"

using gw_local::IsInside;

namespace {

// The windows that BuildFrame has built, as plain pointers. The first build creates the list and
// the destructor of the last window in it destroys it, so null means that there are no windows.
V3DLIST* g_windows = nullptr;

// The frame skin base names; skinName points at one of them, so they are compared by address.
const char kSkinTitled[] = "titlewin_";
const char kSkinPlain[] = "window2";
const char kSkinTooltip[] = "tooltip";

// Moves the window makes itself (build, clamp, minimise) pass the immovable window's refusal of move requests:
// "immovable" keeps the player from dragging it, not the window from placing itself.
int g_ownMove = 0;

// A counter, not a flag: a move can bring a GM_MOVED whose clamp moves the window again, and the
// end of that inner move must not switch the refusal back on for the outer one.
void OwnMove(Glyph* glyph, int32_t x, int32_t y) {
    ++g_ownMove;
    Glyph::Move(glyph, x, y);
    --g_ownMove;
}

V3DBITMAP* SkinBitmap(const char* name) {
    return V3D_MatLib_FindBitmap(GlyphClass::GetDefaultSkin(), name);
}

// A Button child of parent at (x, y) of the given size, with pictures from the default skin, hover-tracked.
Glyph* MakeTitleButton(Glyph* parent, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, const char* up,
                       const char* down, const char* hover) {
    Glyph* b = Glyph::Create(ButtonClassId, nullptr);
    if (!b)
        return nullptr;
    Glyph::AppendChild(b, parent);
    // The id is what FrameHandler recognises on GM_CLICKED: 1 closes and 2 minimises.
    Glyph::SetControlId(b, id);
    Button::SetPictures(b, SkinBitmap(up), SkinBitmap(down), SkinBitmap(hover));
    Glyph::Move(b, x, y);
    Glyph::Resize(b, w, h);
    Glyph::SetHoverTracked(b, 1);
    return b;
}

// Button positions are kept as distances from the frame's right edge: in a frame 300 wide, a
// distance of 26 puts the button at x = 274. The minimise button takes the close button's size,
// even in a window that has no close button.
void PlaceTitleButtons(GameWindow* w) {
    if (!w->closeButton && !w->minButton)
        return;
    int32_t right = 0, y = 0, width = 0, height = 0;
    GameWindow::GetCloseButtonPos(w, &right, &y, &width, &height);
    if (w->closeButton) {
        OwnMove(w->closeButton, w->glyph->width - right, y);
        Glyph::Resize(w->closeButton, width, height);
    }
    if (w->minButton) {
        int32_t minRight = 0, minY = 0;
        GameWindow::GetMinButtonPos(w, &minRight, &minY);
        OwnMove(w->minButton, w->glyph->width - minRight, minY);
        Glyph::Resize(w->minButton, width, height);
    }
}

// Calls the handler of the glyph's class directly. FrameHandler and ClientHandler are overrides on
// the glyph and use this for the default treatment of a message.
int32_t ClassHandler(Glyph* glyph, GlyphMessage* m) {
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// Looks at direct children, and goes deeper just through a scrolling control, into the children of
// its view. The view itself gets no font here, nor do texts nested in other containers.
void ApplyFontTo(Glyph* parent, int32_t font) {
    const int32_t n = Glyph::GetChildCount(parent);
    for (int32_t i = 0; i < n; ++i) {
        Glyph* child = Glyph::GetChild(parent, i);
        if (Glyph::IsOfClass(EditClassId, child))
            Edit::SetFont(child, font);
        else if (Glyph::IsOfClass(StringClassId, child))
            String::SetFont(child, font);
        else if (Glyph::IsOfClass(ViewCtrlClassId, child))
            ApplyFontTo(ViewCtrl::GetView(child), font);
    }
}

}  // namespace

namespace gw_local {

// A glyph counts as inside itself, and a null on either side gives false, so callers can pass a
// focus or hit result unchecked.
bool IsInside(const Glyph* g, const Glyph* ancestor) {
    return g && ancestor && (g == ancestor || Glyph::IsDescendantOf(g, ancestor));
}

void MoveOwn(Glyph* glyph, int32_t x, int32_t y) {
    OwnMove(glyph, x, y);
}

}  // namespace gw_local

// ---- Construction and the global list ----------------------------------------------------------------------------

namespace {
// Counted up before use, so the first window gets 1 and 0 can stand for no window.
uint64_t g_nextWindowSerial = 0;
}

GameWindow::GameWindow() : serial(++g_nextWindowSerial) {}

// The derived part of the object is already gone here, so virtual calls from now on reach
// GameWindow's own versions. The steps go from the group to the glyph tree to the global list.
GameWindow::~GameWindow() {
    // A grouped window leaves its group first, so that no leader, entry or tab keeps a pointer to it.
    if (leader)
        LeaveOrDetach(this);
    if (glyph) {
        Glyph::Show(glyph, 0);
        ResetState(this);
        // The handlers must not reach this half-destroyed window while the glyph tree goes.
        Glyph::SetHandlerOverride(glyph, nullptr);
        // ClientHandler finds its window through the frame's user value C. The client still has
        // that handler while the tree is freed, so this null is what sends its last messages to
        // the class handler.
        Glyph::SetUserC(glyph, nullptr);
        Glyph::Free(glyph);
        glyph = nullptr;
    }
    // ResetState has done this for a window with a glyph; this call covers one whose frame was
    // never built.
    FreeTabList(this);
    if (g_windows) {
        // DestroyAllWindows relies on this removal to reach the end of its loop.
        V3D_ListRemoveData(g_windows, this);
        if (g_windows->count == 0) {
            V3D_ListDestroy(g_windows);
            g_windows = nullptr;
        }
    }
}

V3DLIST* GameWindow::WindowList() {
    return g_windows;
}

// Accepts the frame glyph itself or a glyph at any depth below it. The first match in list order
// wins, and null gives null, which FrameHandler uses when a deactivation names no new glyph.
GameWindow* GameWindow::FindWindowOfGlyph(Glyph* g) {
    if (!g || !g_windows)
        return nullptr;
    Glyph* parent = g->parent;
    for (V3DLISTNODE* n = g_windows->head; n; n = n->next) {
        auto* w = static_cast<GameWindow*>(n->data);
        if (!w->glyph)
            continue;
        if (w->glyph == g || (parent && IsInside(parent, w->glyph)))
            return w;
    }
    return nullptr;
}

void GameWindow::DestroyAllWindows() {
    // The head is read afresh each time, since the destructor unlinks the window and drops the
    // list with the last one. The windows must have been created with new.
    while (g_windows && g_windows->head)
        delete static_cast<GameWindow*>(g_windows->head->data);
}

// ---- Frame build -----------------------------------------------------------------------------------------------

Glyph* GameWindow::BuildFrame(GameWindow* w, Glyph* parent, int32_t controlId, uint32_t flags,
                              const WindowPlacement* placement, const char* title) {
    // Builds in a fixed order: glyph and handler, client, place, skin and title buttons,
    // visibility, then the stored state. The later steps read what the earlier ones set, such as
    // the frame heights or the minimise button.
    if (!w)
        return nullptr;
    static const WindowPlacement kNone;
    if (!placement)
        placement = &kNone;
    w->frameFlags = flags;
    Glyph* g = Glyph::Create(WndClassId, nullptr);
    if (!g)
        return nullptr;
    // Set before the handler goes on, because FrameHandler looks up its window through this value.
    Glyph::SetUserC(g, w);
    Glyph::SetHandlerOverride(g, FrameHandler);
    Glyph::SetControlId(g, controlId);
    Glyph::InsertChild(0, g, parent);
    Wnd::HideDock(g);

    Glyph* client = Window::GetClient(g);
    Picture::SetTiled(client, 1);
    Picture::SetCentered(client, 0);
    Picture::SetPicture(client, nullptr);
    int32_t r, gr, b, a;
    WindowService::PaletteColor(32, &r, &gr, &b, &a);
    Picture::SetColor(client, r, gr, b, a);

    OwnMove(g, placement->x, placement->y);
    Frame::SetClientSize(g, placement->width, placement->height);
    Wnd::SetKeepOnScreen(g);
    // Until this assignment FrameHandler passes the frame's messages to the class handler, as
    // w->glyph is not yet g. So placing and sizing the frame above triggers neither the clamp nor
    // the immovable window's refusal.
    w->glyph = g;
    w->client = client;

    if (!(flags & GWF_FRAMELESS)) {
        for (int32_t piece : {FP_TOP, FP_BOTTOM, FP_LEFT, FP_RIGHT}) {
            Picture::SetTiled(Frame::GetPiece(g, piece), 1);
            Picture::SetCentered(Frame::GetPiece(g, piece), 0);
        }
        if (flags & GWF_RESIZABLE)
            Wnd::SetResizable(g, 1);
    }
    if (flags & GWF_TITLE_BAR_GROUP) {
        // The skin comes before the buttons, because GetCloseButtonPos reads the frame's top
        // height and right width. ApplyFrameSkin also tries to place the buttons, which does
        // nothing yet on a first build.
        ApplyFrameSkin(w);
        int32_t right = 0, y = 0, bw = 0, bh = 0;
        GetCloseButtonPos(w, &right, &y, &bw, &bh);
        // A titled window gets a close button even without GWF_CLOSE, while the minimise button
        // needs its own flag.
        if (flags & (GWF_CLOSE | GWF_TITLED))
            w->closeButton = MakeTitleButton(g, g->width - right, y, bw, bh, 1, "closeup", "closedown", "closehvr");
        if (flags & GWF_MINIMIZE) {
            int32_t minRight = 0, minY = 0;
            GetMinButtonPos(w, &minRight, &minY);
            w->minButton = MakeTitleButton(g, g->width - minRight, minY, bw, bh, 2, "minup", "mindown", "minhvr");
        }
        if (flags & (GWF_CLOSE | GWF_MINIMIZE | GWF_TITLED))
            for (int32_t i = 0; i < FP_COUNT; ++i)
                Picture::SetOpaqueHitTest(Frame::GetPiece(g, i));
    } else if (flags & GWF_FRAMELESS) {
        Frame::SetSkin(g, nullptr, nullptr);
        // Sized a second time, because taking the skin away changes the borders around the client.
        Frame::SetClientSize(g, placement->width, placement->height);
        if (!(flags & GWF_IMMOVABLE)) {
            // With no frame to grab, the client itself is made draggable; its GM_DRAGGED reaches
            // OnEvent, which moves the whole window.
            Glyph::SetFlag(client, GF_SELF_DRAG | GF_DRAG_THRESHOLD, 1);
            Picture::SetOpaqueHitTest(client);
        }
    }
    Glyph::SetHandlerOverride(client, ClientHandler);
    // The outer size, borders included. Restoring from minimised returns to it, and GM_RESIZED
    // measures changes against it.
    w->rememberedWidth = g->width;
    w->rememberedHeight = g->height;
    if (title)
        w->SetTitle(title, false);
    // Shown directly and not through the Show method, so building plays no sound and joins no tab
    // group. A window stored with a tab group is shown even when its placement says hidden.
    Glyph::Show(g, placement->visible || placement->tabGroup != 0);
    if (!((flags & GWF_SCALABLE) && (flags & GWF_FRAMELESS)))
        ClampToScreen(w, -1, -1, false);
    // The high byte is the frame's alpha and the low byte the content's: 0xFF80 gives 255 and 128.
    w->SetAlpha(1, placement->alphas >> 8);
    w->SetAlpha(2, placement->alphas & 0xFF);
    // The clamp above has stored its own result as the normal position; the placement's values
    // replace it here. A negative coordinate marks the position as not set.
    w->normalX = placement->x;
    w->normalY = placement->y;
    w->minimizedX = placement->minimisedX;
    w->minimizedY = placement->minimisedY;
    w->hasNormalPos = placement->x >= 0 && placement->y >= 0;
    w->hasMinimizedPos = placement->minimisedX >= 0 && placement->minimisedY >= 0;
    w->storedTabPosition = placement->tabGroup;
    w->scale = (flags & GWF_SCALABLE) ? placement->scale : 0;
    // Comes after the positions and the remembered size, since ToggleMinimized uses both. A window
    // without a minimise button stays open, as the player could not restore it with a click.
    if (placement->minimised && w->minButton)
        w->ToggleMinimized();
    if (!g_windows)
        g_windows = V3D_ListCreate();
    // A window that is built again must not be listed twice, because its destructor takes it out
    // once.
    if (g_windows && V3D_ListFindData(w, g_windows, nullptr) < 0)
        V3D_ListAddTail(g_windows, nullptr, 0, w);
    return g;
}

Glyph* GameWindow::BuildFrameSimple(GameWindow* w, Glyph* parent, int32_t controlId, uint32_t flags, int32_t x,
                                    int32_t y, int32_t clientWidth, int32_t clientHeight, const char* title) {
    WindowPlacement p;
    // -1 marks the minimised position as not set, and the packed alphas 0xFFFF below make frame
    // and content fully opaque.
    p.minimisedX = p.minimisedY = -1;
    p.x = x;
    p.y = y;
    p.width = clientWidth;
    p.height = clientHeight;
    p.tabGroup = 0;
    p.scale = 1;
    p.alphas = 0xFFFF;
    p.visible = 1;
    p.minimised = 0;
    return BuildFrame(w, parent, controlId, flags, &p, title);
}

// Forgets the pointers to the glyph's parts without freeing them. The frame glyph, the remembered
// size and positions and the place in the window list stay, so the caller still has to deal with
// those.
void GameWindow::ResetState(GameWindow* w) {
    if (!w)
        return;
    FreeTabList(w);
    w->client = nullptr;
    w->closeButton = nullptr;
    w->minButton = nullptr;
    w->frameFlags = 0;
    w->skinName = nullptr;
    w->squareClient = false;
    w->spare = 0;
    w->hoverStart = w->hoverEnd = 0;
    w->onClose = nullptr;
    w->leader = nullptr;
    w->dragProxy = nullptr;
    w->tabRowX = w->tabRowsHeight = w->tabRowHeight = 0;
    w->dragging = false;
    w->frameAlpha = w->contentAlpha = 255;
}

void GameWindow::GetCloseButtonPos(GameWindow* w, int32_t* right, int32_t* y, int32_t* width, int32_t* height) {
    V3DBITMAP* up = SkinBitmap("closeup");
    int32_t bw = up ? up->width : 0, bh = up ? up->height : 0;
    const int32_t top = Frame::GetTopHeight(w->glyph);
    int32_t r, by;
    // Layout keys go first, and a value of 0 or less means a computed one. For a titled window
    // with a 16 by 14 button and a top border of 24, that is 16 + 10 = 26 from the right and y =
    // 24 - 14 - 5 = 5.
    if (w->frameFlags & GWF_TITLED) {
        r = WindowService::LayoutKey("CLOSE_RIGHTX");
        by = WindowService::LayoutKey("CLOSE_Y");
        if (r <= 0)
            r = bw + 10;
        if (by <= 0)
            by = top - bh - 5;
    } else {
        r = WindowService::LayoutKey("THIN_CLOSE_RIGHTX");
        by = WindowService::LayoutKey("THIN_CLOSE_Y");
        const int32_t tw = WindowService::LayoutKey("THIN_CLOSE_WIDTH");
        const int32_t th = WindowService::LayoutKey("THIN_CLOSE_HEIGHT");
        // In a thin frame the width key decides for both sides. Without it the button is 10 by 10,
        // whatever the bitmap's size, and with a top border of 14 it sits at y = (14 - 10) / 2 =
        // 2.
        if (tw <= 0) {
            bw = bh = 10;
        } else {
            bw = tw;
            bh = th;
        }
        if (r <= 0)
            r = Frame::GetRightWidth(w->glyph) + bw;
        if (by <= 0)
            by = (top - bh) / 2;
    }
    *right = r;
    *y = by;
    *width = bw;
    *height = bh;
}

void GameWindow::GetMinButtonPos(GameWindow* w, int32_t* right, int32_t* y) {
    int32_t closeRight = 0, closeY = 0, bw = 0, bh = 0;
    GetCloseButtonPos(w, &closeRight, &closeY, &bw, &bh);
    const bool titled = (w->frameFlags & GWF_TITLED) != 0;
    int32_t r = WindowService::LayoutKey(titled ? "MIN_RIGHTX" : "THIN_MIN_RIGHTX");
    int32_t by = WindowService::LayoutKey(titled ? "MIN_Y" : "THIN_MIN_Y");
    // Left of the close button with a gap of 2: with the close button 26 from the right and 16
    // wide, this one is 26 + 16 + 2 = 44 from the right and ends 28 from it.
    if (r < 1)
        r = closeRight + bw + 2;
    if (by < 1)
        by = closeY;
    *right = r;
    *y = by;
}

void GameWindow::ApplyFrameSkin(GameWindow* w) {
    if (!w || !w->glyph)
        return;
    // A group leader loses the titled skin and its title label, because the tabs stand in the
    // title's place; on leaving the group it can get both back.
    const bool titled = (w->frameFlags & GWF_TITLED) && w->leader != w;
    const char* name = titled ? kSkinTitled : (w->frameFlags & GWF_TOOLTIP_STYLE) ? kSkinTooltip : kSkinPlain;
    if (name == w->skinName)
        return;
    const bool wasMinimized = (w->frameFlags & GWF_MINIMIZED) != 0;
    // The window is opened for the change and minimised again at the end. While minimised the
    // frame is just a strip, and the client size read below would be taken from that.
    if (wasMinimized)
        w->ToggleMinimized();
    int32_t cw = 0, ch = 0;
    // The client size is kept across the change: the new skin's borders may differ, so the frame
    // is sized again around the old client.
    Frame::GetClientSize(w->glyph, &cw, &ch);
    Frame::SetCornerFlags(w->glyph, name == kSkinPlain ? (FCF_TOP | FCF_BOTTOM | FCF_LEFT | FCF_RIGHT) : 0);
    Frame::SetSkin(w->glyph, GlyphClass::GetDefaultSkin(), name);
    Frame::SetClientSize(w->glyph, cw, ch);
    w->skinName = name;
    // Tabs, title and buttons depend on the new border sizes, so they are placed after the skin
    // and the size are in.
    LayoutTabs(w);
    Glyph::Show(Wnd::GetTitle(w->glyph), titled);
    PlaceTitleButtons(w);
    if (wasMinimized)
        w->ToggleMinimized();
}

// ---- Geometry and state ----------------------------------------------------------------------------------------

void GameWindow::ClampToScreen(GameWindow* w, int32_t x, int32_t y, bool force) {
    if (!w || !w->glyph)
        return;
    int32_t sw = 0, sh = 0;
    WindowService::ScreenSize(&sw, &sh);
    // Without a known screen size nothing is moved and no position is stored.
    if (sw == 0)
        return;
    Glyph* g = w->glyph;
    // The pair -1, -1 means the window's present place.
    if (x == -1 && y == -1) {
        x = g->x;
        y = g->y;
    }
    int32_t nx = x, ny = y, width = g->width, height = g->height;
    bool shrink = false;
    // On a screen 800 wide, a window at 700 that is 200 wide moves to 600. One that is 900 wide
    // goes to 0 and is cut to 800, which sets shrink.
    auto clamp = [&shrink](int32_t& pos, int32_t& size, int32_t screen) {
        if (pos < 0)
            pos = 0;
        if (pos + size > screen) {
            pos = screen - size;
            if (pos < 0) {
                size = screen;
                pos = 0;
                shrink = true;
            }
        }
    };
    clamp(nx, width, sw);
    clamp(ny, height, sh);
    if (shrink)
        Glyph::Resize(g, width, height);
    // A clamped position clamps to itself, so the GM_MOVED that follows from this move does not
    // start another one.
    if (shrink || force || nx != g->x || ny != g->y)
        OwnMove(g, nx, ny);
    // The place is filed under the window's present state. GM_MOVED also ends up here, so a drag
    // by the player updates what ToggleMinimized and GetPlacement use later.
    if (w->frameFlags & GWF_MINIMIZED) {
        w->minimizedX = nx;
        w->minimizedY = ny;
        w->hasMinimizedPos = true;
    } else {
        w->normalX = nx;
        w->normalY = ny;
        w->hasNormalPos = true;
    }
}

void GameWindow::MoveBy(GameWindow* w, int32_t dx, int32_t dy) {
    if (!w || !w->glyph || !w->client || (dx == 0 && dy == 0))
        return;
    ClampToScreen(w, w->client->x + w->glyph->absX + dx, w->client->y + w->glyph->absY + dy, true);
}

bool GameWindow::IsVisible(const GameWindow* w) {
    return w && w->glyph && (w->glyph->flags & GF_SHOWN);
}

// A hidden member of a tab group counts too, since its tab stands for it on the leader.
bool GameWindow::IsShownOrGrouped(const GameWindow* w) {
    return w && w->glyph && (IsVisible(w) || w->leader);
}

void GameWindow::ShowFrame(GameWindow* w, bool show, bool includeTitle) {
    if (!w || !w->glyph)
        return;
    // This skin is not noted in skinName, which keeps the name ApplyFrameSkin set last. Hiding
    // leaves the skin on and hides the pieces.
    if (show)
        Frame::SetSkin(w->glyph, GlyphClass::GetDefaultSkin(), (w->frameFlags & GWF_TITLED) ? "window3" : "window");
    Frame::ShowPieces(w->glyph, show);
    if (includeTitle)
        Glyph::Show(Wnd::GetTitle(w->glyph), show);
}

void GameWindow::SetPackedAlphas(GameWindow* w, uint16_t packed) {
    if (!w)
        return;
    w->SetAlpha(1, packed >> 8);
    w->SetAlpha(2, packed & 0xFF);
}

void GameWindow::SetMinClientSize(GameWindow* w, int32_t width, int32_t height) {
    if (!w || !w->glyph)
        return;
    // Turns a client size into a frame size: 200 wide with borders of 4 and 4 makes 208. The
    // borders are read now, so a later skin with other borders needs a new call.
    Wnd::SetMinSize(w->glyph, width + Frame::GetLeftWidth(w->glyph) + Frame::GetRightWidth(w->glyph),
                    height + Frame::GetTopHeight(w->glyph) + Frame::GetBottomHeight(w->glyph));
}

void GameWindow::SetMaxClientSize(GameWindow* w, int32_t width, int32_t height) {
    if (!w || !w->glyph)
        return;
    Wnd::SetMaxSize(w->glyph, width + Frame::GetLeftWidth(w->glyph) + Frame::GetRightWidth(w->glyph),
                    height + Frame::GetTopHeight(w->glyph) + Frame::GetBottomHeight(w->glyph));
}

void GameWindow::SetHiddenWithGroup(GameWindow* w, bool show) {
    if (!w || !w->glyph)
        return;
    // A window that was hidden for another reason stays hidden; one that this method hid can be
    // shown again.
    if (!(w->glyph->flags & GF_SHOWN) && !w->hiddenWithGroup)
        return;
    if (!w->leader) {
        w->Show(show, false);
    } else if (w->leader == w && w->tabs && w->tabs->count > 0) {
        ShowGroup(w, show);
    } else {
        return;  // a member is shown and hidden with its leader
    }
    // Remembers who hid the window, which is what lets the next call with show pass the test at
    // the top. Group members return before this line.
    w->hiddenWithGroup = !show;
}

void GameWindow::GetClientSize(const GameWindow* w, int32_t* width, int32_t* height) {
    const Glyph* c = w ? w->client : nullptr;
    if (width)
        *width = c ? c->width : 0;
    if (height)
        *height = c ? c->height : 0;
}

void GameWindow::GetPosition(const GameWindow* w, int32_t* x, int32_t* y) {
    // Without a glyph the outputs keep their old values, unlike in GetClientSize, which writes
    // zeros.
    if (!w || !w->glyph)
        return;
    if (x)
        *x = w->glyph->x;
    if (y)
        *y = w->glyph->y;
}

// ---- The base slots --------------------------------------------------------------------------------------------

void GameWindow::Show(bool show, bool playSound) {
    if (!glyph)
        return;
    const bool wasVisible = (glyph->flags & GF_SHOWN) != 0;
    // The grouping steps run just on a real change from hidden to shown, and not while the window
    // is being dragged, when a join would come too early.
    if (show && !wasVisible && !dragging) {
        if (!leader)
            JoinTabGroupAt(this, false);
        if (leader && leader != this) {
            // The group moves to this window: it becomes the leader, the old leader a hidden member.
            GameWindow* old = leader;
            // Merging comes before hiding the old leader. Were it still the leader when hidden,
            // the branch below would detach it from its group. The pointer is saved first because
            // the merge changes the leader field.
            MergeTabGroup(old, this, true, false, -1);
            old->Show(false, false);
        }
    } else if (!show && wasVisible && leader == this && tabs && tabs->count > 0) {
        // A visible leader that is hidden leaves its group first, so the other tabs do not
        // disappear with it.
        DetachFromTabGroup(this, true);
    }
    if (!glyph)
        return;
    if (!show) {
        Glyph* desktop = Desktop::GetCurrent();
        // The focus is taken away when it lies in the client, so that keys do not go to a control
        // nobody can see.
        if (IsInside(Desktop::GetFocus(desktop), client))
            Desktop::SetFocus(desktop, nullptr);
    }
    Glyph::Show(glyph, show);
    ClampToScreen(this, -1, -1, false);
    // Compares with the visibility from before the grouping steps, so showing a window that is
    // already shown is silent.
    if (playSound && show != wasVisible)
        WindowService::PlaySound(show ? "window_open" : "window_close");
}

void GameWindow::SetUIVisible(bool visible) {
    if (!visible) {
        // Hides just what is visible now and marks it, so that showing the interface again brings
        // back those windows and no others.
        if (IsVisible(this)) {
            SetHiddenWithGroup(this, false);
            hiddenByUIHide = true;
        }
    } else if (hiddenByUIHide) {
        SetHiddenWithGroup(this, true);
        hiddenByUIHide = false;
    }
}

void GameWindow::ToggleMinimized() {
    if (!glyph)
        return;
    if (frameFlags & GWF_MINIMIZED) {
        // Cleared before the resize and the clamp, which read it: GM_RESIZED then treats the size
        // as the full one, and the clamp files the place as the normal position.
        frameFlags &= ~GWF_MINIMIZED;
        Glyph::Resize(glyph, std::max(rememberedWidth, 0), std::max(rememberedHeight, 0));
        if (hasNormalPos && WindowService::MinimizePos())
            OwnMove(glyph, normalX, normalY);
        Glyph::Show(client, 1);
        ClampToScreen(this, -1, -1, false);
    } else {
        if (hasMinimizedPos && WindowService::MinimizePos())
            OwnMove(glyph, minimizedX, minimizedY);
        // Set before the resize below; otherwise GM_RESIZED would record the title strip's height
        // as the size to restore.
        frameFlags |= GWF_MINIMIZED;
        Glyph::Show(client, 0);
        Glyph::Resize(glyph, rememberedWidth, Frame::GetTopHeight(glyph));
    }
    if (leader == this && tabs) {
        // The leader's new size changes where its tabs lie, and the hidden members have to follow
        // it.
        LayoutTabs(this);
        MoveGroupToLeader(this);
    }
}

int32_t GameWindow::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_DRAGGED) {
        // A drag on the client moves the whole window; the last two values read here are the step
        // in x and y. The class handler does not see the message.
        MoveBy(this, int32_t(args[4]), int32_t(args[5]));
        return 0;
    }
    if (!g || !GlyphClass::Get(g->classId))
        return 0;
    // args points at the source word of the delivered message; the class handler takes the whole record.
    GlyphMessage m{};
    m.code = message;
    // Rebuilds the record from its source word to its end, so args must point into a complete
    // GlyphMessage, as it does from ClientHandler. An override that calls this method has to pass
    // the same pointer on.
    std::memcpy(&m.source, args, sizeof m - offsetof(GlyphMessage, source));
    return ClassHandler(g, &m);
}

bool GameWindow::WantsKey(Glyph*, int32_t, bool*) {
    return false;
}

void GameWindow::SetFont(int32_t font) {
    ApplyFontTo(client, font);
}

void GameWindow::SetTitle(const char* title, bool active) {
    Glyph* label = glyph ? Wnd::GetTitle(glyph) : nullptr;
    if (!label)
        return;
    Edit::SetStyle(label, 2);
    // Entry 34 is the active title and 33 the inactive one. FrameHandler calls this with a null
    // title to change the colour alone, and the label's own text is then read and set again.
    WindowService::ApplyTextColor(label, active ? 34 : 33);
    char text[256];
    if (title) {
        std::snprintf(text, sizeof text, "%s", title);
    } else {
        text[0] = '\0';
        Edit::GetText(label, text, sizeof text);
    }
    // An empty title leaves the old text in the label.
    if (text[0])
        Edit::SetText(label, text);
    if (title && !(frameFlags & GWF_TITLED))
        Glyph::Show(label, 0);
}

void GameWindow::GetPlacement(WindowPlacement* p) {
    if (!p)
        return;
    int32_t sw = 0, sh = 0;
    WindowService::ScreenSize(&sw, &sh);
    // Without a screen size the position fields keep what the caller had in them. Otherwise -1
    // stands for a position not set, which BuildFrame reads the same way.
    if (sw > 0) {
        p->minimisedX = hasMinimizedPos ? minimizedX : -1;
        p->minimisedY = hasMinimizedPos ? minimizedY : -1;
        p->x = hasNormalPos ? normalX : -1;
        p->y = hasNormalPos ? normalY : -1;
    }
    // Uses the remembered size, so a minimised window reports its full size. The borders come off
    // because BuildFrame takes a client size: 308 with borders of 4 and 4 gives 300.
    int32_t width = rememberedWidth, height = rememberedHeight;
    if (glyph && !(frameFlags & GWF_FRAMELESS)) {
        width -= Frame::GetLeftWidth(glyph) + Frame::GetRightWidth(glyph);
        height -= Frame::GetTopHeight(glyph) + Frame::GetBottomHeight(glyph);
    }
    p->width = int32_t(int16_t(width));
    p->height = int32_t(int16_t(height));
    p->tabGroup = GetTabPosition(this);
    p->scale = GetScale();
    // Packed the way BuildFrame takes it apart: frame 255 and content 128 give 0xFF80.
    p->alphas = uint16_t((frameAlpha << 8) | contentAlpha);
    p->visible = IsVisible(this) ? 1 : 0;
    p->minimised = (frameFlags & GWF_MINIMIZED) ? 1 : 0;
}

void GameWindow::SetAlpha(int32_t kind, int32_t alpha) {
    // Kind 1 is the frame, and another value means the content. The stored copy keeps 8 bits while
    // the setter gets the full number, so callers should stay within 0 to 255.
    if (kind == 1) {
        frameAlpha = uint8_t(alpha);
        SetFrameAlpha(alpha);
    } else {
        contentAlpha = uint8_t(alpha);
        SetContentAlpha(alpha);
    }
}

void GameWindow::SetContentAlpha(int32_t alpha) {
    if (!client)
        return;
    Picture::SetAlpha(client, alpha);
    const int32_t n = Glyph::GetChildCount(client);
    for (int32_t i = 0; i < n; ++i) {
        Glyph* child = Glyph::GetChild(client, i);
        if (Glyph::IsOfClass(ViewCtrlClassId, child)) {
            // In a scrolled grid the cells carry the backgrounds, so they get the alpha one by
            // one.
            Glyph* grid = ViewCtrl::GetView(child);
            if (Glyph::IsOfClass(GridViewClassId, grid)) {
                const int32_t cells = Glyph::GetChildCount(grid);
                for (int32_t c = 0; c < cells; ++c)
                    Picture::SetAlpha(Glyph::GetChild(grid, c), alpha);
            }
        } else if (Picture::Data(child) && Picture::GetAlpha(child) > 0 && !Glyph::IsOfClass(LabelClassId, child) &&
                   !Glyph::IsOfClass(StringClassId, child)) {
            // Pictures at alpha 0 are passed over, so a background that was made invisible does
            // not appear, and texts are left out to stay readable.
            Picture::SetAlpha(child, alpha);
        }
    }
}

void GameWindow::SetFrameAlpha(int32_t alpha) {
    if (!glyph)
        return;
    Frame::SetBorderAlpha(glyph, alpha);
    // At 32 or below the title buttons keep the alpha they had, so they can still be found on a
    // nearly invisible frame: going from 200 to 10 leaves them at 200.
    if (alpha > 32)
        for (Glyph* b : {closeButton, minButton})
            if (b)
                Picture::SetAlpha(Button::GetLabel(b), alpha);
}

void GameWindow::SetScale(int32_t level) {
    // Limited to 1 to 3, so 5 becomes 3; a window without GWF_SCALABLE ignores the call.
    // BuildFrame stores the placement's scale directly, without this limit.
    if (frameFlags & GWF_SCALABLE)
        scale = std::clamp(level, 1, 3);
}

int32_t GameWindow::GetScale() {
    return scale;
}

bool GameWindow::CanJoinTabGroup() {
    return false;
}

int32_t GameWindow::GetTabGroupKind() {
    return 0;
}

void GameWindow::Close() {
    // Leaving the group first means that Show finds no leader to detach. The window is hidden, not
    // deleted, and stays in the window list.
    LeaveOrDetach(this);
    Show(false, true);
}

bool GameWindow::OnTabContextMenu(int32_t, int32_t) {
    // False lets FrameHandler go on to the settings popup for the same click.
    return false;
}

void GameWindow::OnNewTabClicked() {}

void GameWindow::GetTitle(char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return;
    buffer[0] = '\0';
    // An untitled window gives an empty string, even though SetTitle keeps a text in its hidden
    // label.
    if ((frameFlags & GWF_TITLED) && glyph)
        Edit::GetText(Wnd::GetTitle(glyph), buffer, size);
}

// ---- Handlers --------------------------------------------------------------------------------------------------

int32_t GameWindow::FrameHandler(Glyph* g, GlyphMessage* m) {
    auto* w = static_cast<GameWindow*>(Glyph::GetUserC(g));
    // Glyphs without a window, or not yet taken over by one, get the class treatment. Below, a
    // case that breaks still runs the class handler at the end, while one that returns keeps the
    // message from it.
    if (!w || w->glyph != g)
        return ClassHandler(g, m);
    const float now = WindowService::Now();
    switch (m->code) {
        case GM_RESIZE_REQUEST:
            if (w->squareClient) {
                // The request carries pointers to the wanted size, which is changed in place. With
                // side borders of 8, top and bottom of 30 and an extra of 20, a width of 308 gives
                // a height of 350: a client of 300 by 320.
                auto* width = reinterpret_cast<int32_t*>(m->args[0]);
                auto* height = reinterpret_cast<int32_t*>(m->args[1]);
                const int32_t lr = Frame::GetLeftWidth(g) + Frame::GetRightWidth(g);
                const int32_t tb = Frame::GetTopHeight(g) + Frame::GetBottomHeight(g);
                *height = *width + tb + w->squareExtra - lr;
                int32_t sw = 0, sh = 0;
                WindowService::ScreenSize(&sw, &sh);
                // If that runs past the bottom of the screen, the height is cut and the width
                // worked back from it: at y = 500 on a screen 768 high, the height is 268 and the
                // width 268 - 30 - 20 + 8 = 226.
                if (sh > 0 && g->y + *height > sh) {
                    *height = sh - g->y;
                    *width = *height - tb - w->squareExtra + lr;
                }
            }
            break;
        case GM_RESIZED: {
            // While minimised the glyph is only the title strip: the size to restore stays as it was.
            Glyph* top = Frame::GetPiece(g, FP_TOP);
            if (top && top->height > 0 && !(w->frameFlags & GWF_MINIMIZED)) {
                // Taken before the remembered width is replaced. Moving the buttons by this
                // difference keeps their distance from the right edge.
                const int32_t dw = int32_t(m->args[0]) - w->rememberedWidth;
                w->rememberedWidth = int32_t(m->args[0]);
                w->rememberedHeight = int32_t(m->args[1]);
                for (Glyph* b : {w->closeButton, w->minButton})
                    if (b)
                        OwnMove(b, b->x + dw, b->y);
                if (w->leader == w) {
                    LayoutTabs(w);
                    MatchMemberClientSizes(w);
                }
            }
            break;
        }
        case GM_PAINT_AFTER:
            if (w->frameFlags & GWF_HOVER_FRAME) {
                // The hover timers are checked as the window paints. The frame goes 2000 units of
                // the clock after the pointer left and comes 1000 after it entered; a stored 0
                // means that the timer is off.
                if (w->hoverEnd != 0 && now - w->hoverEnd >= 2000.0f) {
                    Frame::ShowPieces(g, 0);
                    w->hoverEnd = 0;
                }
                if (w->hoverStart != 0 && now - w->hoverStart >= 1000.0f) {
                    ShowFrame(w, true, false);
                    w->hoverStart = 0;
                }
            }
            break;
        case GM_MOVE_REQUEST:
            // Returning without the class handler refuses the move. Moves through OwnMove pass,
            // since they raise the counter.
            if ((w->frameFlags & GWF_IMMOVABLE) && g_ownMove == 0)
                return 0;
            break;
        case GM_MOVED:
            ClampToScreen(w, int32_t(m->args[0]), int32_t(m->args[1]), false);
            if (w->leader == w)
                MoveGroupToLeader(w);
            BeginTabDragProxy(w, 0, 0);
            break;
        case GM_ACTIVATED: {
            w->SetTitle(nullptr, true);
            // A control of the window that already holds the focus keeps it (an open drop-down list given the focus
            // before the press that activates the window would close before the press picks its row).
            if (!WindowService::TextInputFocused() && !IsInside(Desktop::GetFocus(Desktop::GetCurrent()), g))
                Desktop::SetFocus(Desktop::GetCurrent(), g);
            if (w->leader == w && w->tabs) {
                // The class handler runs first so that the tab buttons end up in front of whatever
                // it raises. Its result is returned at once, so that it does not run a second
                // time.
                const int32_t result = ClassHandler(g, m);
                for (V3DLISTNODE* n = w->tabs->head; n; n = n->next)
                    Glyph::BringToFront(static_cast<TabEntry*>(n->data)->button);
                return result;
            }
            break;
        }
        case GM_DEACTIVATED: {
            Glyph* active = ArgGlyph(m->args[0]);
            GameWindow* other = FindWindowOfGlyph(active);
            // A tooltip window that becomes active does not make this one look inactive, and
            // neither does a glyph inside this window.
            const bool tooltipWnd = other && other->glyph == active && (other->frameFlags & GWF_TOOLTIP_STYLE);
            if (!IsInside(active, g) && !tooltipWnd) {
                w->SetTitle(nullptr, false);
                if (w->frameFlags & GWF_HOVER_FRAME)
                    Frame::ShowPieces(g, 0);
            }
            break;
        }
        case GM_POINTER_ENTERED:
            if (w->frameFlags & GWF_HOVER_FRAME) {
                w->hoverStart = now;
                w->hoverEnd = 0;
            }
            break;
        case GM_POINTER_LEFT:
            if (w->frameFlags & GWF_HOVER_FRAME) {
                w->hoverStart = 0;
                Glyph* under = Desktop::FindGlyphAt(Desktop::GetCurrent(), int32_t(m->args[0]), int32_t(m->args[1]));
                // The pointer may have left the frame just to enter one of its own controls, so
                // the hiding timer starts only when the glyph now under it lies outside the
                // window.
                if (!IsInside(under, g)) {
                    w->hoverEnd = now;
                    if (Wnd::IsResizable(g)) {
                        w->rememberedWidth = g->width;
                        w->rememberedHeight = g->height;
                    }
                }
            }
            break;
        case GM_KEY_DOWN:
            if (m->args[0] == 27 && (w->frameFlags & GWF_ESCAPE_HIDES))
                w->Show(false, true);
            break;
        case GM_BUTTON_UP:
            if (m->args[kMessageButtonArg] == 0) {
                const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
                Glyph* under = Desktop::FindGlyphAt(Desktop::GetCurrent(), x, y);
                // A click on the top border is offered to the tab menu first; if that takes it,
                // the settings popup does not open.
                if (IsInside(under, Frame::GetPiece(g, FP_TOP)) && w->OnTabContextMenu(x, y))
                    return 1;
                if (Services().openSettingsPopup && WindowService::UIMgrExists() && under) {
                    bool direct = Glyph::IsOfClass(ViewClassId, under) != 0;
                    if (!direct) {
                        Glyph* p = under;
                        // Climbs from the glyph that was hit. Reaching the frame without meeting a
                        // View means that the click was on the window itself; a control inside a
                        // View does not open the popup.
                        while (p && p != g && !Glyph::IsOfClass(ViewClassId, p))
                            p = p->parent;
                        direct = p == g;
                    }
                    if (direct) {
                        Services().openSettingsPopup(w, x, y);
                        return 1;
                    }
                }
            }
            break;
        case GM_CLICKED: {
            Glyph* from = ArgGlyph(m->args[0]);
            // The parent is checked as well as the id, because controls inside the client may use
            // 1 and 2 for themselves.
            if (from && from->parent == g && (from->controlId == 1 || from->controlId == 2)) {
                if (from->controlId == 2)
                    w->ToggleMinimized();
                else if (w->onClose)
                    w->onClose(w);
                else
                    w->Close();
                return 1;
            }
            break;
        }
        case GM_DRAGGED:
            w->dragging = true;
            break;
        case GM_DRAG_CANCELLED:
            gw_local::EndTearOffDrag(g);
            w->dragging = false;
            break;
        case GM_DRAG_ENDED: {
            gw_local::EndTearOffDrag(g);
            const bool wasDragging = w->dragging;
            // Cleared before the join, since Show skips its grouping while it is set. The copy
            // tells the join whether a real drag came before.
            w->dragging = false;
            JoinTabGroupAt(w, wasDragging);
            break;
        }
        default:
            break;
    }
    return ClassHandler(g, m);
}

int32_t GameWindow::ClientHandler(Glyph* c, GlyphMessage* m) {
    // The client has no window pointer of its own and uses its frame's. The second test sends the
    // messages to the class handler once ResetState has cleared w->client.
    GameWindow* w = c && c->parent ? static_cast<GameWindow*>(Glyph::GetUserC(c->parent)) : nullptr;
    if (!w || w->client != c)
        return ClassHandler(c, m);
    // The tab blink has no timer; it advances as the leader's client paints, so it stands still
    // while the window is hidden.
    if (m->code == GM_PAINT_AFTER && w->leader == w && w->tabs && w->tabs->count > 0)
        gw_local::AdvanceTabBlink(w);
    return w->OnEvent(c, int32_t(m->code), &m->source);
}
