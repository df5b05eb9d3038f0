// Registration of the message handlers with the incoming dispatch, the lobby chat (700-799), the
// mail manager's range (3000-3009), the guild tracker rule for 3040-3089 and the slot limit.
#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_local.h"
#include "net/messages/lobby_requests.h"
#include "net/messages/lobby_session.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// Ties the message handlers to the packet dispatch through one shared context.
// RegisterLobbyPacketHandlers fills the context before it installs the handlers, and
// UnregisterLobbyPacketHandlers removes them before clearing it, so the handlers here find it
// filled while installed. Each of them still checks the parts it needs and drops the message when
// one is absent. CountFits is a helper for readers of counted lists.
constexpr int kChatLineSize = 256;

LobbyHandlerContext g_context;

// The mail range, by number - 3000: the manager's reader, or none (consumed without effect).
using MailReader = void (IMailManager::*)(Connection* connection);
// Position gives the number, so the null entries must stay: without the one for 3003, message 3004
// would go to OnMessage3005.
const MailReader kMailReaders[] = {
    &IMailManager::OnMessage3000,
    &IMailManager::OnMessage3001,
    &IMailManager::OnMessage3002,
    nullptr,
    &IMailManager::OnMessage3004,
    &IMailManager::OnMessage3005,
    nullptr,
    &IMailManager::OnMessage3007,
    &IMailManager::OnMessage3008,
};
constexpr int kNewMailIndex = 9;

}  // namespace

LobbyHandlerContext& LobbyContext() {
    return g_context;
}

// Tells whether count entries can fit in the bytes left: 3 entries of 2 bytes need 6, so with 5
// left the count is refused and logged. The product is 64-bit so that a large count cannot
// overflow it. A caller whose entries can be longer than the minimum must still check while
// reading.
bool CountFits(Connection* connection, int count, int entryMinBytes, const char* what) {
    const int left = connection->BytesLeft();
    if (count >= 0 && static_cast<int64_t>(count) * entryMinBytes <= left)
        return true;
    LogPrintf(2, "%s: count %d refused (%d bytes left)", what, count, left);
    return false;
}

void ChatPacketHandler(int number, NetManager*, Connection* c) {
    if (!c || !g_context.session)
        return;
    // Can be null; the room messages then still have their fields read, but no screen is updated.
    ChatLobbyScreen* rooms = LobbyScreens().ChatRooms();
    switch (number) {
        case 700:
            LogPrintf(10, "Received HAIL from chat");
            return;
        case 701: {
            LobbySession& s = *g_context.session;
            c->ReadString(s.chatName, sizeof s.chatName);
            LogPrintf(5, "Online with Chat");
            s.chatOnline = true;
            SendChatHail(c);
            return;
        }
        case 702: {
            const int32_t id = c->ReadInt32();
            const int32_t id2 = c->ReadInt32();
            char name[kPlayerNameSize] = "";
            c->ReadString(name, sizeof name);
            if (rooms)
                rooms->UserEntered(name, id, id2);
            LogPrintf(5, "%s entered the room", name);
            return;
        }
        case 703: {
            const int32_t id = c->ReadInt32();
            const int32_t id2 = c->ReadInt32();
            if (rooms)
                rooms->UserLeft(id, id2);
            return;
        }
        case 704: {
            const int32_t id = c->ReadInt32();
            const int32_t id2 = c->ReadInt32();
            char text[kChatLineSize] = "";
            c->ReadString(text, sizeof text);
            if (rooms)
                rooms->AddLine(id, id2, text);
            return;
        }
        default:
            LogPrintf(5, "Unknown Chat packet:%d", number);
            return;
    }
}

// Gets the number less 3000, not the number itself: 3004 arrives as 4.
void MailPacketHandler(int index, NetManager*, Connection* c) {
    if (!c || !g_context.shell || index < 0)
        return;
    // Index 9 lies just past the reader table (0 to 8), so it has to be handled before the range
    // check below drops it.
    if (index == kNewMailIndex) {
        ILobbySocial* social = g_context.shell->GetSocial();
        if (!social || !social->HasChatManager())
            return;
        const int32_t low = c->ReadInt32();
        const int32_t high = c->ReadInt32();
        char name[kPlayerNameSize] = "";
        c->ReadString(name, sizeof name);
        social->NotifyNewMail(name, low, high);
        return;
    }
    if (index >= static_cast<int>(std::size(kMailReaders)))
        return;
    const MailReader reader = kMailReaders[index];
    if (!reader)
        return;
    if (IMailManager* mail = g_context.shell->GetMailManager())
        (mail->*reader)(c);
}

void GuildPacketHandler(int number, NetManager*, Connection* c) {
    // The getter is called for each message, so a tracker that comes or goes after registration is
    // noticed.
    IRequestTracker* tracker = g_context.guildTracker ? g_context.guildTracker() : nullptr;
    if (!tracker || !c)
        return;
    if (number == tracker->AwaitedReply())
        tracker->OnReply(c);
    else
        tracker->OnMessage(number, c);
}

bool RegisterLobbyPacketHandlers(const LobbyHandlerSetup& setup) {
    // Refuses before anything is changed, so an earlier registration stays in force.
    if (!setup.session || !setup.shell)
        return false;
    g_context.session = setup.session;
    g_context.shell = setup.shell;
    g_context.guildTracker = setup.guildTracker;
    g_context.auctionTracker = setup.auctionTracker;
    SetPacketHandler(kRangeLobby, UserPacketHandler);
    SetPacketHandler(kRangeLobbyChat, ChatPacketHandler);
    SetPacketHandler(kRangeMail, MailPacketHandler);
    // Without a guild tracker this clears the range's handler rather than leaving an earlier one
    // installed.
    SetPacketHandler(kRangeGuild, setup.guildTracker ? GuildPacketHandler : nullptr);
    SetRequestTracker(kRangeGuildRequests, setup.guildTracker);
    SetRequestTracker(kRangeAuctionRequests, setup.auctionTracker);
    return true;
}

void UnregisterLobbyPacketHandlers() {
    for (PacketRangeId range : {kRangeLobby, kRangeLobbyChat, kRangeMail, kRangeGuild})
        SetPacketHandler(range, nullptr);
    SetRequestTracker(kRangeGuildRequests, nullptr);
    SetRequestTracker(kRangeAuctionRequests, nullptr);
    g_context = LobbyHandlerContext();
}

void SetCharacterSlotLimit(int count) {
    // Ignored without a session; a count of -1 is stored as 0, and one above kCharacterSlotRecords
    // as that limit.
    if (g_context.session)
        g_context.session->characterSlotLimit = std::clamp(count, 0, kCharacterSlotRecords);
}
