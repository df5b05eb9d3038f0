// Picture overlays and drawing, and the View's extent, update locks and scrolling.
#include <cmath>

#include "gui/widgets/picture.h"
#include "gui/widgets/tests/widgets_fixture.h"
#include "gui/widgets/view.h"
#include "render/matlib.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// Checks pictures by the overlay points they compute and the vertices they emit, and views by the
// extent, offsets and messages their children cause. The picture tests set up an overlay or
// bitmap, then read the overlay back or send a paint message straight to the glyph and count
// vertices. The view tests route the view's messages through a counting handler before its class
// handles them. Both fixtures put the glyphs they create in the inherited made_ list, while this
// one also owns the textures and bitmaps it hands out.
class PictureTest : public wtest::WidgetTest {
protected:
    void TearDown() override {
        // Each bitmap was made over one of the textures, so the bitmaps are freed first and the
        // textures released after them.
        for (V3DBITMAP* b : bitmaps_)
            V3D_FreeBitmap(b);
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        wtest::WidgetTest::TearDown();
    }
    Glyph* Make(int32_t w, int32_t h) {
        Glyph* p = Glyph::Create(PictureClassId, nullptr);
        Glyph::Resize(p, w, h);
        made_.push_back(p);
        return p;
    }
    V3DBITMAP* Bitmap(int32_t w, int32_t h) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        // A non-fatal check, since the fatal ASSERT forms return without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_EQ(V3D_CreateTextureData(t, w, h, 1, 1), 1);
        textures_.push_back(t);
        V3DBITMAP* b = V3D_NewBitmap(t, w, h);
        bitmaps_.push_back(b);
        return b;
    }
    std::vector<V3DTEXTURE*> textures_;
    std::vector<V3DBITMAP*> bitmaps_;
};

