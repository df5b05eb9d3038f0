// What the guild command files share: the outlets of their lines, announcements, sounds and boxes (the services
// table's entries or the program's own), and the guild term applied to fixed texts and formats.
#pragma once

#include <cstdint>
#include <string>

class ChatMgr;
struct Glyph;

namespace guild_detail {

void Line(ChatMgr* chat, const char* text, int32_t kind, int32_t colour);
void Announce(const char* text, int32_t sound);
void PlaySound(int32_t number);
Glyph* Confirm(const char* title, const char* text, const char* word,
               void (*answer)(void* object, Glyph* box, uint32_t result, intptr_t value), void* object, intptr_t value);
void CloseConfirm(Glyph* box);
bool GuildNotifyOn();
// The guild manager's term ("Guild" without a manager).
const char* Term();
// The text with every "guild" replaced by the term; as a format, a '%' of the term is doubled so the term never
// adds a conversion.
std::string Termed(const char* text, bool asFormat);

}  // namespace guild_detail
