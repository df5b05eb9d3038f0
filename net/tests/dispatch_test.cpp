// Incoming message dispatch: the range table, the hold at game state 7, partial messages, and the
// socket event callback.
#include "net/packet_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/net_constants.h"
#include "net/socket_event.h"
#include "net/tests/net_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how received bytes are cut into messages and routed by number, without any network
// traffic. Tests append raw bytes to an unconnected Connection and call ProcessIncomingPacket or
// the socket event callback themselves. Handlers and request trackers set up by the fixture then
// note who was called, with which number and with the first payload field. The list of calls and
// the trackers are global, so SetUp resets them for each test, and TearDown takes the handlers and
// the application out again.
struct Call {
    std::string who;
    int number;
    uint32_t firstField;
};
std::vector<Call> g_calls;

// A handler's arguments do not say for which range it was registered, so the name is built in as a
// template argument, giving one function per range.
template <const char* Who>
void Record(int number, NetManager*, Connection* connection) {
    g_calls.push_back({Who, number, connection->ReadUInt32()});
}
// Arrays and not string literals, because a literal cannot be a template argument.
constexpr char kLobby[] = "lobby";
constexpr char kChat[] = "chat";
constexpr char kGame[] = "game";
constexpr char kMail[] = "mail";
constexpr char kGuild[] = "guild";
constexpr char kDuel[] = "duel";

// A request tracker waiting for one reply number.
class Tracker : public IRequestTracker {
public:
    explicit Tracker(std::string name) : name_(std::move(name)) {}
    // The dispatcher compares this with the incoming number: an equal one goes to OnReply, another
    // one of the tracker's range to OnMessage.
    int AwaitedReply() const override { return awaited; }
    void OnReply(Connection* connection) override {
        // OnReply is not given the number, so the awaited one is recorded in its place.
        g_calls.push_back({name_ + " reply", awaited, connection->ReadUInt32()});
    }
    void OnMessage(int number, Connection* connection) override {
        g_calls.push_back({name_ + " message", number, connection->ReadUInt32()});
    }
    // -1 matches no message, since numbers on the wire run from 0 to 65535.
    int awaited = -1;

private:
    std::string name_;
};
Tracker g_guildTracker("guild tracker");
Tracker g_auctionTracker("auction tracker");

// Appends a message with 16-bit id and length to the receive side.
void Arrive(Connection& c, int id, const Bytes& payload) {
    // Both header fields are sent low byte first: number 1000 with a 4-byte payload begins e8 03
    // 04 00.
    Bytes m = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(payload.size()),
               static_cast<uint8_t>(payload.size() >> 8)};
    m.insert(m.end(), payload.begin(), payload.end());
    // The whole message must be taken; a short append would leave a broken header and spoil all
    // later checks.
    ASSERT_EQ(c.AppendReceived(m.data(), static_cast<int>(m.size()), false), static_cast<int>(m.size()));
}

Bytes U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        ClearPacketHandlers();
        SetPacketHandler(kRangeLobby, Record<kLobby>);
        SetPacketHandler(kRangeLobbyChat, Record<kChat>);
        SetPacketHandler(kRangeGame, Record<kGame>);
        SetPacketHandler(kRangeMail, Record<kMail>);
        SetPacketHandler(kRangeGuild, Record<kGuild>);
        SetPacketHandler(kRangeDuel, Record<kDuel>);
        SetRequestTracker(kRangeGuildRequests, [] { return static_cast<IRequestTracker*>(&g_guildTracker); });
        SetRequestTracker(kRangeAuctionRequests, [] { return static_cast<IRequestTracker*>(&g_auctionTracker); });
        // Each lies inside its tracker's range, so numbers on both sides of it can show the
        // difference between a reply and a message.
        g_guildTracker.awaited = 316;
        g_auctionTracker.awaited = 3025;
        SetNetApplication(&app_);
        // The log level outlives the test, so the old one is kept and put back in TearDown.
        previousLevel_ = LogGetLevel();
        LogSetLevel(10);
    }
    void TearDown() override {
        ClearPacketHandlers();
        SetNetApplication(nullptr);
        LogSetLevel(previousLevel_);
    }
    nettest::TestApp app_;
    Connection connection_{1024, nullptr, kNetKeepAliveId};  // never connected: bytes are appended by hand
    int previousLevel_ = 0;
};

