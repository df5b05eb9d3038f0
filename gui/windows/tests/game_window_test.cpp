// GameWindow: the frame build, clamping, scale, opacity, title-bar buttons, sounds, placement, the hover frame, the
// Escape key and immovable windows, minimising, and the global window list.
#include <cstring>
#include <memory>

#include "core/ini_file.h"
#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/tests/windows_fixture.h"
#include "tools/test_rows.h"

namespace {

// Builds windows on the fixture's desktop, drives them through their own methods or through
// messages sent to their glyphs, and checks the resulting geometry, flags, alpha values and
// fields. Many cases take a window from the fixture's Build with a flag set and a rectangle; the
// placement and simple-build cases call the build functions directly. Time and sound come from the
// fixture too: a test sets the clock before it sends a message and compares the recorded sound
// names in order. Where a callback needs test data, that data is static, because the lambdas
// capture nothing.
class GameWindowTest : public gwtest::WindowTest {};

// A rectangle given to the build and the rectangle the window's glyph must have afterwards.
struct ClampCase {
    const char* name;
    int32_t x, y, w, h;
    int32_t wantX, wantY, wantW, wantH;
};

// The rows assume a screen of 800 x 600. A window 100 wide at x 750 would end at 850, so it moves
// to 700, and one 50 high at y 580 moves to 550. A width of 900 is cut to 800, and then only x 0
// keeps the window on the screen.
const ClampCase kClampTestCases[] = {ClampCase{"LeftOfScreen", -50, 20, 100, 50, 0, 20, 100, 50},
                                     ClampCase{"TooWide", 30, 20, 900, 50, 0, 20, 800, 50},
                                     ClampCase{"PastRightAndBottom", 750, 580, 100, 50, 700, 550, 100, 50},
                                     ClampCase{"Inside", 10, 10, 100, 50, 10, 10, 100, 50}};

// Holds the test body as an ordinary method instead of a TEST_F, so that one table row can be
// passed in as an argument.
class ClampTestRow : public gwtest::WindowTest {
public:
    // Checks two steps apart: the build clamps the glyph alone, and ClampToScreen then copies the
    // clamped place into the normal position. For LeftOfScreen the glyph is at 0 while normalX is
    // still -50, and only the explicit call turns normalX into 0.
    void KeepsTheWindowOnTheScreenAndRecordsItsPosition(const ClampCase& c) {
        GameWindow* w = Build(GWF_FRAMELESS, c.x, c.y, c.w, c.h);
        ASSERT_NE(w->glyph, nullptr);
        EXPECT_EQ(w->glyph->x, c.wantX);
        EXPECT_EQ(w->glyph->y, c.wantY);
        EXPECT_EQ(w->glyph->width, c.wantW);
        EXPECT_EQ(w->glyph->height, c.wantH);
        // The build keeps the placement's own position as the normal one; clamping records where the window is, also
        // when nothing has to change.
        EXPECT_EQ(w->normalX, c.x);
        GameWindow::ClampToScreen(w, -1, -1, false);
        EXPECT_TRUE(w->hasNormalPos);
        EXPECT_EQ(w->normalX, c.wantX);
        EXPECT_EQ(w->normalY, c.wantY);
    }
};

TEST(ClampTest, KeepsTheWindowOnTheScreenAndRecordsItsPosition) {
    // The rows share their expectations, so the trace is what tells which row a failure belongs
    // to.
    for (const ClampCase& c : kClampTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<ClampTestRow>(
            [&](ClampTestRow& row) { row.KeepsTheWindowOnTheScreenAndRecordsItsPosition(c); });
    }
}

TEST_F(GameWindowTest, ScaleIsClampedAndOnlyForScalableWindows) {
    GameWindow* scalable = Build(GWF_SCALABLE, 10, 10, 100, 50);
    GameWindow* fixed = Build(0, 10, 10, 100, 50);
    // The order matters: level 2 comes after 7, so a setter that ignored a value within 1 to 3
    // would still hold 3 and fail. The window without GWF_SCALABLE has to read 0 for each of these
    // levels.
    const struct { int32_t level, want; } cases[] = {{0, 1}, {7, 3}, {2, 2}, {-4, 1}};
    for (const auto& c : cases) {
        scalable->SetScale(c.level);
        EXPECT_EQ(scalable->GetScale(), c.want) << c.level;
        fixed->SetScale(c.level);
        EXPECT_EQ(fixed->GetScale(), 0) << c.level;
    }
}

TEST_F(GameWindowTest, FrameAlphaReachesTheTitleButtonsOnlyAbove32) {
    GameWindow* w = Build(GWF_TITLED | GWF_CLOSE, 10, 10, 200, 100, "Pack");
    ASSERT_NE(w->closeButton, nullptr);
    Glyph* label = Button::GetLabel(w->closeButton);
    // Read from the label instead of assumed, since the check after 32 is that this value did not
    // move.
    const int32_t before = Picture::GetAlpha(label);
    w->SetFrameAlpha(32);
    EXPECT_EQ(Picture::GetAlpha(::Frame::GetPiece(w->glyph, FP_TOP)), 32);
    EXPECT_EQ(Picture::GetAlpha(label), before);
    // 33 is the first value passed on to the button labels; 32 above reached the frame pieces
    // alone. The pair pins both sides of the limit.
    w->SetFrameAlpha(33);
    EXPECT_EQ(Picture::GetAlpha(::Frame::GetPiece(w->glyph, FP_TOP)), 33);
    EXPECT_EQ(Picture::GetAlpha(label), 33);
    // Slot 9 with kind 1 stores the frame alpha, any other kind the content alpha.
    w->SetAlpha(1, 70);
    w->SetAlpha(2, 90);
    EXPECT_EQ(w->frameAlpha, 70);
    EXPECT_EQ(w->contentAlpha, 90);
    // The content alpha is not just stored: it has to reach the client's picture in the same call.
    EXPECT_EQ(Picture::GetAlpha(w->client), 90);
}

TEST_F(GameWindowTest, CloseButtonFallsBackWhenTheLayoutKeysAreMissing) {
    // Titled: the "closeup" picture is 12 x 14 and the "titlewin_" top edge 20 high: x = width - (12 + 10),
    // y = 20 - 14 - 5; with the table absent, or loaded without the keys, the same.
    char text[] = "[Wnd]\nTHIN_CLOSE_WIDTH=0\n";
    IniFile table(text, nullptr);
    // Static, because a lambda without captures can read it only that way. Assigning it changes
    // the table that the service returns, without installing the lambda again.
    static IniFile* current;
    for (IniFile* t : {static_cast<IniFile*>(nullptr), &table}) {
        current = t;
        Services().skinLayout = [] { return current; };
        GameWindow* w = Build(GWF_TITLED | GWF_CLOSE, 10, 10, 200, 100, "Pack");
        ASSERT_NE(w->closeButton, nullptr);
        EXPECT_EQ(w->closeButton->x, w->glyph->width - 22);
        EXPECT_EQ(w->closeButton->y, 1);
        EXPECT_EQ(w->closeButton->width, 12);
        EXPECT_EQ(w->closeButton->height, 14);
        // Each pass deletes its window, so the second table is tried without the first window
        // still on the desktop.
        delete w;
    }
    // Untitled with THIN_CLOSE_WIDTH 0: a 10 x 10 button, right offset = right border (4) + 10.
    current = &table;
    // Without GWF_TITLED the 12 x 14 picture no longer sets the size, and the zero width in the
    // table must not produce a button of no width.
    GameWindow* thin = Build(GWF_CLOSE, 10, 10, 200, 100);
    ASSERT_NE(thin->closeButton, nullptr);
    EXPECT_EQ(thin->closeButton->width, 10);
    EXPECT_EQ(thin->closeButton->height, 10);
    EXPECT_EQ(thin->closeButton->x, thin->glyph->width - 14);
}

// The two failures read differently: -1 means there is no table at all, 0 means the table has no
// usable value. A caller therefore can't tell a missing key from a key set to 0.
TEST_F(GameWindowTest, LayoutKeysReadMinusOneWithoutTableAndZeroWhenMissing) {
    char text[] = "[Wnd]\nCLOSE_Y=70000\nMIN_Y=\n";
    IniFile table(text, nullptr);
    static IniFile* current;
    // Set here and not just at its definition, because a static keeps its last value when the test
    // is repeated in one process.
    current = nullptr;
    Services().skinLayout = [] { return current; };
    EXPECT_EQ(WindowService::LayoutKey("CLOSE_Y"), -1);
    current = &table;
    // 70000 does not fit 16 bits, so 65536 drops out and 4464 remains.
    EXPECT_EQ(WindowService::LayoutKey("CLOSE_Y"), int32_t(int16_t(70000)));  // cut to 16 bits
    // A key that is present with nothing after the equals sign reads the same as the missing
    // CLOSE_RIGHTX.
    EXPECT_EQ(WindowService::LayoutKey("MIN_Y"), 0);
    EXPECT_EQ(WindowService::LayoutKey("CLOSE_RIGHTX"), 0);
}

TEST_F(GameWindowTest, SoundsPlayOnlyWhenVisibilityChanges) {
    // Built hidden, so the first Show(false) changes nothing and must stay silent although it asks
    // for a sound.
    GameWindow* w = Build(0, 10, 10, 100, 50, nullptr, false, false);
    w->Show(false, true);
    EXPECT_TRUE(gwtest::Sounds().empty());
    w->Show(true, true);
    w->Show(true, true);
    w->Show(false, true);
    w->Show(false, false);
    // Five calls leave two sounds: hidden to shown, and shown to hidden. The repeated Show(true)
    // and the last Show(false) find the window already in that state.
    EXPECT_EQ(gwtest::Sounds(), (std::vector<std::string>{"window_open", "window_close"}));
}

TEST_F(GameWindowTest, PlacementRoundTrip) {
    auto* w = new gwtest::TestWindow;
    // The coordinates and sizes all differ, so two swapped fields would show up. The rectangle
    // also lies well inside the screen, where clamping has no reason to change it. tabGroup and
    // minimised are not set here and have to come out as 0.
    WindowPlacement in;
    in.minimisedX = 5;
    in.minimisedY = 6;
    in.x = 30;
    in.y = 40;
    in.width = 200;
    in.height = 100;
    in.scale = 2;
    in.alphas = 0x80C0;
    in.visible = 1;
    // GWF_SCALABLE is needed for scale 2 to survive, since a window without that bit keeps scale
    // 0.
    GameWindow::BuildFrame(w, desktop_, 7, GWF_TITLED | GWF_CLOSE | GWF_SCALABLE, &in, "Map");
    WindowPlacement out;
    w->GetPlacement(&out);
    EXPECT_EQ(out.minimisedX, 5);
    EXPECT_EQ(out.minimisedY, 6);
    EXPECT_EQ(out.x, 30);
    EXPECT_EQ(out.y, 40);
    EXPECT_EQ(out.width, 200);
    EXPECT_EQ(out.height, 100);
    EXPECT_EQ(out.tabGroup, 0);
    EXPECT_EQ(out.scale, 2);
    EXPECT_EQ(out.alphas, 0x80C0);
    EXPECT_EQ(out.visible, 1);
    EXPECT_EQ(out.minimised, 0);
}

TEST_F(GameWindowTest, SimpleBuildGivesTheClientSizeAndOneScale) {
    GameWindow* w = new gwtest::TestWindow;
    // The 150 x 90 passed here has to come back as the size of the client, while 50, 60 is the
    // position of the window.
    GameWindow::BuildFrameSimple(w, desktop_, 3, GWF_TITLED, 50, 60, 150, 90, "Chat");
    int32_t cw = 0, ch = 0, x = 0, y = 0;
    GameWindow::GetClientSize(w, &cw, &ch);
    GameWindow::GetPosition(w, &x, &y);
    EXPECT_EQ(cw, 150);
    EXPECT_EQ(ch, 90);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    // Filled with x and terminated, so that even a lone terminator written for size 0 would change
    // the string.
    char title[8] = "xxxxxxx";
    w->GetTitle(title, 0);  // size 0 writes nothing
    EXPECT_STREQ(title, "xxxxxxx");
    // The size counts the terminator: 3 leaves room for two letters.
    w->GetTitle(title, 3);
    EXPECT_STREQ(title, "Ch");
}

TEST_F(GameWindowTest, HoverFrameAppearsAfter1000AndGoesAfter2000Milliseconds) {
    GameWindow* w = Build(GWF_HOVER_FRAME, 100, 100, 200, 100);
    // Hides the frame first, so that the checks below see it appear because of the pointer and not
    // because of the build.
    GameWindow::ShowFrame(w, false, false);
    Glyph* top = ::Frame::GetPiece(w->glyph, FP_TOP);
    // Messages go straight to the window's glyph. Moving the clock does nothing by itself here;
    // the GM_PAINT_AFTER that follows is what lets the window compare the time.
    auto send = [&](int code, intptr_t x = 0, intptr_t y = 0) {
        GlyphMessage m = MakeMessage(code, 0, x, y);
        Glyph::SendMessage(w->glyph, &m);
    };
    gwtest::Clock() = 5000;
    // The 1000 milliseconds count from this message, so 5999 is one too early and 6000 is just
    // enough.
    send(GM_POINTER_ENTERED, 150, 150);
    gwtest::Clock() = 5999;
    send(GM_PAINT_AFTER);
    EXPECT_FALSE(top->flags & GF_SHOWN);
    gwtest::Clock() = 6000;
    send(GM_PAINT_AFTER);
    EXPECT_TRUE(top->flags & GF_SHOWN);
    gwtest::Clock() = 7000;
    // The point lies outside the window, which covers x 100 to 300. The 2000 milliseconds count
    // from 7000, so the frame is still there at 8999 and gone at 9000.
    send(GM_POINTER_LEFT, 700, 500);
    gwtest::Clock() = 8999;
    send(GM_PAINT_AFTER);
    EXPECT_TRUE(top->flags & GF_SHOWN);
    gwtest::Clock() = 9000;
    send(GM_PAINT_AFTER);
    EXPECT_FALSE(top->flags & GF_SHOWN);
}

TEST_F(GameWindowTest, EscapeHidesAndMoveRequestsAreRefusedOnlyWithTheirBits) {
    const struct {
        uint32_t flags;
        bool escapeHides, moveAccepted;
    } cases[] = {{0, false, true}, {GWF_ESCAPE_HIDES, true, true}, {GWF_IMMOVABLE, false, false}};
    // A new window for each row, because a row whose Escape works leaves its window hidden.
    for (const auto& c : cases) {
        GameWindow* w = Build(c.flags, 100, 100, 200, 100);
        // The request carries the addresses of these two and not their values, so they have to
        // live until SendMessage returns.
        int32_t x = 120, y = 130;
        GlyphMessage move = MakeMessage(GM_MOVE_REQUEST, 0, intptr_t(&x), intptr_t(&y));
        EXPECT_EQ(Glyph::SendMessage(w->glyph, &move) != 0, c.moveAccepted) << c.flags;
        // 27 is the key code of Escape.
        GlyphMessage key = MakeMessage(GM_KEY_DOWN, 0, 27);
        Glyph::SendMessage(w->glyph, &key);
        EXPECT_EQ(!GameWindow::IsVisible(w), c.escapeHides) << c.flags;
        delete w;
    }
    // The window itself still places an immovable window.
    GameWindow* w = Build(GWF_IMMOVABLE, -40, 100, 200, 100);
    // The build moved -40 to 0, so the bit turns down move requests but does not stop clamping.
    EXPECT_EQ(w->glyph->x, 0);
}

TEST_F(GameWindowTest, CloseButtonClickCallsOnCloseOrClose) {
    GameWindow* w = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 200, 100, "Pack");
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(w->closeButton));
    static int closed;
    closed = 0;
    // With a callback set, the click calls it and leaves the window open; hiding is then up to the
    // callback. Once it is cleared, the same click hides the window.
    w->onClose = [](GameWindow*) { ++closed; };
    EXPECT_EQ(Glyph::SendMessage(w->glyph, &click), 1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    w->onClose = nullptr;
    Glyph::SendMessage(w->glyph, &click);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    // A single sound for two clicks: the one that went to the callback played nothing.
    EXPECT_EQ(gwtest::Sounds(), std::vector<std::string>{"window_close"});
}

