// Video textures: the video records and their list, the players that stand where a filter graph would (file open,
// clock, frame decode into the renderer, end and error events), the per-frame service and the texture copy.
#include "render/video_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "core/media/pixel_format.h"
#include "platform/os/byte_order.h"
#include "platform/os/time_source.h"
#include "platform/video/texture_renderer.h"
#include "platform/video/video.h"
#include "platform/video/video_sources.h"
#include "render/media_local.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "render/video_texture_local.h"

namespace {

// Plays video clips into engine textures. A video record keeps a list of source names and, while
// one is open, a player that pairs an AVI decoder with a performance-counter clock. The frame
// update finds the sample due at the clock's position, decodes it into the player's renderer and
// converts the renderer's buffer into the texture. A finished clip or failed decode becomes a
// pending event, which the service step turns into a loop, the next source, a reopen or a stop.
// V3D_VideoInit has to run before a video can be created.
bool g_started = false;
V3DLIST* g_videos = nullptr;
bool g_allowYv12 = false;
bool g_saidNotAvailable = false;
VFDIR* g_dir = nullptr;
V3DVIDEOSOUND g_sound;

constexpr int32_t kBitmapHeaderMin = 12;  // size, width, height lead a decoded frame

// Walks from the head, so a lookup costs index steps. An index outside the list gives null, which
// V3D_VideoOpen takes as nothing to open.
const char* NameAt(V3DLIST* list, int32_t index) {
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    V3DLISTNODE* n = list->head;
    for (int32_t i = 0; i < index && n; ++i)
        n = n->next;
    return n ? n->name : nullptr;
}

// Converts a performance counter reading to milliseconds: 5000 ticks at 2000 per second give 2500.
// A frequency of zero or less gives 0, which holds a running clip at its base position.
int64_t NowMs(int64_t counter) {
    const int64_t frequency = os::PerfFrequency();
    return frequency > 0 ? counter * 1000 / frequency : 0;
}

// ---- The player -----------------------------------------------------------------------------------------------

// The player's volume in hundredths of a decibel as a linear 0..255 level.
int32_t SoundLevel(int32_t hundredthsDb) {
    // 20 dB is a factor of ten in amplitude, hence the division by 2000 for hundredths. Positive
    // input is cut to 0, so the level never passes 255: 0 gives 255, -600 gives 255 * 0.501,
    // rounded to 128, and -10000 rounds to 0.
    return int32_t(std::lround(255.0 * std::pow(10.0, std::min(hundredthsDb, 0) / 2000.0)));
}

// The sound and the owner's callback can each be absent, so both are tested; the picture then runs
// on alone.
void SoundPaused(V3DVIDEOGRAPH* g, bool paused) {
    if (g->sound && g_sound.setPaused)
        g_sound.setPaused(g->sound, paused ? 1 : 0);
}

void SoundVolume(V3DVIDEOGRAPH* g, int32_t hundredthsDb) {
    // The decibel value is kept on the player even without a sound; the owner is given the linear
    // level instead.
    g->audioVolume = hundredthsDb;
    if (g->sound && g_sound.setVolume)
        g_sound.setVolume(g->sound, SoundLevel(hundredthsDb));
}

// Reads the first audio stream's PCM track whole and hands it to the sound owner, paused.
void OpenSound(V3DVIDEOGRAPH* g) {
    if (!g_sound.start)
        return;
    video::AviStream* audio = video::FileGetStream(g->file, video::kStreamTypeAudio, 0);
    uint8_t wave[16] = {};
    int32_t size = sizeof wave, bytes = 0;
    const int32_t samples = video::StreamLength(audio);
    // This first read passes no buffer and only asks for the byte count; the second fills a buffer
    // of that size. The format must hold 16 bytes because the bit depth is taken from bytes 14 and
    // 15.
    if (audio && video::StreamReadFormat(audio, 0, wave, &size) && size >= 16 &&
        video::StreamRead(audio, video::StreamStart(audio), samples, nullptr, 0, &bytes, nullptr) && bytes > 0) {
        g->pcm.resize(size_t(bytes));
        if (video::StreamRead(audio, video::StreamStart(audio), samples, g->pcm.data(), bytes, &bytes, nullptr)) {
            // Cut to what the read delivered, so the size passed to the owner covers only bytes
            // that came from the stream.
            g->pcm.resize(size_t(bytes));
            g->pcmChannels = os::LoadLE16(wave + 2);
            g->pcmRate = int32_t(os::LoadLE32(wave + 4));
            g->pcmBits = os::LoadLE16(wave + 14);
            // The owner plays straight from this vector, so pcm must not be resized or freed until
            // the sound has been stopped.
            g->sound = g_sound.start(g->pcm.data(), uint32_t(g->pcm.size()), g->pcmRate, g->pcmChannels, g->pcmBits);
        }
    }
    video::StreamRelease(audio);
    if (!g->sound)
        g->pcm.clear();
}

// While running, the position is the base plus the time since runStart, held between 0 and the
// duration. With a base of 2000 ms and a start 500 ms ago it is 2500; with a duration of 2400 it
// is 2400, which GraphDeliver takes as the end.
int32_t GraphPosition(const V3DVIDEOGRAPH* g) {
    if (g->state != V3DVIDEOGRAPH::kRunning)
        return g->basePositionMs;
    const int64_t at = int64_t(g->basePositionMs) + NowMs(os::PerfCounter()) - NowMs(g->runStart);
    return int32_t(std::clamp<int64_t>(at, 0, g->durationMs));
}

// Base and runStart move together; changing the base alone would add the time already run to the
// new position. Clearing completed lets the end be reported again, which looping depends on. The
// sound gets the clamped value, so it lands where the picture does.
void GraphSetPosition(V3DVIDEOGRAPH* g, int32_t ms) {
    g->basePositionMs = std::clamp(ms, 0, g->durationMs);
    g->runStart = os::PerfCounter();
    g->completed = false;
    if (g->sound && g_sound.setPosition)
        g_sound.setPosition(g->sound, g->basePositionMs);
}

void GraphRun(V3DVIDEOGRAPH* g) {
    // A running player is left alone: a fresh runStart without a new base would throw the clip
    // back to basePositionMs.
    if (g->state == V3DVIDEOGRAPH::kRunning)
        return;
    // A clip run again after it completed starts from its beginning, as a stopped graph does.
    if (g->completed)
        GraphSetPosition(g, 0);
    // The clock restarts here so that time spent paused or stopped does not count as played.
    g->runStart = os::PerfCounter();
    g->state = V3DVIDEOGRAPH::kRunning;
    SoundPaused(g, false);
}

void GraphPause(V3DVIDEOGRAPH* g) {
    // The position has to be taken while the state is still kRunning. After the change
    // GraphPosition returns the old base, and the time played since the last start would be lost.
    g->basePositionMs = GraphPosition(g);
    g->state = V3DVIDEOGRAPH::kPaused;
    SoundPaused(g, true);
}

void GraphStop(V3DVIDEOGRAPH* g) {
    // As in GraphPause, the position is frozen before the state changes. A stopped player keeps
    // its place, so a later run resumes there unless the clip had completed.
    g->basePositionMs = GraphPosition(g);
    g->state = V3DVIDEOGRAPH::kStopped;
    SoundPaused(g, true);
}

// Takes the player down from user to used: the sound before the pcm it reads, the decoder before
// its stream, the stream before its file, and the file before the bytes it may have been opened
// on, which go with the player. Null is accepted, so V3D_VideoClose can pass an empty graph.
void GraphRelease(V3DVIDEOGRAPH* g) {
    if (!g)
        return;
    if (g->sound && g_sound.stop)
        g_sound.stop(g->sound);
    video::StreamGetFrameClose(g->frames);
    video::StreamRelease(g->stream);
    video::FileRelease(g->file);
    delete g;
}

// Hands the frame due at the current position to the renderer; the player's end and error become its event.
void GraphDeliver(V3DVIDEOGRAPH* g) {
    // An event not yet taken blocks delivery, so it cannot be overwritten before V3D_VideoService
    // reads it.
    if (g->state == V3DVIDEOGRAPH::kStopped || g->pendingEvent != V3D_VIDEO_EVENT_NONE)
        return;
    const int32_t position = GraphPosition(g);
    // The end is reported once, as completed stays set until a seek clears it. No sample is
    // delivered at the end, so the renderer is left with the last one it was given.
    if (g->state == V3DVIDEOGRAPH::kRunning && position >= g->durationMs) {
        if (!g->completed) {
            g->completed = true;
            g->pendingEvent = V3D_VIDEO_EVENT_COMPLETE;
        }
        return;
    }
    const int32_t start = video::StreamStart(g->stream), length = video::StreamLength(g->stream);
    // The index is held to the stream: with a length of 100, an index of 100 becomes 99. The max
    // keeps the upper bound at 0 for an empty stream, since std::clamp needs a low bound no
    // greater than the high one.
    const int32_t sample =
        start + std::clamp(video::StreamTimeToSample(g->stream, position), 0, std::max(length - 1, 0));
    // Updates can come faster than the clip's own frames, and a sample already handed over is not
    // decoded again.
    if (sample == g->shownSample)
        return;
    const uint8_t* frame = video::StreamGetFrame(g->frames, sample);
    if (!frame) {
        g->pendingEvent = V3D_VIDEO_EVENT_ABORT;
        return;
    }
    // Marked before the checks below, so a frame with an unusable header or a refused type is
    // passed over until the next sample is due instead of being decoded again on every call.
    g->shownSample = sample;
    // The first header field is the header's own size, and the pixels begin at that offset.
    const int32_t header = int32_t(os::LoadLE32(frame));
    const int32_t width = int32_t(os::LoadLE32(frame + 4));
    const int32_t height = int32_t(os::LoadLE32(frame + 8));
    if (header < kBitmapHeaderMin || width <= 0 || height <= 0)
        return;
    video::TextureRenderer& r = *g->renderer;
    // The renderer has to accept a type of the new size before it is given a sample of that size.
    if (r.GetVideoWidth() != width || r.GetVideoHeight() != height) {
        video::MediaType type;
        type.width = width;
        type.height = height;
        if (video::TextureRenderer::CheckMediaType(&type, g_allowYv12) != video::kMediaOk ||
            r.SetMediaType(type) != video::kMediaOk)
            return;
    }
    // Rows are three bytes per pixel, padded to a multiple of four: a width of 5 gives 15 bytes,
    // padded to 16.
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    r.DoRenderSample(frame + header, pitch * size_t(height));
}

// Opens a file (by path, or from the bytes fetched into the player) with its first video stream and decoder.
bool GraphOpenFile(V3DVIDEOGRAPH* g, const std::string& path) {
    // Empty bytes mean a file on disk. Otherwise the reader is opened on the bytes in the player,
    // which must stay untouched while the file is open.
    g->file = g->bytes.empty() ? video::FileOpen(path.c_str())
                               : video::FileOpenMemory(g->bytes.data(), g->bytes.size());
    g->stream = g->file ? video::FileGetStream(g->file, video::kStreamTypeVideo, 0) : nullptr;
    g->frames = g->stream ? video::StreamGetFrameOpen(g->stream) : nullptr;
    if (!g->frames) {
        // Nothing of a failed try stays: the next candidate starts from an empty player.
        video::StreamRelease(g->stream);
        video::FileRelease(g->file);
        g->stream = nullptr;
        g->file = nullptr;
        g->bytes.clear();
        return false;
    }
    // The time of the sample just past the last one is the duration. A negative result counts as
    // 0, and such a clip completes at its first delivery while running.
    const int32_t end = video::StreamSampleToTime(
        g->stream, int64_t(video::StreamStart(g->stream)) + video::StreamLength(g->stream));
    g->durationMs = std::max(end, 0);
    OpenSound(g);
    return true;
}

bool IsHttp(const char* name) {
    return std::strncmp(name, "http://", 7) == 0;
}

void SayNotAvailable(const char* name) {
    // Only the first such source since V3D_VideoInit is logged.
    if (g_saidNotAvailable)
        return;
    g_saidNotAvailable = true;
    LogPrintf(1, "Video source not available: %s\n", name);
}

// ---- Texture ----------------------------------------------------------------------------------------------------

bool MakeTextureData(V3DVIDEO* v, int32_t width, int32_t height) {
    if (!v->texture)
        return false;
    // The image is remade inside the same V3DTEXTURE, so a pointer handed out by
    // V3D_VideoGetTexture stays good across a resize.
    V3D_ReleaseTextureObjects(v->texture);
    if (!V3D_CreateTextureData(v->texture, width, height, 0, 1))
        return false;
    v->textureWidth = width;
    v->textureHeight = height;
    return true;
}

void CopyToTexture(V3DVIDEO* v) {
    video::TextureRenderer* r = v->renderer;
    if (!r || !v->texture || !v->texture->format)
        return;
    // The renderer's lock is held until the function returns, for as long as its buffer is read.
    std::lock_guard<std::mutex> hold(r->Lock());
    const uint32_t* buffer = r->GetBuffer();
    if (!buffer)
        return;
    // The converter is selected ahead of the rows because V3D_PixelConvert takes no formats
    // itself.
    if (!V3D_PixelSelectConverter(V3D_CVT_A8R8G8B8, nullptr, -1, &v->texture->format->desc))
        return;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(v->texture, 0, 0, &bits, &pitch, nullptr))
        return;
    // The buffer is made at the texture's size; a texture remade smaller meanwhile is filled as far as it goes.
    const int32_t width = std::min(v->textureWidth, r->BufferWidth());
    const int32_t rows = std::min(v->textureHeight, r->BufferHeight());
    uint8_t* out = static_cast<uint8_t*>(bits);
    // Source rows lie BufferWidth pixels apart and texture rows pitch bytes apart, so each side
    // advances by its own step.
    for (int32_t y = 0; y < rows; ++y)
        if (V3D_PixelConvert(buffer + size_t(y) * size_t(r->BufferWidth()), out, width))
            out += pitch;
    V3D_UnlockTexture(v->texture, 0, 0);
}

