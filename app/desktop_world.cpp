// The root UI event handler's in-world half: keys that no window or chat took run their key bindings, the mouse
// buttons, wheel, pointer moves and double clicks over the world's view set the world's click flags and start
// mouse-look, drops onto the world, and the popup menus' choices reaching the windows that own them.
#include <cstdlib>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/chat_hooks.h"
#include "app/desktop_local.h"
#include "app/gui_shell.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "core/link_table.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/pointer_targeting.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/menu.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"

namespace {

// GUI button codes of a message's word 7.
enum : int { kButtonRight = 0, kButtonLeft = 1, kButtonMiddle = 2, kButtonExtra1 = 3, kButtonExtra2 = 4 };
// Key-binding codes of the mouse and the wheel.
enum : uint16_t { kBindLeft = 1, kBindRight = 2, kBindMiddle = 4, kBindExtra1 = 5, kBindExtra2 = 6 };
enum : uint16_t { kBindWheelUp = 0x102, kBindWheelDown = 0x103 };
constexpr int kVkDelete = 0x2E;
// A window whose Esc the GUI handles itself (closing it).
constexpr uint32_t kWindowClosesOnEsc = 0x400;
// Mouse-look: a right press older than this became a drag; a release sooner than this puts the cursor back.
constexpr float kRightDragMs = 100.0f;
constexpr float kCursorBackMs = 2000.0f;
constexpr int kPhotoQuality = 75;

// The released-key flags: a key-down of Esc or Shift is used once per release.
bool g_escReleased = true;
bool g_shiftReleased = true;

int Default(Glyph* desktop, GlyphMessage* m) {
    return GlyphClass::CallHandler(Desktop::GetClassId(), desktop, m);
}

uint16_t Modifiers() {
    return static_cast<uint16_t>(wnd::GetModifierKeys());
}

int RunBinding(int key) {
    DispatchActionKey(static_cast<uint16_t>(key), Modifiers());
    return 1;
}

bool Ask(bool (*fn)()) {
    return fn && fn();
}

bool MouseLook() {
    return Ask(CameraLink().mouseLook);
}

bool DragInProgress(Glyph* desktop) {
    return Desktop::GetDragGlyph(desktop) != nullptr;
}

bool PopupVisible() {
    Glyph* popup = PopupMenu::Current();
    return popup && !(popup->flags & GF_HIDDEN);
}

// The world's view under a desktop point.
bool OverWorldView(Glyph* desktop, int x, int y) {
    GameWorld* world = TheGameWorld();
    return world && world->root && Desktop::FindGlyphAt(desktop, x, y) == world->root;
}

// ---- Keys ----------------------------------------------------------------------------------------------------------

bool ClosesOnEsc(const GameWindow* window) {
    // A hidden window can still hold the keyboard focus (hidden with a control of it focused): its Esc is not its.
    return window && GameWindow::IsVisible(window) && (window->frameFlags & kWindowClosesOnEsc);
}

// The window an Esc closes: the focused window when it closes on Esc, else the topmost shown window on the desktop
// that does; null when there is none.
GameWindow* WindowClosingOnEsc(Glyph* desktop, GameWindow* focused) {
    if (ClosesOnEsc(focused))
        return focused;
    if (!desktop || !desktop->children)
        return nullptr;
    for (V3DLISTNODE* n = desktop->children->tail; n; n = n->prev) {
        Glyph* top = static_cast<Glyph*>(n->data);
        if (!top || (top->flags & GF_HIDDEN))
            continue;
        GameWindow* w = GameWindow::FindWindowOfGlyph(top);
        if (w && w->glyph == top && ClosesOnEsc(w))
            return w;
    }
    return nullptr;
}

int EscOrDelete(Glyph* desktop, GlyphMessage* m, int key, GameWindow* window) {
    if (DesktopWorld().placementKey && DesktopWorld().placementKey(key))
        return 1;
    if (key == kVkDelete)
        return RunBinding(key);
    if (GetMovieGlyph()) {
        CloseMovie();
        return RunBinding(key);
    }
    if (PopupVisible()) {
        if (!DragInProgress(desktop))
            g_escReleased = false;
        return Default(desktop, m);
    }
    // A window that closes on Esc takes it, and nothing else runs: the focused one, else the topmost one shown (the
    // keyboard focus often lies outside the window the player just opened, on the button that opened it or on
    // nothing). It is hidden as its own frame hides it on Esc; the key goes no further (sent through the frame, it
    // came back to the desktop and ran the Esc binding after all).
    if (GameWindow* closing = WindowClosingOnEsc(desktop, window)) {
        if (!DragInProgress(desktop))
            g_escReleased = false;
        closing->Show(false, true);
        return 1;
    }
    GameWorld* world = TheGameWorld();
    if (world && world->target) {
        if (WorldUiLink().setTarget)
            WorldUiLink().setTarget(nullptr);
        g_escReleased = false;
        return RunBinding(key);
    }
    if (g_escReleased && !DragInProgress(desktop)) {
        if (DesktopWorld().openStartMenu)
            DesktopWorld().openStartMenu();
        g_escReleased = false;
    }
    return RunBinding(key);
}

}  // namespace

