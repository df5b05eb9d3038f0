// The real program on the sample data through the login window, the system list, the lobby chat and the character
// selection: WinMain in a forked child in a real X window on a virtual display of its own (Xvfb), the recording device
// and a stepped clock, the login service and the game server scripted on loopback with the cipher on, played through
// the X server's input injection (XTest): keys, typed characters and clicks where the interface draws the control.
// One exception: the chat rooms are opened by their button's click message, as no screen draws that button.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_services.h"
#include "app/game_ports.h"
#include "app/lobby_characters.h"
#include "app/lobby_scene.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/win_main.h"
#include "core/game_clock.h"
#include "core/list.h"
#include "environment/v3d_trees.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/actor_movement.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "net/connection.h"
#include "net/messages/game_handler.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/movie/movie.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "scene/v3d_object.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_screens.h"
// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_steps.h"
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using zxtest::MessageBuilder;

// ---- The run -------------------------------------------------------------------------------------------------------

struct ProgramRun : StepRun {
    os::ManualTimeSource* clock = nullptr;
    zxtest::ScriptedServer* login = nullptr;
    zxtest::ScriptedServer* game = nullptr;
    // Runs first in every frame while set.
    void (*everyFrame)() = nullptr;
    // Serves in place of the two scripted servers while set.
    zxtest::DemoServer* demo = nullptr;
};
ProgramRun g_run;

constexpr int kRunSeconds = 300;

void Close(const std::string& failure) {
    g_run.Close(failure);
}

// True when no network socket of this process (the client's and the servers') holds bytes nobody has read yet.
// Listening sockets and descriptors that are no sockets answer with an error and count as quiet; the connections to
// the virtual display (local sockets) carry the window's events, which the window reads every frame.
bool SocketsQuiet() {
#ifdef __linux__
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return true;
    bool quiet = true;
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info{};
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int pending = 0;
        if (fd > 2 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            (address.ss_family == AF_INET || address.ss_family == AF_INET6) && ioctl(fd, FIONREAD, &pending) == 0 &&
            pending > 0) {
            quiet = false;
            break;
        }
    }
    closedir(fds);
    return quiet;
#else
    return true;
#endif
}

// The demo's missions have shown the mission tracker or the missions window, as they do on each entry.
bool MissionWindowShown() {
    UIMgr* ui = TheUIMgr();
    for (UiWin which : {UiWin::kMissionTracker, UiWin::kMissions})
        if (GameWindow* w = ui ? ui->Window(which) : nullptr; w && GameWindow::IsVisible(w))
            return true;
    return false;
}

// Where a stuck run stood: the screen shown, the login window's status, the control with the keyboard, the pointer
// (where the X server and the window have it) and the glyph under it, the Start popup.
std::string Diagnosis() {
    int current = -1;
    for (int kind = 0; kind < static_cast<int>(LobbyScreenKind::kCount); ++kind)
        if (LobbyScreens().IsCurrent(static_cast<LobbyScreenKind>(kind)))
            current = kind;
    int wx = 0, wy = 0, px = 0, py = 0, rx = 0, ry = 0, cx = 0, cy = 0;
    unsigned mask = 0;
    Window root = 0, child = 0;
    wnd::GetWindowPosition(wnd::MainWindow().window, &wx, &wy);
    XQueryPointer(XInput(), DefaultRootWindow(XInput()), &root, &child, &rx, &ry, &px, &py, &mask);
    wnd::GetCursorPos(&cx, &cy);
    Glyph* under = Desktop::FindGlyphAt(Resources().desktop, rx - wx, ry - wy);
    StartMenu* bar = LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
    Glyph* menu = bar ? bar->mainMenu : nullptr;
    char text[320];
    std::snprintf(text, sizeof text,
                  " screen %d status '%s' focus %d pointer %d,%d (window %d,%d) over class %d id %d Start popup %s",
                  current, EditText(ControlOf(Login(), 9)).c_str(),
                  FocusedEdit() ? Glyph::GetControlId(FocusedEdit()) : -1, rx - wx, ry - wy, cx - wx, cy - wy,
                  under ? under->classId : -1, under ? Glyph::GetControlId(under) : -1,
                  !menu                                                      ? "none"
                  : PopupMenu::Current() == menu && (menu->flags & GF_SHOWN) ? "shown"
                  : PopupMenu::Current() == menu                             ? "current, hidden"
                                                                             : "not current");
    return text;
}

// Once a frame: the servers run what the client's bytes allow, then the next step whose moment has come.
void Frame() {
    // No case reads the recording device's log: it is emptied every frame, so a long run's calls do not pile up.
    gfx::record::ClearLog();
    if (g_run.everyFrame)
        g_run.everyFrame();
    // The stepped clock stands still while bytes are in flight, so that time-outs measure the client's waiting and
    // not how late a loaded machine schedules the socket notifier (at most 250 frames in a row, in case something
    // never reads). Against the demo service it runs every frame: in its world the client reports the player's place
    // every frame, so bytes are always in flight, and no case there measures a time-out.
    static int heldFrames = 0;
    if (g_run.demo || SocketsQuiet() || ++heldFrames > 250) {
        heldFrames = 0;
        g_run.clock->AdvanceMilliseconds(16);
    }
    usleep(1000);
    if (g_run.closed)
        return;
    if (g_run.demo)
        g_run.demo->Poll(os::TickCount() / 1000.0);
    else if (!g_run.login->Poll() || !g_run.game->Poll()) {
        Close("server: " + g_run.login->Failure() + g_run.game->Failure());
        return;
    }
    g_run.Advance(Diagnosis);
}

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// ---- The forest around the player -----------------------------------------------------------------------------------

struct TreeSpot {
    double x, y, z;
    V3DTREETYPE* type;
    int heading;
    bool operator<(const TreeSpot& o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
};
std::vector<TreeSpot> g_forest;

// The same types, headings and ground positions; the heights follow the terrain's detail when the page grew, which
// may differ by a fraction of a unit.
bool SameTrees(const std::vector<TreeSpot>& a, const std::vector<TreeSpot>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TreeSpot& p, const TreeSpot& q) {
        return p.x == q.x && p.y == q.y && std::abs(p.z - q.z) < 1 && p.type == q.type && p.heading == q.heading;
    });
}

