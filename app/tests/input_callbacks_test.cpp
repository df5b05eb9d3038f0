// Input callbacks: which receiver (Flash movie, local player, GUI desktop queue) gets each keyboard and mouse
// message, the event records pushed, the close request and mouse look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/input_callbacks.h"
#include "app/keymap.h"
#include "app/settings.h"
#include "core/event_queue.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "tools/test_rows.h"

namespace {

// The scripted world around the callbacks, and what reached each receiver.
struct Scene {
    // All flags start false, so a fresh Scene is a bare desktop without UI manager, movies or
    // world, and a test sets just what it needs.
    bool uiMgr = false;
    bool textEntry = false;
    bool focusMovie = false;
    bool focusPaused = false;
    bool inputMovie = false;
    bool lobbyMovie = false;
    bool world = false;
    bool lobbyScreen = false;
    bool aim = false;
    // Answers both the press hook and the wheel hook; moves are answered by overMovie instead.
    bool flashTakes = false;
    bool overMovie = false;
    bool browserFocus = false;
    std::vector<std::string> log;
};
// The hooks capture nothing, so they reach the scene through this global. SetUp assigns a fresh
// Scene before each test, which also empties the log.
Scene g_scene;
int g_focus, g_input, g_lobby;  // addresses stand for the three movies

// Turns a hook's pointer back into a word for the log. An unknown pointer gives "?", so a wrong
// receiver shows up as a failed comparison.
std::string MovieName(void* movie) {
    return movie == &g_focus ? "focus" : movie == &g_input ? "input" : movie == &g_lobby ? "lobby" : "?";
}

// The query hooks read g_scene when they are called, so a test may change a flag between two
// callbacks. The action hooks append to the one log, so the order of calls is checked together
// with their arguments.
void InstallScene() {
    InputTargets& in = Input();
    in.uiMgrExists = [] { return g_scene.uiMgr; };
    in.textEntryHasFocus = [] { return g_scene.textEntry; };
    in.focusMovie = []() -> void* { return g_scene.focusMovie ? &g_focus : nullptr; };
    in.inputMovie = []() -> void* { return g_scene.inputMovie ? &g_input : nullptr; };
    // Only the focus movie can be paused here; the input and lobby movies report that they are
    // running whatever the flag says.
    in.moviePaused = [](void* movie) { return movie == &g_focus && g_scene.focusPaused; };
    in.lobbyMovie = []() -> void* { return g_scene.lobbyMovie ? &g_lobby : nullptr; };
    // The code follows the name in decimal without a separator: 'K' on the focus movie gives
    // "keyDown:focus75".
    in.flashKeyDown = [](void* movie, int vk) {
        g_scene.log.push_back("keyDown:" + MovieName(movie) + std::to_string(vk));
    };
    in.flashKeyUp = [](void* movie, int vk) {
        g_scene.log.push_back("keyUp:" + MovieName(movie) + std::to_string(vk));
    };
    // Logs the button before the point, as in "flashDown1@10,20". The result 1 means that a movie
    // took the press, 0 that it was only offered.
    in.flashMouseDown = [](int x, int y, int b) {
        g_scene.log.push_back("flashDown" + std::to_string(b) + "@" + std::to_string(x) + "," + std::to_string(y));
        return g_scene.flashTakes ? 1 : 0;
    };
    in.flashMouseUp = [](int x, int y, int b) {
        g_scene.log.push_back("flashUp" + std::to_string(b) + "@" + std::to_string(x) + "," + std::to_string(y));
    };
    in.flashMouseMove = [](int, int) {
        g_scene.log.push_back("flashMove");
        return g_scene.overMovie ? 1 : 0;
    };
    in.flashMouseWheel = [](int x, int y, int flags, int delta) {
        g_scene.log.push_back("flashWheel" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags) +
                              "," + std::to_string(delta));
        return g_scene.flashTakes ? 1 : 0;
    };
    in.worldExists = [] { return g_scene.world; };
    in.lobbyScreenExists = [] { return g_scene.lobbyScreen; };
    in.playerAimMode = [] { return g_scene.aim; };
    in.playerPointer = [](int x, int y) {
        g_scene.log.push_back("pointer" + std::to_string(x) + "," + std::to_string(y));
    };
    // std::to_string prints a float with six decimals, so a turn of 12 is logged as "12.000000".
    in.playerTurn = [](float h, float v) {
        g_scene.log.push_back("turn" + std::to_string(h) + "," + std::to_string(v));
        return true;
    };
    in.browserHasFocus = [] { return g_scene.browserFocus; };
    // Clears the flag besides logging, so browserHasFocus answers false from then on.
    in.browserDropFocus = [] {
        g_scene.browserFocus = false;
        g_scene.log.push_back("browserDrop");
    };
}

class InputCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppServices();
        ResetInputCallbackState();
        wnd::ResetMainWindowState();
        wnd::ClearAsyncKeyState();
        // Tests start with an active window because an inactive one changes the outcome: aim mode
        // no longer swallows the left click, and relative motion turns nobody.
        wnd::MainWindow().active = true;
        g_scene = Scene();
        queue_ = V3D_EventQueueCreate();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null queue.
        ASSERT_NE(queue_, nullptr);
        s_queue = queue_;
        InstallScene();
        Input().desktopQueue = [] { return s_queue; };
    }
    // s_queue is cleared as soon as the queue is destroyed, so the hook, still installed until the
    // reset below, cannot hand out a dangling pointer.
    void TearDown() override {
        V3D_EventQueueDestroy(queue_);
        s_queue = nullptr;
        // Frees the AppObject a test may have set; without one this deletes null, which does
        // nothing. It must come before the pointer is cleared, or the object would leak.
        delete GetAppObject();
        SetAppObject(nullptr);
        wnd::ClearAsyncKeyState();
        ResetAppServices();
    }
    // The records pushed since the last call.
    std::vector<V3DEVENT> Pushed() {
        std::vector<V3DEVENT> out;
        V3DEVENT e;
        // Popping empties the queue, so a later call starts from nothing. Records come out in the
        // order they were pushed, which the tests rely on when they index them.
        while (V3D_EventQueuePop(&e, queue_))
            out.push_back(e);
        return out;
    }
    // Static because the desktopQueue hook captures nothing and cannot reach the fixture's queue_.
    static inline V3DEVENTQUEUE* s_queue = nullptr;
    V3DEVENTQUEUE* queue_ = nullptr;
};

// One row of the key table. flash names the movies that must see the key, in order, and pushed
// says whether the desktop gets it too; the two are independent, since a key can reach both.
struct KeyCase {
    const char* name;
    bool uiMgr, textEntry, focusMovie, focusPaused, ctrlHeld, inputMovie, lobbyMovie;
    std::vector<std::string> flash;
    bool pushed;
};

class KeyRoutingTest : public InputCallbacksTest, public testrows::WithRow<KeyCase> {
public:
    // Sends one press and one release under the same conditions, so both must take the same route.
    void Run() {
        const KeyCase& c = GetParam();
        g_scene.uiMgr = c.uiMgr;
        g_scene.textEntry = c.textEntry;
        g_scene.focusMovie = c.focusMovie;
        g_scene.focusPaused = c.focusPaused;
        g_scene.inputMovie = c.inputMovie;
        g_scene.lobbyMovie = c.lobbyMovie;
        wnd::SetAsyncKeyState(wnd::VK_CONTROL, c.ctrlHeld);
        OnKeyDown('K', 0x25);
        OnKeyUp('K', 0x25);
        std::vector<std::string> expected;
        // All presses come before all releases. For {"input", "lobby"} the log must read
        // keyDown:input75, keyDown:lobby75, keyUp:input75, keyUp:lobby75, where 75 is 'K'.
        for (const std::string& movie : c.flash)
            expected.push_back("keyDown:" + movie + "75");
        for (const std::string& movie : c.flash)
            expected.push_back("keyUp:" + movie + "75");
        EXPECT_EQ(g_scene.log, expected);
        const std::vector<V3DEVENT> events = Pushed();
        if (!c.pushed) {
            EXPECT_TRUE(events.empty());
            return;
        }
        // Fatal on a wrong count, because both records are indexed below.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].words[V3D_EVENT_KIND], V3D_EVENT_KEY_DOWN);
        EXPECT_EQ(events[1].words[V3D_EVENT_KIND], V3D_EVENT_KEY_UP);
        // The callbacks' second argument, 0x25, does not appear in the record: VALUE2 stays 0.
        // VALUE3 holds the modifiers, 2 for Ctrl.
        for (const V3DEVENT& e : events) {
            EXPECT_EQ(e.words[V3D_EVENT_VALUE1], 'K');
            EXPECT_EQ(e.words[V3D_EVENT_VALUE2], 0);
            EXPECT_EQ(e.words[V3D_EVENT_VALUE3], c.ctrlHeld ? 2 : 0);
        }
    }
};