DesktopWorldLinks& DesktopWorld() {
    static DesktopWorldLinks links;
    return links;
}

void ResetDesktopWorldState() {
    g_escReleased = true;
    g_shiftReleased = true;
}

int OnWorldKeyDown(Glyph* desktop, GlyphMessage* m, int key) {
    if (LoginFlow().gameState == 0)
        return Default(desktop, m);
    Glyph* focus = desktop ? Desktop::GetFocus(desktop) : nullptr;
    GameWindow* window = focus ? GameWindow::FindWindowOfGlyph(focus) : nullptr;
    if (wnd::GetAsyncKeyStateIfActive(wnd::VK_MENU) >= 0) {
        // The focused game window, a focused text field and the chat's opening keys come first.
        if (const int taken = ChatKeyInWorld(desktop, key); taken >= 0) {
            // The press is the text field's or the window's: it is no movement key of this frame, also when the field
            // loses the keyboard (the line sent) before the player reads the keys.
            wnd::ForgetKeyTap(key);
            return taken ? 1 : Default(desktop, m);
        }
    }
    switch (key) {
        case kVkDelete:
        case wnd::VK_ESCAPE:
            return EscOrDelete(desktop, m, key, window);
        case wnd::VK_SHIFT:
            if (g_shiftReleased && GetAppObject() && GetAppObject()->tooltipSlot) {
                if (DesktopWorld().refreshItemTooltip)
                    DesktopWorld().refreshItemTooltip(GetAppObject()->tooltipSlot);
                g_shiftReleased = false;
            }
            return 1;
        case wnd::VK_CONTROL:
        case wnd::VK_MENU:
            return 1;
        default:
            return RunBinding(key);
    }
}

int OnKeyUpMessage(Glyph* desktop, GlyphMessage* m) {
    if (Ask(UiManager().exists)) {
        const int key = static_cast<int>(m->args[0]);
        if (key == wnd::VK_ESCAPE)
            g_escReleased = true;
        else if (key == wnd::VK_SHIFT && GetAppObject() && GetAppObject()->tooltipSlot)
            g_shiftReleased = true;
    }
    return Default(desktop, m);
}

// ---- Mouse ---------------------------------------------------------------------------------------------------------

