// The missions, conversation and objective messages, read in their wire order and handed to their windows.
#include "ui/world/mission_messages.h"

#include <algorithm>
#include <memory>

#include "core/log.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "ui/message_fields.h"
#include "ui/social/instance_mgr_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_local.h"
#include "ui/world/mission_record.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"
#include "ui/world/objectives_mgr.h"

namespace {

// Turns incoming mission, conversation and objective messages into calls on the windows that show
// them. MissionMessagesHandler adds the data version, and HandleMissionMessage picks a reader by
// number. The readers take fields in wire order through one MessageFields, whose cut flag reports
// a message that ended too early. Mission messages are dropped whole when cut, before a window
// sees them, while a conversation keeps the responses that arrived complete. Added objectives and
// objective updates skip the field reader and hand the raw buffer to the objectives manager.
constexpr int kConversationMinBytes = 10;
constexpr int kMaxResponses = 20;
constexpr int32_t kPackFullColour = 229, kNotReadyColour = 230;
constexpr int32_t kPackFullKind = 23;

// Reads the whole record before acting, then sends it one of two ways: instances to the instance
// manager, other missions to the mission window.
void AddMission(MessageFields& f) {
    auto r = std::make_unique<MissionRecord>();
    ReadMissionAdd(f, r.get());
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_ADDMISSION: id=%d, Name='%s', Flags=%d, Time=%f", r->id, r->name, int32_t(r->flags),
              r->expiry);
    if (r->IsInstance()) {
        // An instance: the instance manager window keeps it.
        InstanceRecordView view;
        // The view is filled from r, which is still owned here and is freed when this function
        // returns.
        view.id = r->id;
        view.x = r->waypoint[0];
        view.y = r->waypoint[1];
        view.z = r->waypoint[2];
        for (int i = 0; i < 3; ++i)
            view.entryTexts[i] = r->goals[i].text;
        view.description = r->description;
        view.flags = int32_t(r->flags);
        OnInstanceRecord(view);
        return;
    }
    MissionWnd* w = MissionWnd::Instance();
    // Ownership moves to the mission window here, so r must not be read below this line; the log
    // and the instance test come earlier for that reason.
    if (!w || !w->AddMission(std::move(r)))
        return;
    if (!UiShellCall::Option(UiOption::kMissionsWindow))
        return;
    // With the option on, one window is brought up: the tracker when its own option says it is
    // shown, otherwise the mission window.
    MissionTrackerWnd* tracker = w->Tracker();
    if (tracker && MissionTrackerWnd::optionShown && MissionTrackerWnd::optionShown())
        tracker->Show(true, true);
    else
        w->Show(true, true);
}

void MissionOffer(MessageFields& f) {
    MissionRecord r;
    ReadMissionOffer(f, &r);
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_MISSIONOFFER: id=%d, Name='%s', Flags=%d", r.id, r.name, int32_t(r.flags));
    if (MissionWnd* w = MissionWnd::Instance())
        w->ShowOffer(r, false);
}

void UpdateMission(MessageFields& f) {
    MissionUpdate u;
    ReadMissionUpdate(f, &u);
    if (f.cut)
        return;
    // Flags are logged only when the mask marks them as part of this update.
    if (u.mask & MissionUpdate::kFlagsBit)
        LogPrintf(10, "GAMEPACKET_UPDMISSION: id=%d, Update=%d, Flags=%d", u.id, int32_t(u.mask), int32_t(u.flags));
    else
        LogPrintf(10, "GAMEPACKET_UPDMISSION: id=%d, Update=%d", u.id, int32_t(u.mask));
    if (MissionWnd* w = MissionWnd::Instance())
        w->UpdateMission(u);
}

