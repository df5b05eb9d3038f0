// The demo's missions and map objectives: two missions on world entry (the first timed), both in county 3 whose name
// the county request (96) gets; an update of the first once the player has walked 200 units from where the scene was
// done; "/demo offer" offers a third mission with a choice of two reward items, accepted into the list; "/demo
// complete" makes it (or the first mission) ready to turn in, as does reaching the watchtower with it accepted; the
// turn-in's reward answer is 1 before the mission goes, and a mission made ready pays its chips then. Two objectives
// stand behind the start; a description request is answered with the objective's text. Every request is an event
// line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {

// Plays the server's side of missions: the builders turn one constant table into message bodies,
// and the DemoServer methods decide when each goes out. SendMissions creates the shared progress
// state, and running it again replaces that state, so earlier progress is dropped. After that,
// movement reports drive CheckMissionWalk, typed commands drive OnMissionTrigger and the client's
// requests drive OnMissionMessage. The ready list links them: MakeMissionReady fills it, and the
// reward request empties it and pays.
struct DemoMissions {
    double walkFrom[2] = {0, 0};
    bool walkStarted = false;
    bool walkUpdated = false;
    bool offerAccepted = false;
    std::vector<int32_t> ready;  // the missions made ready to turn in, not turned in yet
    double serverTime = 0;       // the server clock when the missions were sent
};

