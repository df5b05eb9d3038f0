// The desktop's root handler in the world: keys no window takes run their bindings (Esc's start menu once per
// release, a target cleared first), presses and releases over the world's view set the click flags and the
// right-press time that mouse-look reads, a mouse-look release puts the cursor back, the wheel runs its bindings,
// and popup-menu choices reach only the owners their kind allows; presses, moves and releases on an in-world movie
// screen within reach go to its movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/desktop_local.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/tests/world_ui_fixture.h"
#include "app/world_screens.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "game/entities/pointer_targeting.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "platform/os/temp_dir.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "render/flash/v3d_flash.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/v3d_format.h"
#include "scene/v3d_scene.h"

namespace {

std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}

// Test actions bound to keys and mouse codes.
enum : int32_t { kActW = 1, kActDelete, kActEsc, kActLeft, kActRight, kActMiddle, kActWheelUp, kActWheelDown };

struct Bound {
    int32_t action;
    uint16_t key;
    ActionHandlerFn handler;
};
const Bound kBindings[] = {
    {kActW, 'W', [] { Ran().push_back("W"); }},
    {kActDelete, 0x2E, [] { Ran().push_back("Delete"); }},
    {kActEsc, wnd::VK_ESCAPE, [] { Ran().push_back("Esc"); }},
    {kActLeft, 1, [] { Ran().push_back("left"); }},
    {kActRight, 2, [] { Ran().push_back("right"); }},
    {kActMiddle, 4, [] { Ran().push_back("middle"); }},
    {kActWheelUp, 0x102, [] { Ran().push_back("wheel up"); }},
    {kActWheelDown, 0x103, [] { Ran().push_back("wheel down"); }},
};

struct Probe {
    bool mouseLook = false;
    bool allowed = true;
    int startX = 0, startY = 0;
    int startMenus = 0;
    int targetsCleared = 0;
    std::vector<std::pair<intptr_t, int32_t>> choices;
};
Probe g_probe;

class DesktopWorldTest : public worldtest::WorldUiTest {
protected:
    void SetUp() override {
        worldtest::WorldUiTest::SetUp();
        g_probe = Probe{};
        Ran().clear();
        ResetDesktopWorldState();
        keys_ = new KeyMap();
        for (const Bound& b : kBindings) {
            keys_->RegisterAction(b.action, "Test" + std::to_string(b.action), "Test", b.handler, nullptr);
            keys_->BindKey(b.action, b.key, 0, true);
        }
        CameraLink().mouseLook = [] { return g_probe.mouseLook; };
        CameraLink().mouseLookAllowed = [] { return g_probe.allowed; };
        CameraLink().setMouseLook = [](bool on) { g_probe.mouseLook = on; };
        CameraLink().mouseLookStart = [](int* x, int* y) { *x = g_probe.startX, *y = g_probe.startY; };
        WorldUiLink().setTarget = [](SceneInstance* target) {
            g_probe.targetsCleared += target == nullptr;
            if (TheGameWorld())
                TheGameWorld()->target = target;
        };
        DesktopWorld().openStartMenu = [] { ++g_probe.startMenus; };
        LoginFlow().session.online = true;
        ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
        LoginFlow().gameState = 11;
        world_ = TheGameWorld();
        ASSERT_NE(world_, nullptr);
        ASSERT_TRUE(FindViewPoint());
    }
    void TearDown() override {
        DesktopWorld() = DesktopWorldLinks{};
        delete keys_;
        g_gameTimeMs = 0;
        worldtest::WorldUiTest::TearDown();
    }

    // A desktop point over the world's own view (no window above it).
    bool FindViewPoint() {
        for (int y = 5; y < 600; y += 10)
            for (int x = 5; x < 800; x += 10)
                if (Desktop::FindGlyphAt(desktop_, x, y) == world_->root) {
                    viewX_ = x, viewY_ = y;
                    return true;
                }
        return false;
    }
    int Send(int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0,
             intptr_t a5 = 0) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1, a2, a3, a4, a5);
        return OnDesktopEvent(desktop_, &m);
    }
    int Key(int key) { return Send(GM_KEY_DOWN, key); }
    int Button(int code, int button) { return Send(code, viewX_, viewY_, 0, 0, 0, button); }

    KeyMap* keys_ = nullptr;
    GameWorld* world_ = nullptr;
    int viewX_ = 0, viewY_ = 0;
};

