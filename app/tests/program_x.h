// The whole client in a real X window on a virtual display of its own (Xvfb), played through the X server's input
// injection (XTest) as a player plays: the display a test starts and always stops, and the key, pointer and click
// helpers of the forked child. Include it last: Xlib's macros (None, True, Status...) clash with names of other
// headers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/demo_peer.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "gui/glyph.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace programtest {

// A virtual display of its own for as long as this lives: Xvfb picks a free display number and names it, DISPLAY
// points at it, and the server is stopped and reaped when this goes (also when the test ends early), with DISPLAY as it
// was. The server gets none of the test's open descriptors: CTest waits for the end of a test's output pipe, which a
// server left holding it would keep open.
class VirtualDisplay {
public:
    // screen: Xvfb's screen geometry, "<width>x<height>x<depth>".
    explicit VirtualDisplay(const char* screen = "1024x768x24") : screen_(screen) {
        const char* display = std::getenv("DISPLAY");
        saved_ = display ? display : "";
        hadDisplay_ = display != nullptr;
#ifdef ZX_XVFB
        number_ = Start();
        if (number_ >= 0)
            setenv("DISPLAY", (":" + std::to_string(number_)).c_str(), 1);
#endif
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        hadDisplay_ ? setenv("DISPLAY", saved_.c_str(), 1) : unsetenv("DISPLAY");
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's number, -1 when none started (no Xvfb on this machine, or it named no display in 30 s).
    int Number() const {
        return number_;
    }

private:
#ifdef ZX_XVFB
    int Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        pid_ = fork();
        if (pid_ < 0) {
            close(fds[0]);
            close(fds[1]);
            return -1;
        }
        if (pid_ == 0) {
            // Only the pipe that names the display is kept: standard input and output go to /dev/null and every
            // other descriptor of the test (the demo's pipe, CTest's output pipe) is closed.
            const int keep = dup(fds[1]);
            const int null = open("/dev/null", O_RDWR);
            if (keep < 0 || null < 0)
                _exit(127);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const int fd = 3;
            dup2(keep, fd);
            for (int other = fd + 1, last = int(sysconf(_SC_OPEN_MAX)); other < last && other < 4096; ++other)
                close(other);
            execl(ZX_XVFB, "Xvfb", "-displayfd", "3", "-screen", "0", screen_, "-nolisten", "tcp", "-noreset",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string text;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until &&
               poll(&p, 1, 100) >= 0) {
            char buffer[32];
            if (p.revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                text.append(buffer, size_t(n));
            }
        }
        close(fds[0]);
        return text.find('\n') == std::string::npos ? -1 : std::atoi(text.c_str());
    }
#endif

    const char* screen_;
    pid_t pid_ = -1;
    int number_ = -1;
    std::string saved_;
    bool hadDisplay_ = false;
};

// ---- Input through the X server (the forked child's own connection) -------------------------------------------

inline Display*& XInput() {
    static Display* display = nullptr;
    return display;
}

// Opens the child's connection to the virtual display; false (with a line on standard error) without XTest.
inline bool XOpenInput() {
    XInput() = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XInput() || !XTestQueryExtension(XInput(), &event, &error, &major, &minor)) {
        std::fprintf(stderr, "no XTest on the virtual display\n");
        return false;
    }
    return true;
}

inline void XKey(KeySym symbol, bool down) {
    XTestFakeKeyEvent(XInput(), XKeysymToKeycode(XInput(), symbol), down ? True : False, CurrentTime);
    XFlush(XInput());
}

inline void XPress(KeySym symbol) {
    XKey(symbol, true);
    XKey(symbol, false);
}

// Letters and digits by their keys; a space and a slash by theirs.
inline void XType(const char* letters) {
    for (const char* p = letters; *p; ++p)
        XPress(*p == ' '   ? KeySym(XK_space)
               : *p == '/' ? KeySym(XK_slash)
                           : XStringToKeysym(std::string(1, *p).c_str()));
}