// The trees on the pages within 10000 of the player, in position order.
std::vector<TreeSpot> TreesAroundPlayer() {
    double at[3] = {0, 0, 0};
    std::vector<TreeSpot> spots;
    V3DLIST* trees = V3D_ListCreate();
    if (Shell().playerPosition && Shell().playerPosition(at))
        V3D_CollectTreesNear(at[0], at[1], 10000, trees);
    for (V3DLISTNODE* node = trees->head; node; node = node->next) {
        const V3DTREE* tree = static_cast<const V3DTREE*>(node->data);
        spots.push_back({tree->x, tree->y, tree->z, tree->type, tree->headingStep});
    }
    V3D_ListDestroy(trees);
    std::sort(spots.begin(), spots.end());
    return spots;
}

// A physics ray along +x that starts 500 west of the tree nearest the player, 100 above its foot: "hit" when it
// meets a tree's collider at the near side of that trunk.
std::string TrunkRay(const std::vector<TreeSpot>& trees) {
    double at[3] = {0, 0, 0};
    if (trees.empty() || !Shell().playerPosition || !Shell().playerPosition(at))
        return "without a tree";
    auto distance = [&](const TreeSpot& t) { return std::hypot(t.x - at[0], t.y - at[1]); };
    const TreeSpot& tree =
        *std::min_element(trees.begin(), trees.end(), [&](auto& a, auto& b) { return distance(a) < distance(b); });
    const V3DTREESHAPE* trunk = V3D_GetTreeShape(tree.type, 0);
    if (!trunk || trunk->kind != 1)
        return "without a trunk shape";
    IPhysicsRaycast* ray = IPhysicsEngine::Instance()->GetRaycast();
    const float origin[3] = {float(tree.x - 500), float(tree.y), float(tree.z + 100)}, east[3] = {1, 0, 0};
    if (ray->CastRay(origin, east, 1u << kTree, 1000) < 1)
        return "missed";
    const PhysicsRaycastHit* hit = ray->GetClosestHit();
    const double expected = tree.x - trunk->size[0];
    return std::abs(hit->gamePoint[0] - expected) < 3 ? "hit" : "hit at " + std::to_string(hit->gamePoint[0]);
}

// Enter plays "Hero1": the game server expects the session choice and the character, answers 52 and hails (data
// version 30), and expects the guild configuration request of the world's creation, then the client's 2000 {32}.
void PlayHero1AndHail(zxtest::ScriptedServer& game) {
    game.Expect(190, zxtest::ClientChooseCharacterSession())
        .Expect(91, zxtest::ClientChooseCharacter("Hero1"))
        .Send(52, MessageBuilder().I32(1))
        .Send(2000, MessageBuilder().I32(30))
        .Expect(3040)
        .Expect(2000, MessageBuilder().I32(32));
    Key(wnd::VK_RETURN);
}

class LobbyProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZX_XVFB
        GTEST_SKIP() << "no Xvfb on this machine";
#else
        ASSERT_TRUE(folder_.Entered());
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_GE(display_->Number(), 0) << "Xvfb named no display";
        // The world data holds the bodies of the characters in the selection.
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
#endif
    }

    // The child: servers listening, the settings naming the login server, the program started on SDL's X11 driver
    // with the recording device and the stepped clock, its input through the X server.
    [[noreturn]] void RunProgram(const std::function<void(ProgramRun&)>& script) {
        if (!XOpenInput())
            _exit(3);
        RouteInputThroughX();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("ZENTRIX_GFX", "record", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        gfx::record::Reset();
        // The frame times (and so the lobby's countdowns) come from the stepped clock, which the frame advances.
        static os::ManualTimeSource clock;
        static zxtest::ScriptedServer login("login");
        static zxtest::ScriptedServer game("game");
        if (!login.Listen() || !game.Listen())
            _exit(3);
        login.SetCipher(true);
        game.SetCipher(true);
        login.IgnoreFromClient(1500);
        game.IgnoreFromClient(1500);
        game.IgnoreFromClient(3020);  // the auction house's rules, asked as the world is made
        static zxtest::DemoServer demo{zxtest::DemoOptions{}};
        if (demo_ && !demo.Listen())
            _exit(3);
        mkdir("Settings", 0755);
        std::ofstream("Settings/Zentrix.ini", std::ios::binary)
            << "[GAME]\r\nLOGLEVEL=2\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT="
            << (demo_ ? demo.LoginPort() : login.Port()) << "\r\n";
        g_run = ProgramRun();
        g_run.demo = demo_ ? &demo : nullptr;
        g_run.clock = &clock;
        g_run.login = &login;
        g_run.game = &game;
        // Only a run that is stuck meets this bound; a loaded machine (sanitizers, parallel tests) can take minutes.
        g_run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
        script(g_run);
        XFocusAtTheLoginWindow(&g_run.steps);
        const int result = RunWholeProgram(folder_.path(), Frame, &clock);
        Report(result, g_run, NotesField(g_run));
    }

    ProgramFolder folder_{"zx_lobby_program"};
    std::unique_ptr<VirtualDisplay> display_;
    bool demo_ = false;  // the demo game service instead of the scripted servers
};

ChatLobbyScreen* Chat() {
    return LobbyScreens().ChatRooms();
}

std::string StatusCell(int32_t row) {
    const char* text = String::GetText(ListBox::GetCell(ControlOf(Systems(), 36), 1, row));
    return text ? text : "";
}

// The login service's side of the pilot's login, answered with the system list.
void ExpectPilotLogin(zxtest::ScriptedServer& login, const std::vector<zxtest::ServerListEntry>& systems) {
    login.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(32, zxtest::ClientLogin("pilot", "s3cret"))
        .Send(32, zxtest::LoginAnswer(4711, 9))
        .Send(50, zxtest::OnlineAnswer())
        .Expect(75, MessageBuilder().I32(1))
        .Send(75, zxtest::SystemListAnswer(systems));
}

