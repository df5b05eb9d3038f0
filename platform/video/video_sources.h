// The text side of video sources: which names are played as they are and which name a playlist or a list of names
// to fetch first, the "<ref href=" entries of a playlist and the lines of a ".txt" list. Pure text work, bounded by
// the bytes given and the caps below; fetching is the caller's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace video {

// Caps on what a fetched list may add: names per list and bytes per name (longer lines are skipped).
constexpr size_t kMaxListNames = 256;
constexpr size_t kMaxSourceName = 1023;

// A name played as it is: it holds ".mov", or is not an "http://" address, or holds no "?" and holds ".avi" or
// ".wmv". Any other name is a playlist or list to fetch.
bool IsDirectSource(const char* name);
// The "<ref href=" entry at any position, letters compared case-insensitively: the position of its "<" in text,
// or null. Reads no further than the text's end (NUL or length).
const char* FindRefHref(const char* text, size_t length);
// The quoted URL of the first (or the last) "<ref href=" entry: it starts 11 characters after the "<" and ends at
// the next double quote. An entry without a closing quote names nothing. False when no entry names a URL.
bool RefHrefUrl(const char* text, size_t length, bool last, std::string* url);
// The names of a ".txt" list: lines end at "\r" (a following "\n" is skipped) or at a bare "\n"; non-empty lines
// are appended in order, the part after the last line end when not empty, and an empty line ends the list. At most
// kMaxListNames names; returns how many were appended.
size_t ExpandListText(const char* text, size_t length, std::vector<std::string>* names);
// The device number of a "camera?N" name (0 for anything not a small non-negative number); -1 when the name is
// not a camera name.
int CameraNumber(const char* name);

}  // namespace video
