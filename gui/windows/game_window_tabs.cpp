// GameWindow tab groups: tab buttons and their layout, joining, merging, leaving and handing a group on, tab
// activation, tearing a tab off by dragging, and the tab blink.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/game_window.h"
#include "gui/windows/game_window_local.h"
#include "gui/windows/window_services.h"
#include "render/v3d_font.h"

using gw_local::IsInside;

namespace {

// Groups windows behind tab buttons above one shown leader. The leader owns a list pairing member
// windows with buttons, and members point back at the leader, so both sides must change together.
// A change of leader rebuilds the group: MergeTabGroup adds the members to the new leader's list
// with new buttons, then frees the old list. Dragging a tab takes its window out of the group and
// gives it to the desktop's drag; near a group it could join, a proxy button replaces the hidden
// window until it is dropped, cancelled or pulled away. Drag and blink state is file-wide, shared
// by all groups.
constexpr int32_t kTitleSize = 48;

// The shared state of a tab drag: when it began and where the pointer held the button.
float g_tabDragTime = 0;
// Taken when the drag starts and negated as the drag offset at tear-off, so the window hangs from
// the pointer where the button did.
int32_t g_grabX = 0, g_grabY = 0;
// The shared blink counter, 0..50.
uint16_t g_blink = 0;
// The drag flags of the torn-off window's glyph before the desktop took it as a ghost.
constexpr uint32_t kDragFlags = GF_SELF_DRAG | GF_DRAG_CONTAINER | GF_COPY_DRAG | GF_DRAG_THRESHOLD;
uint32_t g_tearOffFlags = 0;

// An empty title marks the new-tab member, which LayoutTabs keeps last and DetachFromTabGroup
// never picks as the next leader.
bool HasTitle(GameWindow* w) {
    char title[kTitleSize];
    w->GetTitle(title, kTitleSize);
    return title[0] != '\0';
}

// Text width of the title plus two spaces in the button label's font.
int32_t LabelTextWidth(Glyph* label, const char* title) {
    const V3DFONT* face = Edit::GetFontFace(label);
    if (!face)
        return 0;
    return V3D_GetStringWidth(title, face) + V3D_GetStringWidth("  ", face);
}

// Two ungrouped windows both have a null leader, so the first test keeps them from counting as one
// group.
bool SameGroup(const GameWindow* a, const GameWindow* b) {
    return a->leader && a->leader == b->leader;
}

// Copies the client size, not the outer size, so windows with different frame thickness still get
// equal content areas.
void SetClientSizeOf(GameWindow* w, const GameWindow* like) {
    int32_t cw = 0, ch = 0;
    Frame::GetClientSize(like->glyph, &cw, &ch);
    Frame::SetClientSize(w->glyph, cw, ch);
}

}  // namespace

namespace gw_local {

// The counter runs 0 to 50 and wraps, a cycle of 51 paints. At 0 the members wanting attention get
// text colour 36, at 25 they go back to 35, and at 50 nothing is recoloured but the leader's own
// attention flag is cleared. The leader must have a tab list, which is read without a check.
void AdvanceTabBlink(GameWindow* leader) {
    const uint16_t count = g_blink;
    g_blink = count >= 50 ? 0 : uint16_t(count + 1);
    if (count != 0 && count != 25 && count != 50)
        return;
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        auto* e = static_cast<TabEntry*>(n->data);
        if (e->window != leader && e->window->attention && count != 50)
            WindowService::ApplyTextColor(Button::GetLabel(e->button), count == 0 ? 36 : 35);
    }
    if (count == 50)
        leader->attention = false;
}

// There is one slot for the flags, so this must run just before the desktop takes the glyph; a
// later call overwrites what EndTearOffDrag would put back.
void SaveTearOffFlags(Glyph* glyph) {
    g_tearOffFlags = glyph ? glyph->flags & kDragFlags : 0;
}