TEST_F(LobbyProgramTest, LoginSystemListQueueChatAndBack) {
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& login = *run.login;
        zxtest::ScriptedServer& game = *run.game;
        static uint32_t queuedAt = 0;
        static uint32_t retryAt = 0;
        static size_t stepsAtQueue = 0;
        static Glyph* chatClick = nullptr;
        run.steps = {
            {"login window",
             [] {
                 return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin) &&
                        FocusedEdit() == MLEdit::GetEdit(ControlOf(Login(), 4));
             },
             [&login] {
                 ExpectPilotLogin(login, {{11, 5, 0, "Alpha", "The first"}, {12, 9, 0x200, "Beta", "The second"}});
                 Type("pilot");
                 // The Tab key also types a tab (the window makes a character of it), which goes nowhere.
                 Key(wnd::VK_TAB);
                 Type("s3cret");
             }},
            {"typed", [] { return EditText(ControlOf(Login(), 5)) == "s3cret"; },
             [] {
                 Note("name=" + EditText(ControlOf(Login(), 4)));
                 Note(std::string("masked=") + (Edit::IsPassword(MLEdit::GetEdit(ControlOf(Login(), 5))) ? "1" : "0"));
                 Click(ControlOf(Login(), 7));
             }},
            {"system list",
             [&login] {
                 return login.Done() && LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) &&
                        ListBox::GetRowCount(ControlOf(Systems(), 36)) == 2;
             },
             [] {
                 Note("status=" + EditText(ControlOf(Login(), 9)));
                 Note("cells=" + StatusCell(0) + "," + StatusCell(1));
                 Click(ListBox::GetRow(ControlOf(Systems(), 36), 1));
             }},
            {"second row", [] { return ListBox::GetSelectedIndex(ControlOf(Systems(), 36)) == 1; },
             [&login] {
                 Note("description=" + EditText(ControlOf(Systems(), 37)));
                 login.Expect(73, zxtest::ClientSystemEntry(12)).Send(73, zxtest::SystemQueuedAnswer(12, 3, 2));
                 Click(ControlOf(Systems(), 39));
             }},
            {"queued",
             [&login] { return login.Done() && Shows("System is queued.") && StatusCell(1) == "Queued (3/12)"; },
             [&login, &game, &run] {
                 // When the answer came: the queue wait has been running down since.
                 queuedAt =
                     run.clock->TickCount() - static_cast<uint32_t>((2.0f - Systems()->retryCountdown) * 1000.0f);
                 stepsAtQueue = login.StepsRun();
                 Note("queued");
                 login.Expect(73, zxtest::ClientSystemEntry(12, 12))
                     .Send(73, zxtest::SystemAddressAnswer("127.0.0.1", game.Port(), "T1CKET-42"));
                 game.Accept()
                     .Expect(0, zxtest::ClientGreeting())
                     .Expect(35, zxtest::ClientGameLogin(4711, "T1CKET-42"))
                     .Send(35, zxtest::GameLoginAnswer(5));
             }},
            {"game login",
             [&login, &game, &run] {
                 // The moment the retry arrived (the step that expects it has run).
                 if (!retryAt && login.StepsRun() > stepsAtQueue)
                     retryAt = run.clock->TickCount();
                 return login.Done() && game.Done();
             },
             [&game] {
                 Note("retry after " + std::to_string((retryAt - queuedAt + 500) / 1000) + " s");
                 game.Expect(58, zxtest::ClientChatRoomList())
                     .Send(58, zxtest::ChatRoomListAnswer({{40, 3, 0, "Main"}, {41, 0, 0, "Second"}}))
                     .Expect(53, zxtest::ClientChatRoomEntry(40))
                     .Send(53, MessageBuilder().I32(1))
                     .Send(701, zxtest::ChatNameAnswer("Pilot"))
                     .Expect(700)
                     .Send(702, zxtest::ChatUserAnswer(5, 50, "Ann"))
                     .Send(704, zxtest::ChatLineAnswer(5, 50, "hello"));
                 // No screen draws the chat rooms' button (38): its click reaches the desktop as a message, the one
                 // input of the run not given through the X server.
                 chatClick = Glyph::Create(ButtonClassId, nullptr);
                 Glyph::SetControlId(chatClick, 38);
                 GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(chatClick));
                 Desktop::PostEvent(Resources().desktop, &m);
             }},
            {"chat",
             [&game] {
                 return game.Done() && Chat() &&
                        EditText(ControlOf(Chat(), 54)).find("Ann: hello") != std::string::npos;
             },
             [&game] {
                 Glyph::Free(chatClick);
                 chatClick = nullptr;
                 const char* first = Edit::GetLineText(0, MLEdit::GetEdit(ControlOf(Chat(), 54)));
                 Note(std::string("transcript=") + (first ? first : ""));
                 game.Expect(704, zxtest::ClientChatLine("hi all"));
                 Click(ControlOf(Chat(), 55));
                 Type("hi all");
                 Key(wnd::VK_RETURN);
             }},
            {"typed line", [&game] { return game.Done(); },
             [&login, &game] {
                 Note("input=" + EditText(ControlOf(Chat(), 55)));
                 game.Expect(51, zxtest::ClientLeaveChat());
                 login.Expect(75, MessageBuilder().I32(1))
                     .Send(75, zxtest::SystemListAnswer({{11, 5, 0, "Alpha", "The first"}}));
                 Click(ControlOf(Chat(), 59));
             }},
            {"back",
             [&login, &game] {
                 return login.Done() && game.Done() && LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) &&
                        ListBox::GetRowCount(ControlOf(Systems(), 36)) == 1;
             },
             [] { Note("back"); }},
        };
    };
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[name=pilot;masked=1;status=Online;cells=Online,Queued;"
                "description=The second;queued;retry after 2 s;transcript=Ann: hello;input=;back;\\]");
}

// Every answer of the login table on the status line, with its dialog where there is one: the server's text when
// it sends one, else the fixed text.
struct LoginAnswerCase {
    int32_t code;
    const char* serverText;  // null: none sent
    const char* status;
    const char* dialog;  // null: none
};
const LoginAnswerCase kLoginAnswers[] = {
    {-1, nullptr, "Invalid Account", nullptr},
    {-2, nullptr, "Invalid Password", nullptr},
    {-3, nullptr, "Account is Locked", nullptr},
    {-4, nullptr, "Account is Closed", nullptr},
    {-5, nullptr, "System is Busy", "The Login system is currently busy!"},
    {-6, nullptr, "Invalid Account or Password", nullptr},
    {-7, nullptr, "Already Logged In", nullptr},
    {-8, nullptr, "Invalid answer", nullptr},
    {-9, nullptr, "Must change password", nullptr},
    {-10, nullptr, "Incompatible version", nullptr},
    {-11, "Closed for the night", "Login system is locked", "Closed for the night"},
    {-12, nullptr, "Login Failed- Unknown subtype", nullptr},
    {-13, nullptr, "Account needs attention", "Account needs attention!"},
    {-14, "Call support", "Login Error", "Call support"},
    {-15, nullptr, "Steam not linked", nullptr},
    {-16, nullptr, "Steam not linked", nullptr},
    {-42, nullptr, "Login Failed- Unknown subtype", nullptr},
};
constexpr int kLoginAnswerCount = static_cast<int>(std::size(kLoginAnswers));

