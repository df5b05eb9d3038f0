// Fixture of the lobby screen tests: the skinned widget fixture with the lobby's button pictures and backgrounds,
// the three screens' factories, and an action table that records what the screens call above them.
#pragma once

#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_screens.h"

namespace lobbytest {

// Traffic in both directions: the stubs append to log, while a test sets online, lastChosen or
// storedPassword to choose what the stubs answer.
struct Calls {
    std::vector<std::string> log;
    bool online = false;
    std::string storedPassword;
    int32_t lastChosen = -1;
    int rtfReads = 0;
};

inline Calls& Recorded() {
    // The static of an inline function is one object for the whole program, so the fixture and
    // every test file including this header share it.
    static Calls calls;
    return calls;
}

inline void Note(const std::string& what) {
    Recorded().log.push_back(what);
}

class LobbyTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        for (const char* base : {"login", "cancel", "play", "logout", "send", "back"})
            for (const char* suffix : {"_up", "_dn", "_hvr"})
                AddBitmap((std::string(base) + suffix).c_str(), 40, 20);
        for (const char* name : {"background", "background1", "background3"})
            AddBitmap(name, 8, 8);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        // The record outlives a test, so it is emptied here before the stubs can write to it.
        Recorded() = Calls();
        ResetLobbyActions();
        // Reset drops the factories along with the screens, so registering has to come after it.
        LobbyScreens().Reset();
        RegisterLobbyScreenFactories();
        LobbyActions& a = LobbyActionTable();
        // Flags appear only when set: name Jo, password pw and both flags true give "login Jo/pw r
        // s".
        a.startLogin = [](bool remember, const char* name, const char* password, bool store) {
            Note(std::string("login ") + name + "/" + password + (remember ? " r" : "") + (store ? " s" : ""));
        };
        a.sendSecurityWordLogin = [](const char* word) { Note(std::string("force ") + word); };
        a.enterSelectedSystem = [] { Note("enter"); };
        a.sendChatEntry = [](int32_t room) { Note("53 " + std::to_string(room)); };
        a.sendChatLine = [](const char* text) { Note(std::string("704 ") + text); };
        a.sendLeaveChat = [] { Note("51"); };
        a.online = [] { return Recorded().online; };
        a.chatName = []() -> const char* { return "Pilot"; };
        a.accountPair = [](int32_t* low, int32_t* high) {
            *low = 7;
            *high = 70;
        };
        a.lastChosenSystem = [] { return Recorded().lastChosen; };
        // The pointer leads into the recorded string and holds only until a test changes
        // storedPassword.
        a.storedPassword = []() -> const char* { return Recorded().storedPassword.c_str(); };
        a.skinName = []() -> const char* { return "Default"; };
    }
    void TearDown() override {
        // Undone before the base fixture's own teardown: screens first, then the actions they
        // call, then the default skin, which points at this fixture's skin_.
        LobbyScreens().Reset();
        ResetLobbyActions();
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }

    // The screen of a kind, built and put in front of the desktop's children as the shell does.
    template <typename T>
    T* Show(LobbyScreenKind kind) {
        // Works once per kind in a test: a second Create returns the existing screen with created
        // false, which fails the check below.
        bool created = false;
        AppScreen* screen = LobbyScreens().Create(kind, &created);
        EXPECT_TRUE(created);
        screen->root = screen->LoadResources(desktop_, 0);
        EXPECT_NE(screen->root, nullptr);
        Glyph::InsertChild(0, screen->root, desktop_);
        // Unchecked cast: T must be the class, or a base of it, that the kind's factory makes.
        return static_cast<T*>(screen);
    }
    static Glyph* Control(AppScreen* screen, int32_t id) { return Glyph::FindChildById(screen->root, id); }
};

}  // namespace lobbytest
