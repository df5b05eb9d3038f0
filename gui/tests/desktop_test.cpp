// Desktop: event thinning and routing, modal presses, auto-repeat, drags, the active window, tooltips, the shelf,
// deferred freeing and the modal loop, driven through queued events and a stepped clock.
#include <gtest/gtest.h>

#include "core/list.h"
#include "gui/tests/gui_fixture.h"
#include "platform/window/message_queue.h"
#include "render/matlib.h"

namespace {

using guitest::CodesOf;
using guitest::Scripts;
using guitest::SentOf;

// Press, Release and MoveTo post events that the desktop handles when a test calls Frame, so
// several posts before one Frame are handled as a single batch. Button 1 is the left button and 0
// the right one.
class DesktopTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        MakeDesktop();
    }
    void TearDown() override {
        // The hooks are reached without naming a desktop, so one set by a test, such as the shelf
        // test's frameTopHeight, would still be in place for the next test if it were not reset
        // here.
        DesktopHooks() = DesktopClassHooks{};
        GuiTest::TearDown();
    }
    void Press(int x, int y, int button = 1) { Post(GM_BUTTON_DOWN, x, y, 0, button); }
    void Release(int x, int y, int button = 1) { Post(GM_BUTTON_UP, x, y, 0, button); }
    void MoveTo(int x, int y) { Post(GM_POINTER_MOVE, x, y); }
    DesktopData* D() { return Desktop::GetData(desktop_); }
    // Builds a scripted reply that ignores the glyph and the message. The value is captured by
    // copy, so the script stays valid after this call has returned.
    static auto Answer(int32_t value) {
        return [value](Glyph*, GlyphMessage*) { return value; };
    }
};

// In both thinned cases the move that goes is the one two places before the newest move: 110 goes
// when 130 arrives, whether a move or a key lies between them. A move followed by a key alone is
// kept, so the order of input around a key press is not lost.
TEST_F(DesktopTest, PointerMovesAreThinnedInTheQueue) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> events;  // code, x
        std::vector<std::pair<int, int>> delivered;
    };
    const Case cases[] = {
        {"three moves give the last two", {{40, 110}, {40, 120}, {40, 130}}, {{40, 120}, {40, 130}}},
        {"a key between two moves replaces the first", {{40, 110}, {34, 65}, {40, 130}}, {{34, 65}, {40, 130}}},
        {"a single move stays", {{40, 110}}, {{40, 110}}},
        {"move then key", {{40, 110}, {34, 65}}, {{40, 110}, {34, 65}}},
    };
    Glyph* w = Make(desktop_, 100, 100, 200, 200);
    // Key events go to the focus rather than to the glyph under the pointer, so without this the
    // key-down entries would not be logged for w.
    Desktop::SetFocus(desktop_, w);
    for (const Case& c : cases) {
        // Drains what is still queued from the setup or the previous case before the log is
        // cleared, so that it cannot be counted as part of this case.
        Frame();
        guitest::Sends().clear();
        for (auto [code, x] : c.events)
            Post(code, x, 150);
        Frame();
        std::vector<std::pair<int, int>> got;
        // Other messages may reach w as the pointer enters it, so just the two posted kinds are
        // compared. Their first argument is the x of a move and the virtual key of a key press,
        // which lets one pair type describe both.
        for (const auto& s : guitest::Sends())
            if (s.glyph == w && (s.code == GM_POINTER_MOVE || s.code == GM_KEY_DOWN))
                got.push_back({s.code, int(s.args[0])});
        EXPECT_EQ(got, c.delivered) << c.name;
    }
}

