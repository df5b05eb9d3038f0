// Characters, chat rooms, lobby chat, profiles and queries, mail and guild ranges, and the lists whose
// counts or entries do not fit the message.
#include <gtest/gtest.h>
#include <zlib.h>

#include "net/messages/lobby_shell.h"
#include "net/messages/tests/lobby_test_support.h"
#include "net/net_constants.h"
#include "tools/test_rows.h"

namespace lobbytest {
namespace {

using zxtest::MessageBuilder;

// One character of a list message as the server writes it: model id, name, appearance, body layers
// and 32 values (pairs from version 4 on).
void AddCharacterEntry(MessageBuilder& m, int version, int32_t id, const char* name, int32_t base) {
    // The name is sent with a closing zero byte, so a version 4 entry for "Vex" takes 4 + 4 + 40 +
    // 26 + 256 = 330 bytes, and a version 3 entry, with half as many values, takes 202.
    m.I32(id).Str(name);
    // Each byte equals its index, so a reader that starts one byte off is caught by the check that
    // appearance[39] is 39.
    for (int i = 0; i < 40; ++i)
        m.U8(static_cast<uint8_t>(i));
    for (int i = 0; i < 26; ++i)
        m.U8(0xB0);
    // From version 4 on each value is followed at once by its negative; the two are interleaved,
    // not sent as two blocks. With base 100 the last pair is 131 and -131.
    for (int i = 0; i < 32; ++i) {
        m.I32(base + i);
        if (version >= 4)
            m.I32(-(base + i));
    }
}

// For versions before 5, slots is not put into the message, yet the session must still end up with
// that number, so it has to be 4 in those rows.
struct CharacterListCase {
    const char* name;
    int version;
    int slots;  // sent from version 5 on; 4 before
    int characters;
    Calls_ expected;
};

// The last expected call depends on how full the slots are. Two characters in four slots leave
// room and enable the create button, two in two add nothing more, and a single character in a
// single slot is chosen at once. Nine slots are cut to a limit of six, which still leaves room for
// one character.
const CharacterListCase kCharacterListTestCases[] = {
    CharacterListCase{"Version3",
                      3,
                      4,
                      2,
                      {"chars.AddCharacter(0,1,Vex)", "chars.AddCharacter(1,7,Juno)", "chars.SetSlotAppearance(0,10,0)",
                       "chars.SetSlotAppearance(1,11,1)", "chars.EnableCreateButton()"}},
    CharacterListCase{"Version4",
                      4,
                      4,
                      1,
                      {"chars.AddCharacter(0,1,Vex)", "chars.SetSlotAppearance(0,10,0)", "chars.EnableCreateButton()"}},
    CharacterListCase{"Version5FullSlots",
                      5,
                      2,
                      2,
                      {"chars.AddCharacter(0,1,Vex)", "chars.AddCharacter(1,7,Juno)", "chars.SetSlotAppearance(0,10,0)",
                       "chars.SetSlotAppearance(1,11,1)"}},
    CharacterListCase{"Version5OneSlotOneCharacter",
                      5,
                      1,
                      1,
                      {"chars.AddCharacter(0,1,Vex)", "chars.SetSlotAppearance(0,10,0)", "chars.ChooseCharacter()"}},
    CharacterListCase{
        "Version5MoreSlotsThanRecords",
        5,
        9,
        1,
        {"chars.AddCharacter(0,1,Vex)", "chars.SetSlotAppearance(0,10,0)", "chars.EnableCreateButton()"}}};

class CharacterListTestRow : public LobbyHandlerTest {
public:
    void StoresTheRecordsAndFillsTheSelection(const CharacterListCase& p) {
        // Set before the message is delivered, because the version decides its layout: whether a
        // slot byte leads and whether values come in pairs.
        manager.SetLoginServerVersion(p.version);
        ShowScreen(LobbyScreenKind::kCharSelect);
        MessageBuilder m;
        if (p.version >= 5)
            m.U8(static_cast<uint8_t>(p.slots));
        // Only two names exist, so a row may not ask for more than two characters. Their ids are 1
        // and 7 and their value bases 100 and 200.
        const char* names[] = {"Vex", "Juno"};
        for (int i = 0; i < p.characters; ++i)
            AddCharacterEntry(m, p.version, 1 + 6 * i, names[i], 100 * (i + 1));
        // The character entries have no count in front; an id of zero ends them.
        m.I32(0);
        // The count is followed by entries of nine bytes: a slot byte, the item and one more
        // int32. The second entry, slot 3 with item 5002, is the one checked below.
        m.I32(2).U8(27).I32(5001).I32(77).U8(3).I32(5002).I32(0);  // starting equipment
        // The block that follows has its own character count. Its first two numbers per character
        // come back in SetSlotAppearance: 10 and 0 for the first, 11 and 1 for the second.
        m.U8(static_cast<uint8_t>(p.characters)).U8(0);
        for (int i = 0; i < p.characters; ++i)
            m.U16(static_cast<uint16_t>(10 + i)).U16(static_cast<uint16_t>(i)).I32(0).Str(i ? "Guild B" : "Guild A");
        Receive(90, m);

        EXPECT_EQ(TakeCalls(), p.expected);
        // The count is kept as sent while the limit is capped: nine slots give a count of 9 and a
        // limit of 6.
        EXPECT_EQ(session.characterSlotCount, p.slots);
        EXPECT_EQ(session.characterSlotLimit, std::min(p.slots, 6));
        ASSERT_GE(p.characters, 1);
        const CharacterSlotRecord& first = session.characters[0];
        EXPECT_EQ(first.characterId, 1);
        EXPECT_STREQ(first.name, "Vex");
        EXPECT_EQ(first.appearance[39], 39);
        EXPECT_EQ(first.bodyLayers[25], 0xB0);
        EXPECT_EQ(first.boltOns[31], 131);
        // Version 3 sends no second values, so the tints must be zero rather than bytes taken from
        // the following field.
        EXPECT_EQ(first.tints[31], p.version >= 4 ? -131 : 0);
        EXPECT_EQ(first.valueA, 10);
        EXPECT_STREQ(first.secondName, "Guild A");
        // An ASSERT, because the lines below index the second element and must not run if it is
        // missing.
        ASSERT_EQ(session.startingEquipment.size(), 2u);
        EXPECT_EQ(session.startingEquipment[1].slot, 3);
        EXPECT_EQ(session.startingEquipment[1].item, 5002);
        // Nothing may be left over. A layout mistake for one version would show here even if the
        // fields checked above happened to match.
        EXPECT_EQ(rx.BytesLeft(), 0);
    }
};

TEST(CharacterListTest, StoresTheRecordsAndFillsTheSelection) {
    for (const CharacterListCase& p : kCharacterListTestCases) {
        // Names the row in any failure message, since all rows run inside this one test.
        SCOPED_TRACE(p.name);
        testrows::OnFreshFixture<CharacterListTestRow>(
            [&](CharacterListTestRow& row) { row.StoresTheRecordsAndFillsTheSelection(p); });
    }
}

// The slot byte says one, but two entries follow. The second is still read, to reach the closing
// zero, but neither stored nor shown. As the message ends there, no appearance call or button
// follows.
TEST_F(LobbyHandlerTest, CharacterListBeyondTheSlotCountIsNotStoredAndEmptyListStartsCreation) {
    manager.SetLoginServerVersion(5);
    ShowScreen(LobbyScreenKind::kCharSelect);
    MessageBuilder two;
    two.U8(1);
    AddCharacterEntry(two, 5, 1, "Vex", 0);
    AddCharacterEntry(two, 5, 7, "Juno", 0);
    two.I32(0);
    Receive(90, two);
    EXPECT_EQ(TakeCalls(), (Calls_{"chars.AddCharacter(0,1,Vex)"}));
    EXPECT_EQ(session.characters[1].characterId, 0);

    // An empty list also has to clear the character left by the previous message, so characters[0]
    // goes back to id 0.
    Receive(90, MessageBuilder().U8(3).I32(0));
    EXPECT_EQ(TakeCalls(), (Calls_{"chars.EnableCreateButton()", "chars.SetMode(0)"}));
    EXPECT_EQ(session.characters[0].characterId, 0);
}

// The sign of the result picks the path. Message 92 with 3 reports the new name, and with -2 it
// shows the error without needing a name. Message 52 with -4 shows an error, while with 1 it makes
// no screen call.
TEST_F(LobbyHandlerTest, CharacterCreateDeleteAndEnterAnswers) {
    Receive(92, MessageBuilder().I32(3).Str("Nova"));  // no screen: nothing
    EXPECT_EQ(TakeCalls(), Calls_{});
    ShowScreen(LobbyScreenKind::kCharSelect);
    Receive(92, MessageBuilder().I32(3).Str("Nova"));
    Receive(92, MessageBuilder().I32(-2));
    Receive(93, MessageBuilder().I32(1));
    // Set by hand so that the check after the refused entry proves that the handler cleared it.
    session.requestPending = true;
    Receive(52, MessageBuilder().I32(-4));
    EXPECT_FALSE(session.requestPending);
    // Any value other than zero would do; the accepted entry has to bring it back to exactly 0.
    session.secondsLeft = 12.0f;
    Receive(52, MessageBuilder().I32(1));
    EXPECT_EQ(session.secondsLeft, 0.0f);
    EXPECT_EQ(TakeCalls(), (Calls_{"chars.OnCharacterCreated(Nova)", "chars.ShowCreateError(-2)", "chars.Command(2,1)",
                                   "chars.ShowEnterError(-4)"}));
}

TEST_F(LobbyHandlerTest, ChatRoomMessagesNeedTheChatScreen) {
    MessageBuilder list;
    // Two rooms, each sent as id, users, flags and name. The recorded SetRoom line puts the name
    // first, so (1, 10, 0, General) becomes "rooms.SetRoom(General,1,10,0)".
    list.I32(2).I32(1).I32(10).I32(0).Str("General").I32(2).I32(3).I32(1).Str("Trade");
    Receive(58, list);
    Receive(60, MessageBuilder().I32(1));
    EXPECT_EQ(TakeCalls(), Calls_{});

    // The same list is sent again once the screen exists, so the silence above came from the
    // missing screen and not from the message.
    ShowScreen(LobbyScreenKind::kChatRooms);
    Receive(58, list);
    Receive(59, MessageBuilder().I32(4).I32(0).I32(0).Str("New"));
    Receive(60, MessageBuilder().I32(1));
    Receive(61, MessageBuilder().I32(2).I32(8));
    Receive(62, MessageBuilder().I32(2).I32(3));
    EXPECT_EQ(TakeCalls(),
              (Calls_{"rooms.SetRoom(General,1,10,0)", "rooms.SetRoom(Trade,2,3,1)", "rooms.SetRoom(New,4,0,0)",
                      "rooms.RemoveRoom(1)", "rooms.SetRoomUsers(2,8)", "rooms.SetRoomFlags(2,3)"}));

    Receive(53, MessageBuilder().I32(1));
    EXPECT_TRUE(session.chatOnline);
    // Sent twice on purpose: going offline is logged only when the state changes, so the second
    // message adds no line and the count stays 1.
    Receive(56, MessageBuilder());
    Receive(56, MessageBuilder());
    EXPECT_FALSE(session.chatOnline);
    EXPECT_EQ(log->Count("Chat is Offline"), 1);
}

// The answer goes out on the connection, so this test needs a real socket to a local server. The
// steps depend on each other: the server listens before its port is used, and it accepts once the
// client has connected.
TEST_F(LobbyHandlerTest, LobbyChatGreetingIsAnsweredEachTime) {
    zxtest::TestServer server;
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(manager.Init());
    Connection* c = manager.GetLoginConnection();
    ASSERT_TRUE(c->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());
    // The second round greets a session that is already online. It must be answered and logged
    // again, unlike the offline notice, which is logged once per change.
    for (int i = 0; i < 2; ++i) {
        Receive(701, MessageBuilder().Str("Vex"), c);
        zxtest::ReceivedMessage answer;
        // A keep-alive may go out first when the link has been idle.
        do
            ASSERT_TRUE(server.Expect(&answer));
        while (answer.id == kNetKeepAliveId);
        // The answer is message 700 with no payload.
        EXPECT_EQ(answer.id, 700);
        EXPECT_TRUE(answer.payload.empty());
    }
    EXPECT_TRUE(session.chatOnline);
    EXPECT_STREQ(session.chatName, "Vex");
    EXPECT_EQ(log->Count("Online with Chat"), 2);
}

// Without the chat screen an arrival is still logged, but no call is made. With the screen up,
// people and lines are passed on, while 700 and the unknown 705 end in the log alone.
TEST_F(LobbyHandlerTest, LobbyChatRoomPeopleAndLines) {
    Receive(702, MessageBuilder().I32(5).I32(6).Str("Juno"));
    Receive(704, MessageBuilder().I32(5).I32(6).Str("hi"));
    EXPECT_EQ(TakeCalls(), Calls_{});
    EXPECT_EQ(log->Count("Juno entered the room"), 1);

    ShowScreen(LobbyScreenKind::kChatRooms);
    Receive(702, MessageBuilder().I32(5).I32(6).Str("Juno"));
    Receive(704, MessageBuilder().I32(5).I32(6).Str("hi"));
    Receive(703, MessageBuilder().I32(5).I32(6));
    Receive(700, MessageBuilder());
    Receive(705, MessageBuilder().I32(1));
    EXPECT_EQ(TakeCalls(), (Calls_{"rooms.UserEntered(Juno,5,6)", "rooms.AddLine(5,6,hi)", "rooms.UserLeft(5,6)"}));
    EXPECT_EQ(log->Count("Received HAIL from chat"), 1);
    EXPECT_EQ(log->Count("Unknown Chat packet:705"), 1);
}

// There is no count; entries run to the end of the message. Id 3 is known, so it is selected and
// its name is not used. "Unknown" and the empty name are replaced by "County(12)" and
// "County(14)", "Far" is kept, and one refresh follows the last entry.
TEST_F(LobbyHandlerTest, CountyNamesUnknownOrEmptyGetTheirNumber) {
    shell.uiManager = true;
    shell.social.counties = {3};
    Receive(96, MessageBuilder().I32(12).Str("Unknown").I32(3).Str("Home").I32(14).Str("").I32(15).Str("Far"));
    EXPECT_EQ(TakeCalls(), (Calls_{"AddCounty(County(12),12)", "SelectCounty(3)", "AddCounty(County(14),14)",
                                   "AddCounty(Far,15)", "RefreshCounties()"}));
}

TEST_F(LobbyHandlerTest, OnlineQueryEntriesTakeTheirNameLengthPlus25) {
    shell.uiManager = true;
    MessageBuilder m;
    // Six int32 fields take 24 bytes and the name's closing zero one more, hence 25 plus the name:
    // 30 bytes for "Vexis", 29 for "Juno" and 59 together.
    m.I32(1).I32(2).Str("Vexis").I32(30).I32(4).I32(5).I32(6);  // 30 bytes
    m.I32(7).I32(8).Str("Juno").I32(31).I32(9).I32(10).I32(11);
    ASSERT_EQ(m.Data().size(), 59u);
    // These eight bytes are fewer than the 25 that the shortest entry needs. They raise the logged
    // size from 59 to 67 but add no entry, and the closing WhoFinish() still comes.
    m.I32(99).I32(98);  // a cut entry: left unread
    Receive(312, m);
    EXPECT_EQ(TakeCalls(),
              (Calls_{"WhoAddEntry(1,2,Vexis,30,4,5,6)", "WhoAddEntry(7,8,Juno,31,9,10,11)", "WhoFinish()"}));
    EXPECT_EQ(log->Count("Group size=67"), 1);

    // The coordinates are sent as whole tenths: 125 becomes 12.5 and -40 becomes -4.0.
    Receive(320, MessageBuilder().I32(1).I32(2).Str("Vexis").I32(3).I32(125).I32(-40));
    EXPECT_EQ(TakeCalls(), (Calls_{"SetTeamMemberPosition(1,2,Vexis,3,12.500000,-4.000000)"}));
}

TEST_F(LobbyHandlerTest, ProfilesSetTheGenderInTheLobbyAndGoToTheUiManagerInTheWorld) {
    manager.SetLoginServerVersion(2);  // an int32 follows the result
    // A result other than zero means that the values are not used: the gender stays 0 even though
    // "female" is in the message, and the result is logged.
    Receive(200, MessageBuilder().U8(1).I32(0).U16(1).Str("gender").Str("female"));
    EXPECT_EQ(session.accountGender, 0);
    EXPECT_EQ(log->Count("PACKET_USER_PROFILE_200: 1"), 1);

    // The gender is found among other pairs, and neither the key nor its value depends on case:
    // "GENDER" with "Female" works like "gender" with "female".
    Receive(200,
            MessageBuilder().U8(0).I32(0).U16(3).Str("age").Str("30").Str("GENDER").Str("Female").Str("x").Str("y"));
    EXPECT_EQ(session.accountGender, kAccountGenderFemale);
    Receive(200, MessageBuilder().U8(0).I32(0).U16(1).Str("Gender").Str("male"));
    EXPECT_EQ(session.accountGender, kAccountGenderMale);
    // Another player's profile does not touch the account's gender.
    Receive(202, MessageBuilder().Str("Juno").U8(0).I32(0).U16(1).Str("gender").Str("female"));
    EXPECT_EQ(session.accountGender, kAccountGenderMale);
    EXPECT_EQ(TakeCalls(), Calls_{});

    // With a UI manager the pairs go to the profile window instead. Message 202 names its player,
    // while 200 carries no name, so the window gets null there.
    shell.uiManager = true;
    Receive(202, MessageBuilder().Str("Juno").U8(0).I32(0).U16(2).Str("gender").Str("female").Str("age").Str("22"));
    Receive(200, MessageBuilder().U8(0).I32(0).U16(1).Str("a").Str("b"));
    EXPECT_EQ(TakeCalls(), (Calls_{"ShowProfileValues(Juno,gender=female;age=22)", "ShowProfileValues(null,a=b)"}));
}

// Message 302 carries just a name and a status, so the remaining UpdateFriend arguments are zero.
// Messages 305 and 308 hold only a number, and between them they must produce a single chat line,
// built from string resource 1079.
TEST_F(LobbyHandlerTest, FriendsIgnoresAndBroadcastsGoToTheUiManager) {
    shell.uiManager = true;
    Receive(301, MessageBuilder().Str("Juno").Str("x").I32(1).I32(7).U16(3));
    Receive(302, MessageBuilder().Str("Juno").I32(0));
    Receive(303, MessageBuilder().Str("Juno"));
    Receive(306, MessageBuilder().Str("Troll"));
    Receive(307, MessageBuilder().Str("Troll"));
    Receive(305, MessageBuilder().I32(-3));
    Receive(308, MessageBuilder().I32(-1));
    Receive(300, MessageBuilder().Str("GM").Str("Restart soon"));
    EXPECT_EQ(TakeCalls(), (Calls_{"UpdateFriend(Juno,1,7,3)", "UpdateFriend(Juno,0,0,0)", "DeleteFriend(Juno)",
                                   "AddIgnore(Troll)", "DeleteIgnore(Troll)", "AddChatMessage(,String 1079,0,49,0,0,0)",
                                   "AddChatMessage(GM,Restart soon,127,49,0,0,0)"}));
    EXPECT_EQ(log->Count("PACKET_USER_IM_ADDFRIEND: Juno, Status=1"), 1);
}

TEST_F(LobbyHandlerTest, SignOnTokenIsNeverLogged) {
    Receive(321, MessageBuilder().U8(1).Str("tok-SECRET-42"));
    EXPECT_EQ(TakeCalls(), (Calls_{"OpenMarketplace(tok-SECRET-42,1)"}));
    EXPECT_EQ(log->Count("PACKET_USER_SSOTOKEN: result=1, token=[redacted]"), 1);
    // Searches for a piece of the token rather than the whole, so a partly logged token would fail
    // as well.
    EXPECT_EQ(log->Count("SECRET"), 0);
    Receive(650, MessageBuilder());
    EXPECT_EQ(log->Count("Unknown User packet:650"), 1);
}

TEST_F(LobbyHandlerTest, MailRangeAndNewMailNotice) {
    // Nine messages go in but seven lines come out, because 3003 and 3006 must reach no mail
    // method.
    for (int number = 3000; number <= 3008; ++number)
        Receive(number, MessageBuilder());
    EXPECT_EQ(TakeCalls(), (Calls_{"Mail3000()", "Mail3001()", "Mail3002()", "Mail3004()", "Mail3005()", "Mail3007()",
                                   "Mail3008()"}));

    // Without a UI manager the notice is not read (and nothing is shown).
    Receive(3009, MessageBuilder().I32(1).I32(2).Str("Juno"));
    EXPECT_EQ(TakeCalls(), Calls_{});
    shell.uiManager = true;
    Receive(3009, MessageBuilder().I32(1).I32(2).Str("Juno"));
    EXPECT_EQ(TakeCalls(), (Calls_{"NotifyNewMail(Juno,1,2)"}));
}

// OnReply() reads an int32 from the message, so the recorded number also proves that the handler
// passed the payload on unread. OnMessage() writes down only the message number.
class RecordingTracker : public IRequestTracker {
public:
    int AwaitedReply() const override { return awaited; }
    void OnReply(Connection* c) override { Record("OnReply", static_cast<int>(c->ReadInt32())); }
    void OnMessage(int number, Connection*) override { Record("OnMessage", number); }
    int awaited = 3045;
};
// At namespace scope so that the lambdas below, which capture nothing, can return their addresses.
// Their state outlives a test, so the test sets awaited before using them.
RecordingTracker g_guild;
RecordingTracker g_auction;

TEST_F(LobbyHandlerTest, GuildAndAuctionMessagesCompleteTheAwaitedRequestOrGoToTheTracker) {
    LobbyHandlerSetup setup;
    setup.session = &session;
    setup.shell = &shell;
    setup.guildTracker = []() -> IRequestTracker* { return &g_guild; };
    setup.auctionTracker = []() -> IRequestTracker* { return &g_auction; };
    g_guild.awaited = 3045;
    g_auction.awaited = 3021;
    // Registers the handlers with a setup that includes the trackers; session and shell are the
    // fixture's own, so TakeCalls() works as before.
    ASSERT_TRUE(RegisterLobbyPacketHandlers(setup));
    Receive(3045, MessageBuilder().I32(77));
    // The same message 3045 now takes the other path. While it was awaited it completed the
    // request as OnReply(77); with 3046 awaited it goes to OnMessage.
    g_guild.awaited = 3046;
    Receive(3045, MessageBuilder().I32(77));
    Receive(315, MessageBuilder().I32(1));
    // The lines do not say which tracker wrote them, but OnReply(5) can come only from g_auction,
    // as g_guild awaits 3046 by now.
    Receive(3021, MessageBuilder().I32(5));
    Receive(3022, MessageBuilder());
    EXPECT_EQ(TakeCalls(),
              (Calls_{"OnReply(77)", "OnMessage(3045)", "OnMessage(315)", "OnReply(5)", "OnMessage(3022)"}));
}

TEST_F(LobbyHandlerTest, CompressedGroupIsUnfoldedAndItsMessagesHandledInOrder) {
    // Two complete framed messages are laid end to end and compressed as one block, so the handler
    // has to split them again after unpacking.
    std::vector<uint8_t> plain = framer.Frame(55, {});
    const std::vector<uint8_t> second = framer.Frame(57, {});
    plain.insert(plain.end(), second.begin(), second.end());
    // compressBound() gives the largest size the result can have. compress() then changes size to
    // the bytes really used, and the buffer is cut to that before it is sent.
    std::vector<uint8_t> packed(compressBound(plain.size()));
    uLongf size = packed.size();
    ASSERT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
    packed.resize(size);
    Receive(191, MessageBuilder().Bytes(packed.data(), packed.size()));
    EXPECT_EQ(TakeCalls(), (Calls_{"SetGameState(0)"}));
    EXPECT_TRUE(session.gameOnline);
    EXPECT_TRUE(session.chatOnline);
    // The logged size is that of the compressed data, not of the unpacked messages.
    EXPECT_EQ(log->Count("PACKET_USER_COMPGROUP: size=" + std::to_string(size)), 1);
}

TEST_F(LobbyHandlerTest, SlotLimitIsAtMostSix) {
    SetCharacterSlotLimit(9);
    EXPECT_EQ(session.characterSlotLimit, 6);
    SetCharacterSlotLimit(2);
    EXPECT_EQ(session.characterSlotLimit, 2);
}

// Counts that the bytes left cannot hold are refused before any entry is taken.
struct OversizedCount {
    const char* name;
    int number;
    LobbyScreenKind screen;
    MessageBuilder message;
    const char* refusal;
    // Left empty in most rows: a refused list must make no screen call at all.
    Calls_ expected = {};
};

MessageBuilder OneRoomCounted(int32_t n) {
    // Exactly one entry follows whatever count is given: three int32 values and "Room" with its
    // closing zero, 17 bytes. Even a count of 2 is therefore too many.
    return MessageBuilder().I32(n).I32(1).I32(2).I32(3).Str("Room");
}

// The rows cover a count one too high, a negative one, and ones so large that multiplying by an
// entry size would overflow 32 bits: 1 << 30 times 4 is already 2^32. The equipment row has an
// empty character list in front, which is handled as usual, so its two screen calls remain
// although the equipment is refused.
const OversizedCount kOversizedCountTestCases[] = {
    OversizedCount{"Systems", 72, LobbyScreenKind::kSystemList, OneRoomCounted(2147483647),
                   "PACKET_USER_SYSTEM_LIST: count 2147483647 refused"},
    OversizedCount{"NegativeSystems", 72, LobbyScreenKind::kSystemList, OneRoomCounted(-1),
                   "PACKET_USER_SYSTEM_LIST: count -1 refused"},
    OversizedCount{"DescribedSystems", 75, LobbyScreenKind::kSystemList, OneRoomCounted(2),
                   "PACKET_USER_SYSTEM_LISTDESC: count 2 refused"},
    OversizedCount{"Counts", 71, LobbyScreenKind::kSystemList, MessageBuilder().I32(2).I32(1).I32(2),
                   "PACKET_USER_SYSTEM_LISTCOUNTS: count 2 refused"},
    OversizedCount{"ChatRooms", 58, LobbyScreenKind::kChatRooms, OneRoomCounted(1 << 30),
                   "PACKET_USER_CHATROOM_LIST: count 1073741824 refused"},
    OversizedCount{"StartingEquipment",
                   90,
                   LobbyScreenKind::kCharSelect,
                   MessageBuilder().I32(0).I32(1000000).U8(1).I32(2).I32(3),
                   "Starting Equipment: count 1000000 refused",
                   {"chars.EnableCreateButton()", "chars.SetMode(0)"}},
    OversizedCount{"Profile", 200, LobbyScreenKind::kLogin, MessageBuilder().U8(0).U16(65535).Str("k").Str("v"),
                   "PACKET_USER_PROFILE: count 65535 refused"}};

class OversizedCountTestRow : public LobbyHandlerTest {
public:
    void IsRefusedWithALogLine(const OversizedCount& param) {
        // The screen and the UI manager are both present, so a missing call can only come from the
        // refusal and not from having nowhere to send it.
        ShowScreen(param.screen);
        shell.uiManager = true;
        Receive(param.number, param.message);
        EXPECT_EQ(TakeCalls(), param.expected);
        EXPECT_EQ(log->Count(param.refusal), 1) << param.refusal;
        // Holds for every row, and matters for the equipment one: the single entry that did fit
        // must not be kept either.
        EXPECT_TRUE(session.startingEquipment.empty());
    }
};

TEST(OversizedCountTest, IsRefusedWithALogLine) {
    for (const OversizedCount& param : kOversizedCountTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<OversizedCountTestRow>(
            [&](OversizedCountTestRow& row) { row.IsRefusedWithALogLine(param); });
    }
}

TEST_F(LobbyHandlerTest, CutEntriesEndTheLoopsWithoutReadingPastTheMessage) {
    manager.SetLoginServerVersion(4);
    ShowScreen(LobbyScreenKind::kCharSelect);
    MessageBuilder full;
    AddCharacterEntry(full, 4, 1, "Vex", 0);
    MessageBuilder cut;
    // Five bytes are taken off the 330 of a version 4 entry, so the last negative value is gone
    // and the value before it has only three bytes. The entry is dropped as a whole, and the list
    // then counts as empty.
    cut.Bytes(full.Data().data(), full.Data().size() - 5);
    Receive(90, cut);
    EXPECT_EQ(TakeCalls(), (Calls_{"chars.EnableCreateButton()", "chars.SetMode(0)"}));
    EXPECT_EQ(log->Count("entry 0 cut short"), 1);
    // Reading stops at the cut entry, so the equipment part that would follow is never reached.
    EXPECT_EQ(log->Count("Starting Equipment="), 0);

    shell.uiManager = true;
    // The three bytes after "Home" are too few for another id. The loop ends there, but the county
    // already read is kept and the refresh still happens.
    Receive(96, MessageBuilder().I32(3).Str("Home").U8(7).U8(0).U8(0));
    EXPECT_EQ(TakeCalls(), (Calls_{"AddCounty(Home,3)", "RefreshCounties()"}));

    // A text field missing at the end reads as empty.
    ShowScreen(LobbyScreenKind::kChatRooms);
    // Only the closing name is missing here; the numbers are complete. The call is still made,
    // with nothing where the name would stand.
    Receive(59, MessageBuilder().I32(4).I32(1).I32(0));
    Receive(702, MessageBuilder().I32(5).I32(6));
    EXPECT_EQ(TakeCalls(), (Calls_{"rooms.SetRoom(,4,1,0)", "rooms.UserEntered(,5,6)"}));
}

}  // namespace
}  // namespace lobbytest
