// The combat family of game messages, read field by field in wire order. Counts and lists are bounded by the bytes
// left; a message cut short stops where its bytes end and acts only on the entries it read whole.
#include "ui/combat_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_object.h"
#include "gui/glyph_class.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "render/v3d_font.h"
#include "ui/character_links.h"
#include "ui/chat_link.h"
#include "ui/definitions.h"
#include "ui/hand_slots.h"
#include "ui/item_windows.h"
#include "ui/known_actions.h"
#include "ui/message_fields.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint8_t kInWorld = 11;  // the game state byte while playing
constexpr char kCharNotFound[] = "Char NOT Found!";

using Fields = MessageFields;

// The hooks through which the handlers reach the character windows. A hook may be unset, so each
// call in this file tests it first; a new call must do the same.
const CharacterWindowLinks& W() {
    return CharacterWindows();
}

GameWorld* World() {
    return TheGameWorld();
}

// Without a world the answer is null, so callers handle "no world" and "no such slot" by one test.
Actor* FindCharacterOrPlayer(int slot) {
    return World() ? World()->FindCharacterOrPlayerBySlot(slot) : nullptr;
}

Actor* LocalPlayer() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

bool InWorld() {
    return UiShellCall::GameState() == kInWorld;
}

// A null character or an unset hook counts as not a team member, so callers may pass a target that
// was not found.
bool IsTeamMember(const Actor* character) {
    return character && W().isTeamMember && W().isTeamMember(character);
}

// ---- Characters: attributes, resists, weapon skills, target values ------------------------------------------------

void CharAttribute(Fields& f) {
    // The header is read in full before anything is tested: reads past the end set f.cut, and a
    // single check after the group covers them all.
    const uint16_t slot = f.U16();
    const int32_t count = f.I32();
    LogPrintf(12, "GAMEPACKET_CHARATTRIBUTE: Char Slot=%d, Count=%d", slot, count);
    Actor* character = FindCharacterOrPlayer(slot);
    if (f.cut || !character) {
        LogPrintf(12, "%s", kCharNotFound);
        return;
    }
    // No more entries than the bytes left hold (12 each).
    const int32_t entries = std::clamp(count, 0, f.Rem() / 12);
    // A negative count gives no entries and a count larger than the message is cut down to it:
    // with 30 bytes left and a count of 5, 30 / 12 allows 2 entries.
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t attribute = f.I32();
        const int32_t value = f.I32();
        const int32_t base = f.I32();
        // Ids outside 1 to 255 are skipped only after all three fields are read, so the next entry
        // still starts at the right byte.
        if (attribute < 1 || attribute > 255)
            continue;
        LogPrintf(15, "ATTRIBUTE: Char='%s', Attrib=%d, Base=%d, Value=%d",
                  character->GetName() ? character->GetName() : "", attribute, base, value);
        character->SetAttribute(attribute, uint32_t(value), base, nullptr);
    }
    // The windows are refreshed once after the loop, when all the new values are in the character,
    // rather than once per attribute.
    if (IsTeamMember(character) && W().refreshTeamMember)
        W().refreshTeamMember(character);
    if (World() && World()->target == character && WorldUiLink().setTarget)
        WorldUiLink().setTarget(character);
}

// Bits 0 to 19 of a mask each stand for one value in the message. Higher bits are ignored and no
// value is read for them.
constexpr int kResists = 20;

// Two passes share one hook. A first mask of 5 (bits 0 and 2) reads two values and calls
// setResist(value, 1, -1, 0) and setResist(value, 3, -1, 2). The second mask passes its values in
// the third argument and puts -1 in the first, so each pass marks the argument it does not supply.
void UpdateResists(Fields& f) {
    const int32_t mask = f.I32();
    LogPrintf(12, "GAMEPACKET_UPDATERESISTS: Type=%d", mask);
    for (int i = 0; i < kResists && !f.cut; ++i) {
        if (!(uint32_t(mask) & (1u << i)))
            continue;
        const int32_t value = f.I32();
        // A value whose bytes ran out is not passed on. The loop condition then ends the pass, and
        // the resists already set stay set.
        if (!f.cut && W().setResist)
            W().setResist(value, i + 1, -1, i);
    }
    // The second mask is optional: a message that ends after the first pass is complete.
    if (f.cut || f.Rem() < 4)
        return;
    const int32_t second = f.I32();
    for (int i = 0; i < kResists && !f.cut; ++i) {
        if (!(uint32_t(second) & (1u << i)))
            continue;
        const int32_t value = f.I32();
        if (!f.cut && W().setResist)
            W().setResist(-1, i + 1, value, i);
    }
}

