// The lobby requests byte for byte, and the rule that secrets go only on an enciphered connection.
#include "net/messages/lobby_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "net/packet_buffer.h"
#include "net/tests/net_test_support.h"
#include "tools/scripted_server.h"
#include "tools/test_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zxtest::MessageBuilder;

using msgtest::RecordingBuffer;

CredentialChannel Ciphered(PacketBuffer* out) {
    return CredentialChannel{out, true, false};
}

struct Golden {
    const char* name;
    std::function<void(PacketBuffer*)> send;
    std::vector<std::pair<int, MessageBuilder>> expected;
};

uint64_t kSteamId = 0x0110000100ABCDEFull;

const Golden kLobbyRequestGoldenTestCases[] = {Golden{
            "Greeting", [](PacketBuffer* b) { SendGameUserGreeting(b); }, {{0, MessageBuilder().Str("-GAME_USER-")}}},
        Golden{"LoginWithoutTag",
               [](PacketBuffer* b) { SendAccountLogin(Ciphered(b), "pilot", "s3cret", ""); },
               {{32, MessageBuilder().Str("pilot").Str("s3cret").Str("AAA").I32(0)}}},
        Golden{"LoginWithTag",
               [](PacketBuffer* b) { SendAccountLogin(Ciphered(b), "pilot", "s3cret", "reg7"); },
               {{32, MessageBuilder().Str("pilot").Str("s3cret").Str("AAA").I32(4).Str("reg7")}}},
        Golden{"SteamLogin",
               [](PacketBuffer* b) { SendSteamLogin(b, kSteamId, nullptr); },
               {{36, MessageBuilder().U64(kSteamId).Str("AAA").I32(0)}}},
        Golden{"SecurityWordLogin",
               [](PacketBuffer* b) { SendSecurityWordLogin(Ciphered(b), "pilot", "s3cret", "word"); },
               {{100, MessageBuilder().Str("pilot").Str("s3cret").Str("word")}}},
        Golden{"GameLoginNative",
               [](PacketBuffer* b) { SendGameLogin(Ciphered(b), 4711, "T1CK3T", false); },
               {{35, MessageBuilder().I32(4711).Str("T1CK3T").I32(0).I32(240).U16(0).I32(6)}}},
        Golden{"GameLoginUnderWine",
               [](PacketBuffer* b) { SendGameLogin(Ciphered(b), 4711, "T1CK3T", true); },
               {{35, MessageBuilder().I32(4711).Str("T1CK3T").I32(0).I32(240).U16(2).I32(6)}}},
        Golden{"SystemEntry", [](PacketBuffer* b) { SendSystemEntry(b, 12, 0); }, {{73, MessageBuilder().I32(12)}}},
        Golden{"SystemEntryWithExtra",
               [](PacketBuffer* b) { SendSystemEntry(b, 12, 3); },
               {{73, MessageBuilder().I32(12).I32(3)}}},
        Golden{"ChatRoomEntry", [](PacketBuffer* b) { SendChatRoomEntry(b, 9); }, {{53, MessageBuilder().I32(9)}}},
        Golden{"ChatRoomList", [](PacketBuffer* b) { SendChatRoomListRequest(b, 1); }, {{58, MessageBuilder().I32(1)}}},
        Golden{"SystemList", [](PacketBuffer* b) { SendSystemListRequest(b); }, {{75, MessageBuilder().I32(1)}}},
        Golden{"KeepAlive", [](PacketBuffer* b) { SendGameKeepAlive(b); }, {{1500, MessageBuilder().U8(0)}}},
        Golden{"Goodbye", [](PacketBuffer* b) { SendGoodbye(b); }, {{3, MessageBuilder().U8(0)}}},
        Golden{"GameHail", [](PacketBuffer* b) { SendGameHail(b); }, {{2000, MessageBuilder().I32(32)}}},
        Golden{"ChooseCharacter",
               [](PacketBuffer* b) { SendChooseCharacter(b, "Vex"); },
               {{190, MessageBuilder().I32(1)}, {91, MessageBuilder().Str("Vex")}}},
        Golden{"DeleteCharacter",
               [](PacketBuffer* b) { SendDeleteCharacter(b, "Vex"); },
               {{93, zxtest::ClientDeleteCharacter("Vex")}}},
        Golden{"CreateCharacterSkipsEmptyItems",
               [](PacketBuffer* b) {
                   uint8_t appearance[kCreateAppearanceBytes] = {3, 1, 2};
                   uint8_t layers[kCreateBodyLayerBytes] = {};
                   layers[25] = 9;
                   const int32_t items[kCreateItemRows] = {501, 0, -4, 77, 0, 12};
                   SendCreateCharacter(b, "Nova", 7, 104, appearance, layers, items);
               },
               {{92, MessageBuilder()
                         .Str("Nova")
                         .I32(7)
                         .U8(104)
                         .U8(3).U8(1).U8(2).Bytes(std::vector<uint8_t>(37 + 25, 0).data(), 62).U8(9)
                         .I32(501).I32(77).I32(12).I32(0)}}},
        Golden{"CreateCharacterNoItems",
               [](PacketBuffer* b) {
                   uint8_t appearance[kCreateAppearanceBytes] = {};
                   appearance[39] = 0xee;
                   const uint8_t layers[kCreateBodyLayerBytes] = {1};
                   const int32_t items[kCreateItemRows] = {};
                   SendCreateCharacter(b, "Ada", 1, 90, appearance, layers, items);
               },
               {{92, zxtest::ClientCreateCharacter("Ada", 1, 90, [] {
                     std::vector<uint8_t> bytes(40, 0);
                     bytes[39] = 0xee;
                     return bytes;
                 }(), {1}, {})}}},
        Golden{"LeaveToCharacterSelection",
               [](PacketBuffer* b) { SendLeaveToCharacterSelection(b); },
               {{91, MessageBuilder().U8(0)}}},
        Golden{"FirstEntry", [](PacketBuffer* b) { SendFirstEntry(b); }, {{190, MessageBuilder().I32(0)}}},
        Golden{"SceneDone", [](PacketBuffer* b) { SendSceneDone(b); }, {{2113, MessageBuilder().U8(0).U8(1)}}},
        Golden{"ChatHail", [](PacketBuffer* b) { SendChatHail(b); }, {{700, MessageBuilder()}}},
        Golden{
            "ChatLine", [](PacketBuffer* b) { SendChatLine(b, "hi all"); }, {{704, zxtest::ClientChatLine("hi all")}}},
        Golden{"ChatLineNull", [](PacketBuffer* b) { SendChatLine(b, nullptr); }, {{704, MessageBuilder().U8(0)}}},
        Golden{"LeaveChat", [](PacketBuffer* b) { SendLeaveChatRooms(b); }, {{51, zxtest::ClientLeaveChat()}}},
        Golden{"SecurityWordDisconnect",
               [](PacketBuffer* b) { SendSecurityWordDisconnect(b); },
               {{105, MessageBuilder()}}}};