// The flags follow the field order of KeyCase. The focus movie keeps the key to itself unless it
// is paused, Ctrl is held or a text entry has the focus; the input movie shares it with the
// desktop; the lobby movie keeps it and needs no UI manager.
const KeyCase kKeyRoutingCases[] = {
    KeyCase{"NothingButTheDesktop", false, false, false, false, false, false, false, {}, true},
    KeyCase{"FocusMovieTakesTheKey", true, false, true, false, false, false, false, {"focus"}, false},
    KeyCase{"PausedFocusMovieIsSkipped", true, false, true, true, false, true, false, {}, true},
    KeyCase{"CtrlHeldKeyIsABinding", true, false, true, false, true, false, false, {}, true},
    KeyCase{"TextEntryFocusBypassesTheMovies", true, true, true, false, false, true, false, {}, true},
    KeyCase{"InputMovieSeesTheKeyAndSoDoesTheDesktop", true, false, false, false, false, true, false, {"input"}, true},
    KeyCase{"LobbyMovieTakesTheKey", false, false, false, false, false, false, true, {"lobby"}, false},
    KeyCase{"InputMovieThenLobbyMovie", true, false, false, false, false, true, true, {"input", "lobby"}, false},
    KeyCase{"NoUiManagerIgnoresItsMovies", false, false, true, false, false, true, false, {}, true}};

TEST(KeyRoutingTest, KeyGoesToTheRightMoviesAndQueue) {
    testrows::ForEachRow<KeyRoutingTest>(kKeyRoutingCases, testrows::kRowName);
}

// pushed covers the five messages of a row together: either all of them reach the desktop or none
// does.
struct PointerCase {
    const char* name;
    bool world, lobbyScreen, flashTakes;
    bool pushed;
};

class PointerRoutingTest : public InputCallbacksTest, public testrows::WithRow<PointerCase> {
public:
    void Run() {
        const PointerCase& c = GetParam();
        g_scene.world = c.world;
        g_scene.lobbyScreen = c.lobbyScreen;
        g_scene.flashTakes = c.flashTakes;
        // Moves are answered like presses and wheel turns, so a row describes a pointer that is
        // over a movie for all five messages or for none.
        g_scene.overMovie = c.flashTakes;
        // Each call has its own point, so a log line such as "flashUp1@11,21" tells which callback
        // produced it.
        OnButtonDown(1, 10, 20);
        OnButtonUp(1, 11, 21);
        OnDoubleClick(1, 12, 22);
        OnMouseMove(0, 13, 23);
        OnMouseWheel(0, 14, 24, 120);
        const size_t expectedPushes = c.pushed ? 5 : 0;
        EXPECT_EQ(Pushed().size(), expectedPushes);
        // Every event was offered to Flash first; the release only after a press that Flash took.
        std::vector<std::string> expected = {"flashDown1@10,20"};
        if (c.flashTakes)
            expected.push_back("flashUp1@11,21");
        // A double click reaches Flash through the press hook, with 15 where a plain press has the
        // button number 1.
        expected.push_back("flashDown15@12,22");
        // The player's pointer is updated before Flash is offered the move, and even when a movie
        // then takes it.
        if (c.world)
            expected.push_back("pointer13,23");
        expected.push_back("flashMove");
        expected.push_back("flashWheel14,24,0,120");
        EXPECT_EQ(g_scene.log, expected);
    }
};

// A movie's claim alone does not keep the messages from the desktop: the first row has flashTakes
// set and still pushes, because there is neither a world nor a lobby screen.
const PointerCase kPointerRoutingCases[] = {PointerCase{"LoginScreenClickReachesMovieAndGui", false, false, true, true},
                                            PointerCase{"WorldMovieConsumes", true, false, true, false},
                                            PointerCase{"LobbyScreenMovieConsumes", false, true, true, false},
                                            PointerCase{"NoMovieHitGoesToGui", true, false, false, true}};

TEST(PointerRoutingTest, FlashConsumesOnlyInTheWorldOrALobbyScreen) {
    testrows::ForEachRow<PointerRoutingTest>(kPointerRoutingCases, testrows::kRowName);
}