int OnButtonDownMessage(Glyph* desktop, GlyphMessage* m) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return Default(desktop, m);
    const int x = static_cast<int>(m->args[0]), y = static_cast<int>(m->args[1]);
    const int button = static_cast<int>(m->args[5]);
    Glyph* hit = Desktop::FindGlyphAt(desktop, x, y);
    // A press outside the open popup menu (and the glyph that opened it) closes it.
    if (PopupVisible()) {
        Glyph* popup = PopupMenu::Current();
        Glyph* owner = PopupMenu::Owner();
        if (!IsPointInMenuTree(popup, x, y) && !(owner && hit && Glyph::IsDescendantOf(hit, owner)))
            ClosePopupMenu(true);
    }
    if (DesktopWorld().closePopupsOutside)
        DesktopWorld().closePopupsOutside(x, y);
    const bool onView = world->root && hit == world->root;
    if (onView) {
        Desktop::SetFocus(desktop, nullptr);
        Desktop::SetActiveWindow(desktop, nullptr);
    }
    if (onView && button == kButtonLeft) {
        if (world->scene && !MouseLook()) {
            if (Ask(UiManager().photoMode)) {
                Frame().screenshotRequest = kPhotoQuality;
                PlayUISound("snapshot", 0);
            } else if (DesktopWorld().surfaceButton && DesktopWorld().surfaceButton(x, y, true)) {
                return 1;
            }
        }
        world->frame.inputFlags |= kInputLeftPress;
        return DispatchActionKey(kBindLeft, Modifiers()) ? 1 : 0;
    }
    const bool guiVisible = Ask(UiManager().interfaceVisible);
    switch (button) {
        case kButtonRight:
            if (guiVisible && !onView) {
                if (DesktopWorld().browserViewAt && DesktopWorld().browserViewAt(hit))
                    return 1;
                if (!Ask(PlayerLink().combatMode))
                    return Default(desktop, m);
            } else if (!MouseLook() && Ask(CameraLink().mouseLookAllowed) && !Ask(PlayerLink().combatMode) &&
                       !Ask(PlayerLink().busy)) {
                world->frame.rightPressTime = static_cast<float>(g_gameTimeMs);
            }
            return DispatchActionKey(kBindRight, Modifiers()) ? 1 : 0;
        case kButtonMiddle:
            return DispatchActionKey(kBindMiddle, Modifiers()) ? 1 : 0;
        case kButtonExtra1:
            return DispatchActionKey(kBindExtra1, Modifiers()) ? 1 : 0;
        case kButtonExtra2:
            return DispatchActionKey(kBindExtra2, Modifiers()) ? 1 : 0;
        default:
            return guiVisible ? Default(desktop, m) : 1;
    }
}

int OnButtonUpMessage(Glyph* desktop, GlyphMessage* m) {
    GameWorld* world = TheGameWorld();
    const int button = static_cast<int>(m->args[5]);
    if (!world || button == kButtonMiddle)
        return Default(desktop, m);
    const int x = static_cast<int>(m->args[0]), y = static_cast<int>(m->args[1]);
    if (button == kButtonRight) {
        const bool wasLooking = MouseLook();
        if (wasLooking) {
            if (static_cast<float>(g_gameTimeMs) - world->frame.rightPressTime < kCursorBackMs &&
                CameraLink().mouseLookStart) {
                int sx = 0, sy = 0, ox = 0, oy = 0;
                CameraLink().mouseLookStart(&sx, &sy);
                if (wnd::MainWindow().render.clientOrigin)
                    wnd::MainWindow().render.clientOrigin(&ox, &oy);
                wnd::SetCursorPosition(sx + ox, sy + oy);
            }
            if (!Ask(PlayerLink().combatMode))
                wnd::ShowMouseCursor(true);
            if (CameraLink().setMouseLook)
                CameraLink().setMouseLook(false);
        }
        world->frame.rightPressTime = -1.0f;  // none
        if (wasLooking)
            return 1;
    } else if (button == kButtonLeft) {
        if (MouseLook())
            return 1;
        if (DesktopWorld().surfaceButton)
            DesktopWorld().surfaceButton(x, y, false);
        if (DesktopWorld().placementRelease && DesktopWorld().placementRelease(x, y))
            return 1;
    }
    if (OverWorldView(desktop, x, y))
        world->frame.inputFlags |= button == kButtonRight ? kInputRightRelease : kInputLeftRelease;
    return Default(desktop, m);
}

