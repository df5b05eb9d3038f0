// The video textures wired into the shell's tables, and their sound tracks and the movie textures' audio files into
// the sound layer.
#include "app/video_wiring.h"

#include <algorithm>
#include <cstdint>

#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "gui/widgets/stream_view.h"
#include "render/matlib_owners.h"
#include "render/media_owners.h"
#include "render/video_texture.h"
#include "sound/sound.h"

namespace {

// The engine's stream buffer size: kept as the shell sets it (the players here buffer whole frames and read
// nothing from it).
int32_t g_streamBufferSize = 0;

V3DVIDEO* V(void* video) {
    return static_cast<V3DVIDEO*>(video);
}

// A stream view's video: made for the address, or null when the address cannot be opened.
V3DVIDEO* CreateStream(const char* address, int32_t width, int32_t height) {
    V3DVIDEO* video = V3D_VideoCreate(address, width, height, 0, 0);
    if (video && !video->graph) {
        V3D_VideoFree(video);
        return nullptr;
    }
    return video;
}

void FillStreamViews() {
    StreamVideoOps& ops = StreamVideo();
    ops.create = CreateStream;
    ops.destroy = V3D_VideoFree;
    ops.isPaused = V3D_VideoIsStopped;
    ops.isFinished = V3D_VideoIsEnded;
    ops.seek = [](V3DVIDEO* v, uint32_t ms) { V3D_VideoSeek(v, int32_t(ms > INT32_MAX ? INT32_MAX : ms)); };
    ops.position = [](V3DVIDEO* v) { return uint32_t(V3D_VideoGetPosition(v)); };
    ops.duration = [](V3DVIDEO* v) { return uint32_t(V3D_VideoGetDuration(v)); };
    ops.getVolume = V3D_VideoGetVolume;
    ops.setVolume = V3D_VideoSetVolume;
    ops.update = V3D_VideoUpdate;
    ops.texture = V3D_VideoGetTexture;
    ops.frameSize = V3D_VideoGetSize;
    ops.ensureTextureSize = V3D_VideoResize;
}

void FillControls() {
    V3DVIDEOCONTROL control{};
    control.currentSource = [](void* v) { return int(V3D_VideoGetSourceIndex(V(v))); };
    control.selectSource = [](int number, void* v) { V3D_VideoSelectSource(V(v), number); };
    control.canSeek = [](void* v) { return V(v) && V(v)->graph ? 1 : 0; };
    control.seekStart = [](void* v) { V3D_VideoSeek(V(v), 0); };
    control.play = [](void* v) { V3D_VideoPlay(V(v)); };
    control.pause = [](void* v) { V3D_VideoPause(V(v)); };
    V3D_SetVideoControl(&control);

    V3DVIDEOOWNER owner{};
    owner.create = [](const char* source, int width, int height, int loop, int cycle) -> void* {
        return V3D_VideoCreate(source, width, height, loop, cycle);
    };
    owner.setLoop = [](int on, void* v) { V3D_VideoSetLoop(V(v), on); };
    owner.setCycle = [](int on, void* v) { V3D_VideoSetSequence(V(v), on); };
    owner.setVolume = [](void* v, float volume) { V3D_VideoSetVolume(V(v), volume); };
    owner.texture = [](void* v) { return V3D_VideoGetTexture(V(v)); };
    owner.free = [](void* v) { V3D_VideoFree(V(v)); };
    owner.addSource = [](void* v, const char* name) { V3D_VideoAddSource(V(v), name); };
    V3D_SetVideoOwner(&owner);
}

// A video's sound track through the sound layer: a looping buffer sound, paused until the picture runs, moved with
// it. The handle travels as the pointer's bits.
SoundHandle H(void* sound) {
    return SoundHandle(reinterpret_cast<uintptr_t>(sound));
}

void FillSound() {
    V3DVIDEOSOUND sound;
    sound.start = [](const uint8_t* pcm, uint32_t bytes, int32_t rate, int32_t channels, int32_t bits) -> void* {
        if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
            return nullptr;
        return reinterpret_cast<void*>(uintptr_t(Sound_PlayBuffer(pcm, bytes, 255, channels, rate, bits == 16)));
    };
    sound.stop = [](void* s) { Sound_Stop(H(s)); };
    sound.setPaused = [](void* s, int32_t paused) { Sound_SetPaused(H(s), paused); };
    sound.setPosition = [](void* s, int32_t ms) { Sound_SetPosition(H(s), uint32_t(ms < 0 ? 0 : ms)); };
    sound.setVolume = [](void* s, int32_t volume) { Sound_SetVolume(H(s), volume); };
    V3D_SetVideoSound(&sound);
}

// A movie texture's audio file: a looping sound (loop count -1; the library passes no other) in no channel group,
// placed at the library's sound position when it has one. The handle travels as the pointer's bits.
const V3DSOUNDOWNER kMovieSounds = {
    [](const char* file, int loopCount, int volume, const float* position, float minDistance,
       float maxDistance) -> void* {
        const int flags = loopCount != 0 ? kSoundPlayLoop : 0;
        return reinterpret_cast<void*>(
            uintptr_t(Sound_Play(file, -1, volume, position, minDistance, maxDistance, 0, flags)));
    },
    [](void* s) { Sound_Stop(H(s)); },
    [](void* s) { return int(std::min<uint32_t>(Sound_GetPosition(H(s)), INT32_MAX)); },
    [](void* s) {
        const uint32_t ms = Sound_GetLength(H(s));
        return ms > uint32_t(INT32_MAX) ? 0 : int(ms);  // an endless stream has no length
    },
    [](void* s, int paused) { Sound_SetPaused(H(s), paused); },
    [](const float* position, void* s) { Sound_Set3DPosition(H(s), position); },
};

}  // namespace

void InstallMovieSoundOwner(bool on) {
    V3D_SetSoundOwner(on ? &kMovieSounds : nullptr);
}

void RegisterVideoWiring() {
    Periphery().setStreamBufferSize = [](int32_t size) { g_streamBufferSize = size; };
    Periphery().streamsRestart = [] {
        V3D_VideoInit();
        V3D_VideoSetDir(Resources().dataArchive);
    };
    Periphery().streamsUpdate = V3D_VideoUpdateAll;
    Periphery().streamsShutdown = V3D_VideoShutdown;
    MusicServices().openStream = [](Glyph* view, const char* path) {
        StreamView::Open(view, path, 1);
        return StreamView::GetVideo(view) != nullptr;
    };
    MusicServices().streamPlaying = [](Glyph* view) {
        V3DVIDEO* video = StreamView::GetVideo(view);
        return video && !V3D_VideoIsStopped(video);
    };
    FillStreamViews();
    FillControls();
    FillSound();
    InstallMovieSoundOwner(true);
}