TEST_F(DesktopTest, AnActiveWindowThatRefusesKeepsLeftPressesOutsideIt) {
    Glyph* modal = Make(desktop_, 0, 0, 100, 100);
    Glyph* inside = Make(modal, 10, 10, 20, 20);
    Glyph* other = Make(desktop_, 300, 300, 100, 100);
    Desktop::SetActiveWindow(desktop_, modal);
    // Answer 0 to GM_DEACTIVATED is the refusal that makes the active window hold on to its place.
    // The script is set after the window became active, and the log is then cleared so that the
    // setup leaves no trace in it.
    Scripts()[{modal, GM_DEACTIVATED}] = Answer(0);
    guitest::Sends().clear();

    // The point 350, 350 lies in the other window, which covers 300 to 400, and 15, 15 lies in the
    // child, which covers 10 to 30.
    Press(350, 350, 1);  // swallowed
    Press(350, 350, 0);  // a right press still goes through
    Press(15, 15, 1);    // inside the active window
    Frame();
    // One button-down without an activation question before it: the left press vanished whole, and
    // the right press was delivered without trying to activate anything. The button argument
    // checked next tells which of the two presses arrived.
    EXPECT_EQ(CodesOf(other, {GM_ACTIVATE_ON_PRESS, GM_BUTTON_DOWN}), std::vector<int>({GM_BUTTON_DOWN}));
    EXPECT_EQ(SentOf(other, GM_BUTTON_DOWN)[0].args[kMessageButtonArg], 0);
    EXPECT_EQ(CodesOf(inside, {GM_ACTIVATE_ON_PRESS, GM_BUTTON_DOWN}),
              std::vector<int>({GM_ACTIVATE_ON_PRESS, GM_BUTTON_DOWN}));
    // The press went to the active window as a question first, with the pressed glyph.
    EXPECT_EQ(ArgGlyph(SentOf(modal, GM_DEACTIVATED)[0].args[0]), other);
}

TEST_F(DesktopTest, ACapturedGlyphGetsTheReleaseAndLosesTheCapture) {
    Glyph* g = Make(desktop_, 100, 100, 50, 50);
    // Being self-draggable is what makes the press take the capture. No threshold is set, so
    // nothing has to move first.
    Glyph::SetSelfDraggable(g, 1);
    Press(110, 110);
    Frame();
    EXPECT_EQ(Desktop::GetCapture(desktop_), g);
    Release(400, 400);  // outside: the capture still gets it
    Frame();
    EXPECT_EQ(SentOf(g, GM_BUTTON_UP).size(), 1u);
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
}

// Each Frame(10) steps the clock by 10 ms, so a repeat is seen at the first step past its due
// time. That is why the checks allow a window of one or two steps instead of an exact time.
TEST_F(DesktopTest, AutoRepeatWaitsThenRepeatsAndPausesOutsideTheGlyph) {
    Glyph* g = Make(desktop_, 100, 100, 50, 50);
    Glyph::SetSelfDraggable(g, 1);
    Glyph::SetAutoRepeat(g, 1);
    // Like a scroll button: captured by a press but placed by its owner, never dragged along.
    Scripts()[{g, GM_DRAGGED}] = Answer(0);
    Press(110, 110);
    std::vector<int> times;
    for (int t = 0; t <= 400; t += 10) {
        const size_t before = SentOf(g, GM_REPEAT).size();
        Frame(10);
        if (SentOf(g, GM_REPEAT).size() > before)
            times.push_back(t);
    }
    // The delay (0.08 s) ends silently, then every repeat needs more than 0.05 s: the first after more than 0.13 s.
    ASSERT_GE(times.size(), 3u);
    EXPECT_GT(times[0], 130);
    EXPECT_LE(times[0], 150);
    // A gap must exceed 50 ms and the clock moves in steps of 10, so the first step that qualifies
    // is 60.
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 50);
        EXPECT_LE(times[i] - times[i - 1], 60);
    }
    EXPECT_EQ(SentOf(g, GM_REPEAT)[0].args[0], 1);  // the button

    MoveTo(300, 300);
    Frame(10);
    EXPECT_EQ(SentOf(g, GM_POINTER_OUTSIDE).size(), 1u);
    const size_t paused = SentOf(g, GM_REPEAT).size();
    // These 300 ms would hold several repeats if the pointer were still inside.
    for (int i = 0; i < 30; ++i)
        Frame(10);
    EXPECT_EQ(SentOf(g, GM_REPEAT).size(), paused);
    MoveTo(120, 120);
    // 70 ms is longer than one repeat interval of just over 50 ms and shorter than two, so exactly
    // one more repeat is due after the pointer comes back.
    for (int i = 0; i < 7; ++i)
        Frame(10);
    EXPECT_EQ(SentOf(g, GM_POINTER_INSIDE).size(), 1u);
    EXPECT_EQ(SentOf(g, GM_REPEAT).size(), paused + 1);

    Release(120, 120);
    Frame(10);
    // Another 200 ms without a repeat shows that the release ended the repeating, although the
    // pointer still lies over the glyph.
    for (int i = 0; i < 20; ++i)
        Frame(10);
    EXPECT_EQ(SentOf(g, GM_REPEAT).size(), paused + 1);
}

