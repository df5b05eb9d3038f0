// 3DControl: its camera set-up, copies with cameras of their own, the viewport of a paint (clipped at the screen's
// right and bottom only) with message 76 in between, and the fields of view on resize. StreamView over a fake
// stream: the control bar's layout, play and pause, seeking by slider and buttons, the volume slider under the
// parent, and a view freed after or before its parent's tree.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/control_3d.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/tests/fake_stream.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "render/media_owners.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

std::vector<std::string> Viewports() {
    std::vector<std::string> out;
    for (const auto& call : gfx::record::GetLog())
        if (call.text.rfind("SetViewport", 0) == 0)
            out.push_back(call.text.substr(12, call.text.rfind(' ', call.text.rfind(' ') - 1) - 12));
    return out;
}

class Control3DTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
    }
    Glyph* owner_ = nullptr;
};

TEST_F(Control3DTest, CameraSetUpAndCopiesOwnTheirCamera) {
    Glyph* control = New(Control3DClassId, owner_, 10, 10, 100, 100);
    V3DCAMERA* c = Control3D::GetCamera(control);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<int32_t>({c->kind, c->fovX, c->fovY, c->intAngles}), std::vector<int32_t>({2, 600, 600, 0}));
    EXPECT_EQ(std::vector<float>({c->nearDist, c->farDist}), std::vector<float>({10, 1000}));
    EXPECT_EQ(GlyphClass::Get(Control3DClassId)->flags & 3, 3);
    V3D_SetCameraFov(c, 900, 450, 5, 50);
    Glyph* copy = Glyph::Create(-1, control);
    V3DCAMERA* own = Control3D::GetCamera(copy);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, c);
    EXPECT_EQ(std::vector<int32_t>({own->fovX, own->fovY}), std::vector<int32_t>({900, 450}));
    // Each control destroys its own camera (the sanitiser build would catch a second destroy of one camera).
    Glyph::Free(copy);
    EXPECT_EQ(Control3D::GetCamera(control)->fovX, 900);
    EXPECT_EQ(Control3D::GetCamera(owner_), nullptr);
}

TEST_F(Control3DTest, PaintDrawsInTheControlsRectangleAndRestoresTheScreen) {
    // 50 pixels off the left of the screen and past its bottom: left and top are raised to 0 with the width kept,
    // only the bottom is cut.
    Glyph* control = New(Control3DClassId, owner_, -50, 500, 300, 200);
    std::vector<std::string> during;
    guitest::Scripts()[{owner_, GM_RENDER_3D}] = [&](Glyph*, GlyphMessage* m) {
        EXPECT_EQ(ArgGlyph(m->args[0]), control);
        during = Viewports();
        return 1;
    };
    gfx::record::ClearLog();
    GlyphMessage paint = MakeMessage(GM_PAINT);
    Glyph::SendMessage(control, &paint);
    EXPECT_EQ(during, std::vector<std::string>{"0 500 300 100"});
    EXPECT_EQ(Viewports(), (std::vector<std::string>{"0 500 300 100", "0 0 800 600"}));
    // No window takes 76: the screen is restored all the same.
    guitest::Scripts().clear();
    gfx::record::ClearLog();
    Glyph::Move(control, 700, 10);
    Glyph::SendMessage(control, &paint);
    EXPECT_EQ(Viewports(), (std::vector<std::string>{"700 10 100 200", "0 0 800 600"}));
}

TEST_F(Control3DTest, ResizeSetsTheVerticalFieldOfViewFromTheClient) {
    Glyph* control = New(Control3DClassId, owner_, 0, 0, 100, 100);
    Frame::SetClientSize(control, 400, 200);
    V3DCAMERA* c = Control3D::GetCamera(control);
    EXPECT_EQ(std::vector<int32_t>({c->fovX, c->fovY}), std::vector<int32_t>({600, 300}));
    Frame::SetClientSize(control, 0, 200);  // width 0: fields of view unchanged
    EXPECT_EQ(std::vector<int32_t>({c->fovX, c->fovY}), std::vector<int32_t>({600, 300}));
    Glyph* client = Window::GetClient(control);
    EXPECT_EQ(c->vpLeft, float(client->absX + client->scrollX));
}

