// The voice service's link entries: the frame tick's poll and listener, world entry and exit, the requests' voice
// set-up, the HUD's push-to-talk, the options window's voice controls, the group windows' channel changes and the
// world's reset.
#include "app/voice_control.h"

#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "sound/voice.h"
#include "ui/hud_upkeep.h"
#include "ui/lobby/options_periphery.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/social/team_model.h"

namespace {

void MuteLocalMic(bool mute) {
    Voice_MuteLocalMic(mute);
}

}  // namespace

void InstallVoiceWiring() {
    PeripheryHooks& p = Periphery();
    p.voiceUpdate = [](double gameTimeMs) { Voice_Poll(gameTimeMs); };
    p.voiceChannel2Active = [] { return Voice_IsSlotReady(kVoiceArea); };
    p.voiceListener = [](const double position[3], const float forward[3], float heading) {
        const float facing[2] = {forward[0], forward[1]};
        Voice_Set3DPosition(position, facing, heading);
    };
    // The voice service takes the heading in tenths of a degree.
    World().playerHeading = [] {
        const Actor* player = local_player::Get();
        return player ? player->GetHeading() : 0.0f;
    };

    WorldEntryServices& w = WorldEntry();
    w.enableVoice = EnableVOIP;
    w.voiceLogout = [] { VoiceLogout(); };
    w.voiceShutdown = ShutdownVoice;
    // A session of the area is left when the world is reset.
    EntityShell().endVoiceSession = [] {
        if (Voice_InAnySession())
            Voice_RemoveSession(kVoiceArea);
    };

    // Set up while the server's account is held (its credential goes with the login's answer and the logout).
    UiRequestLink().voiceSetUp = Voice_HasAccount;
    UiRequestLink().voiceLogin = [] { return Voice_Login() != 0; };

    HudUpkeepLinks& h = HudUpkeepLink();
    h.voiceConnected = Voice_IsConnected;
    h.micMuted = Voice_IsMicMuted;
    h.muteLocalMic = MuteLocalMic;

    OptionsPeriphery& o = OptionsPeripheryTable();
    o.enableVoice = EnableVOIP;
    o.voiceLogout = VoiceLogout;
    o.muteLocalMic = MuteLocalMic;
    o.setSpeakerVolume = Voice_SetSpeakerVolume;
    o.setMicVolume = Voice_SetMicVolume;

    TeamLinks& t = TheTeamLinks();
    t.setVoiceChannel = VoiceSetChannel;
    t.voiceLoggedIn = [] {
        const Actor* player = local_player::Get();
        return player && (player->GetStateFlags() & kVoiceLoggedInFlag) != 0;
    };
}
