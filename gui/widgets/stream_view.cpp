// StreamView: building the control bar, opening and closing the stream, the bar's layout, the buttons and sliders
// that drive the stream, and painting the track and the current frame.
#include "gui/widgets/stream_view.h"

#include <algorithm>

#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "platform/os/time_source.h"
#include "render/matlib.h"
#include "render/media_owners.h"
#include "render/v3d_2d.h"

namespace {

// Runs a video view from its messages: creation strips the two sliders to bare parts, a skin
// change fetches the bitmaps, a resize goes to Layout, which splits the height into picture and
// bar, and a paint pulls the next frame and moves the position slider along. Clicks and slider
// values travel the other way, through the StreamVideo table and the renderer's video control,
// whose entries are tested for null before a call. The volume slider is not a child of the view,
// so it reaches the view through the owner in its paint record. Those paint records live inside
// StreamViewData, and the slider parts hold raw pointers to them.
constexpr int32_t kThumbWidth = 13, kThumbHeight = 16;
constexpr int32_t kVolumeWidth = 17, kVolumeHeight = 73;
constexpr uint32_t kSeekUnitShift = 9;  // the position slider counts 512 ms steps
constexpr uint32_t kSkipMs = 500;

// Names a button by pointer to member, so one table serves any view's data as d->*b.button.
struct ButtonPictures {
    Glyph* StreamViewData::*button;
    const char* up;
    const char* down;
};
// Layout shows or hides the buttons from this table and GM_SKIN_CHANGED dresses them from it. A
// new row gets both, but creation in Init, placement in Layout and the test in GM_CLICKED are
// written out per button.
const ButtonPictures kButtonPictures[] = {
    {&StreamViewData::volumeButton, "streamvolume", "streamvolume_down"},
    {&StreamViewData::playButton, "streamplay", "streamplay_down"},
    {&StreamViewData::rewindButton, "streamrewind", "streamrewind_down"},
    {&StreamViewData::forwardButton, "streamfastforward", "streamfastforward_down"},
    {&StreamViewData::menuButton, "streammenu", "streammenu_down"},
};

// The button shows what a click would do next, so the pause pictures belong to a running stream.
void SetPlayPictures(Glyph* view, StreamViewData* d, bool showPause) {
    V3DMATLIB* skin = Glyph::GetSkin(view);
    Button::SetPictures(d->playButton, V3D_MatLib_FindBitmap(skin, showPause ? "streampause" : "streamplay"),
                        V3D_MatLib_FindBitmap(skin, showPause ? "streampause_down" : "streamplay_down"), nullptr);
}

// Called again after range, value and layout changes, so the thumb stays at the fixed 13 x 16 size
// of this bar.
void SizeThumb(Glyph* slider) {
    Glyph::Resize(ScrollBar::GetThumb(slider), kThumbWidth, kThumbHeight);
}

// Stretches the bitmap's rectangle within its texture to w x h. A bitmap the skin lacks arrives as
// null and draws nothing.
void DrawBitmap(const V3DBITMAP* b, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (b && b->texture)
        V3D_DrawSprite(b->texture, b->x, b->y, b->width, b->height, x, y, w, h, 255);
}

// Draws the position slider's track under it in three parts: the end caps keep their own width and
// the middle fills the rest. With a slider 200 wide and caps of 8, the middle starts at x + 8 and
// is 184 wide. If one of the three bitmaps is absent nothing is drawn.
void DrawTrack(const StreamViewData* d) {
    const Glyph* s = d->positionSlider;
    if (!s || !d->trackLeft || !d->trackMiddle || !d->trackRight)
        return;
    const int32_t x = s->absX + s->scrollX, y = s->absY + s->scrollY;
    const int32_t lw = d->trackLeft->width, rw = d->trackRight->width;
    DrawBitmap(d->trackLeft, x, y, lw, s->height);
    DrawBitmap(d->trackRight, x + s->width - rw, y, rw, s->height);
    DrawBitmap(d->trackMiddle, x + lw, y, s->width - lw - rw, s->height);
}

// The order matters for a frame: size first, then room in the texture, then decoding, and the
// texture itself is asked for last, just before drawing.
void Paint(Glyph* view, StreamViewData* d) {
    const int32_t x = view->absX + view->scrollX, y = view->absY + view->scrollY;
    // videoHeight is -1 until the first Layout; the picture then takes the whole view.
    const int32_t w = view->width, h = d->videoHeight > 0 ? d->videoHeight : view->height;
    DrawTrack(d);
    const StreamVideoOps& ops = StreamVideo();
    if (!d->video) {
        V3D_FillRect(x, y, w, h, 0, 0, 0, 255);
        return;
    }
    d->lastFrameTime = os::PerfCounter();
    int32_t fw = 0, fh = 0;
    if (ops.frameSize)
        ops.frameSize(d->video, &fw, &fh);
    // Comes before update, so that the texture has room for the frame about to be decoded into it.
    if (ops.ensureTextureSize)
        ops.ensureTextureSize(d->video, fw, fh);
    if (ops.update)
        ops.update(d->video);
    const uint32_t length = ops.duration ? ops.duration(d->video) : 0;
    // The length can become known or change while the stream runs. The range is set just on a
    // change, not on each paint: 60000 ms gives a range of 60000 >> 9 = 117 steps.
    if (length != d->duration) {
        d->duration = length;
        ScrollBar::SetRange(d->positionSlider, int32_t(length >> kSeekUnitShift), 0);
        SizeThumb(d->positionSlider);
    }
    // Moves the thumb along with playback, in the same 512 ms steps as the range.
    if (ops.position)
        ScrollBar::SetValue(d->positionSlider, int32_t(ops.position(d->video) >> kSeekUnitShift));
    V3DTEXTURE* texture = ops.texture ? ops.texture(d->video) : nullptr;
    if (texture)
        V3D_DrawSprite(texture, 0, 0, fw, fh, x, y, w, h, 255);
    else
        V3D_FillRect(x, y, w, h, 0, 0, 0, 255);
}

// Answers 0 without a stream or a position entry, so callers can do arithmetic without testing
// first.
uint32_t Position(const StreamViewData* d) {
    return d->video && StreamVideo().position ? StreamVideo().position(d->video) : 0;
}
void Seek(const StreamViewData* d, uint32_t ms) {
    if (d->video && StreamVideo().seek)
        StreamVideo().seek(d->video, ms);
}

// The buttons' actions. The ops are looked up per click and tested one by one, since the table may
// be partly filled.
void Clicked(Glyph* view, StreamViewData* d, Glyph* button) {
    const StreamVideoOps& ops = StreamVideo();
    if (button == d->volumeButton) {
        Glyph* slider = d->volumeSlider;
        if (!slider)
            return;
        // The slider is attached on its first opening, because the view may have had no parent
        // when Init ran. As a sibling of the view it can be brought in front of it.
        if (!slider->parent && view->parent)
            Glyph::AppendChild(slider, view->parent);
        // Runs after the attachment: Layout places the slider in the parent's coordinates once it
        // has that parent.
        StreamView::Layout(view);
        Glyph::BringToFront(slider);
        Glyph::Show(slider, !Glyph::TestFlag(slider, GF_SHOWN));
        // The slider counts down from full volume: 1.0 shows as 0, 0.75 as 25 and silence as 100.
        // Without a stream or an answer full volume is assumed.
        const float volume = d->video && ops.getVolume ? ops.getVolume(d->video) : 1.0f;
        ScrollBar::SetValue(slider, int32_t(100.0f - volume * 100.0f));
    } else if (button == d->playButton) {
        if (!d->video)
            return;
        // A finished stream counts as stopped too, so the click plays it instead of pausing it.
        const bool stopped = (ops.isPaused && ops.isPaused(d->video)) || (ops.isFinished && ops.isFinished(d->video));
        SetPlayPictures(view, d, stopped);
        const V3DVIDEOCONTROL& control = V3D_VideoControl();
        void (*step)(void*) = stopped ? control.play : control.pause;
        if (step)
            step(d->video);
    } else if (button == d->rewindButton) {
        const uint32_t at = Position(d);
        // The positions are unsigned: at 300 ms a plain subtraction of 500 would wrap to a huge
        // value, so the seek goes to 0.
        Seek(d, at > kSkipMs ? at - kSkipMs : 0);
    } else if (button == d->forwardButton) {
        if (!d->video)
            return;
        d->duration = ops.duration ? ops.duration(d->video) : 0;
        // Stops at the end of the stream: from 9800 ms in a 10000 ms stream the target is 10000,
        // not 10300.
        Seek(d, std::min(Position(d) + kSkipMs, d->duration));
    }
}

// Copied parts of another view carry that view's paint records: a copy has none of its own.
void ForgetCopiedPaint(Glyph* glyph) {
    for (int32_t i = 0; i < Glyph::GetChildCount(glyph); ++i) {
        Glyph* child = Glyph::GetChild(glyph, i);
        // The handler override identifies the parts that hold a StreamPaint pointer. Clearing it
        // keeps a copy from drawing through, or reporting to, the view it was copied from;
        // PaintSliderPart accepts the null.
        if (Glyph::GetHandlerOverride(child) == StreamView::PaintSliderPart)
            Glyph::SetUserB(child, 0);
        // The thumbs sit deeper inside the sliders, so the walk has to descend.
        ForgetCopiedPaint(child);
    }
}

}  // namespace