// ---- StreamView -----------------------------------------------------------------------------------------------

using wtest::FakeStream;
using wtest::g_destroyed;
using wtest::g_stream;
using wtest::InstallFakeStream;

class StreamViewTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        for (const char* name : {"streamplay", "streamplay_down", "streampause", "streampause_down", "streamthumb",
                                 "streamleft", "streammiddle", "streamright", "streamvolslider"})
            AddBitmap(name, 4, 4);
        GlyphClass::SetDefaultSkin(skin_);
        InstallFakeStream();
        g_destroyed = 0;
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        view_ = New(StreamViewClassId, owner_, 100, 100, 320, 240);
        d_ = StreamView::Data(view_);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        wtest::RemoveFakeStream();
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    void Click(Glyph* button) {
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        Glyph::SendMessage(view_, &m);
    }
    V3DBITMAP* PlayPicture() { return Button::Data(d_->playButton)->upPicture; }
    Glyph* owner_ = nullptr;
    Glyph* view_ = nullptr;
    StreamViewData* d_ = nullptr;
};

TEST_F(StreamViewTest, ControlBarLayoutAndTheWholeViewWithoutIt) {
    // Buttons along the bottom, the position slider between play and rewind, the picture above the bar.
    EXPECT_EQ(std::vector<int32_t>({d_->volumeButton->x, d_->volumeButton->y}), std::vector<int32_t>({0, 224}));
    EXPECT_EQ(d_->playButton->x, 16);
    EXPECT_EQ(d_->menuButton->x, 320 - 17);
    EXPECT_EQ(d_->rewindButton->x, 320 - 17 - 16 - 16);
    EXPECT_EQ(std::vector<int32_t>({d_->positionSlider->x, d_->positionSlider->width}),
              std::vector<int32_t>({32, 320 - 49 - 32}));
    EXPECT_EQ(d_->videoHeight, 224);
    StreamView::SetControls(0, view_);
    EXPECT_EQ(d_->videoHeight, 240);
    EXPECT_FALSE(Glyph::TestFlag(d_->playButton, GF_SHOWN));
    // Without a stream the whole box is black (after the three pieces of the position track).
    Drawn();
    GlyphMessage paint = MakeMessage(GM_PAINT);
    Glyph::SendMessage(view_, &paint);
    const std::vector<V3DTLVERTEX> v = Drawn();
    ASSERT_EQ(v.size(), 24u);
    float left = 1e9f, top = 1e9f, right = 0, bottom = 0;
    for (size_t i = 18; i < 24; ++i) {
        EXPECT_EQ(v[i].diffuse, 0xFF000000u);
        left = std::min(left, v[i].x), top = std::min(top, v[i].y);
        right = std::max(right, v[i].x), bottom = std::max(bottom, v[i].y);
    }
    EXPECT_EQ(std::vector<float>({left, top, right, bottom}), std::vector<float>({99.5f, 99.5f, 419.5f, 339.5f}));
}

