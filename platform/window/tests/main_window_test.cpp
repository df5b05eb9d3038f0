// Main window: creation and the instance guard, the window procedure's callback routing, key-repeat drop,
// mouse capture, relative motion, closing, and the message loop on a stepped clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "tools/test_rows.h"

namespace {

using namespace wnd;

// Checks the main window on the headless backend by feeding messages straight to MainWindowProc
// and comparing what comes out: logged callbacks, MainWindow() fields and headless window records.
// The callbacks append formatted lines to g_calls.log, so one comparison covers arguments, order
// and missing calls alike. g_calls, MainWindow() and the headless state are global, which is why
// the fixture resets them before a test body runs. A test calls Create() first, then Send();
// anything it needs changed in the recorders is replaced after Create(). The loop tests queue
// messages or set a frame limit beforehand, because RunMessageLoop returns only once something
// ends it.
struct Calls {
    std::vector<std::string> log;
    // Returned by the close recorder: 1 lets WM_CLOSE destroy the window, 0 keeps it open.
    int closeAnswer = 1;
    int frames = 0;
    // Frame number at which the frame recorder asks the window to close. The count is raised
    // before the comparison and so starts at 1, which means the default -1 is not reached.
    int closeAfterFrames = -1;
    // Argument of each frame call, 0 for a tick without rendering. Entry i belongs to the same
    // frame as entry i of frameTicks.
    std::vector<int> renderFlags;
    std::vector<uint32_t> frameTicks;
};
Calls g_calls;

// Prints three numbers whatever the callback takes, so a two-argument call ends in a zero: key 65
// with scan code 30 logs as "keyDown(65,30,0)".
std::string Fmt(const char* name, long a, long b, long c = 0) {
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
}

// Leaves resize and sizing unset, so a test can check what happens without them and then install
// its own.
void InstallRecorders() {
    MainWindowCallbacks& cb = MainWindow().callbacks;
    cb.keyDown = [](int vk, int scan) { g_calls.log.push_back(Fmt("keyDown", vk, scan)); };
    cb.keyUp = [](int vk, int scan) { g_calls.log.push_back(Fmt("keyUp", vk, scan)); };
    cb.character = [](int high, int ch) { g_calls.log.push_back(Fmt("char", high, ch)); };
    cb.buttonDown = [](int b, int x, int y) { g_calls.log.push_back(Fmt("down", b, x, y)); };
    cb.buttonUp = [](int b, int x, int y) { g_calls.log.push_back(Fmt("up", b, x, y)); };
    cb.doubleClick = [](int b, int x, int y) { g_calls.log.push_back(Fmt("dbl", b, x, y)); };
    cb.mouseMove = [](int f, int x, int y) { g_calls.log.push_back(Fmt("move", f, x, y)); };
    cb.relativeMotion = [](int dx, int dy, int w) { g_calls.log.push_back(Fmt("rel", dx, dy, w)); };
    // Fmt has room for three numbers, so the wheel distance is appended behind the bracket, as in
    // "wheel(4,-5,700)-240".
    cb.wheel = [](int f, int x, int y, int d) { g_calls.log.push_back(Fmt("wheel", f, x, y) + std::to_string(d)); };
    cb.socket = [](uintptr_t s, uint32_t e) { g_calls.log.push_back(Fmt("socket", long(s), long(e))); };
    cb.close = [] {
        g_calls.log.push_back("close");
        return g_calls.closeAnswer;
    };
    cb.frame = [](int render) {
        g_calls.renderFlags.push_back(render);
        g_calls.frameTicks.push_back(os::TickCount());
        // Closing is posted rather than done here, so the window is still there when the frame
        // callback returns and the loop handles WM_CLOSE on its own.
        if (++g_calls.frames == g_calls.closeAfterFrames)
            PostMessage(MainWindow().window, WM_CLOSE, 0, 0);
    };
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue outlives a test. A WM_QUIT left by an earlier window's destruction would
        // otherwise end the next test's message loop before its first frame.
        Drain();
        ResetMainWindowState();
        headless::ResetState();
        ClearAsyncKeyState();
        g_calls = Calls();
        MainWindow().lockFolder = lockDir_.path().c_str();
        MainWindow().programName = "Quorvane";
    }
    void TearDown() override {
        // A test that destroys the window itself must also clear this handle, or it would be
        // destroyed a second time here.
        if (MainWindow().window)
            DestroyWindow(MainWindow().window);
        ResetMainWindowState();
        Drain();
    }
    static void Drain() {
        Message m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Recorders go in after creation, so on a test's first call nothing that happens during
    // creation is logged. A later call overwrites callbacks the test had replaced, such as frame.
    WindowHandle Create(int width = 800, int height = 600, bool fullScreen = false) {
        EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, width, height, fullScreen), 1);
        InstallRecorders();
        return MainWindow().window;
    }
    // Bypasses the queue and DispatchMessage: the effects and the procedure's return value are
    // there as soon as the call returns.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return MainWindowProc(MainWindow().window, message, wParam, lParam);
    }
    // Packs x into the low word and y into the high word. The casts to uint16_t keep the sign bits
    // of a negative x out of y: Point(-2, 53) gives 0x0035FFFE.
    static intptr_t Point(int x, int y) {
        return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                     static_cast<uint16_t>(x));
    }
    os::TempDir lockDir_{"zx_window"};
};

