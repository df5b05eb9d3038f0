// The screen registry: one object per kind made on first use, a failing or missing factory, release.
#include "ui/lobby/lobby_screens.h"

#include <gtest/gtest.h>

namespace {

// Counted outside the objects, so the numbers can still be read after the registry has deleted the
// screens.
int g_made = 0;
int g_deleted = 0;

class CountedLogin final : public LoginScreen {
public:
    CountedLogin() { ++g_made; }
    ~CountedLogin() override { ++g_deleted; }
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void PrepareControls(const char*, bool) override {}
    void SetStatus(const char*) override {}
    void SetConnectedState(int) override {}
    void SetSecurityWordMode(bool) override {}
    void LogIn() override {}
    bool OnKey(int) override { return false; }
};

// The caller takes ownership; the registry deletes the screen in ReleaseAll or Reset.
AppScreen* MakeLogin() {
    return new CountedLogin;
}

AppScreen* FailToMake() {
    return nullptr;
}

TEST(LobbyScreenRegistry, MakesEachScreenOnceAndReleasesThemAll) {
    g_made = g_deleted = 0;
    LobbyScreenRegistry r;
    // Starts as true so that the check after the failed Create proves the flag is written on
    // failure too.
    bool created = true;
    EXPECT_EQ(r.Create(LobbyScreenKind::kLogin, &created), nullptr);  // no factory yet
    EXPECT_FALSE(created);
    r.SetFactory(LobbyScreenKind::kLogin, MakeLogin);
    r.SetFactory(LobbyScreenKind::kChatRooms, FailToMake);
    AppScreen* first = r.Create(LobbyScreenKind::kLogin, &created);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(r.Create(LobbyScreenKind::kLogin, &created), first);
    EXPECT_FALSE(created);
    EXPECT_EQ(r.Login(), first);
    EXPECT_EQ(g_made, 1);
    // A factory that returns null counts as nothing created, and the slot stays empty.
    EXPECT_EQ(r.Create(LobbyScreenKind::kChatRooms, &created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(r.ChatRooms(), nullptr);

    r.SetCurrent(first);
    EXPECT_TRUE(r.IsCurrent(LobbyScreenKind::kLogin));
    EXPECT_FALSE(r.IsCurrent(LobbyScreenKind::kSystemList));  // absent screens are never current
    // Deletes the one screen made so far and clears the current pointer with it, which would
    // otherwise dangle.
    r.ReleaseAll();
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(r.Current(), nullptr);
    EXPECT_EQ(r.Login(), nullptr);
    // The factories stay: the next show makes a new screen.
    EXPECT_NE(r.Create(LobbyScreenKind::kLogin, &created), nullptr);
    EXPECT_TRUE(created);
    // Goes further than ReleaseAll: the second login screen is deleted, bringing the count to 2,
    // and the factories are forgotten as well.
    r.Reset();
    EXPECT_FALSE(r.HasFactory(LobbyScreenKind::kLogin));
    EXPECT_EQ(g_deleted, 2);
}

}  // namespace
