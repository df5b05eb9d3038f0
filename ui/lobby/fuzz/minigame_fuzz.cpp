// Fuzz target: a selector byte, then a song file: even selectors read it as a dance song, odd ones as a guitar
// song. A file that reads plays on the dance game's expert track over positions from before its first note to
// past its last one. No crash; a file that fails to read leaves no notes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/flash/flash_components.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/minigame_host.h"
#include "ui/lobby/song_file.h"

namespace {

uint32_t g_position = 0;

void Ignore(FlashNativeHost*, const char*, const char*, const uint8_t*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    using namespace minigame;
    const SongKind kind = (data[0] & 1) ? SongKind::kGuitar : SongKind::kDance;
    SongFile song;
    if (!ReadSongFile(data + 1, size - 1, kind, &song)) {
        if (song.LargestTrack() != 0 || !song.lines.empty() || !song.tempos.empty())
            std::abort();
        return 0;
    }
    if (kind == SongKind::kGuitar && song.tempos.empty())
        std::abort();
    MiniGameServices& s = Services();
    s.deviceCount = [] { return 1; };
    s.buttonCount = [](int) { return 12; };
    s.buttonDown = [](int, int) { return false; };
    s.axis = [](int, int a) { return a == 0 ? 32767 : 0; };
    s.play = [](const char*, int, int) -> SoundHandle { return 1; };
    s.setPaused = [](SoundHandle, int) {};
    s.setPosition = [](SoundHandle, uint32_t) {};
    s.setVolume = [](SoundHandle, int) {};
    s.stop = [](SoundHandle) {};
    s.position = [](SoundHandle) { return g_position; };
    s.length = [](SoundHandle) { return uint32_t(0x7FFFFFFF); };
    DanceGame::Song().file = song;
    FlashNativeHost host{};
    host.command = Ignore;
    auto* d = static_cast<DanceInstance*>(DanceGame::Create(&host));
    d->controller = 0;
    d->difficulty = 3;
    DanceGame::StartSong(&host, *d);
    const std::vector<SongNote>& track = song.tracks[3];
    int64_t first = 0, last = 0;
    for (const SongNote& n : track) {
        first = std::min<int64_t>(first, n.time);
        last = std::max<int64_t>(last, n.time);
    }
    const int64_t step = std::max<int64_t>(1, (last - first) / 64);
    for (int64_t p = first; p <= last + step; p += step) {
        g_position = uint32_t(std::clamp<int64_t>(p, 0, 0x7FFFFFFE));
        DanceGame::Update(&host, d, 0.016f);
    }
    DanceGame::Destroy(&host, d);
    DanceGame::Song().file = SongFile{};
    ResetServices();
    return 0;
}
