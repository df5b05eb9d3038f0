// What the group windows' files share: the request helpers, the local player, options, chat lines and the record of
// the last group menu. Only ui/social includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/entities/uid.h"

class Actor;
class PacketBuffer;
class TeamWnd;
struct Glyph;
struct GlyphMessage;

namespace team_local {

// A game message opened on the game connection (null without one); End sends it.
PacketBuffer* Begin(int number);
void End(PacketBuffer* c);
void WriteUid(PacketBuffer* c, const UID& uid);
Actor* Player();
UID PlayerUid();
bool Option(bool (*read)());
void PlaySound(const char* name);
void ChatLine(const char* text, int32_t kind);
// "Free Loot", "Master Loot", "Unknown"; null for the rotating mode (its name differs between team and raid).
const char* LootName(int32_t flags);

// The member a group menu was opened on (null UID: none).
void SetMenuMember(const UID& uid);
UID MenuMember();
// The last menu shown: its kind and its items (text, command, ticked, disabled), for the windows' tests.
struct MenuRecord {
    int32_t kind = -1;
    struct Item {
        std::string text;
        int32_t command;
        bool ticked, disabled;
    };
    std::vector<Item> items;
};
MenuRecord& LastMenu();
template <typename Items>
void RecordMenu(int32_t kind, const Items& items) {
    MenuRecord& r = LastMenu();
    r.kind = kind;
    r.items.clear();
    for (const auto& i : items)
        r.items.push_back({i.text, i.command, i.ticked, i.disabled});
}

// The raid window's part of the panels' input (drag start, drop); 0 when not handled.
int32_t RaidPanelInput(TeamWnd* window, Glyph* panel, GlyphMessage* m);

}  // namespace team_local

// The group windows' hook on their panels' input (button presses and releases, drags); 0: not handled.
void SetGroupPanelInput(int32_t (*input)(Glyph* panel, GlyphMessage* m));