TEST_F(DesktopTest, ASelfDragWithThresholdStartsAtThreePixels) {
    struct Case {
        int dx;
        bool starts;
    };
    for (const Case c : {Case{2, false}, Case{3, true}}) {
        // The log is searched by glyph pointer, and a new window may get the address of the one
        // freed in the previous round, so old entries must go first.
        guitest::Sends().clear();
        Glyph* w = Make(desktop_, 100, 100, 100, 100);
        Glyph::SetSelfDraggable(w, 1);
        Glyph::SetDragThreshold(w);
        Press(150, 150);
        MoveTo(150 + c.dx, 151);
        Frame();
        EXPECT_EQ(SentOf(w, GM_DRAG_STARTED).size(), c.starts ? 1u : 0u) << c.dx;
        // The window follows by the pointer's full distance once the drag starts, the threshold
        // included: a move of 3 puts it at 103, while a move of 2 leaves it at 100.
        EXPECT_EQ(w->x, c.starts ? 100 + c.dx : 100) << c.dx;
        if (c.starts) {
            MoveTo(200, 170);
            Frame();
            // The press at 150 grabbed the window 50 from its corner in both directions, so a
            // pointer at 200, 170 puts it at 150, 120.
            EXPECT_EQ(w->x, 150);
            EXPECT_EQ(w->y, 120);
            const auto dragged = SentOf(w, GM_DRAGGED);
            ASSERT_EQ(dragged.size(), 2u);
            EXPECT_EQ(dragged[1].args[3], 47);  // dx: 200 - 103 - the grab offset 50
        }
        Release(200, 170);
        Frame();
        // The release ends an armed self drag as well as a started one.
        EXPECT_EQ(SentOf(w, GM_DRAG_ENDED).size(), 1u);
        EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
        Glyph::Free(w);
    }
}

