// The game handler's character and object messages.
#include <cstdio>
#include <cstring>

#include "net/messages/character_look.h"
#include "net/messages/game_handler_local.h"

namespace {

// Decodes the messages that add, remove and change characters, objects and doors, and passes the
// results to the world, resource, character, movement, sound and window ports. The functions share
// one GameCase, whose read position moves with every field, so a value nobody uses must still be
// read to reach the next one. List messages loop over entries until the bytes or the computed
// count run out, while update messages start with a bit mask that says which fields follow.
// Reading past the end shows up in the cut flag, which the variable-length list readers test
// before they apply an entry.
constexpr uint32_t kServerUidHigh = 0xA0000000u;
// A 16-bit slot and an 8-bit reason.
constexpr int kDelCharEntryBytes = 3;
// An eight-byte uid and an 8-bit reason.
constexpr int kDelObjectEntryBytes = 9;

// A state or stance as the log shows it.
struct ValueName {
    // Callers pass values read as single bytes, so the longest text is "255"; snprintf truncates
    // anything that would not fit. As a temporary it lives until the end of the full expression,
    // which keeps the text valid during the LogPrintf call.
    char text[8];
    explicit ValueName(int value) { std::snprintf(text, sizeof text, "%d", value); }
};

// Reads one NEWCHAR entry; false when it ran past the end of the message.
bool ReadNewCharEntry(GameCase& c, NewCharacter& n) {
    // The reads must stay in this order, and the conditional ones take no bytes when their bit is
    // clear. The flags, status and moveFlags read early on decide the layout of what follows.
    n.uid = c.Uid();
    c.Text(n.name, sizeof n.name);
    n.model = c.I32();
    n.flags = c.I32();
    n.status = c.I32();
    n.animState = c.U8();
    n.stance = c.U8();
    n.position = c.Position();
    n.moveFlags = c.U16();
    // This bit belongs to moveFlags; the test for 0x20 further down is on flags and means
    // something else. When it is clear, roll follows moveFlags directly.
    if (n.moveFlags & 0x20)
        for (float& v : n.velocity)
            v = c.F32();
    n.roll = c.I16();
    n.pitch = c.I16();
    n.yaw = c.I16();
    n.slot = c.U16();
    n.valueA = c.U16();
    n.speed = c.U16();
    // Without a sent appearance no bytes are consumed, and a look is made from the low half of the
    // uid within the shell's appearance limit.
    if (n.flags & 0x20)
        c.Raw(n.appearance, sizeof n.appearance);
    else
        MakeDefaultLook(uint32_t(n.uid.low), c.p.shell->GetAppearanceLimit(), n.appearance);
    n.hasExtra = (n.flags & 0x40) != 0;
    if (n.hasExtra)
        c.Raw(n.extraAppearance, sizeof n.extraAppearance);
    n.mountSlot = c.U16();
    if (n.status & (1 << 24))
        n.valueB = c.I32();
    n.actionId = c.I32();
    // Two independent ways to carry the field: a uid in the server range from protocol version 20
    // on, or flag 0x08 at any version. With version 19, high 0xA0000001 and flags 0, nothing is
    // read and guildId comes next.
    n.hasValueC = (c.ver >= 20 && uint32_t(n.uid.high) >= kServerUidHigh) || (n.flags & 0x08);
    if (n.hasValueC)
        n.valueC = c.U16();
    n.guildId = c.I32();
    n.voiceId = c.U16();
    // Tested once after all the reads, so on false the entry may be partly filled and must be
    // discarded whole.
    return !c.cut;
}

}  // namespace

