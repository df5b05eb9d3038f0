// Glyph: the move and resize requests, visibility and enabling, deep copies, freeing, the tree, hit testing and
// the drawing order, observed through a logging widget class.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "core/list.h"
#include "gui/tests/gui_fixture.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

using guitest::CodesOf;
using guitest::Scripts;
using guitest::SentOf;

class GlyphTest : public guitest::GuiTest {};

TEST_F(GlyphTest, AMoveRequestCanBeRefusedOrRewritten) {
    Glyph* parent = Make(nullptr, 100, 50, 300, 300);
    Glyph* g = Make(parent, 5, 5, 20, 20);
    guitest::Sends().clear();

    Scripts()[{g, GM_MOVE_REQUEST}] = [](Glyph*, GlyphMessage*) { return 0; };
    Glyph::Move(g, 40, 60);
    EXPECT_EQ(g->x, 5);
    EXPECT_EQ(g->absX, 105);
    EXPECT_EQ(CodesOf(g), std::vector<int>({GM_MOVE_REQUEST}));
    EXPECT_TRUE(CodesOf(parent).empty());

    // A handler that snaps the requested x to a multiple of 10.
    Scripts()[{g, GM_MOVE_REQUEST}] = [](Glyph*, GlyphMessage* m) {
        auto* x = reinterpret_cast<int32_t*>(m->args[0]);
        *x = *x / 10 * 10;
        return 1;
    };
    guitest::Sends().clear();
    Glyph::Move(g, 14, 7);
    EXPECT_EQ(g->x, 10);
    EXPECT_EQ(g->y, 7);
    EXPECT_EQ(g->absX, 110);
    EXPECT_EQ(g->absY, 57);
    const auto moved = SentOf(g, GM_MOVED);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].args[0], 10);
    EXPECT_EQ(moved[0].args[1], 7);
    const auto childMoved = SentOf(parent, GM_CHILD_MOVED);
    ASSERT_EQ(childMoved.size(), 1u);
    EXPECT_EQ(ArgGlyph(childMoved[0].args[0]), g);
}

TEST_F(GlyphTest, AResizeRequestCanBeRefusedOrRewritten) {
    Glyph* parent = Make(nullptr, 0, 0, 300, 300);
    Glyph* g = Make(parent, 0, 0, 20, 20);
    Scripts()[{g, GM_RESIZE_REQUEST}] = [](Glyph*, GlyphMessage*) { return 0; };
    Glyph::Resize(g, 50, 60);
    EXPECT_EQ(g->width, 20);
    EXPECT_TRUE(SentOf(g, GM_RESIZED).empty());

    Scripts()[{g, GM_RESIZE_REQUEST}] = [](Glyph*, GlyphMessage* m) {
        *reinterpret_cast<int32_t*>(m->args[0]) = 100;
        return 1;
    };
    Glyph::Resize(g, 50, -4);  // a negative size becomes 0
    EXPECT_EQ(g->width, 100);
    EXPECT_EQ(g->height, 0);
    const auto resized = SentOf(g, GM_RESIZED);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].args[0], 100);
    EXPECT_EQ(SentOf(parent, GM_CHILD_RESIZED).size(), 1u);
}

TEST_F(GlyphTest, ShowSendsOnlyOnAChangeWhileEnableAlwaysSends) {
    Glyph* parent = Make(nullptr, 0, 0, 100, 100);
    Glyph* g = Make(parent, 0, 0, 10, 10);
    Glyph* child = Make(g, 0, 0, 5, 5);
    Glyph* hiddenChild = Make(g, 0, 0, 5, 5);
    Glyph::Show(hiddenChild, 0);
    guitest::Sends().clear();

    Glyph::Show(g, 1);  // already shown
    EXPECT_TRUE(CodesOf(parent).empty());
    Glyph::Enable(g, 1);
    Glyph::Enable(g, 1);
    EXPECT_EQ(CodesOf(g, {GM_ENABLED, GM_DISABLED}), std::vector<int>({GM_ENABLED, GM_ENABLED}));

    Glyph::Show(g, 0);
    EXPECT_EQ(CodesOf(parent), std::vector<int>({GM_CHILD_HIDDEN}));
    EXPECT_TRUE(child->flags & GF_HIDDEN);
    EXPECT_TRUE(hiddenChild->flags & GF_HIDDEN);
    Glyph::Show(g, 1);
    EXPECT_FALSE(child->flags & GF_HIDDEN);
    EXPECT_TRUE(hiddenChild->flags & GF_HIDDEN);  // still not shown itself

    Glyph::Enable(g, 0);
    EXPECT_TRUE(child->flags & GF_DISABLED);
    EXPECT_EQ(Glyph::IsEffectivelyEnabled(child), 0);
}

