// Frame and Window borders and layout, Control, Group and Row, and the Button's states and clicks.
#include <cstring>
#include <set>
#include <string>

#include "gui/widgets/button.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view.h"

namespace {

using guitest::CodesOf;
using guitest::SentOf;

// Checks how frames place their eight border pieces and their client, and how buttons turn pointer
// events into states and clicks. Frame tests put bitmaps into a skin, apply it to a glyph and
// compare the piece and client geometry with sums worked out from the bitmap sizes. Button tests
// post events to a desktop, process them, and read the messages that reached the button's owner.
// Bitmaps must be in the skin before it is applied, because the pieces are chosen at that point.
// The two halves meet where a button's state picks which frame pieces it shows.
class FrameTest : public wtest::SkinTest {};

TEST_F(FrameTest, WithoutSkinTheClientFillsTheWindow) {
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 60, 40);
    EXPECT_EQ(Frame::GetTopHeight(w), 0);
    EXPECT_EQ(Frame::GetBottomHeight(w), 0);
    EXPECT_EQ(Frame::GetLeftWidth(w), 0);
    EXPECT_EQ(Frame::GetRightWidth(w), 0);
    // With all four borders at 0 the outer size equals the client size asked for. A negative width
    // refuses the whole call, so the window keeps its 100.
    Frame::SetClientSize(w, 100, 50);
    EXPECT_EQ(w->width, 100);
    EXPECT_EQ(w->height, 50);
    Glyph* client = Window::GetClient(w);
    EXPECT_EQ(client->x, 0);
    EXPECT_EQ(client->y, 0);
    EXPECT_EQ(client->width, 100);
    EXPECT_EQ(client->height, 50);
    Frame::SetClientSize(w, -1, 10);  // refused
    EXPECT_EQ(w->width, 100);
}

TEST_F(FrameTest, CornerFlagsCountTheCornersAndLineUpTheEdges) {
    // The corners are 16 and the edges 8 pixels thick. Without corner flags only the edge's
    // thickness counts as the border, so the top height is 8.
    AddFrame("window", 16, 8);
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 100, 80);
    Glyph::SetSkin(w, skin_);
    EXPECT_EQ(Frame::GetTopHeight(w), 8);
    Glyph* top = Frame::GetPiece(w, FP_TOP);
    EXPECT_EQ(top->x, 16);
    EXPECT_EQ(top->y, 0);
    // The top edge fills what the two corners leave: 100 - 16 - 16 = 68.
    EXPECT_EQ(top->width, 100 - 16 - 16);
    // Each flag makes its side as thick as the corners, so all four borders go from 8 to 16. The
    // edge bitmaps stay 8 thick and are moved inwards to touch the client.
    Frame::SetCornerFlags(w, FCF_TOP | FCF_BOTTOM | FCF_LEFT | FCF_RIGHT);
    EXPECT_EQ(Frame::GetTopHeight(w), 16);
    EXPECT_EQ(Frame::GetLeftWidth(w), 16);
    // The top edge moves down by 8 so that its bottom meets the corners' bottoms at y 16.
    EXPECT_EQ(top->y + top->height, 16);
    Glyph* left = Frame::GetPiece(w, FP_LEFT);
    EXPECT_EQ(left->x + left->width, 16);
    EXPECT_EQ(left->y, 16);
    EXPECT_EQ(left->height, 80 - 32);
    Glyph* br = Frame::GetPiece(w, FP_BOTTOM_RIGHT);
    // The bottom right corner is placed from the far sides: 100 - 16 = 84 and 80 - 16 = 64.
    EXPECT_EQ(br->x, 84);
    EXPECT_EQ(br->y, 64);
    int32_t x, y, cw, ch;
    Frame::GetClientRect(w, &x, &y, &cw, &ch);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 16);
    // The client is what the 16-pixel borders leave on both sides: 100 - 32 = 68 wide and 80 - 32
    // = 48 high.
    EXPECT_EQ(cw, 68);
    EXPECT_EQ(ch, 48);
}

