// Wnd: moving and resizing by the drag pieces within limits and bounds, the cursor over the pieces, minimise and
// restore, closing. Dialog: the modal run and its ends. Slider: its scale.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/tests/modal_script.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/wnd.h"
#include "platform/window/message_queue.h"

namespace {

using wtest::AppDesktopHandler;
using wtest::AskedCursors;

class WndTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AskedCursors().clear();
        AddFrame("window", 8, 8);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        Glyph::SetHandlerOverride(desktop_, AppDesktopHandler);
        wnd_ = New(WndClassId, desktop_, 100, 100, 300, 200);
        Deliver();
    }
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    void Deliver() { Desktop::ProcessEvents(); }
    void Send(int code, int x, int y, intptr_t button = 1) {
        Post(code, x, y, 0, button);
        Deliver();
    }
    // Presses at (x, y), drags by (dx, dy) in one move and releases there.
    void Drag(int x, int y, int dx, int dy) {
        Send(GM_BUTTON_DOWN, x, y);
        Send(GM_POINTER_MOVE, x + dx, y + dy);
        Send(GM_BUTTON_UP, x + dx, y + dy);
    }
    struct Rect {
        int32_t x, y, w, h;
        bool operator==(const Rect&) const = default;
    };
    Rect Placement() const { return Rect{wnd_->x, wnd_->y, wnd_->width, wnd_->height}; }
    Glyph* wnd_ = nullptr;
};

TEST_F(WndTest, PiecesAreDragRegionsAndTheTitleSitsInTheTopEdge) {
    for (int32_t i = 0; i < FP_COUNT; ++i) {
        Glyph* piece = Frame::GetPiece(wnd_, i);
        EXPECT_EQ(piece->classId, DragRegionClassId) << i;
        EXPECT_TRUE(Glyph::TestFlag(piece, GF_SELF_DRAG)) << i;
    }
    EXPECT_EQ(Glyph::GetParent(Wnd::GetTitle(wnd_)), Frame::GetPiece(wnd_, FP_TOP));
    EXPECT_EQ(Wnd::GetTitle(wnd_)->width, Frame::GetPiece(wnd_, FP_TOP)->width);
    // Title buttons: 13 x 13 without the skin bitmaps, hidden, at the top-right corner.
    Glyph* close = Wnd::GetCloseButton(wnd_);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(Glyph::TestFlag(close, GF_SHOWN));
    EXPECT_EQ(close->width, 13);
    Wnd::ShowCloseButton(wnd_);
    Wnd::ShowMinimizeButton(wnd_);
    const int32_t margin = Wnd::Data(wnd_)->buttonMargin;
    EXPECT_EQ(margin, (8 - 13) / 2);
    EXPECT_EQ(close->x, 300 - margin - 13);
    EXPECT_EQ(Wnd::GetMinimizeButton(wnd_)->x, 300 - 2 * 13 - margin);
}

// The moves and resizes the title buttons and the dock took.
std::vector<std::pair<Glyph*, int>> g_partNotices;
int32_t NotePartNotice(Glyph* g, GlyphMessage* m) {
    if (m->code == GM_MOVED || m->code == GM_RESIZED)
        g_partNotices.emplace_back(g, int(m->code));
    return GlyphClass::CallHandler(g->classId, g, m);
}

TEST_F(WndTest, TitleButtonsAndTheDockMoveOnlyWhenTheirPlacesChange) {
    Wnd::ShowCloseButton(wnd_);
    Wnd::ShowMinimizeButton(wnd_);
    Glyph* close = Wnd::GetCloseButton(wnd_);
    Glyph* min = Wnd::GetMinimizeButton(wnd_);
    Glyph* dock = Wnd::GetDock(wnd_);
    ASSERT_TRUE(close && min && dock);
    for (Glyph* g : {close, min, dock})
        Glyph::SetHandlerOverride(g, NotePartNotice);
    const int32_t margin = Wnd::Data(wnd_)->buttonMargin;
    struct Case {
        const char* what;
        int32_t width, height;
        std::vector<std::pair<Glyph*, int>> notices;
    };
    const Case cases[] = {
        {"taller", 300, 250, {}},
        {"the same size", 300, 250, {}},
        {"wider", 350, 250, {{dock, GM_RESIZED}, {close, GM_MOVED}, {min, GM_MOVED}}},
    };
    for (const Case& c : cases) {
        g_partNotices.clear();
        Glyph::Resize(wnd_, c.width, c.height);
        EXPECT_EQ(g_partNotices, c.notices) << c.what;
        EXPECT_EQ(close->x, c.width - margin - 13) << c.what;
        EXPECT_EQ(min->x, c.width - 2 * 13 - margin) << c.what;
        EXPECT_EQ(dock->width, Window::GetClient(wnd_)->width) << c.what;
    }
}