// The two accuracy bytes are required and the four recoil and resist bytes are optional. If that
// second group is present but cut short, only its hook is skipped; the accuracy is still applied
// at the end.
void WeaponSkills(Fields& f) {
    const uint8_t right = f.U8();
    const uint8_t left = f.U8();
    if (f.cut)
        return;
    uint8_t rightRecoil = 0, rightResist = 0, leftRecoil = 0, leftResist = 0;
    if (f.Rem() >= 1) {
        rightRecoil = f.U8();
        rightResist = f.U8();
        leftRecoil = f.U8();
        leftResist = f.U8();
        // The wire gives recoil then resist for each hand, while the hook takes both resists first
        // and then both recoils. Keep the two orders apart when changing either side.
        if (!f.cut && W().setWeaponRecoil)
            W().setWeaponRecoil(rightResist, leftResist, rightRecoil, leftRecoil);
    }
    LogPrintf(12,
              "GAMEPACKET_WEAPONSKILLS: Acc_Right=%d, Acc_Left=%d, Recoil_Right=%d, Resist_Right=%d, Recoil_Left=%d, "
              "Resist_Left=%d",
              right, left, rightRecoil, rightResist, leftRecoil, leftResist);
    if (W().setWeaponAccuracy)
        W().setWeaponAccuracy(right, left);
}

void SetTargetChar(Fields& f) {
    const uint16_t slot = f.U16();
    const uint16_t rawHit = f.U16();
    const int32_t minRange = f.I32();
    const int32_t optimalRange = f.I32();
    const int32_t maxRange = f.I32();
    LogPrintf(12, "GAMEPACKET_SETTARGETCHAR: Char Slot=%d, nRawHit=%d, dwMinRange=%d, dwOptRange=%d, dwMaxRange=%d",
              slot, rawHit, minRange, optimalRange, maxRange);
    if (f.cut)
        return;
    // A message that names the local player's own slot is dropped, so the player never becomes the
    // subject of the hit display here.
    const Actor* player = LocalPlayer();
    if (player && player->slot >= 0 && player->slot == int(slot))
        return;
    Actor* character = World() ? World()->FindCharacterBySlot(slot) : nullptr;
    if (!character) {
        LogPrintf(12, "%s", kCharNotFound);
        return;
    }
    // World() needs no null test here, because a character was just found through it. The values
    // go to the window only if this character is still the selected target; the message itself
    // never changes the selection.
    if (World()->target == character && W().setTargetHitInfo)
        W().setTargetHitInfo(rawHit, minRange, optimalRange, maxRange);
}

// ---- Combat results and projectiles ----------------------------------------------------------------------------

constexpr int kDisplayCombatFeedback = 0x4000000;

// The shots that take the weapon branch of CombatEntry. Shot 2 belongs to the left hand there, and
// 1, 5 and 6 to the right.
bool IsWeaponShot(int shot) {
    return shot == 1 || shot == 2 || shot == 5 || shot == 6;
}

// Shots 32 to 127 play no reaction. The shot is read as an unsigned byte, so the upper range is
// 128 to 255.
bool IsReactionShot(int shot) {
    return shot < 32 || shot >= 128;
}

// Applies one whole entry. The attacker must not be null, which CombatResult makes sure of; the
// target may be. The chat line, the text over the target and the attacker's combat time come first
// for each entry. After that, weapon shots and other shots go separate ways.
void CombatEntry(Actor* attacker, Actor* target, int attackerSlot, int targetSlot, int shot, int result, int damage,
                 int extra) {
    LogPrintf(12, "GAMEPACKET_COMBATRESULT: Char Slot=%d, Target Slot=%d, Result=%d, Shot=%d, Dmg=%d", attackerSlot,
              targetSlot, result, shot, damage);
    UIMgr* ui = TheUIMgr();
    // Result 4 is the one result that gets no chat line. A null target is passed on, as the chat
    // manager's interface allows it.
    if (result != 4 && ui && ui->ChatManager())
        ui->ChatManager()->AddCombatText(attacker, target, shot, result, damage);
    const uint32_t options = ActorLink().displayOptions ? ActorLink().displayOptions() : 0;
    // The text over the target is stricter than the chat line: negative results and result 3 are
    // left out, the display option must be on, and the local player or a team member must be on
    // one side of the fight.
    if (result >= 0 && result != 3 && target && (options & kDisplayCombatFeedback) &&
        (attacker->localPlayer || target->localPlayer || IsTeamMember(attacker) || IsTeamMember(target)))
        target->AddCombatText(attacker, result, shot, damage, extra);
    // The frame clock is divided by 1000, so 2500 is stored as 2.5. Without a clock the time is 0.
    attacker->lastCombatTime = EntityShell().frameClock ? EntityShell().frameClock() / 1000.0f : 0.0f;

    if (IsWeaponShot(shot)) {
        const int hand = shot == 2 ? kLeftHand : kRightHand;
        // The local player's own shot is not queued from the server's answer; here only a refusal
        // matters. Shots of other characters are queued so that they are seen.
        if (attacker->localPlayer) {
            // A refused shot gives its round back to a weapon that takes charges.
            if ((result == -10 || result == -11) && ItemWindows().takesCharges && ItemWindows().takesCharges(hand) &&
                ItemWindows().gearItem) {
                if (ItemRecord* item = ItemWindows().gearItem(hand)) {
                    const int32_t charges = ItemRecordOps().addCharges ? ItemRecordOps().addCharges(item, 1) : 0;
                    if (ItemWindows().updateAmmo)
                        ItemWindows().updateAmmo(hand, charges, 0);
                }
            }
        } else {
            // Shots 1 and 2 pass true as the third argument, 5 and 6 pass false. The target can be
            // null here, since a shot is queued even when its target was not found.
            attacker->QueueShot(hand, target, shot == 1 || shot == 2, result != 0);
        }
        // This applies to the local player's shots as well as to those of others. Refused shots
        // (negative results) and zero damage cause no reaction on the target.
        if (target && result >= 0 && damage != 0)
            target->ScheduleHitReaction(shot, result, attacker, damage);
        return;
    }
    // For shots that are not weapon shots, results 2 and 3 end here; weapon shots have already
    // returned, so for them the same results still reach the hit reaction.
    if (result == 2 || result == 3)
        return;
    // The attacker's side of the action. Result -5 is the only negative result that still plays
    // it. The local player is left out.
    if ((result >= 0 || result == -5) && IsReactionShot(shot) && !attacker->localPlayer) {
        attacker->PlayHitReaction(shot, 1, nullptr, true, 0);
        // A local player whose stance is 128 to 132 is put through emote 0 when another character
        // acts on them, even if the damage is zero.
        if (target && target->localPlayer && target->stance >= 128 && target->stance <= 132)
            PlayEmote(target, 0, false, false, false);
    }
    if (!target || result < 0 || shot == 44 || damage == 0 || !IsReactionShot(shot))
        return;
    // The target's side has three outcomes. Another character's hit plays at once on the target;
    // the local player's hit on a team member flashes that member; the local player's hit on
    // anyone else becomes a damage record in the world.
    if (!attacker->localPlayer)
        target->PlayHitReaction(shot, result, attacker, false, damage);
    else if (IsTeamMember(target)) {
        if (W().flashTeamMember)
            W().flashTeamMember(target->uid, 0x40000000u);
    } else if (GameWorld* world = TheGameWorld()) {
        if (DamageRecord* record = world->AddDamageRecord(attacker, target, 2)) {
            record->damage = damage;
            // The narrowing loses nothing: the result was read as a signed byte, and negative ones
            // have already returned, so it lies in 0 to 127.
            record->result = int8_t(result);
        }
    }
}

