// A whole window driven only by input posted to the main window: the headless window backend hands the window
// messages to the shell's input callbacks, which queue them for the desktop; each frame drains the queue and draws
// on the recording device, on a stepped clock. The window holds a password SLEdit, an MLEdit and a Button.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/gui_shell.h"
#include "app/input_callbacks.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "gui/clipboard.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/windows/window_services.h"
#include "platform/window/clipboard.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

namespace {

constexpr int kVkShift = 16, kVkControl = 17, kVkHome = 36;

class EditWindowTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        ResetAppServices();
        ResetInputCallbackState();
        window_ = wtest::OpenHeadlessMainWindow(800, 600);
        ASSERT_NE(window_, nullptr);
        InstallShellWindowCallbacks();
        InstallGuiShellHooks();
        MakeDesktop();
    }
    void TearDown() override {
        wtest::SkinTest::TearDown();
        wtest::CloseHeadlessMainWindow(window_);
        ResetAppServices();
        ResetInputCallbackState();
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        Dialog::SetFrameFunction(nullptr);
        Services() = WindowServices{};
        // Nothing this window left in the platform queue reaches the next test.
        wnd::Message m;
        while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
        }
    }

    // Window messages to the main window, then one frame of the client.
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
        wnd::PostMessage(window_, message, wParam, lParam);
    }
    static intptr_t Point(int x, int y) { return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
    void Step(uint32_t ms = 16) {
        wnd::PumpMessages(1000);
        Frame(ms);
    }
    void Click(int x, int y) {
        Post(wnd::WM_MOUSEMOVE, 0, Point(x, y));
        Post(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(x, y));
        Step();
        Post(wnd::WM_LBUTTONUP, 0, Point(x, y));
        Step();
    }
    void Type(const char* text) {
        for (const char* c = text; *c; ++c)
            Post(wnd::WM_CHAR, uint8_t(*c));
        Step();
    }
    void KeyDown(int vk) { Post(wnd::WM_KEYDOWN, uintptr_t(vk)); }
    void KeyUp(int vk) { Post(wnd::WM_KEYUP, uintptr_t(vk), intptr_t(0xC0000000u)); }
    void CtrlKey(char key) {
        KeyDown(kVkControl);
        KeyDown(key);
        KeyUp(key);
        KeyUp(kVkControl);
        Step();
    }
    static bool ClipboardEmpty() {
        const uint32_t formats[] = {wnd::CF_TEXT, wnd::CF_OEMTEXT, wnd::CF_DSPTEXT, Clipboard::GetLineFormat(),
                                    Clipboard::GetBlockFormat()};
        for (uint32_t f : formats)
            if (wnd::IsClipboardFormatAvailable(f))
                return false;
        return true;
    }

    wnd::WindowHandle window_{};
};

