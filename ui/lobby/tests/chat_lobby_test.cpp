// The lobby chat: the sample rooms offline, entering only the first room, the transcript's sender names, sending the
// typed line and leaving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace {

using lobbytest::Recorded;
using Log = std::vector<std::string>;

class ChatLobbyTest : public lobbytest::LobbyTest {
protected:
    ChatLobbyScreen* ShowChat(bool online) {
        Recorded().online = online;
        chat_ = Show<ChatLobbyScreen>(LobbyScreenKind::kChatRooms);
        chat_->InitLists();
        return chat_;
    }
    std::vector<std::string> Names(int32_t listId) {
        std::vector<std::string> names;
        Glyph* list = Control(chat_, listId);
        for (int32_t i = 0; i < ListBox::GetRowCount(list); ++i)
            names.push_back(String::GetText(ListBox::GetCell(list, 0, i)));
        return names;
    }
    // The control's lines, each followed by "\n" (the toolkit joins lines with its own separator).
    std::string Text(int32_t id) {
        std::string text;
        Glyph* edit = MLEdit::GetEdit(Control(chat_, id));
        for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
            const char* line = Edit::GetLineText(i, edit);
            if (line || i + 1 < Edit::GetLineCount(edit))
                text += std::string(line ? line : "") + "\n";
        }
        return text;
    }
    ChatLobbyScreen* chat_ = nullptr;
};

TEST_F(ChatLobbyTest, OfflineShowsTheSampleRoomsAndEntersOnlyTheFirst) {
    ShowChat(false);
    EXPECT_EQ(Names(57), (std::vector<std::string>{"Test 1", "Test 2"}));
    EXPECT_EQ(Names(58), std::vector<std::string>{"Tester"});
    EXPECT_EQ(Recorded().log, Log{"53 1"});
    EXPECT_EQ(chat_->joined, 1);
    EXPECT_EQ(chat_->SelectedRoom(), 1);
    EXPECT_EQ(chat_->SetRoomUsers(2, 5), 0);
    EXPECT_EQ(chat_->SetRoomFlags(9, 5), -1);
    EXPECT_EQ(chat_->RemoveRoom(9), -1);
    EXPECT_EQ(chat_->RemoveRoom(1), 0);
    EXPECT_EQ(Names(57), std::vector<std::string>{"Test 2"});
}

TEST_F(ChatLobbyTest, OnlineRoomsFromTheServerEnterTheFirstRoomOnce) {
    ShowChat(true);
    EXPECT_TRUE(Names(57).empty());
    EXPECT_TRUE(Names(58).empty());
    chat_->SetRoom("Main", 40, 3, 0);
    chat_->SetRoom("Second", 41, 0, 0);
    EXPECT_EQ(Recorded().log, Log{"53 40"});
    // Leaving sends 51 and empties both lists; the next list's first room is entered again.
    chat_->UserEntered("Ann", 5, 50);
    chat_->LeaveRooms();
    EXPECT_EQ(Recorded().log.back(), "51");
    EXPECT_TRUE(Names(57).empty());
    EXPECT_TRUE(Names(58).empty());
    EXPECT_EQ(chat_->joined, 0);
    chat_->SetRoom("Second", 41, 0, 0);
    EXPECT_EQ(Recorded().log.back(), "53 41");
}

TEST_F(ChatLobbyTest, TranscriptNamesTheSenderAndTheTypedLineGoesOut) {
    ShowChat(true);
    chat_->UserEntered("Ann", 5, 50);
    chat_->UserEntered("Bob", 6, 60);
    chat_->UserLeft(6, 60);
    chat_->UserLeft(6, 61);  // not listed: nothing
    EXPECT_EQ(Names(58), std::vector<std::string>{"Ann"});
    chat_->AddLine(5, 50, "hello");
    chat_->AddLine(6, 60, "gone");
    chat_->AddLine(7, 70, "mine");
    EXPECT_EQ(Text(54), "Ann: hello\nunknown: gone\nPilot: mine\n");

    // An empty line sends nothing; a typed one goes out as 704 and the input empties. Online the server echoes it.
    chat_->SendTypedLine();
    EXPECT_TRUE(Recorded().log.empty());
    MLEdit::SetText(Control(chat_, 55), "hi all");
    EXPECT_TRUE(chat_->IsLineEdit(MLEdit::GetEdit(Control(chat_, 55))));
    EXPECT_FALSE(chat_->IsLineEdit(MLEdit::GetEdit(Control(chat_, 54))));
    chat_->SendTypedLine();
    EXPECT_EQ(Recorded().log, Log{"704 hi all"});
    EXPECT_EQ(Text(55), "");
    EXPECT_EQ(Text(54), "Ann: hello\nunknown: gone\nPilot: mine\n");

    // Offline the own line shows at once.
    Recorded().online = false;
    MLEdit::SetText(Control(chat_, 55), "solo");
    chat_->SendTypedLine();
    EXPECT_EQ(Recorded().log.back(), "704 solo");
    EXPECT_EQ(Text(54), "Ann: hello\nunknown: gone\nPilot: mine\nPilot: solo\n");
}

}  // namespace