void ReopenAndPlay(V3DVIDEO* v) {
    // Closing marks the video stopped, so the play comes last; it also gives the new player its
    // volume. After a failed open v->graph is null, which the caller has to test.
    V3D_VideoClose(v);
    V3D_VideoOpen(v, NameAt(v->sources, v->currentSource));
    V3D_VideoPlay(v);
}

}  // namespace

// ---- Layer ------------------------------------------------------------------------------------------------------

void V3D_VideoInit() {
    // A second start first closes the videos of the previous one and drops their list.
    V3D_VideoShutdown();
    g_videos = V3D_ListCreate();
    g_started = g_videos != nullptr;
    g_saidNotAvailable = false;
}

void V3D_VideoShutdown() {
    // Every video is closed (its player and file go) but stays its creator's: material libraries and stream views
    // that outlive the layer free their videos themselves, and freeing them here would leave those owners holding
    // freed records.
    for (V3DLISTNODE* n = g_videos ? g_videos->head : nullptr; n; n = n->next)
        V3D_VideoClose(static_cast<V3DVIDEO*>(n->data));
    V3D_ListDestroy(g_videos);
    // V3D_VideoFree tests this pointer, which lets a creator free its video after the shutdown.
    g_videos = nullptr;
    g_started = false;
}

void V3D_SetVideoSound(const V3DVIDEOSOUND* owner) {
    // Sounds already made are passed to whichever owner is installed, so the owner should change
    // only while no video with sound is open.
    g_sound = owner ? *owner : V3DVIDEOSOUND{};
}
const V3DVIDEOSOUND& V3D_VideoSound() {
    return g_sound;
}

