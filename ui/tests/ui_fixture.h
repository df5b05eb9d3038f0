// Fixture of the UI manager tests: recording window factories for every slot (each window a real game window at the
// placement it was given), a recording chat manager, the shell table with a desktop, and a temporary working folder
// for the layout and skin files.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/windows/tests/windows_fixture.h"
#include "platform/os/temp_dir.h"
#include "ui/chat_link.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace uitest {

// What a factory was given.
struct Made {
    UiWin which;
    WindowPlacement placement;
    std::string title;
    int32_t index = 0;
    // Filled from the request's actionBarCount; the factories of other slots record whatever their
    // request carries.
    int32_t barCount = 0;
    // Rows and columns stay 0 when the request has no action bar record.
    uint16_t rows = 0;
    uint16_t columns = 0;
};

// A static inside an inline function gives one log for the whole test program, whichever file
// includes this header. It outlives the single test, so SetUp empties it.
inline std::vector<Made>& MadeLog() {
    static std::vector<Made> log;
    return log;
}
// The destructors below write here, which makes the order of deletions something a test can
// compare.
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}
// Returns a reference to the pointer itself, so the fixture assigns the desktop through the call.
// It is null outside a running test.
inline Glyph*& TestDesktop() {
    static Glyph* desktop = nullptr;
    return desktop;
}

// A game window that logs its deletion and keeps its title.
class RecordedWindow : public GameWindow {
public:
    RecordedWindow(std::string name, std::string title) : name_(std::move(name)), title_(std::move(title)) {}
    // The event carries the internal name, not the title, so windows with equal titles can be told
    // apart.
    ~RecordedWindow() override { Events().push_back("delete " + name_); }
    bool CanJoinTabGroup() override { return true; }
    void GetTitle(char* buffer, int32_t size) override {
        if (buffer && size > 0)
            std::snprintf(buffer, size_t(size), "%s", title_.c_str());
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string title_;
};

// The name is made from the slot's number, so the text changes when the enum is reordered; tests
// should build expected names with this function.
inline std::string WinName(UiWin which) {
    return "win" + std::to_string(static_cast<int>(which));
}

// Builds a window on the desktop at the placement; titled windows get a title bar.
inline RecordedWindow* BuildRecorded(const std::string& name, const WindowPlacement* placement, const char* title) {
    // A null title becomes an empty string here, since a std::string must not be built from a null
    // pointer. BuildFrame still gets the title as it was passed.
    auto* window = new RecordedWindow(name, title ? title : "");
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // A negative size counts as not set and becomes 100 x 50. The change is made to a copy, so the
    // placement in MadeLog stays as the manager gave it.
    if (p.width < 0)
        p.width = 100;
    if (p.height < 0)
        p.height = 50;
    GameWindow::BuildFrame(window, TestDesktop(), 1, GWF_TITLED | GWF_CLOSE, &p, title);
    return window;
}

// The slot is a template argument, so each slot has a plain function of its own that knows its
// number without any stored state.
template <int N>
GameWindow* RecordingFactory(const UiWindowRequest& request) {
    const UiWin which = static_cast<UiWin>(N);
    // The request's pointers are followed and their contents copied now, because the log is read
    // long after the call. A missing placement is recorded as a default one.
    Made made{which, request.placement ? *request.placement : WindowPlacement{}, request.title ? request.title : "",
              request.index, request.actionBarCount};
    if (request.actionBar) {
        made.rows = request.actionBar->rows;
        made.columns = request.actionBar->columns;
    }
    MadeLog().push_back(made);
    // All action bars come through the first bar's slot, so the index is added to keep their names
    // apart: the second bar's name ends in ".1".
    std::string name = WinName(which);
    if (which == UiWin::kActionBar1)
        name += "." + std::to_string(request.index);
    return BuildRecorded(name, request.placement, request.title);
}

// The fold over the comma operator makes one SetFactory call for each number in the sequence.
template <int... N>
void RegisterAll(std::integer_sequence<int, N...>) {
    (UiWindows().SetFactory(static_cast<UiWin>(N), &RecordingFactory<N>), ...);
}

// The sequence runs from 0 to kUiWinCount - 1, so it covers the slots only while their enum values
// have no gaps.
inline void RegisterRecordingFactories() {
    RegisterAll(std::make_integer_sequence<int, kUiWinCount>{});
}

// A chat manager whose windows are recorded game windows.
class RecordingChat : public IChatManager {
public:
    ~RecordingChat() override {
        // The chat logs itself before its windows, each of which then adds an event such as
        // "delete chat All". The windows belong to this object: a test must not delete one itself.
        Events().push_back("delete chat");
        for (auto& [window, settings] : windows_)
            delete window;
    }
    void AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId) override {
        // Each message becomes one line of sender, text, kind and colour. Sender and text must not
        // be null, as both are turned into strings.
        lines.push_back(std::string(sender) + "|" + text + "|" + std::to_string(kind) + "|" +
                        std::to_string(colourId));
    }
    void JoinSavedChannels(const WindowLayout& layout) override { joined = int(layout.chatChannels.size()); }
    void ApplySavedColours(const WindowLayout& layout) override { colours = int(layout.chatColours.size()); }
    // A fixed number that tests can recognise in the settings of the default chat window.
    int32_t DefaultChannel() override { return 4; }
    GameWindow* CreateChatWindow(const ChatWindowSettings& settings) override {
        RecordedWindow* window = BuildRecorded(std::string("chat ") + settings.name, &settings.placement,
                                               settings.name);
        // The settings are copied next to the window, so SettingsAt shows them in creation order
        // exactly as the manager passed them.
        windows_.push_back({window, settings});
        return window;
    }
    void EnsureSystemCategoriesShown() override { categoriesShown = true; }
    void ShowAllChatWindows(bool show) override { shownAll = show ? 1 : 0; }
    int32_t ChatWindowCount() override { return int32_t(windows_.size()); }
    // The index is not checked; it must lie below ChatWindowCount.
    GameWindow* ChatWindowAt(int32_t index) override { return windows_[size_t(index)].first; }
    void GetChatWindowSettings(GameWindow* window, ChatWindowSettings* settings) override {
        // For a window that is not in the list the caller's settings stay as they were.
        for (auto& [w, s] : windows_) {
            if (w == window)
                *settings = s;
        }
    }
    // The same line is written whatever was joined, so a saved file shows whether its channel
    // lines came from here.
    void WriteChannelAndColourLines(std::string* out) override { out->append("CHATCHANNEL=,id3,jn1 Trade\r\n"); }

