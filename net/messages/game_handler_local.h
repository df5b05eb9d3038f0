// Shared by the game handler's files: the per-message context with its field readers, and the cases.
#pragma once

#include <cstdint>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/game_handler.h"
#include "net/net_manager.h"

// The game state while playing in the world.
inline constexpr int kStateInWorld = 11;

// One message being handled. The readers follow the wire notation; a reader that wanted more bytes
// than are left marks the message cut (the value reads as 0, as the buffer gives it).
struct GameCase {
    GamePorts& p;
    NetManager* manager;
    PacketBuffer* in;
    int number;
    int ver;
    int len;
    bool cut = false;

    int Rem() const { return in->BytesLeft(); }
    void Need(int n) {
        if (in->BytesLeft() < n)
            cut = true;
    }
    uint8_t U8() { Need(1); return in->ReadUInt8(); }
    int8_t I8() { Need(1); return in->ReadInt8(); }
    bool Bool() { Need(1); return in->ReadBool(); }
    uint16_t U16() { Need(2); return in->ReadUInt16(); }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { Need(4); return in->ReadInt32(); }
    float F32() { Need(4); return in->ReadFloat(); }
    double F64() { Need(8); return in->ReadDouble(); }
    GameUid Uid() {
        GameUid u;
        u.low = I32();
        u.high = I32();
        return u;
    }
    // text(n): at most n-1 characters kept, the whole field consumed.
    void Text(char* out, int n) {
        if (in->BytesLeft() < 1)
            cut = true;
        in->ReadString(out, n);
    }
    void Raw(void* out, int n) {
        Need(n);
        in->ReadBytes(out, n);
    }
    int VarSlot() {
        const uint8_t b = U8();
        if (!(b & 0x80))
            return b;
        return (b & 0x7F) + U8() * 128;
    }
    // Position fields in tenths of a world unit.
    Vec3d Position() {
        Vec3d v;
        v.x = I32() / 10.0;
        v.y = I32() / 10.0;
        v.z = I32() / 10.0;
        return v;
    }
};

constexpr char kCharNotFound[] = "Char NOT Found!";
constexpr char kObjectNotFound[] = "Object NOT Found!";

// A pitch byte of the compact updates in tenths of a degree (255 is 3600).
float PitchByteToTenths(uint8_t b);

// Creates the area's physics scene around a position, unless the engine has one already.
void CreateAreaPhysicsScene(GameCase& c, const Vec3d& around);

namespace gamecase {
// Entry, time and areas.
void TIMESYNC(GameCase& c);
void HAIL(GameCase& c);
void ENTER(GameCase& c);
void LEAVE(GameCase& c);
void BEGINSCENE(GameCase& c);
void SCENEDONE(GameCase& c);
void AREACHANGE(GameCase& c);
void SETTIMEINFO(GameCase& c);
void AREAINFO(GameCase& c);
void REQUESTREGEN(GameCase& c);
void WEATHERDATA(GameCase& c);
void SETGRADE(GameCase& c);
void WORLDSETTING(GameCase& c);
// Characters and objects.
void NEWCHAR(GameCase& c);
void NEWOBJECT(GameCase& c);
void DELCHAR(GameCase& c);
void DELOBJECT(GameCase& c);
void CHARINV(GameCase& c);
void CHARACTERUPDATE(GameCase& c);
void OBJECTUPDATE(GameCase& c);
void LEVELDOORS(GameCase& c);
void TRIGGEROBJ(GameCase& c);
void PLAYERNAME(GameCase& c);
void CREATEOBJECT(GameCase& c);
// Positions, movement and animation.
void FULLPOS(GameCase& c);
void FULLOBJPOS(GameCase& c);
void CHARSTATE(GameCase& c);
void MOVEUPDATE(GameCase& c);
void PLAYSECONDANIM(GameCase& c);
void SETCHARAIM(GameCase& c);
void VEHICLEBROADCAST(GameCase& c);
void SPEECH(GameCase& c);
void PLAYEFFECTANIM(GameCase& c);
// Interface, media, chat and events.
void SYSTEMMESSAGE(GameCase& c);
void CHATMESSAGE(GameCase& c);
void CHATCHANNEL(GameCase& c);
void UIACTION(GameCase& c);
void UIFLASH(GameCase& c);
void XMLDOCUMENT(GameCase& c);
void PLAYSOUNDONCE(GameCase& c);
void PLAYMUSIC(GameCase& c);
void ENABLEVOIP(GameCase& c);
void RUNSCRIPT(GameCase& c);
void MINIGAMEUPDATE(GameCase& c);
void SCOREBOARD(GameCase& c);
void ACHIEVEMENTLIST(GameCase& c);
void UPDATEACHIEVEMENT(GameCase& c);
void ACHIEVEMENTSTATS(GameCase& c);
void CLEARACHIEVEMENTS(GameCase& c);
void BLOODSPORTLIST(GameCase& c);
void BLOODSPORTQUEUE(GameCase& c);
void BLOODSPORTSELECT(GameCase& c);
void BLOODSPORTCOUNTS(GameCase& c);
}  // namespace gamecase
