// The shell's hooks into the GUI desktop and the game windows' service table.
#include "app/gui_shell.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/keymap.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "game/entities/game_world.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/window_services.h"
#include "platform/window/main_window.h"
#include "render/matlib.h"
#include "ui/prompts.h"

namespace {

// The application's default GUI font is its "Arial" 9 regular, the second of its nine fonts.
constexpr int kDefaultGuiFontSlot = 1;

// The Edit that shows a control's text: a button's label, an edit control's inner Edit, or the control itself.
Glyph* LabelOf(Glyph* control) {
    if (Glyph* label = Button::GetLabel(control))
        return label;
    if (Glyph* edit = MLEdit::GetEdit(control))
        return edit;
    return Edit::Data(control) ? control : nullptr;
}

void InstallWindowServices() {
    WindowServices& s = Services();
    // The "default" palette of the interface library (the default skin of every glyph).
    s.defaultPalette = []() -> V3DPALETTE* {
        return static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(GlyphClass::GetDefaultSkin(), V3D_ML_PALETTES, "default"));
    };
    s.defaultFont = []() -> int32_t {
        AppObject* app = GetAppObject();
        const int32_t font = app ? app->guiFonts[kDefaultGuiFontSlot] : 0;
        return font > 0 ? font : GlyphClass::GetDefaultFont();
    };
    // The game windows record their tooltips in the application's list, which shutdown frees them from.
    s.tooltipList = []() -> V3DLIST** {
        AppObject* app = GetAppObject();
        return app ? &app->tooltipGlyphs : nullptr;
    };
    s.minimizePos = [] { return (g_settingsWordB & kWordB_MinimizePos) != 0; };
    // The frame tick advances the game time by every frame's delta; the GUI reads it as its clock.
    s.guiClock = [] { return static_cast<float>(g_gameTimeMs); };
    s.pointerPosition = [](int32_t* x, int32_t* y) {
        int px = 0, py = 0;
        wnd::GetCursorPosition(&px, &py);
        *x = px;
        *y = py;
    };
    s.resetControlTint = ResetControlTint;
    s.playUISound = [](const char* name, int32_t quiet) { PlayUISound(name, quiet); };
    // The game world's root glyph is the in-game interface root: popup menus go on it while the world exists.
    s.interfaceRoot = []() -> Glyph* {
        GameWorld* world = TheGameWorld();
        return world ? world->root : nullptr;
    };
    s.playerName = [] { return Shell().playerName ? Shell().playerName() : nullptr; };
    s.uiMgrExists = [] { return UiManager().exists && UiManager().exists(); };
    s.isTextInputFocused = [] { return Input().textEntryHasFocus && Input().textEntryHasFocus(); };
    // The skin layout, settings popup, start-menu events, category tree lists and in-world test are the UI manager's
    // (RegisterUiManagerHooks, RegisterUiRequestServices and RegisterStartMenuWiring fill them).
}

}  // namespace

void ResetControlTint(Glyph* control) {
    if (!control)
        return;
    if (Glyph* client = Window::GetClient(control))
        Picture::SetColor(client, 0, 0, 0, 0);
    if (Glyph* viewport = ViewCtrl::GetFrame(control))
        Picture::SetColor(viewport, 0, 0, 0, 0);
    // Light text on the skin's dark fields: black selected text on a white selection (as the list skin has it) and a
    // white caret. The back colour is left alone: an opaque one would put a box behind every run of text, and white
    // selected text on a white selection could not be read.
    if (Glyph* label = LabelOf(control)) {
        Edit::SetColor(label, 255, 255, 255, 255);
        Edit::SetSelectionColor(label, 0, 0, 0, 255);
        Edit::SetSelectionBackColor(label, 255, 255, 255, 255);
        Edit::SetCaretColor(label, 255, 255, 255, 255);
    }
}

// What stops the polled action keys (movement, fire, push-to-talk): an inactive main window, the key editor waiting
// for a key, the browser or a HUD movie holding the keyboard; while an edit control has the focus the printable keys
// type instead of acting.
namespace {
void InstallActionKeyGate() {
    ActionKeyGate gate;
    gate.isMainWindowActive = [] { return wnd::MainWindow().active; };
    gate.isKeyCaptureActive = [] {
        const AppObject* app = GetAppObject();
        return app && app->keyCapture != 0;
    };
    gate.browserHasFocus = [] { return Input().browserHasFocus && Input().browserHasFocus(); };
    gate.hudMovieHasFocus = [] { return Input().focusMovie && Input().focusMovie() != nullptr; };
    gate.editHasFocus = [] { return Input().textEntryHasFocus && Input().textEntryHasFocus(); };
    SetActionKeyGate(gate);
}
}  // namespace

void InstallGuiShellHooks() {
    Input().desktopQueue = [] { return Desktop::GetQueue(); };
    // A text-entry control of the desktop has the keyboard focus: the action keys type instead of acting.
    Input().textEntryHasFocus = IsEditFocused;
    InstallActionKeyGate();
    SettingsServices().setTooltipDelay = [](float seconds) { Desktop::SetTooltipDelay(seconds); };
    Cursors().desktopCursorId = [](int id) { Desktop::SetCursorId(id); };
    // The window's pointer-visible value is the desktop's tooltip switch: no tooltips while the pointer is hidden.
    wnd::MainWindow().desktop.setPointerVisible = [](bool visible) { Desktop::SetTooltipsEnabled(visible ? 1 : 0); };
    // A modal dialog keeps the game running through the frame tick.
    Dialog::SetFrameFunction(FrameTick);
    InstallWindowServices();
}
