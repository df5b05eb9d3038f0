// Voice chat on the application's side: the voice service's start and stop, the account's login and logout, the
// choice of the team or area channel, and the status handlers that carry the voice layer's news into the player, the
// group windows, the "phone" panel, the ducking and the channel choice.
#include "app/voice_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "render/flash/v3d_flash.h"
#include "sound/sound.h"
#include "sound/voice.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"

namespace {

constexpr int32_t kTalkEmote = 206;
// Team and raid windows' voice bits: logged in, in a channel, speaking.
constexpr int32_t kVoiceBitLoggedIn = 8, kVoiceBitInChannel = 16, kVoiceBitSpeaking = 128;

char g_domain[64] = {};
bool g_connectorStarted = false;
float g_talkLevel = 0.0f;

void SetGroupVoiceBit(int32_t bit, bool on) {
    if (TeamWnd* team = TheTeamWnd())
        team->SetOwnVoiceFlag(bit, on);
    if (RaidWnd* raid = TheRaidWnd())
        raid->SetOwnVoiceFlag(bit, on);
}

void SetPhoneVariable(UIMgr* ui, const char* name, int32_t value) {
    if (!ui->phoneMovie)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    V3D_FlashSetVariable(ui->phoneMovie, name, text);
}

bool PlayerInTeam() {
    const Actor* player = local_player::Get();
    return player && player->groupRelation != 0;
}

// Joins the channel the player's state asks for: the team's in slot 0 (after the area session has gone), else the
// area's in slot 2. After a removal, an area channel that is no longer set is left as well.
void Rejoin(bool afterRemoval) {
    AppObject* app = GetAppObject();
    if (!app)
        return;
    const int32_t team = app->teamVoiceChannel, area = app->areaVoiceChannel;
    if (PlayerInTeam()) {
        if (team > 0) {
            // Its completion comes back as a removal and leads here again, with slot 2 empty.
            if (area > 0 && Voice_RemoveSession(kVoiceArea))
                return;
            Voice_AddSession(team, kVoiceTeam, false);
        } else {
            Voice_RemoveSession(kVoiceTeam);
        }
    } else if (area > 0) {
        if (team <= 0)
            Voice_AddSession(area, kVoiceArea, true);
    } else if (afterRemoval) {
        Voice_RemoveSession(kVoiceArea);
    }
}

// The slot of a session that has just been added: the team's when it holds one, else the area's.
int32_t JoinedSlot() {
    if (Voice_IsSlotJoined(kVoiceTeam))
        return kVoiceTeam;
    if (Voice_IsSlotJoined(kVoiceArea))
        return kVoiceArea;
    return -1;
}

void OnSessionAddedOrRemoved(AppObject* app, bool added) {
    // The microphone speaks into the session just joined; nothing else chooses one.
    if (added && app) {
        if (const int32_t slot = JoinedSlot(); slot >= 0)
            VoiceSetSpeakingChannel(app, slot);
    }
    if (app && (app->speakingVoiceSlot == 2 || app->speakingVoiceSlot == 3))
        Sound_SetDuckOverride(added ? app->duckingLevel : 255);
    SetGroupVoiceBit(kVoiceBitInChannel, added);
    if (!added && (g_settingsWordA & kWordA_Voice))
        Rejoin(true);
}

void OnSpeaking(bool speaking) {
    Actor* player = local_player::Get();
    if (Voice_IsSlotJoined(kVoiceTeam) && TheGameWorld() && player) {
        if (speaking) {
            const int32_t stance = player->stance;
            if (!player->emoteFlag && (player->GetStateFlags() & 1) && stance != 2 && stance != 4 && stance != 5 &&
                stance < 128) {
                BroadcastEmoteAnimation(kTalkEmote, 2);
                player->PlayStateAnimation(kTalkEmote, 3, nullptr);
            }
        } else if (player->emoteFlag && player->animationState == uint32_t(kTalkEmote)) {
            BroadcastEmoteAnimation(0, 0);
            player->emoteFlag = 0;
        }
    }
    SetGroupVoiceBit(kVoiceBitSpeaking, speaking);
}

}  // namespace

const char* VoiceDomain() {
    if (!g_domain[0])
        std::snprintf(g_domain, sizeof g_domain, "%s", kVoiceDefaultDomain);
    return g_domain;
}

