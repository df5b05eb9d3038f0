// What the program tests that run the whole client (WinMain in a forked child) share: input posted to the main
// window as a player gives it, what the screens show, and the steps a run goes through.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/commands/command_handlers.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/win_main.h"
#include "core/game_clock.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/ui_manager.h"

namespace programtest {

// One step of a run: when ready() first holds in a frame, act() runs and the next step waits.
struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
};

// The steps of a run, where it stands and what it noted; the program's frame hook advances it.
struct StepRun {
    std::vector<Step> steps;
    size_t next = 0;
    std::vector<std::string> notes;
    std::chrono::steady_clock::time_point deadline;
    bool closed = false;
    std::string failure;
    // The steps that waited longest, for the report: a loaded machine slows some steps far more than others.
    struct Waited {
        const char* name;
        double seconds;
        int frames;
    };
    std::vector<Waited> slowest;  // at most kSlowest, the longest first
    static constexpr size_t kSlowest = 6;
    std::chrono::steady_clock::time_point stepSince{};
    int stepFrames = 0;

    // Ends the run once: the main window is asked to close; an empty failure is success.
    void Close(const std::string& why);
    // Closes the run past the deadline (the failure names the step waited for, then what more() adds) or after the
    // last step; else runs the next step once its moment has come.
    void Advance(const std::function<std::string()>& more = nullptr);
    // "name 12.3 s 456 frames, ..." for the slowest steps.
    std::string Slowest() const;
    // Seconds since the last step ran (since the run began before the first).
    double SecondsSinceLastStep() const {
        return stepSince == std::chrono::steady_clock::time_point{}
                   ? 0.0
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - stepSince).count();
    }

private:
    void NoteWait(const char* name);
};

// Runs the whole program in this (forked) process on the SDL window backend, with its instance lock in folder and
// the shell's state reset first; frame runs once per frame. The program reads the time from clock (a stepped clock the
// frame advances; the system's when null). Returns WinMain's result.
inline int RunWholeProgram(const std::string& folder, void (*frame)(), os::TimeSource* clock = nullptr) {
    if (!wnd::SelectWindowBackend("sdl"))
        return -1;
    os::SetTimeSource(clock);
    wnd::ResetMainWindowState();
    wnd::MainWindow().lockFolder = folder.c_str();
    ResetAppServices();
    ResetOwnerHooks();
    ResetShellResources();
    ResetSettingsState();
    // A program starts without a game clock: one made by an earlier test of this process would hand its first frame
    // the whole time since then, and the login's pending request would time out at once.
    if (GameClock::Exists())
        delete GameClock::Instance();
    InstallStartupEntries();
    InstallChatCommandHandlers();
    SetFrameTestStep(frame);
    return WinMain(nullptr, nullptr, "", wnd::SW_SHOWNORMAL);
}

// What the client logged last (the last `count` lines of Logs/debug.txt) on standard error, to see where a road
// stopped.
inline void PrintLogTail(size_t count = 40) {
    std::ifstream log("Logs/debug.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "log: %s\n", lines[i].c_str());
}

// ---- Input, as a player gives it ------------------------------------------------------------------------------------

inline void PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    wnd::PostMessage(wnd::MainWindow().window, message, wParam, lParam);
}

// Where a test's input goes: by default into the window backend's input path (keys and text) and the main window's
// queue (the pointer); once a test has chosen the X server's input injection (RouteInputThroughX in program_x.h),
// every key, character, pointer move and button goes through the X server as a player's keyboard and mouse give it.
struct InputRoute {
    void (*key)(int virtualKey, bool down) = nullptr;
    void (*text)(const char* text) = nullptr;
    void (*pointer)(int x, int y) = nullptr;          // to a point of the main window's client area
    void (*motion)(int dx, int dy) = nullptr;         // a relative move (the mouse turning the view)
    void (*button)(int button, bool down) = nullptr;  // 1 left, 3 right, where the pointer is
};
inline InputRoute& Route() {
    static InputRoute route;
    return route;
}