int OnPointerMoveMessage(Glyph* desktop, GlyphMessage* m) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return Default(desktop, m);
    const int x = static_cast<int>(m->args[0]), y = static_cast<int>(m->args[1]);
    // Only a point on the popup itself goes to its handler: over one of its open sub-menus the move must reach that
    // sub-menu (the desktop's capture), which highlights the row a release then chooses. Handed to the popup, the
    // move would only pass the capture on, and a click inside a sub-menu would choose nothing.
    Glyph* popup = PopupMenu::Current();
    if (PopupVisible() && Glyph::HitTest(popup, x, y) && !DragInProgress(desktop))
        return GlyphClass::CallHandler(Menu::GetClassId(), popup, m);
    if (!MouseLook() && Ask(CameraLink().mouseLookAllowed) && world->frame.rightPressTime > 0 &&
        static_cast<float>(g_gameTimeMs) - world->frame.rightPressTime > kRightDragMs)
        world->frame.rightPressTime = 1.0f;
    if (world->scene && DesktopWorld().surfaceMove)
        DesktopWorld().surfaceMove(x, y);
    if (world->scene && !DragInProgress(desktop) && OverWorldView(desktop, x, y) && DesktopWorld().placementMove &&
        DesktopWorld().placementMove(x, y))
        return 1;
    return Default(desktop, m);
}

int OnDoubleClickMessage(Glyph* desktop, GlyphMessage* m) {
    GameWorld* world = TheGameWorld();
    if (world && OverWorldView(desktop, static_cast<int>(m->args[0]), static_cast<int>(m->args[1]))) {
        world->frame.inputFlags |= kInputDoubleClick;
        return 1;
    }
    return Default(desktop, m);
}

int OnWheelMessage(Glyph* desktop, GlyphMessage* m) {
    if (!TheGameWorld())
        return Default(desktop, m);
    const int mode = CameraLink().mode ? CameraLink().mode() : 1;
    if (mode == 5 || mode == 6)
        return Default(desktop, m);
    const int x = static_cast<int>(m->args[0]), y = static_cast<int>(m->args[1]);
    const int delta = static_cast<int>(m->args[2]);
    if (Desktop::GetActiveWindow(desktop) && !OverWorldView(desktop, x, y))
        return Default(desktop, m);
    for (int n = std::abs(delta / 120); n > 0; --n)
        DispatchActionKey(delta > 0 ? kBindWheelUp : kBindWheelDown, Modifiers());
    return 1;
}

// ---- Drops and popup menus ------------------------------------------------------------------------------------------

int OnDropMessage(Glyph* desktop, GlyphMessage* m) {
    if (!TheGameWorld() || !OverWorldView(desktop, static_cast<int>(m->args[3]), static_cast<int>(m->args[4])))
        return Default(desktop, m);
    Glyph* dragged = reinterpret_cast<Glyph*>(m->args[0]);
    const int kind = dragged && DesktopWorld().dragKind ? DesktopWorld().dragKind(dragged) : 0;
    switch (kind) {
        case 2:
        case 5:
        case 6:
            // Items and placeable objects: their owners drop them (nothing happens without one).
            return DesktopWorld().dropOnWorld
                       ? DesktopWorld().dropOnWorld(kind, dragged, static_cast<int>(m->args[3]),
                                                    static_cast<int>(m->args[4]))
                       : 0;
        case 8:
        case 9:
            if (DesktopWorld().removeSlotFromBars)
                DesktopWorld().removeSlotFromBars(dragged);
            return 1;
        case 10:
            return 1;
        default:
            return 0;
    }
}