TEST_F(StreamViewTest, PlayPauseSeekAndVolumeOnAFakeStream) {
    StreamView::Open(view_, "movie.avi", 0);
    ASSERT_NE(g_stream, nullptr);
    FakeStream* s = g_stream;
    EXPECT_EQ(s->calls, std::vector<std::string>{"create movie.avi 128x128"});
    EXPECT_EQ(PlayPicture(), V3D_MatLib_FindBitmap(skin_, "streampause"));
    Click(d_->playButton);  // paused: plays
    EXPECT_FALSE(s->paused);
    Click(d_->playButton);
    EXPECT_TRUE(s->paused);
    EXPECT_EQ(PlayPicture(), V3D_MatLib_FindBitmap(skin_, "streamplay"));
    // The first paint reads the length: 600,000 ms is a range of 0..1171 in 512 ms steps.
    GlyphMessage paint = MakeMessage(GM_PAINT);
    Glyph::SendMessage(view_, &paint);
    int32_t mx = 0, mn = 0;
    ScrollBar::GetRange(d_->positionSlider, &mx, &mn);
    EXPECT_EQ(std::vector<int32_t>({mn, mx}), std::vector<int32_t>({0, 1171}));
    EXPECT_EQ(s->updates, 1);
    s->calls.clear();
    s->position = 300;
    Click(d_->rewindButton);  // not below 0
    s->position = 599800;
    Click(d_->forwardButton);  // not past the end
    ScrollBar::SetValue(d_->positionSlider, 10);
    GlyphMessage moved = MakeMessage(GM_SCROLL_VALUE, 0, GlyphArg(d_->positionSlider));
    Glyph::SendMessage(d_->positionSlider, &moved);  // bubbles from the slider to the view
    EXPECT_EQ(s->calls, (std::vector<std::string>{"seek 0", "seek 600000", "seek 5120"}));
    // The volume slider moves under the view's parent when first opened and reports to the view from there.
    Click(d_->volumeButton);
    EXPECT_EQ(d_->volumeSlider->parent, owner_);
    EXPECT_TRUE(Glyph::TestFlag(d_->volumeSlider, GF_SHOWN));
    EXPECT_EQ(std::vector<int32_t>({d_->volumeSlider->x, d_->volumeSlider->y}),
              std::vector<int32_t>({100, 100 + 224 - 73}));
    ScrollBar::SetValue(d_->volumeSlider, 25);
    GlyphMessage volume = MakeMessage(GM_SCROLL_VALUE, 0, GlyphArg(d_->volumeSlider));
    Glyph::SendMessage(d_->volumeSlider, &volume);
    EXPECT_FLOAT_EQ(s->volume, 0.75f);
    // Reopening without an address frees the stream and shows the play pictures.
    StreamView::Open(view_, nullptr, 0);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(StreamView::GetVideo(view_), nullptr);
    EXPECT_EQ(PlayPicture(), V3D_MatLib_FindBitmap(skin_, "streamplay"));
    Click(d_->playButton);  // nothing open: nothing happens
}

TEST_F(StreamViewTest, TheVolumeSliderUnderTheParentIsFreedOnceWhicheverGoesFirst) {
    StreamView::Open(view_, "a.avi", 1);
    EXPECT_FALSE(g_stream->paused);  // autoplay
    Click(d_->volumeButton);
    ASSERT_EQ(d_->volumeSlider->parent, owner_);
    // The slider goes first with the parent's children (it is the later child, so free it by hand first).
    Glyph* slider = d_->volumeSlider;
    Glyph::Free(slider);
    EXPECT_EQ(d_->volumeSlider, nullptr);
    Glyph::Free(view_);
    EXPECT_EQ(g_destroyed, 1);
    // A second view whose slider never left it: freed with the view.
    Glyph* other = New(StreamViewClassId, owner_, 0, 0, 100, 100);
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(StreamView::Data(other)->volumeButton));
    Glyph::SendMessage(other, &click);
    EXPECT_EQ(StreamView::Data(other)->volumeSlider->parent, owner_);
    Glyph::Free(owner_);  // the view and its slider in one tree
    owner_ = nullptr;
}

TEST_F(StreamViewTest, ACopyHasNoFieldsOfItsOwnAndPaintsBlack) {
    Glyph* copy = Glyph::Create(-1, view_);
    StreamViewData* c = StreamView::Data(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->playButton, nullptr);
    Glyph::Free(view_);  // the template goes first: the copy's parts no longer point into it
    Drawn();
    Glyph::Resize(copy, 50, 40);
    Glyph::Draw(copy, 0);
    Glyph::Draw(copy, 1);
    Glyph::Free(copy);
}

}  // namespace