TEST_F(DesktopWorldTest, KeysRunTheirBindingsAndEscOpensTheStartMenuOncePerRelease) {
    EXPECT_EQ(Key('W'), 1);
    EXPECT_EQ(Key(wnd::VK_SHIFT), 1);
    EXPECT_EQ(Key(wnd::VK_CONTROL), 1);
    EXPECT_EQ(Key(0x2E), 1);
    EXPECT_EQ(Ran(), (std::vector<std::string>{"W", "Delete"}));

    // Esc with a target clears it and does not open the menu; then the menu opens once until Esc is released.
    SceneInstance* someone = static_cast<SceneInstance*>(worldtest::Player());
    world_->target = someone;
    EXPECT_EQ(Key(wnd::VK_ESCAPE), 1);
    EXPECT_EQ(g_probe.targetsCleared, 1);
    EXPECT_EQ(g_probe.startMenus, 0);
    Send(GM_KEY_UP, wnd::VK_ESCAPE);
    EXPECT_EQ(Key(wnd::VK_ESCAPE), 1);
    EXPECT_EQ(Key(wnd::VK_ESCAPE), 1);
    EXPECT_EQ(g_probe.startMenus, 1);
    Send(GM_KEY_UP, wnd::VK_ESCAPE);
    Key(wnd::VK_ESCAPE);
    EXPECT_EQ(g_probe.startMenus, 2);
    EXPECT_EQ(Ran(), (std::vector<std::string>{"W", "Delete", "Esc", "Esc", "Esc", "Esc"}));

    // Before the world's first state nothing is bound.
    LoginFlow().gameState = 0;
    Ran().clear();
    Key('W');
    EXPECT_TRUE(Ran().empty());
}

TEST_F(DesktopWorldTest, ClicksOnTheViewSetTheFlagsAndMouseLookPutsTheCursorBack) {
    g_gameTimeMs = 10000;
    EXPECT_EQ(Button(GM_BUTTON_DOWN, 1), 1);
    EXPECT_EQ(world_->frame.inputFlags, kInputLeftPress);
    Button(GM_BUTTON_UP, 1);
    Send(GM_DOUBLE_CLICK, viewX_, viewY_);
    EXPECT_EQ(world_->frame.inputFlags, kInputLeftPress | kInputLeftRelease | kInputDoubleClick);

    // A right press notes the time; a move 101 ms later makes it a drag (1.0); a release without mouse-look
    // sets the right-release flag.
    world_->frame.inputFlags = 0;
    Button(GM_BUTTON_DOWN, 0);
    EXPECT_EQ(world_->frame.rightPressTime, 10000.0f);
    g_gameTimeMs = 10100;
    Send(GM_POINTER_MOVE, viewX_, viewY_);
    EXPECT_EQ(world_->frame.rightPressTime, 10000.0f);
    g_gameTimeMs = 10101;
    Send(GM_POINTER_MOVE, viewX_, viewY_);
    EXPECT_EQ(world_->frame.rightPressTime, 1.0f);
    Button(GM_BUTTON_UP, 0);
    EXPECT_EQ(world_->frame.inputFlags, kInputRightRelease);
    EXPECT_EQ(world_->frame.rightPressTime, -1.0f);

    // In mouse-look a release within 2000 ms puts the cursor where mouse-look began and ends it, consuming the
    // release; no press time is noted while mouse-look is on or the mode does not allow it.
    world_->frame.inputFlags = 0;
    g_probe.mouseLook = true;
    g_probe.startX = 123, g_probe.startY = 45;
    Button(GM_BUTTON_DOWN, 0);
    EXPECT_EQ(world_->frame.rightPressTime, -1.0f);
    world_->frame.rightPressTime = 10000;
    g_gameTimeMs = 11999;
    wnd::SetCursorPosition(0, 0);
    EXPECT_EQ(Button(GM_BUTTON_UP, 0), 1);
    EXPECT_FALSE(g_probe.mouseLook);
    EXPECT_EQ(world_->frame.inputFlags, 0);
    int x = -1, y = -1;
    wnd::GetCursorPosition(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    g_probe.allowed = false;
    Button(GM_BUTTON_DOWN, 0);
    EXPECT_EQ(world_->frame.rightPressTime, -1.0f);

    EXPECT_EQ(Ran(), (std::vector<std::string>{"left", "right", "right", "right"}));
}

TEST_F(DesktopWorldTest, TheWheelRunsItsBindingPerNotchButNotInOverheadOrFixedModes) {
    struct Row {
        int mode;
        int delta;
        std::vector<std::string> ran;
    };
    const Row rows[] = {
        {1, 240, {"wheel up", "wheel up"}},
        {1, -120, {"wheel down"}},
        {1, 60, {}},
        {5, 240, {}},
        {6, -240, {}},
    };
    static int mode = 1;
    CameraLink().mode = [] { return mode; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode * 1000 + row.delta);
        Ran().clear();
        mode = row.mode;
        Send(GM_WHEEL, viewX_, viewY_, row.delta);
        EXPECT_EQ(Ran(), row.ran);
    }
}