TEST_F(FrameTest, EightPixelBordersGiveTheClientTheInside) {
    AddFrame("window", 8, 8);
    Glyph* w = New(WindowClassId, nullptr, 5, 5, 50, 50);
    Glyph::SetSkin(w, skin_);
    // Resizing after the skin is set must move the pieces and the client too: 200 - 16 = 184 and
    // 100 - 16 = 84.
    Glyph::Resize(w, 200, 100);
    Glyph* client = Window::GetClient(w);
    EXPECT_EQ(client->x, 8);
    EXPECT_EQ(client->y, 8);
    EXPECT_EQ(client->width, 184);
    EXPECT_EQ(client->height, 84);
    // The right edge runs between the corners, at the window's right side.
    Glyph* right = Frame::GetPiece(w, FP_RIGHT);
    EXPECT_EQ(right->x, 192);
    EXPECT_EQ(right->y, 8);
    EXPECT_EQ(right->height, 84);
    // A skin without the frame bitmaps takes the pieces away again.
    Frame::SetSkin(w, nullptr, nullptr);
    EXPECT_EQ(client->x, 0);
    EXPECT_EQ(client->width, 200);
}

TEST_F(FrameTest, ClicksPassThroughTransparentPieces) {
    AddFrame("window", 8, 8);  // the skin texture is all transparent
    Glyph* w = New(WindowClassId, nullptr, 100, 100, 200, 100);
    Glyph::SetSkin(w, skin_);
    // Only the top left piece tests its pixels. The other pieces are just as transparent but count
    // as hit anywhere in their rectangle, which is why the plain corner at (296, 196) answers 1.
    Picture::SetOpaqueHitTest(Frame::GetPiece(w, FP_TOP_LEFT));
    const struct {
        const char* where;
        int32_t x, y;
        int32_t hit;
    } cases[] = {
        {"client", 150, 150, 1},
        {"transparent corner", 103, 103, 0},
        {"plain edge", 150, 103, 1},
        {"plain corner", 296, 196, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glyph::HitTest(w, c.x, c.y), c.hit) << c.where;
}

TEST_F(FrameTest, WindowSkinFallsBackToThePaletteColour) {
    // No "windowbg" bitmap exists yet, so the client takes the "default" palette colour, alpha
    // included. Once the bitmap is there and the skin is applied again, the client shows the
    // picture.
    AddPaletteColor("default", 0, 10, 20, 30, 200);
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 50, 50);
    Glyph::SetSkin(w, skin_);
    int32_t r, g, b, a;
    Picture::GetColor(Window::GetClient(w), &r, &g, &b, &a);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(a, 200);
    V3DBITMAP* bg = AddBitmap("windowbg", 4, 4);
    Glyph::SetSkin(w, skin_);
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(w)), bg);
}

TEST_F(FrameTest, SetClientClassKeepsTheChildrenInOrder) {
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 120, 90);
    Glyph* old = Window::GetClient(w);
    Glyph* a = Make(old, 0, 0, 5, 5);
    Glyph* b = Make(old, 0, 10, 5, 5);
    Glyph* c = Make(old, 0, 20, 5, 5);
    // The client must be of a View class, because it holds the window's children. A refused class
    // leaves the old client in place.
    Window::SetClientClass(PictureClassId, w);  // not a View: refused
    EXPECT_EQ(Window::GetClient(w), old);
    Window::SetClientClass(EditClassId, w);
    Glyph* fresh = Window::GetClient(w);
    // From here on the old client is only compared by address, since the window now has a new one.
    // The children are the same glyphs as before, moved over in their order and not copied.
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->classId, EditClassId);
    EXPECT_EQ(fresh->width, 120);
    EXPECT_EQ(fresh->height, 90);
    EXPECT_EQ(Glyph::GetChild(fresh, 0), a);
    EXPECT_EQ(Glyph::GetChild(fresh, 1), b);
    EXPECT_EQ(Glyph::GetChild(fresh, 2), c);
    EXPECT_EQ(Glyph::GetParent(fresh), w);
}

