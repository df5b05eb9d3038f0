// The interface movies' commands: one table of (command, argument) against what each does to a recording movie
// (calls and variables), the chat and the UI manager's movie slots; the chat message's bytes; the dance codes; and
// ShowFlashMovie's keys, resume and focus.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/flash_commands.h"
#include "app/input_actions.h"
#include "app/login_flow.h"
#include "net/packet_buffer.h"
#include "platform/window/main_window.h"
#include "render/flash/v3d_flash.h"
#include "ui/flash_panels.h"
#include "ui/ui_manager.h"

namespace {

// Shared record of what the code under test did. The movie callbacks and the chat hooks append to
// it in call order, and the tests compare it whole, so an extra, missing or reordered call fails.
// It has to be cleared before each part that is compared.
std::vector<std::string> g_lines;
std::string g_variable;  // what the movie answers for any variable

// Joins the arguments into one suffix, with a space before each. Numbers are cut to int, so an
// argument of -1 becomes " -1" and the recorded call reads "call _root.SetSkinColor -1"; a
// fraction would not show in the record.
std::string Args(const FlashValueList* args) {
    std::string out;
    for (int i = 0; i < V3D_FlashArgCount(args); ++i) {
        const FlashValue* v = V3D_FlashArgAt(args, i);
        out += v->type == FLASH_VALUE_STRING ? std::string(" ") + V3D_FlashValueGetString(v)
                                             : " " + std::to_string(static_cast<int>(V3D_FlashValueGetNumber(v)));
    }
    return out;
}

intptr_t Create(FlashMovie*, void*) {
    return 1;
}
void Destroy(FlashMovie*, intptr_t) {}
int Advance(FlashMovie*, intptr_t, float) {
    return 1;
}
int Display(FlashMovie*, intptr_t) {
    return 1;
}
// Keeps only the message number and drops the other values, so a test can check which messages
// came and in what order, but not what they carried.
void Message(FlashMovie*, intptr_t, int message, int, int, int, int) {
    g_lines.push_back("message " + std::to_string(message));
}
const char* Invoke(FlashMovie*, intptr_t, const char* path, const FlashValueList* args) {
    g_lines.push_back(std::string("call ") + path + Args(args));
    return "";
}
int SetVariable(FlashMovie*, intptr_t, const char* path, const char* text) {
    g_lines.push_back(std::string("set ") + path + "=" + text);
    return 1;
}
const char* GetVariable(FlashMovie*, intptr_t, const char*) {
    return g_variable.c_str();
}

// One command and what it must do. The recorded lines have to match exactly, so an empty list
// claims that nothing was called: phone.send with "42" must give the single line "command v_join
// *142". The check, null when the lines say enough, looks at state the record cannot show.
struct CommandRow {
    const char* name;
    const char* command;
    const char* argument;
    std::vector<std::string> lines;
    std::function<void(UIMgr*, FlashMovie*)> check;
};

class FlashCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        V3D_FlashInit(nullptr);
        // All three names share the same callbacks, and a recorded line does not say which movie
        // it came from. A name outside this list has no provider here, which the "nosuchmovie"
        // case relies on.
        for (const char* name : {"panel", "profile", "im"}) {
            FlashMovieProvider* p = V3D_FlashRegisterProvider(name, Create, Destroy, Advance, Display, Message);
            ASSERT_NE(p, nullptr);
            p->invoke = Invoke;
            p->setVariable = SetVariable;
            p->getVariable = GetVariable;
        }
        // The chat calls are reached through a shared reference, so the original set is copied
        // before two of its hooks are replaced, and TearDown puts it back.
        chat_ = FlashChat();
        FlashChat().openPrivateChat = [](const char* name) { g_lines.push_back(std::string("/tell ") + name); };
        FlashChat().runCommand = [](const char* text) { g_lines.push_back(std::string("command ") + text); };
        ResetFlashPanelLinks();
        // The link gets the real ShowFlashMovie, not a stub, so a panel opened through it is a
        // real UI movie that V3D_FlashFindUIMovie can find.
        FlashPanels().showFlashMovie = ShowFlashMovie;
        ui = new UIMgr;
        SetTheUIMgr(ui);
    }
    void TearDown() override {
        // The shared pointer is cleared before the delete, so nothing can reach the manager
        // through it once it is freed.
        SetTheUIMgr(nullptr);
        delete ui;
        ResetFlashPanelLinks();
        FlashChat() = chat_;
        V3D_FlashShutdown();
        // These two flags outlive the fixture and the Exit command sets both; left set, they would
        // carry over into later tests in the same process.
        LoginFlow().quitAfterLeaving = false;
        wnd::MainWindow().quit = false;
    }
    UIMgr* ui = nullptr;

private:
    FlashChatCalls chat_{};
};

