// The owned-companion list: reading message 2177, the active-companion queries, the garage rules and the requests.
#include "game/player/companions/pnpc_mgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/entities/object_model.h"
#include "game/entities/scene_instance.h"
#include "game/player/companions/companion_links.h"
#include "game/world/resource.h"
#include "net/packet_buffer.h"

namespace {

// uid (8), x y z (24), actor definition (4), kind (1), flags (1): the least a record takes on the wire.
constexpr int kMinRecordBytes = 38;
// The stances in which the player rides or drives.
constexpr int kStanceRiding = 4;
constexpr int kStanceDriving = 5;

bool IsVehicleDefinition(int32_t actorDefId) {
    // A definition that cannot be found, or a missing resource table, counts as not a vehicle.
    Resource* resources = Resource::Existing();
    const ActorDef* def = resources ? resources->FindActorDef(actorDefId) : nullptr;
    // "vehicles" with its terminator: a longer category that begins with it is a stable's.
    return def && std::memcmp(def->category, "vehicles", sizeof "vehicles") == 0;
}

// The player rides or drives, or has a mount actor: a mount cannot be parked or towed then.
bool PlayerOnMount() {
    const CompanionLinks& l = CompanionLink();
    const int stance = l.playerStance ? l.playerStance() : 0;
    return stance == kStanceRiding || stance == kStanceDriving || (l.playerHasMount && l.playerHasMount());
}

uint8_t IndexByte(int index) {
    // Index -1, the answer of the Find methods for no match, goes out as 255.
    return index < 0 ? 255 : uint8_t(index);
}

}  // namespace

PNPCMgr::PNPCMgr() = default;

PNPCMgr::~PNPCMgr() {
    ClearRecords();
}

void PNPCMgr::ClearRecords() {
    // The list owns its records, so pointers obtained from GetRecord must not be kept across a new
    // list or a reset.
    for (PNPCRecord* r : records_)
        delete r;
    records_.clear();
}

void PNPCMgr::Reset() {
    ClearRecords();
    riddenUid_ = UID{};
    selectedIndex_ = -1;
    garageId_ = 0;
    // The keeper is kept (a new world checks it is still there before it is used).
    Notify(PnpcChange::kList, -1);
}

// Replaces the whole list from message 2177. The old records go first, so a missing buffer or a
// refused version leaves an empty list, and each way out tells the listeners. The reads must keep
// the order of the wire, since later fields depend on the flags and the version.
void PNPCMgr::ReadInfo(PacketBuffer* buffer, int dataVersion) {
    ClearRecords();
    selectedIndex_ = -1;
    if (!buffer) {
        Notify(PnpcChange::kList, -1);
        return;
    }
    const uint8_t version = buffer->ReadUInt8();
    if (dataVersion <= 18 && version > 3) {
        LogPrintf(0,
                  "Server packet version of GAMEPACKET_PERSISTENT_NPC_INFO is greater then the version that the "
                  "zentrix can handle, Ignoring it");
        Notify(PnpcChange::kList, -1);
        return;
    }
    int count = buffer->ReadUInt8();
    // Limits the count to what the remaining bytes can hold: with 76 bytes left and 5 records
    // announced, 2 are read. This is an upper bound, because garage ids and names take further
    // bytes.
    if (const int fits = buffer->BytesLeft() / kMinRecordBytes; count > fits) {
        LogPrintf(5, "GAMEPACKET_PERSISTENT_NPC_INFO: %d records announced, %d fit in the message; the rest dropped",
                  count, fits);
        count = fits;
    }
    const bool named = dataVersion >= 19;
    records_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        PNPCRecord r;
        r.uid.low = buffer->ReadUInt32();
        r.uid.high = buffer->ReadUInt32();
        // The server's coordinates are kept at single precision.
        for (double& c : r.position)
            c = double(float(buffer->ReadDouble()));
        r.actorDefId = buffer->ReadInt32();
        r.kind = buffer->ReadUInt8();
        r.flags = buffer->ReadUInt8();
        // The garage id is on the wire only for a companion that is not active. Reading it for an
        // active one would shift everything after it.
        if (!(r.flags & kPnpcActive))
            r.garageId = buffer->ReadInt32();
        if (named)
            buffer->ReadString(r.name, int(sizeof r.name));
        r.isVehicle = IsVehicleDefinition(r.actorDefId);
        // If the allocation fails the record is left out, but its bytes have been read, so the
        // next one still starts at the right place.
        if (PNPCRecord* kept = new (std::nothrow) PNPCRecord(r))
            records_.push_back(kept);
    }
    // The range follows the last record. In an older message without it, the range known before
    // stays in force.
    if (named || version >= 3)
        garageRange_ = buffer->ReadInt32();
    Notify(PnpcChange::kList, -1);
}