TEST(LobbyRequestGoldenTest, WritesTheMessagesByteForByte) {
    for (const Golden& param : kLobbyRequestGoldenTestCases) {
        SCOPED_TRACE(param.name);
        [&] {
            RecordingBuffer out;
            param.send(&out);
            const auto messages = out.Messages();
            ASSERT_EQ(messages.size(), param.expected.size());
            for (size_t i = 0; i < messages.size(); ++i) {
                EXPECT_EQ(messages[i].first, param.expected[i].first) << i;
                EXPECT_EQ(messages[i].second, param.expected[i].second.Data()) << i;
            }
        }();
    }
}

// The three requests that carry a secret, each on a plain connection.
struct SecretRequest {
    const char* name;
    std::function<CredentialSend(const CredentialChannel&)> send;
    int id;
};

class CredentialChannelTest : public ::testing::TestWithParam<SecretRequest> {
protected:
    void SetUp() override {
        previousLevel_ = LogGetLevel();
        LogSetLevel(12);
    }
    void TearDown() override { LogSetLevel(previousLevel_); }
    int previousLevel_ = 0;
};

TEST_P(CredentialChannelTest, PlainConnectionGetsNothingUnlessPlainLoginsAreAllowed) {
    nettest::DebugCapture log;
    RecordingBuffer refused;
    EXPECT_EQ(GetParam().send(CredentialChannel{&refused, false, false}), CredentialSend::kRefused);
    EXPECT_EQ(refused.SendSide().length, 0);
    EXPECT_EQ(log.Count("not sent: credentials go only on an enciphered connection"), 1);
    EXPECT_EQ(log.Count("s3cret"), 0);

    RecordingBuffer allowed;
    EXPECT_EQ(GetParam().send(CredentialChannel{&allowed, false, true}), CredentialSend::kSent);
    ASSERT_EQ(allowed.Messages().size(), 1u);
    EXPECT_EQ(allowed.Messages()[0].first, GetParam().id);
    EXPECT_EQ(log.Count("sends credentials on a plain connection"), 1);

    EXPECT_EQ(GetParam().send(CredentialChannel{nullptr, true, true}), CredentialSend::kNoBuffer);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, CredentialChannelTest,
    ::testing::Values(
        SecretRequest{"Login", [](const CredentialChannel& c) { return SendAccountLogin(c, "pilot", "s3cret", ""); },
                      32},
        SecretRequest{"SecurityWord",
                      [](const CredentialChannel& c) { return SendSecurityWordLogin(c, "pilot", "s3cret", "w"); }, 100},
        SecretRequest{"GameLogin", [](const CredentialChannel& c) { return SendGameLogin(c, 1, "s3cret", false); },
                      35}),
    [](const ::testing::TestParamInfo<SecretRequest>& info) { return std::string(info.param.name); });

TEST(CredentialChannelForTest, TakesTheCipherStateFromTheConnection) {
    Connection plain(1024, nullptr, 4);
    Connection ciphered(1024, nullptr, 4);
    ciphered.SetCipherOn(true);
    EXPECT_FALSE(CredentialChannelFor(&plain, false).cipherOn);
    EXPECT_TRUE(CredentialChannelFor(&ciphered, false).cipherOn);
    EXPECT_TRUE(CredentialChannelFor(&plain, true).allowPlain);
    EXPECT_EQ(CredentialChannelFor(nullptr, true).out, nullptr);
}

}  // namespace
