// The rhythm mini-games' song file "song.dat": a tempo word, four note tracks (easy, medium, hard, expert) and,
// for the guitar game, the fretboard's cross lines and the tempo map. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VFDIR;

namespace minigame {

constexpr int kSongTracks = 4;
// Caps on what one file may hold; a count above its cap keeps the first entries and skips the rest.
constexpr int32_t kMaxSongNotes = 65536;
constexpr int32_t kMaxSongLines = 16384;
constexpr int32_t kMaxSongTempos = 16384;

enum class SongKind { kDance, kGuitar };

struct SongNote {
    int32_t lane;    // dance: arrow mask (8 left, 4 down, 2 up, 1 right); guitar: fret 0-4
    int32_t time;    // ms from the start of the song
    int32_t length;  // guitar: sustain in ms
};

struct SongTempo {
    int32_t time;
    float beatLength;
};

struct SongFile {
    uint32_t tempoWord = 0;  // dance: a float32's bits (Tempo()); guitar: the board time unit in ms (BoardUnit())
    std::vector<SongNote> tracks[kSongTracks];
    std::vector<int32_t> lines;     // guitar only
    std::vector<SongTempo> tempos;  // guitar only

    float Tempo() const;
    int32_t BoardUnit() const { return int32_t(tempoWord); }
    size_t LargestTrack() const;
};

// Reads a file image. False for a cut or malformed file: the song then has no notes (its tempo word stays when it
// was read). A guitar file without a tempo map has no notes either (its beat length would be undefined).
bool ReadSongFile(const uint8_t* data, size_t size, SongKind kind, SongFile* out);
// Reads "<folder>/song.dat" through the file layer; a missing file leaves the song empty (false).
bool LoadSongFile(VFDIR* dir, const std::string& folder, SongKind kind, SongFile* out);

}  // namespace minigame
