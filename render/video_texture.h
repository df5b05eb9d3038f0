// Video textures: a movie file, an http file or playlist, or a list of such names played into an ordinary engine
// texture. Each open source has a player (the AVI reader's decoder behind a clock) that hands decoded frames to a
// TextureRenderer; once per frame the video takes its player's event (end of clip, error) and copies the
// renderer's buffer into the texture through the pixel converters. Main thread only, except
// V3D_VideoExpandSource, which touches only the list it is given and the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct V3DLIST;
struct V3DTEXTURE;
struct VFDIR;
namespace video {
class TextureRenderer;
struct AviFile;
struct AviStream;
struct AviFrameReader;
}  // namespace video

enum : uint32_t {
    V3D_VIDEO_LOOP = 0x2,
    V3D_VIDEO_SEQUENCE = 0x4,
    V3D_VIDEO_STOPPED = 0x8,
    V3D_VIDEO_PAUSED = 0x10,
    V3D_VIDEO_ENDED = 0x20,
};

// Player events taken once per frame.
enum : int32_t { V3D_VIDEO_EVENT_NONE = 0, V3D_VIDEO_EVENT_COMPLETE = 1, V3D_VIDEO_EVENT_ABORT = 3 };

// The player of one open source: the file, its first video stream and decoder, and a clock.
struct V3DVIDEOGRAPH {
    enum State { kStopped, kPaused, kRunning };
    State state = kStopped;
    std::vector<uint8_t> bytes;  // an http file, kept whole while it plays
    video::AviFile* file = nullptr;
    video::AviStream* stream = nullptr;
    video::AviFrameReader* frames = nullptr;
    std::unique_ptr<video::TextureRenderer> renderer;
    int32_t durationMs = 0;
    int32_t basePositionMs = 0;  // position at runStart, or the position while not running
    int64_t runStart = 0;        // performance counter when it last started running
    int32_t shownSample = -1;    // the sample last handed to the renderer
    int32_t pendingEvent = V3D_VIDEO_EVENT_NONE;
    bool completed = false;  // the end was reported; cleared by a seek or a new run from the end
    int32_t audioVolume = 0;  // hundredths of a decibel, 0 full, -10000 silent
    // The first audio stream's PCM track, read whole at the open, and the sound playing it (null: none).
    std::vector<uint8_t> pcm;
    int32_t pcmRate = 0, pcmChannels = 0, pcmBits = 0;
    void* sound = nullptr;
};

// The sound owner above the renderer that plays a video's sound track: raw PCM, started paused, moved with the
// picture. Filled at start-up; while null a video plays without sound.
struct V3DVIDEOSOUND {
    // A sound over the bytes (which outlive it), paused at its start; null when it cannot be made.
    void* (*start)(const uint8_t* pcm, uint32_t bytes, int32_t rate, int32_t channels, int32_t bits) = nullptr;
    void (*stop)(void* sound) = nullptr;
    void (*setPaused)(void* sound, int32_t paused) = nullptr;
    void (*setPosition)(void* sound, int32_t milliseconds) = nullptr;
    void (*setVolume)(void* sound, int32_t volume) = nullptr;  // 0..255
};
// Installs the owner (copied); null uninstalls it. The getter never returns null.
void V3D_SetVideoSound(const V3DVIDEOSOUND* owner);
const V3DVIDEOSOUND& V3D_VideoSound();

struct V3DVIDEO {
    uint32_t flags;
    int32_t textureWidth, textureHeight;  // powers of two
    int32_t duration;                     // milliseconds; -1 right after opening, then cached
    int32_t userValue;
    float volume;  // 0..1
    V3DTEXTURE* texture;
    V3DLIST* sources;  // names to play, in order
    int32_t currentSource;
    video::TextureRenderer* renderer;  // the graph's renderer, null while nothing is open
    V3DVIDEOGRAPH* graph;              // null while nothing is open
};