TEST_F(FrameTest, DeepCopyBindsItsOwnPiecesAndClient) {
    AddFrame("window", 8, 8);
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 100, 60);
    Glyph::SetSkin(w, skin_);
    Frame::SetCornerFlags(w, FCF_TOP);
    // The copy must look up its own children for the pieces and the client. Had the pointers been
    // taken over from the source, laying out the copy would move the source's pieces.
    Glyph* copy = Glyph::Create(-1, w);
    ASSERT_NE(copy, nullptr);
    // The copy has no parent, so it is added to the list of top-level glyphs that the test keeps.
    tops_.push_back(copy);
    for (int32_t i = 0; i < FP_COUNT; ++i) {
        EXPECT_EQ(Glyph::GetParent(Frame::GetPiece(copy, i)), copy) << i;
        EXPECT_NE(Frame::GetPiece(copy, i), Frame::GetPiece(w, i)) << i;
    }
    EXPECT_EQ(Glyph::GetParent(Window::GetClient(copy)), copy);
    EXPECT_EQ(Frame::GetCornerFlags(copy), uint32_t(FCF_TOP));
}

TEST_F(FrameTest, ShelfHookReadsTheTitleBarHeight) {
    AddFrame("window", 8, 12);
    Glyph* w = New(WindowClassId, nullptr, 0, 0, 100, 60);
    Glyph::SetSkin(w, skin_);
    // The desktop code reaches the frame height through this function pointer, so it has to be set
    // before it is called. The title bar height is the edge's 12, not the corner's 8.
    ASSERT_NE(DesktopHooks().frameTopHeight, nullptr);
    EXPECT_EQ(DesktopHooks().frameTopHeight(w), 12);
    EXPECT_EQ(DesktopHooks().frameTopHeight(Window::GetClient(w)), 0);  // not a Frame
}

TEST_F(FrameTest, ControlAndGroupSkins) {
    AddFrame("ctrl", 4, 4);
    AddFrame("group", 6, 6);
    // The window background is in the skin on purpose: without it, the group's empty client would
    // prove nothing.
    AddBitmap("windowbg", 4, 4);
    Glyph* control = New(ControlClassId, nullptr, 0, 0, 50, 50);
    Glyph::SetSkin(control, skin_);
    EXPECT_EQ(Frame::GetTopHeight(control), 4);
    Glyph* group = New(GroupClassId, nullptr, 0, 0, 50, 50);
    Glyph::SetSkin(group, skin_);
    EXPECT_EQ(Frame::GetTopHeight(group), 6);
    // Whatever the skin holds, the group's client shows no bitmap.
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(group)), nullptr);
}

TEST_F(FrameTest, RowLinesChildrenUpOnOneBottom) {
    Glyph* row = New(RowClassId, nullptr, 0, 0, 0, 0);
    // The starting positions (7, 7) and (9, 9) are there to show that the layout ignores them.
    // Each child starts where the previous one ends, and its y is minus its height, so all the
    // bottoms lie on 0.
    Glyph* a = Make(row, 7, 7, 20, 10);
    Glyph* b = Make(row, 9, 9, 30, 25);
    Row::Layout(row);
    // The children sit at (0, -10) and (20, -25) on screen; the row becomes their bounding box.
    EXPECT_EQ(a->absX, 0);
    EXPECT_EQ(a->absY, -10);
    EXPECT_EQ(b->absX, 20);
    EXPECT_EQ(b->absY, -25);
    EXPECT_EQ(row->x, 0);
    EXPECT_EQ(row->y, -25);
    // The width is the sum 20 + 30 and the height is that of the tallest child, 25, which also
    // gives the row's y of -25.
    EXPECT_EQ(row->width, 50);
    EXPECT_EQ(row->height, 25);
}

