// What every request kind is called, which response answers it, its slot cookie, and its one-line text for logs.
#include "platform/voice/voice_local.h"

#include <cstdio>

namespace voice {

namespace {

// Answers questions about a Request variant. The name and response type come from a table indexed
// by the variant's alternative, while the cookies come from generic visitors that read the held
// struct. RequestText joins these with the per-kind text from Describe, whose overloads are built
// from the Field and Secret helpers. Nothing here keeps state, so the functions can be called in
// any order. A new request kind needs both a Describe overload and a table row at the same
// position as its alternative.
std::string Field(const char* name, const std::string& value) {
    return std::string(" ") + name + "=" + value;
}
std::string Field(const char* name, int value) {
    return std::string(" ") + name + "=" + std::to_string(value);
}
std::string Field(const char* name, const Position3& p) {
    char text[96];
    // snprintf stops at 95 characters plus the terminator, so huge coordinates shorten the text
    // instead of overrunning the buffer. A speakerPos of (1, 2.5, -3) gives "
    // speakerPos=(1.000,2.500,-3.000)".
    snprintf(text, sizeof text, " %s=(%.3f,%.3f,%.3f)", name, p.x, p.y, p.z);
    return text;
}
// The credential of a request never reaches a log.
std::string Secret(const char* name, const std::string& value) {
    // An empty value prints as nothing after the equals sign, so a log still shows whether a
    // credential was given, but neither its content nor its length.
    return std::string(" ") + name + "=" + (value.empty() ? "" : "[redacted]");
}

// Visitor with one overload per request struct; std::visit does not compile if an alternative has
// no match. Every piece starts with a space, so results can be appended to other text without a
// separator.
struct Describe {
    std::string operator()(const ConnectorCreateRequest& r) const {
        // The two ports are joined into one string first, so they print as a single range such as
        // "ports=100-200".
        return Field("client", r.clientName) + Field("server", r.accountManagementServer) +
               Field("ports", std::to_string(r.minimumPort) + "-" + std::to_string(r.maximumPort)) +
               Field("mode", r.mode) + Field("logFolder", r.logFolder) + Field("logPrefix", r.logFilePrefix) +
               Field("logSuffix", r.logFileSuffix);
    }
    std::string operator()(const ConnectorShutdownRequest& r) const {
        return Field("connector", r.connectorHandle) + Field("client", r.clientName);
    }
    std::string operator()(const AccountLoginRequest& r) const {
        // The password has to go through Secret; Field would accept the same string and print it
        // in clear.
        return Field("connector", r.connectorHandle) + Field("account", r.accountName) +
               Secret("password", r.password) + Field("answerMode", r.answerMode) +
               Field("propertyFrequency", r.participantPropertyFrequency);
    }
    std::string operator()(const AccountLogoutRequest& r) const { return Field("account", r.accountHandle); }
    std::string operator()(const SessionGroupCreateRequest& r) const {
        return Field("account", r.accountHandle) + Field("type", r.type);
    }
    std::string operator()(const SessionGroupTerminateRequest& r) const { return Field("group", r.sessionGroupHandle); }
    std::string operator()(const SessionGroupAddSessionRequest& r) const {
        // Joining a session can carry a password as well, so it is masked in the same way as the
        // one for login.
        return Field("group", r.sessionGroupHandle) + Field("uri", r.uri) + Field("name", r.name) +
               Secret("password", r.password) + Field("connectAudio", r.connectAudio);
    }
    std::string operator()(const SessionGroupRemoveSessionRequest& r) const {
        return Field("session", r.sessionHandle) + Field("group", r.sessionGroupHandle);
    }
    std::string operator()(const SessionGroupSetTxSessionRequest& r) const {
        return Field("session", r.sessionHandle) + Field("group", r.sessionGroupHandle);
    }
    std::string operator()(const SessionGroupSetTxNoSessionRequest& r) const {
        return Field("group", r.sessionGroupHandle);
    }
    std::string operator()(const ConnectorMuteLocalMicRequest& r) const {
        return Field("connector", r.connectorHandle) + Field("mute", r.mute);
    }
    std::string operator()(const ConnectorSetLocalMicVolumeRequest& r) const {
        return Field("connector", r.connectorHandle) + Field("level", r.level);
    }
    std::string operator()(const ConnectorSetLocalSpeakerVolumeRequest& r) const {
        return Field("connector", r.connectorHandle) + Field("level", r.level);
    }
    std::string operator()(const ConnectorGetLocalAudioInfoRequest& r) const {
        return Field("connector", r.connectorHandle);
    }
    std::string operator()(const SessionSet3DPositionRequest& r) const {
        return Field("session", r.sessionHandle) + Field("speakerPos", r.speakerPosition) +
               Field("speakerAt", r.speakerAtOrientation) + Field("speakerUp", r.speakerUpOrientation) +
               Field("listenerPos", r.listenerPosition) + Field("listenerAt", r.listenerAtOrientation) +
               Field("listenerUp", r.listenerUpOrientation);
    }
};

// Names and response types in the order of the Request variant's alternatives.
struct KindRow {
    const char* name;
    // The response type that answers this kind of request, returned by ResponseTypeOf.
    int responseType;
};
// Rows are found by position alone. Two swapped rows would still compile, but each kind would then
// report the other's name and response type.
constexpr KindRow kKinds[] = {
    {"connector_create", kRespConnectorCreate},
    {"connector_initiate_shutdown", kRespConnectorShutdown},
    {"account_login", kRespAccountLogin},
    {"account_logout", kRespAccountLogout},
    {"sessiongroup_create", kRespSessionGroupCreate},
    {"sessiongroup_terminate", kRespSessionGroupTerminate},
    {"sessiongroup_add_session", kRespSessionGroupAddSession},
    {"sessiongroup_remove_session", kRespSessionGroupRemoveSession},
    {"sessiongroup_set_tx_session", kRespSessionGroupSetTxSession},
    {"sessiongroup_set_tx_no_session", kRespSessionGroupSetTxNoSession},
    {"connector_mute_local_mic", kRespConnectorMuteLocalMic},
    {"connector_set_local_mic_volume", kRespConnectorSetLocalMicVolume},
    {"connector_set_local_speaker_volume", kRespConnectorSetLocalSpeakerVolume},
    {"connector_get_local_audio_info", kRespConnectorGetLocalAudioInfo},
    {"session_set_3d_position", kRespSessionSet3DPosition},
};
// Catches a missing or surplus row at compile time. It compares only the counts, so the order must
// be checked by hand.
static_assert(std::size(kKinds) == std::variant_size_v<Request>);

}  // namespace

int ResponseTypeOf(const Request& request) {
    // The request must hold a value: a valueless variant has the index variant_npos, which lies
    // outside the table.
    return kKinds[request.index()].responseType;
}

const char* RequestName(const Request& request) {
    // The name is a string literal, so the pointer stays valid however long the request lives.
    return kKinds[request.index()].name;
}

const std::string& CookieOf(const Request& request) {
    // The spelled-out return type matters: without it the lambda would return a copy, and the
    // function a reference to a dead temporary. The result points into the request and must not
    // outlive it.
    return std::visit([](const auto& r) -> const std::string& { return r.cookie; }, request);
}

int SlotCookieOf(const Request& request) {
    return std::visit(
        [](const auto& r) -> int {
            // The test depends on the type of r, so a struct without slotCookie takes the other
            // branch instead of failing to compile. Adding a member of that name to a request
            // struct is enough for it to be picked up here.
            if constexpr (requires { r.slotCookie; })
                return r.slotCookie;
            else
                return kNoSlot;
        },
        request);
}

bool SlotCookieValid(const Request& request) {
    const int slot = SlotCookieOf(request);
    // kNoSlot passes, so kinds that carry no slot are valid. Any other value must lie between 0
    // and kSlotCount - 1.
    return slot == kNoSlot || (slot >= 0 && slot < kSlotCount);
}

std::string RequestText(const Request& request) {
    // The order is name, cookie, slot, then the kind's own fields. A logout with cookie c1 and
    // account a1 starts with "account_logout cookie=c1 slot=" and ends with " account=a1"; the
    // slot is printed even when it is kNoSlot.
    std::string text = RequestName(request);
    text += Field("cookie", CookieOf(request));
    text += Field("slot", SlotCookieOf(request));
    return text + std::visit(Describe{}, request);
}

}  // namespace voice