// Start-up and exit of the layer; without V3D_VideoInit no video can be created. Shutdown closes every video; each
// stays valid until its creator frees it.
void V3D_VideoInit();
void V3D_VideoShutdown();

// The dir local names are read from when no loose file of the name exists (the game's data archive); null: loose
// files only. A file from the dir is read whole (at most the session's file cap) and played from memory.
void V3D_VideoSetDir(VFDIR* dir);

V3DVIDEO* V3D_VideoCreate(const char* source, int32_t width, int32_t height, int32_t loop, int32_t sequence);
void V3D_VideoFree(V3DVIDEO* video);
void V3D_VideoSetSource(V3DVIDEO* video, const char* name);
void V3D_VideoAddSource(V3DVIDEO* video, const char* name);
void V3D_VideoSelectSource(V3DVIDEO* video, int32_t index);
int32_t V3D_VideoGetSourceIndex(V3DVIDEO* video);
int32_t V3D_VideoGetSourceCount(V3DVIDEO* video);
V3DTEXTURE* V3D_VideoGetTexture(V3DVIDEO* video);

void V3D_VideoPlay(V3DVIDEO* video);
void V3D_VideoPause(V3DVIDEO* video);
// Returns the stop's result: 1 when a player was stopped, 0 without one.
int32_t V3D_VideoStop(V3DVIDEO* video);
int32_t V3D_VideoIsStopped(V3DVIDEO* video);
int32_t V3D_VideoIsEnded(V3DVIDEO* video);
void V3D_VideoSetVolume(V3DVIDEO* video, float volume);
float V3D_VideoGetVolume(V3DVIDEO* video);
void V3D_VideoSetLoop(V3DVIDEO* video, int32_t on);
int32_t V3D_VideoGetLoop(V3DVIDEO* video);
void V3D_VideoSetSequence(V3DVIDEO* video, int32_t on);
int32_t V3D_VideoGetSequence(V3DVIDEO* video);
int32_t V3D_VideoGetDuration(V3DVIDEO* video);
int32_t V3D_VideoGetPosition(V3DVIDEO* video);
void V3D_VideoSeek(V3DVIDEO* video, int32_t milliseconds);
// The picture's size; each side is the texture's while no video is connected.
void V3D_VideoGetSize(V3DVIDEO* video, int32_t* width, int32_t* height);
void V3D_VideoResize(V3DVIDEO* video, int32_t width, int32_t height);
void V3D_VideoSetUserValue(V3DVIDEO* video, int32_t value);
int32_t V3D_VideoGetUserValue(V3DVIDEO* video);

// Once per frame: services every video.
void V3D_VideoUpdateAll();
void V3D_VideoUpdate(V3DVIDEO* video);

// Appends the names to play for a source to the list; returns how many it added.
int32_t V3D_VideoExpandSource(const char* name, V3DLIST* list);
// The capture devices (none here: null) and listing them again.
V3DLIST* V3D_VideoGetCaptureDevices();
void V3D_VideoRefreshCaptureDevices();
void V3D_VideoAllowYV12(int32_t allow);

// Lower-level steps.
int32_t V3D_VideoOpen(V3DVIDEO* video, const char* name);
void V3D_VideoClose(V3DVIDEO* video);
void V3D_VideoService(V3DVIDEO* video);
int32_t V3D_VideoNextPow2(int32_t value);

// An http session for the layer's fetches: the caps of what it fetches.
struct V3DVIDEOSESSION {
    size_t maxText = size_t(1) << 20;  // lists and playlists
    size_t maxFile = size_t(64) << 20;  // AVI files played from memory
    uint32_t timeoutMs = 10000;
};
// Fetches a text: 0 with *text (NUL-terminated, freed with V3D_Free) and *length; 1 when the address cannot be
// opened; 2 when the read failed or passed the session's text cap (nothing is returned then).
int32_t V3D_VideoFetchUrl(const V3DVIDEOSESSION* session, char** text, int32_t* length, const char* url);