// The message is a run of entries with no count, read until the bytes end. Entries are applied as
// they are read, so a cut last entry is dropped while the ones before it keep their effect.
void CombatResult(Fields& f) {
    if (!InWorld())
        return;
    while (f.Rem() > 0) {
        const int attackerSlot = f.VarSlot();
        // The byte must still be read, or the target slot and everything after it would be taken
        // from the wrong place.
        f.U8();  // not used
        const int targetSlot = f.VarSlot();
        const uint8_t shot = f.U8();
        const int8_t result = f.I8();
        const uint16_t damage = f.U16();
        // Messages below data version 27 do not carry this byte. Reading it there would take the
        // first byte of the next entry and shift all that follow.
        const uint8_t extra = f.ver >= 27 ? f.U8() : 0;
        if (f.cut)
            return;
        Actor* attacker = FindCharacterOrPlayer(attackerSlot);
        if (!attacker) {
            LogPrintf(12, "Attacker Char NOT Found!");
            // Skipping to the next entry is possible because all fields of this one have been
            // read. A missing target does not skip the entry; it is passed on as null.
            continue;
        }
        Actor* target = FindCharacterOrPlayer(targetSlot);
        if (!target)
            LogPrintf(12, "Target Char NOT Found!");
        CombatEntry(attacker, target, attackerSlot, targetSlot, shot, result, damage, extra);
    }
}

// An id below 1 changes the layout: the next number is then a code, which is only logged, and
// nothing is spawned.
void AddProjectile(Fields& f) {
    const int32_t id = f.I32();
    if (id < 1) {
        const int32_t code = f.I32();
        LogPrintf(12, "GAMEPACKET_ADDPROJECTILE: Code=%d", code);
        return;
    }
    const uint8_t flags = f.U8();
    const uint8_t life = f.U8();
    // Braced initialisers are evaluated from left to right, so the reads follow the wire order. As
    // arguments of an ordinary function call they would have no fixed order.
    const double velocity[3] = {f.F32(), f.F32(), f.F32()};
    const double origin[3] = {f.F64(), f.F64(), f.F64()};
    // The value is dropped, but the read counts: a message that ends before it is marked cut and
    // spawns nothing.
    f.F64();  // not used
    LogPrintf(12, "GAMEPACKET_ADDPROJECTILE: ID=%d, Flags=%d, Life=%d", id, flags, life);
    if (f.cut || !World())
        return;
    SpawnRequest request;
    request.modelId = id;
    // The position and velocity come from local arrays, so they are valid during the spawn call
    // and not after this function returns.
    request.position = origin;
    request.velocity = velocity;
    request.options = flags;
    // The byte counts tenths: 25 gives a lifetime of 2.5, and the largest value, 255, gives 25.5.
    request.lifetime = float(life / 10.0);
    World()->SpawnProjectileModel(request);
}

// ---- Definitions: attributes, actions, knowledges ----------------------------------------------------------------

struct DefinitionFields {
    uint8_t a = 0;
    int32_t b = 0;
    uint16_t c = 0;
    int32_t d = 0;
    uint16_t e = 0;
    int32_t f = 0;
    int32_t g = 0;
    char description[256] = {};
};