void V3D_VideoSetDir(VFDIR* dir) {
    g_dir = dir;
}

// Doubles until the value is reached: 300 gives 512, 256 stays 256, and 0 or less gives 1. The
// stop at 1 << 30 keeps the shift within int32_t.
int32_t V3D_VideoNextPow2(int32_t value) {
    int32_t side = 1;
    while (side < value && side < (1 << 30))
        side <<= 1;
    return side;
}

V3DVIDEO* V3D_VideoCreate(const char* source, int32_t width, int32_t height, int32_t loop, int32_t sequence) {
    if (!g_started)
        return nullptr;
    auto* v = static_cast<V3DVIDEO*>(V3D_Malloc(sizeof(V3DVIDEO)));
    if (!v)
        return nullptr;
    // V3D_Malloc's memory is not relied on to be clear; zeroing gives the null graph and renderer
    // that later calls test for.
    std::memset(v, 0, sizeof *v);
    // The size comes from a library text or a caller: never more than the largest texture the renderer makes.
    const int32_t limit = V3D_GetMaxTextureSize() > 0 ? V3D_GetMaxTextureSize() : video::TextureRenderer::kMaxSide;
    v->textureWidth = std::min(V3D_VideoNextPow2(width), limit);
    v->textureHeight = std::min(V3D_VideoNextPow2(height), limit);
    v->volume = 1.0f;
    // A new video is stopped even when its source is opened below; frames flow only after
    // V3D_VideoPlay.
    v->flags = (loop ? uint32_t(V3D_VIDEO_LOOP) : 0u) | (sequence ? uint32_t(V3D_VIDEO_SEQUENCE) : 0u) | V3D_VIDEO_STOPPED;
    v->texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    if (v->texture && !V3D_CreateTextureData(v->texture, v->textureWidth, v->textureHeight, 0, 1))
        LogPrintf(1, "Video texture %dx%d could not be made\n", v->textureWidth, v->textureHeight);
    // The list has to exist before V3D_VideoSetSource, which returns without opening anything when
    // it is null.
    v->sources = V3D_ListCreate();
    V3D_ListAddTail(g_videos, nullptr, 0, v);
    if (source)
        V3D_VideoSetSource(v, source);
    return v;
}