PNPCRecord* PNPCMgr::GetRecord(int index) {
    // Returns null for any index outside the list, which lets callers pass the -1 of a failed
    // search without a test of their own.
    return index >= 0 && index < Count() ? records_[size_t(index)] : nullptr;
}

const PNPCRecord* PNPCMgr::GetRecord(int index) const {
    return index >= 0 && index < Count() ? records_[size_t(index)] : nullptr;
}

int PNPCMgr::FindActiveMount() const {
    // The first match wins. CanActivate and CanTow rely on -1 meaning that the mount's place is
    // free.
    for (int i = 0; i < Count(); ++i)
        if (records_[size_t(i)]->IsActive() && records_[size_t(i)]->IsMount())
            return i;
    return -1;
}

int PNPCMgr::FindActiveVehicle() const {
    // Every active record that is not a mount falls in this class, so the two searches together
    // cover all active companions.
    for (int i = 0; i < Count(); ++i)
        if (records_[size_t(i)]->IsActive() && !records_[size_t(i)]->IsMount())
            return i;
    return -1;
}

bool PNPCMgr::IsActiveMount(const Actor* actor) const {
    const PNPCRecord* r = GetRecord(FindActiveMount());
    // The UID alone is not enough here: the actor must also carry the mount flag. With no active
    // mount the record is null and the answer is false.
    return actor && r && (actor->flags & kActorMountFlag) && actor->uid == r->uid;
}

bool PNPCMgr::IsActiveVehicle(const Actor* actor) const {
    const PNPCRecord* r = GetRecord(FindActiveVehicle());
    return actor && r && actor->uid == r->uid;
}

int PNPCMgr::FindByUid(const UID& uid) const {
    for (int i = 0; i < Count(); ++i)
        if (records_[size_t(i)]->uid == uid)
            return i;
    return -1;
}

void PNPCMgr::UpdatePosition(const UID& uid, double x, double y, double z) {
    // Listeners are not told about a move; IsAtGarage reads the new position when it is next
    // asked.
    for (PNPCRecord* r : records_)
        if (r->uid == uid) {
            r->position[0] = x;
            r->position[1] = y;
            r->position[2] = z;
        }
}

void PNPCMgr::ApplyCommandResult(int slot, int command) {
    PNPCRecord* r = GetRecord(slot);
    if (!r)
        return;
    // Any command other than stay clears the staying flag, so it need not be a follow command.
    const bool staying = command == kCompanionStay;
    r->flags = staying ? uint8_t(r->flags | kPnpcStaying) : uint8_t(r->flags & ~kPnpcStaying);
    // The vitals button belongs to the active vehicle, while listeners hear of the change for
    // whichever slot it was.
    if (slot == FindActiveVehicle() && CompanionLink().setStaying)
        CompanionLink().setStaying(staying);
    Notify(PnpcChange::kStaying, slot);
}

void PNPCMgr::SetTowCost(int slot, int32_t cost) {
    // An answer for a slot that no longer exists is dropped without a notice.
    if (PNPCRecord* r = GetRecord(slot)) {
        r->towCost = cost;
        Notify(PnpcChange::kTowCost, slot);
    }
}