StreamVideoOps& StreamVideo() {
    // Built on the first call with null entries, and shared by all StreamViews.
    static StreamVideoOps ops;
    return ops;
}

int32_t StreamView::GetClassId() {
    return StreamViewClassId;
}
int32_t StreamView::OwnDataSize() {
    return int32_t(sizeof(StreamViewData));
}
StreamViewData* StreamView::Data(const Glyph* view) {
    return static_cast<StreamViewData*>(Glyph::GetClassData(view, StreamViewClassId));
}

// Creates the buttons and sliders, sets their ranges and ties the slider parts to their paint
// records. The positions given here are provisional; Layout computes the real ones.
int32_t StreamView::Init(Glyph* view, Glyph* source) {
    StreamViewData* d = Data(view);
    if (!d)
        return 0;
    if (source) {
        ForgetCopiedPaint(view);
        return 0;
    }
    d->options = SVO_CONTROLS;
    d->videoHeight = -1;
    d->volumeButton = View::CreateChild(ButtonClassId, view, 0, 0, 16, 16);
    d->playButton = View::CreateChild(ButtonClassId, view, 20, 0, 16, 16);
    d->positionSlider = View::CreateChild(SliderClassId, view, 40, 0, 40, 16);
    d->rewindButton = View::CreateChild(ButtonClassId, view, 80, 0, 16, 16);
    d->forwardButton = View::CreateChild(ButtonClassId, view, 100, 0, 16, 16);
    d->menuButton = View::CreateChild(ButtonClassId, view, 120, 0, 17, 16);
    // Has no parent yet, so no tree owns it: Destroy must free it if it is never attached.
    d->volumeSlider = View::CreateChild(SliderClassId, nullptr, 0, 0, kVolumeWidth, kVolumeHeight);
    if (!d->volumeButton || !d->playButton || !d->positionSlider || !d->rewindButton || !d->forwardButton ||
        !d->menuButton || !d->volumeSlider)
        return 0;
    // Holding rewind or fast-forward repeats the click, each one a 500 ms skip.
    Glyph::SetAutoRepeat(d->rewindButton, 1);
    Glyph::SetAutoRepeat(d->forwardButton, 1);
    ScrollBar::SetOrientation(d->positionSlider, 1);
    // A placeholder range until Paint learns the stream's length.
    ScrollBar::SetRange(d->positionSlider, 100, 0);
    ScrollBar::SetValue(d->positionSlider, 0);
    ScrollBar::SetOrientation(d->volumeSlider, 0);
    ScrollBar::SetRange(d->volumeSlider, 100, 0);
    ScrollBar::SetValue(d->volumeSlider, 100);
    Glyph::Show(d->volumeSlider, 0);
    // Just this record gets an owner, because the volume slider lives outside the view and its
    // value messages must be forwarded. The thumbs' records leave the owner unset and serve for
    // drawing.
    d->volumePaint.owner = view;
    Glyph::SetUserB(d->volumeSlider, reinterpret_cast<intptr_t>(&d->volumePaint));
    Glyph::SetUserB(ScrollBar::GetThumb(d->volumeSlider), reinterpret_cast<intptr_t>(&d->volumeThumbPaint));
    Glyph::SetUserB(ScrollBar::GetThumb(d->positionSlider), reinterpret_cast<intptr_t>(&d->positionThumbPaint));
    Picture::SetPicture(view, nullptr);
    Picture::SetAlpha(view, 0);
    return 1;
}