// A relative mouse move of (dx, dy) pixels through the route's motion, each at least one pixel where it is not zero
// (a steering's small corrections must still move) and at most 200 (a hand's move in one frame).
inline void MoveMouse(double dx, double dy) {
    auto pixels = [](double v) {
        const long r = std::lround(std::clamp(v, -200.0, 200.0));
        return int(r != 0 || v == 0 ? r : (v < 0 ? -1 : 1));
    };
    if (Route().motion)
        Route().motion(pixels(dx), pixels(dy));
}

// The view turned and pitched by tenths of a degree with the mouse, as combat mode turns it: two tenths a pixel, the
// other way round.
inline void TurnViewByMouse(double tenths) {
    MoveMouse(-tenths / 2, 0);
}
inline void PitchViewByMouse(double tenths) {
    MoveMouse(0, -tenths / 2);
}

// The pointer's last place and the buttons held, for the posted messages' words.
struct PostedPointer {
    intptr_t x = 0, y = 0;
    uintptr_t buttons = 0;
};
inline PostedPointer& Posted() {
    static PostedPointer pointer;
    return pointer;
}

inline void Type(const std::string& text) {
    if (Route().text) {
        Route().text(text.c_str());
        return;
    }
    for (char c : text)
        PostToMain(wnd::WM_CHAR, static_cast<unsigned char>(c), 1);
}

inline void Key(int virtualKey) {
    if (Route().key) {
        Route().key(virtualKey, true);
        Route().key(virtualKey, false);
        return;
    }
    PostToMain(wnd::WM_KEYDOWN, virtualKey, 1);
    PostToMain(wnd::WM_KEYUP, virtualKey, (intptr_t{3} << 30) | 1);
}

// A key held down or let go, a key pressed and released, and typed text, through the window backend's input path.
inline void KeyDown(int virtualKey, bool down) {
    if (Route().key)
        Route().key(virtualKey, down);
    else
        wnd::SendKeyInput(wnd::MainWindow().window, virtualKey, down);
}
inline void Press(int virtualKey) {
    KeyDown(virtualKey, true);
    KeyDown(virtualKey, false);
}
inline void Text(const char* text) {
    if (Route().text)
        Route().text(text);
    else
        wnd::SendTextInput(wnd::MainWindow().window, text);
}

// The pointer to a pixel of the main window's client area, the buttons held staying held (a drag).
inline void PointTo(int x, int y) {
    if (Route().pointer) {
        Route().pointer(x, y);
        return;
    }
    Posted().x = x, Posted().y = y;
    PostToMain(wnd::WM_MOUSEMOVE, Posted().buttons, (intptr_t(y) << 16) | intptr_t(x));
}
inline void PointTo(const Glyph* g) {
    if (g)
        PointTo(g->absX + g->width / 2, g->absY + g->height / 2);
}
// A mouse button (1 left, 3 right) pressed or let go where the pointer is.
inline void MouseButton(int button, bool down) {
    if (Route().button) {
        Route().button(button, down);
        return;
    }
    const uintptr_t flag = button == 3 ? wnd::MK_RBUTTON : wnd::MK_LBUTTON;
    Posted().buttons = down ? Posted().buttons | flag : Posted().buttons & ~flag;
    const uint32_t message = button == 3 ? (down ? wnd::WM_RBUTTONDOWN : wnd::WM_RBUTTONUP)
                                         : (down ? wnd::WM_LBUTTONDOWN : wnd::WM_LBUTTONUP);
    PostToMain(message, Posted().buttons, (Posted().y << 16) | Posted().x);
}

// A left click in the middle of a glyph.
inline void Click(const Glyph* g) {
    if (!g)
        return;
    PointTo(g);
    MouseButton(1, true);
    MouseButton(1, false);
}

// A left click in the middle of a glyph where it shows: inside a scrolled list its corner moves by the list's scroll
// displacement (Click takes the unscrolled corner).
inline void ClickScrolled(const Glyph* g) {
    if (!g)
        return;
    PointTo(g->absX + g->scrollX + g->width / 2, g->absY + g->scrollY + g->height / 2);
    MouseButton(1, true);
    MouseButton(1, false);
}

