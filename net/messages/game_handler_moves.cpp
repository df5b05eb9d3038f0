// The game handler's position, movement and animation messages.
#include <cmath>
#include <cstdio>

#include "net/messages/game_handler_local.h"

namespace {

// Applies position, movement and animation messages to the world. The cases read their fields in
// wire order through GameCase, find the character or object by slot or UID, and pass the values on
// to the ports, where a missing port or an unknown target ends the work early. FULLPOS carries a
// complete state and treats the local player apart from other characters, CHARSTATE and MOVEUPDATE
// carry batches of smaller updates, and the remaining cases trigger a single placement, animation,
// aim, vehicle, speech or effect. Field order matters throughout, since a skipped or added read
// shifts every later field.
constexpr int kStateAreaChange = 8;
constexpr double kTeleportDistance = 1500.0;
// The float nearest to 360 / 255: a pitch byte in tenths of a degree is b * 10 * this.
constexpr float kPitchByteScale = 1.4117647409439087f;

}  // namespace

// Spreads a full turn over 255 steps rather than 256, so byte 128 gives about 1807 tenths, a
// little over half a turn.
float PitchByteToTenths(uint8_t b) { return float(b) * 10.0f * kPitchByteScale; }

namespace gamecase {

// Reads the whole message first, then takes one of two paths. Another character gets the state
// through its replicator and direct setters; the local player is moved, has its pending movement
// cleared and may enter an area change.
void FULLPOS(GameCase& c) {
    const int slot = c.U16();
    const uint8_t anim = c.U8();
    const uint8_t stance = c.U8();
    // The raw integers are kept beside the scaled position because the null-position test below
    // compares them with zero exactly.
    const int32_t x = c.I32(), y = c.I32(), z = c.I32();
    const uint16_t moveFlags = c.U16();
    float velocity[3] = {0, 0, 0};
    // Velocity is on the wire only when this bit is set, and its third component only from data
    // version 19. Reading it unconditionally would take the angles that follow for velocity.
    if (moveFlags & 0x20) {
        velocity[0] = c.F32();
        velocity[1] = c.F32();
        if (c.ver >= 19)
            velocity[2] = c.F32();
    }
    const int16_t roll = c.I16(), pitch = c.I16(), yaw = c.I16();
    const double time = c.F64();
    const Vec3d pos{x / 10.0, y / 10.0, z / 10.0};
    LogPrintf(10,
              "GAMEPACKET_FULLPOS: Char Slot=%d, state=%d, stance=%d, x=%.0f, y=%.0f, z=%.0f, roll=%d, pitch=%d, "
              "yaw=%d'",
              slot, anim, stance, pos.x, pos.y, pos.z, roll, pitch, yaw);
    IGameWorldPort* world = c.p.world;
    ICharacterOps* ops = c.p.character;
    if (!world || !ops)
        return;
    // A slot read from 16 bits is never negative, so without a player port the -1 matches nothing
    // and the message is handled as another character's.
    const int playerSlot = c.p.player ? c.p.player->GetSlot() : -1;
    if (slot != playerSlot) {
        GameChar* ch = world->FindCharacter(slot);
        if (!ch) {
            LogPrintf(10, "%s", kCharNotFound);
            return;
        }
        // The replicator restarts from this state in addition to the setters below, which run
        // whether or not the character has one.
        if (ops->HasMovementSync(ch) && c.p.movement) {
            LogPrintf(0, "Initialize FULLPOS");
            MovementInit init;
            init.name = ops->GetName(ch);
            init.position = pos;
            init.yaw = yaw;
            init.animState = anim;
            init.moveFlags = moveFlags;
            for (int i = 0; i < 3; ++i)
                init.velocity[i] = velocity[i];
            init.time = time;
            init.stance = stance;
            c.p.movement->Init(ch, init);
        }
        ops->SetStance(ch, stance);
        ops->SetServerPosition(ch, pos);
        ops->SetBank(ch, roll);
        ops->SetPitch(ch, pitch);
        ops->SetHeading(ch, yaw);
        ops->SetMoving(ch, false);
        // State 0 picks 1024 if a ragdoll was just removed and 1 otherwise; 254 and 255 pick 256.
        // States 1 to 253 leave the physics state as it was.
        if (anim == 0)
            ops->SetPhysicsState(ch, ops->RemoveRagdoll(ch) ? 1024 : 1);
        else if (anim >= 254)
            ops->SetPhysicsState(ch, 256);
        return;
    }
    // Only the local player's path rejects the exact origin. It returns before anything is
    // changed, so the player stays put.
    if (x == 0 && y == 0 && z == 0) {
        LogPrintf(0, "ERROR: Null Position received!\n");
        if (c.p.ui)
            c.p.ui->ChatSystemMessage("", "ERROR: Null Position received!");
        return;
    }
    GameChar* player = world->GetPlayer();
    if (!player)
        return;
    // The local player.
    Vec3d current{};
    // The old position must be fetched before SetPosition below, or the distance that decides on
    // an area change would come out as zero.
    ops->GetPosition(player, &current);
    const float dx = float(pos.x - current.x), dy = float(pos.y - current.y), dz = float(pos.z - current.z);
    // Stances of 2 and above are not applied to the local player here, and the FlyStance setting
    // blocks 0 and 1 as well. A riding player is taken off the mount instead of having the stance
    // set directly.
    if (stance <= 1 && !c.p.shell->GetConfigBool("FlyStance")) {
        if (ops->IsRidingStance(player)) {
            if (c.p.player)
                c.p.player->DropMount();
        } else {
            ops->SetCombatMode(player, 0);
            // GetStance supplies the old stance, so this call has to come before SetStance
            // overwrites it.
            if (c.p.player)
                c.p.player->ChangeStance(stance, ops->GetStance(player));
            ops->SetStance(player, stance);
            if (c.p.player)
                c.p.player->DetachAndEndSpecialMove();
        }
    }
    if (anim == 0) {
        ops->SetMoving(player, false);
        if (ops->RemoveRagdoll(player)) {
            ops->SetPhysicsState(player, 1024);
            if (c.p.ui)
                c.p.ui->ResetForRegen();
        } else {
            ops->SetPhysicsState(player, 1);
        }
    }
    ops->SetPosition(player, pos);
    // Recorded and queued moves are dropped once the new position is set, and the server's
    // position is then added as a fresh sample.
    if (c.p.player) {
        c.p.player->ClearMoveHistory();
        c.p.player->ClearMoveQueue();
    }
    ops->SetHeading(player, yaw);
    if (c.p.player)
        c.p.player->AddServerSample(pos, anim, 15, c.p.shell->GetGameTime());
    // The jump is measured from where the player stood before this message. Offsets of 900, 1200
    // and 0 give exactly 1500, which does not count as a teleport; 900, 1200 and 100 give about
    // 1503 and start the area change, but only while in the world.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (c.p.shell->GetGameState() == kStateInWorld && distance > kTeleportDistance) {
        if (c.p.player)
            c.p.player->StopForTeleport();
        if (c.p.ui) {
            c.p.ui->SetScreenFade(255.0f);
            c.p.ui->SetLoadingStatus("Changing Area...");
        }
        c.p.shell->SetGameState(kStateAreaChange);
        c.p.shell->SetAreaFlag(true);
    }
}