TEST_F(MainWindowTest, WindowedFrameIsCentredAndAScreenSizedWindowHasNoCaption) {
    // The screen size has to be set before Create, which centres the window against it and
    // compares the requested size with it.
    headless::GetState().screenWidth = 1024;
    headless::GetState().screenHeight = 768;
    WindowHandle w = Create(801, 600);
    const headless::WindowRecord& record = headless::GetState().windows.at(w);
    EXPECT_EQ(record.style, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(record.title, "Quorvane");
    // Outer 807 x 629: (1024 - 807) / 2 = 108 (truncated), (768 - 629) / 2 = 69.
    EXPECT_EQ(record.x, 108);
    EXPECT_EQ(record.y, 69);
    // The frame sizes are what both edges add together: 807 - 801 = 6 across and 629 - 600 = 29
    // down, caption included.
    EXPECT_EQ(MainWindow().frameWidth, 6);
    EXPECT_EQ(MainWindow().frameHeight, 29);
    EXPECT_EQ(record.lastShowCommand, SW_SHOWNORMAL);
    EXPECT_TRUE(MainWindow().active);
    EXPECT_FALSE(MainWindow().quit);
    EXPECT_EQ(headless::CursorId(MainWindow().currentCursor), IDC_ARROW);
    DestroyWindow(w);
    MainWindow().window = nullptr;
    // Destroying the window does not release the instance lock. Without this call the next Create
    // would be refused as a second instance and return 0.
    CloseInstanceMutex();

    // A requested size equal to the screen drops the caption although full screen was not asked
    // for, so the frame adds nothing and the window starts at 0.
    WindowHandle screen = Create(1024, 768);
    EXPECT_EQ(headless::GetState().windows.at(screen).style, WS_POPUP | WS_SYSMENU);
    EXPECT_EQ(MainWindow().frameWidth, 0);
    EXPECT_EQ(headless::GetState().windows.at(screen).x, 0);
    DestroyWindow(screen);
    MainWindow().window = nullptr;
    CloseInstanceMutex();

    // 640 x 480 is smaller than the screen, so the bare topmost style here comes from the
    // fullScreen flag and not from the size.
    WindowHandle full = Create(640, 480, true);
    EXPECT_EQ(headless::GetState().windows.at(full).exStyle, WS_EX_TOPMOST);
    EXPECT_EQ(headless::GetState().windows.at(full).style, WS_POPUP);
}

TEST_F(MainWindowTest, SecondInstanceShowsTheRunningWindowOrTheMessageAndTheLockIsFreedAtClose) {
    Create();
    WindowHandle first = MainWindow().window;
    // While this process holds the lock, a second creation is a second instance: its window is restored and brought
    // forward, and nothing is asked.
    headless::GetState().windows[first].lastShowCommand = -1;
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, 800, 600, false), 0);
    EXPECT_TRUE(headless::GetState().messageBoxes.empty());
    // The record was set to -1 just before the call, so SW_RESTORE can only have been written by
    // the refused creation.
    EXPECT_EQ(headless::GetState().windows[first].lastShowCommand, SW_RESTORE);
    EXPECT_EQ(MainWindow().window, first);

    // Shutting down (the window gone, the lock still held): the message instead.
    DestroyWindow(first);
    MainWindow().window = nullptr;
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, 800, 600, false), 0);
    ASSERT_EQ(headless::GetState().messageBoxes.size(), 1u);
    EXPECT_EQ(headless::GetState().messageBoxes[0].text, "Another User is using Application");
    EXPECT_EQ(headless::GetState().messageBoxes[0].caption, "Quorvane");
    EXPECT_EQ(headless::GetState().messageBoxes[0].flags, MB_OK);

    CloseInstanceMutex();
    EXPECT_TRUE(MainWindow().quit);
    // Freeing the lock raised the quit flag. Creation has to lower it, since a loop started with
    // the flag still set would end.
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, 800, 600, false), 1);
    EXPECT_FALSE(MainWindow().quit);  // cleared again at creation
}