struct RangeCase {
    int number;
    const char* who;  // null: logged as unknown; "" dropped silently
    int handlerNumber;
};

TEST_F(DispatchTest, EachNumberReachesTheHandlerOfItsRange) {
    // The numbers sit on both edges of each range, where an off-by-one would show. Mail is the
    // only range whose handler gets a number counted from its start: 3009 arrives as 9.
    const RangeCase cases[] = {
        {0, "lobby", 0},
        {312, "lobby", 312},
        {313, "guild tracker message", 313},
        {315, "guild tracker message", 315},
        {316, "guild tracker reply", 316},
        {317, "guild tracker message", 317},
        {318, "lobby", 318},
        {699, "lobby", 699},
        {700, "chat", 700},
        {799, "chat", 799},
        {800, nullptr, 0},
        {850, nullptr, 0},
        {999, nullptr, 0},
        {1000, "game", 1000},
        {2999, "game", 2999},
        {3000, "mail", 0},
        {3009, "mail", 9},
        {3010, "", 0},
        {3019, "", 0},
        {3020, "auction tracker message", 3020},
        {3025, "auction tracker reply", 3025},
        {3039, "auction tracker message", 3039},
        {3040, "guild", 3040},
        {3089, "guild", 3089},
        {3090, "duel", 3090},
        {3099, "duel", 3099},
        {3100, nullptr, 0},
        {65535, nullptr, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.number);
        g_calls.clear();
        nettest::DebugCapture debug;
        // The payload repeats the full number, so a call can be tied to its message even where the
        // handler's number differs: 3009 carries 0xa0000bc1.
        Arrive(connection_, c.number, U32(0xa0000000u + static_cast<uint32_t>(c.number)));
        ProcessIncomingPacket(&connection_, nullptr);
        // Holds for every case: unknown and silently dropped messages are taken out as well, or
        // they would block those behind them.
        EXPECT_EQ(connection_.ReceiveSide().length, 0);
        if (!c.who) {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(debug.Count("Unknown packet:" + std::to_string(c.number)), 1);
        } else if (!*c.who) {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_TRUE(debug.Lines().empty());
        } else {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].who, c.who);
            EXPECT_EQ(g_calls[0].number, c.handlerNumber);
            EXPECT_EQ(g_calls[0].firstField, 0xa0000000u + static_cast<uint32_t>(c.number));
        }
    }
}

TEST_F(DispatchTest, RangeWithoutHandlerLogsAndDropsTheMessage) {
    ClearPacketHandlers();
    nettest::DebugCapture debug;
    Arrive(connection_, 1500, U32(1));
    Arrive(connection_, 315, U32(2));
    ProcessIncomingPacket(&connection_, nullptr);
    EXPECT_EQ(connection_.ReceiveSide().length, 0);
    EXPECT_EQ(debug.Count("No handler for packet:1500 (game)"), 1);
    // The second message is reached although the first found no handler, so a missing handler does
    // not stop the loop.
    EXPECT_EQ(debug.Count("No handler for packet:315 (guild requests)"), 1);
}