void EndTearOffDrag(Glyph* glyph) {
    // Only a window glyph the desktop is dragging as a ghost carries the copy-drag flag.
    if (!glyph || !(glyph->flags & GF_COPY_DRAG))
        return;
    // Drops whatever the four drag flags are now and puts back the saved ones, leaving the glyph's
    // other flags alone.
    glyph->flags = (glyph->flags & ~kDragFlags) | g_tearOffFlags;
    if (DesktopData* d = Desktop::GetData(Desktop::GetCurrent()))
        if (d->dragGlyph == glyph)
            d->dragSource = glyph;  // a drag source is never freed with the drag
}

}  // namespace gw_local

// Builds a button sized to the title, for a real tab or for a drag proxy. The button is a child of
// the leader's parent, not of the leader, so it doesn't move with the window and has to be placed
// by LayoutTabs. The leader goes into user slot C, where both handlers look for it; a button
// therefore can't be passed to another leader and is made anew instead. The caller owns the
// result, or gets null on failure.
Glyph* GameWindow::CreateTabButton(GameWindow* w, GameWindow* leader, bool leadersOwn,
                                   int32_t (*handler)(Glyph*, GlyphMessage*)) {
    if (!w || !leader || !leader->glyph)
        return nullptr;
    Glyph* b = Glyph::Create(ButtonClassId, nullptr);
    if (!b)
        return nullptr;
    char title[kTitleSize];
    w->GetTitle(title, kTitleSize);
    Frame::SetSkin(b, Glyph::GetSkin(b), "wintab_up");
    Button::SetPictureNames("wintab_", b);
    Button::SetLabelPictureFollowsState(b, 1);
    Glyph* label = Button::GetLabel(b);
    if (leadersOwn)
        Edit::SetStyle(label, 2);
    // A text 60 wide, spaces included, with side pieces of 5 each gives 70; the leader's own
    // button adds 4 and becomes 74, so it stands out in the row.
    int32_t width = LabelTextWidth(label, title) + Frame::GetLeftWidth(b) + Frame::GetRightWidth(b);
    const V3DFONT* face = Edit::GetFontFace(label);
    int32_t height = (face ? V3D_GetFontHeight(face) : 0) + Frame::GetTopHeight(b) + Frame::GetBottomHeight(b);
    if (leadersOwn) {
        width += 4;
        height += 4;
    }
    if (!title[0]) {
        width -= 3;
        height -= 3;
    }
    WindowService::ApplyTextColor(label, leadersOwn ? 36 : 35);
    Glyph::Resize(b, width, height);
    Edit::SetText(label, title);
    Glyph::AppendChild(b, leader->glyph->parent);
    Glyph::SetHoverTracked(b, 1);
    Edit::SetAlignment(label, 3);
    Glyph::SetControlId(b, kTabButtonId);
    // Without these flags the tab titled "All" isn't set up here for dragging off its group.
    if (std::string_view(title) != "All")
        Glyph::SetFlag(b, GF_SELF_DRAG | GF_KEEP_GRAB, 1);
    Glyph::SetHandlerOverride(b, handler);
    Glyph::SetUserC(b, leader);
    Glyph::Show(b, 1);
    return b;
}

// Gives the window a button and an entry in the leader's list, then ties it to the leader. It
// doesn't look for an existing entry, so callers check with FindTabEntry first. A negative index
// appends; otherwise the entry lands at that position, so index 2 in A, B, C gives A, B, new, C.
void GameWindow::AddToGroup(GameWindow* w, GameWindow* leader, int32_t index) {
    if (!w || !leader || !leader->tabs)
        return;
    Glyph* b = CreateTabButton(w, leader, w == leader, TabButtonHandler);
    if (!b)
        return;
    auto* e = new TabEntry{w, b};
    V3DLISTNODE* node = index < 0    ? V3D_ListAddTail(leader->tabs, nullptr, 0, e)
                        : index == 0 ? V3D_ListAddHead(leader->tabs, nullptr, 0, e)
                                     : V3D_ListInsertAfterIndex(leader->tabs, index - 1, nullptr, 0, e);
    // The list didn't take the entry, so button and entry are still ours to free, and the window's
    // leader stays as it was.
    if (!node) {
        Glyph::Free(b);
        delete e;
        return;
    }
    LayoutTabs(leader);
    // Must come before the snap, which finds the leader through this field.
    w->leader = leader;
    SnapToGroupLeader(w);
    ApplyFrameSkin(w);
}

