// The rhythm mini-games' sample data: the dance song's folder with its "song.dat" and a short Ogg Vorbis track,
// the dance game's pictures, and the menu sounds both games play.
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

std::map<std::string, std::vector<uint8_t>> MiniGameFiles();
// The Ogg Vorbis track: seconds of a quiet tone with a click every half second (mono, 22,050 Hz).
std::vector<uint8_t> EncodeOggTrack(int seconds);

}  // namespace sample_data