namespace {

// What follows a popup menu's choice step.
enum class AfterChoice : uint8_t {
    kDefault,           // the desktop's class handler
    kZeroWhenFalse,     // return 0 when the owner answered false, else the class handler
    kZeroWhenTrue,      // return 0 when the owner answered true, else the class handler
    kZero,              // return 0
    kZeroUnlessFirst,   // choice 0 goes to the owner (0 when it answered true); any other choice returns 0
};

struct PopupKindRow {
    int32_t onlyChoice;  // the one choice the owner takes (-1: every choice)
    int32_t exceptChoice;  // a choice the owner never gets (-1: none)
    bool targetAsByte;
    AfterChoice after;
};

// Kinds 0..27: which choices reach the owner and what the handler returns afterwards.
constexpr PopupKindRow kPopupKinds[kPopupKindCount] = {
    {-1, -1, false, AfterChoice::kZeroWhenFalse},   // 0 start menu
    {-1, -1, false, AfterChoice::kDefault},         // 1 pack window
    {-1, -1, true, AfterChoice::kDefault},          // 2 gear window (the slot as a byte)
    {-1, -1, false, AfterChoice::kDefault},         // 3 corpse loot window
    {-1, -1, false, AfterChoice::kDefault},         // 4 merchant, buy list
    {-1, -1, false, AfterChoice::kDefault},         // 5 merchant, sell list
    {-1, -1, false, AfterChoice::kDefault},         // 6 merchant, buy-back list
    {-1, -1, false, AfterChoice::kDefault},         // 7 vault window
    {-1, -1, false, AfterChoice::kDefault},         // 8 social window
    {-1, -1, false, AfterChoice::kDefault},         // 9 the character menu
    {-1, -1, false, AfterChoice::kDefault},         // 10 the object and item menu
    {-1, -1, false, AfterChoice::kZeroWhenTrue},    // 11 chat, first menu
    {-1, -1, false, AfterChoice::kDefault},         // 12 chat, second menu
    {-1, -1, false, AfterChoice::kDefault},         // 13 placement editor
    {-1, -1, false, AfterChoice::kDefault},         // 14 mount window's item list
    {-1, -1, false, AfterChoice::kDefault},         // 15 pet window's item list
    {-1, -1, false, AfterChoice::kDefault},         // 16 raid window
    {-1, 1031, false, AfterChoice::kDefault},       // 17 raid window
    {-1, -1, false, AfterChoice::kDefault},         // 18 raid window's menu
    {-1, -1, false, AfterChoice::kDefault},         // 19 team window
    {-1, -1, false, AfterChoice::kZero},            // 20 strategic map filter
    {-1, -1, false, AfterChoice::kZeroUnlessFirst}, // 21 actions window filter
    {-1, -1, false, AfterChoice::kZero},            // 22 start menu's places popup
    {1069, -1, false, AfterChoice::kDefault},       // 23 garage
    {-1, -1, false, AfterChoice::kDefault},         // 24 attributes window
    {1073, -1, false, AfterChoice::kDefault},       // 25 recipes window
    {-1, -1, false, AfterChoice::kZero},            // 26 abilities trainer filter
    {1074, -1, false, AfterChoice::kDefault},       // 27 missions window
};

}  // namespace

int OnPopupChoiceMessage(Glyph* desktop, GlyphMessage* m) {
    Glyph* item = Menu::GetItem(reinterpret_cast<Glyph*>(m->args[0]), static_cast<int32_t>(m->args[1]));
    if (!item || !(item->flags & GF_ENABLED))
        return 0;
    const int32_t choice = Glyph::GetControlId(item);
    const int32_t kind = PopupMenu::Current() ? PopupMenu::CurrentKind() : 0;
    if (kind < 0 || kind >= kPopupKindCount)
        return Default(desktop, m);
    const PopupKindRow& row = kPopupKinds[kind];
    intptr_t target = PopupMenu::CurrentTarget();
    if (row.targetAsByte)
        target = static_cast<uint8_t>(target);
    const auto owner = DesktopWorld().popupChoice[kind];
    const bool reaches = (row.onlyChoice < 0 || choice == row.onlyChoice) && choice != row.exceptChoice &&
                         (row.after != AfterChoice::kZeroUnlessFirst || choice == 0);
    const bool answer = reaches && owner && owner(target, choice);
    switch (row.after) {
        case AfterChoice::kZeroWhenFalse:
            return reaches && !answer ? 0 : Default(desktop, m);
        case AfterChoice::kZeroWhenTrue:
            return answer ? 0 : Default(desktop, m);
        case AfterChoice::kZero:
            return 0;
        case AfterChoice::kZeroUnlessFirst:
            return choice != 0 || answer ? 0 : Default(desktop, m);
        case AfterChoice::kDefault:
            break;
    }
    return Default(desktop, m);
}