TEST_F(FlashCommandsTest, EachCommandHasItsEffect) {
    const CommandRow rows[] = {
        {"an unknown command does nothing", "NoSuchCommand", "x", {}, nullptr},
        {"Exit quits after the leave",
         "Exit",
         nullptr,
         {},
         [](UIMgr*, FlashMovie*) {
             EXPECT_TRUE(LoginFlow().quitAfterLeaving);
             EXPECT_TRUE(wnd::MainWindow().quit);  // outside a world session the leave is the quit
         }},
        {"SetInput true makes the movie the input movie",
         "SetInput",
         "true",
         {},
         [](UIMgr* ui, FlashMovie* m) { EXPECT_EQ(ui->inputMovie, m); }},
        {"SetInput other from another movie leaves the input movie",
         "SetInput",
         "false",
         {},
         [](UIMgr* ui, FlashMovie* m) { EXPECT_NE(ui->inputMovie, m); }},
        {"SetFocus true makes it the focus movie",
         "SetFocus",
         "true",
         {},
         [](UIMgr* ui, FlashMovie* m) {
             EXPECT_EQ(ui->focusMovie, m);
             EXPECT_EQ(ui->worldScreenFocus, 0);
         }},
        {"phone.ready true tells the voice state",
         "phone.ready",
         "true",
         {"set _global.Voice_ConnectState=0"},
         nullptr},
        {"phone.ready with another argument does nothing", "phone.ready", "yes", {}, nullptr},
        {"phone.power true logs in", "phone.power", "true", {"command v_login"}, nullptr},
        {"phone.power false logs out", "phone.power", "false", {"command v_logout"}, nullptr},
        {"phone.power other does nothing", "phone.power", "maybe", {}, nullptr},
        {"phone.send joins", "phone.send", "42", {"command v_join *142"}, nullptr},
        {"phone.end leaves", "phone.end", nullptr, {"command v_leave"}, nullptr},
        {"im.sendmessage opens a tell", "im.sendmessage", "Bob", {"/tell Bob"}, nullptr},
        {"im.sendmessage without a name does nothing", "im.sendmessage", "", {}, nullptr},
        {"im.ready true fills and keeps the messenger",
         "im.ready",
         "true",
         {},
         [](UIMgr* ui, FlashMovie* m) { EXPECT_EQ(ui->imMovie, m); }},
        {"im.viewprofile opens the profile of the name",
         "im.viewprofile",
         "Bram",
         {},
         [](UIMgr* ui, FlashMovie*) {
             EXPECT_STREQ(ui->profileName, "Bram");
             // A movie opened for a name is listed under the movie name, an underscore and that
             // name, so "profile" for "Bram" becomes "profile_Bram".
             EXPECT_NE(V3D_FlashFindUIMovie("profile_Bram"), nullptr);
         }},
        {"lobby.ready outside the selection is mode 1", "lobby.ready", nullptr, {"set _global.Lobby_Mode=1"}, nullptr},
        {"tips.ready without a skin is colour -1", "tips.ready", nullptr, {"call _root.SetSkinColor -1"}, nullptr},
        {"music.ready sets the flag",
         "music.ready",
         nullptr,
         {},
         [](UIMgr* ui, FlashMovie*) { EXPECT_EQ(ui->musicMovieReady, 1); }},
        {"profile.ready of one's own profile",
         "profile.ready",
         nullptr,
         {"set _global.ProfileType=Mine", "set _global.charname="},
         nullptr},
        {"CloseFlash forgets the movie and marks it",
         "CloseFlash",
         nullptr,
         {},
         [](UIMgr* ui, FlashMovie* m) {
             // The loop put this movie into the phone slot before sending the command, so a null
             // here shows that the command cleared it.
             EXPECT_EQ(ui->phoneMovie, nullptr);
             EXPECT_TRUE(m->flags & FLASH_DESTROY_PENDING);
             EXPECT_TRUE(V3D_FlashIsMovie(m));  // freed by the next advance, not inside its own command
             V3D_FlashAdvanceUIMovies(0.1f);
             EXPECT_FALSE(V3D_FlashIsMovie(m));
         }},
        {"flash.close is CloseFlash",
         "flash.close",
         nullptr,
         {},
         [](UIMgr*, FlashMovie* m) { EXPECT_TRUE(m->flags & FLASH_DESTROY_PENDING); }},
        {"ChatMessage without a game connection sends nothing", "ChatMessage", "3,hello", {}, nullptr},
        {"PlayActorSpeech with partial numbers is interface speech", "PlayActorSpeech", "1,2,3x", {}, nullptr},
    };
    for (const CommandRow& r : rows) {
        SCOPED_TRACE(r.name);
        g_lines.clear();
        // Each row gets a panel opened just for it, because some commands mark the movie for
        // destruction and the next row needs a live one.
        FlashMovie* movie = ShowFlashMovie("panel", true, nullptr, false, false);
        ASSERT_NE(movie, nullptr);
        ui->phoneMovie = movie;
        OnUIMovieCommand(movie, r.command, r.argument, nullptr);
        EXPECT_EQ(g_lines, r.lines);
        // Runs before the closing calls below, since the checks look at the movie and the
        // manager's slots as the command left them.
        if (r.check)
            r.check(ui, movie);
        // Runs after every row, including CloseFlash, whose check has already freed the panel, so
        // closing a movie that is no longer open must be harmless. The same holds for the profile,
        // which only the im.viewprofile row opens.
        ShowFlashMovie("panel", false, nullptr, false, false);
        ShowFlashMovie("profile", false, "Bram", false, false);
        // Commands such as SetInput and im.ready store the row's movie in these slots. Once it is
        // closed they would dangle, and a later movie could get the same address and upset the row
        // that expects the input movie to differ.
        ui->inputMovie = ui->focusMovie = ui->imMovie = nullptr;
        ui->profileName[0] = '\0';
        LoginFlow().quitAfterLeaving = false;
        wnd::MainWindow().quit = false;
    }
}