// Follows the questions of a copy drag in order: the container is asked when the threshold is
// reached, the target is asked at the release, and the container then hears either GM_DROPPED or
// GM_DRAG_ABORTED. The dragged thing is a ghost on the desktop, while the messages name the
// original source.
TEST_F(DesktopTest, ACopyDragIsRefusedCancelledOrDropped) {
    struct Case {
        const char* name;
        int32_t mayBegin;  // the container's answer to message 0
        int32_t mayDrop;   // the target's answer to message 3
    };
    const Case cases[] = {
        {"the container refuses the drag", 0, 1},
        {"the target refuses the drop: cancelled", 1, 0},
        {"dropped on the target", 1, 1},
    };
    for (const Case& c : cases) {
        Glyph* container = Make(desktop_, 0, 0, 200, 200);
        Glyph::SetDragContainer(container, 1);
        Glyph* source = Make(container, 10, 10, 40, 40);
        Glyph::SetCopyDraggable(source, 1);
        Glyph* target = Make(desktop_, 400, 400, 100, 100);
        Glyph::SetDragContainer(target, 1);
        Scripts()[{container, GM_DRAG_MAY_BEGIN}] = Answer(c.mayBegin);
        Scripts()[{target, GM_MAY_DROP}] = Answer(c.mayDrop);
        // Answer 1 means the container has dealt with the outcome. The later checks that the
        // source and the ghost hear nothing depend on it.
        Scripts()[{container, GM_DROPPED}] = Answer(1);
        Scripts()[{container, GM_DRAG_ABORTED}] = Answer(1);
        guitest::Sends().clear();

        Press(20, 20);
        MoveTo(22, 20);  // below the threshold
        Frame();
        EXPECT_TRUE(SentOf(container, GM_DRAG_MAY_BEGIN).empty()) << c.name;
        // Three pixels from the press at 20, which reaches the threshold; the move to 22 before it
        // was one short.
        MoveTo(23, 20);
        Frame();
        const auto asked = SentOf(container, GM_DRAG_MAY_BEGIN);
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(ArgGlyph(asked[0].args[0]), source);
        EXPECT_EQ(ArgGlyph(asked[0].args[1]), container);
        EXPECT_EQ(asked[0].args[3], 20);  // the press point
        Glyph* ghost = Desktop::GetDragGlyph(desktop_);
        // A refusal leaves no trace of a drag: there is no ghost and the drag state is back at 0,
        // though the button is still down.
        if (!c.mayBegin) {
            EXPECT_EQ(ghost, nullptr) << c.name;
            EXPECT_EQ(D()->dragState, 0);
        } else {
            ASSERT_NE(ghost, nullptr) << c.name;
            EXPECT_NE(ghost, source);
            EXPECT_EQ(ghost->parent, desktop_);
            EXPECT_EQ(Desktop::GetCapture(desktop_), ghost);
            EXPECT_EQ(SentOf(ghost, GM_DRAG_STARTED).size(), 1u);
            // The source is 40 wide, so half of it, 20, is taken from the pointer's x of 23 and
            // the ghost starts at 3.
            EXPECT_EQ(ghost->x, 23 - 20);  // centred on the pointer
            MoveTo(450, 450);
            Release(450, 450);
            Frame();
            const auto may = SentOf(target, GM_MAY_DROP);
            ASSERT_EQ(may.size(), 1u) << c.name;
            EXPECT_EQ(ArgGlyph(may[0].args[0]), source);
            EXPECT_EQ(ArgGlyph(may[0].args[2]), target);
            const auto dropped = SentOf(container, GM_DROPPED);
            const auto aborted = SentOf(container, GM_DRAG_ABORTED);
            EXPECT_EQ(dropped.size(), c.mayDrop ? 1u : 0u) << c.name;
            EXPECT_EQ(aborted.size(), c.mayDrop ? 0u : 1u) << c.name;
            const auto& told = c.mayDrop ? dropped : aborted;
            if (!told.empty()) {
                EXPECT_EQ(ArgGlyph(told[0].args[0]), source);
                EXPECT_EQ(ArgGlyph(told[0].args[1]), container);
                EXPECT_EQ(ArgGlyph(told[0].args[2]), target);
                EXPECT_EQ(told[0].args[3], 23);  // where the ghost's drag started
            }
            // The container took it: the source and the ghost hear nothing more.
            EXPECT_TRUE(SentOf(source, GM_DROPPED).empty());
            EXPECT_TRUE(SentOf(ghost, GM_DRAG_ABORTED).empty());
            // The two that remain are the container and the target; the source is a child of the
            // container. The ghost is detached at once but its memory is kept until the next
            // drain, so its pointer can still be looked up in the log above.
            EXPECT_EQ(Glyph::GetChildCount(desktop_), 2);  // the ghost left the desktop
            EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
            Frame();  // its deferred free is drained
            EXPECT_FALSE(Alive(ghost));
        }
        // In the refused case this is the release that ends the press, and it must be handled
        // before the container is freed. In the other cases the button is already up.
        Release(23, 20);
        Frame();
        Glyph::Free(container);
        Glyph::Free(target);
    }
}