// The pointer to a point of the main window's client area (the pointer gives the window the keyboard, as the
// virtual display has no window manager), and optionally a left click there.
inline void XPointAt(int x, int y, bool click) {
    int wx = 0, wy = 0;
    wnd::GetWindowPosition(wnd::MainWindow().window, &wx, &wy);
    XTestFakeMotionEvent(XInput(), -1, wx + x, wy + y, CurrentTime);
    if (click) {
        XTestFakeButtonEvent(XInput(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XInput(), 1, False, CurrentTime);
    }
    XFlush(XInput());
}

// A left click in the middle of a glyph.
inline void XClick(const Glyph* g) {
    if (g)
        XPointAt(g->absX + g->width / 2, g->absY + g->height / 2, true);
}

// The pointer to the middle of a glyph, without a click.
inline void XPointAtGlyph(const Glyph* g) {
    XPointAt(g->absX + g->width / 2, g->absY + g->height / 2, false);
}

// A press (down) or release of a pointer button (1 left, 3 right) where the pointer is.
inline void XButton(int button, bool down) {
    XTestFakeButtonEvent(XInput(), unsigned(button), down ? True : False, CurrentTime);
    XFlush(XInput());
}

// Gives the main window the keyboard, as a window manager does when the player clicks it (the virtual display has
// none, and SDL takes no keyboard focus from the pointer alone).
inline void XFocusMainWindow() {
    XPointAt(320, 240, false);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(XInput(), DefaultRootWindow(XInput()), &root, &child, &rx, &ry, &x, &y, &mask) && child)
        XSetInputFocus(XInput(), child, RevertToPointerRoot, CurrentTime);
    XSync(XInput(), False);
}