void MissionReward(MessageFields& f) {
    // The leading word is read just to reach the result byte behind it.
    f.I32();
    const int8_t result = f.I8();
    if (f.cut)
        return;
    // The byte is signed: 1 and above is success, 0xFF reads as -1 and means a full pack, and 0 or
    // -3 falls through to "not ready". Success plays the sound and returns without reselecting the
    // mission.
    if (result >= 1) {
        UiShellCall::PlaySound("mission_complete");
        return;
    }
    if (result == -1 || result == -2)
        mission_local::Announce(kPackFullKind, "Your pack is full.", kPackFullColour);
    else
        mission_local::Announce(0, "Reward not ready.", kNotReadyColour);
    if (MissionWnd* w = MissionWnd::Instance())
        w->ReselectCurrent();
}

void OpenConversation(MessageFields& f) {
    if (f.Rem() < kConversationMinBytes) {
        LogPrintf(10, "GAMEPACKET_OPENQUESTOR: BAD PACKET!!!");
        return;
    }
    const UID speaker = f.Uid();
    // A count byte of 40 becomes 20, the size of the responses array; entries beyond that stay
    // unread.
    const int count = std::min<int>(f.U8(), kMaxResponses);
    auto text = std::make_unique<char[]>(MissionRecord::kLongText);
    f.Text(text.get(), MissionRecord::kLongText);
    CleanMissionText(text.get(), MissionRecord::kLongText);
    ConversationResponse responses[kMaxResponses];
    int read = 0;
    // Here read counts complete entries only. If three are announced and the message ends inside
    // the third text, the loop breaks with read at 2 and those two are still delivered. If the
    // main text itself was cut, no response is read.
    while (read < count && !f.cut && f.Rem() > 0) {
        ConversationResponse& r = responses[read];
        r.code = f.U8();
        r.type = f.U8();
        f.Text(r.text, sizeof r.text);
        if (f.cut)
            break;
        CleanMissionText(r.text, sizeof r.text);
        ++read;
    }
    LogPrintf(10, "GAMEPACKET_OPENQUESTOR: %d", read);
    for (int i = 0; i < read; ++i)
        LogPrintf(12, "Code=%d, Type=%d, Response='%s'", responses[i].code, responses[i].type, responses[i].text);
    if (TheMissionLinks().openConversation)
        TheMissionLinks().openConversation(speaker, text.get(), responses, read);
}

void CloseConversation(MessageFields& f) {
    // Both words are read and ignored; closing does not depend on them.
    f.I32();
    f.I32();
    LogPrintf(10, "GAMEPACKET_CLOSEQUESTOR");
    if (TheMissionLinks().closeConversation)
        TheMissionLinks().closeConversation();
}

}  // namespace

// True means the number belongs to the family, even when the message was cut and nothing was done.
// A null buffer gives false.
bool HandleMissionMessage(int number, PacketBuffer* buffer, int dataVersion) {
    if (!buffer)
        return false;
    MessageFields f{buffer, dataVersion};
    switch (number) {
        case 2033:
            AddMission(f);
            return true;
        case 2034: {
            const int32_t id = f.I32();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_DELMISSION: id=%d", id);
            // The instance manager is asked first, as the id alone does not tell which window
            // holds the record; the mission window gets it only when that returns false.
            if (!OnInstanceRemoved(id))
                if (MissionWnd* w = MissionWnd::Instance())
                    w->RemoveMission(id);
            return true;
        }
        case 2035:
            MissionOffer(f);
            return true;
        case 2037:
            UpdateMission(f);
            return true;
        case 2038:
            MissionReward(f);
            return true;
        case 2101:
            OpenConversation(f);
            return true;
        case 2102:
            CloseConversation(f);
            return true;
        case 2210:
            LogPrintf(10, "GAMEPACKET_ADDOBJECTIVE");
            // The manager reads the buffer itself, so no field may be taken through f before this
            // call.
            ObjectivesMgr::Instance()->OnAddObjectives(buffer);
            return true;
        case 2211: {
            const int32_t id = f.I32();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_DELOBJECTIVE: id=%d", id);
            ObjectivesMgr::Instance()->RemoveObjective(id);
            return true;
        }
        case 2212:
            ObjectivesMgr::Instance()->OnUpdateObjective(buffer);
            return true;
        default:
            return false;
    }
}

void MissionMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    // Without a manager the fields are read as data version 0.
    HandleMissionMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