// A second process asks the running one through the lock: a running loop restores its window and says so, and the
// asker shows nothing; once that loop has ended (the program shutting down, the lock still held), the asker shows
// the message at once.
TEST_F(MainWindowTest, SecondProcessAsksTheRunningOneToShowItsWindow) {
    struct Row {
        const char* name;
        bool loopRunning;
        size_t boxes;
        int holderExit;  // 0: the holder's window was restored
    };
    const Row rows[] = {{"running", true, 0, 0}, {"shutting down", false, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the message boxes of the previous row, so row.boxes counts this row's alone.
        headless::ResetState();
        // The holder writes to ready once it is set up; the asker writes to done when a holder
        // without a loop may exit.
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        // After the fork each process has its own copy of MainWindow() and the headless state. The
        // asker therefore cannot look at the holder's window and learns of the restore through the
        // exit code.
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        // The child leaves through _exit on every path, so it does not run the fixture's cleanup
        // or go on with the remaining tests. Its codes are 0 for restored, 1 for not restored and
        // 2 for a failed set-up.
        if (holder == 0) {
            // The running program: its window, then its loop until the window was restored (or 20 s passed).
            if (CreateMainWindow(nullptr, SW_SHOWNORMAL, 800, 600, false) != 1)
                _exit(2);
            // Static because the frame callback captures nothing and still has to read the
            // deadline.
            static std::chrono::steady_clock::time_point until;
            until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            MainWindow().callbacks.frame = [](int) {
                const WindowHandle w = MainWindow().window;
                if (headless::GetState().windows[w].lastShowCommand == SW_RESTORE ||
                    std::chrono::steady_clock::now() > until)
                    MainWindow().quit = true;
            };
            if (!row.loopRunning) {
                DestroyWindow(MainWindow().window);
                MainWindow().window = nullptr;
                RunMessageLoop();  // ends on the window's quit message
            }
            char byte = 1;
            // Sent after the lock is taken and, in the shutting-down row, after the loop has
            // ended, so the asker cannot run ahead of the state it is meant to meet.
            if (write(ready[1], &byte, 1) != 1)
                _exit(2);
            if (row.loopRunning) {
                RunMessageLoop();
                _exit(headless::GetState().windows[MainWindow().window].lastShowCommand == SW_RESTORE ? 0 : 1);
            }
            // Holds the lock until the asker is done.
            (void)!read(done[0], &byte, 1);
            _exit(1);
        }
        // With the parent's copy of the write end closed, a holder that dies early makes the read
        // below return 0 and fail, instead of blocking for good.
        close(ready[1]);
        close(done[0]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, 800, 600, false), 0);
        EXPECT_EQ(headless::GetState().messageBoxes.size(), row.boxes);
        EXPECT_EQ(MainWindow().window, nullptr);
        // Only the holder that keeps its lock waits for this byte. A running one quits by itself once its window was
        // restored and may be gone already: writing to its pipe then would end this test with SIGPIPE.
        if (!row.loopRunning) {
            byte = 1;
            EXPECT_EQ(write(done[1], &byte, 1), 1);
        }
        int status = 0;
        // Waiting here also ensures that this holder is gone before the next row's holder tries to
        // take the lock.
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.holderExit) << status;
        close(ready[0]);
        close(done[1]);
    }
}