// Checked way into a group: refuses a window that is already a member and creates the leader's
// list on first use. With addLeaderFirst an empty list gets the leader's own tab before the new
// one, so the leader has a button to be activated by.
void GameWindow::AddToGroupAt(GameWindow* w, GameWindow* leader, bool addLeaderFirst, int32_t index) {
    if (!w || !leader || FindTabEntry(leader, w))
        return;
    if (!leader->tabs && !(leader->tabs = V3D_ListCreate()))
        return;
    if (addLeaderFirst && leader->tabs->count == 0)
        AddToGroup(leader, leader, -1);
    AddToGroup(w, leader, index);
}

TabEntry* GameWindow::FindTabEntry(GameWindow* leader, GameWindow* w) {
    if (!leader || !leader->tabs)
        return nullptr;
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next)
        if (static_cast<TabEntry*>(n->data)->window == w)
            return static_cast<TabEntry*>(n->data);
    return nullptr;
}

GameWindow* GameWindow::FindWindowOfTab(GameWindow* leader, Glyph* button) {
    if (!leader || !leader->tabs || !button)
        return nullptr;
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next)
        if (static_cast<TabEntry*>(n->data)->button == button)
            return static_cast<TabEntry*>(n->data)->window;
    return nullptr;
}

// Places the buttons left to right and wraps them into rows that grow upwards from the leader's
// top edge. tabRowX is the next free x in the row, tabRowHeight the tallest button in it, and
// tabRowsHeight the sum of the finished rows. FindTabGroupTarget reads the two heights later to
// know how far the tabs reach above the window.
void GameWindow::LayoutTabs(GameWindow* leader) {
    if (!leader || !leader->glyph || !leader->tabs)
        return;
    Glyph* g = leader->glyph;
    Glyph* top = Frame::GetPiece(g, FP_TOP);
    // Button and leader share a parent, so the leader's own position plus that of its top piece is
    // already in the button's coordinates.
    const int32_t ox = g->x + (top ? top->x : 0);
    const int32_t oy = g->y + (top ? top->y : 0);
    const int32_t rowWidth = top ? top->width : 0;
    leader->tabRowX = leader->tabRowsHeight = leader->tabRowHeight = 0;
    // The untitled (new-tab) member goes last.
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        auto* e = static_cast<TabEntry*>(n->data);
        if (!HasTitle(e->window)) {
            if (n != leader->tabs->tail) {
                // The node is gone after this, which is fine because the loop ends without reading
                // its next pointer.
                V3D_ListRemoveNode(leader->tabs, n);
                V3D_ListAddTail(leader->tabs, nullptr, 0, e);
            }
            break;
        }
    }
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        Glyph* b = static_cast<TabEntry*>(n->data)->button;
        const int32_t w = b->width, h = b->height;
        // With a row width of 200 and buttons of 90 by 20, the third would end at 270, so it wraps
        // to x 0 and its top sits 40 above the origin. The test for a non-empty row lets a button
        // wider than the whole row stand alone instead of wrapping again.
        if (leader->tabRowX > 0 && leader->tabRowX + w > rowWidth) {
            leader->tabRowsHeight += leader->tabRowHeight;
            leader->tabRowX = 0;
            leader->tabRowHeight = 0;
        }
        gw_local::MoveOwn(b, ox + leader->tabRowX, oy - leader->tabRowsHeight - h);
        leader->tabRowX += w;
        leader->tabRowHeight = std::max(leader->tabRowHeight, h);
    }
}