void FULLOBJPOS(GameCase& c) {
    const GameUid uid = c.Uid();
    const Vec3d pos = c.Position();
    const int16_t roll = c.I16(), pitch = c.I16(), yaw = c.I16();
    LogPrintf(10, "GAMEPACKET_FULLOBJPOS: Object ID Low=%d, High=%d, x=%e, y=%e, z%e, roll=%d, pitch=%d, yaw=%d'",
              uid.low, uid.high, pos.x, pos.y, pos.z, roll, pitch, yaw);
    if (c.p.world)
        c.p.world->SetObjectPlacement(uid, float(pos.x), float(pos.y), float(pos.z), roll, pitch, yaw);
}

// Walks variable-length entries whose flag word says which fields follow. Flags 0x43 mean two flag
// bytes, a two-byte slot, two single bytes and a pitch byte, seven in all. Only the pitch is
// applied; the other fields are read to reach the next entry.
void CHARSTATE(GameCase& c) {
    // Entries until the consumed bytes reach the length; the count is of the bytes this case read.
    const int start = c.Rem();
    const int playerSlot = c.p.player ? c.p.player->GetSlot() : -1;
    while (start - c.Rem() < c.len && c.Rem() > 0) {
        if (c.manager)
            c.manager->CountCompactUpdate();
        const uint16_t flags = c.U16();
        const int slot = (flags & 0x40) ? c.U16() : c.U8();
        if (flags & 0x01) {
            if (flags & 0x100) {
                c.U16();
                c.U16();
            } else {
                c.U8();
                c.U8();
            }
        }
        const uint8_t pitch = (flags & 0x02) ? c.U8() : 0;
        if (flags & 0x04) {
            if (flags & 0x20)
                c.U16();
            else
                c.U8();
        }
        if (flags & 0x08)
            c.U8();
        if (flags & 0x10)
            c.U8();
        if (flags & 0x80)
            c.U8();
        // Checked after the entry's last field, so a truncated entry never reaches a character
        // with zeros in place of missing bytes.
        if (c.cut)
            return;
        if (slot == playerSlot)
            return;
        GameChar* ch = c.p.world ? c.p.world->FindCharacter(slot) : nullptr;
        if (!ch) {
            LogPrintf(10, "%s", kCharNotFound);
            // The entry has been consumed in full, so an unknown slot costs only that entry and
            // the loop goes on at the next flag word.
            continue;
        }
        if ((flags & 0x02) && c.p.character)
            c.p.character->SetPitch(ch, PitchByteToTenths(pitch));
    }
}

