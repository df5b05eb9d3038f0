// Incoming message dispatch: the range table and the loop over whole messages.
#include "net/packet_dispatch.h"

#include "core/log.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_constants.h"

namespace {

enum RangeKind { kHandler, kTracker, kSilent };

struct PacketRange {
    int low;
    int high;
    const char* name;
    RangeKind kind;
    int numberBase;  // subtracted from the number before the handler sees it
};

// Tested in this order: 313-317 lies inside 0-699 and must win.
const PacketRange kPacketRanges[kRangeCount] = {
    {313, 317, "guild requests", kTracker, 0},
    {0, 699, "lobby", kHandler, 0},
    {700, 799, "lobby chat", kHandler, 0},
    {1000, 2999, "game", kHandler, 0},
    {3000, 3009, "mail", kHandler, 3000},
    {3010, 3019, "reserved", kSilent, 0},
    {3020, 3039, "auction requests", kTracker, 0},
    {3040, 3089, "guild", kHandler, 0},
    {3090, 3099, "duel", kHandler, 0},
};

PacketHandler g_handlers[kRangeCount] = {};
RequestTrackerGetter g_trackers[kRangeCount] = {};

void DispatchOne(int number, NetManager* manager, Connection* connection) {
    const PacketRangeId range = FindPacketRange(number);
    if (range == kRangeCount) {
        LogPrintf(5, "Unknown packet:%d", number);
        return;
    }
    const PacketRange& row = kPacketRanges[range];
    switch (row.kind) {
        case kSilent:
            return;
        case kTracker: {
            IRequestTracker* tracker = g_trackers[range] ? g_trackers[range]() : nullptr;
            if (!tracker)
                break;
            if (number == tracker->AwaitedReply())
                tracker->OnReply(connection);
            else
                tracker->OnMessage(number, connection);
            return;
        }
        case kHandler:
            if (!g_handlers[range])
                break;
            g_handlers[range](number - row.numberBase, manager, connection);
            return;
    }
    LogPrintf(5, "No handler for packet:%d (%s)", number, row.name);
}

}  // namespace

void SetPacketHandler(PacketRangeId range, PacketHandler handler) {
    if (range >= 0 && range < kRangeCount)
        g_handlers[range] = handler;
}

void SetRequestTracker(PacketRangeId range, RequestTrackerGetter getter) {
    if (range >= 0 && range < kRangeCount)
        g_trackers[range] = getter;
}

void ClearPacketHandlers() {
    for (int i = 0; i < kRangeCount; ++i) {
        g_handlers[i] = nullptr;
        g_trackers[i] = nullptr;
    }
}

PacketRangeId FindPacketRange(int number) {
    for (int i = 0; i < kRangeCount; ++i)
        if (number >= kPacketRanges[i].low && number <= kPacketRanges[i].high)
            return static_cast<PacketRangeId>(i);
    return kRangeCount;
}

const char* PacketRangeName(PacketRangeId range) {
    return range >= 0 && range < kRangeCount ? kPacketRanges[range].name : "unknown";
}

void ProcessIncomingPacket(Connection* connection, NetManager* manager) {
    INetApplication* app = GetNetApplication();
    if (!connection || (app && app->GetGameState() == kGameStateDispatchHold)) {
        LogPrintf(10, "ProcessIncomingPacket on hold");
        return;
    }
    while (connection->Poll(true)) {
        DispatchOne(connection->MessageId(), manager, connection);
        // Whatever the handler left of the message goes, so the next header starts where it should.
        connection->CloseMessage();
    }
    // A hold may have filled the block and made a read skip the socket: with room again, read on.
    connection->ResumeReading();
}
