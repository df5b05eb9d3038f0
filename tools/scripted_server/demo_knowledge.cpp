// The demo's knowledge, fatigue restore and blood sports: a twin of the field coat in the pack (both coats with
// fatigue); once the client's scene is done, one learned knowledge and the restore action; the answer to the fatigue
// question; the event list of the blood sports window with its queue counts, and the queue requests answered with their
// status.
#include <string>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

// Plays the server's side of fatigue restoring and the event queues with replies built from fixed
// constants. AddCoatTwin edits the pack without sending anything, and SendKnowledgeAndFatigue
// announces the action whose id OnKnowledgeOrSportsMessage recognises when the client uses it.
// That handler logs each message it accepts as an event line, replies where the case has an answer
// and returns true; it returns false for what it leaves alone. Joining or leaving a queue stores
// nothing, so later lists and counts stay the same.
enum : int {
    kLeaveEvent = 2312,
    kFatigueRange = 2315,
    kEventList = 2319,
    kQueueStatus = 2320,
    kInvitationAnswer = 2321,
    kJoinQueue = 2322,
    kLeaveQueue = 2323,
    kQueueCounts = 2326,
};
constexpr int32_t kKnowledgeId = 31;
constexpr int32_t kRestoreAction = 9020;
constexpr int32_t kRestoreItemAction = 18;
constexpr uint8_t kCoatSlot = 1;
constexpr int32_t kTwinItemId = 5101;
constexpr uint16_t kCoatFatigue = 60, kTwinFatigue = 90, kRestored = 25;
constexpr uint8_t kSportsGroup = 2;
constexpr uint8_t kNotQueued = 255;

struct DemoSport {
    uint8_t id;
    const char* name;
    // The "\\n" in a description reaches the client as a backslash and an n, not as a line break
    // byte.
    const char* description;
    uint8_t sizeA, sizeB, queued;
};
constexpr DemoSport kSports[] = {
    {3, "Capture the Flag", "Two teams race to carry the other's flag home.\\nFirst to three wins.", 2, 5, 3},
    {5, "Last Stand", "Hold the ruins against every other player for ten minutes.", 1, 8, 1},
};

}  // namespace

// Does nothing when the pack is too short for the twin's slot or the coat's slot is empty.
// Whatever held the twin's slot is overwritten, and the client sees the change only once the pack
// slots are sent.
void DemoServer::AddCoatTwin() {
    if (pack_.size() <= size_t(kCoatTwinSlot) || pack_[kCoatSlot].itemId == 0)
        return;
    pack_[kCoatSlot].fatigue = kCoatFatigue;
    // Copied after the coat's fatigue is set, so the twin keeps the coat's base id and other
    // fields; only slot, item id and fatigue differ.
    PackEntry twin = pack_[kCoatSlot];
    twin.slot = uint8_t(kCoatTwinSlot);
    twin.itemId = kTwinItemId;  // apart from the running ids, which the other items' tests know
    twin.fatigue = kTwinFatigue;
    pack_[size_t(kCoatTwinSlot)] = twin;
}

void DemoServer::SendKnowledgeAndFatigue() {
    game_.SendMessage(kAddKnowledge, MessageBuilder()
                                         .I32(kKnowledgeId)
                                         .Str("Field Tailoring")
                                         .Str("Mending and refitting coats and cloaks in the field.")
                                         .I32(1)
                                         .Data());
    game_.SendMessage(kDefineAction, MessageBuilder()
                                         .I32(kRestoreAction)
                                         .Str("Restore Fatigue")
                                         .Str("Consumes an item to restore the fatigue of another of its type.")
                                         .I32(0)
                                         .U32(0)
                                         .I32(17)
                                         .I32(kRestoreItemAction)
                                         .I32(0)
                                         .I32(kRestoreItemAction)
                                         .I32(0)
                                         .U8('L')
                                         .U8(kItemActionCategory)
                                         .Data());
}

bool DemoServer::OnKnowledgeOrSportsMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kFatigueRange: {
            const int32_t consumed = int32_t(r.U32()), restored = int32_t(r.U32());
            Event("fatigue 2315 " + std::to_string(consumed) + " " + std::to_string(restored));
            // The answer carries only the low 16 bits of the consumed item's number, so 0x00020001
            // goes back as 1. A payload that is too short is logged but gets no answer.
            if (!r.Failed())
                game_.SendMessage(kFatigueRange, MessageBuilder().I32(consumed & 0xFFFF).I32(1).U16(kRestored).Data());
            return true;
        }
        // Other actions also arrive under this id, so anything but the restore action with kind 4
        // is declined before it is logged. A match is only logged: no item is consumed and no
        // fatigue changes.
        case kDoAction: {
            const int32_t action = int32_t(r.U32());
            const uint8_t kind = r.U8();
            const uint32_t item = r.U32(), target = r.U32();
            if (r.Failed() || action != kRestoreAction || kind != 4)
                return false;
            Event("restore 2107 " + std::to_string(item) + " " + std::to_string(target));
            return true;
        }
        case kEventList: {
            Event("sports 2319");
            MessageBuilder list;
            list.U8(kSportsGroup).Str("Blood Sports").U8(2);  // two players queued at random
            // Each row's queued count must agree with the kQueueCounts answer below, which is
            // written out by hand.
            for (const DemoSport& s : kSports)
                list.U8(s.id).Str(s.name).Str(s.description).U8(s.sizeA).U8(s.sizeB).U8(s.queued);
            list.U8(kNotQueued);
            game_.SendMessage(kEventList, list.Data());
            return true;
        }
        // After a leading 0 come six counts: 2 for random, then 0, 0, 3, 0, 1, which puts 3 at id
        // 3 and 1 at id 5, as in kSports.
        case kQueueCounts:
            Event("sports 2326");
            // The counts of ids 0 (random), then 1 to 5.
            game_.SendMessage(kQueueCounts, MessageBuilder().U8(0).U8(2).U8(0).U8(0).U8(3).U8(0).U8(1).Data());
            return true;
        case kJoinQueue: {
            const uint8_t group = r.U8(), event = r.U8(), team = r.U8();
            Event("sports 2322 " + std::to_string(group) + " " + std::to_string(event) + " " + std::to_string(team));
            // The status echoes the event and reduces the team to 0 or 1, so team 2 is answered as
            // 1.
            if (!r.Failed())
                game_.SendMessage(kQueueStatus, MessageBuilder().U8(0).U8(event).U8(team ? 1 : 0).Data());
            return true;
        }
        // Leaving is logged without a status reply.
        case kLeaveQueue: {
            const uint8_t group = r.U8();
            Event("sports 2323 " + std::to_string(group));
            return true;
        }
        case kInvitationAnswer: {
            const uint8_t group = r.U8(), accept = r.U8();
            Event("sports 2321 " + std::to_string(group) + " " + std::to_string(accept));
            return true;
        }
        case kLeaveEvent:
            Event("sports 2312");
            return true;
        default:
            return false;
    }
}

}  // namespace zxtest