void PNPCMgr::SetPaint(int slot, int32_t paint) {
    if (PNPCRecord* r = GetRecord(slot)) {
        r->paint = paint;
        Notify(PnpcChange::kPaint, slot);
    }
}

void PNPCMgr::SetKeeper(SceneInstance* keeper) {
    keeper_ = keeper;
    // The UID is copied while the entity is known to exist, so Keeper can look it up later without
    // touching the pointer.
    keeperUid_ = keeper ? keeper->uid : UID{};
}

SceneInstance* PNPCMgr::Keeper() const {
    GameWorld* world = keeper_ ? TheGameWorld() : nullptr;
    if (!world)
        return nullptr;
    // Compared as addresses only: the entity is dereferenced only once the world has shown it is still there.
    SceneInstance* found = world->FindCharacter(keeperUid_);
    // Characters are searched first, then objects. If the keeper has gone and another entity now
    // has its UID, the address differs and the result is null.
    if (found != keeper_)
        found = world->FindObject(keeperUid_);
    return found == keeper_ ? keeper_ : nullptr;
}

void PNPCMgr::SetSelectedIndex(int index) {
    // An invalid index becomes -1, no selection. Listeners are told even when the selection stays
    // the same.
    selectedIndex_ = GetRecord(index) ? index : -1;
    Notify(PnpcChange::kSelection, selectedIndex_);
}

// ---- Requests -------------------------------------------------------------------------------------------------------

bool PNPCMgr::SendGarageCommand(PacketBuffer* connection, GarageCommand command, int index) {
    if (!connection)
        return false;
    // The message is the command, the index as a byte and the current garage, in that order. The
    // garage id comes from the manager, so it must be set before the command is sent.
    connection->BeginMessage(kMsgGarageCommand);
    connection->WriteUInt8(uint8_t(command));
    connection->WriteUInt8(IndexByte(index));
    connection->WriteInt32(garageId_);
    return connection->EndMessage();
}

void PNPCMgr::QueryTowCosts(PacketBuffer* connection) {
    // Sends one request per record. The answers come back one by one through SetTowCost.
    for (int i = 0; i < Count(); ++i)
        SendGarageCommand(connection, GarageCommand::kTowCost, i);
}

bool PNPCMgr::QueryTowCost(PacketBuffer* connection, int index) {
    return GetRecord(index) && SendGarageCommand(connection, GarageCommand::kTowCost, index);
}

bool PNPCMgr::SendCompanionCommand(PacketBuffer* connection, uint8_t command) {
    if (!connection)
        return false;
    connection->BeginMessage(kMsgPnpcCommand);
    // The command goes to the active vehicle. With none active, the index byte is 255.
    connection->WriteUInt8(IndexByte(FindActiveVehicle()));
    connection->WriteUInt8(command);
    return connection->EndMessage();
}

bool PNPCMgr::SendRename(PacketBuffer* connection, int index, const char* name) {
    if (!connection)
        return false;
    // The buffer starts zeroed and at most 127 characters are copied, so the text stays
    // terminated. A null name is sent as an empty one.
    char text[128] = {};
    if (name)
        std::strncpy(text, name, sizeof text - 1);
    connection->BeginMessage(kMsgPnpcRename);
    connection->WriteUInt8(IndexByte(index));
    connection->WriteString(text);
    return connection->EndMessage();
}

bool PNPCMgr::SendSackMove(PacketBuffer* connection, int index, int32_t fromSlot, int32_t toSlot, int32_t count) {
    if (!connection)
        return false;
    connection->BeginMessage(kMsgPnpcSackToSack);
    connection->WriteUInt8(IndexByte(index));
    // Slots and count travel as 16-bit values, so the caller must keep them within -32768 to
    // 32767.
    connection->WriteInt16(int16_t(fromSlot));
    connection->WriteInt16(int16_t(toSlot));
    connection->WriteInt16(int16_t(count));
    return connection->EndMessage();
}