// One key press: passRepeats is copied to MainWindow().keyRepeatPass, and delivered says whether
// keyDown should be called.
struct KeyCase {
    const char* name;
    uintptr_t key;
    bool repeat;
    bool passRepeats;
    bool delivered;
};

// Repeats are dropped for 'A' (0x41) and '0' (0x30). VK_LEFT, VK_BACK and 0x2F lie below '0' and
// get through, with 0x2F marking the lower edge of the dropped range. The last row shows that
// keyRepeatPass lets a letter's repeat through as well.
const KeyCase kKeyRepeatTestCases[] = {KeyCase{"LetterFirstPress", 'A', false, false, true},
                                       KeyCase{"LetterRepeat", 'A', true, false, false},
                                       KeyCase{"DigitZeroRepeat", '0', true, false, false},
                                       KeyCase{"ArrowRepeat", VK_LEFT, true, false, true},
                                       KeyCase{"BackspaceRepeat", VK_BACK, true, false, true},
                                       KeyCase{"SlashBelowZeroRepeat", 0x2F, true, false, true},
                                       KeyCase{"LetterRepeatBeforeStartUp", 'A', true, true, true}};

class KeyRepeatTestRow : public MainWindowTest {
public:
    // Sends the same key as WM_KEYDOWN and as WM_SYSKEYDOWN, which follow the same rule: a
    // delivered key is logged twice, a dropped one leaves the log empty.
    void RepeatsOfCharacterKeysAreDroppedAfterStartUp(const KeyCase& c) {
        Create();
        MainWindow().keyRepeatPass = c.passRepeats;
        // Scan code 0x1E in bits 16-23; bit 30 is the previous-state (repeat) bit.
        const intptr_t lParam = (intptr_t{0x1E} << 16) | 1 | (c.repeat ? (intptr_t{1} << 30) : 0);
        Send(WM_KEYDOWN, c.key, lParam);
        Send(WM_SYSKEYDOWN, c.key, lParam);
        const std::string expected = Fmt("keyDown", long(c.key), 0x1E);
        const std::vector<std::string> want =
            c.delivered ? std::vector<std::string>{expected, expected} : std::vector<std::string>{};
        EXPECT_EQ(g_calls.log, want);
    }
};

TEST(KeyRepeatTest, RepeatsOfCharacterKeysAreDroppedAfterStartUp) {
    for (const KeyCase& c : kKeyRepeatTestCases) {
        SCOPED_TRACE(c.name);
        // A row creates a window and compares the whole log, so it must not inherit the window,
        // the lock or the log of the row before.
        testrows::OnFreshFixture<KeyRepeatTestRow>(
            [&](KeyRepeatTestRow& row) { row.RepeatsOfCharacterKeysAreDroppedAfterStartUp(c); });
    }
}