TEST_F(GameWindowTest, MinimiseKeepsTheSizeToRestore) {
    GameWindow* w = Build(GWF_TITLED | GWF_MINIMIZE, 100, 100, 200, 100, "Pack");
    // Taken from the glyph after the build, so the test holds whatever the frame adds to the
    // requested size.
    const int32_t width = w->glyph->width, height = w->glyph->height;
    w->ToggleMinimized();
    EXPECT_TRUE(w->frameFlags & GWF_MINIMIZED);
    EXPECT_EQ(w->glyph->height, 20);  // the title strip
    EXPECT_FALSE(w->client->flags & GF_SHOWN);
    w->ToggleMinimized();
    EXPECT_EQ(w->glyph->width, width);
    EXPECT_EQ(w->glyph->height, height);
    EXPECT_TRUE(w->client->flags & GF_SHOWN);
}

TEST_F(GameWindowTest, DraggingAFramelessClientMovesTheWindow) {
    // The downcast is valid only as long as Build creates a TestWindow; it gives access to the
    // recorded events.
    auto* w = static_cast<gwtest::TestWindow*>(Build(GWF_FRAMELESS, 100, 100, 200, 100));
    // The last two values are the distance dragged: 100 + 30 gives x 130 and 100 - 20 gives y 80.
    GlyphMessage drag = MakeMessage(GM_DRAGGED, 0, GlyphArg(w->client), 150, 150, 30, -20);
    Glyph::SendMessage(w->client, &drag);
    EXPECT_EQ(w->glyph->x, 130);
    EXPECT_EQ(w->glyph->y, 80);
    // Moving the window does not swallow the message; the window's own event slot still sees it.
    EXPECT_EQ(w->events.back(), GM_DRAGGED);
}

TEST_F(GameWindowTest, GlobalListFindsTheWindowOfAGlyphAndDestroysAll) {
    GameWindow* a = Build(0, 10, 10, 100, 50);
    GameWindow* b = Build(0, 300, 10, 100, 50);
    Glyph* inside = New(PictureClassId, b->client, 5, 5, 10, 10);
    // Two levels below the client, so the lookup has to climb through several parents to reach the
    // window.
    Glyph* deeper = New(PictureClassId, inside, 1, 1, 2, 2);
    EXPECT_EQ(GameWindow::FindWindowOfGlyph(a->glyph), a);
    EXPECT_EQ(GameWindow::FindWindowOfGlyph(inside), b);
    EXPECT_EQ(GameWindow::FindWindowOfGlyph(deeper), b);
    EXPECT_EQ(GameWindow::FindWindowOfGlyph(desktop_), nullptr);  // no parent: no window
    ASSERT_NE(GameWindow::WindowList(), nullptr);
    EXPECT_EQ(GameWindow::WindowList()->count, 2);
    GameWindow::DestroyAllWindows();
    // When the last window goes the list goes too: the result is null, not a list with count 0.
    EXPECT_EQ(GameWindow::WindowList(), nullptr);
}

}  // namespace
