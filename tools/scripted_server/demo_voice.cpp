// The demo's voice side: the voice service running in-process beside the login service (its port + 2, or a free
// one), the answer to the voice-enable request (a per-login account with a fresh random credential, registered with
// the service), and the talker standing behind the start who joins the area's channel and hums a tone.
#include <cstdio>
#include <random>
#include <string>

#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"
#include "tools/voice_service/voice_service.h"

namespace zxtest {

namespace {

enum : uint16_t { kVoiceEnable = 2190 };

constexpr int32_t kTalkerRole = 0;
constexpr double kTalkerAt[2] = {sample_data::kPlayerStart[0] + kDemoTalkerOffset[0],
                                 sample_data::kPlayerStart[1] + kDemoTalkerOffset[1]};

// A credential no earlier login could guess: 24 characters from the OS's random source.
std::string FreshCredential() {
    static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string credential;
    for (int i = 0; i < 24; ++i)
        credential += kAlphabet[pick(source)];
    return credential;
}

}  // namespace

struct DemoVoice {
    voicesvc::VoiceService service;
    int logins = 0;
};

void DemoServer::ListenVoice() {
    voice_ = std::make_shared<DemoVoice>();
    const uint16_t login = LoginPort();
    const uint16_t wanted = login != 0 && login <= 65533 ? uint16_t(login + 2) : 0;
    if (!voice_->service.Start(wanted) && !(wanted != 0 && voice_->service.Start(0))) {
        voice_.reset();
        return;
    }
    // The talker speaks into the area's channel from where its character stands (the service's axes: metres, y up).
    voicesvc::Talker talker;
    talker.account = kDemoTalkerAccount;
    talker.channelUri = VoiceChannelUri(kDemoAreaVoiceChannel);
    const double ground = sample_data::GroundHeight(kTalkerAt[0], kTalkerAt[1]);
    talker.x = float(kTalkerAt[0] / 100.0);
    talker.y = float((ground + 160.0) / -100.0);
    talker.z = float(kTalkerAt[1] / 100.0);
    voice_->service.AddTalker(talker);
}

uint16_t DemoServer::VoicePort() const {
    return voice_ ? voice_->service.Port() : 0;
}

std::string DemoServer::VoiceChannelUri(int32_t channel) const {
    return "sip:confctl-" + std::to_string(channel) + "@127.0.0.1:" + std::to_string(VoicePort());
}

void DemoServer::SendVoiceTalker(MessageBuilder& chars) {
    const double at[3] = {kTalkerAt[0], kTalkerAt[1], sample_data::GroundHeight(kTalkerAt[0], kTalkerAt[1])};
    NewCharacterEntry(chars, kDemoTalkerUid, kServerUidHigh, "Crier", 1, 0, at, 1800, kDemoTalkerSlot, 0, 0, 0,
                      kStatusAlive, kTalkerRole);
}

bool DemoServer::OnVoiceMessage(const ReceivedMessage& m) {
    if (m.id != kVoiceEnable)
        return false;
    if (!voice_) {
        Event("voice 2190 refused");
        game_.SendMessage(kVoiceEnable, MessageBuilder().U8(0).Data());
        return true;
    }
    // Each login gets an account of its own and a credential nobody saw before; only the account is told.
    const std::string account = "demo-" + std::to_string(++voice_->logins);
    std::string credential = FreshCredential();
    voice_->service.RegisterAccount(account, credential);
    Event("voice 2190 " + account);
    game_.SendMessage(kVoiceEnable, MessageBuilder().U8(1).Str(account).Str(credential).Data());
    credential.assign(credential.size(), '\0');
    return true;
}

void DemoServer::ServeVoice() {
    if (!voice_)
        return;
    // The talker's own lines (it hums whether anybody listens or not) are not the client's doing.
    for (const std::string& line : voice_->service.TakeEvents()) {
        const size_t from = line.find(' ') + 1, to = line.find(' ', from);
        if (from == 0 || line.compare(from, to - from, kDemoTalkerAccount) != 0)
            Event("voice " + line);
    }
}

}  // namespace zxtest
