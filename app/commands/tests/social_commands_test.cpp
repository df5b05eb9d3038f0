// The friend and status commands against the real game connection: what "friend" sends to a scripted loopback
// server, and "lft" refused without a word inside a team.
#include <gtest/gtest.h>

#include "app/commands/command_handlers.h"
#include "core/list.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_services.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

class SocialCommandsTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        RequestWindowTest::SetUp();
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        InstallChatCommandHandlers();
    }
    void TearDown() override {
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        ChatLinks() = ChatServices{};
        RequestWindowTest::TearDown();
    }
    static void Run(ChatCommandHandler handler, const char* args) {
        ASSERT_NE(handler, nullptr);
        handler(nullptr, nullptr, args, 0);
    }
};

TEST_F(SocialCommandsTest, FriendAndIgnoreRequestsOnTheWire) {
    V3D_ListAddTail(ui->friends, "Ann", 1, nullptr);
    V3D_ListAddTail(ui->friends, "Cy", 0, nullptr);
    server.Expect(301, MessageBuilder().Str("Bob Smith").Str(""))
        .Expect(301, MessageBuilder().Str("").Str(""))  // "add" alone asks with an empty name
        .Expect(303, MessageBuilder().Str("Bob Smith"))
        .Expect(303, MessageBuilder().Str("Ann"))  // "clear": one delete per friend, in list order
        .Expect(303, MessageBuilder().Str("Cy"))
        .Expect(306, MessageBuilder().Str("Dee"))
        .Expect(304, MessageBuilder().U32(0xFEEDu));
    const ChatCommandHandlerTable& t = ChatCommandHandlers();
    Run(t.friend_, "add Bob Smith");
    Run(t.friend_, "add");
    Run(t.friend_, "del Bob Smith");
    Run(t.friend_, "clear");
    Run(t.friend_, "remove Ann");  // not a sub-command: nothing is sent
    Run(t.ignore, "add Dee");
    SendIMStatus(0xFEEDu);  // a last marker: nothing arrived between or after
    EXPECT_TRUE(RunScript()) << server.Failure();
}

TEST_F(SocialCommandsTest, LookingForTeamIsRefusedInsideATeam) {
    static int32_t group = 0;
    ChatLinks().groupState = [] { return group; };
    const ChatCommandHandlerTable& t = ChatCommandHandlers();
    group = 1;
    Run(t.lft, "");
    EXPECT_EQ(player->GetStateFlags() & 0x1000u, 0u);
    group = 0;
    Run(t.lft, "");
    EXPECT_NE(player->GetStateFlags() & 0x1000u, 0u);
    // Leaving the flag is allowed inside a team.
    group = 2;
    Run(t.lft, "");
    EXPECT_EQ(player->GetStateFlags() & 0x1000u, 0u);
}

}  // namespace