TEST_F(EditWindowTest, AWindowOfEditsAndAButtonDrivenByPostedInput) {
    AddFrame("btnup", 4, 4);
    AddFrame("btndn", 4, 4);
    // The owner above the window sees what bubbles out of it.
    Glyph* owner = Make(desktop_, 0, 0, 800, 600);
    Glyph* window = New(WindowClassId, owner, 100, 100, 320, 260);
    Glyph* client = Window::GetClient(window);
    ASSERT_NE(client, nullptr);
    int32_t cx = 0, cy = 0;
    Glyph::GetPosition(client, &cx, &cy);
    const int32_t ox = 100 + cx, oy = 100 + cy;  // the client's screen corner

    Glyph* password = New(SLEditClassId, client, 10, 10, 200, 20);
    Glyph* pwEdit = MLEdit::GetEdit(password);
    Edit::SetPassword(pwEdit);
    Glyph* notes = New(MLEditClassId, client, 10, 40, 200, 60);
    Glyph* notesEdit = MLEdit::GetEdit(notes);
    Glyph* button = New(ButtonClassId, client, 10, 120, 80, 24);
    Glyph::SetSkin(button, skin_);
    Step();

    // A click focuses the password field.
    Click(ox + 15, oy + 15);
    ASSERT_EQ(Desktop::GetFocus(desktop_), pwEdit);

    // Each typed character is drawn as one "*"; the one-pixel caret stands after the last.
    Type("abc");
    EXPECT_STREQ(String::GetText(Edit::GetLine(pwEdit, 0)), "abc");
    EXPECT_TRUE(String::IsPassword(Edit::GetLine(pwEdit, 0)));
    // Masked characters advance by the width of "*" plus 4; quads are drawn at pixel centres (x - 0.5).
    const int32_t pitch = V3D_GetStringWidth("*", DefaultFace()) + 4;
    const int32_t left = pwEdit->absX + pwEdit->scrollX;
    Edit::ShowCaret(pwEdit);
    Drawn();
    Step(0);
    const std::vector<V3DTLVERTEX> v = Drawn();
    auto drawnAt = [&](float x, float width) {
        bool l = false, r = false;
        for (const V3DTLVERTEX& p : v) {
            l |= p.diffuse == 0xFF000000u && p.x == x - 0.5f;
            r |= p.diffuse == 0xFF000000u && p.x == x + width - 0.5f;
        }
        return l && r;
    };
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(drawnAt(float(left + k * pitch), 0.0f)) << "star " << k;
    // Three characters, three stars: the fourth place holds only the caret, one pixel wide.
    EXPECT_EQ(String::GetTextWidth(Edit::GetLine(pwEdit, 0)), 3 * pitch);
    EXPECT_TRUE(drawnAt(float(left + 3 * pitch), 1.0f)) << "the caret";

    // Ctrl+C and Ctrl+X leave the clipboard empty, even of what it held before.
    Clipboard::Open();
    Clipboard::SetData("old", 4, wnd::CF_TEXT);
    Clipboard::Close();
    KeyDown(kVkShift);
    KeyDown(kVkHome);
    KeyUp(kVkShift);
    Step();
    CtrlKey('C');
    EXPECT_TRUE(ClipboardEmpty());
    KeyDown(kVkShift);
    KeyDown(kVkHome);
    KeyUp(kVkShift);
    Step();
    CtrlKey('X');
    EXPECT_TRUE(ClipboardEmpty());

    // Enter reaches the owner as message 48.
    Type("pw");
    guitest::Sends().clear();
    Type("\r");
    auto submits = guitest::SentOf(owner, GM_SUBMIT);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].args[0], GlyphArg(pwEdit));

    // Lines typed into the MLEdit bring its vertical bar, with the thumb where its value says.
    Click(ox + 15, oy + 45);
    ASSERT_EQ(Desktop::GetFocus(desktop_), notesEdit);
    Type("one\rtwo\rthree\rfour\rfive\rsix\rseven");
    EXPECT_EQ(Edit::GetLineCount(notesEdit), 7);
    Glyph* bar = ViewCtrl::GetVScrollBar(notes);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    EXPECT_TRUE(Glyph::TestFlag(bar, GF_SHOWN));
    const ScrollBarData* bd = ScrollBar::Data(bar);
    int32_t sx = 0, sy = 0;
    View::GetScrollPos(notesEdit, &sx, &sy);
    EXPECT_LT(sy, 0) << "the caret line was scrolled into view";
    const int32_t track = ScrollBar::GetTrackLength(bar);
    const int32_t expectThumb = std::clamp(int32_t((double(bd->value) - bd->minimum) / (double(bd->scale) * bd->step)),
                                           0, std::max(track - bd->thumb->height, 0));
    EXPECT_EQ(bd->thumb->y, expectThumb);
    EXPECT_GT(bd->thumb->y, 0);

    // A click on the Button draws it from the "btndn" pieces, then from "btnup", and delivers one message 50.
    guitest::Sends().clear();
    auto drawnWith = [&](const char* prefix) {
        int n = 0;
        for (const std::string& name : DrawnBitmaps())
            n += name.rfind(prefix, 0) == 0;
        return n;
    };
    const int bx = ox + 30, by = oy + 130;
    Post(wnd::WM_MOUSEMOVE, 0, Point(bx, by));
    Post(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(bx, by));
    Drawn();
    Step();
    EXPECT_EQ(drawnWith("btndn"), 8);
    EXPECT_EQ(drawnWith("btnup"), 0);
    Post(wnd::WM_LBUTTONUP, 0, Point(bx, by));
    Step();
    EXPECT_EQ(drawnWith("btnup"), 8);
    EXPECT_EQ(drawnWith("btndn"), 0);
    auto clicks = guitest::SentOf(owner, GM_CLICKED);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].args[0], GlyphArg(button));
}