// captureOwner is the callback's button number plus one, with 0 for no capture: the right button
// is reported as 1 and owns as 2, the second extra button is reported as 4 and owns as 5.
TEST_F(MainWindowTest, CaptureBelongsToTheButtonThatTookIt) {
    WindowHandle w = Create();
    Send(WM_RBUTTONDOWN, 0, Point(10, 20));
    EXPECT_EQ(MainWindow().captureOwner, 2);
    EXPECT_EQ(headless::GetState().capture, w);
    // A second press does not move the capture; releasing another button does not free it.
    Send(WM_LBUTTONDOWN, 0, Point(11, 21));
    Send(WM_LBUTTONUP, 0, Point(12, 22));
    EXPECT_EQ(MainWindow().captureOwner, 2);
    EXPECT_EQ(headless::GetState().capture, w);
    Send(WM_RBUTTONUP, 0, Point(13, 23));
    EXPECT_EQ(MainWindow().captureOwner, 0);
    EXPECT_EQ(headless::GetState().capture, nullptr);

    // The second extra button is told apart by the high word; an explicit capture yields to any release.
    Send(WM_XBUTTONDOWN, uintptr_t{XBUTTON2} << 16, Point(1, 2));
    EXPECT_EQ(MainWindow().captureOwner, 5);
    Send(WM_XBUTTONUP, uintptr_t{XBUTTON2} << 16, Point(1, 2));
    // Takes the capture with no button pressed, so the middle button's release below frees it
    // without having taken it.
    SetExplicitCapture(true);
    Send(WM_MBUTTONUP, 0, Point(3, 4));
    EXPECT_EQ(MainWindow().captureOwner, 0);

    // Without capture-on-press nothing is captured.
    MainWindow().captureOnPress = false;
    Send(WM_LBUTTONDOWN, 0, Point(5, 6));
    EXPECT_EQ(MainWindow().captureOwner, 0);

    // Presses and releases are reported whether or not they changed the capture: the left button's
    // pair is logged while the right button holds it.
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"down(1,10,20)", "down(0,11,21)", "up(0,12,22)", "up(1,13,23)",
                                                     "down(4,1,2)", "up(4,1,2)", "up(2,3,4)", "down(0,5,6)"}));
}

// The middle button would be number 2, and no such entry appears. Left is 0, right is 1 and the
// first extra button is 3, the same numbers as for presses.
TEST_F(MainWindowTest, DoubleClicksExceptTheMiddleOneReachTheCallback) {
    Create();
    Send(WM_LBUTTONDBLCLK, 0, Point(1, 1));
    Send(WM_MBUTTONDBLCLK, 0, Point(2, 2));
    Send(WM_RBUTTONDBLCLK, 0, Point(3, 3));
    Send(WM_XBUTTONDBLCLK, uintptr_t{XBUTTON1} << 16, Point(4, 4));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"dbl(0,1,1)", "dbl(1,3,3)", "dbl(3,4,4)"}));
}

// The change is measured from the last position, which starts at (0,0). The first move gives 4 *
// 100 and 4 * 50, the second 4 * (98 - 100) = -8 and 4 * (53 - 50) = 12, the third 4 * (-2 - 98) =
// -400.
TEST_F(MainWindowTest, PointerMovesGiveFourTimesTheChangeWithoutRawInput) {
    Create();
    Send(WM_MOUSEMOVE, MK_LBUTTON, Point(100, 50));
    Send(WM_MOUSEMOVE, 0, Point(98, 53));
    // Coordinates are signed 16-bit: a position left of the client area is negative.
    Send(WM_MOUSEMOVE, 0, Point(-2, 53));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"move(1,100,50)", "rel(400,200,0)", "move(0,98,53)",
                                                     "rel(-8,12,0)", "move(0,-2,53)", "rel(-400,0,0)"}));

    // A cursor warp moves the last position, so it produces no motion.
    g_calls.log.clear();
    MainWindow().render.clientOrigin = [](int* x, int* y) {
        *x = 100;
        *y = 200;
    };
    // Takes screen coordinates. Less the client origin (100,200) the point is (30,40), so a
    // pointer move to that place is a change of zero; it is still reported, as "rel(0,0,0)".
    SetCursorPosition(130, 240);
    EXPECT_EQ(headless::GetState().mouseX, 130);
    Send(WM_MOUSEMOVE, 0, Point(30, 40));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"move(0,30,40)", "rel(0,0,0)"}));
    int x = 0, y = 0;
    // Answers in client coordinates, unlike SetCursorPosition: screen (130,240) reads back as
    // (30,40).
    GetCursorPosition(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

TEST_F(MainWindowTest, RawInputGivesRelativeMotionOnlyForTheForegroundWindow) {
    // Must be set before Create, because the window decides at creation whether it uses raw input.
    headless::GetState().rawInputAvailable = true;
    Create();
    ASSERT_TRUE(MainWindow().rawInput);
    // Raw motion is passed on as it is, without the factor of four that pointer moves get.
    // RIM_INPUTSINK marks input that came while another window was in front, so (5,5) is missing
    // from the log, and a wheel turn arrives as the third value.
    Send(WM_INPUT, RIM_INPUT, PackRawMouse(-3, 7, false, 0));
    Send(WM_INPUT, RIM_INPUTSINK, PackRawMouse(5, 5, false, 0));
    Send(WM_INPUT, RIM_INPUT, PackRawMouse(0, 0, true, -120));
    // With raw input, pointer moves no longer produce relative motion.
    Send(WM_MOUSEMOVE, 0, Point(10, 10));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"rel(-3,7,0)", "rel(0,0,-120)", "move(0,10,10)"}));
}

