// The shell's wiring of the chat: the chat manager's factory for the UI manager, the chat's outside entries
// (client options, the game connection, the player) and the world entry's chat command and channel joins.
#pragma once

#include <cstdint>

void RegisterChatHooks();
// The chat windows' menus in the desktop's popup table, the emote menu of the movies, the HUD's per-frame chat
// update and the server's channel flags (part of RegisterChatHooks).
void RegisterChatMenuHooks();

// The chat toggle of the action rows: every chat window hidden when any is visible, otherwise all shown.
void ActionToggleChat();

// The chat (and conversation) font sizes 1-4 in points; another index names no size (0).
int32_t ChatFontPoints(int index);

struct Glyph;

// The root handler's chat steps. A submitted edit line: true when a chat window's input took it.
bool ChatSubmitLine(Glyph* edit);
// A key in the world (Alt not held): the focused game window's key handler, a focused text entry, then opening the
// chat. 1 consumed, 0 on to the default handling, -1 not taken here.
int ChatKeyInWorld(Glyph* desktop, int key);