// The same command sent twice must first open the messenger and then close it, with the manager's
// slot and the UI movie list agreeing after each step.
TEST_F(FlashCommandsTest, StartMenuCommandsComeFirstAndThePanelsToggle) {
    // Starts with no handlers, so only those added by the next call are installed. The empty set
    // at the end of the test removes them again.
    ActionHandlers handlers{};
    AddFlashActionHandlers(handlers);
    SetActionHandlers(handlers);
    FlashMovie* start = ShowFlashMovie("panel", true, nullptr, false, false);
    OnUIMovieCommand(start, "start.friends", nullptr, nullptr);
    FlashMovie* im = ui->imMovie;
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(V3D_FlashFindUIMovie("im"), im);
    OnUIMovieCommand(start, "start.friends", nullptr, nullptr);
    EXPECT_EQ(ui->imMovie, nullptr);
    EXPECT_EQ(V3D_FlashFindUIMovie("im"), nullptr);
    SetActionHandlers(ActionHandlers{});
}

TEST_F(FlashCommandsTest, ShowFlashMovieKeysResumesWithoutToggleAndRefusesPathNames) {
    FlashMovie* mine = ShowFlashMovie("profile", true, nullptr, false, false);
    FlashMovie* bobs = ShowFlashMovie("profile", true, "Bob", false, false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(bobs, nullptr);
    EXPECT_NE(mine, bobs);
    EXPECT_EQ(V3D_FlashFindUIMovie("profile_Bob"), bobs);
    EXPECT_TRUE(bobs->flags & FLASH_UI_MOVIE);

    // Resume of a running movie keeps it running; of a paused and hidden one, runs and shows it.
    g_lines.clear();
    // Resuming returns the movie already open under that key instead of creating a second one.
    EXPECT_EQ(ShowFlashMovie("profile", true, "Bob", true, false), bobs);
    EXPECT_FALSE(V3D_FlashIsPaused(bobs));
    V3D_FlashSetPaused(bobs, 1);
    V3D_FlashSetVisible(bobs, 0);
    ShowFlashMovie("profile", true, "Bob", true, false);
    EXPECT_FALSE(V3D_FlashIsPaused(bobs));
    EXPECT_TRUE(V3D_FlashIsVisible(bobs));
    // The exact list also proves the absence of repeats: the whole sequence, with its resume of a
    // running movie, gives each of the two messages once.
    EXPECT_EQ(g_lines, (std::vector<std::string>{"message 6", "message 7"}));

    // Focus keeps it on top, above the other.
    ShowFlashMovie("profile", true, nullptr, false, true);
    EXPECT_TRUE(mine->flags & FLASH_ON_TOP);
    // The top movie is the last in the list. With two open that is index 1, held here by the
    // profile that was created first.
    EXPECT_EQ(V3D_FlashGetUIMovieAt(V3D_FlashGetUIMovieCount() - 1), mine);

    // Closing the focus movie clears the focus first.
    ui->focusMovie = mine;
    ui->worldScreenFocus = 1;
    // Closing returns null even when it succeeds, so the result cannot tell a close from a refused
    // open.
    EXPECT_EQ(ShowFlashMovie("profile", false, nullptr, false, false), nullptr);
    EXPECT_EQ(ui->focusMovie, nullptr);
    EXPECT_EQ(ui->worldScreenFocus, 0);
    // The movie is gone at once, without an advance, unlike one closed by its own CloseFlash
    // command.
    EXPECT_FALSE(V3D_FlashIsMovie(mine));

    // A path separator is refused in the movie name and, in the next case, in the name added to
    // it, since both go into the key.
    EXPECT_EQ(ShowFlashMovie("../profile", true, nullptr, false, false), nullptr);
    EXPECT_EQ(ShowFlashMovie("profile", true, "a/b", false, false), nullptr);
    EXPECT_EQ(ShowFlashMovie("nosuchmovie", true, nullptr, false, false), nullptr);
    EXPECT_EQ(ShowFlashMovie(nullptr, true, nullptr, false, false), nullptr);
}

// A send side that keeps each finished message's bytes.
class RecordingBuffer final : public PacketBuffer {
public:
    // The capacity is well above the longest text sent below, so the cut to 1023 characters comes
    // from the chat code and not from a full buffer. Wide ids give the two-byte message id that
    // the test reads back.
    RecordingBuffer() : PacketBuffer(4096) { SetWideIds(true); }
    // The order matters: the length is patched into the header before the bytes are copied, and
    // the copy is taken before the reset empties the send side.
    bool EndMessage() override {
        PatchLength();
        std::vector<uint8_t> bytes = SendBytes();
        messages.push_back(bytes);
        Reset();
        return true;
    }
    std::vector<uint8_t> SendBytes();
    std::vector<std::vector<uint8_t>> messages;
};

struct ChatRow {
    const char* name;
    const char* argument;
    std::vector<uint8_t> payload;  // empty: nothing sent
    int id;
};

// Appends the text with its closing zero, so {3, 0} with "hello" gives eight bytes: 3, 0, the five
// letters and 0.
std::vector<uint8_t> Bytes(std::initializer_list<int> values, const char* text = nullptr) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    if (text)
        out.insert(out.end(), text, text + std::strlen(text) + 1);
    return out;
}

}  // namespace