TEST_F(MainWindowTest, MessagesReachTheirSlots) {
    Create();
    // The code is split into bytes: 0x0141 arrives as 1 and 65. WM_SYSCHAR also reports 1 first,
    // although the upper byte of 'x' is zero.
    Send(WM_CHAR, 0x0141, 0);
    Send(WM_SYSCHAR, 'x', 0);
    Send(WM_KEYUP, 'A', intptr_t{0x1E} << 16);
    // The high word is a signed distance, so the 16-bit pattern of -240 must come back negative.
    // The low word holds the key flags, where MK_SHIFT is 4.
    Send(WM_MOUSEWHEEL, (uintptr_t{static_cast<uint16_t>(-240)} << 16) | MK_SHIFT, Point(-5, 700));
    Send(WM_SOCKET_NOTIFY, 42, 0x00200001);
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"char(1,65,0)", "char(1,120,0)", "keyUp(65,30,0)",
                                                     "wheel(4,-5,700)-240", "socket(42,2097153,0)"}));
    EXPECT_EQ(Send(WM_ERASEBKGND, 0, 0), 1);
    // A result of 1 means the command was swallowed. The menu key is swallowed even in a window,
    // while moving is blocked only once isFullScreen says so.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MOVE, 0), 0);
    EXPECT_EQ(Send(WM_NCHITTEST, 0, 0), 0);
    MainWindow().render.isFullScreen = [] { return true; };
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MOVE | 2, 0), 1);  // the low four bits are the system's
    // In full screen each point counts as client area, so no part of the window acts as a border
    // or caption.
    EXPECT_EQ(Send(WM_NCHITTEST, 0, 0), HTCLIENT);
}

TEST_F(MainWindowTest, SizingMinimiseAndMovesSetThePausedFlag) {
    WindowHandle w = Create();
    Send(WM_SIZE, SIZE_MINIMIZED, Point(0, 0));
    EXPECT_TRUE(MainWindow().paused);
    EXPECT_EQ(headless::GetState().windows.at(w).lastShowCommand, SW_SHOWMINNOACTIVE);
    int resized = 0;
    static int* s_resized;
    s_resized = &resized;
    // Folds both sizes into one number, which also catches swapped arguments: 1024 x 768 becomes
    // 10240768.
    MainWindow().callbacks.resize = [](int width, int height) { *s_resized = width * 10000 + height; };
    Send(WM_SIZE, SIZE_MAXIMIZED, Point(1280, 720));
    EXPECT_TRUE(MainWindow().paused);  // only a restore clears it
    Send(WM_SIZE, SIZE_RESTORED, Point(1024, 768));
    EXPECT_FALSE(MainWindow().paused);
    EXPECT_EQ(resized, 1024 * 10000 + 768);
    Send(WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_TRUE(MainWindow().paused);
    Send(WM_EXITSIZEMOVE, 0, 0);
    EXPECT_FALSE(MainWindow().paused);

    Rect rect{100, 50, 900, 650};
    EXPECT_EQ(Send(WM_SIZING, 0, reinterpret_cast<intptr_t>(&rect)), 0);  // no sizing callback
    // The callback receives the rectangle's size, 800 x 600, and changes it in place. The left and
    // top edges stay put: 100 + 400 = 500 and 50 + 300 = 350.
    MainWindow().callbacks.sizing = [](int* width, int* height) {
        *width = *width / 2;
        *height = 300;
        return 1;
    };
    EXPECT_EQ(Send(WM_SIZING, 0, reinterpret_cast<intptr_t>(&rect)), 1);
    EXPECT_EQ(rect.right, 500);
    EXPECT_EQ(rect.bottom, 350);
}

// On 0 the procedure leaves the window and its handle alone; on 1 it destroys the window and
// clears the handle, so later code can test it for null.
TEST_F(MainWindowTest, TheCloseCallbackDecidesWhetherTheWindowCloses) {
    WindowHandle w = Create();
    g_calls.closeAnswer = 0;
    EXPECT_EQ(Send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(MainWindow().window, w);

    g_calls.closeAnswer = 1;
    Send(WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(MainWindow().window, nullptr);
    Message m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);  // WM_DESTROY posts the quit
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"close", "close"}));
}