// Reads 21 bytes of numbers and then the text, strictly in this order. It does not test for a cut
// message itself, so the caller must check in.cut before using the result.
void ReadDefinitionFields(Fields& in, DefinitionFields* out) {
    out->a = in.U8();
    out->b = in.I32();
    out->c = in.U16();
    out->d = in.I32();
    out->e = in.U16();
    out->f = in.I32();
    out->g = in.I32();
    in.Text(out->description, sizeof out->description);
}

// Reads definitions until the bytes end. Each is stored only once it was read whole, and those
// stored before a cut stay.
void DefineAttribs(Fields& f) {
    UIMgr* ui = TheUIMgr();
    while (f.Rem() >= 1) {
        const int32_t id = f.I32();
        const int32_t flags = f.I32();
        const char type = char(f.U8());
        char name[128];
        f.Text(name, sizeof name);
        if (f.cut)
            return;
        // Every entry carries its definition fields; a repeated id reads them and drops them, so the stream stays
        // aligned and the first definition is kept.
        auto fields = std::make_unique<DefinitionFields>();
        ReadDefinitionFields(f, fields.get());
        if (f.cut)
            return;
        AttributeEntry* entry = FindAttributeDefinition(ui, id);
        if (!entry && ui && ui->attributeDefinitions) {
            auto made = std::make_unique<AttributeEntry>();
            made->id = id;
            made->flags = flags;
            made->type = type;
            std::snprintf(made->name, sizeof made->name, "%s", name);
            AttributeDef& def = made->definition;
            def.a = fields->a, def.b = fields->b, def.c = fields->c, def.d = fields->d, def.e = fields->e;
            def.f = fields->f, def.g = fields->g;
            def.description = fields->description;
            // The list takes ownership only when the add succeeds, and release() must come after
            // that. If the add fails, the unique_ptr frees the entry and entry stays null, so
            // nothing below touches it.
            if (V3D_KeyListAddTail(ui->attributeDefinitions, id, 0, made.get())) {
                entry = made.release();
                if ((type == 'S' || type == 'M') && InWorld() && W().refreshSkills)
                    W().refreshSkills();
                if (type == 'F' && id >= 134 && W().factionDefined)
                    W().factionDefined(id);
            }
        }
        LogPrintf(12, "GAMEPACKET_DEFINEATTRIBS: id=%d, Flags=%d, Type=%c, Name='%s'", id, flags, type ? type : ' ',
                  name);
        // Ranges are parsed from the stored description, not from the one just read, and only
        // while the entry has none. A repeated id can therefore fill in missing ranges but does
        // not replace parsed ones.
        if (entry && (flags & 0x2) && entry->desc.ranges.empty())
            AttributeDesc::ParseRanges(entry->definition.description.c_str(), &entry->desc);
    }
}

// Parameter flags of an action definition.
constexpr int32_t kToggleable = 1 << 2;
constexpr int32_t kOnActionBars = 1 << 15;
constexpr int32_t kPrepared = 1 << 17;
// Two bits, 4 and 11. Either one is enough to hide the action, because the test is for any bit in
// common.
constexpr int32_t kHiddenFromActions = 0x810;
// The acquired texts of the Message Window (built-in system texts) and their colours.
constexpr int32_t kAbilityText = 4, kMutationText = 5, kKnowledgeText = 6;
constexpr int32_t kAbilityColour = 231, kMutationColour = 232, kKnowledgeColour = 235;
constexpr uint32_t kAcquiredStyle = 5;

// Puts the name into the system text and shows the line. The UI manager must not be null.
void ShowAcquired(UIMgr* ui, int32_t text, const char* name, int32_t colour) {
    char line[512];
    ui->SystemStringText(text, name, line, sizeof line);
    ui->ShowMessage(0, kAcquiredStyle, line, colour);
}

// A message holds one action. For a known id the rest is left unread and the first definition
// stands, so a repeat changes neither the action nor the windows.
void DefineAction(Fields& f) {
    UIMgr* ui = TheUIMgr();
    const int32_t id = f.I32();
    if (f.cut)
        return;
    if (FindKnownAction(ui, uint32_t(id))) {
        LogPrintf(12, "GAMEPACKET_DEFINEACTION: id=%d", id);
        return;
    }
    char name[128], description[256];
    f.Text(name, sizeof name);
    f.Text(description, sizeof description);
    const int32_t time = f.I32();
    const uint32_t reuse = f.U32();
    const int32_t icon = f.I32();
    const int32_t effect = f.I32();
    const int32_t channel = f.I32();
    const int32_t value = f.I32();
    const int32_t params = f.I32();
    const char type = char(f.U8());
    const uint8_t actionType = f.U8();
    // The last field is optional and becomes 0 when fewer than four bytes are left.
    const int32_t extra = f.Rem() >= 4 ? f.I32() : 0;
    if (f.cut)
        return;
    if (params & kToggleable)
        LogPrintf(12, "TOGGLEABLE:");
    if (params & kPrepared)
        LogPrintf(12, "PREPARED:");
    LogPrintf(12,
              "GAMEPACKET_DEFINEACTION: id=%d, Name='%s', Time=%d, Icon=%d, FX=%d, Channel=%d, ParamFlags=%d, "
              "Type=%c, ActionType=%d",
              id, name, time, icon, effect, channel, params, type ? type : ' ', actionType);
    KnownAction* action = AddKnownAction(ui, uint32_t(id), nullptr, name, description);
    if (!action)
        return;
    action->typeLetter = type;
    action->category = actionType;
    action->flags = uint32_t(params);
    // Two wire values fill two fields each: the icon number is also the display value, and the
    // value is also the item action type. DoAction and ActionStatus later hand the display value
    // to the hook that enables the action.
    action->displayValue = uint32_t(icon);
    action->itemActionType = uint32_t(value);
    action->icon = icon;
    action->effect = effect;
    action->channel = channel;
    action->value = value;
    action->extra = extra;
    action->useTime = time;
    // Both reuse times start equal, the current one and its base.
    action->reuseTime = action->baseReuseTime = double(reuse);
    // A hidden action is recorded before this point, so it can be looked up by id, but it reaches
    // no window and gives no acquired line.
    if (params & kHiddenFromActions)
        return;
    if (W().addAction)
        W().addAction(*action);
    if (params & kOnActionBars) {
        if (!InWorld())
            return;
        if (W().barsAddAction)
            W().barsAddAction(*action);
    }
    // Outside the world an action is only recorded and listed. The bars and the acquired line are
    // for actions gained while playing.
    if (!InWorld())
        return;
    if (type == 'A')
        ShowAcquired(ui, kAbilityText, name, kAbilityColour);
    else if (type == 'M')
        ShowAcquired(ui, kMutationText, name, kMutationColour);
}