// Frees what the view's own tree does not cover: the volume slider and the stream.
void StreamView::Destroy(Glyph* view) {
    StreamViewData* d = Data(view);
    if (!d)
        return;
    // The slider under the parent may have gone with the parent's tree already: its own destroy message then
    // cleared the field.
    if (Glyph* slider = d->volumeSlider) {
        // Cleared before the free, so the slider's destroy message no longer finds itself in this
        // field.
        d->volumeSlider = nullptr;
        Glyph::Free(slider);
    }
    if (d->video && StreamVideo().destroy)
        StreamVideo().destroy(d->video);
    d->video = nullptr;
}

// Closes the old stream before trying the new one, so a null address or a failed create leaves the
// view without a stream. Resetting duration to 0 makes the next Paint set the slider's range again
// for a stream of known length.
void StreamView::Open(Glyph* view, const char* address, int32_t autoplay) {
    StreamViewData* d = Data(view);
    if (!d)
        return;
    const StreamVideoOps& ops = StreamVideo();
    if (d->video && ops.destroy)
        ops.destroy(d->video);
    d->video = nullptr;
    d->duration = 0;
    ScrollBar::SetRange(d->positionSlider, 100, 0);
    ScrollBar::SetValue(d->positionSlider, 0);
    Glyph::Show(d->volumeSlider, 0);
    if (address && ops.create)
        d->video = ops.create(address, 128, 128);
    SetPlayPictures(view, d, d->video != nullptr);
    if (d->video && autoplay && V3D_VideoControl().play)
        V3D_VideoControl().play(d->video);
}