void MOVEUPDATE(GameCase& c) {
    // The replicators read the whole message: its base time, then each character's entries.
    const int size = c.Rem();
    if (!c.p.movement || size <= 0)
        return;
    c.p.movement->ReadUpdates(c.in->GetReadPointer(), size, c.ver, c.p.shell->GetGameTime(),
                              c.p.shell->GetGameState());
    // ReadUpdates gets a bare pointer and cannot move the buffer's read position, so the payload
    // is skipped here.
    c.in->Skip(size);
}

void PLAYSECONDANIM(GameCase& c) {
    const int slot = c.U16();
    const int anim = c.U16();
    const int mode = c.U8();
    LogPrintf(10, "GAMEPACKET_PLAYSECONDANIM: Char Slot=%d, Anim=%d, Mode=%d", slot, anim, mode);
    // Mode 1 is dropped outside the world state, while the other modes go on to the character
    // lookup.
    if (mode == 1 && c.p.shell->GetGameState() != kStateInWorld)
        return;
    GameChar* ch = c.p.world ? c.p.world->FindCharacterOrPlayer(slot) : nullptr;
    if (!ch || !c.p.character) {
        LogPrintf(10, "%s", kCharNotFound);
        return;
    }
    ICharacterOps& ops = *c.p.character;
    // Mode 0 stops movement and passes -1 in place of the message's animation number. Modes 1 and
    // 2 play that number, and any higher mode plays it as an actor animation with loop 0.
    if (mode == 0) {
        ops.SetMoving(ch, false);
        ops.PlayAnimation(ch, -1, 0);
    } else if (mode == 1) {
        ops.PlayActorAnimation(ch, anim, 1);
    } else if (mode == 2) {
        ops.PlayAnimation(ch, anim, 3);
    } else {
        ops.PlayActorAnimation(ch, anim, 0);
    }
}