TEST_F(LobbyProgramTest, EveryLoginAnswerOnTheStatusLineAndItsDialog) {
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& login = *run.login;
        // The next login: its answer scripted, the Login button clicked.
        auto next = [&login](int i) {
            const LoginAnswerCase& c = kLoginAnswers[i];
            MessageBuilder answer = zxtest::LoginAnswer(c.code);
            if (c.serverText)
                answer.Str(c.serverText);
            login.Expect(0, zxtest::ClientGreeting())
                .Expect(32, zxtest::ClientLogin("pilot", "s3cret"))
                .Send(32, answer);
            Click(ControlOf(Login(), 7));
        };
        run.steps.push_back({"login window",
                             [] { return Login() && FocusedEdit() == MLEdit::GetEdit(ControlOf(Login(), 4)); },
                             [&login, next] {
                                 Type("pilot");
                                 Key(wnd::VK_TAB);
                                 Type("s3cret");
                                 login.Accept();
                                 next(0);
                             }});
        // Each answer shown, then the next login; force mode (-7) is left with Cancel first.
        for (int i = 0; i < kLoginAnswerCount; ++i) {
            const LoginAnswerCase& c = kLoginAnswers[i];
            const bool last = i + 1 == kLoginAnswerCount;
            run.steps.push_back({"login answer",
                                 [&c, &login] {
                                     return login.Done() && EditText(ControlOf(Login(), 9)) == c.status &&
                                            (!c.dialog || Shows(c.dialog));
                                 },
                                 [&c, i, last, next] {
                                     std::string note = std::to_string(c.code) + ":" + c.status;
                                     if (c.dialog)
                                         note += "+" + std::string(c.dialog);
                                     if (Login()->securityWordMode)
                                         note += "+force";
                                     Note(note);
                                     // The player closes the dialog, and leaves force mode with Cancel.
                                     if (c.dialog)
                                         Click(ButtonOfBox(c.dialog, MB_OK));
                                     else if (Login()->securityWordMode)
                                         Click(ControlOf(Login(), 8));
                                     else if (!last)
                                         next(i + 1);
                                 }});
            if (c.dialog || c.code == -7)
                run.steps.push_back({"dialog closed, force mode left",
                                     [&c] { return Login()->securityWordMode == 0 && !(c.dialog && Shows(c.dialog)); },
                                     [i, last, next] {
                                         if (!last)
                                             next(i + 1);
                                     }});
        }
    };
    std::string expected = "WinMain=0 failure=\\[\\] notes=\\[";
    for (const LoginAnswerCase& c : kLoginAnswers) {
        expected += std::to_string(c.code) + ":" + c.status;
        if (c.dialog)
            expected += "\\+" + std::string(c.dialog);
        if (c.code == -7)
            expected += "\\+force";
        expected += ";";
    }
    expected += "\\]";
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0), expected);
}

}  // namespace

namespace {

// The six characters on the lineup's points with their names, as the circle's rules place them.
std::string LineupCheck() {
    lobby::CharSelectView* s = Characters();
    const lobby::LineupCircle circle = lobby::LineupCircleFor(6, false);
    for (int i = 0; i < 6; ++i) {
        const lobby::LobbyCharacter* c = s->Character(i);
        if (!c)
            return "slot " + std::to_string(i) + " empty";
        // Around the view's anchor: the backdrop's camera entry of the world data replaces the default view.
        const lobby::LineupSpot spot = lobby::LineupPlace(s->anchor[0], s->anchor[1], s->anchorHeading, circle,
                                                          lobby::LineupOffset(i, 6, false, lobby::kNoSlot));
        if (std::abs(c->x - spot.x) > 1e-6 || std::abs(c->y - spot.y) > 1e-6)
            return "slot " + std::to_string(i) + " off its point";
        if (c->name != "Hero" + std::to_string(i))
            return "slot " + std::to_string(i) + " named " + c->name;
        // Each stands in its own body model, in the selection's scene.
        const Actor* actor = LobbyCharacterActor(c);
        if (!actor || !actor->sceneObject || actor->sceneObject->scene != CharSelectScene() ||
            actor->modelId != c->model)
            return "slot " + std::to_string(i) + " without its model";
    }
    return "lineup ok";
}

// A left click on the middle of a character's body, where the scene projects it.
void ClickBody(const lobby::LobbyCharacter* c) {
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    int32_t x = 0, y = 0;
    if (c && s.project && s.project(c->x, c->y, c->z + 90, &x, &y))
        ClickAt(x, y);
}

// The pilot's login, the one system listed, and the game login answered with a version-5 character list of the
// slot count: the steps up to the character selection with every character on its point and the camera at rest,
// where the given step follows.
std::vector<Step> ToTheCharacterSelection(ProgramRun& run, int slots, const std::vector<zxtest::CharacterEntry>& heroes,
                                          std::function<void()> atCharacters) {
    zxtest::ScriptedServer& login = *run.login;
    zxtest::ScriptedServer& game = *run.game;
    const int last = static_cast<int>(heroes.size()) - 1;
    return {
        {"login window", [] { return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin); },
         [&login] {
             ExpectPilotLogin(login, {{12, 9, 0, "Beta", "The second"}});
             Type("pilot");
             Key(wnd::VK_TAB);
             Type("s3cret");
         }},
        {"typed", [] { return EditText(ControlOf(Login(), 5)) == "s3cret"; }, [] { Click(ControlOf(Login(), 7)); }},
        {"system list",
         [&login] {
             return login.Done() && LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) &&
                    ListBox::GetRowCount(ControlOf(Systems(), 36)) == 1;
         },
         [] { Click(ListBox::GetRow(ControlOf(Systems(), 36), 0)); }},
        {"row", [] { return ListBox::GetSelectedIndex(ControlOf(Systems(), 36)) == 0; },
         [&login, &game, slots, heroes] {
             login.Expect(73, zxtest::ClientSystemEntry(12))
                 .Send(73, zxtest::SystemAddressAnswer("127.0.0.1", game.Port(), "T1CKET-42"));
             game.Accept()
                 .Expect(0, zxtest::ClientGreeting())
                 .Expect(35, zxtest::ClientGameLogin(4711, "T1CKET-42"))
                 .Send(35, zxtest::GameLoginAnswer(5))
                 .Send(50, zxtest::OnlineAnswer())
                 .Send(90, zxtest::CharacterListAnswer(5, slots, heroes));
             Click(ControlOf(Systems(), 39));
         }},
        {"characters",
         [&login, &game, last] {
             return login.Done() && game.Done() && Characters() &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters()->ready &&
                    Characters()->Character(last) && Characters()->Character(last)->x != 0 && CameraSettled();
         },
         std::move(atCharacters)},
    };
}

}  // namespace