V3DVIDEO* StreamView::GetVideo(const Glyph* view) {
    const StreamViewData* d = Data(view);
    return d ? d->video : nullptr;
}

namespace {
void SetOption(Glyph* view, uint32_t bit, int32_t on) {
    if (StreamViewData* d = StreamView::Data(view))
        d->options = on ? (d->options | bit) : (d->options & ~bit);
}
int32_t HasOption(const Glyph* view, uint32_t bit) {
    const StreamViewData* d = StreamView::Data(view);
    return d && (d->options & bit) ? 1 : 0;
}
}  // namespace

void StreamView::SetFitToParent(Glyph* view, int32_t on) {
    SetOption(view, SVO_FIT_TO_PARENT, on);
}
int32_t StreamView::IsFitToParent(const Glyph* view) {
    return HasOption(view, SVO_FIT_TO_PARENT);
}
void StreamView::SetCloseWhenFinished(Glyph* view, int32_t on) {
    SetOption(view, SVO_CLOSE_WHEN_FINISHED, on);
}
int32_t StreamView::IsCloseWhenFinished(const Glyph* view) {
    return HasOption(view, SVO_CLOSE_WHEN_FINISHED);
}
void StreamView::SetControls(int32_t on, Glyph* view) {
    SetOption(view, SVO_CONTROLS, on);
    // Layout shows or hides the bar and gives the picture its new height.
    Layout(view);
}
int32_t StreamView::HasControls(const Glyph* view) {
    return HasOption(view, SVO_CONTROLS);
}