void V3D_VideoFree(V3DVIDEO* v) {
    if (!v)
        return;
    V3D_VideoClose(v);
    if (v->texture)
        V3D_ReleaseTexture(v->texture);
    V3D_ListDestroy(v->sources);
    // The record leaves the list before its memory is freed, or the next V3D_VideoUpdateAll would
    // walk onto it.
    if (g_videos)
        V3D_ListRemoveData(g_videos, v);
    V3D_Free(v);
}

void V3D_VideoSetSource(V3DVIDEO* v, const char* name) {
    if (!v || !name)
        return;
    if (v->sources && v->sources->count) {
        V3D_ListDestroy(v->sources);
        v->sources = V3D_ListCreate();
    }
    if (!v->sources)
        return;
    // The single name is now the whole list. It is opened but not played, because the close leaves
    // the video stopped.
    V3D_ListAddTail(v->sources, name, 0, nullptr);
    v->currentSource = 0;
    V3D_VideoClose(v);
    V3D_VideoOpen(v, name);
}

void V3D_VideoAddSource(V3DVIDEO* v, const char* name) {
    if (!v || !name || !v->sources)
        return;
    V3D_ListAddTail(v->sources, name, 0, nullptr);
    // Opened only when nothing is open, so extending a sequence does not interrupt the clip in
    // progress.
    if (!v->graph) {
        v->currentSource = v->sources->count - 1;
        V3D_VideoOpen(v, name);
    }
}

