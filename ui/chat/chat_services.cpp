// The chat's table of outside entries and its null-safe calls.
#include "ui/chat/chat_services.h"

ChatServices& ChatLinks() {
    static ChatServices links;
    return links;
}

namespace ChatCall {

namespace {
template <typename R, typename... A>
R Or(R (*fn)(A...), R fallback, A... args) {
    return fn ? fn(args...) : fallback;
}
}  // namespace

bool NewTabForPrivate() { return Or(ChatLinks().newTabForPrivate, false); }
bool NpcChat() { return Or(ChatLinks().npcChat, false); }
bool DebugMode() { return Or(ChatLinks().debugMode, false); }
bool LoginStarted() { return Or(ChatLinks().loginStarted, true); }
const char* PlayerName() {
    const char* name = Or<const char*>(ChatLinks().playerName, nullptr);
    return name ? name : "";
}
UID PlayerUid() { return Or(ChatLinks().playerUid, UID{}); }
bool WorldExists() { return Or(ChatLinks().worldExists, false); }
int32_t ServerDataVersion() { return Or(ChatLinks().serverDataVersion, 0); }
int32_t GroupState() { return Or(ChatLinks().groupState, 0); }
PacketBuffer* GameConnection() { return Or<PacketBuffer*>(ChatLinks().gameConnection, nullptr); }

}  // namespace ChatCall
