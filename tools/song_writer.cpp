// The "song.dat" writer: the tempo word, four tracks of 12-byte notes, then (guitar) lines and the tempo map.
#include "tools/song_writer.h"

#include <cstring>

namespace songwriter {
namespace {

void Put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

uint32_t DanceTempo(float tempo) {
    return Bits(tempo);
}

std::vector<uint8_t> WriteSong(const Song& song) {
    std::vector<uint8_t> out;
    Put(out, song.tempoWord);
    for (const std::vector<Note>& track : song.tracks) {
        Put(out, uint32_t(track.size()));
        for (const Note& n : track) {
            Put(out, uint32_t(n.lane));
            Put(out, uint32_t(n.time));
            Put(out, uint32_t(n.length));
        }
    }
    if (!song.guitar)
        return out;
    Put(out, uint32_t(song.lines.size()));
    for (int32_t t : song.lines)
        Put(out, uint32_t(t));
    Put(out, uint32_t(song.tempos.size()));
    for (const Tempo& t : song.tempos) {
        Put(out, uint32_t(t.time));
        Put(out, Bits(t.beatLength));
    }
    return out;
}

}  // namespace songwriter
