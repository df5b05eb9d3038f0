// The rhythm mini-games' sample data: the dance song's folder with its "song.dat" and a short Ogg Vorbis track,
// the dance game's pictures, and the menu sounds both games play; the guitar song's folder (its notes, the song and
// the guitar part), the guitar game's pictures, flub sounds and note model, and the stage whose screen hosts it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// The dance song's folder (the dance game's song table names it) and its notes: tempo 120, every track a run of
// single and paired arrows from 2 s on.
inline constexpr const char* kDanceSongFolder = "dance\\neonsteps";
inline constexpr float kDanceSongTempo = 120.0f;
inline constexpr int kDanceSongSeconds = 12;

// The guitar game's first song: its folder (the guitar game's song table names it), a board unit of 1500 ms, one
// beat of 500 ms with a cross line on each, and on every track a run of notes from 2 s on (easy: frets 0-2 every
// second; harder tracks faster and over all five frets, expert with chords and sustains).
inline constexpr const char* kGuitarSongFolder = "guitar\\thunderroad";
inline constexpr int32_t kGuitarBoardUnit = 1500;
inline constexpr float kGuitarBeat = 500.0f;
inline constexpr int kGuitarSongSeconds = 12;
// The guitar stage ("objects\guitarstage.v3c", kind kGuitarStageObjectId in objects.db): a standing board whose face
// towards +y shows the movie that hosts the guitar game.
inline constexpr int32_t kGuitarStageObjectId = 107;
inline constexpr const char* kGuitarStageMovieName = "guitarstage";

std::map<std::string, std::vector<uint8_t>> MiniGameFiles();
// The Ogg Vorbis track: seconds of a quiet tone (hz) with a click every half second (mono, 22,050 Hz).
std::vector<uint8_t> EncodeOggTrack(int seconds, double hz = 220.0);
// The guitar song's notes, as written to its "song.dat".
std::vector<uint8_t> GuitarSong();

}  // namespace sample_data