TEST_F(MainWindowTest, LoopTicksUntilClosedAndSleepsWhileTheDeviceIsLost) {
    // The loop's sleeps advance this clock instead of taking real time, which makes the tick
    // values exact.
    os::ManualTimeSource clock;
    os::ScopedTimeSource scope(clock);
    Create();
    static bool s_lost;
    s_lost = true;
    MainWindow().render.isDeviceLost = [] { return s_lost; };
    MainWindow().render.isDeviceUsable = [] { return !s_lost; };
    g_calls.closeAfterFrames = 4;
    // Replaces the recorder to bring the device back during frame 2. Frames 1 and 2 each follow a
    // 100 ms sleep and get flag 0; frames 3 and 4 run at tick 200 with flag 1, and frame 4 posts
    // the close.
    MainWindow().callbacks.frame = [](int render) {
        g_calls.renderFlags.push_back(render);
        g_calls.frameTicks.push_back(os::TickCount());
        if (++g_calls.frames == 2)
            s_lost = false;
        if (g_calls.frames == g_calls.closeAfterFrames)
            PostMessage(MainWindow().window, WM_CLOSE, 0, 0);
    };
    RunMessageLoop();
    EXPECT_TRUE(MainWindow().quit);
    EXPECT_FALSE(MainWindow().active);
    EXPECT_EQ(g_calls.renderFlags, (std::vector<int>{0, 0, 1, 1}));
    // 100 ms per idle pass while lost, nothing after.
    EXPECT_EQ(g_calls.frameTicks, (std::vector<uint32_t>{100, 200, 200, 200}));
    EXPECT_FALSE(headless::GetState().displayRequired);  // released when the loop ends
}

// Both flags are set by hand after Create. The frame callback keeps being called, which lets the
// frame limit end the loop, but its argument stays 0.
TEST_F(MainWindowTest, PausedWindowTicksWithoutRenderingOnlyWhenRunningWhileInactive) {
    Create();
    MainWindow().paused = true;
    MainWindow().runWhileInactive = true;
    g_calls.closeAfterFrames = 2;
    RunMessageLoop();
    EXPECT_EQ(g_calls.renderFlags, (std::vector<int>{0, 0}));
}

TEST_F(MainWindowTest, InactiveLoopBlocksForMessagesAndEndsOnQuit) {
    Create();
    Send(WM_ACTIVATEAPP, 0, 0);
    ASSERT_FALSE(MainWindow().active);
    EXPECT_EQ(GetModifierKeys(), 0);
    // Both messages have to be queued before the loop starts: while inactive it waits for messages
    // and runs no frame that could post one.
    PostMessage(MainWindow().window, WM_KEYDOWN, 'Q', 0);
    PostQuitMessage(0);
    RunMessageLoop();
    // No frame while inactive; the key was still dispatched before the quit.
    EXPECT_EQ(g_calls.frames, 0);
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"keyDown(81,0,0)"}));
    EXPECT_TRUE(MainWindow().quit);
}