// The polled action keys answer only while the keys are the player's: a movement letter typed into an edit does not
// move the player, and neither do keys while the window is inactive, the key editor waits for a key, or the browser
// or a HUD movie holds the keyboard. Keys outside the printable codes (a mouse button) still count while typing.
TEST_F(EditWindowTest, HeldActionKeysStopWhileTheKeyboardBelongsToSomethingElse) {
    constexpr int kForward = 1, kSecond = 2, kVkW = 'W', kVkRButton = 2;
    KeyMap* keys = KeyMap::Instance();
    keys->BindUser(kForward, kVkW, 0);
    keys->BindUser(kSecond, kVkRButton, 0);
    AppObject app{};
    SetAppObject(&app);
    static bool s_browser = false, s_movie = false;
    Input().browserHasFocus = [] { return s_browser; };
    Input().focusMovie = []() -> void* { return s_movie ? &s_movie : nullptr; };

    Glyph* window = New(WindowClassId, desktop_, 100, 100, 320, 200);
    Glyph* client = Window::GetClient(window);
    int32_t cx = 0, cy = 0;
    Glyph::GetPosition(client, &cx, &cy);
    Glyph* line = New(SLEditClassId, client, 10, 10, 200, 20);
    Step();

    using Self = std::remove_pointer_t<decltype(this)>;
    struct Case {
        const char* name;
        void (*enter)(Self* t, int x, int y);
        void (*leave)(Self* t, int x, int y);
        bool forward;  // W held reads as held
        bool second;   // the right button held reads as held
    };
    static const Case kCases[] = {
        {"nothing holds the keyboard", [](Self*, int, int) {}, [](Self*, int, int) {}, true, true},
        {"an edit has the focus", [](Self* t, int x, int y) { t->Click(x, y); },
         [](Self* t, int, int) { t->Click(700, 500); }, false, true},
        {"the window is inactive",
         [](Self* t, int, int) {
             t->Post(wnd::WM_ACTIVATEAPP, 0);
             t->Step();
         },
         [](Self* t, int, int) {
             t->Post(wnd::WM_ACTIVATEAPP, 1);
             t->Step();
         },
         false, false},
        {"the key editor waits for a key", [](Self*, int, int) { InstallKeyCaptureCallbacks(); },
         [](Self*, int, int) { InstallInputCallbacks(GetAppObject()); }, false, false},
        {"the browser holds the keyboard", [](Self*, int, int) { s_browser = true; },
         [](Self*, int, int) { s_browser = false; }, false, false},
        {"a HUD movie has the focus", [](Self*, int, int) { s_movie = true; }, [](Self*, int, int) { s_movie = false; },
         false, false},
    };
    const int editX = 100 + cx + 15, editY = 100 + cy + 15;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        c.enter(this, editX, editY);
        if (std::strcmp(c.name, "an edit has the focus") == 0) {
            ASSERT_EQ(Desktop::GetFocus(desktop_), MLEdit::GetEdit(line));
        }
        wnd::SendKeyInput(window_, kVkW, true);
        wnd::SetAsyncKeyState(kVkRButton, true);
        Step();
        EXPECT_EQ(IsActionKeyDown(kForward), c.forward);
        EXPECT_EQ(IsActionKeyDown(kSecond), c.second);
        wnd::SendKeyInput(window_, kVkW, false);
        wnd::SetAsyncKeyState(kVkRButton, false);
        Step();
        c.leave(this, editX, editY);
    }
    SetAppObject(nullptr);
    delete keys;
}

}  // namespace