TEST_F(GlyphTest, ADeepCopyKeepsTheChildrenInOrderWithoutChildAddedMessages) {
    Glyph* window = Make(nullptr, 10, 20, 200, 100);
    Glyph* kids[3];
    for (int i = 0; i < 3; ++i) {
        kids[i] = Make(window, i * 10, 0, 5, 5);
        Glyph::SetControlId(kids[i], 100 + i);
    }
    Glyph::SetUserA(window, intptr_t(0x123456789LL));
    guitest::Sends().clear();

    Glyph* copy = Glyph::Create(-1, window);
    made_.push_back(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->userA, intptr_t(0x123456789LL));
    ASSERT_EQ(Glyph::GetChildCount(copy), 3);
    for (int i = 0; i < 3; ++i) {
        Glyph* c = Glyph::GetChild(copy, i);
        EXPECT_NE(c, kids[i]);
        EXPECT_EQ(c->controlId, 100 + i);
        EXPECT_EQ(c->parent, copy);
        EXPECT_EQ(CodesOf(c), std::vector<int>({GM_CREATED}));
    }
    EXPECT_EQ(CodesOf(copy), std::vector<int>({GM_CREATED}));  // no 60, and no 15 for a copy
}

TEST_F(GlyphTest, FreeingSendsDestroyingFirstAndDetachesFromTheParent) {
    Glyph* parent = Make(nullptr, 0, 0, 100, 100);
    Glyph* g = Make(parent, 0, 0, 10, 10);
    Glyph* child = Make(g, 0, 0, 5, 5);
    guitest::Sends().clear();
    Glyph::Free(g);
    EXPECT_FALSE(Alive(g));
    EXPECT_FALSE(Alive(child));
    EXPECT_EQ(Glyph::GetChildCount(parent), 0);
    // The glyph hears of its end before its child goes; its parent hears of the removal.
    ASSERT_GE(guitest::Sends().size(), 3u);
    EXPECT_EQ(guitest::Sends()[0].glyph, g);
    EXPECT_EQ(guitest::Sends()[0].code, GM_DESTROYING);
    EXPECT_EQ(guitest::Sends()[1].glyph, child);
    EXPECT_EQ(guitest::Sends()[1].code, GM_DESTROYING);
    // The child's removal from g bubbles on to the parent before g's own removal.
    const auto removing = SentOf(parent, GM_CHILD_REMOVING);
    ASSERT_EQ(removing.size(), 2u);
    EXPECT_EQ(ArgGlyph(removing[0].args[0]), child);
    EXPECT_EQ(ArgGlyph(removing[1].args[0]), g);
}