int OnPopupClosedMessage(Glyph* desktop, GlyphMessage* m) {
    constexpr int32_t kPackMenu = 1;
    if (PopupMenu::Current()) {
        const int32_t kind = PopupMenu::CurrentKind();
        const intptr_t target = PopupMenu::CurrentTarget();
        // The places popup's owner clears the popup's target value in its close step.
        if (kind >= 0 && kind < kPopupKindCount && DesktopWorld().popupClosed[kind] &&
            (kind != kPackMenu || target != 0))
            DesktopWorld().popupClosed[kind](target);
    }
    return Default(desktop, m);
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kDesktopWorldNames[] = {
    "DesktopWorld.placementKey",       "DesktopWorld.openStartMenu",   "DesktopWorld.refreshItemTooltip",
    "DesktopWorld.closePopupsOutside", "DesktopWorld.surfaceButton",   "DesktopWorld.surfaceMove",
    "DesktopWorld.browserViewAt",      "DesktopWorld.dragKind",        "DesktopWorld.dropOnWorld",
    "DesktopWorld.removeSlotFromBars", "DesktopWorld.popupChoice[0]",  "DesktopWorld.popupChoice[1]",
    "DesktopWorld.popupChoice[2]",     "DesktopWorld.popupChoice[3]",  "DesktopWorld.popupChoice[4]",
    "DesktopWorld.popupChoice[5]",     "DesktopWorld.popupChoice[6]",  "DesktopWorld.popupChoice[7]",
    "DesktopWorld.popupChoice[8]",     "DesktopWorld.popupChoice[9]",  "DesktopWorld.popupChoice[10]",
    "DesktopWorld.popupChoice[11]",    "DesktopWorld.popupChoice[12]", "DesktopWorld.popupChoice[13]",
    "DesktopWorld.popupChoice[14]",    "DesktopWorld.popupChoice[15]", "DesktopWorld.popupChoice[16]",
    "DesktopWorld.popupChoice[17]",    "DesktopWorld.popupChoice[18]", "DesktopWorld.popupChoice[19]",
    "DesktopWorld.popupChoice[20]",    "DesktopWorld.popupChoice[21]", "DesktopWorld.popupChoice[22]",
    "DesktopWorld.popupChoice[23]",    "DesktopWorld.popupChoice[24]", "DesktopWorld.popupChoice[25]",
    "DesktopWorld.popupChoice[26]",    "DesktopWorld.popupChoice[27]", "DesktopWorld.popupClosed[0]",
    "DesktopWorld.popupClosed[1]",     "DesktopWorld.popupClosed[2]",  "DesktopWorld.popupClosed[3]",
    "DesktopWorld.popupClosed[4]",     "DesktopWorld.popupClosed[5]",  "DesktopWorld.popupClosed[6]",
    "DesktopWorld.popupClosed[7]",     "DesktopWorld.popupClosed[8]",  "DesktopWorld.popupClosed[9]",
    "DesktopWorld.popupClosed[10]",    "DesktopWorld.popupClosed[11]", "DesktopWorld.popupClosed[12]",
    "DesktopWorld.popupClosed[13]",    "DesktopWorld.popupClosed[14]", "DesktopWorld.popupClosed[15]",
    "DesktopWorld.popupClosed[16]",    "DesktopWorld.popupClosed[17]", "DesktopWorld.popupClosed[18]",
    "DesktopWorld.popupClosed[19]",    "DesktopWorld.popupClosed[20]", "DesktopWorld.popupClosed[21]",
    "DesktopWorld.popupClosed[22]",    "DesktopWorld.popupClosed[23]", "DesktopWorld.popupClosed[24]",
    "DesktopWorld.popupClosed[25]",    "DesktopWorld.popupClosed[26]", "DesktopWorld.popupClosed[27]",
    "DesktopWorld.placementMove",      "DesktopWorld.placementRelease"};

}  // namespace

int DesktopWorldMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(DesktopWorld(), kDesktopWorldNames, names, capacity, count);
    return count;
}
