// The request senders' bytes on the real game connection: every request of the senders' tables, at server data
// versions 21 and 22, against payloads written field by field from the protocol's tables; refused requests send
// nothing (the scripted server fails on any message it does not expect next).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/weapon_type.h"
#include "platform/os/temp_dir.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"
#include "ui/ui_shell.h"

namespace {

using reqtest::MessageBuilder;
using reqtest::Uid;

// One scripted request. RunGoldens first hands the id and payload of the rows to the server and
// later runs the calls, so a row's message need not come from its own call. A row with an empty
// call and a real id expects a message that the following row's call sends as well. A row with id
// -1 scripts nothing, but its call still runs, and anything it sent would meet the wrong
// expectation. The payload of such a row is ignored and left as {}.
struct Golden {
    const char* name;
    std::function<void()> call;
    int id;  // -1: nothing is sent
    MessageBuilder payload;
};

// The eight bytes all differ, so swapped halves or a wrong byte order change the payload and
// cannot pass unnoticed.
const UID kObject{0x01020304u, 0x0A0B0C0Du};
// All three values are exact in binary floating point, so the byte comparison needs no allowance
// for rounding. The negative one covers the sign.
const double kPosition[3] = {1.5, -2.25, 1e9};

// Starts a new payload with the low half of the UID first. It returns by value, so the result can
// be stored in a local and extended. AddUid is for a UID that comes after other fields.
MessageBuilder U(const UID& uid) {
    return MessageBuilder().U32(uid.low).U32(uid.high);
}
MessageBuilder& AddUid(MessageBuilder& m, const UID& uid) {
    return Uid(m, uid.low, uid.high);
}
// Returns the builder it was given, so calls can be chained and the result copied into a row. A
// temporary builder may be passed through a chain, as long as the copy is made within the same
// statement.
MessageBuilder& AddPosition(MessageBuilder& m) {
    return m.F64(kPosition[0]).F64(kPosition[1]).F64(kPosition[2]);
}

class RequestSendersTest : public reqtest::RequestRoadTest {
protected:
    // Scripts the expected messages, runs the calls in order, and checks the server saw exactly those.
    void RunGoldens(std::vector<Golden>& rows) {
        // The whole script is in place before the first call, so row order is also the order in
        // which the server must see the messages. Rows that expect silence are skipped here and
        // leave no gap in the script.
        for (Golden& g : rows)
            if (g.id >= 0)
                server.Expect(g.id, g.payload);
        // A last marker proves nothing arrived between or after the rows.
        server.Expect(304, MessageBuilder().U32(0xFEEDu));
        // The trace names the row for checks that fail during its call. A wrong or surplus message
        // is reported after the loop instead, through server.Failure().
        for (Golden& g : rows) {
            SCOPED_TRACE(g.name);
            g.call();
        }
        SendIMStatus(0xFEEDu);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    // Both bodies run once per data version. The caller sets the version first, and each body ends
    // in its own RunGoldens, so one version's script is finished before the next begins.
    void RunWorldRows();
    void RunPlacedRows();
};

TEST_F(RequestSendersTest, ItemAndOwnStateRequestsAtBothDataVersions) {
    std::vector<Golden> rows;
    // The flag selects the message: true asks with 2018, false with 2059. Both carry just the
    // 32-bit id.
    rows.push_back({"define detailed", [] { SendDefineItem(77, true); }, 2018, MessageBuilder().U32(77)});
    // The id has its top bit set, so it must pass through as an unsigned 32-bit value.
    rows.push_back(
        {"define template", [] { SendDefineItem(0x80000005u, false); }, 2059, MessageBuilder().U32(0x80000005u)});
    // Uses the same message id as the detailed request, but with the eight UID bytes in place of
    // the four-byte item id.
    rows.push_back({"define by uid", [] { SendDefineItemByUid(kObject); }, 2018, U(kObject)});
    rows.push_back({"pick", [this] { SendPickItem(ui.get(), 9); }, 2021, MessageBuilder().U32(9)});
    // The version is switched inside the call, because the calls run long after the rows are
    // built. Version 21 keeps the low byte of the count: 300 is 0x12C, and 0x2C is 44. The next
    // row moves to version 22, which stays in force for the rows after it.
    rows.push_back({"drop 300 at v21", [this] { SetVersion(21), SendDropItem(9, 300, UID{}, nullptr); }, 2022,
                    MessageBuilder().U32(9).U32(44)});
    rows.push_back({"drop 300 at v22", [this] { SetVersion(22), SendDropItem(9, 300, UID{}, nullptr); }, 2022,
                    MessageBuilder().U32(9).U32(300)});
    {
        // A named builder is needed because AddUid takes a modifiable reference. At version 22 the
        // count keeps its low 16 bits, so 0x10304 goes out as 0x0304. The target UID and the three
        // coordinates follow, while the two rows above, with a null UID and no point, end after
        // the count.
        MessageBuilder m;
        m.U32(9).U32(0x0304);
        AddUid(m, kObject);
        rows.push_back({"drop on a target at a point", [] { SendDropItem(9, 0x10304, kObject, kPosition); }, 2022,
                        AddPosition(m)});
    }
    // The wire order differs from the argument order: 250 goes first as one byte, then 3 as 16
    // bits.
    rows.push_back({"destroy", [] { SendDestroyItem(nullptr, 12, 3, 250, false, false); }, 2057,
                    MessageBuilder().U32(12).U8(250).U16(3)});
    // The name passed to the call does not travel; the message holds the item id alone.
    rows.push_back(
        {"clear augmentations", [] { SendClearAugmentations(12, "Helm", false); }, 2411, MessageBuilder().U32(12)});
    rows.push_back({"precious", [] { SendPreciousItem(12, 1); }, 2314, MessageBuilder().U32(12).U8(1)});
    rows.push_back({"spend AP", [] { SendSpendAP(3, 4); }, 2105, MessageBuilder().U32(3).U32(4)});
    rows.push_back(
        {"augment", [] { SendAugmentItem(1, 2, 3, 4); }, 2410, MessageBuilder().U32(1).U32(2).U32(3).U32(4)});
    rows.push_back({"remove effect", [] { SendRemoveEffect(8); }, 2061, MessageBuilder().U32(8)});
    // The mask decides which fields follow it. Bit 5 (0x20) brings the value once, and bit 8
    // (0x100) adds no field of its own.
    rows.push_back({"char update 0x120: the value once",
                    [] { SendCharUpdate(0x120, nullptr, 0xABCD, 0, nullptr, nullptr); }, 2135,
                    MessageBuilder().U32(0x120).U32(0xABCD)});
    // 0x124 is 0x120 plus bit 2 (0x04), which also carries the value. Both bits write it, so 7
    // appears twice.
    rows.push_back({"char update 0x124: the value twice",
                    [] { SendCharUpdate(0x124, nullptr, 7, 0, nullptr, nullptr); }, 2135,
                    MessageBuilder().U32(0x124).U32(7).U32(7)});
    {
        // The two arrays hold 1 to 26 and 100 to 139. The ranges do not overlap, so swapping the
        // arrays or cutting one short shows up in the payload.
        uint8_t block[26], appearance[40];
        for (int i = 0; i < 26; ++i)
            block[i] = uint8_t(i + 1);
        for (int i = 0; i < 40; ++i)
            appearance[i] = uint8_t(100 + i);
        MessageBuilder m;
        // 0x3F sets bits 0 to 5, and six parts follow in that order: the block, the appearance,
        // the value, a 16-bit field, the name and the value again. The 16-bit field keeps just the
        // low byte of its argument, so 0x1234 becomes 0x34. The call takes the appearance before
        // the block, the reverse of the wire order.
        m.U32(0x3F).Bytes(block, 26).Bytes(appearance, 40).U32(5).U16(0x34).Str("Newname").U32(5);
        // The arrays are captured by copy because they go out of scope at the closing brace, while
        // the call runs later in RunGoldens.
        rows.push_back({"char update, every part in bit order",
                        [block, appearance] { SendCharUpdate(0x3F, "Newname", 5, 0x1234, appearance, block); }, 2135,
                        m});
    }
    // A null UID is refused before anything is sent. Compare the target change in RunWorldRows,
    // where a null UID is a valid message.
    rows.push_back({"name of the null UID", [] { SendPlayerNameRequest(UID{}); }, -1, {}});
    rows.push_back({"name", [] { SendPlayerNameRequest(kObject); }, 2128, U(kObject)});
    RunGoldens(rows);
}

// RunWorldRows builds the same payloads whatever the version, so passing at both shows that these
// requests do not depend on it. A request whose layout does vary belongs in a test that picks its
// payload by version.
TEST_F(RequestSendersTest, WorldObjectContainerAndActionRequests) {
    for (int version : {21, 22}) {
        SCOPED_TRACE(version);
        SetVersion(version);
        RunWorldRows();
    }
}

void RequestSendersTest::RunWorldRows() {
    std::vector<Golden> rows;
    {
        MessageBuilder m = U(kObject);
        // The second field is signed, and -1 must arrive as a full 32-bit value.
        rows.push_back({"trigger", [] { SendTriggerObject(kObject, -1); }, 2026, m.I32(-1)});
    }
    {
        // One builder per row, since the chained calls below extend the builder in place and a
        // shared one would collect the fields of all three rows.
        MessageBuilder none = U(kObject), empty = U(kObject), code = U(kObject);
        rows.push_back({"locked without code ends at the action",
                        [] { SendTriggerLockedObject(kObject, 7, 1, nullptr); }, 2137, none.U16(7).U8(1)});
        // A null code and an empty code are different messages: null ends after the action byte,
        // while "" adds one zero byte.
        rows.push_back({"locked with an empty code", [] { SendTriggerLockedObject(kObject, 7, 1, ""); }, 2137,
                        empty.U16(7).U8(1).U8(0)});
        rows.push_back({"locked with a code", [] { SendTriggerLockedObject(kObject, 7, 255, "1234"); }, 2137,
                        code.U16(7).U8(255).Str("1234")});
    }
    rows.push_back({"merchant", [this] { SendMerchantItemsRequest(ui.get(), kObject); }, 2050, U(kObject)});
    rows.push_back({"corpse", [this] { SendCorpseItemsRequest(ui.get(), kObject); }, 2051, U(kObject)});
    rows.push_back({"questor", [] { SendQuestorOpen(kObject); }, 2101, U(kObject)});
    // The two flags fold into one mode byte: both true gives 2, both false gives 1, and false with
    // true gives 0. The byte is written before the UID.
    for (auto [a, b, mode] : {std::tuple{true, true, 2}, {false, false, 1}, {false, true, 0}}) {
        MessageBuilder m;
        m.U8(uint8_t(mode));
        rows.push_back({"vault", [a, b] { SendVaultItemsRequest(kObject, a, b); }, 2070, AddUid(m, kObject)});
    }
    rows.push_back({"trade", [this] { SendStartTrade(kObject, ui.get()); }, 2140, U(kObject)});
    {
        // The first argument decides whether the UID is written. Kind 1 sends kind, UID and
        // position. Kind 3 sends kind and position, although the call is given the same UID.
        MessageBuilder withUid, without;
        withUid.U8(1);
        AddUid(withUid, kObject);
        without.U8(3);
        rows.push_back(
            {"scene pick of an entity", [] { SendScenePick(1, kObject, kPosition); }, 2085, AddPosition(withUid)});
        rows.push_back(
            {"scene pick of a point", [] { SendScenePick(3, kObject, kPosition); }, 2085, AddPosition(without)});
    }
    // Clearing the target has to reach the server, so the null UID is sent as eight zero bytes and
    // not refused.
    rows.push_back({"target cleared", [] { SendTargetChange(UID{}); }, 2120, MessageBuilder().U32(0).U32(0)});
    {
        MessageBuilder m;
        // The leading 3 is not an argument of the call; the sender writes it itself, ahead of the
        // UID.
        m.U8(3);
        rows.push_back({"xml", [] { SendXMLUpdate(kObject, "<a/>"); }, 2087, AddUid(m, kObject).Str("<a/>")});
    }
    // The byte after the action id tells the reader what follows. With 0 the message ends there,
    // even though the call passes a UID; with 1 and 2 the UID is appended. The rows below use the
    // same message 2107 with 3 for a position and 4 for an item action's two numbers.
    for (int8_t kind : {int8_t(0), int8_t(1), int8_t(2)}) {
        MessageBuilder m;
        m.I32(5).U8(uint8_t(kind));
        if (kind != 0)
            AddUid(m, kObject);
        rows.push_back({"do action", [kind] { WriteDoAction(5, kind, kObject); }, 2107, m});
    }
    rows.push_back({"do position action", [] { SendDoPositionAction(5, 1.5, -2.25, 1e9); }, 2107,
                    AddPosition(MessageBuilder().I32(5).U8(3))});
    rows.push_back(
        {"item action", [] { WriteItemAction(5, 9, 31); }, 2107, MessageBuilder().I32(5).U8(4).U32(9).U32(31)});
    rows.push_back({"use item", [] { WriteUseItem(9, 0); }, 2058, MessageBuilder().U32(9).U32(0)});
    {
        // A colour action is laid out like a do-action of kind 1 with four more 32-bit values
        // after the UID. The array is captured by copy because this block ends before the call
        // runs.
        const uint32_t values[4] = {1, 2, 3, 4};
        MessageBuilder m;
        m.U32(20).U8(1);
        rows.push_back({"colour action", [values] { WriteColorAction(20, 1, kObject, values); }, 2107,
                        AddUid(m, kObject).U32(1).U32(2).U32(3).U32(4)});
    }
    rows.push_back({"emote", [] { BroadcastEmoteAnimation(438, 1); }, 2012, MessageBuilder().U16(438).U8(1)});
    RunGoldens(rows);
}

// Covers the number conversions of placed objects: coordinates are sent as tenths in 32 bits and
// angles as whole numbers in 16 bits, and both clamp at the limit of their type.
TEST_F(RequestSendersTest, PlacedObjectRequestsScaleAndSaturate) {
    for (int version : {21, 22}) {
        SCOPED_TRACE(version);
        SetVersion(version);
        RunPlacedRows();
    }
}

void RequestSendersTest::RunPlacedRows() {
    PlacedObjectRecord object;
    object.uid = kObject;
    object.modelId = 300;
    object.flags = 0x100;
    // Tenths are cut toward zero, not rounded: 12.34 becomes 123.4 and then 123, and -5.67 becomes
    // -56.7 and then -56. Rounding or flooring would give -57 for the second.
    object.x = 12.34;
    object.y = -5.67;
    object.z = 1e12;  // x10 saturates instead of wrapping
    // The angles are cut toward zero without scaling: 450.9 gives 450 and -30.5 gives -30, which
    // the payload writes as its 16-bit pattern.
    object.bank = 450.9f;
    object.pitch = -30.5f;
    // Far above the signed 16-bit range, so it must arrive as 32767 and not as the low bits of a
    // million.
    object.heading = 1e6f;
    std::vector<Golden> rows;
    rows.push_back({"model list", [] { RequestUserModelList(); }, 2181, {}});
    // The object's UID is not part of an add request; the message starts with the model id. Both
    // texts are unset and shrink to one zero byte each, ahead of the number passed as the second
    // argument.
    rows.push_back({"add without texts", [object] { SendObjectAddRequest(object, 77); }, 2165,
                    MessageBuilder()
                        .U32(300)
                        .U32(0x100)
                        .I32(123)
                        .I32(-56)
                        .I32(INT32_MAX)
                        .U16(450)
                        .U16(uint16_t(-30))
                        .U16(32767)
                        .U8(0)
                        .U8(0)
                        .U32(77)});
    // A copy, so the record without texts stays as it was for the row above.
    PlacedObjectRecord texts = object;
    texts.firstText = "first";
    texts.secondText = "second";
    {
        MessageBuilder m = U(kObject);
        // 0x1B sets bits 0, 1, 3 and 4, and four groups follow the mask: flags, second text,
        // position and angles. Bit 2 is clear, so the first text is left out although the record
        // has one. The next row sets bit 2 alone and gets just that text.
        m.U32(0x1B).U32(0x100).Str("second").I32(123).I32(-56).I32(INT32_MAX).U16(450).U16(uint16_t(-30)).U16(32767);
        rows.push_back({"update 0x1B", [texts] { SendObjectUpdateRequest(0x1B, texts); }, 2136, m});
        MessageBuilder f = U(kObject);
        rows.push_back(
            {"update 0x04", [texts] { SendObjectUpdateRequest(0x04, texts); }, 2136, f.U32(0x04).Str("first")});
    }
    rows.push_back({"delete", [] { SendObjectDeleteRequest(kObject); }, 2007, U(kObject)});
    // The cast makes the null a record pointer, the other kind of argument this request takes
    // besides a UID.
    rows.push_back({"delete of no object",
                    [] { SendObjectDeleteRequest(static_cast<const PlacedObjectRecord*>(nullptr)); },
                    -1,
                    {}});
    rows.push_back({"mini-game without owner", [] { SendMiniGameUpdate(nullptr, 4, nullptr, 0); }, -1, {}});
    {
        const uint8_t data[3] = {7, 8, 9};
        MessageBuilder m;
        // The 1 is not passed by the call; the sender writes it between the 16-bit number and the
        // UID. The data bytes follow the UID with no length in front of them.
        m.U16(4).I32(1);
        rows.push_back({"mini-game", [data] { SendMiniGameUpdate(&kObject, 4, data, 3); }, 2170,
                        AddUid(m, kObject).Bytes(data, 3)});
    }
    RunGoldens(rows);
}

// The hooks installed below read these two when they are called, so a row can change the player's
// state in the middle of the run.
bool g_online = false;
const char* g_profile = "";

TEST_F(RequestSendersTest, SocialVoiceAndProfileRequests) {
    UiShell().online = [] { return g_online; };
    UiRequestLink().profileName = [] { return g_profile; };
    UiRequestLink().soundOptionBits = [] { return 0x8u; };
    // The friend update looks the name up in this list: Bob is found and sent, while Zed is
    // refused.
    V3D_ListAddTail(ui->friends, "Bob", 1, nullptr);
    const ProfileValues profile = {{"age", "30"}, {"town", "Rivet"}};

    std::vector<Golden> rows;
    rows.push_back({"regen", [this] { RequestRegen(ui.get(), false); }, 2117, {}});
    // No voice account is set up yet, so the call asks the server for one. The end of this test
    // repeats the call with an account.
    rows.push_back({"voice account", [] { EnableVOIP(); }, 2190, {}});
    rows.push_back({"IM status", [] { SendIMStatus(2); }, 304, MessageBuilder().U32(2)});
    rows.push_back({"friend list", [] { SendFriendListRequest(); }, 309, {}});
    rows.push_back({"friend add", [] { SendFriendAdd("Bob"); }, 301, MessageBuilder().Str("Bob").Str("")});
    // This row and the next spell the name with different capitals, so at most one of them can
    // match the player's name exactly. Refusing both requires a comparison that ignores case.
    rows.push_back({"friend add of one's own name", [] { SendFriendAdd("aBE"); }, -1, {}});
    rows.push_back({"ignore of one's own name", [] { SendIgnoreAdd("ABE"); }, -1, {}});
    // The last field is 5 where the call passes 4, so it is not a plain copy of the argument.
    rows.push_back({"friend update", [this] { SendFriendUpdate(ui.get(), "Bob", 4); }, 302,
                    MessageBuilder().Str("Bob").Str("").U32(5)});
    rows.push_back({"friend update of a stranger", [this] { SendFriendUpdate(ui.get(), "Zed", 4); }, -1, {}});
    rows.push_back({"friend delete", [] { SendFriendDelete("Bob"); }, 303, MessageBuilder().Str("Bob")});
    rows.push_back({"ignore add", [] { SendIgnoreAdd("Bob"); }, 306, MessageBuilder().Str("Bob")});
    rows.push_back({"ignore delete", [] { SendIgnoreDelete("Bob"); }, 307, MessageBuilder().Str("Bob")});
    rows.push_back({"ignore delete of no name", [] { SendIgnoreDelete(nullptr); }, -1, {}});
    // The sender puts a zero word between the second and third arguments, which makes five words
    // from four numbers.
    rows.push_back({"online query", [] { SendOnlineQuery(1, 2, 3, 4); }, 310,
                    MessageBuilder().U32(1).U32(2).U32(0).U32(3).U32(4)});
    rows.push_back({"team member", [] { SendTeamMemberQuery(5); }, 318, MessageBuilder().U32(5)});
    rows.push_back({"join channel", [] { SendJoinChatChannel(3, true); }, 2039, MessageBuilder().U8(3).U8(1)});
    rows.push_back({"achievements", [] { SendAchievementNotification(false); }, 2327, MessageBuilder().U8(0)});
    rows.push_back({"effect offer accepted", [] { SendEffectOfferAnswer(7, UID{9, 0xB0000000u}, true); }, 2064,
                    MessageBuilder().I32(7).U32(9).U32(0xB0000000u).U8(1)});
    // The zero byte after the category comes from the sender, not from the caller.
    rows.push_back({"achievement category", [] { SendAchievementCategory(3); }, 2324, MessageBuilder().U8(3).U8(0)});
    // The next three rows depend on their order. This one needs g_online still false; the second
    // turns it on and asks for the player's own profile with the empty message 200; the third sets
    // a name, which switches the same call to message 202.
    rows.push_back({"profile while offline", [] { SendProfileRequest(nullptr); }, -1, {}});
    rows.push_back({"own profile", [] { g_online = true, SendProfileRequest(nullptr); }, 200, {}});
    rows.push_back(
        {"named profile", [] { g_profile = "Bob", SendProfileRequest(nullptr); }, 202, MessageBuilder().Str("Bob")});
    // The 16-bit number counts the key and value pairs. The single-value request below reuses
    // message 201 with a count of 1. Capturing by reference is fine because the profile lives
    // until the end of the test.
    rows.push_back({"profile update", [&profile] { SendProfileUpdate(&profile); }, 201,
                    MessageBuilder().U16(2).Str("age").Str("30").Str("town").Str("Rivet")});
    rows.push_back({"profile update without movie", [] { SendProfileUpdate(nullptr); }, -1, {}});
    rows.push_back(
        {"profile value", [] { SendProfileValue("age", "31"); }, 201, MessageBuilder().U16(1).Str("age").Str("31")});
    rows.push_back({"profile value without value", [] { SendProfileValue("age", nullptr); }, -1, {}});
    RunGoldens(rows);

    // With a voice account the login is tried (and its failure logged) unless the player's bit 22 says not.
    nettest::DebugCapture log;
    LogSetLevel(12);
    // From here the same EnableVOIP call takes the login branch and no longer asks for an account.
    UiRequestLink().voiceSetUp = [] { return true; };
    EnableVOIP();
    EXPECT_EQ(log.Count("Voice_Login Failed!"), 1);
    // The log count is cumulative, so a count that stays at 1 shows that the second call never
    // tried to log in.
    player->stateFlags = 1u << 22;
    EnableVOIP();
    EXPECT_EQ(log.Count("Voice_Login Failed!"), 1);
    // These are globals and outlive the test. Left set, they would make the offline row fail if
    // the test ran again in the same process.
    g_online = false;
    g_profile = "";
}

TEST_F(RequestSendersTest, PictureMessagesCarryTheFileWhenItFits) {
    os::TempDir dir("zx_pic");
    std::string small(1000, '\0');
    // Multiplying by 7 steps through all 256 byte values, and 1000 bytes cover them several times.
    // The very first byte is zero, so code that treated the picture as text would lose the data.
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = char(i * 7);
    dir.Write("small.jpg", small);
    // One byte above the limit and exactly at it, to pin down both sides of the boundary.
    dir.Write("over.jpg", std::string(size_t(kPictureMaxBytes) + 1, 'x'));
    dir.Write("limit.jpg", std::string(size_t(kPictureMaxBytes), 'x'));
    std::string smallPath = dir.path() + "\\small.jpg";
    std::string overPath = dir.path() + "\\over.jpg";
    std::string limitPath = dir.path() + "\\limit.jpg";
    std::string missing = dir.path() + "\\none.jpg";

    std::vector<Golden> rows;
    // The fields go out as label and value pairs. The data label is followed by the bare file name
    // without its directory, then the 32-bit size and the raw bytes.
    rows.push_back({"small picture", [&] { SendPictureMessage(smallPath.data(), "bob@example.org", "hi"); }, 210,
                    MessageBuilder()
                        .Str("to")
                        .Str("bob@example.org")
                        .Str("message")
                        .Str("hi")
                        .Str("data")
                        .Str("small.jpg")
                        .U32(1000)
                        .Bytes(small.data(), small.size())});
    // A file that cannot be read cancels the whole request; the recipient and the text are not
    // sent alone.
    rows.push_back({"missing picture", [&] { SendPictureMessage(missing.data(), "bob", "hi"); }, -1, {}});
    rows.push_back({"picture over the limit", [&] { SendPictureMessage(overPath.data(), "bob", "hi"); }, -1, {}});
    // The game connection's send block holds 131072 bytes: a picture of that size cannot travel with its fields,
    // and is refused rather than sent without its data.
    rows.push_back({"picture at the limit", [&] { SendPictureMessage(limitPath.data(), "bob", "hi"); }, -1, {}});
    RunGoldens(rows);
}

}  // namespace

namespace {

// Checks the emote that goes ahead of a pick, drop or use request, and the stances and actions
// that suppress it.
TEST_F(RequestSendersTest, ReachEmotesAnnounceThroughTheWorldCommandAtBothVersions) {
    // The tests above do not set this hook, and their pick and drop rows expect no 2012 message.
    // Here it is connected to the real sender, so the emotes appear on the wire.
    UiRequestLink().broadcastEmoteAnimation = BroadcastEmoteAnimation;
    WeaponType rifle;  // not bare-handed
    for (int version : {21, 22}) {
        SCOPED_TRACE(version);
        SetVersion(version);
        // The rows below leave the player in stance 130 with the rifle in hand. Without this reset
        // the pass for version 22 would start that way, and its bare-handed row would fail.
        player->stance = 0;
        player->rightWeaponType = nullptr;
        MessageBuilder trigger = U(kObject), locked = U(kObject), plain = U(kObject);
        // A row can expect one message, but these calls send two. The named row with the empty
        // call therefore scripts the emote, and the unnamed row after it scripts the request and
        // makes the call that produces both, emote first.
        std::vector<Golden> rows;
        rows.push_back({"bare-handed pick", [] {}, 2012, MessageBuilder().U16(436).U8(1)});
        rows.push_back({"", [this] { SendPickItem(ui.get(), 9); }, 2021, MessageBuilder().U32(9)});
        rows.push_back({"armed pick", [] {}, 2012, MessageBuilder().U16(437).U8(1)});
        // The weapon is set when the row runs, not when it is built, so the bare-handed pick
        // before it is unaffected. It stays in hand for the rows that follow.
        rows.push_back(
            {"", [&] { player->rightWeaponType = &rifle, SendPickItem(ui.get(), 9); }, 2021, MessageBuilder().U32(9)});
        rows.push_back({"drop", [] {}, 2012, MessageBuilder().U16(438).U8(1)});
        // The same count rule as in the item test: version 21 sends the low byte of 300, which is
        // 44, and version 22 sends 300 whole.
        rows.push_back({"", [] { SendDropItem(9, 300, UID{}, nullptr); }, 2022,
                        MessageBuilder().U32(9).U32(version == 21 ? 44 : 300)});
        rows.push_back({"use", [] {}, 2012, MessageBuilder().U16(415).U8(1)});
        rows.push_back({"", [] { SendTriggerObject(kObject, 0); }, 2026, trigger.I32(0)});
        rows.push_back({"locked use", [] {}, 2012, MessageBuilder().U16(415).U8(1)});
        rows.push_back({"", [] { SendTriggerLockedObject(kObject, 3, 255, nullptr); }, 2137, locked.U16(3).U8(255)});
        // Of the two locked actions tried here, 255 plays the use emote and 2 does not, so this
        // request stands alone in the script.
        rows.push_back({"a locked action without emote", [] { SendTriggerLockedObject(kObject, 3, 2, nullptr); }, 2137,
                        plain.U16(3).U8(2)});
        rows.push_back(
            {"prone: no emote", [&] { player->stance = 2, SendPickItem(ui.get(), 8); }, 2021, MessageBuilder().U32(8)});
        rows.push_back({"sitting", [] {}, 2012, MessageBuilder().U16(437).U8(1)});
        // Stance 129 still allows the emote and gets the armed one, 437, because the rifle is in
        // hand. Stances 2 and 130 suppress it, but the pick request itself is sent in all three.
        rows.push_back({"", [&] { player->stance = 129, SendPickItem(ui.get(), 7); }, 2021, MessageBuilder().U32(7)});
        rows.push_back({"a special stance: no emote", [&] { player->stance = 130, SendPickItem(ui.get(), 6); }, 2021,
                        MessageBuilder().U32(6)});
        RunGoldens(rows);
    }
}

}  // namespace