TEST_F(LobbyProgramTest, SixCharactersStandInLineAClickSelectsOneAndEnterPlaysIt) {
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& game = *run.game;
        std::vector<zxtest::CharacterEntry> heroes;
        for (int i = 0; i < 6; ++i)
            heroes.push_back({i % 2 ? 7 : 1, "Hero" + std::to_string(i)});
        run.steps = ToTheCharacterSelection(run, 6, heroes, [] {
            Note(LineupCheck());
            Note("selected=" + std::to_string(Characters()->selectedSlot));
            ClickBody(Characters()->Character(1));
        });
        run.steps.insert(run.steps.end(), {
            {"clicked", [] { return Characters()->selectedSlot == 1; },
             [&game] {
                 Note("selected=1");
                 game.Expect(190, zxtest::ClientChooseCharacterSession())
                     .Expect(91, zxtest::ClientChooseCharacter("Hero1"));
                 Key(wnd::VK_RETURN);
             }},
            {"played", [&game] { return game.Done(); }, [] { Note("played"); }},
        });
    };
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[lineup ok;selected=0;selected=1;played;\\]");
}

namespace {

// The creator movie of the second run: it records the calls it gets; the steps send its commands.
std::vector<std::string> g_creatorCalls;
movie::NativeMovie* g_creatorMovie = nullptr;

class ScriptedCreator final : public movie::NativeMovie {
public:
    ScriptedCreator() { g_creatorMovie = this; }
    ~ScriptedCreator() override { g_creatorMovie = nullptr; }
    void Invoke(const std::string& path, const movie::MovieArgs& args) override {
        std::string line = path;
        for (const movie::MovieValue& v : args)
            line += " " + (v.isNumber ? std::to_string(v.number) : v.text);
        g_creatorCalls.push_back(line);
    }
};

bool Exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

lobby::HeadPanel* Panel() {
    return Characters() ? Characters()->headPanel : nullptr;
}

// The create message of a character standing in the selection, under a name (no starting equipment).
MessageBuilder CreateOf(const std::string& name, const lobby::LobbyCharacter* c) {
    return zxtest::ClientCreateCharacter(name, c->model, static_cast<uint8_t>(c->bodyScale),
                                         std::vector<uint8_t>(std::begin(c->appearance), std::end(c->appearance)),
                                         std::vector<uint8_t>(std::begin(c->bodyLayers), std::end(c->bodyLayers)), {});
}

}  // namespace

TEST_F(LobbyProgramTest, DeleteThroughTheTypedWordThenCreateThroughTheHeadPanelAndTheCreatorMovie) {
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& game = *run.game;
        // The creator's settings in the data, and the layout file of the character to be deleted.
        const std::string ini =
            "[Head]\r\nEntries=4\r\nTotal=4\r\nControl=arrows\r\nRace=hmm,hmf\r\n"
            "[Skin Color]\r\nRace=hmf\r\nPalette=skin\r\nPaletteIndexes=0,1\r\nPaletteDisplay=grid\r\n";
        if (!sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs",
                                             {{"charcreate.ini", std::vector<uint8_t>(ini.begin(), ini.end())}}, true))
            _exit(4);
        mkdir("Settings", 0755);
        mkdir("Settings/User", 0755);
        std::ofstream("Settings/User/Hero1.ini") << "[Layout]\n";
        g_creatorCalls.clear();
        run.steps = ToTheCharacterSelection(run, 3, {{1, "Hero0"}, {7, "Hero1"}},
                                            [] { ClickBody(Characters()->Character(1)); });
        run.steps.insert(run.steps.end(), {
            // Delete: the dialog's box takes the typed word; Yes works once it is "DELETE".
            {"selected", [] { return Characters()->selectedSlot == 1; },
             [] { Click(ControlOf(Characters(), lobby::kDeleteButton)); }},
            {"dialog",
             [] {
                 Glyph* box = Characters()->deleteDialog;
                 return box && FocusedEdit() == MLEdit::GetEdit(MessageBox::GetConfirmEdit(box));
             },
             [] {
                 Note(std::string("yes before=") +
                      (Glyph::TestFlag(Glyph::FindChildById(Characters()->deleteDialog, MB_YES), GF_ENABLED) ? "on"
                                                                                                             : "off"));
                 Type("DELETE");
             }},
            {"typed word",
             [] {
                 Glyph* box = Characters()->deleteDialog;
                 return box && Glyph::TestFlag(Glyph::FindChildById(box, MB_YES), GF_ENABLED);
             },
             [] { Click(Glyph::FindChildById(Characters()->deleteDialog, MB_YES)); }},
            {"confirm on",
             [] {
                 return !Characters()->deleteDialog &&
                        Glyph::TestFlag(ControlOf(Characters(), lobby::kConfirmButton), GF_ENABLED);
             },
             [&game] {
                 game.Expect(93, zxtest::ClientDeleteCharacter("Hero1")).Send(93, MessageBuilder().I32(1));
                 Click(ControlOf(Characters(), lobby::kConfirmButton));
             }},
            {"deleted", [&game] { return game.Done() && !Characters()->Character(1); },
             [] {
                 Note(std::string("layout file ") + (Exists("Settings/User/Hero1.ini") ? "kept" : "removed"));
                 Click(ControlOf(Characters(), lobby::kCreateButton));
             }},
            // Create without a creator movie: the head panel's four steps, a name, Finish.
            {"head panel",
             [] { return Panel() && GameWindow::IsVisible(Panel()) && Characters()->CreationSlot() == 1; },
             [] { Click(Panel()->Control(lobby::kPanelNext)); }},
            {"step 2", [] { return Panel()->step == 1; }, [] { Click(Panel()->Control(lobby::kPanelNext)); }},
            {"step 3", [] { return Panel()->step == 2; }, [] { Click(Panel()->Control(lobby::kPanelNext)); }},
            {"step 4", [] { return Panel()->step == 3; },
             [] {
                 Click(Panel()->Control(lobby::kPanelNameEdit));
                 Type("Nova");
             }},
            {"named",
             [] {
                 return EditText(Panel()->Control(lobby::kPanelNameEdit)) == "Nova" &&
                        Glyph::TestFlag(Panel()->Control(lobby::kPanelNext), GF_ENABLED);
             },
             [&game] {
                 game.Expect(92, CreateOf("Nova", Characters()->Character(1)))
                     .Send(92, MessageBuilder().I32(1).Str("Nova"));
                 Click(Panel()->Control(lobby::kPanelNext));
             }},
            {"created",
             [&game] {
                 return game.Done() && Characters()->CreationSlot() == -1 && Characters()->Character(1) &&
                        Characters()->Character(1)->name == "Nova";
             },
             [] {
                 Note("created Nova");
                 // Now with the creator movie: it opens on Create and does the creation.
                 movie::RegisterNativeMovie("charcreate",
                                            [] { return std::unique_ptr<movie::NativeMovie>(new ScriptedCreator); });
                 Click(ControlOf(Characters(), lobby::kCreateButton));
             }},
            {"movie", [] { return g_creatorMovie && Characters()->creatorMovie && Characters()->CreationSlot() == 2; },
             [&game] {
                 g_creatorMovie->SendCommand("ready", nullptr);
                 std::string calls;
                 for (const std::string& c : g_creatorCalls)
                     calls += c.substr(0, c.find(' ', c.find(' ') + 1)) + ",";
                 Note("movie " + calls);
                 game.Expect(92, CreateOf("Vega", Characters()->Character(2)))
                     .Send(92, MessageBuilder().I32(1).Str("Vega"));
                 g_creatorMovie->SendCommand("submit", "Vega");
             }},
            {"created by the movie",
             [&game] {
                 return game.Done() && Characters()->Character(2) && Characters()->Character(2)->name == "Vega" &&
                        !Characters()->creatorMovie;
             },
             [] { Note("created Vega"); }},
        });
    };
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[yes before=off;layout file removed;created Nova;movie "
                "_root.SetRaces hmm,hmf,_root.SetPaletteColors skin,_root.SetPaletteColors tats,"
                "_root.SetPaletteColors makeup,_root.SetConfig Head,_root.SetConfig Head,_root.SetConfig Skin,"
                "_root.SetPaletteConfig Skin,_root.ConfigDone,;created Vega;\\]");
}