TEST_F(DesktopWorldTest, PopupChoicesReachOnlyTheOwnersTheirKindAllows) {
    struct Row {
        int32_t kind;
        int32_t choice;
        bool reaches;
        int result;  // -1: the desktop's class handler decides
    };
    const Row rows[] = {
        {17, 1030, true, -1}, {17, 1031, false, -1}, {23, 1069, true, -1}, {23, 1070, false, -1},
        {21, 0, true, 0},     {21, 5, false, 0},     {22, 7, true, 0},     {0, 9, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind * 10000 + row.choice);
        g_probe.choices.clear();
        DesktopWorld().popupChoice[row.kind] = [](intptr_t target, int32_t choice) {
            g_probe.choices.push_back({target, choice});
            return true;
        };
        Glyph* menu = OpenPopupMenu(row.kind, 77);
        ASSERT_NE(menu, nullptr);
        Glyph* text = Glyph::Create(String::GetClassId(), nullptr);
        AddPopupMenuItem(text, row.choice, 0, menu);
        const int result = Send(GM_MENU_CHOSEN, reinterpret_cast<intptr_t>(menu), 0);
        if (row.result >= 0) {
            EXPECT_EQ(result, row.result);
        }
        if (row.reaches) {
            EXPECT_EQ(g_probe.choices, (std::vector<std::pair<intptr_t, int32_t>>{{77, row.choice}}));
        } else {
            EXPECT_TRUE(g_probe.choices.empty());
        }
        ClosePopupMenu(false);
        if (PopupMenu::IsKeptKind(row.kind))
            Glyph::Free(menu);
        DesktopWorld().popupChoice[row.kind] = nullptr;
    }
}

// A row of a popup's sub-menu, chosen with the pointer as a player does: the pointer on the popup's item opens the
// sub-menu, then jumps onto a row of it in one move (a real pointer gives no event in between), and a press and
// release there choose that row, which reaches the popup kind's owner.
TEST_F(DesktopWorldTest, ARowOfAPopupsSubMenuIsChosenWhereThePointerLands) {
    constexpr int32_t kKind = 11;
    DesktopWorld().popupChoice[kKind] = [](intptr_t target, int32_t choice) {
        g_probe.choices.push_back({target, choice});
        return true;
    };
    Glyph::SetHandlerOverride(desktop_, OnDesktopEvent);
    Glyph* menu = OpenPopupMenu(kKind, 77);
    ASSERT_NE(menu, nullptr);
    AddPopupMenuItem(String::CreateWithText("plain"), 1, 0, menu);
    Glyph* opener = AddPopupMenuItem(String::CreateWithText("more"), 2, 0, menu);
    Glyph* sub = CreatePopupMenu(kKind, 77);
    AddPopupMenuItem(String::CreateWithText("first"), 21, 0, sub);
    AddPopupMenuItem(String::CreateWithText("second"), 22, 0, sub);
    MenuItem::SetSubmenu(opener, sub);
    Menu::LayoutTree(menu);
    ShowPopupMenu(100, 100, nullptr);
    Desktop::ProcessEvents();
    auto at = [&](int code, const Glyph* g) {
        GlyphMessage m = MakeMessage(code, 0, g->absX + g->width / 2, g->absY + g->height / 2, 0, 0, 0, 1);
        Desktop::PostEvent(desktop_, &m);
        Desktop::ProcessEvents();
    };
    at(GM_POINTER_MOVE, opener);
    ASSERT_TRUE(sub->flags & GF_SHOWN) << "the item's sub-menu opens beside it";
    Glyph* second = Menu::GetItem(sub, 1);
    at(GM_POINTER_MOVE, second);
    EXPECT_EQ(Menu::GetHoverIndex(sub), 1) << "the row under the pointer is highlighted";
    at(GM_BUTTON_DOWN, second);
    at(GM_BUTTON_UP, second);
    EXPECT_EQ(g_probe.choices, (std::vector<std::pair<intptr_t, int32_t>>{{77, 22}}));
    Glyph::SetHandlerOverride(desktop_, nullptr);
    ClosePopupMenu(false);
}