namespace {

// Several of these numbers serve both directions: kMissionOffer carries the offer out and the
// player's answer back, and kDelMission carries an abort request in and the removal out.
enum : int {
    kCountyInfo = 96,
    kAddMission = 2033,
    kDelMission = 2034,
    kMissionOffer = 2035,
    kUpdMission = 2037,
    kMissionReward = 2038,
    kAddObjective = 2210,
    kUpdObjective = 2212,
};
// The triggers are stored without the slash, because OnMissionTrigger strips one leading '/'
// before an exact comparison.
constexpr const char* kOfferTrigger = "demo offer";
constexpr const char* kCompleteTrigger = "demo complete";
constexpr double kWalkDistance = 200.0;
// How near the watchtower (the offered mission's goal) the player must come for it to be done.
constexpr double kObjectiveReach = 250.0;
constexpr int32_t kChipsAttribute = 17;
constexpr uint32_t kTurnInFlag = 0x8000000u, kAbortable = 0x20u, kShareable = 0x4000000u;
constexpr double kTimedSeconds = 1800.0;

// In the table, state 1 marks the current goal and 0 a later or unused one; WalkUpdate sends 4 for
// a goal that is done.
struct Goal {
    uint8_t state;
    const char* text;
};
// A key of 0 marks an empty reward; its other fields are then not sent.
struct Reward {
    int32_t key;
    const char* name;
    int32_t templateId;  // the item's object definition (objects.db): its icon comes from it
    uint8_t count;
};
struct Mission {
    int32_t id;
    uint32_t flags;
    uint16_t level;
    int32_t county;
    bool timed;
    const char* name;
    const char* description;
    Goal goals[3];
    int32_t choiceMask;
    int32_t ap, experience, chips;
    Reward rewards[3];
};

// The order matters: SendMissions, the offer and the samples pick missions by index (0 and 1 on
// entry, 2 for the offer), while the turn-in looks them up by id. The doubled backslash in a
// description sends a backslash and an 'n' as two characters, not a line break.
const Mission kMissions[] = {
    {kDemoFirstMissionId, kAbortable, 3, kDemoMissionCounty, true, "The Lost Lantern",
     "Old Marta lost her lantern somewhere along the vale road.\\nFind it before night falls.",
     {{1, "Walk the vale road"}, {0, "Find the lantern"}, {0, "Return to Marta"}}, 0, 5, 250, 100,
     {{0, "", 0, 0}, {0, "", 0, 0}, {0, "", 0, 0}}},
    {kDemoSecondMissionId, kAbortable | kShareable, 2, kDemoMissionCounty, false, "Fresh Water",
     "The wardens need water from the old well.", {{1, "Fill the bucket at the old well"}, {0, ""}, {0, ""}}, 0, 0,
     120, 50, {{0, "", 0, 0}, {0, "", 0, 0}, {0, "", 0, 0}}},
    {kDemoOfferMissionId, kAbortable, 4, kDemoMissionCounty, false, "Wardens' Supplies",
     "Carry the wardens' supplies to the watchtower and choose your pay.",
     {{1, "Carry the supplies to the watchtower"}, {0, ""}, {0, ""}}, 0x6, 10, 400, 200,
     {{1601, "Rope", 3007, 2}, {1602, "Lantern", 3008, 1}, {1603, "Map of the Vale", 3009, 1}}},
};

// Writes the reward block that ends both the mission and the offer body, so a layout change here
// alters both messages. It always has three reward entries.
void Rewards(MessageBuilder& m, const Mission& mission) {
    m.I32(mission.choiceMask).I32(mission.ap).I32(mission.experience).I32(mission.chips).Str("");
    for (const Reward& r : mission.rewards) {
        m.I32(r.key);
        // An empty entry is its zero key alone, four bytes; the name, template and count follow
        // only a real key.
        if (r.key != 0)
            m.Str(r.name).I32(r.templateId).U8(r.count).I32(1);
    }
}

std::vector<uint8_t> AddMission(const Mission& mission, double serverTime) {
    MessageBuilder m;
    // The expiry is a point on the server clock, not a duration: a timed mission sent at 100
    // expires at 1900. An untimed one carries 0.
    const double expiry = mission.timed ? serverTime + kTimedSeconds : 0;
    m.I32(mission.id).U32(mission.flags).U16(mission.level).I32(mission.county).F64(expiry);
    m.F64(sample_data::kPlayerStart[0] - 700).F64(sample_data::kPlayerStart[1] + 900).F64(0);
    m.Str(mission.name).Str(mission.description).Str("");
    // The message holds six goals but the table only three, so goals 3 to 5 are padded with state
    // 0 and an empty text.
    for (int i = 0; i < 6; ++i) {
        const Goal g = i < 3 ? mission.goals[i] : Goal{0, ""};
        m.U8(g.state).Str(g.text);
    }
    m.Str("Well done. Here is your reward.");
    Rewards(m, mission);
    return m.Data();
}

std::vector<uint8_t> Offer(const Mission& mission, int dataVersion) {
    MessageBuilder m;
    m.I32(mission.id).U32(mission.flags);
    // The offer has one more 32-bit field from data version 21 on; writing it for an older version
    // would shift everything behind it.
    if (dataVersion >= 21)
        m.I32(0);
    m.U16(mission.level).U16(0).Str(mission.name).Str(mission.description).Str("");
    Rewards(m, mission);
    return m.Data();
}

// The entries follow each other with no count in front. Positions are whole units, with the
// fraction cut off, and the description is left out because ObjectiveText sends it on request.
std::vector<uint8_t> Objectives() {
    MessageBuilder m;
    for (const DemoObjective& o : kDemoObjectives)
        m.I32(o.id).I32(0).I32(o.icon).I32(int32_t(sample_data::kPlayerStart[0] + o.dx))
            .I32(int32_t(sample_data::kPlayerStart[1] + o.dy)).Str(o.name);
    return m.Data();
}

std::vector<uint8_t> ObjectiveText(const DemoObjective& o) {
    return MessageBuilder().I32(o.id).U8(0x8).Str(o.description).Data();
}

std::vector<uint8_t> WalkUpdate() {
    // The first goal is done, the second is current.
    return MessageBuilder().I32(kDemoFirstMissionId).U32(0x8 | 0x20).U8(4).U8(1).Data();
}

// The first word is the mask of what changes, here only the flags, and the second is the new flags
// value.
std::vector<uint8_t> TurnInReady(int32_t id) {
    return MessageBuilder().I32(id).U32(0x1).U32(kTurnInFlag).Data();
}

}  // namespace