// Moves the source's members into the target's group and dissolves the source's list. The target
// may itself be a member of the source, which is how a group changes leader: it then joins its own
// new list when its turn comes, so the order is kept. Without includeSource the source is left out
// and ends up ungrouped if it led itself.
void GameWindow::MergeTabGroup(GameWindow* source, GameWindow* target, bool includeSource, bool showTarget,
                               int32_t index) {
    if (!source || !target)
        return;
    auto addOwnFirst = [target] {
        if (!target->tabs)
            target->tabs = V3D_ListCreate();
        if (target->tabs && target->tabs->count == 0)
            AddToGroup(target, target, -1);
    };
    if (source->tabs && source->tabs->count > 0) {
        const bool targetIn = FindTabEntry(source, target) != nullptr;
        // Counts the entries that need no move: the target if it is listed, and the source if it
        // is left out. In a pair of source and target with the source leaving, that is 2 of 2, so
        // no group remains and the target's leader is simply cleared.
        const int32_t staying = (targetIn ? 1 : 0) + (includeSource ? 0 : 1);
        if (staying < source->tabs->count) {
            V3DLIST* list = source->tabs;
            // While the members move, calls that reach the source see no list, and the walk keeps
            // its own pointer to the nodes. The list is put back after the loop so that
            // FreeTabList can release it.
            source->tabs = nullptr;
            // Walking backwards for an explicit index keeps the members' order when each goes in at that index.
            for (V3DLISTNODE* n = index < 0 ? list->head : list->tail; n; n = index < 0 ? n->next : n->prev) {
                GameWindow* member = static_cast<TabEntry*>(n->data)->window;
                if ((member == source && !includeSource) || FindTabEntry(target, member))
                    continue;
                if (!target->tabs && !(target->tabs = V3D_ListCreate()))
                    continue;
                // A target from outside has no entry in the source's list, so its own tab is added
                // ahead of the arrivals.
                if (!targetIn && target->tabs->count == 0)
                    AddToGroup(target, target, -1);
                if (member != target || !FindTabEntry(target, target))
                    AddToGroup(member, target, index);
            }
            source->tabs = list;
        } else {
            target->leader = nullptr;
        }
    } else if (includeSource) {
        addOwnFirst();
        if (target->tabs && !FindTabEntry(target, source))
            AddToGroup(source, target, index);
    }
    // Members already moved point at the target by now, so this clears the leader just of those
    // still pointing at the source. It frees all the source's old buttons, including one whose
    // message may be being handled.
    FreeTabList(source);
    if (showTarget)
        target->Show(true, false);
}

void GameWindow::JoinTabGroup(GameWindow* w, GameWindow* target, int32_t index) {
    MergeTabGroup(w, target, true, true, index);
    SnapToGroupLeader(w);
}

// Returns false and changes nothing when no group or window is close enough. Without usePointer
// just the window corners are compared.
bool GameWindow::JoinTabGroupAt(GameWindow* w, bool usePointer) {
    int32_t index = -1;
    GameWindow* target = FindTabGroupTarget(w, usePointer, &index);
    if (!target)
        return false;
    JoinTabGroup(w, target, index);
    return true;
}