// The movie of an in-world screen: a provider that records its pointer input.
std::vector<std::string>& ScreenInput() {
    static std::vector<std::string> input;
    return input;
}
intptr_t ScreenCreate(FlashMovie*, void*) {
    return 1;
}
void ScreenMessage(FlashMovie*, intptr_t, int message, int a, int b, int c, int) {
    if (message <= FLASH_MSG_MOUSE_UP)
        ScreenInput().push_back(std::to_string(message) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                                std::to_string(c));
}

TEST_F(DesktopWorldTest, PressesMovesAndReleasesOnAScreenWithinReachGoToItsMovie) {
    ScreenInput().clear();
    // The material library's shared lists, as the program's start-up makes them.
    const bool globals = V3D_MatLib_GetFlashList() == nullptr;
    if (globals)
        V3D_MatLib_GlobalsInit();
    V3D_FlashInit(nullptr);
    V3D_FlashRegisterProvider("screen", ScreenCreate, nullptr, nullptr, nullptr, ScreenMessage);
    V3D_FlashInstallMaterialOwners(1);
    os::TempDir dir("zx_world_screen");
    dir.Write("screen.kxm", "FLASH screen {\n  FILE screen\n  SIZE (200,100)\n}\n");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    char error[256] = {};
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DMATLIB* lib =
        V3D_MatLib_Parse("screen.kxm", nullptr, nullptr, error, sizeof error, argb, argb, argb, argb, nullptr);
    VF_PopPath();
    ASSERT_NE(lib, nullptr) << error;
    auto* movie = static_cast<FlashMovie*>(lib->flashMovies->head->data);
    V3D_MatLib_ControlFlash(lib, 0, nullptr);  // within the distance control's range: running

    // The scene's last pick at the view point: a surface drawn by the movie's texture, a quarter across and half
    // down it.
    V3DMATERIAL surface{};
    surface.flags = V3D_MAT_FLASH;
    surface.texture = V3D_FlashGetTexture(movie);
    ASSERT_NE(surface.texture, nullptr);
    ASSERT_EQ(V3D_MatLib_FindFlashByTexture(surface.texture), movie);
    V3DPICKRECORD& pick = world_->scene->pick;
    pick.hitObject = &surface;
    pick.x = viewX_, pick.y = viewY_;
    pick.words[1] = intptr_t(&surface);
    pick.floats[3] = 0.25f, pick.floats[4] = 0.5f;
    RegisterWorldScreens();

    // Within 300 units the movie takes the press (no left binding runs), the move and the release.
    WorldUiLink().setHoverDistance(250.0f);
    EXPECT_EQ(Button(GM_BUTTON_DOWN, 1), 1);
    Send(GM_POINTER_MOVE, viewX_, viewY_);
    Button(GM_BUTTON_UP, 1);
    EXPECT_EQ(ScreenInput(), (std::vector<std::string>{"1 0 50 50", "0 0 50 50", "2 0 50 50"}));
    EXPECT_TRUE(Ran().empty());
    // Farther, the press is the world's; a pick made at another point is not the pointer's surface.
    ScreenInput().clear();
    WorldUiLink().setHoverDistance(301.0f);
    Button(GM_BUTTON_DOWN, 1);
    WorldUiLink().setHoverDistance(250.0f);
    pick.x += 10;
    Button(GM_BUTTON_DOWN, 1);
    Send(GM_POINTER_MOVE, viewX_, viewY_);
    EXPECT_TRUE(ScreenInput().empty());
    EXPECT_EQ(Ran(), (std::vector<std::string>{"left", "left"}));

    V3D_MatLib_Free(lib);
    V3D_FlashInstallMaterialOwners(0);
    V3D_FlashShutdown();
    if (globals)
        V3D_MatLib_GlobalsShutdown();
}