// ---- Button -----------------------------------------------------------------------------------------------------

class ButtonTest : public wtest::SkinTest {
protected:
    // The button covers 100 to 179 across and 100 to 119 down, inside a larger owner, so tests can
    // press on it, beside it, or drag off it. Messages sent during the setup are processed and
    // cleared, so that each test counts only its own.
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 400, 300);
        button_ = New(ButtonClassId, owner_, 100, 100, 80, 20);
        ProcessFrame();
        guitest::Sends().clear();
    }
    void ProcessFrame() { Desktop::ProcessEvents(); }
    // Each event is delivered at once (the desktop thins queued pointer moves).
    void Press(int x, int y) {
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        ProcessFrame();
    }
    void Release(int x, int y) {
        Post(GM_BUTTON_UP, x, y, 0, 1);
        ProcessFrame();
    }
    void MoveTo(int x, int y) {
        Post(GM_POINTER_MOVE, x, y, 0, 0);
        ProcessFrame();
    }
    // Counts the clicks that reached the owner since the sends were last cleared, so a test that
    // clears them midway starts again from 0.
    int Clicks() { return int(SentOf(owner_, GM_CLICKED).size()); }
    // The (old, new) pairs of the state changes that reached the owner.
    std::vector<std::pair<int, int>> States() {
        std::vector<std::pair<int, int>> out;
        for (const auto& s : SentOf(owner_, GM_BUTTON_STATE))
            out.emplace_back(int(s.args[1]), int(s.args[2]));
        return out;
    }
    Glyph* owner_ = nullptr;
    Glyph* button_ = nullptr;
};

TEST_F(ButtonTest, OneClickPerPressAndReleaseOnTheButton) {
    Press(110, 105);
    // The release is two pixels across and one down from the press; what matters is that it is
    // still on the button, not that it is the same point.
    Release(112, 106);
    ProcessFrame();
    EXPECT_EQ(Clicks(), 1);
    EXPECT_EQ(ArgGlyph(SentOf(owner_, GM_CLICKED)[0].args[0]), button_);
    EXPECT_EQ(Button::GetState(button_), BS_NORMAL);
    using P = std::pair<int, int>;
    // The press gives normal to pressed and the release gives pressed back to normal, with no
    // extra change in between.
    EXPECT_EQ(States(), (std::vector<P>{P{0, 1}, P{1, 0}}));
    // The capture must end with the release, or later pointer events would keep going to this
    // button.
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
}

TEST_F(ButtonTest, MovingOffBeforeTheReleaseCancelsTheClick) {
    Press(110, 105);
    // (300, 250) is inside the owner but off the button. Leaving already returns the button to
    // normal, so the release there finds nothing to click.
    MoveTo(300, 250);
    Release(300, 250);
    ProcessFrame();
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(Button::GetState(button_), BS_NORMAL);
    // The first half leaves its own state changes behind; without this the list compared below
    // would start with them.
    guitest::Sends().clear();
    // Off and back on while pressed: 0, then 1 again, and the release clicks.
    Press(110, 105);
    MoveTo(300, 250);
    MoveTo(120, 105);
    Release(120, 105);
    ProcessFrame();
    using P = std::pair<int, int>;
    EXPECT_EQ(States(), (std::vector<P>{P{0, 1}, P{1, 0}, P{0, 1}, P{1, 0}}));
    EXPECT_EQ(Clicks(), 1);
}

TEST_F(ButtonTest, DisabledButtonPassesPressesUp) {
    // The disabled button neither changes state nor clicks. The press goes to its parent instead,
    // and arrives exactly once.
    Glyph::Enable(button_, 0);
    Press(110, 105);
    Release(110, 105);
    ProcessFrame();
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(Button::GetState(button_), BS_NORMAL);
    EXPECT_EQ(SentOf(owner_, GM_BUTTON_DOWN).size(), 1u);
}

