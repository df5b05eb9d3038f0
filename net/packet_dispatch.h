// Incoming message dispatch: each whole message goes, by its number range, to the handler that the
// owning subsystem registered at start-up.
#pragma once

class Connection;
class NetManager;

// The number ranges, in the order they are tested.
enum PacketRangeId : int {
    kRangeGuildRequests,    // 313-317: the guild manager's request tracker
    kRangeLobby,            // 0-699
    kRangeLobbyChat,        // 700-799
    kRangeGame,             // 1000-2999
    kRangeMail,             // 3000-3009 (the handler gets the number - 3000)
    kRangeReserved,         // 3010-3019: dropped silently
    kRangeAuctionRequests,  // 3020-3039: the auction manager's request tracker
    kRangeGuild,            // 3040-3089
    kRangeDuel,             // 3090-3099
    kRangeCount
};

// A range handler reads the open message's fields; what it leaves is skipped afterwards.
using PacketHandler = void (*)(int number, NetManager* manager, Connection* connection);

// A manager's queue of requests, each waiting for one reply number.
class IRequestTracker {
public:
    // The reply number the pending request waits for (a number outside the range when none).
    virtual int AwaitedReply() const = 0;
    // The awaited reply arrived: complete the pending request and start the next.
    virtual void OnReply(Connection* connection) = 0;
    // Any other message of the range.
    virtual void OnMessage(int number, Connection* connection) = 0;

protected:
    ~IRequestTracker() = default;
};
// Creates the owning manager when it does not exist yet and returns its tracker.
using RequestTrackerGetter = IRequestTracker* (*)();

// Registration by the owning subsystems at start-up (null clears). Main thread.
void SetPacketHandler(PacketRangeId range, PacketHandler handler);
void SetRequestTracker(PacketRangeId range, RequestTrackerGetter getter);
void ClearPacketHandlers();

// The range a number belongs to, or kRangeCount for none.
PacketRangeId FindPacketRange(int number);
const char* PacketRangeName(PacketRangeId range);

// Dispatches every whole message on the connection (none while the game state is 7). Main thread.
void ProcessIncomingPacket(Connection* connection, NetManager* manager);