// The key of a Windows virtual-key code (the codes the key bindings and the tests name); NoSymbol for none.
inline KeySym KeySymOfVirtualKey(int vk) {
    static constexpr struct {
        int vk;
        KeySym symbol;
    } kKeys[] = {{wnd::VK_BACK, XK_BackSpace}, {wnd::VK_TAB, XK_Tab},       {wnd::VK_RETURN, XK_Return},
                 {wnd::VK_SHIFT, XK_Shift_L},  {wnd::VK_CONTROL, XK_Control_L}, {wnd::VK_MENU, XK_Alt_L},
                 {wnd::VK_ESCAPE, XK_Escape},  {wnd::VK_SPACE, XK_space},    {wnd::VK_LEFT, XK_Left},
                 {wnd::VK_UP, XK_Up},          {wnd::VK_RIGHT, XK_Right},    {wnd::VK_DOWN, XK_Down}};
    for (const auto& k : kKeys)
        if (k.vk == vk)
            return k.symbol;
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + KeySym(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + KeySym(vk - '0');
    if (vk >= 0x70 && vk <= 0x7B)  // F1 .. F12
        return XK_F1 + KeySym(vk - 0x70);
    return NoSymbol;
}

// A printable character typed as a player types it: its key, with Shift held where the key's plain symbol is another
// (capitals, "?", ":").
inline void XTypeCharacter(char c) {
    const KeySym symbol = c == ' ' ? KeySym(XK_space) : KeySym(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(XInput(), symbol);
    if (!code)
        return;
    const bool shifted = XkbKeycodeToKeysym(XInput(), code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(XInput(), XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(XInput(), shift, True, CurrentTime);
    XTestFakeKeyEvent(XInput(), code, True, CurrentTime);
    XTestFakeKeyEvent(XInput(), code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(XInput(), shift, False, CurrentTime);
    XFlush(XInput());
}

// From now on the program test's input (programtest::Press, Text, Click, PointTo, MouseButton and the steps built on
// them) goes through the X server: keys by their virtual-key codes, text character by character, the pointer in the
// main window's client area, relative moves and the buttons. Call in the forked child after XOpenInput.
inline void RouteInputThroughX() {
    Route().key = [](int vk, bool down) {
        if (const KeySym symbol = KeySymOfVirtualKey(vk); symbol != NoSymbol)
            XKey(symbol, down);
    };
    Route().text = [](const char* text) {
        for (const char* p = text; *p; ++p)
            XTypeCharacter(*p);
    };
    Route().pointer = [](int x, int y) { XPointAt(x, y, false); };
    Route().motion = [](int dx, int dy) {
        XTestFakeRelativeMotionEvent(XInput(), dx, dy, CurrentTime);
        XFlush(XInput());
    };
    Route().button = [](int button, bool down) { XButton(button, down); };
}

// A road played through the X server from the login window: its first step gives the main window the keyboard once
// the login window shows, as a click on it would give it (the virtual display has no window manager); the road goes
// on a few frames later, once the window has taken the focus in (input that comes with it may be lost to it).
inline void XFocusAtTheLoginWindow(std::vector<Step>* road) {
    static int frames = 0;
    road->insert(road->begin(), {{"the login window shown", [] { return Login() != nullptr; },
                                  [] {
                                      frames = 0;
                                      XFocusMainWindow();
                                  }},
                                 {"the focus taken in", [] { return ++frames > 3; }, [] {}}});
}

// FromTheLoginWindow's road played through the X server.
inline std::vector<Step> XFromTheLoginWindow(std::vector<Step> atTheSelection) {
    std::vector<Step> road = FromTheLoginWindow(std::move(atTheSelection));
    XFocusAtTheLoginWindow(&road);
    return road;
}

// Two steps: once ready() has held for 30 frames (the view has stood), the main window gets the keyboard; two frames
// later (the focus reaches the program with its next events) focused() runs.
inline void XFocusedInTheWorld(
    std::vector<Step>* road, std::function<bool()> ready, std::function<void()> focused = [] {}) {
    auto frames = std::make_shared<int>(0);
    road->push_back({"in the world", [ready, frames] { return ready() && ++*frames > 30; },
                     [frames] {
                         XFocusMainWindow();
                         *frames = 0;
                     }});
    road->push_back({"focused", [frames] { return ++*frames > 2; }, std::move(focused)});
}

// Two steps: Enter opens the chat line; the line is typed through the X server and sent with Enter.
inline void XTypeCommand(std::vector<Step>* road, const char* name, const char* line) {
    road->push_back({name, [] { return !ChatInputFocused(); }, [] { XPress(XK_Return); }});
    road->push_back({"chat line open", [] { return ChatInputFocused(); },
                     [line] {
                         XType(line);
                         XPress(XK_Return);
                     }});
}

// The forked child of a program test played through X events: the whole program on the virtual display, its road
// walked with frame called once per frame, and the report the test's expectation reads (the fields after the failure).
template <class RunOfTest, class Fields>
[[noreturn]] void RunXClient(RunOfTest& run, std::vector<Step> road, int seconds, const std::string& folder,
                             void (*frame)(), Fields fields) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(run, std::move(road), seconds, folder, frame, "x11");
    Report(result, run, fields());
}

// RunXClient with the test's input (Press, Text, Click, PointTo, MouseButton and the steps built on them) going through
// the X server (RouteInputThroughX).
template <class RunOfTest, class Fields>
[[noreturn]] void RunRoutedXClient(RunOfTest& run, std::vector<Step> road, int seconds, const std::string& folder,
                                   void (*frame)(), Fields fields) {
    RouteInputThroughX();
    RunXClient(run, std::move(road), seconds, folder, frame, fields);
}

#if defined(ZX_XVFB) && defined(ZX_REMEMBER_LOGIN)
// A program test's set-up and end: a fresh folder, a virtual display, the demo with one character (so the remembered
// login goes into the world without a key pressed) and the remembered login; then client(folder) in a forked child,
// whose report must match expected, and the demo must end with 0.
template <class Client>
void PlayWithOneCharacter(const char* folderName, DemoPeer& peer, Client client, const char* expected) {
    ProgramFolder folder(folderName);
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(client(folder.path()), ::testing::ExitedWithCode(0), expected);
    EXPECT_TRUE(peer.Stop()) << "the demo did not end with 0";
}
#endif

}  // namespace programtest
