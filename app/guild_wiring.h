// The guild manager and guild commands wired into the program (dispatch, world entry, frame, chat, name tags, mail
// and vault, the UI's guild slot).
#pragma once

#include <cstdint>

class IRequestTracker;

void RegisterGuildWiring();
// The guild ranges' request tracker (313-317, 3040-3089): the manager's, created on first use (which asks the
// configuration when the game connection is open).
IRequestTracker* GuildTracker();
// The game messages' guild change of the local character.
void SetLocalGuild(int32_t low, int32_t high, int32_t guildId);
// The frame's guild step: the war clock.
void TickGuilds(float seconds);