TEST_F(WndTest, AWindowThatIsNotResizableMovesByAnyPiece) {
    const struct {
        const char* piece;
        int x, y;
    } grips[] = {{"top", 250, 103}, {"left", 103, 200}, {"bottom-right", 396, 296}, {"bottom", 250, 296}};
    int32_t x = 100, y = 100;
    for (const auto& g : grips) {
        const int32_t dx = 7, dy = -5;
        Drag(g.x + (x - 100), g.y + (y - 100), dx, dy);
        x += dx;
        y += dy;
        EXPECT_EQ(Placement(), (Rect{x, y, 300, 200})) << g.piece;
    }
}

TEST_F(WndTest, ResizingByThePiecesKeepsTheLimits) {
    Wnd::SetResizable(wnd_, 1);
    // Bottom-right corner: both sides; the cursor asked for over it is the diagonal one.
    Send(GM_POINTER_MOVE, 396, 296, 0);
    EXPECT_EQ(AskedCursors(), std::vector<int32_t>{kCursorSizeNWSE});
    Send(GM_POINTER_MOVE, 397, 297, 0);  // same piece: not asked again
    EXPECT_EQ(AskedCursors().size(), 1u);
    Drag(396, 296, 20, 10);
    EXPECT_EQ(Placement(), (Rect{100, 100, 320, 210}));
    // Left edge: wider to the left, the right side stays.
    Drag(103, 200, -30, 0);
    EXPECT_EQ(Placement(), (Rect{70, 100, 350, 210}));
    // Top strip: taller upwards.
    Drag(200, 101, 0, -10);
    EXPECT_EQ(Placement(), (Rect{70, 90, 350, 220}));
    // The minimum from the pieces: 8 + 8 both ways.
    Drag(415, 305, -1000, -1000);
    EXPECT_EQ(Placement(), (Rect{70, 90, 16, 16}));
}

TEST_F(WndTest, FixedWidthKeepsItsWidthAndShowsTheArrow) {
    Wnd::SetResizable(wnd_, 1);
    Wnd::SetMinSize(wnd_, 200, -1);
    Wnd::SetMaxSize(wnd_, 200, 1000);
    Glyph::Resize(wnd_, 200, 200);
    Send(GM_POINTER_MOVE, 103, 200, 0);   // left edge
    Send(GM_POINTER_MOVE, 296, 200, 0);   // right edge
    EXPECT_TRUE(AskedCursors().empty());  // the arrow, which the desktop already shows
    Send(GM_POINTER_MOVE, 200, 296, 0);   // bottom edge: still resizable in height
    EXPECT_EQ(AskedCursors(), std::vector<int32_t>{kCursorSizeNS});
    Drag(296, 200, 50, 0);
    Drag(103, 200, -50, 0);
    EXPECT_EQ(wnd_->width, 200);
}

TEST_F(WndTest, BoundedWindowStaysInsideItsBox) {
    Wnd::SetBounds(wnd_, 0, 0, 800, 600);
    Wnd::SetBounded(wnd_, 1);
    Drag(250, 103, 600, 0);
    EXPECT_EQ(wnd_->x + wnd_->width, 800);
    Glyph::Move(wnd_, -50, 700);
    EXPECT_EQ(wnd_->x, 0);
    EXPECT_EQ(wnd_->y + wnd_->height, 600);
    // Growing past the box is refused.
    Glyph::Resize(wnd_, 900, 100);
    EXPECT_EQ(wnd_->width, 300);
}

