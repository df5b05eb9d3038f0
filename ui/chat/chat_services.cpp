// The chat's table of outside entries and its null-safe calls.
#include "ui/chat/chat_services.h"

#include "core/link_table.h"

// Keeps one table of function pointers that gives the chat its view of the rest of the program.
// The table is a function-local static, so it exists from the first call, and whoever fills it
// writes through the returned reference. The ChatCall functions read the entry anew at each call
// and use a fallback while it is null, so an entry set later takes effect at once.
// ChatLinksMissing reports what is still unset.
ChatServices& ChatLinks() {
    static ChatServices links;
    return links;
}

namespace ChatCall {

namespace {
// Passes args on when fn is set and otherwise returns fallback. R is deduced from both fn and
// fallback, so callers with a nullptr fallback must name R themselves.
template <typename R, typename... A>
R Or(R (*fn)(A...), R fallback, A... args) {
    return fn ? fn(args...) : fallback;
}
}  // namespace

bool NewTabForPrivate() { return Or(ChatLinks().newTabForPrivate, false); }
bool NpcChat() { return Or(ChatLinks().npcChat, false); }
bool DebugMode() { return Or(ChatLinks().debugMode, false); }
// The only fallback here that is true: without the entry, the chat behaves as if a login had
// begun.
bool LoginStarted() { return Or(ChatLinks().loginStarted, true); }
// Two cases end in "": a null entry and an entry that answers null. Callers can therefore use the
// result as a string without a test.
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

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The strings follow the member order of ChatServices, as nothing else ties a name to its entry. A
// new member needs its name at the same position.
const char* const kChatNames[] = {"ChatLinks.auctionWindowAllowed",
                                  "ChatLinks.duelRunning",
                                  "ChatLinks.showTabProperties",
                                  "ChatLinks.canReadOfficerChat",
                                  "ChatLinks.hasGuild",
                                  "ChatLinks.guildTerm",
                                  "ChatLinks.raidWindowHasRaid",
                                  "ChatLinks.openPlayerMenu",
                                  "ChatLinks.openItemLink",
                                  "ChatLinks.itemDetailName",
                                  "ChatLinks.groupState",
                                  "ChatLinks.privileged",
                                  "ChatLinks.playerName",
                                  "ChatLinks.playerUid",
                                  "ChatLinks.worldExists",
                                  "ChatLinks.showChatBubble",
                                  "ChatLinks.newTabForPrivate",
                                  "ChatLinks.npcChat",
                                  "ChatLinks.chatOnEnter",
                                  "ChatLinks.debugMode",
                                  "ChatLinks.loginStarted",
                                  "ChatLinks.setShellStateFlag",
                                  "ChatLinks.focusGameView",
                                  "ChatLinks.gameConnection",
                                  "ChatLinks.configLoaded",
                                  "ChatLinks.serverDataVersion",
                                  "ChatLinks.forwardToHud"};

}  // namespace

int ChatLinksMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(ChatLinks(), kChatNames, names, capacity, count);
    return count;
}