TEST_F(PictureTest, SweepAndPiePoints) {
    Glyph* p = Make(40, 40);
    ASSERT_EQ(Picture::SetSweep(p, 0, 10), 1);
    // 2.5 of 10 is a quarter turn, clockwise from the top middle to the right middle. Points are
    // x, y pairs given as fractions of the glyph's size, so the last column, 39 of 40, is 0.975.
    ASSERT_EQ(Picture::UpdateSweep(p, 2.5), 1);
    const PictureOverlay* o = Picture::GetOverlay(p);
    ASSERT_EQ(o->pointCount, 4);
    // Top middle, top-right corner (cut to 39), right middle twice.
    const float expect[8] = {0.5f, 0.0f, 39 / 40.0f, 0.0f, 39 / 40.0f, 0.5f, 39 / 40.0f, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(o->points[i], expect[i]) << i;
    Picture::UpdateSweep(p, 10);
    EXPECT_EQ(Picture::GetOverlay(p)->pointCount, 10);

    Glyph* r = Make(40, 40);
    Picture::SetSweepRemaining(r, 0, 10);
    EXPECT_EQ(Picture::GetOverlay(r)->pointCount, 2);

    Glyph* pie = Make(32, 32);
    EXPECT_EQ(Picture::SetPieAngles(pie, 350, 10), 0) << "a pie needs a bitmap";
    EXPECT_EQ(Picture::GetOverlayKind(pie), 0);
    Picture::SetPicture(pie, Bitmap(32, 32));
    // The start may be larger than the end: 350 to 10 runs across the zero mark.
    ASSERT_EQ(Picture::SetPieAngles(pie, 350, 10), 1);
    EXPECT_EQ(Picture::GetOverlay(pie)->pointCount, 3);
}

// Sweeps over times from outside: NaN covers nothing, a value past either end is cut to the whole or nothing, and
// no conversion leaves the integers.
TEST_F(PictureTest, SweepsOverTimesThatAreNotFiniteOrHugeStayInTheirRange) {
    // A glyph of the same size supplies the point counts for an empty and a full sweep, so the
    // rows below need no literal counts. The empty count is copied before the update changes the
    // overlay.
    Glyph* reference = Make(40, 40);
    ASSERT_EQ(Picture::SetSweep(reference, 0, 10), 1);
    const int32_t none = Picture::GetOverlay(reference)->pointCount;
    Picture::UpdateSweep(reference, 10);
    const int32_t whole = Picture::GetOverlay(reference)->pointCount;
    struct SweepRow {
        const char* name;
        double start, end, value;
        bool covered;  // the whole box, else nothing
    };
    const double nan = std::nan("");
    // With an end of 1e300 the value 5 is a vanishing fraction, so nothing is covered. From -1e300
    // to 1e300 the span is 2e300, still finite in a double, and a value at its end covers the
    // whole box.
    const SweepRow rows[] = {
        {"value NaN", 0, 10, nan, false},
        {"value 1e300", 0, 10, 1e300, true},
        {"value -1e300", 0, 10, -1e300, false},
        {"start NaN", nan, 10, 5, false},
        {"end 1e300", 0, 1e300, 5, false},
        {"ends -1e300 and 1e300", -1e300, 1e300, 1e300, true},
        {"end infinite", 0, INFINITY, 5, false},
    };
    for (const SweepRow& r : rows) {
        SCOPED_TRACE(r.name);
        Glyph* p = Make(40, 40);
        ASSERT_EQ(Picture::SetSweep(p, r.start, r.end), 1);
        // Even NaN is accepted with a result of 1; only the shape it produces is empty.
        ASSERT_EQ(Picture::UpdateSweep(p, r.value), 1);
        EXPECT_EQ(Picture::GetOverlay(p)->pointCount, r.covered ? whole : none);
    }
}

TEST_F(PictureTest, SwatchOpacityAndTiledDrawCount) {
    V3DBITMAP* swatch = Bitmap(1, 1);
    V3D_SetBitmapColor(swatch, 255, 0, 0, 128);
    Glyph* p = Make(20, 10);
    Picture::SetPicture(p, swatch);
    Picture::SetAlpha(p, 128);
    Drawn();
    GlyphMessage paint = MakeMessage(GM_PAINT);
    // The picture has no parent, so the paint message is sent to it directly instead of drawing a
    // desktop.
    Glyph::SendMessage(p, &paint);
    auto v = Drawn();
    // One quad is two triangles, six vertices.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].diffuse, 0x40FF0000u);  // 128 x 128 / 255 = 64

    Glyph* t = Make(100, 40);
    Picture::SetTiled(t, 1);
    Picture::SetPicture(t, Bitmap(32, 32));
    Glyph::SendMessage(t, &paint);
    v = Drawn();
    // 100 / 32 needs four columns and 40 / 32 needs two rows, because a partly visible tile still
    // gets its own quad: 4 x 2 = 8.
    EXPECT_EQ(v.size(), 8u * 6u);
}

TEST_F(PictureTest, CropAndRevealLimits) {
    Glyph* p = Make(64, 16);
    Picture::SetPicture(p, Bitmap(64, 16));
    // One pixel wider than the bitmap is refused, and the refusal does not leave an empty overlay
    // behind.
    EXPECT_EQ(Picture::SetCrop(p, 65, 16), 0);
    EXPECT_EQ(Picture::GetOverlay(p), nullptr);
    EXPECT_EQ(Picture::SetCrop(p, 32, 16), 1);
    EXPECT_EQ(Picture::GetOverlayKind(p), PO_CROP);
    Picture::SetReveal(p, 150);
    EXPECT_EQ(Picture::GetRevealPercent(p), 100);
    Picture::SetReveal(p, -5);
    EXPECT_EQ(Picture::GetRevealPercent(p), 0);
}

int g_changed = 0;
// Counts and then passes the message on to the class's own handler; without that call the view
// would stop doing its normal work.
int32_t CountChanges(Glyph* g, GlyphMessage* m) {
    if (m->code == kViewContentChanged)
        ++g_changed;
    return GlyphClass::CallHandler(g->classId, g, m);
}

class ViewTest : public wtest::WidgetTest {
protected:
    Glyph* MakeView() {
        Glyph* v = Glyph::Create(ViewClassId, nullptr);
        Glyph::Resize(v, 200, 100);
        Glyph::SetHandlerOverride(v, CountChanges);
        made_.push_back(v);
        // Reset last, so that notifications caused by the set-up above are not counted.
        g_changed = 0;
        return v;
    }
};

TEST_F(ViewTest, AChildGivesItsExtentAndOneNotification) {
    Glyph* v = MakeView();
    // The extent is the child's own rectangle and does not stretch back to the view's origin: the
    // width is 30, not 10 + 30.
    WidgetTest::Make(v, 10, 20, 30, 40);
    int32_t x, y, w, h;
    View::GetContentExtent(v, &x, &y, &w, &h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(g_changed, 1);

    // A filtered child does not widen the extent.
    Glyph* far = Glyph::Create(guitest::LoggingClassId(), nullptr);
    Glyph::SetPositionRaw(far, 500, 500);
    Glyph::SetSizeRaw(far, 10, 10);
    // The flag is set before the child is attached, so the view never sees it unfiltered. If it
    // counted, the width would be 510 - 10 = 500.
    Glyph::SetFiltered(far, 1);
    Glyph::AppendChild(far, v);
    View::GetContentExtent(v, &x, &y, &w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
}

TEST_F(ViewTest, UpdateLockSendsOneNotification) {
    Glyph* v = MakeView();
    View::BeginUpdate(v);
    // Ten children side by side cover x 0 to 100. The view holds back its notification until the
    // lock ends, then sends one for all of them.
    for (int i = 0; i < 10; ++i)
        WidgetTest::Make(v, i * 10, 0, 10, 10);
    EXPECT_EQ(g_changed, 0);
    View::EndUpdate(v);
    EXPECT_EQ(g_changed, 1);
    int32_t x, y, w, h;
    View::GetContentExtent(v, &x, &y, &w, &h);
    EXPECT_EQ(w, 100);
}

TEST_F(ViewTest, FittingToAnUnchangedExtentResizesNothing) {
    Glyph* parent = WidgetTest::Make(nullptr, 0, 0, 400, 400);
    Glyph* v = MakeView();
    Glyph::AppendChild(v, parent);
    WidgetTest::Make(v, 0, 0, 30, 40);
    struct Case {
        const char* what;
        int32_t childWidth;  // of a child added first, 0 for none
        int32_t width, height;
        size_t notices;
    };
    // The rows run in order on the same view, each building on the one before. The first fit
    // shrinks it from 200 x 100 to 30 x 40; later only a child wider than 30 changes the size and
    // tells the parent.
    const Case cases[] = {
        {"the first fit", 0, 30, 40, 1},
        {"a fit again", 0, 30, 40, 0},
        {"a child inside the extent", 20, 30, 40, 0},
        {"a wider child", 50, 50, 40, 1},
    };
    for (const Case& c : cases) {
        if (c.childWidth)
            WidgetTest::Make(v, 0, 0, c.childWidth, 10);
        // Cleared after the child is added, so only messages caused by the fit itself are counted.
        guitest::Sends().clear();
        View::FitToContent(v);
        EXPECT_EQ(v->width, c.width) << c.what;
        EXPECT_EQ(v->height, c.height) << c.what;
        EXPECT_EQ(guitest::SentOf(parent, GM_CHILD_RESIZED).size(), c.notices) << c.what;
    }
}

TEST_F(ViewTest, ScrollDisplacesChildrenNotTheirPositions) {
    Glyph* v = MakeView();
    Glyph* c = WidgetTest::Make(v, 10, 70, 30, 40);
    const int32_t before = c->absY + c->scrollY;
    // The first amount is the vertical one. It moves where children appear, while their stored y
    // stays as it was.
    View::ScrollBy(v, -50, 0);
    EXPECT_EQ(c->y, 70);
    EXPECT_EQ(c->absY + c->scrollY, before - 50);
    // A child added to a scrolled view takes on the current offset, so it lines up with the
    // children already there.
    Glyph* later = WidgetTest::Make(v, 0, 0, 5, 5);
    EXPECT_EQ(later->offsetY, -50);
    View::ScrollToTop(v);
    int32_t ox, oy;
    View::GetScrollPos(v, &ox, &oy);
    EXPECT_EQ(oy, -50 + 50) << "the topmost child (displaced y -50) lands at the top";
}

}  // namespace