// The game server's hail after Play starts the world entry: the world and its local player are made, the client
// answers the hail with its own (32) and waits in the entering state for the server's entry.
TEST_F(LobbyProgramTest, TheGameHailAfterPlayStartsTheWorldEntry) {
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& game = *run.game;
        run.login->IgnoreFromClient(3);  // entering the world says goodbye to the login service
        run.steps = ToTheCharacterSelection(run, 6, {{1, "Hero0"}, {7, "Hero1"}},
                                            [] { ClickBody(Characters()->Character(1)); });
        run.steps.insert(run.steps.end(), {
            {"clicked", [] { return Characters()->selectedSlot == 1; },
             [&game] {
                 PlayHero1AndHail(game);
             }},
            {"entering", [&game] { return game.Done(); },
             [] {
                 Note("state=" + std::to_string(LoginFlow().gameState) +
                      (World().exists && World().exists() ? " world" : " no world"));
             }},
        });
    };
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[state=6 world;\\]");
}

namespace {

// ---- The game road: what the game messages did, seen from beside the real ports --------------------------------

// One line per event in the order they came: game states (each new value once), the physics scenes made, chat lines.
std::vector<std::string> g_road;

void RoadEvent(const std::string& what) {
    if (g_road.empty() || g_road.back() != what)
        g_road.push_back(what);
}

int g_lastState = -1;

void SampleState() {
    if (LoginFlow().gameState == g_lastState)
        return;
    g_lastState = LoginFlow().gameState;
    RoadEvent("state " + std::to_string(g_lastState));
}

// Forwards to the application's port and records the calls the road checks.
class RoadShell final : public IGameShell {
public:
    explicit RoadShell(IGameShell* real) : real_(real) {}
    uint8_t GetGameState() override { return real_->GetGameState(); }
    void SetGameState(uint8_t state) override {
        real_->SetGameState(state);
        SampleState();
    }
    void OnGameStateChanged() override {
        real_->OnGameStateChanged();
        SampleState();
    }
    bool HasWorld() override { return real_->HasWorld(); }
    void SetAreaFlag(bool on) override { real_->SetAreaFlag(on); }
    void SetSceneDoneFlag(bool on) override { real_->SetSceneDoneFlag(on); }
    void SetAwaitingReply(bool on) override { real_->SetAwaitingReply(on); }
    void SetLeaveRequest(bool on) override { real_->SetLeaveRequest(on); }
    void SetGrade(uint16_t grade) override { real_->SetGrade(grade); }
    void SetEntered() override { real_->SetEntered(); }
    double GetAbsoluteTime() override { return real_->GetAbsoluteTime(); }
    double GetGameTime() override { return real_->GetGameTime(); }
    double GetStartTime() override { return real_->GetStartTime(); }
    void SetStartTime(double seconds) override { real_->SetStartTime(seconds); }
    bool GetConfigBool(const char* key) override { return real_->GetConfigBool(key); }
    void ApplyAreaEnvironment(const char* area) override { real_->ApplyAreaEnvironment(area); }
    void SetCountyName(const char* county) override { real_->SetCountyName(county); }
    void SetPvpArea(uint8_t value) override { real_->SetPvpArea(value); }
    int32_t GetAreaVoiceChannel() override { return real_->GetAreaVoiceChannel(); }
    void SetVoiceChannel(int32_t channel, int mode) override { real_->SetVoiceChannel(channel, mode); }
    void PlayMusic(const char* name, int fade, int options) override { real_->PlayMusic(name, fade, options); }
    void PlayMovie(const char* path) override { real_->PlayMovie(path); }
    void SetHailValue(uint16_t value) override { real_->SetHailValue(value); }
    void CopyCurrentTime() override { real_->CopyCurrentTime(); }
    int GetViewDistancePref() override { return real_->GetViewDistancePref(); }
    void SetViewDistancePref(int value) override { real_->SetViewDistancePref(value); }
    void BeginAreaLoad() override { real_->BeginAreaLoad(); }
    void SetAreaVoiceChannel(int32_t channel) override { real_->SetAreaVoiceChannel(channel); }
    void OpenUrl(const char* url) override { real_->OpenUrl(url); }
    void VoiceLogin(const char* account, const char* credential) override { real_->VoiceLogin(account, credential); }
    uint8_t GetAppearanceLimit() override { return real_->GetAppearanceLimit(); }
    void SetWorldSetting(uint8_t value) override { real_->SetWorldSetting(value); }
    void SetBloodSportState(uint8_t kind, uint8_t queue) override { real_->SetBloodSportState(kind, queue); }

private:
    IGameShell* real_;
};

class RoadPhysics final : public IGamePhysics {
public:
    explicit RoadPhysics(IGamePhysics* real) : real_(real) {}
    int GetSceneCount() override { return real_->GetSceneCount(); }
    void* CreateScene(void* level, const Vec3d& around, int mode) override {
        void* scene = real_->CreateScene(level, around, mode);
        RoadEvent(std::string("physics scene") + (scene ? "" : " failed") + " in state " +
                  std::to_string(LoginFlow().gameState));
        return scene;
    }
    bool HasHardware() override { return real_->HasHardware(); }
    bool IsHardwareOff() override { return real_->IsHardwareOff(); }

private:
    IGamePhysics* real_;
};

class RoadChat final : public IGameChat {
public:
    explicit RoadChat(IGameChat* real) : real_(real) {}
    bool Present() override { return real_->Present(); }
    void AddMessage(const char* sender, const char* text, int kind, char channel, const GameUid& uid,
                    uint8_t extra) override {
        RoadEvent(std::string("chat ") + sender + ": " + text);
        real_->AddMessage(sender, text, kind, channel, uid, extra);
    }
    void SetChannelFlag(int channel, bool on) override { real_->SetChannelFlag(channel, on); }
    void SetChannelJoined(int channel, bool joined) override { real_->SetChannelJoined(channel, joined); }

private:
    IGameChat* real_;
};

void WatchTheGamePorts() {
    GamePorts* ports = GetGamePorts();
    if (!ports || !ports->shell || !ports->physics || !ports->chat)
        _exit(5);
    static RoadShell shell(ports->shell);
    static RoadPhysics physics(ports->physics);
    static RoadChat chat(ports->chat);
    ports->shell = &shell;
    ports->physics = &physics;
    ports->chat = &chat;
    // The frame tick's switch to "entering the world" goes through the shell's setter.
    static void (*setState)(uint8_t) = Shell().setGameState;
    Shell().setGameState = [](uint8_t state) {
        setState(state);
        SampleState();
    };
}

constexpr uint32_t kHeroLow = 4242;
constexpr uint32_t kHeroHigh = 0x00000007u;
constexpr uint32_t kServerHigh = 0xA0000001u;
constexpr double kServerTime = 1234.5;

// One entry of the new-character message (no appearance blocks, no mount, a server-side UID from version 20 on).
void NewCharEntry(MessageBuilder& b, uint32_t low, uint32_t high, const char* name, uint16_t slot, int32_t x,
                  int32_t y, int32_t z) {
    b.U32(low).U32(high).Str(name).I32(1).I32(0).I32(0).U8(0).U8(2);
    b.I32(x).I32(y).I32(z).U16(0).U16(0).U16(0).U16(900).U16(slot).U16(0).U16(100);
    b.U16(0).I32(0);
    if (high >= 0xA0000000u)
        b.U16(0);
    b.I32(0).U16(0);
}

// The position to a tenth; the height to whole units when asked (a player on its own physics has begun to settle or
// fall from where the server put it by the time it is looked at).
std::string Where(const Actor* a, int heightDecimals = 1) {
    if (!a)
        return "none";
    char text[96];
    std::snprintf(text, sizeof text, "%.1f,%.1f,%.*f", a->Pos.x, a->Pos.y, heightDecimals, a->Pos.z);
    return text;
}

}  // namespace

