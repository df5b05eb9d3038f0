// PNPCMgr: the player's owned companions (mounts, vehicles and pets) as the server lists them, the garage and stable
// rules the windows ask, and the requests that park, activate, tow, paint, rename and command them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"

class Actor;
class PacketBuffer;
class SceneInstance;

// Bits of PNPCRecord::flags (others are kept as received).
enum : uint8_t {
    kPnpcActive = 0x01,        // out in the world
    kPnpcSalvageable = 0x10,
    kPnpcStaying = 0x20,       // a pet or vehicle told to stay
};

// The record kind that is a mount; every other kind takes the vehicle slot (vehicles and pets).
constexpr int32_t kPnpcKindMount = 1;
// The kind the companion windows treat as a pet.
constexpr int32_t kPnpcKindPet = 2;
// The entity flag an actor carries as a mount.
constexpr uint32_t kActorMountFlag = 0x100;
// Owned companions' entities carry a UID whose high word is this or more (unsigned).
constexpr uint32_t kPnpcUidHigh = 0xB0000000u;
inline bool IsPnpcUid(const UID& uid) { return uid.high >= kPnpcUidHigh; }

// Garage commands of message 2197.
enum class GarageCommand : uint8_t {
    kPark = 1,
    kActivate = 2,
    kDestroy = 3,
    kTow = 4,
    kSalvage = 5,
    kTowCost = 6,
    kPaint = 7,
};
// Companion commands of message 2200.
enum : uint8_t { kCompanionStay = 4, kCompanionFollow = 5 };

// Message numbers of the companion requests.
enum : int { kMsgPnpcInfo = 2177, kMsgGarageCommand = 2197, kMsgPnpcSackToSack = 2196, kMsgPnpcCommand = 2200,
             kMsgPnpcRename = 2202 };

// One owned companion. Its index in the manager's list is its slot in every message.
struct PNPCRecord {
    UID uid;
    double position[3] = {0, 0, 0};  // last known, game units
    int32_t actorDefId = 0;          // "actors.db" record
    int32_t kind = 0;                // 1 mount, else vehicle class
    char name[128] = {};             // player-given; may be empty
    uint8_t flags = 0;
    int32_t garageId = 0;            // where it is parked; 0 while active
    int32_t towCost = -1;            // -1 until the server answered a tow-cost query
    int32_t paint = 0;               // last paint value (message 2203)
    bool isVehicle = false;          // its "actors.db" category is exactly "vehicles" (else: a stable's)

    std::string GetName() const { return name; }
    bool IsMount() const { return kind == kPnpcKindMount; }
    bool IsPet() const { return kind == kPnpcKindPet; }
    bool IsActive() const { return flags & kPnpcActive; }
    bool IsStaying() const { return flags & kPnpcStaying; }
};

// What changed, for the listeners.
enum class PnpcChange : uint8_t {
    kList,      // a new list replaced the old one (2177) or it was emptied
    kStaying,   // the staying bit of one record (a command answer)
    kTowCost,   // the tow cost of one record (2198)
    kPaint,     // the paint value of one record (2203)
    kSelection, // the garage window's selected record
};

// Windows that show the companions subscribe to hear about changes; index is the record's (-1 for kList).
class PNPCListener {
public:
    virtual void OnPnpcChanged(PnpcChange change, int index) = 0;

protected:
    ~PNPCListener() = default;
};

class PNPCMgr : public velmora::Singleton<PNPCMgr> {
public:
    PNPCMgr();
    ~PNPCMgr() override;

    // Replaces the whole list from message 2177 open in the buffer, read at the server's data version. Every
    // field past the end reads 0; the record count is bounded by the bytes left. Listeners hear kList.
    void ReadInfo(PacketBuffer* buffer, int dataVersion);
    void ClearRecords();
    // Empties the list and forgets the ridden, selected and garage ids (leaving the world). Listeners hear kList.
    void Reset();

    int Count() const { return int(records_.size()); }
    // Null outside the list.
    PNPCRecord* GetRecord(int index);
    const PNPCRecord* GetRecord(int index) const;
    PNPCRecord* GetSelectedRecord() { return GetRecord(selectedIndex_); }
    int FindActiveMount() const;
    int FindActiveVehicle() const;
    PNPCRecord* GetActiveMount() { return GetRecord(FindActiveMount()); }
    PNPCRecord* GetActiveVehicle() { return GetRecord(FindActiveVehicle()); }
    // The actor carries the mount flag and the active mount's UID.
    bool IsActiveMount(const Actor* actor) const;
    // The actor carries the active vehicle-class companion's UID.
    bool IsActiveVehicle(const Actor* actor) const;
    // The index of the record with the UID, -1 when none.
    int FindByUid(const UID& uid) const;
    void UpdatePosition(const UID& uid, double x, double y, double z);

    // The answer to a companion command that succeeded: command 4 sets the staying bit, others clear it; the pet
    // window follows when the record is the active vehicle. Nothing for a slot outside the list.
    void ApplyCommandResult(int slot, int command);
    // Message 2198 / 2203: the record's tow cost / paint value (nothing outside the list). Listeners hear it.
    void SetTowCost(int slot, int32_t cost);
    void SetPaint(int slot, int32_t paint);

    // ---- Requests on the game connection (false without one)
    // 2197: command, record index, the manager's garage id.
    bool SendGarageCommand(PacketBuffer* connection, GarageCommand command, int index);
    // 2197 command 6 for every record (the window opens), or for one record.
    void QueryTowCosts(PacketBuffer* connection);
    bool QueryTowCost(PacketBuffer* connection, int index);
    // 2200: the active vehicle-class record's index (255 when none) and the command.
    bool SendCompanionCommand(PacketBuffer* connection, uint8_t command);
    // 2202: index (255 for -1), the name cut to 127 characters.
    bool SendRename(PacketBuffer* connection, int index, const char* name);
    // 2196: owned-companion index, from slot, to slot (-1: the pack), count.
    bool SendSackMove(PacketBuffer* connection, int index, int32_t fromSlot, int32_t toSlot, int32_t count);

    // ---- The garage or stable in use
    void SetGarage(int32_t id) { garageId_ = id; }
    int32_t GarageId() const { return garageId_; }
    int32_t GarageRange() const { return garageRange_; }
    void SetGarageRange(int32_t range) { garageRange_ = range; }
    // The keeper last used (borrowed; null clears it). Keeper answers it only while the world still holds that entity
    // under its UID, so a keeper that left the world is never touched.
    void SetKeeper(SceneInstance* keeper);
    SceneInstance* Keeper() const;
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index);
    const UID& RiddenUid() const { return riddenUid_; }
    void SetRiddenUid(const UID& uid) { riddenUid_ = uid; }

    // ---- Garage rules (false for an index outside the list)
    bool IsAtGarage(int index) const;
    bool CanActivate(int index) const;
    bool CanTow(int index) const;
    bool CanSalvage(int index) const;
    bool CanPaint(int index) const;

    // ---- Listeners (not owned; remove before destruction)
    void AddListener(PNPCListener* listener);
    void RemoveListener(PNPCListener* listener);
    void Notify(PnpcChange change, int index);

private:
    std::vector<PNPCRecord*> records_;
    UID riddenUid_;
    int selectedIndex_ = -1;
    int32_t garageId_ = 0;
    int32_t garageRange_ = 0;
    SceneInstance* keeper_ = nullptr;
    UID keeperUid_;
    std::vector<PNPCListener*> listeners_;
};