TEST_F(InputCallbacksTest, AimModeLeftClickIsAKeyBindingOnly) {
    // Static so that the captureless action can count in it, and set to 0 explicitly because a
    // static keeps its value if the test is repeated in one process.
    static int s_fired;
    s_fired = 0;
    KeyMap* keymap = KeyMap::Instance();
    ASSERT_NE(keymap, nullptr);
    keymap->RegisterAction(
        7001, "Aimed Ctrl Click", "Test", [] { ++s_fired; }, nullptr);
    // Key 1 is the left mouse button in the keymap, bound here together with Ctrl; the plain click
    // below must therefore not fire it.
    keymap->BindKey(7001, 1, kKeyModCtrl, false);

    g_scene.world = true;
    g_scene.aim = true;
    // Flash would take the press if it were offered, so the empty log below shows that aim mode
    // stops the click before Flash is asked.
    g_scene.flashTakes = true;
    OnButtonDown(0, 5, 5);  // no modifier: nothing at all
    OnButtonUp(0, 5, 5);
    EXPECT_EQ(s_fired, 0);
    wnd::SetAsyncKeyState(wnd::VK_CONTROL, true);
    OnButtonDown(0, 5, 5);
    OnButtonUp(0, 5, 5);
    OnDoubleClick(0, 5, 5);
    // Press, release and double click together fire the action once.
    EXPECT_EQ(s_fired, 1);
    EXPECT_TRUE(g_scene.log.empty());
    EXPECT_TRUE(Pushed().empty());

    // Other buttons and an inactive window take the normal road.
    wnd::SetAsyncKeyState(wnd::VK_CONTROL, false);
    g_scene.flashTakes = false;
    // Ctrl is up and aim mode still on: button 1 goes to Flash and then the desktop, and so does
    // button 0 once the window is inactive. Flash declines both, hence two records.
    OnButtonDown(1, 6, 6);
    wnd::MainWindow().active = false;
    OnButtonDown(0, 7, 7);
    EXPECT_EQ(g_scene.log, (std::vector<std::string>{"flashDown1@6,6", "flashDown0@7,7"}));
    EXPECT_EQ(Pushed().size(), 2u);
    delete keymap;
}

TEST_F(InputCallbacksTest, ReleaseAfterAFlashPressGoesToFlashOnceAndThenToTheGui) {
    g_scene.world = true;
    // A press outside the browser takes the focus from it before Flash is offered the click, so
    // "browserDrop" comes first in the log.
    g_scene.browserFocus = true;
    g_scene.flashTakes = true;
    OnButtonDown(0, 100, 100);
    EXPECT_TRUE(IsFlashPressed());
    g_scene.flashTakes = false;
    // Flash gets this release although it no longer claims the pointer: the remembered press
    // decides, not what lies under the point. Otherwise the movie's button would stay down.
    OnButtonUp(0, 900, 700);  // the pointer has left the movie
    EXPECT_FALSE(IsFlashPressed());
    OnButtonUp(0, 901, 701);  // no press pending: to the desktop
    EXPECT_EQ(g_scene.log, (std::vector<std::string>{"browserDrop", "flashDown0@100,100", "flashUp0@900,700"}));
    const std::vector<V3DEVENT> events = Pushed();
    // Flash took the press and the first release, so only the second release left a record.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].words[V3D_EVENT_KIND], V3D_EVENT_BUTTON_UP);

    // With the cursor hidden the release is not sent, but the press is forgotten.
    g_scene.flashTakes = true;
    OnButtonDown(0, 1, 1);
    wnd::MainWindow().cursorHidden = true;
    // Drops the line of the press itself, so the empty log below speaks for the release alone.
    g_scene.log.clear();
    OnButtonUp(0, 1, 1);
    EXPECT_FALSE(IsFlashPressed());
    EXPECT_TRUE(g_scene.log.empty());
}