void AddKnowledge(Fields& f) {
    UIMgr* ui = TheUIMgr();
    const int32_t id = f.I32();
    char name[128], description[256];
    f.Text(name, sizeof name);
    f.Text(description, sizeof description);
    const int32_t value = f.I32();
    if (f.cut)
        return;
    LogPrintf(12, "GAMEPACKET_ADDKNOWLEDGE: id=%d, Name='%s'", id, name);
    // A known id keeps its first record and does not call the hook again, but the acquired line
    // below is shown for repeats too.
    if (!FindKnowledge(ui, id) && ui && ui->knowledgeDefinitions) {
        auto record = std::make_unique<KnowledgeRecord>();
        record->id = id;
        record->value = value;
        std::snprintf(record->name, sizeof record->name, "%s", name);
        std::snprintf(record->description, sizeof record->description, "%s", description);
        if (V3D_KeyListAddTail(ui->knowledgeDefinitions, id, 0, record.get())) {
            // Once the list has accepted the record it belongs to the list, and DelKnowledge is
            // what deletes it later.
            record.release();
            if (W().addKnowledge)
                W().addKnowledge(id, name, description);
        }
    }
    if (InWorld() && ui)
        ShowAcquired(ui, kKnowledgeText, name, kKnowledgeColour);
}

// The window is told first, while the record still exists. The record is then taken off the list
// before it is deleted, so the list never points to freed memory.
void DelKnowledge(Fields& f) {
    const int32_t id = f.I32();
    if (f.cut)
        return;
    LogPrintf(12, "GAMEPACKET_DELKNOWLEDGE: id=%d", id);
    if (W().removeKnowledge)
        W().removeKnowledge(id);
    UIMgr* ui = TheUIMgr();
    if (KnowledgeRecord* record = FindKnowledge(ui, id)) {
        V3D_KeyListRemoveData(ui->knowledgeDefinitions, record);
        delete record;
    }
}

// ---- Actions: results, status, removal ---------------------------------------------------------------------------

// A refused action's reason: system string 195 - result (196 for 0, and so for -1).
constexpr int32_t kRefusalBase = 195, kRefusalZero = 196;
// By the rule above, -6 gives system string 201, -23 gives 218, -25 gives 220 and -28 gives 223.
constexpr int32_t kRefusalNamed = -23, kRefusalAttributeA = -25, kRefusalAttributeB = -28, kRefusalLow = -6;
constexpr int32_t kColourLowHealth = 25, kColourLowEnergy = 19;