TEST_F(DispatchTest, BurstHeldAtState7IsDispatchedInOrderLater) {
    app_.gameState = kGameStateDispatchHold;
    for (int i = 0; i < 5; ++i)
        Arrive(connection_, 1000 + i, U32(static_cast<uint32_t>(i)));
    ProcessIncomingPacket(&connection_, nullptr);
    EXPECT_TRUE(g_calls.empty());
    // Five messages of 4 header and 4 payload bytes: all 40 bytes stay in the block while the hold
    // lasts.
    EXPECT_EQ(connection_.ReceiveSide().length, 5 * 8);

    app_.gameState = 10;
    ProcessIncomingPacket(&connection_, nullptr);
    ASSERT_EQ(g_calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_calls[i].number, 1000 + i);
        EXPECT_EQ(g_calls[i].firstField, static_cast<uint32_t>(i));
    }
}

TEST_F(DispatchTest, HalfAMessageWaitsForTheRestOfItsBytes) {
    Arrive(connection_, 701, U32(1));
    Arrive(connection_, 702, U32(2));
    const Bytes third = {0xbd, 0x02, 4, 0, 0x03, 0x00};  // 701 + 2 = 0x2bd, two of four payload bytes
    connection_.AppendReceived(third.data(), static_cast<int>(third.size()), false);
    ProcessIncomingPacket(&connection_, nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    // The two whole messages are removed and the 6 bytes of the third are kept from its header on,
    // so the next append continues it.
    EXPECT_EQ(connection_.ReceiveSide().length, 6);
    const Bytes rest = {0x00, 0x00};
    connection_.AppendReceived(rest.data(), 2, false);
    ProcessIncomingPacket(&connection_, nullptr);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].number, 0x2bd);
    // The value 3 is made of two bytes from each append, which shows that they were joined in the
    // right place.
    EXPECT_EQ(g_calls[2].firstField, 3u);
}

TEST_F(DispatchTest, ShortAndLongMessagesDoNotDisturbTheNext) {
    Arrive(connection_, 1001, {0x01, 0x02});                     // shorter than the field the handler reads
    Arrive(connection_, 1002, Concat(U32(7), Bytes(50, 0xee)));  // longer than what it reads
    Arrive(connection_, 1003, U32(9));
    ProcessIncomingPacket(&connection_, nullptr);
    ASSERT_EQ(g_calls.size(), 3u);
    // A read past the end of the payload gives 0, not the two bytes present and not bytes of the
    // next header.
    EXPECT_EQ(g_calls[0].firstField, 0u);
    EXPECT_EQ(g_calls[1].firstField, 7u);
    // The next message is found by the length in the header, so the 50 bytes the handler left
    // unread are stepped over.
    EXPECT_EQ(g_calls[2].firstField, 9u);
}

TEST_F(DispatchTest, NullConnectionIsHeld) {
    nettest::DebugCapture debug;
    // Without a connection the call only logs the hold and returns.
    ProcessIncomingPacket(nullptr, nullptr);
    EXPECT_EQ(debug.Count("ProcessIncomingPacket on hold"), 1);
}

TEST_F(DispatchTest, SocketEventCallbackRoutesByTheLowHalfOfTheWord) {
    nettest::DebugCapture debug;
    // The event is in the low half and the error code 10061 in the high half. The connect still
    // reaches the application despite the error, so routing does not look at the high half.
    SocketEventCallback(&connection_, pnet::MakeSelectReply(pnet::FD_CONNECT, 10061));
    ASSERT_EQ(app_.logins.size(), 1u);
    EXPECT_EQ(debug.Count("Connected"), 1);
    // Neither a write event nor a word without an event reaches the application.
    SocketEventCallback(&connection_, pnet::FD_WRITE);
    SocketEventCallback(&connection_, 0);
    EXPECT_EQ(app_.logins.size(), 1u);
    EXPECT_TRUE(app_.lost.empty());
    SocketEventCallback(&connection_, pnet::FD_CLOSE);
    ASSERT_EQ(app_.lost.size(), 1u);
    EXPECT_EQ(debug.Count("Closed"), 1);

    // A read event on an unconnected connection still dispatches what is already there.
    Arrive(connection_, 1234, U32(5));
    SocketEventCallback(&connection_, pnet::FD_READ);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].number, 1234);
}

}  // namespace
