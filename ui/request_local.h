// What the request senders, the questions, the known actions and the menus share inside ui/: the message frame on
// the game connection, the local checks and feedback, and the confirmation questions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/entities/uid.h"
#include "ui/local_player.h"
#include "ui/ui_shell.h"

class Connection;
class UIMgr;
struct Glyph;

namespace req {

// Opens a message on the game connection (null without one: nothing is written); End sends it and releases the
// connection. True when bytes went out.
Connection* Begin(int number);
bool End(Connection* c);
bool IsOpen();
void WriteUid(Connection* c, const UID& uid);
// The local player's name ("" without one).
const char* PlayerName();
// A dead player gets the refusal line; true when dead.
bool RefuseIfDead();
void PlaySound(const char* name);
// The short upper-body animation of a pick-up, drop or use, announced to the others.
void ReachEmote(int emote);

// A string resource formatted with another as its one "%s" (at most 63 characters, first letter lowered); a
// missing entry reads "Unknown String: %08X". Written into out (size bytes).
void FormatString(char* out, size_t size, int32_t id, int32_t argumentId = 0);

// The questions in front of destructive requests; Yes runs the request without the question.
void AskDestroy(const char* itemName, uint32_t itemId, uint32_t count, uint8_t slotCode, bool wholeStack);
void AskSalvage(uint32_t itemId, const char* itemName);
void AskClearAugmentations(uint32_t itemId, const char* itemName);

// One control of a small window: id, class, size and place, text.
struct ControlRow {
    int32_t id;
    int32_t* classId;
    int32_t width, height, x, y;
    const char* text;
};
// Creates the rows' controls under the window's client, dressed in the skin without pictures.
void CreateControls(Glyph* client, const ControlRow* rows, size_t count);

}  // namespace req