void SETCHARAIM(GameCase& c) {
    const int slot = c.U16();
    const int aim = c.U8(), lr = c.U8(), ud = c.U8();
    LogPrintf(10, "GAMEPACKET_SETCHARAIM: Char Slot=%d, Aim=%d, lr=%d, ud=%d", slot, aim, lr, ud);
    // The local player's own aim is not overwritten by the server's copy.
    if (c.p.player && slot == c.p.player->GetSlot())
        return;
    GameChar* ch = c.p.world ? c.p.world->FindCharacter(slot) : nullptr;
    if (!ch || !c.p.character) {
        LogPrintf(10, "%s", kCharNotFound);
        return;
    }
    // The two aim bytes map 0 to 255 onto 0 to 1, so 51 becomes 0.2.
    if (c.p.character->IsHumanoid(ch))
        c.p.character->SetAim(ch, aim != 0, float(lr / 255.0), float(ud / 255.0));
    else
        LogPrintf(10, "Char is NOT Humanoid!");
}

void VEHICLEBROADCAST(GameCase& c) {
    const int slot = c.U16();
    GameChar* ch = c.p.world ? c.p.world->FindCharacter(slot) : nullptr;
    if (!ch || !c.p.character)
        return;  // an unknown slot: the rest belongs to a vehicle we cannot find
    if (!c.p.character->IsHumanoid(ch))
        LogPrintf(0, "GAMEPACKET_VEHICLEBROADCAST: Error actor slot is not a character!!!!");
    // The reader takes the vehicle's fields straight from the buffer, starting just after the
    // slot.
    if (!c.p.readers || !c.p.readers->ReadVehicleState(ch, c.in, c.p.shell->GetGameTime()))
        LogPrintf(10, "GAMEPACKET_VEHICLEBROADCAST: Error character slot is not a vehicle!!!!");
}

void SPEECH(GameCase& c) {
    const GameUid uid = c.Uid();
    const int32_t id = c.I32();
    const bool positional = c.Bool();
    // The type byte is optional at the end of the message; when absent it counts as 0, without
    // marking the message cut.
    const int type = c.Rem() >= 1 ? c.U8() : 0;
    LogPrintf(10, "GAMEPACKET_SPEECH: Low=%d, Speech=%d, 3D=%d, Type=%d", uid.low, id, positional ? 1 : 0, type);
    GameChar* speaker = nullptr;
    // The player's own UID is answered by GetPlayer; FindByUid serves the other speakers.
    if (c.p.player && c.p.world && uid == c.p.player->GetUid())
        speaker = c.p.world->GetPlayer();
    else if (c.p.world)
        speaker = c.p.world->FindByUid(uid);
    if (!speaker || !c.p.character) {
        LogPrintf(10, "%s", kCharNotFound);
        return;
    }
    // Only id 0 together with type 1 selects speech by name. Any other pair plays by id, even id 0
    // with type 0.
    if (id != 0 || type != 1) {
        c.p.character->PlaySpeech(speaker, id, nullptr, positional);
        return;
    }
    char name[160];
    // A sound set called "wolf" would give "wolf_aggro"; longer results are cut to 159 characters.
    std::snprintf(name, sizeof name, "%s_aggro", c.p.character->GetSoundSetName(speaker));
    c.p.character->PlaySpeech(speaker, 0, name, positional);
}

void PLAYEFFECTANIM(GameCase& c) {
    // Tested before any read, so outside the world the message is left unread.
    if (c.p.shell->GetGameState() != kStateInWorld)
        return;
    const int source = c.U16();
    const int32_t effect = c.I32();
    const double start = c.F64();
    const int target = c.U16();
    const int type = c.U8();
    LogPrintf(12, "GAMEPACKET_PLAYEFFECTANIM: Slot=%d, EffectID=%d Type=%d, Time=%6.3f", source, effect, type, start);
    // Effect 0 is passed on only for type 2. Either character may be null here, since the lookups
    // are not checked.
    if ((effect != 0 || type == 2) && c.p.world)
        c.p.world->PlayEffectAnim(c.p.world->FindCharacterOrPlayer(target), type, start, effect,
                                  c.p.world->FindCharacterOrPlayer(source));
}

}  // namespace gamecase
