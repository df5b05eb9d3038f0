// StreamView: a View that plays a video or sound stream with its own control bar (volume button and pop-up volume
// slider, play/pause, position slider, rewind, fast-forward, menu). The stream is a video texture reached through
// the table below, which the video-texture owner fills; play and pause go through the renderer's video control.
// Without an owner a view opens nothing, shows the play pictures and paints black. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DBITMAP;
struct V3DTEXTURE;
struct V3DVIDEO;

// What the view asks of an open stream. Every entry may be null: the view then does without that answer
// (a stream that cannot be created is not opened).
struct StreamVideoOps {
    // Opens an address as a video texture of at least width x height; null on failure.
    V3DVIDEO* (*create)(const char* address, int32_t width, int32_t height) = nullptr;
    void (*destroy)(V3DVIDEO* video) = nullptr;
    int32_t (*isPaused)(V3DVIDEO* video) = nullptr;
    int32_t (*isFinished)(V3DVIDEO* video) = nullptr;
    void (*seek)(V3DVIDEO* video, uint32_t milliseconds) = nullptr;
    uint32_t (*position)(V3DVIDEO* video) = nullptr;  // milliseconds
    uint32_t (*duration)(V3DVIDEO* video) = nullptr;  // milliseconds
    float (*getVolume)(V3DVIDEO* video) = nullptr;    // 0..1
    void (*setVolume)(V3DVIDEO* video, float volume) = nullptr;
    // Decodes what is due into the texture.
    void (*update)(V3DVIDEO* video) = nullptr;
    V3DTEXTURE* (*texture)(V3DVIDEO* video) = nullptr;
    void (*frameSize)(V3DVIDEO* video, int32_t* width, int32_t* height) = nullptr;
    // Grows the texture to at least width x height.
    void (*ensureTextureSize)(V3DVIDEO* video, int32_t width, int32_t height) = nullptr;
};
// The table (never null); the owner writes it at start-up, tests install a fake.
StreamVideoOps& StreamVideo();

enum : uint32_t {
    SVO_FIT_TO_PARENT = 0x1,
    SVO_CLOSE_WHEN_FINISHED = 0x2,
    SVO_CONTROLS = 0x4,
};

// What a slider part draws (kept in the part's userB): its bitmap, and the glyph its message 43 goes to.
struct StreamPaint {
    Glyph* owner;
    V3DBITMAP* bitmap;
};

struct StreamViewData {
    int64_t lastFrameTime;
    uint32_t options;
    int32_t videoHeight;  // -1 until the first layout
    uint32_t duration;    // milliseconds, 0 before it was read
    Glyph* volumeButton;
    Glyph* playButton;
    Glyph* rewindButton;
    Glyph* forwardButton;
    Glyph* menuButton;
    Glyph* volumeSlider;  // parentless until first opened, then under the view's parent
    Glyph* positionSlider;
    V3DVIDEO* video;
    V3DBITMAP* trackLeft;
    V3DBITMAP* trackMiddle;
    V3DBITMAP* trackRight;
    StreamPaint volumePaint;
    StreamPaint volumeThumbPaint;
    StreamPaint positionThumbPaint;
};

struct StreamView {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    // Builds the controls; a copy of a template answers 0 and builds nothing of its own.
    static int32_t Init(Glyph* view, Glyph* source);
    static void Destroy(Glyph* view);
    static int32_t HandleMessage(Glyph* view, GlyphMessage* message);
    static StreamViewData* Data(const Glyph* view);  // null for a glyph that is not a StreamView

    // Closes the current stream; with an address opens it (at least 128 x 128), started when autoplay is non-zero.
    static void Open(Glyph* view, const char* address, int32_t autoplay);
    static V3DVIDEO* GetVideo(const Glyph* view);
    static void SetFitToParent(Glyph* view, int32_t on);
    static int32_t IsFitToParent(const Glyph* view);
    static void SetCloseWhenFinished(Glyph* view, int32_t on);
    static int32_t IsCloseWhenFinished(const Glyph* view);
    static void SetControls(int32_t on, Glyph* view);
    static int32_t HasControls(const Glyph* view);
    static void Layout(Glyph* view);
    // Handler of the volume slider and both thumbs: draws the part's bitmap, forwards 43 to the part's owner.
    static int32_t PaintSliderPart(Glyph* glyph, GlyphMessage* message);
};