// Copies from the start of the send side, so the header is part of the result.
std::vector<uint8_t> RecordingBuffer::SendBytes() {
    PacketBufferSide& side = SendSide();
    return std::vector<uint8_t>(side.data, side.data + side.length);
}

namespace {

// A line carries its channel as a byte followed by a zero byte, then the text. Text starting with
// a slash goes as a command without its channel, so the 7 of "7,/who all" is not sent.
TEST(FlashChatMessage, CommandsGoAs2030AndLinesAs2031ByteForByte) {
    const ChatRow rows[] = {
        {"a line on channel 3", "3,hello", Bytes({3, 0}, "hello"), 2031},
        {"a command alone", "7,/who all", Bytes({}, "/who all"), 2030},
        {"only the first comma splits", "0,a,b", Bytes({0, 0}, "a,b"), 2031},
        {"no comma", "3 hello", {}, 0},
        {"a partial channel number", "3x,hello", {}, 0},
        {"a channel beyond a byte", "256,hello", {}, 0},
        {"an empty channel", ",hello", {}, 0},
    };
    for (const ChatRow& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingBuffer game;
        const bool sent = SendFlashChatMessage(&game, r.argument);
        EXPECT_EQ(sent, !r.payload.empty());
        if (r.payload.empty()) {
            EXPECT_TRUE(game.messages.empty());
            continue;
        }
        // Stops the test here if nothing was recorded, because the next line reads the first
        // message.
        ASSERT_EQ(game.messages.size(), 1u);
        const std::vector<uint8_t>& m = game.messages[0];
        // The header: the message id and the payload's length, then the payload.
        const size_t header = m.size() - r.payload.size();
        ASSERT_GE(m.size(), r.payload.size());
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + long(header), m.end()), r.payload);
        ASSERT_EQ(header, size_t(game.HeaderSize()));
        // Both header fields are low byte first: 2031 is 0x07EF, so the bytes are EF and 07. The
        // length counts the payload alone, which is 8 for "hello" on channel 3.
        EXPECT_EQ(m[0] | m[1] << 8, r.id);
        EXPECT_EQ(size_t(m[2] | m[3] << 8), r.payload.size());
    }
    // A text longer than the buffer is cut to 1023 characters.
    RecordingBuffer game;
    const std::string longText = "1," + std::string(2000, 'x');
    ASSERT_TRUE(SendFlashChatMessage(&game, longText.c_str()));
    // After the header come the 2 channel bytes, 1023 of the 2000 characters and the closing zero,
    // 1026 bytes in all.
    EXPECT_EQ(game.messages[0].size(), size_t(game.HeaderSize()) + 2 + 1023 + 1);
}

TEST(FlashDance, TheFourDigitCodesPickTheirEmotes) {
    // Indexed by the code's four bits. Codes with one or two bits set give the emotes 951 to 960,
    // each once, such as 954 for code 1 and 957 for code 3; no bits, or three or more, give 0.
    const int expected[16] = {0, 954, 951, 957, 952, 960, 956, 0, 953, 955, 958, 0, 959, 0, 0, 0};
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(DanceEmote(code), expected[code]) << code;
}

}  // namespace