namespace gamecase {

void NEWCHAR(GameCase& c) {
    // Sent once ahead of the entries, so all characters in the message share the same spawn time.
    const double spawn = c.F64();
    IGameWorldPort* world = c.p.world;
    ICharacterOps* ops = c.p.character;
    while (c.Rem() >= 1) {
        NewCharacter n;
        n.spawnTime = spawn;
        if (!ReadNewCharEntry(c, n)) {
            LogPrintf(5, "GAMEPACKET_NEWCHAR: entry cut short, dropped");
            return;
        }
        LogPrintf(10, "GAMEPACKET_NEWCHAR: Char ID Low=%d, High=%X, Slot=%d, MSlot=%d, Name='%s', model=%d, flags=%d",
                  n.uid.low, unsigned(n.uid.high), n.slot, n.mountSlot, n.name, n.model, n.flags);
        LogPrintf(10,
                  "     state=%s, stance=%s, x=%f, y=%f, z=%f, roll=%f, pitch=%f, yaw=%f, actionID=%d voiceID=%d",
                  ValueName(n.animState).text, ValueName(n.stance).text, n.position.x, n.position.y, n.position.z, double(n.roll),
                  double(n.pitch), double(n.yaw), n.actionId, n.voiceId);
        GameChar* ch = nullptr;
        // The player's own character is not added through the resources port; the one the world
        // already holds is updated in place. The guild and the physics scene are handled even if
        // the world has no player character yet.
        if (c.p.player && n.uid == c.p.player->GetUid()) {
            c.p.player->SetGuild(n.guildId);
            CreateAreaPhysicsScene(c, n.position);
            ch = world ? world->GetPlayer() : nullptr;
            if (ch && ops) {
                ops->SetSlot(ch, n.slot);
                ops->SetFlags(ch, n.flags);
                ops->SetStatusFlags(ch, n.status);
                ops->SetPosition(ch, n.position);
                ops->SetHeading(ch, n.yaw);
            }
        } else {
            // The entry has been read in full by now, so skipping it leaves the next one aligned.
            if (!c.p.resources)
                continue;
            ch = c.p.resources->AddCharacter(n);
            // A refused character ends the whole message: later entries are not read.
            if (!ch)
                return;
            if (ops) {
                ops->SetSpawnTime(ch, spawn);
                if (n.mountSlot >= 1)
                    ops->SetMountSlot(ch, n.mountSlot);
                if (ops->GetVehicleKind(ch) == 2)
                    ops->SetVehicleMode(ch, 1);
                // Skipped just for a server-range uid in state 0. The later call with false runs
                // for every added character, whatever its state.
                if (n.animState != 0 || uint32_t(n.uid.high) < kServerUidHigh)
                    ops->SetAnimState(ch, n.animState, true);
                if (ops->HasMovementSync(ch) && c.p.movement) {
                    LogPrintf(10, "Initialize NEWCHAR");
                    MovementInit init;
                    init.name = n.name;
                    init.position = n.position;
                    init.yaw = n.yaw;
                    init.animState = n.animState;
                    init.moveFlags = n.moveFlags;
                    // The size comes from the destination, so both velocity arrays must keep the
                    // same length.
                    std::memcpy(init.velocity, n.velocity, sizeof init.velocity);
                    init.time = spawn;
                    init.stance = n.stance;
                    c.p.movement->Init(ch, init);
                }
                ops->SetStance(ch, n.stance);
                // State 0 selects physics state 1, states 254 and 255 select 256, and 1 to 253
                // leave the physics state alone.
                if (n.animState == 0)
                    ops->SetPhysicsState(ch, 1);
                else if (n.animState >= 254)
                    ops->SetPhysicsState(ch, 256);
                ops->SetAnimState(ch, n.animState, false);
                ops->SetValueB(ch, n.valueB);
            }
        }
        // Common to both branches; the pointer can still be null here when the entry is the
        // player's own and the world has no character for it.
        if (ch && ops) {
            ops->SetDisplayValue(ch, n.valueA);
            ops->SetSpeed(ch, n.speed);
            ops->SetActionId(ch, n.actionId);
            if (n.hasValueC)
                ops->SetValueC(ch, n.valueC);
            ops->SetGuildId(ch, n.guildId);
            ops->SetVoiceId(ch, n.voiceId);
        }
    }
}

// The count comes from the message length: 7 bytes give 7 / 3 = 2 entries and one byte left
// unread. Removal goes by slot, and the reason is just logged.
void DELCHAR(GameCase& c) {
    // Whole entries only: a partial entry at the end is not read.
    const int count = c.len / kDelCharEntryBytes;
    if (c.len >= 4)
        LogPrintf(10, "GAMEPACKET_DELCHAR: Group DelChar, size=%d'", c.len);
    for (int i = 0; i < count; ++i) {
        const int slot = c.U16();
        const int reason = c.U8();
        LogPrintf(10, "GAMEPACKET_DELCHAR: Char Slot=%d, reason=%d", slot, reason);
        if (c.p.resources)
            c.p.resources->RemoveCharacter(slot);
    }
}

void NEWOBJECT(GameCase& c) {
    while (c.Rem() >= 1) {
        NewObject o;
        o.uid = c.Uid();
        c.Text(o.definition, sizeof o.definition);
        o.model = c.I32();
        o.flags = c.I32();
        o.position = c.Position();
        o.roll = c.I16();
        o.pitch = c.I16();
        o.yaw = c.I16();
        o.owner = c.Uid();
        c.Text(o.text, sizeof o.text);
        o.itemId = c.I32();
        o.state = c.I32();
        o.valueD = c.I32();
        o.valueE = c.I32();
        // Checked before anything is passed on, so a truncated entry never becomes an object;
        // entries before it stay added.
        if (c.cut) {
            LogPrintf(5, "GAMEPACKET_NEWOBJECT: entry cut short, dropped");
            return;
        }
        LogPrintf(10, "GAMEPACKET_NEWOBJECT: Object ID Low=%d, model=%d", o.uid.low, o.model);
        LogPrintf(20, "item ID=%d, Owner_Low=%d, flags=%d, state=%d, x=%.0f, y=%.0f, z=%.0f", o.itemId, o.owner.low,
                  o.flags, o.state, o.position.x, o.position.y, o.position.z);
        // An owner whose low half is zero counts as nobody, so such an object is never marked as
        // the player's.
        o.mine = o.owner.low != 0 && c.p.player && o.owner == c.p.player->GetUid();
        // An entry with a null uid is dropped, but the loop goes on with the next one.
        if (!o.uid.IsNull() && c.p.resources)
            c.p.resources->AddObject(o);
    }
}

void DELOBJECT(GameCase& c) {
    const int count = c.len / kDelObjectEntryBytes;
    if (c.len >= 10)
        LogPrintf(10, "GAMEPACKET_DELOBJECT: Group DelObject, size=%d'", c.len);
    for (int i = 0; i < count; ++i) {
        const GameUid uid = c.Uid();
        const int reason = c.U8();
        LogPrintf(10, "GAMEPACKET_DELOBJECT: Object ID Low=%d, High=%d, reason=%d'", uid.low, uid.high, reason);
        // Both fields have been read before this skip, which keeps the following entries aligned.
        if (uid.IsNull())
            continue;
        if (reason == 2 && c.p.world && c.p.world->QueueItemDeletion(uid))
            LogPrintf(12, "Item Queued for deletion!");
        if (c.p.resources)
            c.p.resources->RemoveObject(uid);
    }
}

void CHARINV(GameCase& c) {
    // A slot alone is two bytes, so a message without at least one byte of list is ignored and the
    // character keeps what it wears.
    if (c.len < 3)
        return;
    const int slot = c.U16();
    LogPrintf(10, "GAMEPACKET_CHARINV: Char Slot=%d, Size=%d", slot, c.len - 2);
    GameChar* ch = c.p.world ? c.p.world->FindCharacterOrPlayer(slot) : nullptr;
    if (!ch || !c.p.character) {
        LogPrintf(10, "%s", kCharNotFound);
        return;
    }
    ICharacterOps& ops = *c.p.character;
    // The message replaces the whole set, so the old boltons go first. If a later entry is cut
    // short, the ones already set remain and the rest stay empty.
    ops.ClearBoltons(ch);
    while (c.Rem() >= 1) {
        const int bolton = c.U8();
        const int32_t model = c.I32();
        // These two boltons carry one more byte, which is read and discarded to keep the position
        // right. At version 30 such an entry takes 1 + 4 + 1 + 4 = 10 bytes, any other 9.
        if (bolton == 27 || bolton == 28)
            c.U8();
        const bool tinted = c.ver >= 30;
        const int32_t tint = tinted ? c.I32() : 0;
        if (c.cut) {
            LogPrintf(5, "GAMEPACKET_CHARINV: entry cut short, dropped");
            return;
        }
        LogPrintf(15, "Slot=%d, modelID=%d", bolton, model);
        ops.SetBolton(ch, model, bolton);
        if (tinted)
            ops.SetBoltonValue(ch, bolton, tint);
    }
}

// The fields follow in ascending bit order, so the tests below must keep that order. A change of
// 0x0208 means a 16-bit display value followed by a 16-bit mount slot.
void CHARACTERUPDATE(GameCase& c) {
    const int slot = c.U16();
    const int32_t change = c.I32();
    LogPrintf(20, "GAMEPACKET_CHARACTERUPDATE: slot=%d, change=%d", slot, change);
    GameChar* ch = c.p.world ? c.p.world->FindCharacterOrPlayer(slot) : nullptr;
    if (!ch || !c.p.character) {
        LogPrintf(10, "%s", kCharNotFound);
        return;
    }
    ICharacterOps& ops = *c.p.character;
    GameChar* player = c.p.world->GetPlayer();
    // Decides which updates also reach the player port, the chat line and the mount handling of
    // the local player.
    const bool local = ch == player;
    if (change & 0x0001) {
        uint8_t extra[26];
        c.Raw(extra, sizeof extra);
        ops.SetAppearanceExtra(ch, extra);
    }
    if (change & 0x0002) {
        uint8_t look[40];
        c.Raw(look, sizeof look);
        // The 40 bytes are consumed even for a non-humanoid, which just does not get them applied.
        if (ops.IsHumanoid(ch))
            ops.SetAppearance(ch, look);
    }
    if (change & 0x0004)
        ops.SetModel(ch, c.I32());
    if (change & 0x0008)
        ops.SetDisplayValue(ch, c.U16());
    if (change & 0x0010) {
        char name[128];
        c.Text(name, sizeof name);
        ops.SetName(ch, name);
    }
    if (change & 0x0020) {
        const int32_t flags = c.I32();
        int32_t status = c.I32();
        LogPrintf(10, "Flags=%d, Status=%d", flags, status);
        // The old values must be fetched before SetFlags and SetStatusFlags overwrite them, since
        // the tests below look for bits that changed.
        const int32_t oldFlags = ops.GetFlags(ch);
        const int32_t oldStatus = ops.GetStatus(ch);
        ops.SetFlags(ch, flags);
        // XOR leaves 0x80 set only if that bit toggled, so resending the same flags prints
        // nothing. Old 0x80 and new 0 gives "You are no longer PvP flagged."
        if (((oldFlags ^ flags) & 0x80) && local) {
            char line[64];
            std::snprintf(line, sizeof line, "You are %s PvP flagged.", (flags & 0x80) ? "" : "no longer");
            if (c.p.ui) {
                c.p.ui->ChatSystemMessage("", line);
                c.p.ui->PlayUISound((flags & 0x80) ? "pvp_ui_on" : "pvp_ui_off");
            }
        }
        // Runs for any character whose bit toggled, not just the local one.
        if (((oldFlags ^ flags) & 0x80) && c.p.ui)
            c.p.ui->RefreshGroupMember(ch);
        // Bit 23 is carried over while the character has a rider, otherwise a status sent without
        // it would clear it.
        if ((oldStatus & (1 << 23)) && ops.HasRider(ch))
            status |= 1 << 23;
        // Reacts to the bit going from clear to set, so repeated updates during the same stun do
        // not replay the sound.
        if ((status & 0x80) && !(oldStatus & 0x80) && c.p.sound)
            c.p.sound->PlayEvent("stun");
        ops.SetStatusFlags(ch, status);
    }
    if (change & 0x0040) {
        const int speed = c.U16();
        LogPrintf(10, "Speed=%d", speed);
        ops.SetSpeed(ch, uint16_t(speed));
    }
    if (change & 0x0080) {
        // Three bytes with no use here, read to reach the next field.
        c.U8();
        c.U16();
    }
    if (change & 0x0100)
        ops.SetExtraValue(ch, c.I32());
    if (change & 0x0200) {
        const int16_t mountSlot = c.I16();
        // Clears the old mount before either path, so a switch from one mount to another starts
        // from none.
        ops.SetMountSlot(ch, -1);
        // Slots are read as signed, so both 0 and 0xFFFF (-1) mean dismount.
        if (mountSlot < 1) {
            LogPrintf(10, "GAMEPACKET_CHARACTERUPDATE: Forcing dismount (%s) mount slot=%d", ops.GetName(ch), mountSlot);
            if (local && c.p.player)
                c.p.player->DropMount();
            else if (!local && c.p.movement && ops.HasMovementSync(ch))
                c.p.movement->SetReplicatedStance(ch, ops.GetStance(ch));
        } else {
            GameChar* mount = c.p.world->FindCharacterOrPlayer(mountSlot);
            if (local) {
                // A slot the world does not hold (or the player's own) mounts nothing.
                if (c.p.player && mount && mount != ch)
                    c.p.player->SetMount(mount);
            } else if (mount && mount != ch && ops.IsRidingStance(ch) && ops.HasSceneObject(mount)) {
                ops.FinishMount(ch, mount);
                LogPrintf(10, "GAMEPACKET_CHARACTERUPDATE: FinishMount %s mount slot=%d", ops.GetName(ch), mountSlot);
            } else {
                // Reached when the mount is not in the world, has no scene object, is the rider
                // itself, or the rider is not in a riding stance. The slot is recorded without
                // finishing the mount.
                ops.SetMountSlot(ch, mountSlot);
                LogPrintf(10, "GAMEPACKET_CHARACTERUPDATE: SetMountSlot %s mount slot=%d", ops.GetName(ch),
                          mountSlot);
            }
        }
    }
    if (change & 0x0400)
        c.I32();
    if (change & 0x0800)
        ops.SetActionId(ch, c.I32());
    if (change & 0x1000) {
        const int32_t guild = c.I32();
        ops.SetGuildId(ch, guild);
        // The player port keeps its own guild value, so the local player needs both set.
        if (local && c.p.player)
            c.p.player->SetGuild(guild);
    }
    if (change & 0x2000) {
        const int target = c.U16();
        // A slot that is not found passes null as the target.
        ops.SetLookTarget(ch, c.p.world->FindCharacterOrPlayer(target));
    }
}

// Uses the same bit-mask scheme as CHARACTERUPDATE, with the fields again in ascending bit order.
void OBJECTUPDATE(GameCase& c) {
    const GameUid uid = c.Uid();
    const int32_t change = c.I32();
    LogPrintf(10, "GAMEPACKET_OBJECTUPDATE: Object ID Low=%d, change=%d", uid.low, change);
    GameObject* object = c.p.world ? c.p.world->FindObject(uid) : nullptr;
    if (!object) {
        LogPrintf(10, "%s", kObjectNotFound);
        return;
    }
    IGameWorldPort& world = *c.p.world;
    if (change & 0x01) {
        const int32_t flags = c.I32();
        // A change in bit 0 rebuilds the object; other flags are just stored. Going from 0x101 to
        // 0x100 recreates it, going from 0x101 to 0x001 does not.
        if ((flags ^ world.GetObjectFlags(object)) & 1)
            world.RecreateObject(object, flags);
        else
            world.SetObjectFlags(object, flags);
    }
    if (change & 0x02) {
        char text[256];
        c.Text(text, sizeof text);
        // The text is read in either case. The test comes after the flags step, so flags sent in
        // the same message are already applied.
        if (world.GetObjectFlags(object) & 0x100)
            world.SetSignText(object, text);
    }
    if (change & 0x04) {
        char name[128];
        c.Text(name, sizeof name);
        world.SetObjectName(object, name);
    }
    if (change & 0x08)
        world.SetObjectPosition(object, c.Position());
    if (change & 0x10) {
        // The message order is roll, pitch, yaw, while the call takes yaw, pitch, roll. The
        // declarators are evaluated left to right, so the three reads cannot be reordered.
        const int16_t roll = c.I16(), pitch = c.I16(), yaw = c.I16();
        world.SetObjectOrientation(object, yaw, pitch, roll);
    }
}

void LEVELDOORS(GameCase& c) {
    const GameUid level = c.Uid();
    int count = c.U16();
    LogPrintf(10, "GAMEPACKET_LEVELDOORS: Object ID Low=%d, High=%X, Count=%d", level.low, unsigned(level.high), count);
    // Each door takes 3 bytes, so the sent count is limited to what the message holds: a count of
    // 10 with 12 bytes left becomes 4.
    if (count > c.Rem() / 3) {
        LogPrintf(5, "GAMEPACKET_LEVELDOORS: count %d exceeds the message, cut to %d", count, c.Rem() / 3);
        count = c.Rem() / 3;
    }
    for (int i = 0; i < count; ++i) {
        const int door = c.U16();
        const int state = c.U8();
        LogPrintf(15, "Door=%d, State=%d", door, state);
        if (!c.p.world)
            continue;
        // A door the world cannot set now is stored with its level uid and state as pending.
        if (!c.p.world->SetDoorState(door, state, level))
            c.p.world->AddPendingDoor(level, int16_t(door), int16_t(state));
    }
}

void TRIGGEROBJ(GameCase& c) {
    const GameUid uid = c.Uid();
    const int32_t packed = c.I32();
    // The low byte is the state and the upper 24 bits the id: 0x503 is state 3, id 5. Shifting as
    // unsigned keeps a high bit from being smeared into the id. The world receives the packed
    // value unsplit.
    LogPrintf(10, "GAMEPACKET_TRIGGEROBJ: Object ID Low=%d, High=%d, state=%d, id=%d", uid.low, uid.high,
              packed & 0xFF, int32_t(uint32_t(packed) >> 8));
    if (!c.p.world || !c.p.world->TriggerObject(packed, uid))
        LogPrintf(10, "Item NOT Found!");
}

void PLAYERNAME(GameCase& c) {
    while (c.Rem() >= 1) {
        const GameUid uid = c.Uid();
        char name[128];
        c.Text(name, sizeof name);
        // Keeps a truncated name from being stored; names stored from earlier entries remain.
        if (c.cut) {
            LogPrintf(5, "GAMEPACKET_PLAYERNAME: entry cut short, dropped");
            return;
        }
        LogPrintf(10, "GAMEPACKET_PLAYERNAME: UID=%d, Name=%s", uid.low, name);
        if (c.p.ui)
            c.p.ui->StorePlayerName(uid, name);
    }
}

void CREATEOBJECT(GameCase& c) {
    const int32_t result = c.I32();
    const GameUid uid = c.Uid();
    const int32_t flags = c.I32();
    LogPrintf(10, "GAMEPACKET_CREATEOBJECT: Result=%d, Low=%d, High=%d, Flags=%d", result, uid.low, uid.high, flags);
    // A message cut short reports neither success nor refusal to the windows.
    if (c.cut || !c.p.ui)
        return;
    // Results of 1 and above mean success; zero and negative values are handed on as the refusal
    // code.
    if (result >= 1)
        c.p.ui->OnObjectCreated(uid, flags);
    else
        c.p.ui->OnObjectCreateRefused(result);
}

}  // namespace gamecase