void V3D_VideoSelectSource(V3DVIDEO* v, int32_t index) {
    if (!v)
        return;
    // An index out of range selects the first source. Selecting the current source changes
    // nothing, so it does not restart the clip.
    if (index < 0 || index >= V3D_VideoGetSourceCount(v))
        index = 0;
    if (index == v->currentSource)
        return;
    v->currentSource = index;
    V3D_VideoClose(v);
    V3D_VideoOpen(v, NameAt(v->sources, index));
}

int32_t V3D_VideoGetSourceIndex(V3DVIDEO* v) {
    return v ? v->currentSource : 0;
}
int32_t V3D_VideoGetSourceCount(V3DVIDEO* v) {
    return v && v->sources ? v->sources->count : 0;
}
V3DTEXTURE* V3D_VideoGetTexture(V3DVIDEO* v) {
    return v ? v->texture : nullptr;
}

// ---- Open and close -----------------------------------------------------------------------------------------------

int32_t V3D_VideoOpen(V3DVIDEO* v, const char* name) {
    // The graph pointer is overwritten below, so an open player must be closed before this call;
    // the callers here either close first or check that there is none.
    if (!v || !name || !*name)
        return 0;
    auto* g = new V3DVIDEOGRAPH;
    g->renderer = std::make_unique<video::TextureRenderer>();
    // The buffer takes the texture's size because CopyToTexture copies rows without scaling.
    g->renderer->SetBufferSize(v->textureWidth, v->textureHeight);
    v->graph = g;
    v->renderer = g->renderer.get();
    bool ok = false;
    if (video::CameraNumber(name) >= 0 || std::strncmp(name, "mms://", 6) == 0) {
        // No capture devices and no streaming-media reader on this platform.
        SayNotAvailable(name);
    } else {
        std::string play = name;
        if (!video::IsDirectSource(name))
            video_sources::ResolvePlaylist(name, &play);
        // Web addresses are fetched whole and played from memory. Other names are tried as loose
        // files first, and the dir is read only when that fails, so a loose file wins over the
        // archive.
        if (IsHttp(play.c_str()) || std::strncmp(play.c_str(), "https://", 8) == 0)
            ok = video_sources::FetchFile(play.c_str(), &g->bytes) && GraphOpenFile(g, play);
        else
            ok = media_files::Search(play.c_str(),
                                     [&](const std::string& path) {
                                         return media_files::FileReadable(path) && GraphOpenFile(g, path);
                                     }) ||
                 (video_sources::ReadDirFile(g_dir, play.c_str(), &g->bytes) && GraphOpenFile(g, play));
    }
    if (!ok) {
        LogPrintf(5, "Video source could not be opened: %s\n", name);
        // Frees the player set up above, so graph and renderer are null again after a failure.
        V3D_VideoClose(v);
        return 0;
    }
    // Makes V3D_VideoGetDuration ask the new player instead of returning the previous clip's
    // cached value.
    v->duration = -1;
    return 1;
}