// Returns the first window in list order that is visible, of the same kind, willing to join and
// close enough. Closeness is either corner to corner or, with usePointer, the pointer being in the
// strip of title bar and tabs. The index out parameter may be null; it is written only when a
// target is found.
GameWindow* GameWindow::FindTabGroupTarget(GameWindow* w, bool usePointer, int32_t* index) {
    V3DLIST* list = WindowList();
    if (!w || !w->glyph || !list || list->count < 2 || !w->CanJoinTabGroup())
        return nullptr;
    int32_t px = 0, py = 0;
    if (usePointer)
        WindowService::PointerPosition(&px, &py);
    const int32_t kind = w->GetTabGroupKind();
    const int32_t x = w->glyph->x, y = w->glyph->y;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        auto* o = static_cast<GameWindow*>(n->data);
        // A window never joins the group it is already in.
        if (o == w || !IsVisible(o) || SameGroup(o, w) || !o->CanJoinTabGroup() || o->GetTabGroupKind() != kind)
            continue;
        const int32_t wx = o->glyph->x, wy = o->glyph->y;
        // The top-left corners may differ by 20 across and 8 down or up. Such a match says nothing
        // about a place in the row, so the index is -1 and the tab goes last.
        if (std::abs(x - wx) <= 20 && y - wy >= -8 && y - wy <= 8) {
            if (index)
                *index = -1;
            return o;
        }
        if (usePointer) {
            int32_t cw = 0, ch = 0;
            GetClientSize(o, &cw, &ch);
            // The strip reaches from above the topmost tab row, plus the dragged window's title
            // height, to just under the target's title bar. One row of 20 and title heights of 24
            // give -52 to 32 relative to the target's top.
            const int32_t low = -8 - o->tabRowsHeight - o->tabRowHeight - Frame::GetTopHeight(w->glyph);
            const int32_t high = Frame::GetTopHeight(o->glyph) + 8;
            if (px - wx >= -20 && px - wx <= cw + 20 && py - wy >= low && py - wy <= high) {
                if (index)
                    *index = TabIndexAtPointer(py, o, px);
                return o;
            }
        }
    }
    return nullptr;
}

// Finds the position at which a dropped tab would go in, or -1 to append it.
int32_t GameWindow::TabIndexAtPointer(int32_t py, GameWindow* target, int32_t px) {
    if (!target || !target->glyph || !target->tabs)
        return -1;
    // A pointer down in the title bar counts as being at the window's top edge, so it selects from
    // the lowest row.
    py = std::min(py, target->glyph->y);
    int32_t n = 0;
    for (V3DLISTNODE* node = target->tabs->head; node; node = node->next, ++n) {
        const Glyph* b = static_cast<TabEntry*>(node->data)->button;
        // Stops at the first button to the right of the pointer, or at the first button wholly
        // above it, which means the pointer's row has ended. With buttons at x 100, 190 and 280 in
        // one row, a pointer at 200 gives index 2, and one at 300 gives -1.
        if ((px < b->x && py >= b->y) || py > b->y + b->height)
            return n;
    }
    return -1;
}

// Takes a member that isn't the leader out of the group; a departing leader goes through
// DetachFromTabGroup. The window is unlinked and reskinned even when no leader or list is given.
void GameWindow::LeaveTabGroup(GameWindow* w, GameWindow* leader) {
    if (!w)
        return;
    w->leader = nullptr;
    ApplyFrameSkin(w);
    if (!leader || !leader->tabs)
        return;
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        auto* e = static_cast<TabEntry*>(n->data);
        if (e->window != w)
            continue;
        Glyph::Free(e->button);
        delete e;
        V3D_ListRemoveNode(leader->tabs, n);
        // A group needs two members. From three, one leaving means a new layout; from two, the one
        // left loses its tab and becomes a plain window again.
        if (leader->tabs->count > 1) {
            LayoutTabs(leader);
        } else {
            FreeTabList(leader);
            leader->leader = nullptr;
            ApplyFrameSkin(leader);
        }
        return;
    }
}

// Hands the group from its leader to another member. The member right after the leader is
// preferred if it has a title, otherwise the nearest titled one before it: A, W, B gives B, while
// A, W and an untitled tab give A. With no titled member the whole group is dissolved.
void GameWindow::DetachFromTabGroup(GameWindow* w, bool keepAsMember) {
    if (!w)
        return;
    GameWindow* candidate = nullptr;
    if (w->tabs && w->tabs->count > 1) {
        bool found = false;
        for (V3DLISTNODE* n = w->tabs->head; n; n = n->next) {
            GameWindow* member = static_cast<TabEntry*>(n->data)->window;
            if (member == w) {
                found = true;
                continue;
            }
            if (HasTitle(member))
                candidate = member;
            if (found)
                break;
        }
    }
    if (!candidate) {
        FreeTabList(w);
        return;
    }
    MergeTabGroup(w, candidate, keepAsMember, true, -1);
    // The merge has already left this window out, so there is no entry to remove; the call clears
    // its leader and gives it the frame skin of an ungrouped window.
    if (!keepAsMember)
        LeaveTabGroup(w, candidate);
}