TEST_F(WndTest, DraggedByTheTitleAndResizedByTheCornerInsideItsBounds) {
    Wnd::SetResizable(wnd_, 1);
    Wnd::SetBounds(wnd_, 0, 0, 800, 600);
    Wnd::SetBounded(wnd_, 1);
    Drag(250, 103, 600, 50);  // the title bar: right edge stops at 800
    EXPECT_EQ(Placement(), (Rect{500, 150, 300, 200}));
    // Letting go of a piece always gives the arrow back.
    EXPECT_EQ(AskedCursors(), std::vector<int32_t>{kCursorArrow});
    AskedCursors().clear();
    Send(GM_POINTER_MOVE, 796, 346, 0);  // over the bottom-right corner
    EXPECT_EQ(AskedCursors(), std::vector<int32_t>{kCursorSizeNWSE});
    Drag(796, 346, 40, 500);  // no room to the right; down to the box's bottom
    EXPECT_EQ(Placement(), (Rect{500, 150, 300, 450}));
}

TEST_F(WndTest, MinimiseAndRestoreReturnExactly) {
    Wnd::ShowCloseButton(wnd_);
    Glyph::Move(wnd_, 123, 77);
    Glyph::Resize(wnd_, 321, 234);
    Wnd::Minimize(wnd_);
    EXPECT_TRUE(Wnd::IsMinimized(wnd_));
    EXPECT_EQ(Placement(), (Rect{0, 600 - 8, 800 / 8, 8}));
    EXPECT_FALSE(Glyph::TestFlag(Window::GetClient(wnd_), GF_SHOWN));
    EXPECT_FALSE(Glyph::TestFlag(Frame::GetPiece(wnd_, FP_TOP), GF_ENABLED));
    EXPECT_FALSE(Glyph::TestFlag(Frame::GetPiece(wnd_, FP_BOTTOM), GF_SHOWN));
    Wnd::Restore(wnd_);
    EXPECT_EQ(Placement(), (Rect{123, 77, 321, 234}));
    EXPECT_TRUE(Glyph::TestFlag(Window::GetClient(wnd_), GF_SHOWN));
    EXPECT_TRUE(Glyph::TestFlag(Frame::GetPiece(wnd_, FP_TOP), GF_ENABLED));
    EXPECT_TRUE(Glyph::TestFlag(Frame::GetPiece(wnd_, FP_BOTTOM), GF_SHOWN));
    // The close button was shown before and comes back; the minimise button was never shown and stays hidden.
    EXPECT_TRUE(Glyph::TestFlag(Wnd::GetCloseButton(wnd_), GF_SHOWN));
    EXPECT_FALSE(Glyph::TestFlag(Wnd::GetMinimizeButton(wnd_), GF_SHOWN));
}

TEST_F(WndTest, MinimiseButtonShelvesAndAPressRestores) {
    Wnd::ShowMinimizeButton(wnd_);
    Glyph* min = Wnd::GetMinimizeButton(wnd_);
    const int32_t bx = min->absX + 3, by = min->absY + 3;
    Send(GM_BUTTON_DOWN, bx, by);
    Send(GM_BUTTON_UP, bx, by);
    ASSERT_TRUE(Wnd::IsMinimized(wnd_));
    EXPECT_EQ(Desktop::GetData(desktop_)->minimizedList->count, 1);
    Send(GM_BUTTON_DOWN, wnd_->absX + 30, wnd_->absY + 3);
    Send(GM_BUTTON_UP, wnd_->absX + 30, wnd_->absY + 3);
    EXPECT_FALSE(Wnd::IsMinimized(wnd_));
    EXPECT_EQ(Desktop::GetData(desktop_)->minimizedList->count, 0);
    EXPECT_EQ(Placement(), (Rect{100, 100, 300, 200}));
}

TEST_F(WndTest, CloseHidesOrFrees) {
    Wnd::ShowCloseButton(wnd_);
    auto clickClose = [&](Glyph* w) {
        Glyph* close = Wnd::GetCloseButton(w);
        const int32_t x = close->absX + 3, y = close->absY + 3;
        Send(GM_BUTTON_DOWN, x, y);
        Send(GM_BUTTON_UP, x, y);
    };
    clickClose(wnd_);
    EXPECT_FALSE(Glyph::TestFlag(wnd_, GF_SHOWN));
    Glyph* other = New(WndClassId, desktop_, 100, 100, 300, 200);
    Wnd::SetFreeOnClose(other);
    Wnd::ShowCloseButton(other);
    Deliver();
    {
        GlyphWatch watch(other);
        clickClose(other);
        EXPECT_FALSE(watch);
    }
}

// ---- Dialog ---------------------------------------------------------------------------------------------------