void V3D_VideoClose(V3DVIDEO* v) {
    if (!v)
        return;
    if (v->graph)
        GraphStop(v->graph);
    GraphRelease(v->graph);
    v->graph = nullptr;
    v->renderer = nullptr;
    // Loop and sequence survive, as they belong to the video and not to the source that was open.
    v->flags = (v->flags & ~(V3D_VIDEO_PAUSED | V3D_VIDEO_ENDED)) | V3D_VIDEO_STOPPED;
}

// ---- Play controls ------------------------------------------------------------------------------------------------

void V3D_VideoPlay(V3DVIDEO* v) {
    if (!v)
        return;
    v->flags &= ~(V3D_VIDEO_STOPPED | V3D_VIDEO_PAUSED | V3D_VIDEO_ENDED);
    if (!v->graph)
        return;
    GraphRun(v->graph);
    // The volume lives on the video, and a newly opened player does not have it yet, so each play
    // sends it. 1.0 maps to 0, 0.5 to -5000 and 0 to -10000 hundredths of a decibel.
    SoundVolume(v->graph, int32_t(v->volume * 10000.0f - 10000.0f));
}

void V3D_VideoPause(V3DVIDEO* v) {
    if (!v)
        return;
    v->flags |= V3D_VIDEO_PAUSED;
    if (v->graph)
        GraphPause(v->graph);
}

int32_t V3D_VideoStop(V3DVIDEO* v) {
    if (!v)
        return 0;
    v->flags |= V3D_VIDEO_STOPPED;
    if (!v->graph)
        return 0;
    GraphStop(v->graph);
    return 1;
}

int32_t V3D_VideoIsStopped(V3DVIDEO* v) {
    // A paused video counts as stopped here, and so does one with nothing open.
    return !v || !v->graph || (v->flags & (V3D_VIDEO_PAUSED | V3D_VIDEO_STOPPED)) ? 1 : 0;
}
int32_t V3D_VideoIsEnded(V3DVIDEO* v) {
    return !v || !v->graph || (v->flags & V3D_VIDEO_ENDED) ? 1 : 0;
}

void V3D_VideoSetVolume(V3DVIDEO* v, float volume) {
    if (!v || volume == v->volume)
        return;
    // Kept even without a player; the next V3D_VideoPlay applies it.
    v->volume = volume;
    if (v->graph)
        SoundVolume(v->graph, int32_t(volume * 10000.0f - 10000.0f));
}
float V3D_VideoGetVolume(V3DVIDEO* v) {
    return v ? v->volume : 0.0f;
}

namespace {
void SetFlag(V3DVIDEO* v, uint32_t bit, int32_t on) {
    if (v)
        v->flags = on ? (v->flags | bit) : (v->flags & ~bit);
}
}  // namespace
void V3D_VideoSetLoop(V3DVIDEO* v, int32_t on) {
    SetFlag(v, V3D_VIDEO_LOOP, on);
}
int32_t V3D_VideoGetLoop(V3DVIDEO* v) {
    return v && (v->flags & V3D_VIDEO_LOOP) ? 1 : 0;
}
void V3D_VideoSetSequence(V3DVIDEO* v, int32_t on) {
    SetFlag(v, V3D_VIDEO_SEQUENCE, on);
}
int32_t V3D_VideoGetSequence(V3DVIDEO* v) {
    return v && (v->flags & V3D_VIDEO_SEQUENCE) ? 1 : 0;
}

int32_t V3D_VideoGetDuration(V3DVIDEO* v) {
    if (!v || !v->graph)
        return 0;
    // Both 0 and -1 mean that nothing is cached yet.
    if (v->duration != 0 && v->duration != -1)
        return v->duration;
    v->duration = v->graph->durationMs;
    return v->duration;
}

int32_t V3D_VideoGetPosition(V3DVIDEO* v) {
    return v && v->graph ? GraphPosition(v->graph) : 0;
}