void GameWindow::LeaveOrDetach(GameWindow* w) {
    if (!w || !w->leader)
        return;
    if (w->leader == w)
        DetachFromTabGroup(w, false);
    else
        LeaveTabGroup(w, w->leader);
}

// Frees the list with its entries and buttons, but not the member windows. Doing it twice is
// harmless, since the list pointer is cleared first.
void GameWindow::FreeTabList(GameWindow* w) {
    if (!w || !w->tabs)
        return;
    V3DLIST* list = w->tabs;
    w->tabs = nullptr;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        auto* e = static_cast<TabEntry*>(n->data);
        // A member still pointing at this window as its leader is left ungrouped, never with a stale leader.
        if (e->window->leader == w)
            e->window->leader = nullptr;
        Glyph::Free(e->button);
        delete e;
    }
    V3D_ListDestroy(list);
    // With no tabs left, the strip in FindTabGroupTarget must no longer reach up over the old
    // rows.
    w->tabRowX = w->tabRowsHeight = w->tabRowHeight = 0;
}

// Brings a member in line with its leader and hides it, so that the group looks like one window.
// The leader itself is left alone.
void GameWindow::SnapToGroupLeader(GameWindow* w) {
    GameWindow* leader = w ? w->leader : nullptr;
    if (!leader || leader == w || !w->glyph || !leader->glyph)
        return;
    // Works one way: a minimized member opens up for an open leader, but an open member isn't
    // minimized. It comes before the resize, so the size is set on the opened window.
    if ((w->frameFlags & GWF_MINIMIZED) && !(leader->frameFlags & GWF_MINIMIZED))
        w->ToggleMinimized();
    gw_local::MoveOwn(w->glyph, leader->glyph->x, leader->glyph->y);
    const int32_t kind = w->GetTabGroupKind();
    if (kind != 0 && kind == leader->GetTabGroupKind() && IsResizable(w))
        SetClientSizeOf(w, leader);
    w->Show(false, false);
}

// Hidden members must follow the leader's moves, because ActivateTab shows a member wherever its
// glyph already is.
void GameWindow::MoveGroupToLeader(GameWindow* leader) {
    if (!leader || !leader->glyph || !leader->tabs)
        return;
    LayoutTabs(leader);
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        GameWindow* m = static_cast<TabEntry*>(n->data)->window;
        if (m != leader && m->glyph)
            gw_local::MoveOwn(m->glyph, leader->glyph->x, leader->glyph->y);
    }
}

// Keeps hidden members at the leader's client size, ready to be shown. Kind 0 never shares sizes,
// not even with another window of kind 0.
void GameWindow::MatchMemberClientSizes(GameWindow* leader) {
    if (!leader || !leader->glyph || !leader->tabs)
        return;
    const int32_t kind = leader->GetTabGroupKind();
    if (kind == 0)
        return;
    for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next) {
        GameWindow* m = static_cast<TabEntry*>(n->data)->window;
        if (m != leader && m->glyph && m->GetTabGroupKind() == kind && IsResizable(m))
            SetClientSizeOf(m, leader);
    }
}

bool GameWindow::IsResizable(const GameWindow* w) {
    return w && w->glyph && Wnd::IsResizable(w->glyph);
}

// Covers the buttons and the leader's glyph; the other members stay hidden either way.
void GameWindow::ShowGroup(GameWindow* leader, bool show) {
    if (!leader)
        return;
    if (leader->tabs)
        for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next)
            Glyph::Show(static_cast<TabEntry*>(n->data)->button, show);
    Glyph::Show(leader->glyph, show);
}