void StartVoice(const char* account, const char* password) {
    if (g_connectorStarted) {
        // The account just handed out replaces the one before (whose credential has gone with its login).
        Voice_SetAccount(account, password);
        if (!Voice_Login())
            LogPrintf(1, "Voice_Login Failed!\n");
        return;
    }
    VoiceDomain();
    AppObject* app = GetAppObject();
    const char* configured =
        app && app->configuration.IsLoaded() ? app->configuration.GetString("Vivox Domain", nullptr) : nullptr;
    g_connectorStarted = true;
    if (configured && configured[0])
        std::snprintf(g_domain, sizeof g_domain, "%.63s", configured);
    Voice_Enable(g_domain);
    Voice_InstallCallbacks(OnVoiceState, OnVoiceEnergy);
    if (!Voice_InitializeConnector(account, password))
        LogPrintf(1, "Voice_InitializeConnector Failed!\n");
}

void ShutdownVoice() {
    if (!Voice_ShutdownConnector())
        LogPrintf(1, "Voice_ShutdownConnector Failed!\n");
    Voice_Disable();
    // A later start makes a new connector.
    g_connectorStarted = false;
}

bool VoiceLogin() {
    if (Voice_Login())
        return true;
    LogPrintf(1, "Voice_Login Failed!\n");
    return false;
}

bool VoiceLogout() {
    if (Voice_Logout())
        return true;
    LogPrintf(1, "Voice_Logout Failed!\n");
    return false;
}

void VoiceSetChannel(int32_t id, int32_t kind) {
    AppObject* app = GetAppObject();
    if (!app)
        return;
    switch (kind) {
        case kVoiceTeam:
            if (id == -1)
                id = app->teamVoiceChannel;
            else
                app->teamVoiceChannel = id;
            if (id > 0) {
                // The area session goes first; the team joins when its removal comes back.
                if (app->areaVoiceChannel > 0 && Voice_RemoveSession(kVoiceArea))
                    return;
                Voice_AddSession(id, kVoiceTeam, false);
            } else {
                Voice_RemoveSession(kVoiceTeam);
            }
            return;
        case kVoiceRaid:
            return;
        case kVoiceArea:
            if (id == -1)
                id = app->areaVoiceChannel;
            else
                app->areaVoiceChannel = id;
            if (id > 0 && app->teamVoiceChannel > 0)
                return;  // the team's channel has priority
            if (id > 0)
                Voice_AddSession(id, kVoiceArea, true);
            else
                Voice_RemoveSession(kVoiceArea);
            return;
        default:
            if (id > 0)
                Voice_AddSession(id, kind, false);
            else
                Voice_RemoveSession(kind);
            return;
    }
}

void VoiceSetSpeakingChannel(AppObject* app, int32_t slot) {
    Voice_ResetSpeakingChannel();
    Voice_SetChannelSpeaking(slot);
    if (app)
        app->speakingVoiceSlot = slot;
}

void OnVoiceState(int32_t loginState, int32_t sessionState, uint8_t speaking) {
    UIMgr* ui = TheUIMgr();
    if (!ui || LoginFlow().gameState == kGameLeaving)
        return;
    AppObject* app = GetAppObject();
    if (loginState == 0 || loginState == 1) {
        const bool in = loginState == 1;
        Actor* player = local_player::Get();
        if (TheGameWorld() && player) {
            const uint32_t flags = player->GetStateFlags();
            player->SetStateFlags(in ? flags | kVoiceLoggedInFlag : flags & ~kVoiceLoggedInFlag, true, false);
        }
        SetGroupVoiceBit(kVoiceBitLoggedIn, in);
        SetPhoneVariable(ui, "_global.Voice_LoginState", loginState);
        if (in) {
            Voice_CreateSessionGroup();
            Voice_MuteLocalMic((g_settingsWordA & kWordA_PushToTalk) != 0);
        }
    }
    if (sessionState >= 0) {
        if (sessionState == 4 || sessionState == 5)
            OnSessionAddedOrRemoved(app, sessionState == 4);
        else if (sessionState == 99)
            Rejoin(false);
        if (app && app->speakingVoiceSlot == 3)
            SetPhoneVariable(ui, "_global.Voice_SessionState", sessionState);
    }
    if (loginState == -1 && sessionState == -1)
        OnSpeaking(speaking != 0);
}

void OnVoiceEnergy(int32_t kind, int32_t energy) {
    if (energy <= 0 || !TheUIMgr() || kind != 1)
        return;
    LogPrintf(0, "Energy=%d", energy);
    g_talkLevel = std::max(g_talkLevel, float(energy) * 0.01f);
}

float VoiceTalkLevel() {
    return g_talkLevel;
}
void SetVoiceTalkLevel(float level) {
    g_talkLevel = level;
}
