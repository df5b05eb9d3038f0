// Writes the rhythm mini-games' "song.dat" files for tests, fuzz seeds and the sample data.
#pragma once

#include <cstdint>
#include <vector>

namespace songwriter {

struct Note {
    int32_t lane, time, length;
};
struct Tempo {
    int32_t time;
    float beatLength;
};
struct Song {
    uint32_t tempoWord = 0;  // see DanceTempo / the guitar board unit in ms
    std::vector<Note> tracks[4];
    bool guitar = false;  // writes the lines and the tempo map after the tracks
    std::vector<int32_t> lines;
    std::vector<Tempo> tempos;
};

// The tempo word of a dance song (a float32's bits).
uint32_t DanceTempo(float tempo);
std::vector<uint8_t> WriteSong(const Song& song);

}  // namespace songwriter