// Makes the button's window the new leader and shows it before hiding the old one. For any tab but
// the leader's own, this frees every button of the old leader, the one passed in too, so callers
// must not touch it afterwards without a watch.
void GameWindow::ActivateTab(GameWindow* leader, Glyph* button) {
    if (!leader)
        return;
    Desktop::SetFocus(Desktop::GetCurrent(), leader->glyph);
    GameWindow* w = FindWindowOfTab(leader, button);
    if (!w)
        return;
    if (w == leader) {
        LayoutTabs(leader);
        return;
    }
    MergeTabGroup(leader, w, true, true, -1);
    leader->Show(false, false);
}

void GameWindow::UpdateTabLabel(GameWindow* w) {
    TabEntry* e = w ? FindTabEntry(w->leader, w) : nullptr;
    if (!e)
        return;
    char title[kTitleSize];
    w->GetTitle(title, kTitleSize);
    Glyph* label = Button::GetLabel(e->button);
    int32_t width = LabelTextWidth(label, title) + Frame::GetLeftWidth(e->button) + Frame::GetRightWidth(e->button);
    if (w == w->leader)
        width += 4;
    // The width follows the new title while the height stays, and a changed width shifts the
    // buttons after it, hence the new layout.
    Glyph::Resize(e->button, width, e->button->height);
    Edit::SetText(label, title);
    LayoutTabs(w->leader);
}

// Counts from 1, so that 0 can mean the window is in no group.
int32_t GameWindow::GetTabPosition(GameWindow* w) {
    if (!w || !w->leader || !w->leader->tabs)
        return 0;
    int32_t n = 1;
    for (V3DLISTNODE* node = w->leader->tabs->head; node; node = node->next, ++n)
        if (static_cast<TabEntry*>(node->data)->window == w)
            return n;
    return 0;
}

GameWindow* GameWindow::GetTabMemberAt(GameWindow* w, int32_t index) {
    if (!w)
        return nullptr;
    // Works from the leader or from any member: a window without its own list looks in its
    // leader's.
    V3DLIST* list = w->tabs ? w->tabs : w->leader ? w->leader->tabs : nullptr;
    void* data = nullptr;
    if (!list || !V3D_ListGetAt(list, index, nullptr, &data))
        return nullptr;
    return static_cast<TabEntry*>(data)->window;
}

// Regroups windows by place: those with a stored position above 0 join a window whose corner lies
// within reach. The stored value is just a yes or no here; the tab is appended, not put at that
// position.
void GameWindow::RejoinTabGroups() {
    V3DLIST* view = V3D_ListCreateView(WindowList());
    if (!view)
        return;
    for (V3DLISTNODE* n = view->head; n; n = n->next) {
        auto* w = static_cast<GameWindow*>(n->data);
        if (w->storedTabPosition > 0)
            JoinTabGroupAt(w, false);
    }
    V3D_ListDestroy(view);
}

// Swaps a dragged window for a tab button while the pointer is over a group it could join. The
// drag must belong to the window or something inside it, and there must be no proxy yet.
void GameWindow::BeginTabDragProxy(GameWindow* w, int32_t offsetX, int32_t offsetY) {
    Glyph* desktop = Desktop::GetCurrent();
    Glyph* dragged = Desktop::GetDragGlyph(desktop);
    if (!w || !w->glyph || !dragged || !(dragged == w->glyph || IsInside(dragged->parent, w->glyph)))
        return;
    int32_t index = -1;
    if (!FindTabGroupTarget(w, true, &index) || !w->dragging || w->dragProxy)
        return;
    Glyph* proxy = CreateTabButton(w, w, false, DragProxyHandler);
    if (!proxy)
        return;
    // Must be set before the drag starts, since DragProxyHandler treats any other button as an
    // ordinary one.
    w->dragProxy = proxy;
    Desktop::StartDrag(proxy, desktop, offsetX, offsetY);
    ShowGroup(w, false);
}