// The test's frame function: runs a scripted step per frame (posting input), then drains the desktop.
using wtest::ModalScript;
ModalScript& Script() {
    static ModalScript script;
    return script;
}
void ScriptedFrame(int render) {
    EXPECT_EQ(render, 1);
    ModalScript& s = Script();
    if (s.frames < s.steps.size())
        s.steps[s.frames]();
    ++s.frames;
    Desktop::ProcessEvents();
    // A run that never ends fails the test instead of hanging it.
    if (s.frames > 50 && s.dialog) {
        ADD_FAILURE() << "the modal run did not end";
        Dialog::Data(s.dialog)->runState = 0;
    }
}

class DialogTest : public WndTest {
protected:
    void SetUp() override {
        WndTest::SetUp();
        DrainPlatformQueue();  // what earlier tests left in the process's queue (a WM_QUIT would end the run)
        Script() = ModalScript{};
        Dialog::SetFrameFunction(ScriptedFrame);
        dialog_ = New(DialogClassId, desktop_, 200, 150, 300, 200);
        Wnd::ShowCloseButton(dialog_);
        Script().dialog = dialog_;
        Deliver();
    }
    void TearDown() override {
        Dialog::SetFrameFunction(nullptr);
        DrainPlatformQueue();
        WndTest::TearDown();
    }
    static void DrainPlatformQueue() {
        wnd::Message m;
        while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
        }
    }
    void ClickCloseAtFrame(size_t frame) {
        Script().steps.resize(frame + 1, [] {});
        Glyph* close = Wnd::GetCloseButton(dialog_);
        const int32_t x = close->absX + 3, y = close->absY + 3;
        Script().steps[frame] = [this, x, y] {
            Post(GM_BUTTON_DOWN, x, y, 0, 1);
            Post(GM_BUTTON_UP, x, y, 0, 1);
        };
    }
    Glyph* dialog_ = nullptr;
};

TEST_F(DialogTest, RunEndsWhenItsOwnButtonHidesIt) {
    ClickCloseAtFrame(2);
    Dialog::DoModal(dialog_);
    EXPECT_EQ(Script().frames, 3u);
    EXPECT_FALSE(Glyph::TestFlag(dialog_, GF_SHOWN));
    EXPECT_EQ(Dialog::IsModal(dialog_), 0);
    EXPECT_EQ(Dialog::Data(dialog_)->runState, 0);
    EXPECT_EQ(Desktop::GetModalDepth(desktop_), 0);
}

TEST_F(DialogTest, RunEndsWhenAHandlerFreesIt) {
    Wnd::SetFreeOnClose(dialog_);
    // An outer modal dialog stays on the stack below.
    Glyph* outer = New(DialogClassId, desktop_, 0, 0, 100, 100);
    Desktop::PushModal(desktop_, outer);
    ClickCloseAtFrame(1);
    GlyphWatch watch(dialog_);
    Dialog::DoModal(dialog_);
    EXPECT_FALSE(watch);
    EXPECT_EQ(Script().frames, 2u);
    EXPECT_EQ(Desktop::GetTopModal(desktop_), outer);
    Desktop::PopModal(desktop_);
}