TEST_F(InputCallbacksTest, PushedRecordsCarryTheirWords) {
    // Indexed by the callbacks' button number. The first two are swapped for the GUI: button 0 is
    // sent as 1 and button 1 as 0; the others keep their number.
    static const int kGuiCodes[] = {1, 0, 2, 3, 4};
    for (int button = 0; button < 5; ++button) {
        OnButtonDown(button, 30 + button, 40);
        const std::vector<V3DEVENT> events = Pushed();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].words[V3D_EVENT_KIND], V3D_EVENT_BUTTON_DOWN);
        EXPECT_EQ(events[0].words[V3D_EVENT_VALUE1], 30 + button);
        EXPECT_EQ(events[0].words[V3D_EVENT_VALUE2], 40);
        EXPECT_EQ(events[0].words[V3D_EVENT_VALUE4], kGuiCodes[button]) << "button " << button;
        OnButtonUp(button, 0, 0);
        // Throws away the release record, so the next round again finds exactly one.
        Pushed();
    }
    OnDoubleClick(0, 1, 2);
    OnDoubleClick(1, 1, 2);
    wnd::SetAsyncKeyState(wnd::VK_SHIFT, true);
    OnCharacter(0, 0xE9);
    // Puts the client area at (200, 100) on the screen. The wheel message carries screen
    // coordinates, so (250, 90) becomes (50, -10); the negative y must survive as a signed value.
    wnd::MainWindow().render.clientOrigin = [](int* x, int* y) {
        *x = 200;
        *y = 100;
    };
    OnMouseWheel(wnd::MK_SHIFT, 250, 90, -120);
    const std::vector<V3DEVENT> events = Pushed();
    // Two double clicks, one character and one wheel turn, read below in that order.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].words[V3D_EVENT_KIND], V3D_EVENT_DOUBLE_CLICK);
    EXPECT_EQ(events[0].words[V3D_EVENT_VALUE4], 1);
    EXPECT_EQ(events[1].words[V3D_EVENT_VALUE4], 0);
    EXPECT_EQ(events[2].words[V3D_EVENT_KIND], V3D_EVENT_CHAR);
    EXPECT_EQ(events[2].words[V3D_EVENT_VALUE1], 0);
    EXPECT_EQ(events[2].words[V3D_EVENT_VALUE2], 0xE9);
    EXPECT_EQ(events[2].words[V3D_EVENT_VALUE3], 4);
    EXPECT_EQ(events[3].words[V3D_EVENT_KIND], V3D_EVENT_WHEEL);
    EXPECT_EQ(events[3].words[V3D_EVENT_VALUE1], 50);  // client coordinates
    EXPECT_EQ(events[3].words[V3D_EVENT_VALUE2], -10);
    EXPECT_EQ(events[3].words[V3D_EVENT_VALUE3], -120);  // sign-extended
    EXPECT_EQ(events[3].words[V3D_EVENT_VALUE4], static_cast<intptr_t>(wnd::MK_SHIFT));
    EXPECT_EQ(g_scene.log.back(), "flashWheel50,-10,4,-120");

    // Without a desktop the records are dropped.
    Input().desktopQueue = nullptr;
    // The hook itself is null here, not its answer. Pushed() pops from queue_ directly, so it can
    // still show that nothing arrived.
    OnKeyDown('A', 0);
    EXPECT_TRUE(Pushed().empty());
}

TEST_F(InputCallbacksTest, CloseRequestQuitsOrAsksButIgnoresAltF4) {
    static int s_exits;
    s_exits = 0;
    Shell().actionExitToDesktop = [] { ++s_exits; };
    // No application object (or no UI manager): quit at once.
    EXPECT_EQ(OnCloseRequest(), 0);
    EXPECT_TRUE(wnd::MainWindow().quit);
    // Cleared so that the last check can tell whether one of the later requests set it again.
    wnd::MainWindow().quit = false;

    // TearDown deletes this object.
    SetAppObject(new AppObject);
    g_scene.uiMgr = true;
    wnd::SetAsyncKeyState(wnd::VK_MENU, true);
    EXPECT_EQ(OnCloseRequest(), 0);  // Alt+F4
    EXPECT_EQ(s_exits, 0);
    wnd::SetAsyncKeyState(wnd::VK_SHIFT, true);
    OnCloseRequest();  // Alt+Shift is not exactly Alt
    wnd::ClearAsyncKeyState();
    OnCloseRequest();  // the close box
    // Alt with Shift and the plain close box each asked once; Alt alone did not.
    EXPECT_EQ(s_exits, 2);
    EXPECT_FALSE(wnd::MainWindow().quit);
}

TEST_F(InputCallbacksTest, RelativeMotionTurnsThePlayerByTheMouseLookScale) {
    AppObject* app = new AppObject;
    SetAppObject(app);
    OnRelativeMotion(10, 15, 0);  // no world: nothing
    g_scene.world = true;
    // The third argument is 120 here, yet without x or y motion there is no turn.
    OnRelativeMotion(0, 0, 120);  // no motion: nothing
    OnRelativeMotion(10, 15, 0);
    // INVERTY as the settings file stores it.
    const uint32_t savedWordB = g_settingsWordB;
    g_settingsWordB |= kWordB_InvertY;
    // Lowers only the horizontal sensitivity from 6 to 5, so the second turn shows the x scale
    // changing while the y scale keeps its size and merely flips its sign.
    app->sensitivityX = 5;
    OnRelativeMotion(-3, 15, 0);
    // An inactive window ignores motion, so this call adds no third turn to the log.
    wnd::MainWindow().active = false;
    OnRelativeMotion(1, 1, 0);
    g_settingsWordB = savedWordB;
    // 6 / 5 * 10 = 12, 6 / 15 * 15 = 6; then 5 / 5 * -3 = -3 and -(6 / 15 * 15) = -6.
    EXPECT_EQ(g_scene.log, (std::vector<std::string>{"turn12.000000,6.000000", "turn-3.000000,-6.000000"}));
}

}  // namespace