// A result of 1 or more means accepted and may be followed by a ready time. Anything lower is a
// refusal, which may be followed by a kind byte with an attribute number (0) or a name (1).
// Acceptance only sets the timer and state; a refusal also prints its reason and takes back what
// starting the action set up.
void DoAction(Fields& f) {
    UIMgr* ui = TheUIMgr();
    const int32_t id = f.I32();
    const int32_t result = f.I32();
    if (f.cut)
        return;
    int detailKind = -1;
    int32_t attribute = 0;
    char detailName[64] = {};
    if (result >= 1) {
        if (f.Rem() >= 1) {
            const double ready = f.F64();
            if (!f.cut) {
                SetActionTimer(ui, uint32_t(id), ready);
                // A ready time of exactly 0 gives state 2, any other gives state 1.
                if (W().setActionState)
                    W().setActionState(uint32_t(id), ready == 0 ? 2 : 1);
            }
        }
    } else if (f.Rem() >= 1) {
        detailKind = f.U8();
        if (detailKind == 0)
            attribute = f.I32();
        else if (detailKind == 1)
            f.Text(detailName, sizeof detailName);
    }
    LogPrintf(12, "GAMEPACKET_DOACTION: id=%d, result=%d", id, result);
    if (result >= 1)
        return;
    // In 32-bit wrapping arithmetic: a result far below any refusal names an unknown string, never overflows.
    const int32_t string = result == 0 ? kRefusalZero : int32_t(uint32_t(kRefusalBase) - uint32_t(result));
    int32_t colour = -1;
    const char* argument = nullptr;
    // The detail is used only where its kind fits the refusal code. Otherwise the argument stays
    // null and the colour stays -1, so a mismatched detail cannot end up in the wrong text.
    if (detailKind == 1 && result == kRefusalNamed)
        argument = detailName;
    else if (detailKind == 0 && (result == kRefusalAttributeA || result == kRefusalAttributeB))
        argument = AttributeDisplayName(ui, attribute);
    else if (detailKind == 0 && result == kRefusalLow && attribute == 12)
        colour = kColourLowHealth;
    else if (detailKind == 0 && result == kRefusalLow && attribute == 14)
        colour = kColourLowEnergy;
    SetActionTimer(ui, uint32_t(id), -1.0);
    if (ui) {
        char text[512];
        ui->SystemStringText(string, argument, text, sizeof text);
        ui->ChatSystemLine(text, colour);
    }
    // The action may be unknown here; it is still enabled by id, with a display value of 0.
    const KnownAction* action = FindKnownAction(ui, uint32_t(id));
    if (UiRequestLink().setActionEnabled)
        UiRequestLink().setActionEnabled(uint32_t(id), action ? action->displayValue : 0, true);
    if (W().barsResetAction)
        W().barsResetAction(uint32_t(id));
    if (W().cancelPendingAction)
        W().cancelPendingAction();
}

// The reuse time is a point on the action clock, not a length. At clock 100, a reuse time of 90
// enables the action at once; 130 with a time of 0 starts the cooldown and sets the timer to 0;
// 130 with any other time changes nothing.
void ActionStatus(Fields& f) {
    UIMgr* ui = TheUIMgr();
    const int32_t id = f.I32();
    const double time = f.F64();
    const double reuse = f.F64();
    if (f.cut)
        return;
    const double now = ActionClockNow();
    LogPrintf(12, "GAMEPACKET_ACTIONSTATUS: id=%d, Time=%6.3f, ReuseTime=%f, ServerTime=%f", id, time, reuse, now);
    if (now >= reuse) {
        const KnownAction* action = FindKnownAction(ui, uint32_t(id));
        if (UiRequestLink().setActionEnabled)
            UiRequestLink().setActionEnabled(uint32_t(id), action ? action->displayValue : 0, true);
    } else if (time == 0 && reuse > 0) {
        if (W().startActionCooldown)
            W().startActionCooldown(reuse, uint32_t(id));
        SetActionTimer(ui, uint32_t(id), 0);
    }
}

void DelAction(Fields& f) {
    const int32_t id = f.I32();
    if (f.cut)
        return;
    LogPrintf(12, "GAMEPACKET_DELACTION: id=%d", id);
    if (W().barsRemoveAction)
        W().barsRemoveAction(uint32_t(id));
    if (W().removeAction)
        W().removeAction(uint32_t(id));
    if (W().removeActionButtons)
        W().removeActionButtons(uint32_t(id));
}

// The result is only logged; nothing is changed here.
void SpendAp(Fields& f) {
    const int32_t result = f.I32();
    if (!f.cut)
        LogPrintf(12, "GAMEPACKET_SPENDAP: Result=%d", result);
}

// ---- Active effects ------------------------------------------------------------------------------------------------

void AddActiveEffect(Fields& f, const char* tag) {
    const int32_t id = f.I32();
    const double end = f.F64();
    const uint8_t count = f.Rem() >= 1 ? f.U8() : 0;
    if (f.cut)
        return;
    LogPrintf(12, "%s: id=%d, count=%d, Time=%g", tag, id, count, end);
    if (W().setActiveEffect)
        W().setActiveEffect(id, count, end);
}

void AddEffect(Fields& f) {
    AddActiveEffect(f, "GAMEPACKET_ADDACTIVEEFFECT");
}

void AltEffect(Fields& f) {
    AddActiveEffect(f, "GAMEPACKET_ALTACTIVEEFFECT");
}

void DelEffect(Fields& f) {
    const int32_t id = f.I32();
    if (f.cut)
        return;
    LogPrintf(12, "GAMEPACKET_DELACTIVEEFFECT: id=%d", id);
    if (W().removeActiveEffect)
        W().removeActiveEffect(id);
}

void DefineEffect(Fields& f) {
    EffectDefinition d;
    d.id = f.I32();
    d.icon = f.I32();
    d.flags = f.I32();
    char name[128], description[256] = {};
    f.Text(name, sizeof name);
    if (f.cut)
        return;
    // The level falls back to the effect's own id when the message does not carry one.
    d.level = d.id;
    if (f.Rem() >= 1) {
        f.Text(description, sizeof description);
        if (f.Rem() >= 8)
            d.duration = f.F64();
        if (f.Rem() >= 1) {
            d.level = f.I32();
            // All four slot numbers are read and logged, but only the first is kept.
            for (int i = 0; i < 4; ++i) {
                const int32_t slots = f.I32();
                if (f.cut)
                    break;
                LogPrintf(12, "BLOCK SLOTS for effect level:%d [%d: slot=%d]", d.level, i, slots);
                if (i == 0)
                    d.blockSlots = slots;
            }
        }
    }
    // A message may end between the optional parts (description, duration, level with its four
    // slot numbers) and keeps the defaults for the rest. One that ends inside a part, such as
    // after the level but before the slots, defines nothing.
    if (f.cut)
        return;
    d.name = name;
    d.description = description;
    LogPrintf(12, "GAMEPACKET_DEFINEEFFECT: id=%d, Name='%s', Icon=%d, Flags=%d, Level=%d, blockSlotBitField=%d", d.id,
              name, d.icon, d.flags, d.level, d.blockSlots);
    if (W().defineEffect)
        W().defineEffect(d);
}