int32_t GameWindow::TabButtonHandler(Glyph* b, GlyphMessage* m) {
    auto* leader = static_cast<GameWindow*>(Glyph::GetUserC(b));
    if (!leader)
        return Button::HandleMessage(b, m);
    GlyphWatch watch(b);
    switch (m->code) {
        case GM_BUTTON_DOWN: {
            // Window and text are read before ActivateTab, which may free this button.
            GameWindow* member = FindWindowOfTab(leader, b);
            char text[kTitleSize] = "";
            Edit::GetText(Button::GetLabel(b), text, kTitleSize);
            if (!member)
                break;
            if (!text[0]) {
                ActivateTab(leader, b);
                member->OnNewTabClicked();
            } else if (m->args[kMessageButtonArg] == 0) {
                ActivateTab(leader, b);
                member->OnTabContextMenu(int32_t(m->args[0]), int32_t(m->args[1]));
            }
            break;
        }
        case GM_CLICKED:
            ActivateTab(leader, b);
            break;
        case GM_DRAG_STARTED: {
            g_tabDragTime = WindowService::Now();
            int32_t px = 0, py = 0;
            WindowService::PointerPosition(&px, &py);
            g_grabX = px - b->absX;
            g_grabY = py - b->absY;
            break;
        }
        case GM_DRAGGED: {
            // For the first 100 units of the clock the drag is ignored, so a slightly moved click
            // doesn't tear the tab off.
            if (WindowService::Now() - g_tabDragTime < 100.0f)
                return 0;
            GameWindow* member = FindWindowOfTab(leader, b);
            if (!member)
                break;
            // BeginTabDragProxy below does nothing unless this is set.
            member->dragging = true;
            LeaveOrDetach(member);  // frees this button
            if (!IsVisible(member))
                member->Show(true, false);
            // The flags must be saved after the window has left the group and before StartDrag
            // takes its glyph.
            gw_local::SaveTearOffFlags(member->glyph);
            Desktop::StartDrag(member->glyph, Desktop::GetCurrent(), -g_grabX, -g_grabY);
            BeginTabDragProxy(member, -g_grabX, -g_grabY);
            g_grabX = g_grabY = 0;
            return 1;
        }
        default:
            break;
    }
    // Activating a tab can free every tab button of the old leader, this one included.
    return watch ? Button::HandleMessage(b, m) : 1;
}

// Runs the drag while the button replaces the window, and ends in one of three ways: pulled away
// from all targets, cancelled, or dropped. Each clears dragProxy, so later messages to the button
// get plain button handling.
int32_t GameWindow::DragProxyHandler(Glyph* proxy, GlyphMessage* m) {
    auto* w = static_cast<GameWindow*>(Glyph::GetUserC(proxy));
    if (!w || w->dragProxy != proxy)
        return Button::HandleMessage(proxy, m);
    int32_t index = -1;
    switch (m->code) {
        case GM_DRAGGED:
            if (FindTabGroupTarget(w, true, &index))
                break;
            // Out of reach of every target, the real window comes back and takes over the drag.
            // The proxy is still handling this message, so its destruction is put off.
            ShowGroup(w, true);
            Desktop::StartDrag(w->glyph, Desktop::GetCurrent(), 0, 0);
            Glyph::DestroyLater(proxy);
            w->dragProxy = nullptr;
            return 1;
        case GM_DRAG_CANCELLED:
            // The desktop frees the proxy; the hidden window comes back where it is.
            gw_local::EndTearOffDrag(w->glyph);
            if (!IsVisible(w))
                w->Show(true, false);
            w->dragging = false;
            w->dragProxy = nullptr;
            return 1;
        case GM_DRAG_ENDED:
            gw_local::EndTearOffDrag(w->glyph);
            // The dragging flag lets the pointer choose the target and tab position, so it is
            // cleared after this call. A successful join leaves visibility to the group; otherwise
            // the hidden window must be shown again.
            if (!JoinTabGroupAt(w, w->dragging) && !IsVisible(w))
                w->Show(true, false);
            w->dragging = false;
            Glyph::DestroyLater(proxy);
            w->dragProxy = nullptr;
            return 1;
        default:
            break;
    }
    return Button::HandleMessage(proxy, m);
}