TEST_F(DesktopTest, HidingTheActiveWindowActivatesTheNextOrTheDesktop) {
    Glyph* w1 = Make(desktop_, 0, 0, 10, 10);
    Glyph* w2 = Make(desktop_, 0, 0, 10, 10);
    Glyph* w3 = Make(desktop_, 0, 0, 10, 10);
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), w3);  // each added window became active
    // Hidden first so that the search below w3 has a hidden window to skip: it must pass w2 and
    // settle on w1.
    Glyph::Show(w2, 0);
    Glyph::Show(w3, 0);  // topmost: the next shown one below it
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), w1);
    Glyph::Show(w2, 1);
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), w2);
    Desktop::SetActiveWindow(desktop_, w1);
    Glyph::Show(w1, 0);  // not topmost: the desktop
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), desktop_);
    EXPECT_EQ(SentOf(desktop_, GM_ACTIVATED).size(), 0u);  // the desktop is not of the logging class
}

// Runs the same steps with duration 0, which means no time limit, and with 5 seconds. The first
// tooltip goes when the pointer leaves its owner, the second by itself.
TEST_F(DesktopTest, ATooltipStaysWithoutDurationAndGoesAfterFiveSeconds) {
    for (const float duration : {0.0f, 5.0f}) {
        Glyph* owner = Make(desktop_, 100, 100, 100, 100);
        Glyph* tip = Make(nullptr, 0, 0, 60, 20);
        Glyph::SetTooltip(owner, tip);
        Desktop::SetTooltipDelay(0.5f);
        Desktop::SetTooltipDuration(desktop_, duration);
        guitest::Sends().clear();
        // The first move onto the owner takes it as owner; the second arms the delay for its tooltip.
        MoveTo(150, 150);
        Frame(10);
        MoveTo(151, 150);
        Frame(400);
        Frame(200);
        EXPECT_TRUE(SentOf(tip, GM_PAINT).empty()) << "before the delay";
        Frame(10);
        EXPECT_EQ(SentOf(owner, GM_TOOLTIP_SHOWN).size(), 1u);
        // Arming hid the (empty) tooltip once; count the hides from here.
        const size_t hides = SentOf(owner, GM_TOOLTIP_HIDDEN).size();
        Frame(10);
        ASSERT_FALSE(SentOf(tip, GM_PAINT).empty());
        // Placed above the pointer's position.
        EXPECT_EQ(tip->x, 151);
        // The tooltip is 20 high, so its top lies at 150 - 20 = 130 and its lower edge meets the
        // pointer's y.
        EXPECT_EQ(tip->y, 130);
        // Sixty frames of 100 ms make 6 seconds, past the 5-second limit.
        for (int i = 0; i < 60; ++i)
            Frame(100);
        // A tooltip on show is painted in each frame, so whether the count grows over one more
        // frame tells if it is still there.
        const size_t paints = SentOf(tip, GM_PAINT).size();
        Frame(10);
        if (duration == 0.0f) {
            EXPECT_GT(SentOf(tip, GM_PAINT).size(), paints) << "still shown";
            EXPECT_EQ(SentOf(owner, GM_TOOLTIP_HIDDEN).size(), hides);
            MoveTo(500, 500);  // off the owner
            Frame(10);
        }
        // Both cases meet here with one more hide than before: by the move off the owner without a
        // limit, by the clock with one.
        EXPECT_EQ(SentOf(owner, GM_TOOLTIP_HIDDEN).size(), hides + 1) << duration;
        const size_t after = SentOf(tip, GM_PAINT).size();
        Frame(10);
        Frame(10);
        EXPECT_EQ(SentOf(tip, GM_PAINT).size(), after) << duration;
        // The tooltip was made without a parent and is not part of the owner's tree, so it is
        // freed separately.
        Glyph::Free(owner);
        Glyph::Free(tip);
    }
}

