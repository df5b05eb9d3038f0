// What the mission windows' files share and nobody else includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ItemSlot;
class MissionOfferWnd;
class PacketBuffer;
struct Glyph;
struct V3DBITMAP;

namespace mission_local {

inline constexpr int32_t kLineHeight = 16;
// The fallback text of the tracked-missions limit.
inline constexpr const char* kTrackLimitText = "You have reached the maximum number of tracked missions.";

V3DBITMAP* Bitmap(const char* name);
// The picture by name; the name is kept on the glyph (what the window shows, also without a skin).
void SetPictureNamed(Glyph* picture, const char* name);
const char* PictureName(const Glyph* picture);

uint32_t NowMs();
double GameNow();
bool PlayerPosition(double* xyz);
bool InTeam();
void Announce(int32_t kind, const char* text, int32_t colour);
// A request on the game connection (null without one); the caller writes its fields and ends it.
PacketBuffer* Begin(int number);
// A request of one or two 32-bit words.
void SendWords(int number, int32_t first, const int32_t* second);

void SetLabel(Glyph* label, const char* text);
std::string LabelText(const Glyph* label);
int32_t LineHeight();
// The height of a word-wrapped label's text: its line count times the line height.
int32_t WrappedHeight(Glyph* label);
// The short time-left text of an expiry still ahead; false (empty text) for none or a past one.
bool TimeLeftText(double expiry, char* out, size_t size);

}  // namespace mission_local