// Places volume and play from the left edge, menu, forward and rewind from the right, and gives
// the position slider the gap between. For a 320 x 240 view with 16 x 16 buttons and a menu button
// 17 wide: menu at x 303, forward 287, rewind 271, slider from 32 with width 239, picture height
// 224.
void StreamView::Layout(Glyph* view) {
    StreamViewData* d = Data(view);
    if (!d)
        return;
    const int32_t W = view->width, H = view->height;
    const bool bar = d->options & SVO_CONTROLS;
    for (const ButtonPictures& b : kButtonPictures)
        Glyph::Show(d->*b.button, bar);
    Glyph::Show(d->positionSlider, bar);
    if (!bar) {
        // The volume slider is not in the button table and not inside the view, so it has to be
        // hidden separately.
        Glyph::Show(d->volumeSlider, 0);
        d->videoHeight = H;
        return;
    }
    Glyph* vol = d->volumeButton;
    Glyph* play = d->playButton;
    Glyph* menu = d->menuButton;
    Glyph* fwd = d->forwardButton;
    Glyph* rew = d->rewindButton;
    if (!vol || !play || !menu || !fwd || !rew)
        return;
    Glyph::Move(vol, 0, H - vol->height);
    Glyph::Move(play, vol->width, H - play->height);
    Glyph::Move(menu, W - menu->width, H - menu->height);
    // Uses the menu button's new x, and rewind uses forward's, so these moves must stay in this
    // order.
    Glyph::Move(fwd, menu->x - fwd->width, H - fwd->height);
    Glyph::Move(rew, fwd->x - rew->width, H - rew->height);
    // The top of the tallest button is the top of the bar; the picture ends there.
    const int32_t b = std::min({vol->y, play->y, menu->y, fwd->y, rew->y});
    const int32_t left = play->x + play->width;
    Glyph::Move(d->positionSlider, left, b);
    Glyph::Resize(d->positionSlider, rew->x - left, H - b);
    if (Glyph* slider = d->volumeSlider) {
        Glyph::Resize(slider, kVolumeWidth, kVolumeHeight);
        // Under the view's parent the slider needs the view's own offset added. Either way its
        // bottom edge meets the top of the bar.
        const bool underParent = slider->parent && slider->parent != view;
        Glyph::Move(slider, underParent ? view->x : 0, (underParent ? view->y : 0) + b - kVolumeHeight);
        SizeThumb(slider);
    }
    SizeThumb(d->positionSlider);
    d->videoHeight = b;
}

