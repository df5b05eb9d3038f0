// Writes the rhythm mini-games' files for tests, fuzz seeds and the sample data: "song.dat", and the guitar game's
// note head model with its material library of five colour sets.
#pragma once

#include <cstdint>
#include <string>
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

// The note head: one node "base" holding a flat gem (a unit square across, 0.35 high) of the material "note".
std::vector<uint8_t> GuitarNoteModel();
// Its material library: the material "note" in the sets "green", "red", "yellow", "blue" and "orange", each its
// fret's colour over the white texture at the archive path given.
std::string GuitarNoteMaterials(const std::string& whiteTexture);

}  // namespace songwriter