    const ChatWindowSettings& SettingsAt(size_t i) const { return windows_[i].second; }

    std::vector<std::string> lines;
    // The value -1 means the call never came, which keeps it apart from a call with 0 entries or
    // with false.
    int joined = -1;
    int colours = -1;
    int shownAll = -1;
    bool categoriesShown = false;

private:
    std::vector<std::pair<GameWindow*, ChatWindowSettings>> windows_;
};

// Points to the chat made last. The UI manager deletes the chat, so the pointer must not be used
// once that manager is gone.
inline RecordingChat*& Chat() {
    static RecordingChat* chat = nullptr;
    return chat;
}

inline IChatManager* MakeRecordingChat(UIMgr&, WindowLayout&) {
    // The new chat is handed over to the manager that asked for it; Chat() only keeps a way to
    // look at it.
    Chat() = new RecordingChat;
    return Chat();
}

struct ShellState {
    bool online = false;
    // Bits 5 and 6 are set; the radar test relies on bit 5.
    uint32_t hudBits = 0x60;
    bool options[static_cast<int>(UiOption::kCount)] = {};
    std::string character = "Hero";
    std::vector<std::string> sounds;
    std::vector<std::pair<int32_t, std::string>> strings;
    std::vector<std::pair<std::string, std::string>> config;
    int leaveFlagsCleared = 0;
};

inline ShellState& Shell() {
    static ShellState state;
    return state;
}

// Fills the shell table from Shell(): an 800 x 600 screen, the desktop, the options and texts the test sets.
inline void InstallShell() {
    UiShellLinks& s = UiShell();
    // The whole table is reset first, so an entry a test has replaced does not survive. The
    // functions capture nothing and read Shell() when called, so a test can change the state after
    // this point.
    s = UiShellLinks{};
    s.online = [] { return Shell().online; };
    s.hudOptionBits = [] { return Shell().hudBits; };
    s.option = [](UiOption which) { return Shell().options[static_cast<int>(which)]; };
    s.screenSize = [](int32_t* w, int32_t* h) {
        *w = 800;
        *h = 600;
    };
    s.desktop = [] { return TestDesktop(); };
    s.characterName = [] { return Shell().character.c_str(); };
    s.playUISound = [](const char* name) { Shell().sounds.push_back(name); };
    // The first entry with the id wins. A null result tells the caller there is no text, and
    // window titles then fall back to the built-in ones.
    s.stringResource = [](int32_t id) -> const char* {
        for (auto& [key, text] : Shell().strings) {
            if (key == id)
                return text.c_str();
        }
        return nullptr;
    };
    // Keys must match exactly, including upper and lower case. The returned text points into
    // Shell().config and lasts until that list changes.
    s.configValue = [](const char* key) -> const char* {
        for (auto& [k, v] : Shell().config) {
            if (k == key)
                return v.c_str();
        }
        return nullptr;
    };
    s.clearLeaveFlags = [] { ++Shell().leaveFlagsCleared; };
}

// The game-window fixture plus the UI manager's tables, in a fresh working folder.
class UiTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        // The base fixture comes first because desktop_, read below, belongs to it.
        gwtest::WindowTest::SetUp();
        ASSERT_NE(getcwd(previousDir_, sizeof previousDir_), nullptr);
        // Layout files are opened by relative path, so changing the folder makes the manager read
        // and write inside dir_ and leaves the real settings alone.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        TestDesktop() = desktop_;
        MadeLog().clear();
        Events().clear();
        Shell() = ShellState{};
        InstallShell();
        // No factories are left registered: a test that wants windows must register them itself,
        // before it builds.
        UiWindows().Reset();
        UiWindowCalls() = UiWindowCallTable{};
        SetChatManagerFactory(nullptr);
        Chat() = nullptr;
    }
    void TearDown() override {
        // These tables are shared by the whole program, so they are cleared here for tests that do
        // not use this fixture.
        UiWindows().Reset();
        UiWindowCalls() = UiWindowCallTable{};
        SetChatManagerFactory(nullptr);
        UiShell() = UiShellLinks{};
        ToolbarSlots().Clear();
        TestDesktop() = nullptr;
        // The working folder is restored while dir_ still exists; it is destroyed later, with the
        // fixture object.
        EXPECT_EQ(chdir(previousDir_), 0);
        gwtest::WindowTest::TearDown();
    }
    // Writes the character's layout file.
    void WriteLayout(const std::string& text, const std::string& file = "Hero") {
        // The default file name matches the default character name "Hero", so a test that changes
        // one must change the other.
        dir_.Write("Settings/User/" + file + ".ini", text);
    }
    std::string ReadLayout(const std::string& file = "Hero") { return dir_.Read("Settings/User/" + file + ".ini"); }

    os::TempDir dir_{"ui"};
    char previousDir_[4096] = {};
};

}  // namespace uitest
