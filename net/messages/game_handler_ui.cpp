// The game handler's interface, media, chat and event messages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/messages/game_handler_local.h"
#include "platform/os/open_url.h"
#include "platform/os/path.h"

namespace {

// Carries server messages to the interface, chat, media, script, voice and event ports. The cases
// decode their fields in wire order, check optional trailing bytes with Rem before reading them,
// and hand over the result; some pass the rest of the buffer to a reader that decodes it itself.
// Names that select a panel, a movie or a web page go through the os checks before use. Several
// layouts depend on the server's data version, so fields must be read under the same version tests
// even when no port wants them.
constexpr int kMessageColour = 234;
constexpr int kMaxUiTarget = 20;
// Stands for "no queue state sent". A server byte of 255 reads the same way.
constexpr uint8_t kNoQueueState = 255;

// Text that does not start with a number also gives 0, as atoi does.
int TextNumber(const char* text) { return text[0] ? std::atoi(text) : 0; }

}  // namespace

namespace gamecase {

void SYSTEMMESSAGE(GameCase& c) {
    // The two leading integers are read only to reach the texts behind them.
    c.I32();
    c.I32();
    char sender[128], text[1024];
    c.Text(sender, sizeof sender);
    c.Text(text, sizeof text);
    if (c.p.ui)
        c.p.ui->ChatSystemMessage(sender, text);
}

void CHATMESSAGE(GameCase& c) {
    const int kind = c.U8();
    const GameUid sender = c.Uid();
    char name[128], text[1024];
    c.Text(name, sizeof name);
    c.Text(text, sizeof text);
    // The last byte is optional, and a message without it passes 0 and is not marked cut.
    const uint8_t extra = c.Rem() >= 1 ? c.U8() : 0;
    if (c.p.ui && c.p.chat)
        c.p.chat->AddMessage(name, text, kind, '1', sender, extra);
}

// Handles two-byte entries until the buffer is empty. Five bytes give two entries, and the fifth
// starts a third that is dropped as cut.
void CHATCHANNEL(GameCase& c) {
    while (c.Rem() >= 1) {
        const int channel = c.U8();
        const int flags = c.U8();
        if (c.cut) {
            LogPrintf(5, "GAMEPACKET_CHATCHANNEL: entry cut short, dropped");
            return;
        }
        LogPrintf(10, "GAMEPACKET_CHATCHANNEL: Channel=%d, Flags=%d", channel, flags);
        // Going on rather than returning keeps consuming the entries when there is no chat to
        // tell.
        if (!c.p.ui || !c.p.chat)
            continue;
        // Bit 2 drives the channel flag and bit 1 the membership, so flags of 2 set the flag on a
        // channel marked as not joined. Cleared bits switch both off.
        c.p.chat->SetChannelFlag(channel, (flags & 2) != 0);
        c.p.chat->SetChannelJoined(channel, (flags & 1) != 0);
    }
}

// Routes one open (1) or close (2) action to the interface element picked by the target number.
// The text is shared by the targets, and some of them read further fields after it.
void UIACTION(GameCase& c) {
    const int action = c.U8();
    const int target = c.U8();
    char data[256] = {};
    // With fewer than two bytes left the text is not read and data stays empty, which the targets
    // below must cope with.
    if (c.Rem() >= 2)
        c.Text(data, sizeof data);
    LogPrintf(10, "GAMEPACKET_UIACTION: Action=%d, Type=%d, Data=%s", action, target, data);
    if ((action != 1 && action != 2) || target > kMaxUiTarget)
        return;
    const bool open = action == 1;
    IGameUi* ui = c.p.ui;
    switch (target) {
        case 0:
            if (!open)
                break;
            // Only text that passes IsWebAddress reaches OpenUrl; anything else is logged and
            // dropped.
            if (os::IsWebAddress(data))
                c.p.shell->OpenUrl(data);
            else
                LogPrintf(5, "GAMEPACKET_UIACTION: refused to open '%s'", data);
            break;
        case 9:
            // The colour is an optional trailer: with at least four bytes left it is read and
            // used, otherwise the default colour applies.
            if (c.Rem() < 4) {
                if (ui)
                    ui->ShowMessage(data, kMessageColour, 0);
            } else {
                const int32_t colour = c.I32();
                if (ui)
                    ui->ShowMessageWithColour(colour, data);
            }
            break;
        case 10:
            if (ui)
                ui->ShowTip(data, open);
            break;
        case 11:
            if (ui && os::IsSafeFileName(data))
                ui->ToggleFlashPanel(data, open, GameUid{});
            break;
        case 12:
            // Three outcomes: opening with an acceptable file name plays the movie, closing stops
            // the current one whatever the text says, and opening with a refused name only logs.
            if (open && os::IsSafeFileName(data)) {
                // Data holds at most 255 characters, so with the seven of the folder prefix and
                // the terminator 263 bytes are needed and the path is not truncated.
                char path[280];
                std::snprintf(path, sizeof path, "movies\\%s", data);
                c.p.shell->PlayMovie(path);
            } else if (!open) {
                c.p.shell->PlayMovie("");
            } else {
                LogPrintf(5, "GAMEPACKET_UIACTION: refused movie '%s'", data);
            }
            break;
        case 13:
        case 16: {
            const int32_t id = c.I32();
            // Both targets share one layout, and only the first argument tells them apart: 13
            // gives 1 and 16 gives 2.
            if (ui)
                ui->TriggerObjectAction(target == 13 ? 1 : 2, open, id);
            break;
        }
        case 14:
            if (ui)
                ui->OpenAuctionHouse();
            break;
        case 15:
            if (ui)
                ui->OpenGuild();
            break;
        case 18:
            if (ui)
                ui->ShowMessage(data, kMessageColour, 1);
            break;
        case 19:
            if (ui)
                ui->SetServerPanel(open);
            break;
        case 20: {
            const GameUid uid = c.Uid();
            // The object's new state travels as text, so "3" becomes state 3, while the UID
            // follows as binary.
            if (!c.p.world || !c.p.world->TriggerObject(TextNumber(data), uid))
                LogPrintf(10, "%s", kObjectNotFound);
            break;
        }
        default:  // windows 1-8 and 17
            if (ui)
                ui->ShowWindow(target, open, data);
            break;
    }
}

void UIFLASH(GameCase& c) {
    const int action = c.U8();
    char name[260];
    c.Text(name, sizeof name);
    const GameUid uid = c.Uid();
    LogPrintf(10, "GAMEPACKET_UIFLASH: Action=%d, Name=%s, UID=%d,%d", action, name, uid.low, uid.high);
    if ((action == 1 || action == 2) && c.p.ui) {
        // The panel name comes from the server, so it must pass as a plain file name before the
        // interface sees it, for closing as well as opening.
        if (os::IsSafeFileName(name))
            c.p.ui->ToggleFlashPanel(name, action == 1, uid);
        else
            LogPrintf(5, "GAMEPACKET_UIFLASH: refused panel '%s'", name);
    }
}

void XMLDOCUMENT(GameCase& c) {
    const int kind = c.U8();
    const GameUid uid = c.Uid();
    // Static to keep 32 KB off the stack. The next document overwrites it, so the pointer given to
    // ShowXmlDocument holds this text only until then.
    static char document[32768];
    c.Text(document, sizeof document);
    LogPrintf(10, "GAMEPACKET_XMLDOCUMENT: %d, %d, %d", kind, uid.low, uid.high);
    // Other kinds are read and logged but not shown.
    if ((kind == 0 || kind == 3) && c.p.ui)
        c.p.ui->ShowXmlDocument(document, uid);
}

void PLAYSOUNDONCE(GameCase& c) {
    // Outside the world the message is dropped before any field is read.
    if (c.p.shell->GetGameState() != kStateInWorld)
        return;
    const int32_t id = c.I32(), x = c.I32(), y = c.I32(), z = c.I32(), volume = c.I32();
    char name[32];
    // Pads to two digits at least: id 7 gives event_07 and id 123 gives event_123. The coordinates
    // go to the sound port as sent, without the division by ten used for positions.
    std::snprintf(name, sizeof name, "event_%02d", id);
    if (c.p.sound)
        c.p.sound->PlaySound3D(name, x, y, z, volume);
    LogPrintf(10, "GAMEPACKET_PLAYSOUNDONCE: id=%d, x=%d, y=%d, z=%d, vol=%d", id, x, y, z, volume);
}

void PLAYMUSIC(GameCase& c) {
    const int32_t id = c.I32();
    int32_t options = c.I32();
    // Values from 3 upward fall back to 0, so 2 is the highest option passed on.
    if (options >= 3)
        options = 0;
    char name[32] = {};
    // Ids below 1 leave the name empty, and PlayMusic is still called with it.
    if (id >= 1)
        std::snprintf(name, sizeof name, "music_%d", id);
    c.p.shell->PlayMusic(name, 1, options);
    LogPrintf(10, "GAMEPACKET_PLAYMUSIC: id=%d, options=%d", id, options);
}

void ENABLEVOIP(GameCase& c) {
    const int result = c.U8();
    LogPrintf(10, "GAMEPACKET_ENABLEVOIP: result=%d", result);
    // The account and credential are read only for a nonzero result. Neither is written to the
    // log.
    if (result != 0) {
        char account[40], credential[32];
        c.Text(account, sizeof account);
        c.Text(credential, sizeof credential);
        c.p.shell->VoiceLogin(account, credential);
        std::memset(credential, 0, sizeof credential);
        return;
    }
    LogPrintf(10, "Failed to Enable VoIP!");
    if (c.p.ui)
        c.p.ui->ChatSystemMessage("", "Failed to Enable VoIP.");
}

void RUNSCRIPT(GameCase& c) {
    const int32_t id = c.I32();
    const int32_t options = c.I32();
    LogPrintf(10, "GAMEPACKET_RUNSCRIPT: id=%d, Options=%d", id, options);
    if (!c.p.script)
        return;
    char chunk[32], file[64];
    // Id 42 gives the chunk script_42 and the file scripts/script_42.lua. The options value is
    // logged but not passed to the script.
    std::snprintf(chunk, sizeof chunk, "script_%d", id);
    std::snprintf(file, sizeof file, "scripts/%s.lua", chunk);
    c.p.script->LoadChunk(file, chunk);
    // FindChunk decides whether Main is called; the result of LoadChunk is not consulted.
    if (c.p.script->FindChunk(chunk))
        c.p.script->CallFunction(chunk, "Main");
}

// Hands the rest of the message to the mini-game object and keeps the world's mini-game player in
// step. Type 3 clears that player before the payload is read, type 2 sets it afterwards, and type
// 1 is accepted only for the local player's slot.
void MINIGAMEUPDATE(GameCase& c) {
    const int slot = c.U16();
    const int type = c.U16();
    c.I32();
    const GameUid uid = c.Uid();
    LogPrintf(10, "GAMEPACKET_MINIGAMEUPDATE: slot=%d, Object ID Low=%d, type=%d", slot, uid.low, type);
    IGameWorldPort* world = c.p.world;
    GameObject* object = world ? world->FindObject(uid) : nullptr;
    if (!object) {
        LogPrintf(10, "%s", kObjectNotFound);
        return;
    }
    const int size = c.Rem();
    if (size <= 0)
        return;
    const uint8_t* payload = c.in->GetReadPointer();  // the read position: the payload's first byte
    if (type == 1 && (!c.p.player || slot != c.p.player->GetSlot())) {
        LogPrintf(10, "Char is NOT ourself!");
        return;
    }
    if (type == 3) {
        // Only the payload's own bytes: it need not hold a terminator.
        LogPrintf(12, "High Score Size: %d, Starting Name: %.*s", size,
                  int(strnlen(reinterpret_cast<const char*>(payload), size_t(size))),
                  reinterpret_cast<const char*>(payload));
        GameChar* ch = world->FindCharacter(slot);
        // The null test matters: without it an unknown slot would match when no mini-game player
        // is set. Another character's type 3 leaves the current player alone.
        if (ch && ch == world->GetMiniGamePlayer())
            world->SetMiniGamePlayer(nullptr);
    }
    world->ReadMiniGameUpdate(object, payload, size, type);
    if (type == 2) {
        GameChar* ch = world->FindCharacter(slot);
        if (!ch)
            LogPrintf(10, "%s", kCharNotFound);
        // An unknown slot stores null, which clears any earlier mini-game player.
        world->SetMiniGamePlayer(ch);
    }
}

// Picks a reader by kind and then by sub-kind; the reader continues from the current buffer
// position. Kind 1 has no sub-kind field, so it must leave before that read. Sub-kinds outside the
// tested ranges, such as 13, are ignored.
void SCOREBOARD(GameCase& c) {
    int32_t team1 = 0, team2 = 0;
    // From version 27 the two team values come before the kind byte; older servers omit them and
    // both stay 0.
    if (c.ver >= 27) {
        team1 = c.I32();
        team2 = c.I32();
    }
    const int kind = c.U8();
    IGameReaders* readers = c.p.readers;
    if (kind == 1) {
        if (readers)
            readers->ReadEvent(c.in, 1);
        return;
    }
    const int32_t sub = c.I32();
    if (sub == 1) {
        if (readers)
            readers->ReadEvent(c.in, kind);
    } else if (sub >= 2 && sub <= 5) {
        // All four sub-kinds receive the team values, but only 2 asks the reader to set the teams.
        if (readers)
            readers->ReadFactionScores(c.in, sub, team1, team2, sub == 2);
    } else if ((sub >= 6 && sub <= 10) || sub == 14) {
        if (readers)
            readers->ReadScores(c.in, sub);
    } else if (sub == 11 || sub == 12) {
        const int32_t a = c.I32(), b = c.I32();
        if (c.p.ui)
            c.p.ui->SetScoreTimers(a, b);
    }
}

void ACHIEVEMENTLIST(GameCase& c) {
    // The message number goes along because three other cases forward here and the reader has to
    // tell them apart.
    if (c.p.ui && c.p.readers)
        c.p.readers->ReadAchievements(c.number, c.in);
}
void UPDATEACHIEVEMENT(GameCase& c) { ACHIEVEMENTLIST(c); }
void ACHIEVEMENTSTATS(GameCase& c) { ACHIEVEMENTLIST(c); }
void CLEARACHIEVEMENTS(GameCase& c) { ACHIEVEMENTLIST(c); }

// Reads a title, a run of entries and an optional queue state byte, then updates either the open
// window or the queue state.
void BLOODSPORTLIST(GameCase& c) {
    IGameReaders* readers = c.p.readers;
    const int listKind = c.U8();
    char title[64];
    c.Text(title, sizeof title);
    if (c.ver >= 28) {
        const int first = c.U8();
        if (readers)
            readers->SetQueueCount(0, first);
    }
    int key = 1;
    // Two bytes are required because a single one left over is the trailing queue state, not the
    // start of an entry.
    while (c.Rem() >= 2) {
        const uint8_t e1 = c.U8();
        // Static buffers are reused by every entry, so a reader that keeps these texts must copy
        // them.
        static char name[128], description[1024];
        c.Text(name, sizeof name);
        c.Text(description, sizeof description);
        const uint8_t e2 = c.U8(), e3 = c.U8();
        const uint8_t e4 = c.ver >= 28 ? c.U8() : 0;
        // Tested before the add, so a truncated entry is never listed and takes no key.
        if (c.cut) {
            LogPrintf(5, "GAMEPACKET_BLOODSPORTLIST: entry cut short, dropped");
            break;
        }
        if (readers)
            readers->BloodSportAdd(key++, listKind, e1, name, description, e2, e3, e4);
    }
    const uint8_t queueState = c.Rem() >= 1 ? c.U8() : kNoQueueState;
    c.p.shell->SetBloodSportState(uint8_t(listKind), queueState);
    // An open window gets the title; without one, the queue state is passed on only if the server
    // sent it.
    if (readers && readers->HasBloodSportWindow())
        readers->BloodSportTitle(title);
    else if (readers && queueState != kNoQueueState)
        readers->SetQueueState(queueState, 0);
}

void BLOODSPORTQUEUE(GameCase& c) {
    c.U8();
    const int state = c.U8(), detail = c.U8();
    if (c.p.readers)
        c.p.readers->SetQueueState(state, detail);
}

void BLOODSPORTSELECT(GameCase& c) {
    c.U8();
    const double seconds = c.F64();
    const int kind = c.U8();
    if (c.p.readers)
        c.p.readers->OnSelected(float(seconds), kind);
}

void BLOODSPORTCOUNTS(GameCase& c) {
    // One count per event id, and ids are bytes.
    constexpr int kQueueCounts = 256;
    c.U8();
    // Position in the message is the index: the first byte after the skipped one is count 0. Bytes
    // beyond index 255 are still consumed but not stored.
    for (int index = 0; c.Rem() > 0; ++index) {
        const int value = c.U8();
        if (index < kQueueCounts && c.p.readers)
            c.p.readers->SetQueueCount(index, value);
    }
}

}  // namespace gamecase
