// A fake stream for the stream view tests: the video table and the renderer's play control over a record that
// keeps its paused state, position, length, volume and the calls it got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/widgets/stream_view.h"
#include "render/media_owners.h"

namespace wtest {

struct FakeStream {
    bool paused = true;
    uint32_t position = 0;
    uint32_t length = 600000;  // 10 minutes
    float volume = 1.0f;
    int updates = 0;
    std::vector<std::string> calls;
};
inline FakeStream* g_stream = nullptr;
inline int g_destroyed = 0;

inline V3DVIDEO* FakeCreate(const char* address, int32_t w, int32_t h) {
    g_stream = new FakeStream;
    g_stream->calls.push_back(std::string("create ") + address + " " + std::to_string(w) + "x" + std::to_string(h));
    return reinterpret_cast<V3DVIDEO*>(g_stream);
}
inline FakeStream* F(V3DVIDEO* v) {
    return reinterpret_cast<FakeStream*>(v);
}
// Installs the fake as the stream owner and the renderer's play control.
inline void InstallFakeStream() {
    StreamVideoOps& ops = StreamVideo();
    ops.create = FakeCreate;
    ops.destroy = [](V3DVIDEO* v) {
        ++g_destroyed;
        if (F(v) == g_stream)
            g_stream = nullptr;
        delete F(v);
    };
    ops.isPaused = [](V3DVIDEO* v) { return int32_t(F(v)->paused); };
    ops.isFinished = [](V3DVIDEO*) { return 0; };
    ops.seek = [](V3DVIDEO* v, uint32_t ms) { F(v)->calls.push_back("seek " + std::to_string(ms)); };
    ops.position = [](V3DVIDEO* v) { return F(v)->position; };
    ops.duration = [](V3DVIDEO* v) { return F(v)->length; };
    ops.getVolume = [](V3DVIDEO* v) { return F(v)->volume; };
    ops.setVolume = [](V3DVIDEO* v, float volume) { F(v)->volume = volume; };
    ops.update = [](V3DVIDEO* v) { ++F(v)->updates; };
    V3DVIDEOCONTROL control{};
    control.play = [](void* v) { static_cast<FakeStream*>(v)->paused = false; };
    control.pause = [](void* v) { static_cast<FakeStream*>(v)->paused = true; };
    V3D_SetVideoControl(&control);
}

inline void RemoveFakeStream() {
    StreamVideo() = StreamVideoOps{};
    V3D_SetVideoControl(nullptr);
}

}  // namespace wtest
