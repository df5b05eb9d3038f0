// The client's copy of one mission as the server reports it (message 2033, the offer 2035 and the update 2037), the
// mission flag and goal-state bits, and the readers of those messages. Every text is cut to its field and every
// read is bounded by the bytes the message holds. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

struct ItemRecord;
struct MessageFields;

// Bits of a mission's flags.
enum MissionFlag : uint32_t {
    kMissionNoRewardMessage = 0x1,  // turn-in without 2038 and without the automatic turn-in window
    kMissionGroup = 0x2,
    kMissionSelectOnAdd = 0x4,
    kMissionReady = 0x8,
    kMissionExpired = 0x10,
    kMissionAbortable = 0x20,
    kMissionRewardsHidden = 0x200,
    kMissionCompleted = 0x1000,
    kMissionFailed = 0x2000,
    kMissionDeprecated = 0x4000,
    kMissionShareable = 0x4000000,
    kMissionTurnIn = 0x8000000,
    kMissionCompletedFinal = 0x10000000,
};
// A timer runs only while none of these is set.
inline constexpr uint32_t kMissionFinalFlags =
    kMissionExpired | kMissionCompleted | kMissionFailed | kMissionTurnIn | kMissionCompletedFinal;

// Bits of a goal's state byte; the picture follows done, failed, current in that order.
enum MissionGoalState : uint8_t { kGoalCurrent = 0x1, kGoalFailed = 0x2, kGoalDone = 0x4, kGoalSilent = 0x8 };

struct MissionGoal {
    static constexpr int kTextMax = 80;
    uint8_t state = 0;
    char text[kTextMax + 1] = {};  // empty: the goal is not shown
};

struct MissionRecord {
    static constexpr int kGoals = 6, kRewardSlots = 3;
    static constexpr int kShortText = 128, kLongText = 1024;

    MissionRecord();
    ~MissionRecord();
    MissionRecord(const MissionRecord& other);  // reward items deep-copied
    MissionRecord& operator=(const MissionRecord& other);

    int32_t id = 0;
    double expiry = 0;  // game-clock seconds when the mission runs out; 0: no limit
    float waypoint[3] = {};
    MissionGoal goals[kGoals];
    uint32_t flags = 0;  // bit 31: an instance, which the instance window shows
    int16_t level = 0;
    int16_t offerExtra = 0;
    int32_t choiceMask = 0;  // bit i: reward item i is a choice item
    int32_t ap = 0, experience = 0, chips = 0;
    char extraText[kShortText] = {};
    char name[kShortText] = {};
    char description[kLongText] = {};
    char completionText[kLongText] = {};
    char knowledge[kShortText] = {};
    std::unique_ptr<ItemRecord> rewardItems[kRewardSlots];
    char factionName[kShortText] = {};
    int32_t factionAmount = 0;
    int32_t factionId = 0;
    bool announced = false;
    bool tracked = false;
    int32_t county = 0;
    int32_t factionCap = 0;

    bool HasFlag(uint32_t bits) const { return (flags & bits) != 0; }
    bool IsInstance() const { return int32_t(flags) < 0; }
};

// The fields of message 2037 besides the id.
struct MissionUpdate {
    int32_t id = 0;
    uint32_t mask = 0;  // bit 0 flags, 1 expiry, 2 position, 3 + 2i goal i's state, 4 + 2i goal i's text
    uint32_t flags = 0;
    double expiry = 0;
    double position[3] = {};
    MissionGoal goals[MissionRecord::kGoals];

    static constexpr uint32_t kFlagsBit = 0x1, kExpiryBit = 0x2, kPositionBit = 0x4;
    static constexpr uint32_t StateBit(int goal) { return 1u << (3 + 2 * goal); }
    static constexpr uint32_t TextBit(int goal) { return 1u << (4 + 2 * goal); }
};

// Data versions that change the records: a faction id instead of its name, the offer's group-bit word.
inline constexpr int kMissionFactionIdVersion = 20, kMissionOfferGroupVersion = 21;
// Reads one reward item (key, name, template, count, multiplier); null for key 0. The count saturates at 16 bits.
std::unique_ptr<ItemRecord> ReadMissionRewardItem(MessageFields& f);
// Message 2033 and the offer 2035 into a zeroed record; the texts cleaned of player tokens and typographic
// characters. False when the message ended before its fixed fields did.
bool ReadMissionAdd(MessageFields& f, MissionRecord* record);
bool ReadMissionOffer(MessageFields& f, MissionRecord* record);
bool ReadMissionUpdate(MessageFields& f, MissionUpdate* update);
// Player tokens (when the text holds '<') and typographic characters replaced in place.
void CleanMissionText(char* text, size_t capacity);