void OfferEffect(Fields& f) {
    const int32_t effect = f.I32();
    const UID offerer = f.Uid();
    const double expiry = f.F64();
    char name[128] = {};
    const bool named = f.Rem() >= 1;
    if (named)
        f.Text(name, sizeof name);
    if (f.cut)
        return;
    // A name in the message wins, even an empty one. Only when none was sent is the offerer looked
    // up, first among characters and then among objects; if neither gives a name it stays empty.
    if (!named && World()) {
        // The offerer's own name, when it is in the world.
        const Actor* character = World()->FindCharacter(offerer);
        const WorldObject* object = character ? nullptr : World()->FindObject(offerer);
        const char* own = character ? character->GetName() : object ? object->name : nullptr;
        std::snprintf(name, sizeof name, "%s", own ? own : "");
    }
    if (W().showEffectOffer)
        W().showEffectOffer(offerer, effect, name, expiry);
}

// ---- Fatigue, respecs, augmentations ---------------------------------------------------------------------------

constexpr int32_t kFatigueText = 1070;

void FatigueRange(Fields& f) {
    const int32_t consumed = f.I32();
    const int32_t result = f.I32();
    const uint16_t fatigue = f.U16();
    if (f.cut)
        return;
    LogPrintf(12, "GAMEPACKET_GETFATIGUERANGE  result=%d nConsumedItem=%d  Fatigue=%d", result, consumed, fatigue);
    int32_t baseId = 0;
    const char* itemName = nullptr;
    // The answer counts only for the item now in the fatigue window: the low 16 bits of the
    // consumed item number must equal its base id, so 0x50012 matches base id 0x12. The hook fills
    // both variables, and the order of the tests keeps it from being called when unset.
    if (result < 1 || !W().fatigueItem || !W().fatigueItem(&baseId, &itemName) || baseId != (consumed & 0xFFFF))
        return;
    if (!itemName)
        itemName = "";
    char text[512];
    if (fatigue == 0) {
        std::snprintf(text, sizeof text, "The %s fatigue cannot be restored higher.", itemName);
    } else {
        // The resource text takes the fatigue and the item name.
        char number[16];
        std::snprintf(number, sizeof number, "%d", int(fatigue));
        const char* const arguments[2] = {number, itemName};
        FillTextFormat(UiShellCall::StringResource(kFatigueText), arguments, 2, text, sizeof text);
    }
    if (W().setFatigue)
        W().setFatigue(fatigue, fatigue != 0, text);
}

// Closing the error box ends the respec, so the window leaves its respec mode with its pending points reset.
void RespecErrorClosed(void*, Glyph*, uint32_t, intptr_t) {
    if (W().respecDone)
        W().respecDone();
}

// Used for failed previews and failed submits alike. A code without a text shows an empty message,
// so the box still appears and its closing still ends the respec.
void ShowRespecError(const char* title, int32_t code) {
    const char* text = W().respecErrorText ? W().respecErrorText(code) : nullptr;
    const ConfirmBinding binding{nullptr, RespecErrorClosed};
    ConfirmDialog(MB_OK, nullptr, title, text ? text : "", &binding, 0);
}

// A knowledge name line with its line break, or nothing for an unknown id.
constexpr int kRespecText = 8192;

// Kinds 1 and 3 answer a submit, kinds 0 and 2 a preview; other kinds are ignored. A successful
// submit ends the respec at once, while an error ends it when its box is closed. In a preview the
// count doubles as the error code when negative.
void Respec(Fields& f) {
    const uint8_t kind = f.U8();
    if (f.cut)
        return;
    if (kind == 1 || kind == 3) {
        const int32_t code = f.I32();
        const int32_t attributeError = f.I32();
        if (f.cut)
            return;
        if (code >= 0) {
            if (W().respecDone)
                W().respecDone();
            return;
        }
        LogPrintf(12, "GAMEPACKET_RESPEC SUBMIT ERROR Code:%d [AttrError %d]", code, attributeError);
        ShowRespecError("Respec Error!", code);
        return;
    }
    if (kind != 0 && kind != 2)
        return;
    const int32_t count = f.I32();
    const int32_t attributeError = f.I32();
    if (f.cut)
        return;
    if (count < 0) {
        LogPrintf(12, "GAMEPACKET_RESPEC PREVIEW ERROR Code:%d [AttrError %d]", count, attributeError);
        ShowRespecError("Respec Preview Error!", count);
        return;
    }
    LogPrintf(12, "GAMEPACKET_RESPEC PREVIEWING %d [AttrError %d]", count, attributeError);
    int32_t width = 0, height = 0;
    UiShellCall::ScreenSize(&width, &height);
    const V3DFONT* font = GlyphClass::GetDefaultFontFace();
    bool cut = false;
    // Only the ids shown are read, and never more than the bytes left hold.
    const int shown = std::min(RespecShownCount(count, height, font ? V3D_GetFontHeight(font) : 0, &cut), f.Rem() / 4);
    UIMgr* ui = TheUIMgr();
    // The names point into the knowledge records and are not copied, so the text must be built
    // before any record can be deleted. Unknown ids stay null and get no line.
    std::vector<const char*> names(size_t(std::max(shown, 0)), nullptr);
    for (int i = 0; i < shown; ++i) {
        const KnowledgeRecord* record = FindKnowledge(ui, f.I32());
        names[size_t(i)] = record ? record->name : nullptr;
    }
    std::unique_ptr<char[]> text(new char[kRespecText]);
    BuildRespecPreviewText(kind, names.data(), shown, cut, text.get(), kRespecText);
    if (W().showRespecConfirm)
        W().showRespecConfirm(text.get());
}