// A window moved by its title edge as a player drags it there: the left button pressed on the middle of the frame's
// edge above its client area, the pointer moved until the window's corner would stand at (left, top) (kept on the
// screen) and let go.
inline void DragWindowTo(GameWindow* w, int left, int top) {
    Glyph* desktop = Resources().desktop;
    if (!w || !w->glyph || !w->client || !desktop)
        return;
    left = std::clamp(left, 0, std::max(0, desktop->width - w->glyph->width));
    top = std::clamp(top, 0, std::max(0, desktop->height - w->glyph->height));
    const int x = w->glyph->absX + w->glyph->width / 2, y = (w->glyph->absY + w->client->absY) / 2;
    PointTo(x, y);
    MouseButton(1, true);
    PointTo(x + (left - w->glyph->absX) / 2, y + (top - w->glyph->absY) / 2);
    PointTo(x + left - w->glyph->absX, y + top - w->glyph->absY);
    MouseButton(1, false);
}

// A left click at a pixel of the main window (the world under the pointer, where no window covers it): the pointer
// is put there too, as the world picks where the pointer is.
inline void ClickAt(int x, int y) {
    if (!Route().pointer) {
        int ox = 0, oy = 0;
        if (wnd::MainWindow().render.clientOrigin)
            wnd::MainWindow().render.clientOrigin(&ox, &oy);
        wnd::SetCursorPosition(x + ox, y + oy);
    }
    PointTo(x, y);
    MouseButton(1, true);
    MouseButton(1, false);
}

// The window's close box while a click can reach it (shown, with a size), or null.
inline Glyph* CloseBoxOf(GameWindow* w) {
    Glyph* box = w && GameWindow::IsVisible(w) ? w->closeButton : nullptr;
    return box && Glyph::IsVisible(box) && box->width > 0 && box->height > 0 ? box : nullptr;
}

// A click on the window's close box; false (nothing clicked) while it shows none to click.
inline bool ClickCloseBox(GameWindow* w) {
    Glyph* box = CloseBoxOf(w);
    if (box)
        Click(box);
    return box != nullptr;
}

// The demo's missions show the mission tracker (or the missions window) on entering the world, over the right of the
// view: a test that clicks or reads the world's picture there closes them each frame.
inline void CloseMissionWindows() {
    if (UIMgr* ui = TheUIMgr())
        for (UiWin which : {UiWin::kMissionTracker, UiWin::kMissions})
            if (GameWindow* w = ui->Window(which); w && GameWindow::IsVisible(w))
                w->Show(false, false);
}

// ---- What the screen shows ----------------------------------------------------------------------------------------

inline void CollectTexts(Glyph* g, std::vector<std::string>* out) {
    if (!g)
        return;
    if (Glyph::IsOfClass(StringClassId, g) && !(g->flags & GF_HIDDEN))
        if (const char* text = String::GetText(g); text && text[0])
            out->push_back(text);
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        CollectTexts(Glyph::GetChild(g, i), out);
}

inline bool Shows(const std::string& text) {
    std::vector<std::string> texts;
    CollectTexts(Resources().desktop, &texts);
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

// The message box on the desktop that asks the question, or null.
inline Glyph* BoxAsking(const std::string& question) {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = 0, n = Glyph::GetChildCount(desktop); i < n; ++i) {
        Glyph* box = Glyph::GetChild(desktop, i);
        std::vector<std::string> texts;
        CollectTexts(box, &texts);
        for (const std::string& t : texts)
            if (t == question)
                return box;
    }
    return nullptr;
}

// The button with the id (MB_YES, MB_NO, ...) of the message box on the desktop that asks the question, or null.
inline Glyph* ButtonOfBox(const std::string& question, int32_t id) {
    Glyph* box = BoxAsking(question);
    return box ? Glyph::FindChildById(box, id) : nullptr;
}

inline Glyph* ControlOf(AppScreen* screen, int32_t id) {
    return screen ? Glyph::FindChildById(screen->root, id) : nullptr;
}

inline std::string EditText(Glyph* control) {
    char text[512] = "";
    if (Glyph* edit = MLEdit::GetEdit(control))
        Edit::CopyTextLines(edit, text, sizeof text, Edit::GetLineCount(edit) - 1);
    else
        Edit::GetText(control, text, sizeof text);
    return text;
}