// Builds one body of each kind without touching any server state. The fixed clock of 100 makes the
// result depend on dataVersion alone, and only the offer uses that.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoMissionSamples(int dataVersion) {
    return {{kAddMission, AddMission(kMissions[0], 100)},
            {kAddMission, AddMission(kMissions[2], 100)},
            {kMissionOffer, Offer(kMissions[2], dataVersion)},
            {kUpdMission, WalkUpdate()},
            {kUpdMission, TurnInReady(kDemoOfferMissionId)},
            {kMissionReward, MessageBuilder().I32(kDemoOfferMissionId).U8(1).Data()},
            {kDelMission, MessageBuilder().I32(kDemoOfferMissionId).Data()},
            {kAddObjective, Objectives()},
            {kUpdObjective, ObjectiveText(kDemoObjectives[0])},
            {2211, MessageBuilder().I32(kDemoObjectives[1].id).Data()}};
}

void DemoServer::SendMissions(double now) {
    missions_ = std::make_shared<DemoMissions>();
    missions_->serverTime = ServerTime(now);
    // The walk is measured from the player's position at this moment, so this must run after
    // player_ has been set.
    missions_->walkFrom[0] = player_[0];
    missions_->walkFrom[1] = player_[1];
    missions_->walkStarted = true;
    game_.SendMessage(kAddMission, AddMission(kMissions[0], missions_->serverTime));
    game_.SendMessage(kAddMission, AddMission(kMissions[1], missions_->serverTime));
    game_.SendMessage(kAddObjective, Objectives());
}

void DemoServer::CheckMissionWalk() {
    // Movement reports can arrive before the scene is done, when there is no mission state yet.
    if (!missions_)
        return;
    // This is the straight-line distance from the starting place, not the length of the way
    // walked: 120 units along x and 160 along y make exactly 200 and count, while 150 out and back
    // do not. walkUpdated keeps the update to one per SendMissions.
    if (missions_->walkStarted && !missions_->walkUpdated &&
        std::hypot(player_[0] - missions_->walkFrom[0], player_[1] - missions_->walkFrom[1]) >= kWalkDistance) {
        missions_->walkUpdated = true;
        Event("mission walk update");
        game_.SendMessage(kUpdMission, WalkUpdate());
    }
    // The offered mission's goal: the supplies reach the watchtower when the player does.
    const DemoObjective& tower = kDemoObjectives[1];
    // Without the MissionReady test, every movement report within reach of the tower would log and
    // send the update again.
    if (missions_->offerAccepted && !MissionReady(kDemoOfferMissionId) &&
        std::hypot(player_[0] - (sample_data::kPlayerStart[0] + tower.dx),
                   player_[1] - (sample_data::kPlayerStart[1] + tower.dy)) <= kObjectiveReach) {
        Event("mission objective " + std::to_string(kDemoOfferMissionId));
        MakeMissionReady(kDemoOfferMissionId);
    }
}

// Gives false when there is no mission state, so a true result also tells the caller that
// missions_ may be dereferenced.
bool DemoServer::MissionReady(int32_t id) const {
    return missions_ && std::find(missions_->ready.begin(), missions_->ready.end(), id) != missions_->ready.end();
}

// Needs missions_ to exist; both callers check that first. Calling it again for a ready mission
// sends the update again but does not add a second entry.
void DemoServer::MakeMissionReady(int32_t id) {
    // Keeping each id in the list once is what lets a single erase at the turn-in end the claim to
    // payment.
    if (!MissionReady(id))
        missions_->ready.push_back(id);
    game_.SendMessage(kUpdMission, TurnInReady(id));
}