// A key pressed and released between two frames (the backend records both before the frame reads the keys) counts
// as held for that frame, unless its press went to a text field: letters typed into the chat line and sent with
// Enter in one slow frame (the field has lost the keyboard when the keys are read) are no walk, while the same tap
// with no field focused is one.
TEST_F(DesktopWorldTest, AKeyTypedIntoATextFieldIsNoMovementKeyOfItsFrame) {
    struct Case {
        const char* name;
        bool typedIntoAField;
        bool held;
    } const cases[] = {{"typed into the chat line", true, false}, {"tapped in the world", false, true}};
    static bool fieldFocused = false;
    const auto saved = Services().isTextInputFocused;
    Services().isTextInputFocused = [] { return fieldFocused; };
    keys_->BindUser(kActW, 'W', 0);  // the binding the held test reads (the player's own)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd::EndKeyFrame();
        wnd::SetAsyncKeyState('W', true);
        wnd::SetAsyncKeyState('W', false);
        fieldFocused = c.typedIntoAField;
        Key('W');
        fieldFocused = false;  // the line was sent: the field lets the keyboard go
        EXPECT_EQ(keys_->IsActionHeld(kActW, false), c.held);
        EXPECT_EQ(keys_->ActionHeldSeconds(kActW, false, 0.4) > 0, c.held);
    }
    Services().isTextInputFocused = saved;
    wnd::EndKeyFrame();
}

// Esc as a player presses it (posted to the desktop's queue) with a window open: a window that closes on Esc closes,
// wherever the keyboard focus is, and nothing else runs; the next Esc, with nothing left to close, opens the start
// menu and runs the Esc binding. A window that does not close on Esc stays, and the first Esc opens the menu.
enum class EscFocus { kInWindow, kNowhere, kOtherWindow };
struct EscCase {
    const char* name;
    bool closesOnEsc;
    EscFocus focus;
};
class DesktopEscTest : public DesktopWorldTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(DesktopEscTest, EscClosesTheWindowAndOnlyThen) {
    const EscCase& c = GetParam();
    Glyph::SetHandlerOverride(desktop_, OnDesktopEvent);
    GameWindow* other = c.focus == EscFocus::kOtherWindow ? Build(GWF_TITLED, 500, 400, 120, 60, "Other") : nullptr;
    GameWindow* window =
        Build(GWF_CLOSE | GWF_TITLED | (c.closesOnEsc ? uint32_t{GWF_ESCAPE_HIDES} : 0u), 100, 100, 200, 150, "Inbox");
    Desktop::SetFocus(desktop_, c.focus == EscFocus::kInWindow      ? window->glyph
                                : c.focus == EscFocus::kOtherWindow ? other->glyph
                                                                    : nullptr);
    auto esc = [this] {
        Post(GM_KEY_DOWN, wnd::VK_ESCAPE);
        Post(GM_KEY_UP, wnd::VK_ESCAPE);
        Desktop::ProcessEvents();
    };
    esc();
    EXPECT_EQ(GameWindow::IsVisible(window), !c.closesOnEsc);
    EXPECT_EQ(g_probe.startMenus, c.closesOnEsc ? 0 : 1);
    EXPECT_EQ(Ran(), c.closesOnEsc ? std::vector<std::string>{} : std::vector<std::string>{"Esc"});
    if (!c.closesOnEsc)
        return;
    esc();
    EXPECT_EQ(g_probe.startMenus, 1);
    EXPECT_EQ(Ran(), std::vector<std::string>{"Esc"});
    if (other) {
        EXPECT_TRUE(GameWindow::IsVisible(other));
    }
}

INSTANTIATE_TEST_SUITE_P(Focus, DesktopEscTest,
                         ::testing::Values(EscCase{"FocusInTheWindow", true, EscFocus::kInWindow},
                                           EscCase{"FocusNowhere", true, EscFocus::kNowhere},
                                           EscCase{"FocusInAnotherWindow", true, EscFocus::kOtherWindow},
                                           EscCase{"WindowWithoutEscClose", false, EscFocus::kInWindow}),
                         [](const ::testing::TestParamInfo<EscCase>& info) { return info.param.name; });

}  // namespace
