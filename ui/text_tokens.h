// Filling the local player's placeholders ("<Name>", "<GenderTitle>", "<FactTitle>", ...) into server texts,
// replacing the typographic characters the fonts do not draw, and the id-to-name lookups of the area, place and
// county lists.
#pragma once

#include <cstddef>
#include <cstdint>

class UIMgr;
struct V3DLIST;

// Both replacements work within min(capacity, kTokenTextCapacity) bytes, the NUL included: what does not fit is
// cut and the text stays terminated.
inline constexpr size_t kTokenTextCapacity = 1024;

// What the player tokens are filled with.
struct PlayerTokenValues {
    const char* name = "";
    bool male = false;          // gender value 1
    const char* rankName = "";  // the faction rank's name; "" gives "clone"
};
// The local player's values through the player link (no player: an empty name, female words, "clone").
PlayerTokenValues LocalPlayerTokenValues();

// Replaces, without regard to case and in this order, "<Name>", the five gender tokens and "<FactTitle>" by the
// values as they are. "<HighFact>" and "<LowFact>" stay.
void ReplacePlayerTokens(char* text, size_t capacity, const PlayerTokenValues& values);
// The same with the local player's values.
void ReplacePlayerTokens(char* text, size_t capacity);
// 0x92 -> ', 0x96 -> -, 0x97 -> --, 0x93 and 0x94 -> ", 0x85 -> ... (Windows-1252 code points).
void ReplaceTypographicChars(char* text, size_t capacity);

// The name of the entry of a name list (area, place or county) whose integer value is id, copied into buffer (when
// one is given, at most size - 1 characters); false, buffer untouched, when none. The list's cursor is left on the
// found entry. An unnamed entry reads "_@@_".
bool FindListName(V3DLIST* list, int32_t id, char* buffer, size_t size);
// Whether the county's name contains "Trainer".
bool IsTrainerCountyIn(V3DLIST* counties, int32_t id);

// The UI manager's area, place and county lists (entries named with the display name, the id as value).
bool GetAreaName(UIMgr* ui, int32_t id, char* buffer, size_t size);
bool GetPlaceName(UIMgr* ui, int32_t id, char* buffer, size_t size);
bool GetCountyName(UIMgr* ui, int32_t id, char* buffer, size_t size);
bool IsTrainerCounty(UIMgr* ui, int32_t id);