// ---- Garage rules ---------------------------------------------------------------------------------------------------

bool PNPCMgr::IsAtGarage(int index) const {
    // True when an active companion is near enough to the keeper to be parked. It needs an open
    // garage, a keeper still in the world and, for a mount, a player who is not on one.
    const PNPCRecord* r = GetRecord(index);
    if (!r || !r->IsActive() || garageId_ == 0)
        return false;
    if (r->IsMount() && PlayerOnMount())
        return false;
    const SceneInstance* keeper = Keeper();
    if (!keeper)
        return false;
    const double dx = r->position[0] - keeper->Pos.x;
    const double dy = r->position[1] - keeper->Pos.y;
    const double dz = r->position[2] - keeper->Pos.z;
    // The squared distance is compared with the squared range, which spares the square root.
    const double d2 = dx * dx + dy * dy + dz * dz;
    // In 64 bits: a range above 65,535 must not wrap into a small circle.
    const uint64_t range = uint32_t(garageRange_);
    const uint64_t r2 = range * range;
    // A range of 0 means no limit. Otherwise the comparison is strict, so a companion exactly at
    // the range is outside.
    return range == 0 || double(r2) > d2;
}

bool PNPCMgr::CanActivate(int index) const {
    const PNPCRecord* r = GetRecord(index);
    if (!r)
        return false;
    // A mount and a vehicle can be out at the same time, but not two of one class. An active
    // record fills its own place and so cannot be activated again.
    const bool slotFree = r->IsMount() ? FindActiveMount() < 0 : FindActiveVehicle() < 0;
    return slotFree && garageId_ != 0 && r->garageId == garageId_;
}

bool PNPCMgr::CanTow(int index) const {
    const PNPCRecord* r = GetRecord(index);
    // A companion that can be parked here needs no tow, so this test comes before the others.
    if (!r || IsAtGarage(index))
        return false;
    if (r->IsMount() && PlayerOnMount())
        return false;
    // An active companion can be towed from wherever it is. A stored one can be towed only from
    // another garage: stored in 5 while the player is at 3 it can, stored in 3 it cannot.
    if (index == FindActiveMount() || index == FindActiveVehicle())
        return true;
    return r->garageId != 0 && r->garageId != garageId_;
}

bool PNPCMgr::CanSalvage(int index) const {
    const PNPCRecord* r = GetRecord(index);
    // The companion must be stored: an active one is refused even with the salvage flag set.
    return r && (r->flags & kPnpcSalvageable) && !(r->flags & kPnpcActive);
}

bool PNPCMgr::CanPaint(int index) const {
    const PNPCRecord* r = GetRecord(index);
    if (!r || !r->IsActive())
        return false;
    // Companions are actors of the world; an object of the same UID counts as well.
    GameWorld* world = TheGameWorld();
    // The model must be present in the world to be painted, so an active companion whose entity
    // cannot be found is refused.
    SceneInstance* entity = world ? world->FindCharacter(r->uid) : nullptr;
    if (!entity && world)
        entity = world->FindObject(r->uid);
    return entity && CompanionLink().isPaintable && CompanionLink().isPaintable(entity);
}

// ---- Listeners ------------------------------------------------------------------------------------------------------

void PNPCMgr::AddListener(PNPCListener* listener) {
    // Null and repeated listeners are ignored, so each one hears a change once and a single
    // removal is enough.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void PNPCMgr::RemoveListener(PNPCListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void PNPCMgr::Notify(PnpcChange change, int index) {
    // A listener may remove itself while it hears the change.
    const std::vector<PNPCListener*> copy = listeners_;
    // The walk goes over the copy, and each listener is checked against the live list before its
    // call. One removed by an earlier listener is skipped, so it may be destroyed right after
    // removal. One added during the walk hears the next change first.
    for (PNPCListener* l : copy)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
            l->OnPnpcChanged(change, index);
}