// A result of 1 or more is success and prints nothing. A result of 0 prints an empty line, and a
// negative one prints the text for its code, or an empty line if there is none.
void AugmentResult(Fields& f, bool clear) {
    const int32_t result = f.I32();
    if (f.cut || result >= 1)
        return;
    const char* text = "";
    if (result != 0) {
        const auto source = clear ? W().clearAugmentErrorText : W().augmentErrorText;
        text = source ? source(result) : nullptr;
        if (!text)
            text = "";
    }
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemLine(text, -1);
}

void Augment(Fields& f) {
    AugmentResult(f, false);
}

void ClearAugment(Fields& f) {
    AugmentResult(f, true);
}

// ---- The family's table -------------------------------------------------------------------------------------------

struct CombatRow {
    int number;
    void (*handler)(Fields& f);
};

// Each number appears once and maps to one handler. The order does not matter to the lookup, which
// scans from the start; a number not listed here is reported as not handled.
const CombatRow kRows[] = {
    {2015, CharAttribute}, {2042, WeaponSkills},  {2060, AddEffect},     {2061, DelEffect},     {2062, AltEffect},
    {2063, DefineEffect},  {2064, OfferEffect},   {2100, DefineAttribs}, {2104, UpdateResists}, {2105, SpendAp},
    {2106, DefineAction},  {2107, DoAction},      {2108, ActionStatus},  {2109, DelAction},     {2120, SetTargetChar},
    {2123, CombatResult},  {2124, AddProjectile}, {2146, AddKnowledge},  {2147, DelKnowledge},  {2315, FatigueRange},
    {2316, Respec},        {2410, Augment},       {2411, ClearAugment},
};

}  // namespace

// The height needed is (count + 6) lines plus 130. With 50 names, a font height of 10 and a screen
// of 600, t is 560 and 690 is needed, so (560 - 600 + 130) / 10 = 9 names are dropped, 41 are
// shown and cut is set. Without a font height all are shown.
int RespecShownCount(int count, int screenHeight, int fontHeight, bool* cut) {
    if (cut)
        *cut = false;
    if (count <= 0)
        return 0;
    if (fontHeight <= 0)
        return count;
    const long long t = (long long)fontHeight * (count + 6);
    if (screenHeight >= t + 130)
        return count;
    if (cut)
        *cut = true;
    const long long n = count - (t - screenHeight + 130) / fontHeight;
    // On a very small screen the sum goes below zero: 5 names at height 20 on a screen of 100 give
    // 5 - 12 = -7, which becomes 0.
    return int(std::clamp<long long>(n, 0, count));
}

// Kind 0 reads "full" and any other kind "minor". The heading appears only when names are shown,
// null names are passed over, and "..." marks a shortened list.
void BuildRespecPreviewText(int kind, const char* const* names, int shown, bool cut, char* out, int size) {
    if (!out || size <= 0)
        return;
    std::string text = "This is the final step for your ";
    text += kind == 0 ? "full" : "minor";
    text += " respec!\n";
    if (shown > 0)
        text += "The following knowledges will be disabled:\n";
    text += "\n";
    for (int i = 0; i < shown; ++i)
        if (names && names[i])
            text += std::string(names[i]) + "\n";
    if (cut)
        text += "...\n";
    text += "\nYou must type \"ACCEPT\" below to accept.\n";
    // The copy is cut to the buffer and always ended with a zero. The ACCEPT line comes last, so
    // it is the first thing lost if the buffer is too small.
    std::snprintf(out, size_t(size), "%s", text.c_str());
}

// Finds the row for the number and runs its handler on a reader made for this one message, so no
// cut state carries over to the next. A listed number returns true even without a buffer; false
// means the number belongs to another family.
bool HandleCombatMessage(int number, PacketBuffer* buffer, int dataVersion) {
    for (const CombatRow& row : kRows) {
        if (row.number != number)
            continue;
        if (buffer) {
            Fields f{buffer, dataVersion};
            row.handler(f);
        }
        return true;
    }
    return false;
}

// Without a manager the data version is 0, which makes CombatResult expect entries in the older
// form without the extra byte. The return value is dropped, so an unlisted number does nothing.
void CombatMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    HandleCombatMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
