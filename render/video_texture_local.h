// What the video textures' player and their fetches share (nobody else includes this).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VFDIR;

namespace video_sources {

// The URL of the last "<ref href=" entry of the playlist at name; *play keeps the name when the fetch fails or the
// text holds none.
void ResolvePlaylist(const char* name, std::string* play);
// Fetches a whole file (at most the session's file cap) into bytes; false on any failure, bytes then empty.
bool FetchFile(const char* url, std::vector<uint8_t>* bytes);
// Reads a whole file of the dir (at most the session's file cap) into bytes; false when it is not there or too big.
bool ReadDirFile(VFDIR* dir, const char* name, std::vector<uint8_t>* bytes);

}  // namespace video_sources