void V3D_VideoSeek(V3DVIDEO* v, int32_t milliseconds) {
    // After a seek while paused, the service decodes the new frame into the renderer, but the
    // texture receives it only once play resumes.
    if (v && v->graph)
        GraphSetPosition(v->graph, milliseconds);
}

void V3D_VideoGetSize(V3DVIDEO* v, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    if (v) {
        w = v->renderer ? v->renderer->GetVideoWidth() : 0;
        h = v->renderer ? v->renderer->GetVideoHeight() : 0;
        if (w == 0)
            w = v->textureWidth;
        if (h == 0)
            h = v->textureHeight;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void V3D_VideoResize(V3DVIDEO* v, int32_t width, int32_t height) {
    if (!v)
        return;
    const int32_t limit = V3D_GetMaxTextureSize() > 0 ? V3D_GetMaxTextureSize() : video::TextureRenderer::kMaxSide;
    const int32_t w = std::min(V3D_VideoNextPow2(width), limit), h = std::min(V3D_VideoNextPow2(height), limit);
    // Nothing happens when both sides are already large enough. If one is short, both are remade
    // at the requested size, so a 512x256 texture resized to 256x512 loses width.
    if (v->textureWidth >= w && v->textureHeight >= h)
        return;
    if (!MakeTextureData(v, w, h))
        return;
    if (v->renderer)
        v->renderer->SetBufferSize(w, h);
}

void V3D_VideoSetUserValue(V3DVIDEO* v, int32_t value) {
    if (v)
        v->userValue = value;
}
int32_t V3D_VideoGetUserValue(V3DVIDEO* v) {
    return v ? v->userValue : 0;
}

void V3D_VideoAllowYV12(int32_t allow) {
    g_allowYv12 = allow != 0;
}
V3DLIST* V3D_VideoGetCaptureDevices() {
    return nullptr;
}
void V3D_VideoRefreshCaptureDevices() {}

// ---- Per frame ----------------------------------------------------------------------------------------------------

void V3D_VideoUpdateAll() {
    if (!g_videos)
        return;
    // A service may reopen its source, never free a video: the walk stays valid.
    for (V3DLISTNODE* n = g_videos->head; n; n = n->next)
        V3D_VideoUpdate(static_cast<V3DVIDEO*>(n->data));
}

void V3D_VideoUpdate(V3DVIDEO* v) {
    if (v && v->graph)
        V3D_VideoService(v);
}

void V3D_VideoService(V3DVIDEO* v) {
    if (!v || !v->graph)
        return;
    // Delivery comes first so that an end or error reached now is handled in the same update. The
    // event is cleared before the branches, since they may replace the player.
    GraphDeliver(v->graph);
    const int32_t event = v->graph->pendingEvent;
    v->graph->pendingEvent = V3D_VIDEO_EVENT_NONE;
    if (event == V3D_VIDEO_EVENT_COMPLETE) {
        if (!(v->flags & V3D_VIDEO_SEQUENCE)) {
            if (v->flags & V3D_VIDEO_LOOP) {
                // The seek clears completed and restarts the clock, so the clip repeats in the
                // same player without a reopen.
                V3D_VideoSeek(v, 0);
                V3D_VideoPlay(v);
            } else {
                v->flags |= V3D_VIDEO_STOPPED;
                GraphStop(v->graph);
                v->flags |= V3D_VIDEO_ENDED;
            }
        } else if (v->currentSource < V3D_VideoGetSourceCount(v) - 1) {
            // With three sources, indexes 0 and 1 move on; index 2 returns to 0 when looping and
            // ends the video otherwise.
            ++v->currentSource;
            ReopenAndPlay(v);
        } else if (v->flags & V3D_VIDEO_LOOP) {
            v->currentSource = 0;
            ReopenAndPlay(v);
        } else {
            V3D_VideoStop(v);
            v->flags |= V3D_VIDEO_ENDED;
        }
    } else if (event == V3D_VIDEO_EVENT_ABORT) {
        // A failed decode starts the same source again from its beginning in a new player.
        ReopenAndPlay(v);
    }
    // The graph is tested again because a reopen may have left it null. The second delivery lets a
    // restarted clip show its first frame in this update; an event it raises waits for the next
    // service.
    if (v->graph && !(v->flags & (V3D_VIDEO_STOPPED | V3D_VIDEO_PAUSED))) {
        GraphDeliver(v->graph);
        CopyToTexture(v);
    }
}