// The game server's road after Play: entry, time sync, the scene's messages and the scene-done exchange, movement,
// a chat line and the server's leave; the client goes through states 4, 6, 10 and 11 and back to the selection.
TEST_F(LobbyProgramTest, TheGameRoadFromPlayIntoTheWorldAndBackToTheSelection) {
    // The world's actor definitions come with the sample world.
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    auto script = [](ProgramRun& run) {
        zxtest::ScriptedServer& game = *run.game;
        run.login->IgnoreFromClient(3);
        game.IgnoreFromClient(2003);  // the player's position reports
        g_road.clear();
        g_lastState = -1;
        run.steps = ToTheCharacterSelection(run, 6, {{1, "Hero0"}, {7, "Hero1"}},
                                            [] { ClickBody(Characters()->Character(1)); });
        run.steps.insert(run.steps.end(), {
            {"clicked", [] { return Characters()->selectedSlot == 1; },
             [&game] {
                 WatchTheGamePorts();
                 g_run.everyFrame = SampleState;
                 SampleState();
                 PlayHero1AndHail(game);
             }},
            {"hailed", [&game] { return game.Done(); },
             [&game] {
                 MessageBuilder chars;
                 chars.F64(kServerTime);
                 NewCharEntry(chars, kHeroLow, kHeroHigh, "Hero1", 9, 12010, -4500, 300);
                 NewCharEntry(chars, 700, kServerHigh, "Warden", 40, 12100, -4400, 300);
                 NewCharEntry(chars, 701, kServerHigh, "Hound", 41, 11900, -4600, 300);
                 MessageBuilder object;
                 object.U32(900).U32(kServerHigh).Str("crate").I32(55).I32(0).I32(12050).I32(-4450).I32(300);
                 object.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
                 game.Send(2002, MessageBuilder().I32(1).U32(kHeroLow).U32(kHeroHigh).I32(77).U16(3))
                     .Expect(1500, MessageBuilder().U8(0))
                     .Send(1500, MessageBuilder().U8(1).F64(kServerTime))
                     .Expect(1500, MessageBuilder().U8(2).F64(kServerTime))
                     .Send(1500, MessageBuilder().U8(3).F64(kServerTime))  // the client's clock takes the server's
                     .Send(2112, MessageBuilder().I32(12000).I32(-4500).I32(300))
                     .Send(2004, chars)
                     .Send(2005, object)
                     .Send(2115, MessageBuilder().U16(12).U16(2026).U16(5).U16(14))
                     .Send(2114, MessageBuilder().Str("Vale").Str("The vale").I32(0x10).Str("Marsh").I32(0).I32(0)
                                     .U8(0).I32(0))
                     .Send(2113, MessageBuilder())
                     .Expect(190, MessageBuilder().I32(0))
                     .Expect(2030, MessageBuilder().Str("/profanityfilter 1"))  // the filter's default
                     .Expect(2039, MessageBuilder().U8(15).U8(1))  // the first entry's channels the chat knows
                     .Expect(2113, MessageBuilder().U8(0).U8(1))
                     // The hound walks: one absolute sample a second after the character message.
                     .Send(2047, MessageBuilder().F64(kServerTime + 1.0).U16(41).U8(0x81).U8(0x01).U16(0).U8(1)
                                     .F64(1195.0).F64(-455.0).F64(30.0).U8(0))
                     .Send(2031, MessageBuilder().U8(4).U32(700).U32(kServerHigh).Str("Warden").Str("Halt!"));
             }},
            {"in the world",
             [&game] {
                 return game.Done() && std::any_of(g_road.begin(), g_road.end(),
                                                   [](const std::string& e) { return e.rfind("chat ", 0) == 0; });
             },
             [&game] {
                 GameWorld* world = TheGameWorld();
                 Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
                 Note("player " + Where(player, 0));
                 Actor* warden = world ? world->FindCharacterBySlot(40) : nullptr;
                 Actor* hound = world ? world->FindCharacterBySlot(41) : nullptr;
                 Note("warden " + Where(warden));
                 Note("hound " + Where(hound));
                 auto* moves = hound ? static_cast<ActorMovement*>(hound->jumpController) : nullptr;
                 if (moves && moves->sync && !moves->sync->pending.empty()) {
                     const PendingSample& s = moves->sync->pending.back();
                     char text[96];
                     std::snprintf(text, sizeof text, "hound heads for %.1f,%.1f at %.1f", s.x, s.y, s.time);
                     Note(text);
                 }
                 game.Send(2009, MessageBuilder().I32(1)).Expect(91, zxtest::ClientChooseCharacter(""));
             }},
            {"back at the selection",
             [&game] {
                 return game.Done() && LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters() &&
                        Characters()->ready;
             },
             [] {
                 std::string road;
                 for (const std::string& e : g_road)
                     road += e + ",";
                 Note(road);
             }},
        });
    };
    EXPECT_EXIT(RunProgram(script), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[player 1201.0,-450.0,30;warden 1210.0,-440.0,30.0;"
                "hound 1190.0,-460.0,30.0;hound heads for 1195.0,-455.0 at 1235.5;"
                "state 0,state 4,state 6,physics scene in state 6,state 10,state 11,chat Warden: Halt!,state 2,state 0,;\\]");
}

// The real program against the demo game service: any login, the demo's system and characters, Play into its world
// (the walkers' updates and a line said reach the client), the server's leave and back to the selection, then Play
// again: each entry tells the server the profanity filter (on by default).
TEST_F(LobbyProgramTest, TheDemoServiceTakesTheProgramIntoItsWorldAndBack) {
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    demo_ = true;
    auto script = [](ProgramRun& run) {
        zxtest::DemoServer& demo = *run.demo;
        run.steps = {
            {"login window", [] { return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin); },
             [] {
                 Type("visitor");
                 Key(wnd::VK_TAB);
                 Type("whatever");
             }},
            {"typed", [] { return EditText(ControlOf(Login(), 5)) == "whatever"; },
             [] { Click(ControlOf(Login(), 7)); }},
            {"system list",
             [] {
                 return LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) &&
                        ListBox::GetRowCount(ControlOf(Systems(), 36)) == 1;
             },
             [] { Click(ListBox::GetRow(ControlOf(Systems(), 36), 0)); }},
            {"row", [] { return ListBox::GetSelectedIndex(ControlOf(Systems(), 36)) == 0; },
             [] { Click(ControlOf(Systems(), 39)); }},
            {"characters",
             [] {
                 return Characters() && LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) &&
                        Characters()->ready && Characters()->Character(1) && Characters()->Character(1)->x != 0 &&
                        CameraSettled();
             },
             [] { Key(wnd::VK_RETURN); }},
            {"in the world", [&demo] { return LoginFlow().gameState == kGameInWorld && demo.MoveUpdatesSent() >= 3; },
             [] {
                 GameWorld* world = TheGameWorld();
                 Note(std::string("walkers ") + (world && world->FindCharacterBySlot(41) &&
                                                          world->FindCharacterBySlot(42)
                                                      ? "here"
                                                      : "missing"));
                 // The forest's pages around the player hold trees, none in the clearing of "exclusion.dat" and
                 // some at most 2000 from its edge; a physics ray from the player's side meets the nearest trunk.
                 const std::vector<TreeSpot> trees = TreesAroundPlayer();
                 Note(std::string("trees ") + (trees.empty() ? "missing" : "here"));
                 // The last frame chained near trees for their models.
                 Note(std::string("near trees ") + (V3D_GetDrawnTreeCount() > 0 ? "here" : "missing"));
                 const double* c = sample_data::kTreeClearing;
                 auto within = [&](const TreeSpot& t, double margin) {
                     return t.x >= c[0] - margin && t.x <= c[2] + margin && t.y >= c[1] - margin &&
                            t.y <= c[3] + margin;
                 };
                 const bool inside = std::any_of(trees.begin(), trees.end(), [&](auto& t) { return within(t, 0); });
                 const bool around = std::any_of(trees.begin(), trees.end(), [&](auto& t) { return within(t, 2000); });
                 Note(std::string("clearing ") + (inside ? "has trees" : around ? "clear" : "not in the forest"));
                 Note(std::string("trunk ") + TrunkRay(trees));
                 g_forest = trees;
             }},
        };
        // The player leaves for the selection; played again, the second entry of the process tells the server the
        // filter as the first did, and the forest grown anew around the player holds the same trees.
        ExitGameByEsc(&run.steps, MissionWindowShown);
        static int movesAtSelection = 0;
        run.steps.insert(run.steps.end(),
                         {
                             {"back at the selection",
                              [] {
                                  return LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters() &&
                                         Characters()->ready && Characters()->Character(1) &&
                                         Characters()->Character(1)->x != 0 && CameraSettled();
                              },
                              [&demo] {
                                  movesAtSelection = demo.MoveUpdatesSent();
                                  Key(wnd::VK_RETURN);
                              }},
                             {"in the world again",
                              [&demo] {
                                  return LoginFlow().gameState == kGameInWorld &&
                                         std::count(demo.Events().begin(), demo.Events().end(), "scene done") == 2 &&
                                         demo.MoveUpdatesSent() >= movesAtSelection + 3;
                              },
                              [&demo] {
                                  Note(std::string("entered again: ") +
                                       (SameTrees(TreesAroundPlayer(), g_forest) ? "the same trees" : "other trees"));
                                  std::string events;
                                  for (const std::string& e : demo.Events())
                                      // The player's position reports, as many as frames allow, and the achievement tab
                                      // requests, whenever the achievements window is made.
                                      if (e.rfind("player at ", 0) != 0 && e.rfind("achievement category ", 0) != 0)
                                          events += e + ",";
                                  Note(events);
                              }},
                         });
    };
    EXPECT_EXIT(
        RunProgram(script), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[walkers here;trees here;near trees here;clearing clear;trunk hit;"
        "entered again: the same trees;login visitor,game login,play Ada,goodbye login,auction 3020,guild 3040,world,"
        "command /profanityfilter 1,scene done,leave,list,play Ada,auction 3020,world,command /profanityfilter 1,"
        "scene done,;\\]");
}