inline void StepRun::Close(const std::string& why) {
    if (closed)
        return;
    closed = true;
    failure = why;
    // Ends the program as a termination signal does (in the world the close box would ask first).
    wnd::RaiseCloseRequestSignal();
}

inline void StepRun::NoteWait(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    if (stepSince == std::chrono::steady_clock::time_point{})
        stepSince = now;
    const Waited w{name, std::chrono::duration<double>(now - stepSince).count(), stepFrames};
    stepSince = now;
    stepFrames = 0;
    const auto at =
        std::find_if(slowest.begin(), slowest.end(), [&](const Waited& s) { return s.seconds < w.seconds; });
    slowest.insert(at, w);
    if (slowest.size() > kSlowest)
        slowest.pop_back();
}

inline std::string StepRun::Slowest() const {
    std::string out;
    char one[160];
    for (const Waited& w : slowest) {
        std::snprintf(one, sizeof one, "%s%s %.1f s %d frames", out.empty() ? "" : ", ", w.name, w.seconds, w.frames);
        out += one;
    }
    return out;
}

inline void StepRun::Advance(const std::function<std::string()>& more) {
    if (closed)
        return;
    ++stepFrames;
    if (std::chrono::steady_clock::now() > deadline) {
        const char* waiting = next < steps.size() ? steps[next].name : "end";
        NoteWait(waiting);
        Close(std::string("timed out before step ") + waiting + (more ? more() : ""));
        return;
    }
    if (next >= steps.size()) {
        Close("");
        return;
    }
    Step& step = steps[next];
    if (step.ready()) {
        ++next;
        NoteWait(step.name);
        step.act();
    }
}

inline LoginScreen* Login() {
    return LobbyScreens().Login();
}
inline LobbyScreen* Systems() {
    return LobbyScreens().SystemList();
}
// The edit control that has the keyboard (a text entry: the chat line, a window's field), or null when the focus is
// elsewhere (a window's frame, a list) or nowhere.
inline Glyph* FocusedEdit() {
    Glyph* focus = Desktop::GetFocus(Resources().desktop);
    return Glyph::IsOfClass(EditClassId, focus) ? focus : nullptr;
}
inline lobby::CharSelectView* Characters() {
    return static_cast<lobby::CharSelectView*>(LobbyScreens().CharSelect());
}

// The camera has come to rest on the selected character: its swing and zoom are done, so bodies stay where they are
// drawn.
inline bool CameraSettled() {
    const lobby::CharSelectView* s = Characters();
    return s && s->selectedSlot >= 0 && s->zoom == s->zoomTarget &&
           s->cameraBlend == lobby::LineupOffset(s->selectedSlot, s->SlotCount(), false, lobby::kNoSlot);
}

// The road from the login window to the demo's character selection with the camera at rest on the first character
// ("visitor" logs in, the one system is picked), then the steps given.
inline std::vector<Step> FromTheLoginWindow(std::vector<Step> atTheSelection) {
    std::vector<Step> road = {
        {"login window",
         [] {
             return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin) &&
                    FocusedEdit() == MLEdit::GetEdit(ControlOf(Login(), 4));
         },
         [] {
             Text("visitor");
             Press(wnd::VK_TAB);
             Text("whatever");
         }},
        {"typed", [] { return EditText(ControlOf(Login(), 5)) == "whatever"; }, [] { Press(wnd::VK_RETURN); }},
        {"system list",
         [] {
             return LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) &&
                    ListBox::GetRowCount(ControlOf(Systems(), 36)) == 1;
         },
         [] { Click(ListBox::GetRow(ControlOf(Systems(), 36), 0)); }},
        {"system picked", [] { return ListBox::GetSelectedIndex(ControlOf(Systems(), 36)) == 0; },
         [] { Click(ControlOf(Systems(), 39)); }},
        {"characters",
         [] {
             return Characters() && LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters()->ready &&
                    Characters()->Character(0) && CameraSettled();
         },
         [] {}},
    };
    road.insert(road.end(), std::make_move_iterator(atTheSelection.begin()),
                std::make_move_iterator(atTheSelection.end()));
    return road;
}

}  // namespace programtest