TEST_F(GlyphTest, AnOwnedTooltipGoesWithItsLastOwnerOnce) {
    // A tooltip handed to its owners goes with the last of them, a copy sharing it included.
    Glyph* owner = Make(nullptr, 0, 0, 10, 10);
    Glyph* tip = Make(nullptr, 0, 0, 30, 10);
    Glyph::GiveTooltipToOwners(tip);
    Glyph::SetTooltip(owner, tip);
    Glyph* copy = Glyph::Create(-1, owner);
    Glyph::Free(owner);
    EXPECT_TRUE(Alive(tip));
    EXPECT_EQ(Glyph::GetTooltip(copy), tip);
    Glyph::Free(copy);
    EXPECT_FALSE(Alive(tip));

    // One that its maker keeps outlives its owner.
    owner = Make(nullptr, 0, 0, 10, 10);
    Glyph* kept = Make(nullptr, 0, 0, 30, 10);
    Glyph::SetTooltip(owner, kept);
    Glyph::Free(owner);
    EXPECT_TRUE(Alive(kept));

    // Owners inside the tooltip itself, or the tooltip being its own, do not free it a second time while it goes
    // (the sanitizer sees a double free); nor does one freed first by its maker.
    for (int shape = 0; shape < 3; ++shape) {
        Glyph* t = Make(nullptr, 0, 0, 30, 10);
        Glyph* inner = Make(t, 0, 0, 5, 5);
        Glyph* outer = Make(nullptr, 0, 0, 10, 10);
        Glyph::GiveTooltipToOwners(t);
        Glyph::SetTooltip(outer, t);
        Glyph::SetTooltip(shape == 1 ? t : inner, t);
        if (shape == 2) {
            Glyph::Free(t);
            EXPECT_EQ(Glyph::GetTooltip(outer), nullptr);
        }
        Glyph::Free(outer);
        EXPECT_EQ(Alive(t), shape != 2) << shape;  // inner, or the tooltip itself, still owns it
        if (Alive(t))
            Glyph::Free(t);
        EXPECT_FALSE(Alive(t)) << shape;
        EXPECT_FALSE(Alive(inner)) << shape;
    }
}

TEST_F(GlyphTest, InsertChildRefusesAnIndexBeyondTheCountAndACycle) {
    Glyph* parent = Make(nullptr, 0, 0, 100, 100);
    Glyph* a = Make(parent, 0, 0, 10, 10);
    Glyph* b = Make(nullptr, 0, 0, 10, 10);
    Glyph::InsertChild(2, b, parent);
    EXPECT_EQ(b->parent, nullptr);
    Glyph::InsertChild(0, b, parent);
    EXPECT_EQ(Glyph::GetChild(parent, 0), b);
    EXPECT_EQ(Glyph::GetChild(parent, 1), a);
    // A glyph put under its own descendant would make the tree a loop.
    Glyph::InsertChild(0, parent, a);
    EXPECT_EQ(parent->parent, nullptr);
    EXPECT_EQ(a->parent, parent);
}

TEST_F(GlyphTest, GetChildFindsEveryIndexFromEitherEnd) {
    // Odd and even counts put the middle on either side of the split between the walk from the head and the one
    // from the tail; the index order is the list order either way.
    for (int count : {1, 2, 7, 8}) {
        Glyph* parent = Make(nullptr, 0, 0, 100, 100);
        std::vector<Glyph*> children;
        for (int i = 0; i < count; ++i)
            children.push_back(Make(parent, 0, i, 10, 10));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(Glyph::GetChild(parent, i), children[size_t(i)]) << count << " children, index " << i;
        EXPECT_EQ(Glyph::GetChild(parent, -1), nullptr);
        EXPECT_EQ(Glyph::GetChild(parent, count), nullptr);
    }
}

TEST_F(GlyphTest, ClipAndScreenPositionFollowParentsAndScrolling) {
    Glyph* top = Make(nullptr, 10, 10, 100, 100);
    Glyph::SetScrollOffset(top, 5, 5);
    // A top glyph clips to the screen and takes no scroll displacement.
    EXPECT_EQ(top->clipX, 0);
    EXPECT_EQ(top->clipW, 800);
    EXPECT_EQ(top->clipH, 600);
    EXPECT_EQ(top->scrollX, 0);

    Glyph* view = Make(top, 20, 20, 50, 50);
    Glyph* content = Make(view, 0, 0, 200, 200);
    Glyph::SetScrollOffset(content, -30, 0);
    EXPECT_EQ(content->absX, 30);
    EXPECT_EQ(content->scrollX, -30);
    // The content's clip is the view's screen rectangle cut by the view's own clip.
    EXPECT_EQ(content->clipX, 30);
    EXPECT_EQ(content->clipY, 30);
    EXPECT_EQ(content->clipW, 50);
    // Hit testing uses the screen rectangle cut by the clip: (0..170) wide content shows only 30..80.
    EXPECT_EQ(Glyph::HitTest(content, 35, 35), 1);
    EXPECT_EQ(Glyph::HitTest(content, 85, 35), 0);
    EXPECT_EQ(Glyph::HitTest(content, 29, 35), 0);
}