// 23 windows fill three rows of 7, 8 and 8. Window 7 starts the second row at x 0, y 560, window
// 15 the third at x 0, y 540, and window 22 ends it at x 700.
TEST_F(DesktopTest, TheShelfHoldsSevenThenEightPerRow) {
    // This desktop has no row height from a skin, so the height of the window's frame top,
    // answered here as 20, sets the distance between rows.
    DesktopHooks().frameTopHeight = [](Glyph*) { return 20; };
    std::vector<Glyph*> windows;
    for (int i = 0; i < 23; ++i) {
        windows.push_back(Make(desktop_, 300, 300, 50, 20));
        Desktop::ShelveWindow(desktop_, windows.back());
    }
    Desktop::ShelveWindow(desktop_, windows[0]);  // already there: not twice
    EXPECT_EQ(D()->minimizedList->count, 23);
    EXPECT_EQ(D()->shelfWidth, 100);  // 800 / 8
    for (int i = 0; i < 23; ++i) {
        const int row = i < 7 ? 0 : (i < 15 ? 1 : 2);
        const int column = i < 7 ? i : (i < 15 ? i - 7 : i - 15);
        EXPECT_EQ(windows[size_t(i)]->y, 580 - 20 * row) << i;
        EXPECT_EQ(windows[size_t(i)]->x, 100 * column) << i;
    }
    Desktop::UnshelveWindow(desktop_, windows[0]);
    // The remaining windows close the gap: window 1 moves from x 100 to the first place.
    EXPECT_EQ(windows[1]->x, 0);
    // A freed window leaves the shelf.
    Glyph::Free(windows[2]);
    EXPECT_EQ(D()->minimizedList->count, 21);
}

TEST_F(DesktopTest, TheShelfRowIsTheSkinsWindowTopHeight) {
    V3DMATLIB skin{};
    skin.bitmaps = V3D_ListCreate();
    V3DBITMAP* top = V3D_NewBitmap(nullptr, 64, 24);
    V3D_ListAddTail(skin.bitmaps, "windowtop", 0, top);
    GlyphClass::SetDefaultSkin(&skin);
    Glyph* other = Glyph::Create(DesktopClassId, nullptr);
    // The skin is a local variable, so the default is taken back as soon as the second desktop
    // exists; otherwise glyphs made later would be given a skin that dies with this test. The row
    // height was already read while the desktop was being created.
    GlyphClass::SetDefaultSkin(nullptr);
    EXPECT_EQ(Desktop::GetData(other)->shelfRowHeight, 24);
    // Without the picture the first shelved window's frame decides.
    EXPECT_EQ(D()->shelfRowHeight, 0);
    // The desktop goes before the bitmap and the list, so that it does not outlive the skin it was
    // made with.
    Glyph::Free(other);
    V3D_FreeBitmap(top);
    V3D_ListDestroy(skin.bitmaps);
}

// Covers the two ways a queued free can be overtaken: a second request for the same glyph, which
// must not free it twice, and a direct Free before the drain, after which the queued message has
// nothing left to free.
TEST_F(DesktopTest, DestroyLaterFreesOnceAtTheDrain) {
    Glyph* twice = Make(desktop_, 0, 0, 10, 10);
    Glyph* freedFirst = Make(desktop_, 0, 0, 10, 10);
    EXPECT_EQ(Glyph::DestroyLater(twice), 1);
    EXPECT_EQ(Glyph::DestroyLater(twice), 1);
    EXPECT_EQ(Glyph::DestroyLater(freedFirst), 1);
    Glyph::Free(freedFirst);
    EXPECT_TRUE(Alive(twice));
    Frame();
    EXPECT_FALSE(Alive(twice));
    EXPECT_EQ(Glyph::GetChildCount(desktop_), 0);
    // A glyph that takes a freed one's place is not freed by a stale message.
    Glyph* reused = Make(desktop_, 0, 0, 10, 10);
    // This message is made by hand for a glyph that never asked for DestroyLater. GuiFreePending
    // frees just a glyph that is waiting for its message, so this one must survive.
    GlyphMessage stale = MakeMessage(GM_FREE_GLYPH, 0, GlyphArg(reused));
    Desktop::PostEvent(desktop_, &stale);
    Frame();
    EXPECT_TRUE(Alive(reused));
}