TEST_F(ButtonTest, AutoRepeatClicksWhileHeldAndOnceOnRelease) {
    Glyph::SetAutoRepeat(button_, 1);
    Press(110, 105);
    ProcessFrame();
    // Past the repeat delay, then three intervals.
    for (int i = 0; i < 12; ++i) {
        // The test clock is moved by hand, 1200 milliseconds in total, so the repeats do not
        // depend on how fast the test runs.
        clock_.AdvanceMilliseconds(100);
        ProcessFrame();
        Desktop::Draw();
    }
    const int held = Clicks();
    // Only a lower limit is checked, which leaves the repeat delay and interval free to change.
    // The count is saved so that the release can be shown to add exactly one click.
    EXPECT_GE(held, 2);
    Release(110, 105);
    ProcessFrame();
    EXPECT_EQ(Clicks(), held + 1);
}

TEST_F(ButtonTest, StateNamesPicturesAndSkins) {
    // Base names are cut to seven characters before the suffixes.
    Button::SetPictureNames("ninechars", button_);
    const ButtonData* d = Button::Data(button_);
    EXPECT_STREQ(d->bgName, "ninechabg");
    EXPECT_STREQ(d->upName, "ninechaup");
    EXPECT_STREQ(d->downName, "ninechadn");
    EXPECT_STREQ(d->overName, "ninechaov");
    Button::SetPictureNames("btn", button_);

    AddFrame("btnup", 3, 3);
    AddFrame("btndn", 5, 5);
    Glyph::SetSkin(button_, skin_);
    EXPECT_EQ(Frame::GetTopHeight(button_), 3);
    // Changing the state alone swaps the frame: the "up" pieces are 3 thick and the "dn" pieces 5,
    // with no new SetSkin call.
    Button::SetState(button_, BS_PRESSED);
    EXPECT_EQ(Frame::GetTopHeight(button_), 5);
    // A piece's bitmap name is built from the base name, the state suffix and the piece name:
    // "btn", "dn" and "topleft".
    EXPECT_EQ(Picture::GetPicture(Frame::GetPiece(button_, FP_TOP_LEFT)), V3D_MatLib_FindBitmap(skin_, "btndntopleft"));

    // Picture mode: without a hover picture a hovered button shows the up picture.
    V3DBITMAP* up = AddBitmap("up", 8, 8);
    V3DBITMAP* down = AddBitmap("down", 8, 8);
    // The pictures replace the frame pieces and are shown on the label. The hover picture is null
    // here, so BS_HOVERED falls back to the up picture.
    Button::SetPictures(button_, up, down, nullptr);
    EXPECT_EQ(Frame::GetTopHeight(button_), 0);  // the frame skin is gone
    Glyph* label = Button::GetLabel(button_);
    const struct {
        int32_t state;
        V3DBITMAP* shown;
    } cases[] = {{BS_PRESSED, down}, {BS_HOVERED, up}, {BS_NORMAL, up}};
    for (const auto& c : cases) {
        Button::SetState(button_, c.state);
        EXPECT_EQ(Picture::GetPicture(label), c.shown) << c.state;
    }
    // A glyph that is not a Button answers 3, which differs from the normal, pressed and hovered
    // states.
    EXPECT_EQ(Button::GetState(Window::GetClient(button_)), 3);  // not a Button
}

