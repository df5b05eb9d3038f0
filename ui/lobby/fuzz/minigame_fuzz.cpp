// Fuzz target: a selector byte, then either a song file or server data for the guitar game.
// Selectors below 0x80: even ones read the file as a dance song, odd ones as a guitar song; a file that reads plays
// on the dance game's expert track over positions from before its first note to past its last one. No crash; a
// file that fails to read leaves no notes.
// Selectors from 0x80: chunks of (type byte, length byte, that many bytes) go to a spectator's guitar instance as
// event-8 data of type 1 + type mod 3 (play answers, performance records, high-score tables), each followed by a
// few frames of play with the song position advancing; the strum queue and the table stay within their bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/flash/flash_components.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/minigame_host.h"
#include "ui/lobby/song_file.h"

namespace {

uint32_t g_position = 0;

void Ignore(FlashNativeHost*, const char*, const char*, const uint8_t*) {}

void FakeServices() {
    using namespace minigame;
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
    s.random = [] { return uint32_t(7); };
}

// Server data into a guitar instance playing a small song on every track (a chord, a sustain, frets 0-4).
int GuitarData(const uint8_t* data, size_t size) {
    using namespace minigame;
    FakeServices();
    for (int i = 0; i < kGuitarSongs; ++i) {
        SongFile& f = GuitarGame::Song(i).file;
        f = SongFile{};
        f.tempoWord = 1500;
        f.tempos = {{0, 500.0f}, {2000, 400.0f}};
        f.lines = {0, 500, 1000, 1500, 2000};
        for (auto& track : f.tracks)
            track = {{0, 600, 0}, {2, 600, 0}, {1, 1000, 400}, {4, 1500, 0}, {3, 2100, 0}};
    }
    FlashNativeHost host{};
    host.command = Ignore;
    auto* g = static_cast<GuitarInstance*>(GuitarGame::Create(&host));
    g_position = 0;
    size_t at = 1;
    while (at + 2 <= size) {
        const int type = 1 + data[at] % 3;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        GuitarGame::OnEvent(&host, g, FLASH_NATIVE_DATA, type, data + at + 2, int(length));
        at += 2 + length;
        for (int frame = 0; frame < 4; ++frame) {
            g_position += 97;
            GuitarGame::Update(&host, g, 0.1f);
        }
        if (g->strums.size() > kStrumQueueLimit || g->highScores.size() > kHighScoreRows || g->health < 0 ||
            g->health > 100)
            std::abort();
        for (const GuitarHighScore& row : g->highScores)
            if (row.name.size() > kHighScoreNameLimit)
                std::abort();
    }
    GuitarGame::Destroy(&host, g);
    for (int i = 0; i < kGuitarSongs; ++i)
        GuitarGame::Song(i).file = SongFile{};
    ResetServices();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    using namespace minigame;
    if (data[0] >= 0x80)
        return GuitarData(data, size);
    const SongKind kind = (data[0] & 1) ? SongKind::kGuitar : SongKind::kDance;
    SongFile song;
    if (!ReadSongFile(data + 1, size - 1, kind, &song)) {
        if (song.LargestTrack() != 0 || !song.lines.empty() || !song.tempos.empty())
            std::abort();
        return 0;
    }
    if (kind == SongKind::kGuitar && song.tempos.empty())
        std::abort();
    FakeServices();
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
