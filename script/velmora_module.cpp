// The script module Velmora: identifiers, the world's entities and the local player, keyboard lighting, chat output,
// commands, the interface switches, the game clock and the waits of script threads.
#include <lua.hpp>

#include <cmath>
#include <cstdio>

#include "core/game_clock.h"
#include "core/link_table.h"
#include "math/vector.h"
#include "script/binding.h"
#include "script/math_local.h"
#include "script/script_mgr.h"
#include "script/script_modules.h"

namespace {

using script::Call;
using script::Candidate;
using script::ClassRecord;
using script::FlatName;
using script::MemberDef;
using script::Sig;
using script::TypeRecord;
using velmora::math::TVector3;

// ---- Types ------------------------------------------------------------------------------------------------------

// The module's type table, in its fixed order.
enum TypeIndex : uint8_t {
    // These values index ownTypes and types and are used in the signatures and class records, so a
    // new entry needs its row at the same place in ownTypes.
    kActor,
    kCharacter,
    kPlayer,
    kSceneInstance,
    kUid,
    kLightFX,
    // The two vector types have no class record in this module; they are listed so that results
    // and arguments can name them.
    kVector3d,
    kVector3f,
    // Sizes both type arrays, so it has to stay last.
    kTypeCount,
};

// A UID as scripts hold it: low, then high.
struct UidValue {
    uint32_t low = 0;
    uint32_t high = 0;
};

// What every entity object of a script holds: how to find the entity again. Actors, characters, the player and
// scene instances share the layout, so an object of a derived class serves a base-class function unchanged.
struct EntityRef {
    // The identifier is stored instead of a pointer, so an object kept by a script can outlive its
    // entity without dangling.
    UidValue uid;
    int32_t kind = kScriptCharacter;  // ScriptEntityKind
};

// Declared ahead because ownTypes takes their addresses, while the records need member tables that
// are built further down.
extern const ClassRecord kSceneInstanceClass;
extern const ClassRecord kActorClass;
extern const ClassRecord kCharacterClass;
extern const ClassRecord kPlayerClass;
extern const ClassRecord kUidClass;
extern const ClassRecord kLightFXClass;

// Further types allowed where an Actor is expected, ended by null. They run only from derived to
// base: a SceneInstance does not pass as an Actor.
const char* const kActorAccepts[] = {"_p_Player", "_p_Character", nullptr};
const char* const kCharacterAccepts[] = {"_p_Player", nullptr};
// Every derived type is named here directly, Player and Character included, not just the Actor one
// step down.
const char* const kSceneInstanceAccepts[] = {"_p_Actor", "_p_Player", "_p_Character", nullptr};

TypeRecord ownTypes[kTypeCount] = {
    {"_p_Actor", "Actor *", &kActorClass, kActorAccepts},
    {"_p_Character", "Character *", &kCharacterClass, kCharacterAccepts},
    {"_p_Player", "Player *", &kPlayerClass, nullptr},
    {"_p_SceneInstance", "SceneInstance *", &kSceneInstanceClass, kSceneInstanceAccepts},
    {"_p_UID", "UID *", &kUidClass, nullptr},
    {"_p_alienware__LightFX", "alienware::LightFX *", &kLightFXClass, nullptr},
    {"_p_velmora__math__TVector3Tdouble_t", "velmora::math::TVector3<double > *", nullptr, nullptr},
    {"_p_velmora__math__TVector3Tfloat_t", "velmora::math::TVector3<float > *", nullptr, nullptr},
};
TypeRecord* types[kTypeCount] = {};

// A number as a 32-bit half: truncated toward zero to a 64-bit integer whose low 32 bits are kept (so -1 and
// 4294967295 give the same bits). Values no 64-bit integer holds (and NaN) give 0 instead of undefined behaviour.
uint32_t Low32(double value) {
    // Written as a negated range so that NaN, which fails both comparisons, also ends up here. The
    // bound lies just below 2^63 (about 9.22e18), which keeps the cast below defined.
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    // The signed step comes first because casting a negative double to an unsigned type is
    // undefined. For example -2.9 becomes -2 and then 0xFFFFFFFE, or 4294967294.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// ---- UID --------------------------------------------------------------------------------------------------------

int NewUid(Call& call) {
    // Serves all three constructor signatures: a half without an argument stays 0, so UID(7) has
    // low 7 and high 0.
    UidValue uid;
    if (call.count >= 1)
        uid.low = Low32(call.num[0]);
    if (call.count >= 2)
        uid.high = Low32(call.num[1]);
    // The script owns the new object, which is why delete_UID may free it.
    script::PushOwned(call.L, call.Type(kUid), uid);
    return 1;
}

// Frees only what the script owns, once: a second delete, or a delete of a UID the module handed out as part of
// something else, changes nothing.
int DeleteUid(Call& call) {
    return script::math_module::DeleteObject(call);
}

// Both arguments are declared as Ref, so nil is refused before this runs and the pointers can be
// followed without a check. The other UID functions rely on their signatures in the same way.
int UidEq(Call& call) {
    const UidValue& a = *call.Obj<UidValue>(0);
    const UidValue& b = *call.Obj<UidValue>(1);
    script::PushBool(call.L, a.low == b.low && a.high == b.high);
    return 1;
}

int UidLt(Call& call) {
    const UidValue& a = *call.Obj<UidValue>(0);
    const UidValue& b = *call.Obj<UidValue>(1);
    // The high half decides and the low half only breaks a tie, both unsigned: (5, 1) comes before
    // (4, 2), and (1, 0) before (-1, 0).
    script::PushBool(call.L, a.high != b.high ? a.high < b.high : a.low < b.low);
    return 1;
}

int UidSet(Call& call) {
    UidValue& uid = *call.Obj<UidValue>(0);
    // Slot 0 is the UID itself, so the numbers begin at slot 1. The object is changed in place,
    // and every script variable that holds it sees the new value.
    uid.low = Low32(call.num[1]);
    uid.high = Low32(call.num[2]);
    return 0;
}

int UidGetLow(Call& call) {
    // A Lua number is a double and holds any 32-bit value exactly, so 4294967295 comes out
    // unsigned and unrounded.
    script::PushNumber(call.L, call.Obj<UidValue>(0)->low);
    return 1;
}

int UidGetHigh(Call& call) {
    script::PushNumber(call.L, call.Obj<UidValue>(0)->high);
    return 1;
}

int UidIsNull(Call& call) {
    const UidValue& uid = *call.Obj<UidValue>(0);
    script::PushBool(call.L, uid.low == 0 && uid.high == 0);
    return 1;
}

int UidToString(Call& call) {
    const UidValue& uid = *call.Obj<UidValue>(0);
    char text[40];
    // High comes first and nothing separates the halves: UID(42, 1) prints as UID[0x10x2a]. The
    // longest text has 25 characters, well inside the buffer.
    std::snprintf(text, sizeof text, "UID[0x%x0x%x]", uid.high, uid.low);
    script::PushText(call.L, text);
    return 1;
}

// ---- Entities -----------------------------------------------------------------------------------------------------

void* FindEntity(const EntityRef& ref) {
    // Gives null when no lookup is connected or there is no world. An unset worldExists counts as
    // a world being there, and the player is exempt from that check.
    const ScriptWorldTable& world = ScriptWorld();
    if (!world.find || (world.worldExists && !world.worldExists() && ref.kind != kScriptPlayer))
        return nullptr;
    return world.find(ref.kind, ref.uid.low, ref.uid.high);
}

// The entity of argument 1 as it is now; an entity that left the world raises instead of being touched.
void* LiveEntity(Call& call) {
    // Looked up on every call, since the entity may have gone since the script got its object. The
    // pointer is good for the current call only and must not be stored.
    void* entity = FindEntity(*call.Obj<EntityRef>(0));
    if (!entity || !ScriptWorld().pose) {
        lua_pushstring(call.L, "entity no longer exists");
        // lua_error does not return, so callers get a non-null entity and need no check of their
        // own. The pose entry is required here even for the setters.
        lua_error(call.L);
    }
    return entity;
}

ScriptEntityPose PoseOf(Call& call) {
    ScriptEntityPose pose;
    // LiveEntity runs before the call is made and raises when the pose entry is unset, so a null
    // entry is not called.
    ScriptWorld().pose(LiveEntity(call), &pose);
    return pose;
}

void PushEntity(lua_State* L, TypeRecord* type, int32_t kind, UidValue uid) {
    // Only the identifier and the kind go into the script's object. The caller picks the type,
    // which decides the methods the script sees.
    script::PushOwned(L, type, EntityRef{uid, kind});
}

// The entity's identifier, as a copy: the world keys its entities by it, so a script never renames one.
int GetUid(Call& call) {
    // The numbers come from the live pose, not from the EntityRef, so this raises for an entity
    // that has gone.
    const ScriptEntityPose pose = PoseOf(call);
    script::PushOwned(call.L, call.Type(kUid), UidValue{pose.low, pose.high});
    return 1;
}

int GetHeading(Call& call) {
    // The raw heading in tenths of a degree, without the quarter turn that CharacterForward takes
    // off.
    script::PushNumber(call.L, PoseOf(call).heading);
    return 1;
}

int GetPitch(Call& call) {
    script::PushNumber(call.L, PoseOf(call).pitch);
    return 1;
}

int GetBank(Call& call) {
    script::PushNumber(call.L, PoseOf(call).bank);
    return 1;
}

int SetHeading(Call& call) {
    // The entity is checked first: a lost one raises even when setAngle is unset, while an unset
    // setAngle on its own makes the call do nothing.
    void* entity = LiveEntity(call);
    if (ScriptWorld().setAngle)
        ScriptWorld().setAngle(entity, false, static_cast<float>(call.num[1]));
    return 0;
}

int SetPitch(Call& call) {
    void* entity = LiveEntity(call);
    if (ScriptWorld().setAngle)
        ScriptWorld().setAngle(entity, true, static_cast<float>(call.num[1]));
    return 0;
}

int Pos(Call& call) {
    const ScriptEntityPose pose = PoseOf(call);
    // The script gets its own copy, so changing the vector does not move the entity.
    script::PushOwned(call.L, call.Type(kVector3d), TVector3<double>(pose.pos[0], pose.pos[1], pose.pos[2]));
    return 1;
}

// Angles are kept in tenths of a degree: 900 * 0.1 * 0.017453292 is about 1.5708, a quarter turn
// in radians.
constexpr double kTenthsToRadians = 0.1 * 0.017453292;

// Turns the two angles into a unit vector: the pitch sets z and shrinks the horizontal part by its
// cosine. Heading 900 and pitch 0 give about (0, 1, 0); a pitch of 300 gives z = 0.5. The sums run
// in double and only the result is narrowed to float.
int PushForward(Call& call, double heading, double pitch) {
    const double h = heading * kTenthsToRadians;
    const double p = pitch * kTenthsToRadians;
    const TVector3<float> forward(float(std::cos(p) * std::cos(h)), float(std::cos(p) * std::sin(h)),
                                  float(std::sin(p)));
    script::PushOwned(call.L, call.Type(kVector3f), forward);
    return 1;
}

int SceneForward(Call& call) {
    const ScriptEntityPose pose = PoseOf(call);
    return PushForward(call, pose.heading, pose.pitch);
}

// A character's model faces a quarter turn off its heading.
int CharacterForward(Call& call) {
    const ScriptEntityPose pose = PoseOf(call);
    // fmod keeps the sign of its first operand, so a heading below 900 comes out negative and is
    // shifted up by a full turn. Heading 450 gives -450, then 3150; heading 900 gives 0.
    double heading = std::fmod(double(pose.heading) - 900.0, 3600.0);
    if (heading < 0)
        heading += 3600.0;
    return PushForward(call, heading, pose.pitch);
}

// The player lives until shutdown: its calls go to the live one, whatever object of it the script holds.
int PlayerDisableInput(Call& call) {
    // The object passed by the script is not used beyond the argument check. Without a player the
    // call quietly does nothing, unlike the entity calls, which raise.
    void* player = ScriptPlayer().instance ? ScriptPlayer().instance() : nullptr;
    if (player && ScriptPlayer().disableInput)
        ScriptPlayer().disableInput(player, call.num[1] != 0);
    return 0;
}

int PlayerMoveToLocation(Call& call) {
    // Slot 0 is the player, so the vector sits in slot 1. As a Ref it cannot be nil.
    const auto& target = *call.Obj<TVector3<double>>(1);
    const double point[3] = {target.x, target.y, target.z};
    // The target goes to the world's moveTo without a player pointer, so this entry acts on the
    // local player by itself.
    if (ScriptWorld().moveTo)
        ScriptWorld().moveTo(point);
    return 0;
}

// Nil until a player exists, so scripts can test for it.
int ThePlayer(Call& call) {
    void* player = ScriptPlayer().instance ? ScriptPlayer().instance() : nullptr;
    if (!player) {
        lua_pushnil(call.L);
        return 1;
    }
    // The UID stays zero because the kind alone marks the player, and it also lets FindEntity pass
    // over the world check. Each call pushes a new object.
    PushEntity(call.L, call.Type(kPlayer), kScriptPlayer, {});
    return 1;
}

// Kind 0 searches the characters and 1 the objects (the numbers, not the constants' names, decide); a null UID
// finds no character.
void* Lookup(double kindNumber, const UidValue& uid, int32_t* kind) {
    // The fraction is dropped, so 0.7 still means kind 0. NaN differs from both numbers and finds
    // nothing.
    const double truncated = std::trunc(kindNumber);
    if (truncated != 0 && truncated != 1)
        return nullptr;
    *kind = truncated == 0 ? kScriptCharacter : kScriptObject;
    // Only characters are refused a null UID; for objects it goes on to the world's lookup.
    if (*kind == kScriptCharacter && uid.low == 0 && uid.high == 0)
        return nullptr;
    return FindEntity(EntityRef{uid, *kind});
}

int GetSceneInstance(Call& call) {
    // The signature puts the kind in slot 0 and the UID in slot 1. The UID is copied because it is
    // stored in the new object, which must not depend on the script's UID staying alive.
    const UidValue uid = *call.Obj<UidValue>(1);
    int32_t kind = 0;
    // The pointer found only proves that the entity exists now; it is dropped, and later calls
    // search again.
    if (!Lookup(call.num[0], uid, &kind)) {
        lua_pushnil(call.L);
        return 1;
    }
    // The type is SceneInstance even for a character, so the script gets the plain
    // GetForwardVector and none of the functions that need a Character.
    PushEntity(call.L, call.Type(kSceneInstance), kind, uid);
    return 1;
}

int GetPositionForUID(Call& call) {
    int32_t kind = 0;
    ScriptEntityPose pose;
    // When nothing is found, the pose keeps its initial values and the script gets the origin.
    // Nothing tells that apart from an entity standing there, so a script that must know has to
    // ask GetSceneInstance.
    if (void* entity = Lookup(call.num[0], *call.Obj<UidValue>(1), &kind); entity && ScriptWorld().pose)
        ScriptWorld().pose(entity, &pose);
    script::PushOwned(call.L, call.Type(kVector3d), TVector3<double>(pose.pos[0], pose.pos[1], pose.pos[2]));
    return 1;
}

// ---- Lighting ---------------------------------------------------------------------------------------------------

int TheLight(Call& call) {
    void* light = ScriptLight().instance ? ScriptLight().instance() : nullptr;
    // Pushed as a view and not as an owned copy like the UIDs, since the light belongs to the side
    // that filled the table.
    script::PushView(call.L, call.Type(kLightFX), light, 0);
    return 1;
}

// The light is optional to the overload test but must be a live one to be called: nil is refused here.
int StartLightAction(Call& call) {
    void* light = call.obj[0];
    if (!light)
        script::RaiseArgument(call.L, 1);
    // The count includes the light, so five arguments mean that the second colour was given; the
    // shorter overload leaves it 0.
    const uint32_t colour2 = call.count >= 5 ? Low32(call.num[4]) : 0;
    uint32_t result = 0;
    // The kind goes through Low32 as well, so a negative number keeps its sign after the cast and
    // a fraction is cut off: 2.9 becomes 2. The seconds stay a double.
    if (ScriptLight().startLightAction)
        result = ScriptLight().startLightAction(light, static_cast<int32_t>(Low32(call.num[1])), call.num[2],
                                                Low32(call.num[3]), colour2);
    // Without a connected entry the script gets 0. A real result is pushed unsigned, so 0xFFFFFFFE
    // reads as 4294967294.
    script::PushNumber(call.L, result);
    return 1;
}

// ---- Host, chat, interface and clock ------------------------------------------------------------------------------

int Dprintf(Call& call) {
    // The text is posted as an event for the listeners; nothing is printed here.
    ScriptEventListener::Post(ScriptEvent::kPrint, call.Obj<const char>(0));
    return 0;
}

int PostCommand(Call& call) {
    // The same path as dprintf with another event kind, so a command runs only if a listener acts
    // on it.
    ScriptEventListener::Post(ScriptEvent::kCommand, call.Obj<const char>(0));
    return 0;
}

int SetGUIVisible(Call& call) {
    // Booleans arrive in the number slots, hence the comparison with 0. The call has no effect
    // while the interface is not connected.
    if (ScriptWorld().setGuiVisible)
        ScriptWorld().setGuiVisible(call.num[0] != 0);
    return 0;
}

int ShowInfo(Call& call) {
    if (ScriptWorld().showInfo)
        ScriptWorld().showInfo(call.num[0] != 0);
    return 0;
}

int GetAbsoluteTime(Call& call) {
    // The clock is fetched on every call, so the module keeps no pointer to an object that can be
    // deleted.
    lua_pushnumber(call.L, GameClock::Instance()->GetAbsoluteTime());
    return 1;
}

int GetDeltaTime(Call& call) {
    lua_pushnumber(call.L, GameClock::Instance()->GetFrameDelta());
    return 1;
}

// The thread that waits is the one whose coroutine calls: the global `this` names only the newest thread. Called
// from any other state (the main state, a coroutine the script made itself) no thread changes and the call fails
// as a yield from there would.
ScriptThread* CallingThread(lua_State* L) {
    ScriptMgr* host = ScriptMgr::Existing();
    // A missing host is treated like a state that belongs to no thread; both end in the error
    // below.
    ScriptThread* thread = host ? host->FindThreadByState(L) : nullptr;
    if (!thread) {
        lua_pushstring(L, "attempt to yield across metamethod/C-call boundary");
        // Does not return, so the wait functions can use the result without a null check.
        lua_error(L);
    }
    return thread;
}

int WaitMilliseconds(Call& call) {
    // The result is handed on untouched, because in Lua a C function yields through its return
    // value; pushing or returning anything else here would break the wait.
    return CallingThread(call.L)->WaitMilliseconds(call.num[0]);
}

int WaitSeconds(Call& call) {
    return CallingThread(call.L)->WaitSeconds(call.num[0]);
}

// ---- Tables -------------------------------------------------------------------------------------------------------

template <size_t K>
constexpr MemberDef M(const char* name, const Candidate (&candidates)[K], FlatName flat = FlatName::kMember) {
    // K is taken from the array, so the count cannot drift from the table. More than one candidate
    // marks the member as overloaded; a failed match then reports "No matching function for
    // overloaded" instead of naming one argument.
    return MemberDef{name, flat, candidates, static_cast<uint8_t>(K), K > 1};
}

using script::Bool;
using script::Num;
using script::Opt;
using script::Ptr;
using script::Ref;
using script::Str;

// A signature lists the typed arguments and then how many plain numbers follow. These three accept
// none, one or two numbers, and a third fits no row.
constexpr Candidate kNewUid[] = {
    {Sig({}), NewUid},
    {Sig({}, 1), NewUid},
    {Sig({}, 2), NewUid},
};
constexpr Candidate kDeleteUid[] = {{Sig({Ptr(kUid)}), DeleteUid}};
constexpr Candidate kUidEq[] = {{Sig({Ref(kUid), Ref(kUid)}), UidEq}};
constexpr Candidate kUidLt[] = {{Sig({Ref(kUid), Ref(kUid)}), UidLt}};
// One UID and then two numbers, which is why UidSet reads slots 1 and 2.
constexpr Candidate kUidSet[] = {{Sig({Ptr(kUid)}, 2), UidSet}};
constexpr Candidate kUidLow[] = {{Sig({Ptr(kUid)}), UidGetLow}};
constexpr Candidate kUidHigh[] = {{Sig({Ptr(kUid)}), UidGetHigh}};
constexpr Candidate kUidIsNull[] = {{Sig({Ptr(kUid)}), UidIsNull}};
constexpr Candidate kUidToString[] = {{Sig({Ptr(kUid)}), UidToString}};

// The flat name kind shapes the module-level name: kNew gives new_UID, kDelete gives delete_UID,
// and a plain member gets the class name in front, so __lt becomes UID___lt.
constexpr MemberDef kUidMembers[] = {
    M("UID", kNewUid, FlatName::kNew),
    M("UID", kDeleteUid, FlatName::kDelete),
    M("__eq", kUidEq),
    M("__lt", kUidLt),
    M("Set", kUidSet),
    M("GetLowID", kUidLow),
    M("GetHighID", kUidHigh),
    M("IsNull", kUidIsNull),
    M("__tostring", kUidToString),
};

// Asking for a SceneInstance also admits actors, characters and the player through
// kSceneInstanceAccepts, so one function serves them all.
constexpr Candidate kGetUid[] = {{Sig({Ptr(kSceneInstance)}), GetUid}};
constexpr Candidate kGetHeading[] = {{Sig({Ptr(kSceneInstance)}), GetHeading}};
constexpr Candidate kGetPitch[] = {{Sig({Ptr(kSceneInstance)}), GetPitch}};
constexpr Candidate kGetBank[] = {{Sig({Ptr(kSceneInstance)}), GetBank}};
constexpr Candidate kSetHeading[] = {{Sig({Ptr(kSceneInstance)}, 1), SetHeading}};
constexpr Candidate kSetPitch[] = {{Sig({Ptr(kSceneInstance)}, 1), SetPitch}};
constexpr Candidate kPos[] = {{Sig({Ptr(kSceneInstance)}), Pos}};
constexpr Candidate kSceneForward[] = {{Sig({Ptr(kSceneInstance)}), SceneForward}};
// Needs a Character or the Player; a SceneInstance object is refused even when the entity behind
// it is a character.
constexpr Candidate kCharacterForward[] = {{Sig({Ptr(kCharacter)}), CharacterForward}};
constexpr Candidate kDisableInput[] = {{Sig({Ptr(kPlayer), Bool()}), PlayerDisableInput}};
constexpr Candidate kMoveToLocation[] = {{Sig({Ptr(kPlayer), Ref(kVector3d)}), PlayerMoveToLocation}};

constexpr MemberDef kSceneInstanceMembers[] = {
    M("GetUID", kGetUid),         M("GetHeading", kGetHeading), M("GetPitch", kGetPitch),
    M("GetBank", kGetBank),       M("SetHeading", kSetHeading), M("SetPitch", kSetPitch),
    M("Pos", kPos),               M("GetForwardVector", kSceneForward),
};
// The same method name as in the base, so characters and the player get the turned vector by
// method call, while SceneInstance_GetForwardVector still reaches the plain one.
constexpr MemberDef kCharacterMembers[] = {M("GetForwardVector", kCharacterForward)};
constexpr MemberDef kPlayerMembers[] = {M("DisableInput", kDisableInput), M("MoveToLocation", kMoveToLocation)};

// The light, then kind, seconds and colour, with the second colour as a fourth number. Opt lets
// nil through the overload test, so StartLightAction has to check for it.
constexpr Candidate kStartLightAction[] = {
    {Sig({Opt(kLightFX)}, 3), StartLightAction},
    {Sig({Opt(kLightFX)}, 4), StartLightAction},
};
constexpr MemberDef kLightFXMembers[] = {M("StartLightAction", kStartLightAction)};

// Each list names only the direct base and ends with null. The chain runs from Player through
// Character and Actor to SceneInstance.
const ClassRecord* const kSceneInstanceBases[] = {&kSceneInstanceClass, nullptr};
const ClassRecord* const kActorBases[] = {&kActorClass, nullptr};
const ClassRecord* const kCharacterBases[] = {&kCharacterClass, nullptr};

const ClassRecord kSceneInstanceClass = {"SceneInstance", kSceneInstance, kSceneInstanceMembers,
                                         std::size(kSceneInstanceMembers), nullptr};
// Adds no members of its own; it is the link that passes the SceneInstance methods on to
// characters.
const ClassRecord kActorClass = {"Actor", kActor, nullptr, 0, kSceneInstanceBases};
const ClassRecord kCharacterClass = {"Character", kCharacter, kCharacterMembers, std::size(kCharacterMembers),
                                     kActorBases};
const ClassRecord kPlayerClass = {"Player", kPlayer, kPlayerMembers, std::size(kPlayerMembers), kCharacterBases};
const ClassRecord kUidClass = {"UID", kUid, kUidMembers, std::size(kUidMembers), nullptr};
const ClassRecord kLightFXClass = {"LightFX", kLightFX, kLightFXMembers, std::size(kLightFXMembers), nullptr};

// The classes in type-table order.
const ClassRecord* const kClasses[] = {&kActorClass,         &kCharacterClass, &kPlayerClass,
                                       &kSceneInstanceClass, &kUidClass,       &kLightFXClass};

constexpr Candidate kDprintf[] = {{Sig({Str()}), Dprintf}};
constexpr Candidate kPostCommand[] = {{Sig({Str()}), PostCommand}};
// Bool takes only true or false, so SetGUIVisible(0) raises an argument error.
constexpr Candidate kSetGUIVisible[] = {{Sig({Bool()}), SetGUIVisible}};
constexpr Candidate kShowInfo[] = {{Sig({Bool()}), ShowInfo}};
constexpr Candidate kGetAbsoluteTime[] = {{Sig({}), GetAbsoluteTime}};
constexpr Candidate kGetDeltaTime[] = {{Sig({}), GetDeltaTime}};
constexpr Candidate kWaitMilliseconds[] = {{Sig({}, 1), WaitMilliseconds}};
constexpr Candidate kWaitSeconds[] = {{Sig({}, 1), WaitSeconds}};
constexpr Candidate kThePlayer[] = {{Sig({}), ThePlayer}};
constexpr Candidate kTheLight[] = {{Sig({}), TheLight}};
// The order of the arguments here fixes the slots that GetSceneInstance and GetPositionForUID
// read: the number in 0, the UID in 1.
constexpr Candidate kGetSceneInstance[] = {{Sig({Num(), Ref(kUid)}), GetSceneInstance}};
constexpr Candidate kGetPositionForUID[] = {{Sig({Num(), Ref(kUid)}), GetPositionForUID}};

// kFree keeps the name as written, so these are called as Velmora.ThePlayer() and so on, without a
// class in front.
constexpr MemberDef kFunctions[] = {
    M("ThePlayer", kThePlayer, FlatName::kFree),
    M("GetSceneInstance", kGetSceneInstance, FlatName::kFree),
    M("GetPositionForUID", kGetPositionForUID, FlatName::kFree),
    M("TheLight", kTheLight, FlatName::kFree),
    M("dprintf", kDprintf, FlatName::kFree),
    M("PostCommand", kPostCommand, FlatName::kFree),
    M("SetGUIVisible", kSetGUIVisible, FlatName::kFree),
    M("ShowInfo", kShowInfo, FlatName::kFree),
    M("GetAbsoluteTime", kGetAbsoluteTime, FlatName::kFree),
    M("GetDeltaTime", kGetDeltaTime, FlatName::kFree),
    M("WaitMilliseconds", kWaitMilliseconds, FlatName::kFree),
    M("WaitSeconds", kWaitSeconds, FlatName::kFree),
};

// Lookup goes by the number: 0 searches the characters, although the constant with that value is
// UID_OBJECT. Off to Constant are the kinds for StartLightAction, so Constant arrives there as 3.
const script::ConstantDef kConstants[] = {
    {"UID_OBJECT", 0}, {"UID_CHARACTER", 1}, {"NUM_UIDTYPES", 2}, {"Off", 0},
    {"Pulse", 1},      {"Morph", 2},         {"Constant", 3},
};

// The fields are filled by position, with each table next to its length; the lengths come from the
// arrays, so a new row needs no change here.
script::ModuleDef velmoraModule = {
    "Velmora", ownTypes,   types, kTypeCount, kClasses, std::size(kClasses), kFunctions, std::size(kFunctions),
    nullptr,   0,          kConstants,        std::size(kConstants),
};

}  // namespace

// A static inside the function is built on first use, so the table can be filled before the module
// is opened, whatever the order of static initialisation. The reference is writable: the game side
// assigns the entries.
ScriptPlayerTable& ScriptPlayer() {
    static ScriptPlayerTable table;
    return table;
}

ScriptWorldTable& ScriptWorld() {
    static ScriptWorldTable table;
    return table;
}

ScriptLightTable& ScriptLight() {
    static ScriptLightTable table;
    return table;
}

// Lua's naming rule for the function that opens a module; the result goes back to Lua as the
// number of values pushed.
int luaopen_Velmora(lua_State* L) {
    return script::OpenModule(L, velmoraModule);
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kScriptPlayerNames[] = {"ScriptPlayer.instance", "ScriptPlayer.disableInput"};
// These are the world entries the functions above use. Each is tested before use, so one still
// unset makes a call do nothing, give nil or the origin, or raise an error.
const char* const kScriptWorldNames[] = {
    "ScriptWorld.worldExists", "ScriptWorld.find",          "ScriptWorld.pose",     "ScriptWorld.setAngle",
    "ScriptWorld.moveTo",      "ScriptWorld.setGuiVisible", "ScriptWorld.showInfo",
};
const char* const kScriptLightNames[] = {"ScriptLight.instance", "ScriptLight.startLightAction"};

}  // namespace

int ScriptPlayerMissing(const char** names, int capacity) {
    // The running count goes into each call and comes back updated, so the three tables share one
    // list and one capacity. The result covers the player, the world and the light, not just the
    // player.
    int count = 0;
    count = linktable::Missing(ScriptPlayer(), kScriptPlayerNames, names, capacity, count);
    count = linktable::Missing(ScriptWorld(), kScriptWorldNames, names, capacity, count);
    count = linktable::Missing(ScriptLight(), kScriptLightNames, names, capacity, count);
    return count;
}