// Every state a button is set to skins it again; the button (and so its parent) is laid out again only when that
// changes a piece's picture: the client follows the frame of each new state, and the same state again moves nothing.
TEST_F(ButtonTest, AStateLaysTheButtonOutAgainOnlyWhenItChangesThePictures) {
    Button::SetPictureNames("btn", button_);
    AddFrame("btnup", 3, 3);
    AddFrame("btndn", 5, 5);  // no "btnov" pieces: a hovered button has no frame
    Glyph::SetSkin(button_, skin_);
    // The steps come in pairs: the first of each pair changes the state and the second repeats it.
    // The button starts as normal with a border of 3, so the first press is already a real change.
    const struct {
        int32_t state;
        int32_t border;
        bool laidOut;
    } steps[] = {
        {BS_PRESSED, 5, true}, {BS_PRESSED, 5, false}, {BS_NORMAL, 3, true},
        {BS_NORMAL, 3, false}, {BS_HOVERED, 0, true},  {BS_HOVERED, 0, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "state " << step.state << (step.laidOut ? " (new)" : " (again)"));
        // Cleared before each step, so that the resize count below belongs to this step alone.
        guitest::Sends().clear();
        Button::SetState(button_, step.state);
        EXPECT_EQ(Frame::GetTopHeight(button_), step.border);
        const Glyph* client = Window::GetClient(button_);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->x, step.border);
        EXPECT_EQ(client->y, step.border);
        // The 80x20 button keeps its outer size while the border changes: pressed leaves a client
        // of 70x10, normal 74x14, and hovered the full 80x20.
        EXPECT_EQ(client->width, 80 - 2 * step.border);
        EXPECT_EQ(client->height, 20 - 2 * step.border);
        size_t resized = 0;  // the button's own resizes (its pieces' bubble up as well)
        for (const auto& m : SentOf(owner_, GM_CHILD_RESIZED))
            resized += ArgGlyph(m.args[0]) == button_ ? 1 : 0;
        // The owner hears of the button once when the layout ran and not at all for a repeated
        // state. A second layout for the same pictures would show up here as a count of 1.
        EXPECT_EQ(resized, step.laidOut ? 1u : 0u);
    }
}

TEST_F(ButtonTest, HoverTrackedButtonShowsHoverAndReturnsToIt) {
    // Hover states are asked for with this call; after it, a move onto the button is enough to
    // reach BS_HOVERED.
    Glyph::SetHoverTracked(button_, 1);
    MoveTo(110, 105);
    ProcessFrame();
    EXPECT_EQ(Button::GetState(button_), BS_HOVERED);
    Press(110, 105);
    Release(110, 105);
    ProcessFrame();
    EXPECT_EQ(Clicks(), 1);
    // The pointer is still over the button after the release, so the state goes back to hovered
    // and not to normal. Only moving away brings it to normal.
    EXPECT_EQ(Button::GetState(button_), BS_HOVERED);
    MoveTo(300, 250);
    MoveTo(301, 250);
    ProcessFrame();
    EXPECT_EQ(Button::GetState(button_), BS_NORMAL);
}

TEST_F(ButtonTest, PressedFrameIsDrawnFromTheDownPieces) {
    AddFrame("btnup", 4, 4);
    AddFrame("btndn", 4, 4);
    Glyph::SetSkin(button_, skin_);
    // The drawn quads' bitmaps, as a set of names with the given prefix.
    auto drawnWith = [&](const char* prefix) {
        std::set<std::string> names;
        for (const std::string& n : DrawnBitmaps())
            if (n.rfind(prefix, 0) == 0)
                names.insert(n);
        return names;
    };
    // All eight pieces must be listed: a single piece left on its "up" bitmap would be missing
    // here and would turn up in the "btnup" check.
    const std::set<std::string> down = {"btndntopleft", "btndntopright", "btndnbottomleft", "btndnbottomright",
                                        "btndntop",     "btndnbottom",   "btndnleft",       "btndnright"};
    Drawn();
    Press(110, 105);
    Desktop::Draw();
    EXPECT_EQ(drawnWith("btndn"), down);
    EXPECT_TRUE(drawnWith("btnup").empty());
    Release(110, 105);
    Desktop::Draw();
    // Eight different names mean that all four corners and all four edges went back to their "up"
    // bitmaps.
    EXPECT_EQ(drawnWith("btnup").size(), 8u);
    EXPECT_TRUE(drawnWith("btndn").empty());
    EXPECT_EQ(Clicks(), 1);
}

}  // namespace