// Shift counts 1, Control 2 and Alt (VK_MENU) 4, so Shift with Alt gives 5 and all three give 7.
// Losing activation hides the keys from the program although they are still held.
TEST_F(MainWindowTest, ModifierKeysAreSummedWhileActive) {
    Create();
    SetAsyncKeyState(VK_SHIFT, true);
    SetAsyncKeyState(VK_MENU, true);
    EXPECT_EQ(GetModifierKeys(), 5);
    SetAsyncKeyState(VK_CONTROL, true);
    EXPECT_EQ(GetModifierKeys(), 7);
    EXPECT_EQ(GetAsyncKeyStateIfActive(VK_CONTROL), static_cast<int16_t>(0x8000));
    Send(WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(GetModifierKeys(), 0);
    EXPECT_EQ(GetAsyncKeyStateIfActive(VK_CONTROL), 0);
}

TEST_F(MainWindowTest, CursorShapesAndVisibility) {
    Create();
    static bool s_visible;
    s_visible = true;
    MainWindow().desktop.setPointerVisible = [](bool visible) { s_visible = visible; };
    MainWindow().hardwareCursor = true;
    SetCursorShape(IDC_WAIT);
    EXPECT_EQ(headless::CursorId(headless::GetState().cursor), IDC_WAIT);
    SetCursorShape(12345);  // unknown ids keep the cursor
    EXPECT_EQ(headless::CursorId(MainWindow().currentCursor), IDC_WAIT);
    SetCursorShape(7);  // an empty picture slot gives the arrow
    EXPECT_EQ(headless::CursorId(MainWindow().currentCursor), IDC_ARROW);
    // Slot numbers and system cursor ids go through the same function; once slot 7 is filled, the
    // id that gave the arrow gives the picture.
    MainWindow().pictureCursors[7] = MainWindow().crossCursor;
    SetCursorShape(7);
    EXPECT_EQ(headless::CursorId(headless::GetState().cursor), IDC_CROSS);

    ShowMouseCursor(false);
    EXPECT_TRUE(MainWindow().cursorHidden);
    EXPECT_FALSE(s_visible);
    EXPECT_EQ(headless::GetState().cursor, nullptr);
    // While hidden, WM_SETCURSOR keeps the pointer off.
    EXPECT_EQ(Send(WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(headless::GetState().cursor, nullptr);
    ShowMouseCursor(true);
    EXPECT_TRUE(s_visible);
    // Hiding leaves currentCursor alone, so showing the pointer again brings back the cross and
    // not the arrow.
    EXPECT_EQ(Send(WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(headless::CursorId(headless::GetState().cursor), IDC_CROSS);
    // Full screen without the hardware cursor: no system cursor (the frame draws its own).
    MainWindow().hardwareCursor = false;
    MainWindow().render.isFullScreen = [] { return true; };
    Send(WM_SETCURSOR, 0, 0);
    EXPECT_EQ(headless::GetState().cursor, nullptr);
}

TEST_F(MainWindowTest, MinimizeBoxAndWindowPosition) {
    WindowHandle w = Create();
    SetWindowMinimizeBox(true);
    EXPECT_EQ(headless::GetState().windows.at(w).style, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    SetWindowMinimizeBox(false);
    EXPECT_EQ(headless::GetState().windows.at(w).style, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // 40000 does not fit in a signed 16-bit value and reads back as 40000 - 65536 = -25536, while
    // -20 survives. Either output pointer may be null.
    MoveMainWindow(-20, 40000);
    int16_t x = 0, y = 0;
    GetMainWindowPosition(&x, nullptr);
    GetMainWindowPosition(nullptr, &y);
    EXPECT_EQ(x, -20);
    EXPECT_EQ(y, static_cast<int16_t>(40000));  // reported as 16-bit values
}

// The byte 0xE9 alone is not valid UTF-8, so the text must be kept byte for byte rather than
// converted.
TEST(ClipboardTest, HeadlessClipboardKeepsTheText) {
    ASSERT_TRUE(SetClipboardText("copied \xE9 text"));
    std::string out;
    ASSERT_TRUE(GetClipboardText(&out));
    EXPECT_EQ(out, "copied \xE9 text");
}

}  // namespace