// Returning false hands the line to the next trigger family; true ends the search.
bool DemoServer::OnMissionTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (!inWorld_ || !missions_ || (command != kOfferTrigger && command != kCompleteTrigger))
        return false;
    if (command == kOfferTrigger) {
        Event("mission offer");
        game_.SendMessage(kMissionOffer, Offer(kMissions[2], kServerVersion));
        return true;
    }
    // While the offered mission is accepted, it is the one completed; otherwise the first mission
    // is.
    const int32_t id = missions_->offerAccepted ? kDemoOfferMissionId : kDemoFirstMissionId;
    Event("mission complete " + std::to_string(id));
    MakeMissionReady(id);
    return true;
}

// Returns true for every message number it knows, even when there is nothing to send back, and
// false so that the caller tries the next family.
bool DemoServer::OnMissionMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kCountyInfo: {
            const int32_t county = int32_t(r.U32());
            Event("county " + std::to_string(county));
            game_.SendMessage(kCountyInfo, MessageBuilder()
                                               .I32(county)
                                               .Str(county == kDemoMissionCounty ? kDemoCountyName : "Unknown")
                                               .Data());
            return true;
        }
        case kMissionOffer: {
            const int32_t id = int32_t(r.U32());
            const int32_t answer = int32_t(r.U32());
            Event("mission answer " + std::to_string(id) + " " + std::to_string(answer));
            // Only answer 1 accepts, and a repeated acceptance adds nothing while the mission is
            // still held. Any other answer is just logged.
            if (answer == 1 && id == kDemoOfferMissionId && missions_ && !missions_->offerAccepted) {
                missions_->offerAccepted = true;
                game_.SendMessage(kAddMission, AddMission(kMissions[2], missions_->serverTime));
            }
            return true;
        }
        case kMissionReward: {
            const int32_t id = int32_t(r.U32());
            const int bit = r.U8();
            Event("mission reward " + std::to_string(id) + " " + std::to_string(bit));
            // The reward answer and the removal go out for whatever id was asked; only the payment
            // below depends on the mission being ready. The chosen bit is logged and not used
            // further.
            game_.SendMessage(kMissionReward, MessageBuilder().I32(id).U8(1).Data());
            game_.SendMessage(kDelMission, MessageBuilder().I32(id).Data());
            // A mission made ready pays its chips once, as the player's chips attribute.
            if (MissionReady(id)) {
                // Erased before paying, so a second request for the same turn-in finds nothing to
                // pay.
                missions_->ready.erase(std::find(missions_->ready.begin(), missions_->ready.end(), id));
                for (const Mission& mission : kMissions)
                    if (mission.id == id && mission.chips > 0) {
                        cash_ += mission.chips;
                        // The attribute row carries the new total, not the gain: with 50 chips
                        // held, the 200 of the offered mission are sent as 250.
                        game_.SendMessage(kCharAttribute, MessageBuilder()
                                                              .U16(kDemoPlayerSlot)
                                                              .I32(1)
                                                              .I32(kChipsAttribute)
                                                              .I32(cash_)
                                                              .I32(0)
                                                              .Data());
                    }
            }
            // Clearing this lets the mission be offered and accepted again, and turns the complete
            // trigger back to the first mission.
            if (missions_ && id == kDemoOfferMissionId)
                missions_->offerAccepted = false;
            return true;
        }
        case kDelMission: {
            const int32_t id = int32_t(r.U32());
            Event("mission abort " + std::to_string(id));
            game_.SendMessage(kDelMission, MessageBuilder().I32(id).Data());
            return true;
        }
        case 2036:
            Event("mission share " + std::to_string(int32_t(r.U32())));
            return true;
        case kUpdObjective: {
            const int32_t id = int32_t(r.U32());
            const int kind = r.U8();
            Event("objective " + std::to_string(id) + " " + std::to_string(kind));
            // Only kind 8 for a known objective gets the text; other kinds and unknown ids are
            // logged without an answer.
            for (const DemoObjective& o : kDemoObjectives)
                if (o.id == id && kind == 8)
                    game_.SendMessage(kUpdObjective, ObjectiveText(o));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