// A move or resize walks down to every glyph whose screen place or clip it changes, however deep, and a change of
// the screen size reaches the unclipped glyphs under ancestors that keep theirs, whichever glyph moves first.
TEST_F(GlyphTest, MovesAndResizesReachEveryDescendantTheyChange) {
    Glyph* top = Make(nullptr, 0, 0, 400, 300);
    Glyph* panel = Make(top, 10, 10, 200, 100);
    Glyph* row = Make(panel, 5, 5, 100, 20);
    Glyph* cell = Make(row, 2, 2, 50, 10);
    Glyph* popup = Make(row, 0, 30, 30, 30);
    Glyph::SetUnclipped(popup);
    Glyph* item = Make(popup, 1, 1, 50, 5);
    Glyph* other = Make(nullptr, 0, 0, 10, 10);
    struct Expected {
        Glyph* glyph;
        int32_t absX, absY, clipX, clipY, clipW, clipH;
    };
    static int32_t screenW = 800, screenH = 600;
    V3D_SetClientRectProvider([](intptr_t, int* x, int* y, int* w, int* h) {
        *x = *y = 0;
        *w = screenW;
        *h = screenH;
        return true;
    });
    struct Step {
        const char* what;
        void (*act)(Glyph* top, Glyph* panel, Glyph* other);
        std::vector<Expected> expected;
    };
    const Step steps[] = {
        {"the top moved",
         [](Glyph* t, Glyph*, Glyph*) { Glyph::Move(t, 50, 40); },
         {{cell, 67, 57, 65, 55, 100, 20}, {popup, 65, 85, 0, 0, 800, 600}, {item, 66, 86, 65, 85, 30, 30}}},
        {"the panel made smaller than its row",
         [](Glyph*, Glyph* p, Glyph*) { Glyph::Resize(p, 50, 12); },
         {{row, 65, 55, 60, 50, 50, 12}, {cell, 67, 57, 65, 55, 45, 7}, {popup, 65, 85, 0, 0, 800, 600}}},
        {"the screen grown, another glyph moved, then the top to where it is",
         [](Glyph* t, Glyph*, Glyph* o) {
             screenW = 1024;
             screenH = 768;
             V3D_UpdateWindowRect();
             Glyph::Move(o, 5, 5);
             Glyph::Move(t, t->x, t->y);
         },
         {{cell, 67, 57, 65, 55, 45, 7}, {popup, 65, 85, 0, 0, 1024, 768}, {item, 66, 86, 65, 85, 30, 30}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(top, panel, other);
        for (const Expected& e : step.expected) {
            EXPECT_EQ(e.glyph->absX, e.absX);
            EXPECT_EQ(e.glyph->absY, e.absY);
            EXPECT_EQ(e.glyph->clipX, e.clipX);
            EXPECT_EQ(e.glyph->clipY, e.clipY);
            EXPECT_EQ(e.glyph->clipW, e.clipW);
            EXPECT_EQ(e.glyph->clipH, e.clipH);
        }
    }
    screenW = 800;
    screenH = 600;
    V3D_UpdateWindowRect();
    V3D_SetClientRectProvider(nullptr);
}

TEST_F(GlyphTest, FindGlyphAtSkipsNoHitSubtreesAndTakesTheTopmost) {
    Glyph* root = Make(nullptr, 0, 0, 100, 100);
    Glyph* low = Make(root, 0, 0, 50, 50);
    Glyph* high = Make(root, 0, 0, 50, 50);
    Glyph* inner = Make(high, 0, 0, 20, 20);
    EXPECT_EQ(Glyph::FindGlyphAt(root, 10, 10), inner);
    Glyph::SetNoHit(high, 1);
    EXPECT_EQ(Glyph::FindGlyphAt(root, 10, 10), low);
    EXPECT_EQ(Glyph::FindGlyphAt(root, 70, 70), root);
    EXPECT_EQ(Glyph::FindGlyphAt(root, 100, 10), nullptr);  // right edge exclusive
    Glyph::SetHoverTracked(inner, 1);
    EXPECT_EQ(Glyph::FindHoverTrackedAt(root, 10, 10), inner);  // no 0x4000 skip here
}

// A glyph's own hit test (a picture refusing its transparent pixels) refuses only the glyph itself: its children
// still take the point, and where none does the search falls through to the glyph's parent.
TEST_F(GlyphTest, OwnHitTestRefusesTheGlyphButNotItsChildren) {
    Glyph* root = Make(nullptr, 0, 0, 100, 100);
    Glyph* panel = Make(root, 0, 0, 80, 80);
    Glyph* button = Make(panel, 50, 50, 20, 20);
    Glyph::SetHitTest(panel, [](Glyph*, int32_t, int32_t) { return int32_t(0); });
    EXPECT_EQ(Glyph::FindGlyphAt(root, 60, 60), button);
    EXPECT_EQ(Glyph::FindGlyphAt(root, 10, 10), root);
    Glyph::SetHoverTracked(button, 1);
    Glyph::SetHoverTracked(panel, 1);
    EXPECT_EQ(Glyph::FindHoverTrackedAt(root, 60, 60), button);
    EXPECT_EQ(Glyph::FindHoverTrackedAt(root, 10, 10), nullptr);
    Glyph::Show(button, 0);  // a hidden child takes nothing
    EXPECT_EQ(Glyph::FindGlyphAt(root, 60, 60), root);
}

TEST_F(GlyphTest, DrawPaintsChildrenInOrderWithTheDrawLastOneLast) {
    Glyph* root = Make(nullptr, 0, 0, 100, 100);
    Glyph* a = Make(root, 0, 0, 10, 10);
    Glyph* b = Make(root, 10, 0, 10, 10);
    Glyph* c = Make(root, 20, 0, 10, 10);
    Glyph* outside = Make(root, 200, 0, 10, 10);  // beyond the parent: culled
    Glyph::SetDrawLast(a, 1);
    guitest::Sends().clear();
    Glyph::Draw(root, 0);
    std::vector<std::pair<Glyph*, int>> paints;
    for (const auto& s : guitest::Sends())
        if (s.code == GM_PAINT || s.code == GM_PAINT_AFTER)
            paints.push_back({s.glyph, s.code});
    const std::vector<std::pair<Glyph*, int>> expected = {
        {root, GM_PAINT},    {b, GM_PAINT}, {b, GM_PAINT_AFTER}, {c, GM_PAINT},
        {c, GM_PAINT_AFTER}, {a, GM_PAINT}, {a, GM_PAINT_AFTER}, {root, GM_PAINT_AFTER}};
    EXPECT_EQ(paints, expected);
    EXPECT_TRUE(CodesOf(outside).empty());
    // The walk leaves the renderer's clipping as it found it.
    EXPECT_EQ(V3D_GetClipRect(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(GlyphTest, UnhandledInputBubblesToTheTopAncestor) {
    Glyph* top = Make(nullptr, 0, 0, 100, 100);
    // A class without handler answers 1 and does not bubble.
    const int32_t bare = GlyphClass::Register(nullptr, nullptr, -1, 0, nullptr);
    Glyph* mid = Glyph::Create(bare, nullptr);
    Glyph::AppendChild(mid, top);
    Glyph* leaf = Make(top, 0, 0, 10, 10);
    guitest::Sends().clear();
    GlyphMessage m = MakeMessage(GM_POINTER_MOVE, 0, 3, 4);
    EXPECT_EQ(Glyph::SendMessage(leaf, &m), 1);
    EXPECT_EQ(CodesOf(top), std::vector<int>({GM_POINTER_MOVE}));
    EXPECT_EQ(Glyph::SendMessage(mid, &m), 1);
    EXPECT_EQ(CodesOf(top), std::vector<int>({GM_POINTER_MOVE}));
}

// The move and resize notices a glyph with this override took, before its class handled them.
std::vector<std::pair<int, Glyph*>> g_overrideNotices;
int32_t NoteGeometryNotice(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_CHILD_RESIZED || m->code == GM_CHILD_MOVED)
        g_overrideNotices.emplace_back(int(m->code), ArgGlyph(m->args[0]));
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

TEST_F(GlyphTest, MoveAndResizeNoticesReachEveryAncestorThatMayTakeThem) {
    // top (a class that takes them from any depth) > a > b (with a handler override) > c > leaf; a, b, c and leaf
    // are pictures, whose class takes its children's alone.
    Glyph* top = Make(nullptr, 0, 0, 200, 200);
    Glyph* chain[4] = {};
    Glyph* parent = top;
    for (Glyph*& g : chain) {
        g = Glyph::Create(PictureClassId, nullptr);
        Glyph::SetSizeRaw(g, 100, 100);
        Glyph::AppendChild(g, parent);
        parent = g;
    }
    Glyph::SetHandlerOverride(chain[1], NoteGeometryNotice);
    Glyph* leaf = chain[3];
    Glyph* elsewhere = Make(nullptr, 0, 0, 10, 10);
    struct Case {
        const char* what;
        std::function<void()> act;
        int code;
        Glyph* about;
    };
    const Case cases[] = {
        {"a resize", [&] { Glyph::Resize(leaf, 5, 6); }, GM_CHILD_RESIZED, leaf},
        {"a move", [&] { Glyph::Move(leaf, 3, 4); }, GM_CHILD_MOVED, leaf},
        {"a notice about a glyph outside the tree",
         [&] {
             GlyphMessage m = MakeMessage(GM_CHILD_RESIZED, 0, GlyphArg(elsewhere));
             Glyph::SendMessage(chain[2], &m);
         },
         GM_CHILD_RESIZED, elsewhere},
    };
    for (const Case& c : cases) {
        guitest::Sends().clear();
        g_overrideNotices.clear();
        c.act();
        const auto atTop = SentOf(top, c.code);
        ASSERT_EQ(atTop.size(), 1u) << c.what;
        EXPECT_EQ(ArgGlyph(atTop[0].args[0]), c.about) << c.what;
        EXPECT_EQ(g_overrideNotices, (std::vector<std::pair<int, Glyph*>>{{c.code, c.about}})) << c.what;
    }
    Glyph::Free(chain[0]);
}

TEST_F(GlyphTest, FitToChildrenWrapsThemAndKeepsTheirScreenPlaces) {
    Glyph* parent = Make(nullptr, 0, 0, 500, 500);
    Glyph* g = Make(parent, 10, 10, 300, 300);
    Glyph* a = Make(g, 20, 30, 10, 10);
    Glyph* b = Make(g, 50, 40, 20, 30);
    guitest::Sends().clear();
    Glyph::FitToChildren(g);
    EXPECT_EQ(g->x, 30);
    EXPECT_EQ(g->y, 40);
    EXPECT_EQ(g->width, 50);   // 30 .. 79
    EXPECT_EQ(g->height, 40);  // 40 .. 79 (b reaches 50 + 30 - 1)
    EXPECT_EQ(a->absX, 30);
    EXPECT_EQ(b->absY, 50);
    EXPECT_EQ(CodesOf(g, {GM_MOVED, GM_RESIZED}), std::vector<int>({GM_MOVED, GM_RESIZED}));
    EXPECT_EQ(CodesOf(parent), std::vector<int>({GM_CHILD_MOVED, GM_CHILD_RESIZED}));
}

}  // namespace