TEST_F(DialogTest, QuitEndsTheRunAndIsPostedAgain) {
    wnd::PostQuitMessage(7);
    Dialog::DoModal(dialog_);
    EXPECT_EQ(Script().frames, 0u);
    EXPECT_EQ(Desktop::GetModalDepth(desktop_), 0);
    wnd::Message m;
    ASSERT_TRUE(wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE));
    EXPECT_EQ(m.message, wnd::WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(DialogTest, ModalDialogKeepsTheLeftButton) {
    Glyph* other = Make(desktop_, 600, 450, 100, 100);
    Deliver();
    Desktop::SetActiveWindow(desktop_, dialog_);
    Dialog::SetModal(dialog_, 1);
    guitest::Sends().clear();
    Send(GM_BUTTON_DOWN, 650, 500, 1);
    EXPECT_TRUE(guitest::SentOf(other, GM_BUTTON_DOWN).empty());
    Send(GM_BUTTON_DOWN, 650, 500, 0);  // another button still arrives
    EXPECT_EQ(guitest::SentOf(other, GM_BUTTON_DOWN).size(), 1u);
    // Disabled, the modal dialog lets the press through.
    Glyph::Enable(dialog_, 0);
    Send(GM_BUTTON_DOWN, 650, 500, 1);
    EXPECT_EQ(guitest::SentOf(other, GM_BUTTON_DOWN).size(), 2u);
    Dialog::DoModal(other);  // not a Dialog: returns at once
    EXPECT_EQ(Script().frames, 0u);
}

// A confirmation box run modally, driven only by input posted from the frame function: a click into the field, the
// word typed, a click on OK. The callback gets OK, the run ends, the box is freed.
using wtest::g_confirmed;
using wtest::OnConfirm;

TEST_F(DialogTest, ConfirmationBoxRunModally) {
    g_confirmed.clear();
    Glyph* box = MessageBox::CreateConfirm(MB_OK | MB_CANCEL, "Type yes to go on", "yes");
    ASSERT_NE(box, nullptr);
    MessageBox::SetCallback(box, OnConfirm);
    Script().dialog = box;
    Glyph* field = MessageBox::GetConfirmEdit(box);
    Glyph* ok = Glyph::FindChildById(box, MB_OK);
    ASSERT_TRUE(field && ok);
    auto centre = [](const Glyph* g) { return std::pair<int, int>{g->absX + g->width / 2, g->absY + g->height / 2}; };
    const auto [fx, fy] = centre(MLEdit::GetEdit(field));
    const auto [ox, oy] = centre(ok);
    Script().steps = {
        [&, fx = fx, fy = fy] {
            Post(GM_BUTTON_DOWN, fx, fy, 0, 1);
            Post(GM_BUTTON_UP, fx, fy, 0, 1);
        },
        [&] {
            for (char c : std::string("YeS"))
                Post(GM_CHARACTER, 0, c, 0);
        },
        [&, ox = ox, oy = oy] {
            EXPECT_TRUE(Glyph::TestFlag(ok, GF_ENABLED));
            Post(GM_BUTTON_DOWN, ox, oy, 0, 1);
            Post(GM_BUTTON_UP, ox, oy, 0, 1);
        },
    };
    GlyphWatch watch(box);
    Dialog::DoModal(box);
    EXPECT_FALSE(watch);
    EXPECT_EQ(g_confirmed, std::vector<uint32_t>{MB_OK});
    EXPECT_EQ(Script().frames, 3u);
    EXPECT_EQ(Desktop::GetModalDepth(desktop_), 0);
}

// ---- Slider -----------------------------------------------------------------------------------------------------

class SliderTest : public wtest::SkinTest {};

TEST_F(SliderTest, TheWholeTravelMapsToTheRange) {
    Glyph* slider = New(SliderClassId, nullptr, 0, 0, 150, 16);
    EXPECT_TRUE(ScrollBar::IsThin(slider));
    ScrollBar::SetOrientation(slider, 1);
    ScrollBar::SetRange(slider, 100, 0);
    Glyph* thumb = ScrollBar::GetThumb(slider);
    EXPECT_EQ(thumb->width, 10);
    EXPECT_EQ(thumb->height, 16);
    EXPECT_NEAR(ScrollBar::GetScale(slider), 100.0 / 140.0, 1e-6);
    ScrollBar::SetValue(slider, 100);
    EXPECT_EQ(thumb->x, 140);
    Glyph::Move(thumb, 70, 0);
    EXPECT_EQ(ScrollBar::GetValue(slider), 50);
    // At exactly 10 and below, no travel: factor 1 (no division by zero).
    for (int32_t width : {10, 6}) {
        Glyph::Resize(slider, width, 16);
        EXPECT_FLOAT_EQ(ScrollBar::GetScale(slider), 1.0f) << width;
    }
    // A copy keeps the thin style.
    Glyph* copy = Glyph::Create(-1, slider);
    tops_.push_back(copy);
    EXPECT_TRUE(ScrollBar::IsThin(copy));
}

TEST_F(SliderTest, SkinWithoutBackgroundKeepsTheBarsClientPicture) {
    Glyph* slider = New(SliderClassId, nullptr, 0, 0, 150, 16);
    V3DBITMAP* track = AddBitmap("scrollbg", 4, 4);
    Glyph::SetSkin(slider, skin_);
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(slider)), track);
    V3DBITMAP* bg = AddBitmap("sliderbg", 4, 4);
    Glyph::SetSkin(slider, skin_);
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(slider)), bg);
}

}  // namespace