TEST_F(DesktopTest, AGlyphWaitingWhenTheDesktopGoesCanBeFreedLaterAgain) {
    Glyph* loose = Make(nullptr, 0, 0, 10, 10);  // not in the desktop's tree
    ASSERT_EQ(Glyph::DestroyLater(loose), 1);
    Glyph::Free(desktop_);  // the queue and its message go
    EXPECT_TRUE(Alive(loose));
    MakeDesktop();
    // The answer 1 alone would not prove much. If the glyph still counted as waiting for the
    // message that went with the old queue, no new one would be posted and the Frame below would
    // not free it.
    EXPECT_EQ(Glyph::DestroyLater(loose), 1);
    Frame();
    EXPECT_FALSE(Alive(loose));
}

TEST_F(DesktopTest, RoutingSurvivesAHandlerThatFreesItsGlyph) {
    Glyph* w = Make(desktop_, 100, 100, 100, 100);
    // Dragging and auto-repeat give the press more to do after the activation question, namely
    // taking the capture and starting the repeat, both of which would now concern a glyph that is
    // gone.
    Glyph::SetSelfDraggable(w, 1);
    Glyph::SetAutoRepeat(w, 1);
    Scripts()[{w, GM_ACTIVATE_ON_PRESS}] = [](Glyph* g, GlyphMessage*) {
        Glyph::Free(g);
        return 1;
    };
    Desktop::SetFocus(desktop_, w);
    Press(150, 150);
    Frame(10);
    EXPECT_FALSE(Alive(w));
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
    EXPECT_EQ(Desktop::GetFocus(desktop_), nullptr);
    // No results are checked for these events. They are aimed at the former focus and the former
    // place of the window, and routing has to get through them without touching it.
    Post(GM_KEY_DOWN, 65);
    MoveTo(120, 120);
    Release(120, 120);
    Frame(10);
    Frame(10);
}

// The pump of the modal-loop test: counts its calls and acts at the third.
int g_pumpCalls = 0;
// A plain function pointer, so the actions are lambdas without captures; that is why the dialog
// they act on is kept in a global.
void (*g_pumpAction)() = nullptr;
void CountingPump(int render) {
    EXPECT_EQ(render, 1);
    // Equality makes the action run once, at the third call. The two calls before it show that the
    // loop keeps going while the dialog is shown.
    if (++g_pumpCalls == 3 && g_pumpAction)
        g_pumpAction();
}
Glyph* g_dialog = nullptr;

// In each case RunModal has to return by itself; if it missed the event, the test would hang
// rather than fail.
TEST_F(DesktopTest, RunModalEndsWhenTheDialogIsHiddenFreedOrAtQuit) {
    struct Case {
        const char* name;
        void (*action)();
        bool quit;
    };
    const Case cases[] = {
        {"hidden", [] { Glyph::Show(g_dialog, 0); }, false},
        {"freed", [] { Glyph::Free(g_dialog); }, false},
        {"quit", [] { wnd::PostQuitMessage(3); }, true},
    };
    for (const Case& c : cases) {
        g_dialog = Make(desktop_, 100, 100, 200, 100);
        Glyph* below = Make(desktop_, 0, 0, 50, 50);
        g_pumpCalls = 0;
        g_pumpAction = c.action;
        Desktop::RunModal(desktop_, g_dialog, CountingPump);
        EXPECT_GE(g_pumpCalls, 3) << c.name;
        EXPECT_EQ(Desktop::GetModalDepth(desktop_), 0) << c.name;
        if (c.quit) {
            // The quit is posted again for the outer loop.
            wnd::Message m;
            // PM_REMOVE takes the quit message out of the queue, so it cannot end the loop of a
            // later test. Its wParam is the exit code 3 given to PostQuitMessage.
            ASSERT_TRUE(wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) << c.name;
            EXPECT_EQ(m.message, wnd::WM_QUIT);
            EXPECT_EQ(m.wParam, 3u);
        }
        // In the freed case the pointer is already dead and must not be freed again; the hidden
        // and quit cases leave the dialog for the test to free.
        if (Alive(g_dialog))
            Glyph::Free(g_dialog);
        Glyph::Free(below);
    }
    g_pumpAction = nullptr;
}

}  // namespace