// Until the buttons exist messages go straight to View, since the cases below use them without
// testing.
int32_t StreamView::HandleMessage(Glyph* view, GlyphMessage* m) {
    StreamViewData* d = Data(view);
    if (!d || !m || !d->playButton)
        return View::HandleMessage(view, m);
    switch (m->code) {
        case GM_CREATED:
            // Strips both sliders of their standard look: the track loses its picture and the
            // thumb its children, and PaintSliderPart takes over drawing the thumb.
            for (Glyph* slider : {d->positionSlider, d->volumeSlider}) {
                Glyph* track = Window::GetClient(slider);
                Picture::SetAutoSize(track, 0);
                Picture::SetPicture(track, nullptr);
                Picture::SetColor(track, 0, 0, 0, 0);
                Glyph* thumb = ScrollBar::GetThumb(slider);
                // Freeing a child moves the next one to index 0, so the loop ends when the thumb
                // is empty.
                while (Glyph* child = Glyph::GetChild(thumb, 0))
                    Glyph::Free(child);
                Glyph::SetHandlerOverride(thumb, PaintSliderPart);
                SizeThumb(slider);
            }
            // The volume slider also needs the override on itself, to draw its background and
            // forward its value. The position slider's track is drawn by DrawTrack instead.
            Glyph::SetHandlerOverride(d->volumeSlider, PaintSliderPart);
            return 1;
        case GM_RESIZE_REQUEST:
        case GM_MOVE_REQUEST:
            return 1;
        case GM_RESIZED: {
            // View's handling of the resize may destroy the view; the watch tells whether it still
            // exists before Layout touches it.
            GlyphWatch watch(view);
            View::HandleMessage(view, m);
            if (watch)
                Layout(view);
            return 1;
        }
        case GM_PAINT:
            Paint(view, d);
            return 1;
        case GM_SKIN_CHANGED: {
            V3DMATLIB* skin = Glyph::GetSkin(view);
            for (const ButtonPictures& b : kButtonPictures) {
                Glyph* button = d->*b.button;
                Glyph::SetSkin(button, skin);
                Picture::SetAutoSize(Button::GetLabel(button), 1);
                Button::SetPictures(button, V3D_MatLib_FindBitmap(skin, b.up), V3D_MatLib_FindBitmap(skin, b.down),
                                    nullptr);
            }
            Picture::SetAutoSize(Button::GetLabel(ScrollBar::GetThumb(d->positionSlider)), 1);
            // The bitmaps belong to the skin and are held as plain pointers, so they are looked up
            // again on each skin change.
            d->volumeThumbPaint.bitmap = d->positionThumbPaint.bitmap = V3D_MatLib_FindBitmap(skin, "streamthumb");
            d->volumePaint.bitmap = V3D_MatLib_FindBitmap(skin, "streamvolslider");
            d->trackLeft = V3D_MatLib_FindBitmap(skin, "streamleft");
            d->trackMiddle = V3D_MatLib_FindBitmap(skin, "streammiddle");
            d->trackRight = V3D_MatLib_FindBitmap(skin, "streamright");
            View::HandleMessage(view, m);
            return 1;
        }
        case GM_SCROLL_VALUE: {
            Glyph* bar = ArgGlyph(m->args[0]);
            const StreamVideoOps& ops = StreamVideo();
            // Negative values are cut to 0 before the unsigned cast. Step 10 seeks to 10 << 9 =
            // 5120 ms.
            if (bar == d->positionSlider)
                Seek(d, uint32_t(std::max(ScrollBar::GetValue(bar), 0)) << kSeekUnitShift);
            else if (bar == d->volumeSlider && d->video && ops.setVolume)
                ops.setVolume(d->video, 1.0f - float(ScrollBar::GetValue(bar)) / 100.0f);
            SizeThumb(bar);
            return 1;
        }
        case GM_CLICKED: {
            Glyph* button = ArgGlyph(m->args[0]);
            // Clicks from glyphs other than the bar's own buttons are left to View.
            if (button != d->volumeButton && button != d->playButton && button != d->rewindButton &&
                button != d->forwardButton && button != d->menuButton)
                return View::HandleMessage(view, m);
            Clicked(view, d, button);
            return 1;
        }
        default:
            return View::HandleMessage(view, m);
    }
}

// Replaces the class handler of a slider part for painting and passes what it does not finish on
// to that class, so dragging still works.
int32_t StreamView::PaintSliderPart(Glyph* glyph, GlyphMessage* m) {
    StreamPaint* paint = reinterpret_cast<StreamPaint*>(Glyph::GetUserB(glyph));
    switch (m->code) {
        case GM_PAINT:
            // The record is null in a copied part, which then paints nothing.
            if (paint)
                DrawBitmap(paint->bitmap, glyph->absX + glyph->scrollX, glyph->absY + glyph->scrollY, glyph->width,
                           glyph->height);
            return 1;
        case GM_PAINT_AFTER:
            return 1;
        case GM_SCROLL_VALUE:
            // Sends the volume slider's value to the view, whose GM_SCROLL_VALUE case recognises
            // the slider by its pointer.
            if (paint && paint->owner)
                return Glyph::SendMessage(paint->owner, m);
            break;
        case GM_DESTROYING:
            // The volume slider freed with its parent's tree before the view: the view forgets it.
            if (paint && paint->owner)
                if (StreamViewData* d = Data(paint->owner); d && d->volumeSlider == glyph)
                    d->volumeSlider = nullptr;
            break;
        default:
            break;
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}
